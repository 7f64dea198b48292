// Archives for the plug-in's tests, made by the project's writer or, for headers the writer
// refuses to produce, from a plain header text enciphered here.
#pragma once

#include <string>
#include <vector>

#include "vekcore/container_writer.h"

namespace unvek_test {

// A container from the writer (level 6).
std::string Pack(vekcore::ContainerKind kind, const std::vector<vekcore::MemberToWrite>& members,
                 const std::string& password = "", const std::string& description = "");

// tag + enciphered plain header + separator + data + trailer (the CRC-32 of all before it).
std::string RawContainer(const std::string& tag, const std::string& plain_header,
                         const std::string& data);

// The stored block the writer would make for these bytes.
std::string StoredBlock(const std::string& bytes);

}  // namespace unvek_test
