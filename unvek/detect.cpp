#include <cctype>

#include "platform/file_system.h"
#include "unvek/unvek.h"

namespace unvek {

const char* ArchiveKindText(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Vek: return "VEK";
    case ArchiveKind::Zem: return "ZEM";
    case ArchiveKind::Eae: return "EAE";
    case ArchiveKind::Unknown: break;
  }
  return "unknown";
}

ArchiveKind DetectArchiveKind(const std::string& path) {
  std::string tag = platform::fs::ReadFileHead(path, 4).value_or(std::string());
  for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (tag == "VEK!") return ArchiveKind::Vek;
  if (tag == "ZEM!") return ArchiveKind::Zem;
  if (tag == "EAE!") return ArchiveKind::Eae;
  return ArchiveKind::Unknown;
}

}  // namespace unvek
