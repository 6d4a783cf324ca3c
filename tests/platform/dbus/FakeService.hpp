#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <optional>
#include <string>

namespace sentrel::linux_platform::testing {

// A process of the test's own on a private bus: one connection, optionally owning a
// well-known name, serving objects from its own thread.
class FakeService {
public:
    FakeService(const std::string& busAddress, const std::optional<std::string>& name)
        : connection_(sdbus::createSessionBusConnectionWithAddress(busAddress)) {
        if (name)
            connection_->requestName(*name);
    }
    ~FakeService() {
        connection_->leaveEventLoop();
        objects_.clear();
    }

    // Makes an object; register its methods, properties and signals, then call serve().
    sdbus::IObject& object(const std::string& path) {
        objects_.push_back(sdbus::createObject(*connection_, path));
        return *objects_.back();
    }
    void serve() {
        for (auto& object : objects_)
            object->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    std::string uniqueName() const { return connection_->getUniqueName(); }
    // For calls the service makes itself, as the owner of its name.
    sdbus::IConnection& connection() { return *connection_; }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::vector<std::unique_ptr<sdbus::IObject>> objects_;
};

}  // namespace sentrel::linux_platform::testing
