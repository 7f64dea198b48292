// GNU sparse members: the map of the regions that hold data, read one region at a time from
// wherever the member keeps it, and the member expanded to the file it stands for (holes
// written as zeros). Nothing here grows with the map: a map is streamed, never collected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veklib/codecs/byte_stream.h"
#include "veklib/readers/reader_support.h"

namespace veklib {

// The records "LENGTH KEY=VALUE\n" of a pax header, one at a time. A record that does not
// parse ends them; one without "=" is passed over.
class PaxRecords {
 public:
  explicit PaxRecords(std::string_view data) : rest_(data) {}
  bool Next(std::string_view& key, std::string_view& value);

 private:
  std::string_view rest_;
};

// Decimal digits and nothing else, at most 2^63 - 1; false for anything else.
bool ParseDecimal(std::string_view text, std::uint64_t& value);

// Where a sparse member keeps its map.
enum class TarSparse : std::uint8_t {
  None,
  OldGnu,  // type 'S': four slots in the header, 21 in each extension header after it
  Pax00,   // repeated GNU.sparse.offset / GNU.sparse.numbytes records in the pax header
  Pax01,   // GNU.sparse.map=off,len,off,len... in the pax header
  Pax10,   // decimal lines at the start of the member's data, padded to a block
};

// What the expansion needs of a sparse member.
struct SparseMember {
  TarSparse form = TarSparse::None;
  // OldGnu: the member's header; Pax00 and Pax01: the pax header's data (map_size bytes);
  // Pax10: the member's data, where the map comes first.
  std::uint64_t map_pos = 0, map_size = 0;
  std::uint64_t data_pos = 0;     // the first stored byte (Pax10: of the map)
  std::uint64_t stored_size = 0;  // the bytes the member stores (Pax10: the map included)
  std::uint64_t real_size = 0;    // the size of the file it stands for
};

// Reads the whole map and checks it against the member: regions in order, not overlapping,
// inside the real size, and together as long as the data stored. Returns where the data
// begins, or throws DecodeError naming the fault. The map is read in pieces of at most a
// block, a pax header's data aside (which the listing bounds).
std::uint64_t CheckSparseMap(reader_support::ArchiveFile& file, const SparseMember& m);

// Writes the expanded file to sink: zeros for the holes, the stored bytes (from data_start,
// which CheckSparseMap gave) for the regions; returns the bytes of the file accounted for.
// A check that writes nothing passes write_holes false: a hostile real size then costs no
// time, as the holes carry nothing to check. Stops where the archive ends early, so the
// count returned shows the shortfall.
std::uint64_t ExpandSparse(reader_support::ArchiveFile& file, const SparseMember& m, std::uint64_t data_start,
                           ByteSink& sink, std::vector<std::uint8_t>& buffer, bool write_holes);

}  // namespace veklib
