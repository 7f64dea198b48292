/*
 * Maps kind codes to display names and checks per-entry indexes against the listing held in the
 * shared state.
 */
#include "veklib/archive_reader.h"

namespace veklib {

const char* KindName(std::uint8_t kind) {
  static constexpr const char* kNames[] = {"ZIP", "GZIP", "TAR", "ARJ", "LZH/LHA", "RAR", "Cabinet"};
  // Code 7, shared by ARC and cabinet, reads as Cabinet.
  return kind >= 1 && kind <= 7 ? kNames[kind - 1] : "";
}

bool CheckFileNum(const SharedState& state, std::int32_t FileNum) {
  return FileNum >= 1 && FileNum <= state.EntryCount && state.ArchiveKind != kKindNone;
}

}  // namespace veklib
