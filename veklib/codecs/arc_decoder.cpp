/*
 * Sends one ARC entry to the decoder for its method number, and copies stored and packed entries
 * itself in 64 KiB chunks.
 */
#include "veklib/codecs/arc_decoder.h"

#include <string>

namespace veklib::arc {
namespace {

constexpr std::size_t kChunk = 64u << 10;

}  // namespace

void ArcDecoder::Copy(ByteSource& source, ByteSink& sink, std::uint64_t size, bool runs) {
  // The chunk buffer is allocated on the first copy and reused for later entries.
  if (chunk_.empty()) chunk_.resize(kChunk);
  out_.Start(sink, size);
  Stage stage(out_, runs);
  // Stops when out_ reports full or the source gives no bytes; the flush then hands on what is
  // buffered.
  while (!out_.full()) {
    const std::size_t n = source.Read(chunk_.data(), chunk_.size());
    if (n == 0) break;
    stage.Append(chunk_.data(), n);
  }
  out_.Flush();
}

void ArcDecoder::Run(int method, ByteSource& source, ByteSink& sink, std::uint64_t size) {
  switch (method) {
    case 1:
    case 2:
      return Copy(source, sink, size, false);
    case 3:
      return Copy(source, sink, size, true);
    case 4:
      return squeeze_.Run(source, sink, size);
    case 5:
    case 6:
    case 7:
      return hashed_.Run(source, sink, size, HashedLzwDecoder::ForMethod(method));
    case 8:
    case 9:
      return dynamic_.Run(source, sink, size, method);
    default:
      throw DecodeError("the method " + std::to_string(method) + " is not one this library decodes");
  }
}

}  // namespace veklib::arc
