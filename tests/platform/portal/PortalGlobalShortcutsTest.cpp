// The global shortcut through Debian's real xdg-desktop-portal, with a backend that binds what
// it is asked to and presses the keys on the test's word.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/runtime/RunLoopExecutor.hpp"
#include "platform/linux/portal/PortalGlobalShortcuts.hpp"
#include "platform/portal/PortalHarness.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::linux_platform {
namespace {

using platform_testing::eventually;
using platform_testing::PortalHarness;
using platform_testing::VariantMap;
using Shortcut = sdbus::Struct<std::string, VariantMap>;
using Reply = std::tuple<std::uint32_t, VariantMap>;

TEST(PortalTriggerTest, CombinationsBecomeTheDesktopsTriggerText) {
    const struct {
        const char* combination;
        std::optional<std::string> trigger;
    } cases[] = {
        {"Ctrl+Alt+D", "CTRL+ALT+d"}, {"Meta+Shift+F5", "LOGO+SHIFT+F5"},
        {"Ctrl++", "CTRL++"},         {"Space", "Space"},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portalTrigger(c.combination), c.trigger) << c.combination;
}

// The desktop's side of global shortcuts: it keeps the session and the shortcuts it was asked
// to bind, and reports key presses for them.
class FakeShortcutsBackend {
public:
    explicit FakeShortcutsBackend(PortalHarness& desktop) : desktop_(desktop) {
        auto& backend = desktop.backend();
        constexpr const char* kImpl = "org.freedesktop.impl.portal.GlobalShortcuts";
        backend.registerMethod("CreateSession")
            .onInterface(kImpl)
            .implementedAs(
                [this](sdbus::ObjectPath, sdbus::ObjectPath session, std::string, VariantMap) {
                    const std::lock_guard lock(mutex_);
                    session_ = session;
                    return Reply{0u, VariantMap{}};
                });
        backend.registerMethod("BindShortcuts")
            .onInterface(kImpl)
            .implementedAs([this](sdbus::ObjectPath, sdbus::ObjectPath,
                                  std::vector<Shortcut> shortcuts, std::string, VariantMap) {
                const std::lock_guard lock(mutex_);
                bound_ = shortcuts;
                ++binds_;
                VariantMap results;
                results["shortcuts"] = sdbus::Variant(shortcuts);
                return Reply{0u, results};
            });
        backend.registerMethod("ListShortcuts")
            .onInterface(kImpl)
            .implementedAs([this](sdbus::ObjectPath, sdbus::ObjectPath) {
                const std::lock_guard lock(mutex_);
                VariantMap results;
                results["shortcuts"] = sdbus::Variant(bound_);
                return Reply{0u, results};
            });
        backend.registerSignal("Activated")
            .onInterface(kImpl)
            .withParameters<sdbus::ObjectPath, std::string, std::uint64_t, VariantMap>();
        backend.registerSignal("Deactivated")
            .onInterface(kImpl)
            .withParameters<sdbus::ObjectPath, std::string, std::uint64_t, VariantMap>();
        backend.registerProperty("version").onInterface(kImpl).withGetter([] { return 1u; });
    }

    int binds() const {
        const std::lock_guard lock(mutex_);
        return binds_;
    }
    // The preferred trigger of the bound shortcut `id`; "" for none, nullopt when not bound.
    std::optional<std::string> boundTrigger(const std::string& id) const {
        const std::lock_guard lock(mutex_);
        for (const auto& shortcut : bound_) {
            if (shortcut.get<0>() != id)
                continue;
            const auto trigger = shortcut.get<1>().find("preferred_trigger");
            return trigger == shortcut.get<1>().end() ? std::string()
                                                      : trigger->second.get<std::string>();
        }
        return std::nullopt;
    }

    // The user presses and releases the keys of `id`.
    void press(const std::string& id) {
        sdbus::ObjectPath session;
        {
            const std::lock_guard lock(mutex_);
            session = session_;
        }
        for (const char* signal : {"Activated", "Deactivated"}) {
            desktop_.backend()
                .emitSignal(signal)
                .onInterface("org.freedesktop.impl.portal.GlobalShortcuts")
                .withArguments(session, id, std::uint64_t{1}, VariantMap{});
        }
    }

private:
    PortalHarness& desktop_;
    mutable std::mutex mutex_;
    sdbus::ObjectPath session_;
    std::vector<Shortcut> bound_;
    int binds_ = 0;
};

TEST(PortalGlobalShortcutsTest, TheShortcutIsBoundAndItsReleaseRunsTheActionOnMain) {
    PortalHarness desktop;
    FakeShortcutsBackend backend(desktop);
    desktop.start({"org.freedesktop.impl.portal.GlobalShortcuts"});
    ASSERT_TRUE(PortalGlobalShortcuts::available(desktop.busAddress()));

    sim::InMemoryKeyValueStore defaults;
    auto main = std::make_shared<ThreadExecutor>("main");
    std::atomic<int> toggles{0};
    std::atomic<bool> onMain{false};
    {
        PortalGlobalShortcuts shortcuts(desktop.busAddress(), defaults, main);
        shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D");
        EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), "Ctrl+Alt+D");
        shortcuts.onKeyUp(kToggleDetectionShortcut, [&] {
            onMain = main->isCurrent();
            ++toggles;
        });
        ASSERT_TRUE(eventually([&] {
            return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == "CTRL+ALT+d";
        })) << desktop.portalLog();

        backend.press(std::string(kToggleDetectionShortcut));
        ASSERT_TRUE(eventually([&] { return toggles == 1; }));
        EXPECT_TRUE(onMain);
        backend.press("someoneElsesShortcut");
        backend.press(std::string(kToggleDetectionShortcut));
        ASSERT_TRUE(eventually([&] { return toggles == 2; }));

        // A new combination is offered to the desktop; clearing it leaves the choice to the user.
        shortcuts.setCombination(kToggleDetectionShortcut, "Meta+F5");
        EXPECT_TRUE(eventually([&] {
            return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == "LOGO+F5";
        }));
        shortcuts.setCombination(kToggleDetectionShortcut, std::nullopt);
        EXPECT_TRUE(eventually(
            [&] { return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == ""; }));
        EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), std::nullopt);
    }
    EXPECT_EQ(toggles, 2);
}

TEST(PortalGlobalShortcutsTest, ADesktopWithoutThePortalIsNoticed) {
    PortalHarness desktop;
    desktop.backend()
        .registerMethod("Noop")
        .onInterface("org.freedesktop.impl.portal.Sentrel")
        .implementedAs([] {});
    desktop.start({"org.freedesktop.impl.portal.Screenshot"});
    EXPECT_FALSE(PortalGlobalShortcuts::available(desktop.busAddress()));
    platform_testing::PrivateBus empty;
    EXPECT_FALSE(PortalGlobalShortcuts::available(empty.address()));
}

}  // namespace
}  // namespace sentrel::linux_platform
