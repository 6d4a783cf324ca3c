#pragma once

#include <optional>
#include <string>

#include "core/ports/LoginItem.hpp"

namespace sentrel::sim {

// A login item whose status and failures the test sets. A successful register enables it, a
// successful unregister leaves it not registered; a failure changes nothing.
class ScriptedLoginItem final : public LoginItem {
public:
    explicit ScriptedLoginItem(LoginItemStatus status = LoginItemStatus::notRegistered)
        : status_(status) {}

    void setStatus(LoginItemStatus status) { status_ = status; }
    // Every later register (unregister) fails with this description; none makes it succeed.
    void failRegister(std::optional<std::string> description) {
        registerFailure_ = std::move(description);
    }
    void failUnregister(std::optional<std::string> description) {
        unregisterFailure_ = std::move(description);
    }

    int registerCount() const { return registerCount_; }
    int unregisterCount() const { return unregisterCount_; }

    LoginItemStatus status() const override { return status_; }
    std::optional<std::string> registerApp() override {
        ++registerCount_;
        if (registerFailure_)
            return registerFailure_;
        status_ = LoginItemStatus::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterApp() override {
        ++unregisterCount_;
        if (unregisterFailure_)
            return unregisterFailure_;
        status_ = LoginItemStatus::notRegistered;
        return std::nullopt;
    }

private:
    LoginItemStatus status_;
    std::optional<std::string> registerFailure_;
    std::optional<std::string> unregisterFailure_;
    int registerCount_ = 0;
    int unregisterCount_ = 0;
};

}  // namespace sentrel::sim
