#pragma once

#include <string>

// Random (version 4) UUIDs in their upper-case text form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
namespace NSUUID {
std::string UUIDString();
// True for 36 characters of hexadecimal digits in the 8-4-4-4-12 groups.
bool isUUIDString(const std::string& text);
}  // namespace NSUUID
