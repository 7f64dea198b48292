// Container parsing plus expansion of every member, as a reader does it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "platform/silent_ui.h"
#include "vekcore/codec.h"
#include "vekcore/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  platform::SilentUi ui;
  // Any common::Error from the steps below ends the run quietly, so only crashes and sanitizer
  // reports count as findings.
  try {
    // Files shorter than 8 bytes skip the checksum and go straight to parsing.
    if (file.size() >= 8) vekcore::VerifyChecksum(file);
    auto parts = vekcore::ReadContainer(file);
    std::string plain = vekcore::DecipherHeaderText(parts.cipher);
    auto fields = vekcore::SplitText(plain, '*');
    vekcore::ContainerHeader header;
    vekcore::MemberTable members;
    header.Password = vekcore::HeaderField(fields, 0);
    vekcore::ReadMemberFields(fields, plain, vekcore::DescriptionRule::Listing, header, members);
    vekcore::Codec codec(ui);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::size_t stored = members.StoredSize[i];
      // Comparing against the bytes left keeps offset within parts.data; the first member reaching
      // past the data ends the loop.
      if (stored > parts.data.size() - offset) break;
      std::string member;
      codec.ExpandBlock(parts.data.substr(offset, stored), member);
      offset += stored;
    }
  } catch (const common::Error&) {
  }
  return 0;
}
