#pragma once

#include <string>

namespace sentrel {

// A new random (version 4) UUID as text: 36 characters, upper-case hexadecimal digits in groups
// of 8-4-4-4-12 joined by dashes, for example "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string randomUuidText();

}  // namespace sentrel
