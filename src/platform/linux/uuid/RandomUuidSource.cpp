#include "platform/linux/uuid/RandomUuidSource.hpp"

#include "core/runtime/Uuid.hpp"

namespace sentrel::linux_platform {

std::string RandomUuidSource::newUUIDString() {
    return randomUuidText();
}

}  // namespace sentrel::linux_platform
