// Whether a member name from an archive may be written below the folder the user chose: the
// one rule of every deliverable.
#pragma once

#include <string>

namespace common {

// Relative, no drive or stream colon, no part of dots and spaces that climbs out ("..",
// ". ."), and no Windows device name (CON, NUL, COM1, LPT1.txt, ...) as any part.
bool IsSafeMemberName(const std::string& name);

}  // namespace common
