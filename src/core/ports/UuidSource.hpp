#pragma once

#include <string>

namespace sentrel {

// New random UUIDs.
class UuidSource {
public:
    virtual ~UuidSource() = default;
    // Upper-case hexadecimal with hyphens, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    virtual std::string newUUIDString() = 0;
};

}  // namespace sentrel
