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
using platform_testing::Variant;
using platform_testing::variant;

constexpr const char* kImpl = "org.freedesktop.impl.portal.GlobalShortcuts";

// A portal reply: success with `results` ("a{sv}" entries).
GVariant* success(GVariantBuilder* results) {
    // The reply is response code 0 followed by the results. A null builder pointer makes
    // g_variant_new build an empty a{sv}, which is how the callers below reply with no results.
    return g_variant_new("(ua{sv})", 0u, results);
}

// The expectations show the mapping. Ctrl, Alt, Shift and Meta become CTRL, ALT, SHIFT and LOGO,
// and a single letter key is lower-cased. Named keys like F5 and Space pass through. A "+" after
// the separating "+" is itself the key, and an empty combination has no trigger.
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
    // The handlers are registered on the harness's backend object before PortalHarness::start,
    // which the test calls afterwards. They share session_, bound_ and binds_ with the test
    // thread's readers, so every access to them takes mutex_.
    explicit FakeShortcutsBackend(PortalHarness& desktop) : desktop_(desktop) {
        desktop.backend()
            .method(kImpl, "CreateSession", "oosa{sv}", "ua{sv}",
                    [this](GVariant* arguments) {
                        // Only the session path is kept; the handle, app id and options are
                        // skipped by passing nullptr. The "&o" string is borrowed from
                        // `arguments`, so it is copied into session_ before the handler returns.
                        const char* session = nullptr;
                        g_variant_get(arguments, "(&o&o&s@a{sv})", nullptr, &session, nullptr,
                                      nullptr);
                        const std::lock_guard lock(mutex_);
                        session_ = session;
                        return success(nullptr);
                    })
            .method(kImpl, "BindShortcuts", "ooa(sa{sv})sa{sv}", "ua{sv}",
                    [this](GVariant* arguments) {
                        GVariant* shortcuts = nullptr;
                        // The "@" form hands back a new reference to the shortcuts array.
                        // variant() then owns it as bound_, replacing whatever an earlier bind
                        // stored.
                        g_variant_get(arguments, "(&o&o@a(sa{sv})&s@a{sv})", nullptr, nullptr,
                                      &shortcuts, nullptr, nullptr);
                        const std::lock_guard lock(mutex_);
                        bound_ = variant(shortcuts);
                        ++binds_;
                        // BindShortcuts and ListShortcuts both answer with the currently bound
                        // list under the "shortcuts" key.
                        return shortcutsReply();
                    })
            .method(kImpl, "ListShortcuts", "oo", "ua{sv}",
                    [this](GVariant*) {
                        const std::lock_guard lock(mutex_);
                        return shortcutsReply();
                    })
            .signal(kImpl, "Activated", "osta{sv}")
            .signal(kImpl, "Deactivated", "osta{sv}")
            .property(kImpl, "version", "u", [] { return g_variant_new_uint32(1); });
    }

    int binds() const {
        const std::lock_guard lock(mutex_);
        return binds_;
    }
    // The preferred trigger of the bound shortcut `id`; "" for none, nullopt when not bound.
    std::optional<std::string> boundTrigger(const std::string& id) const {
        const std::lock_guard lock(mutex_);
        GVariantIter shortcuts;
        g_variant_iter_init(&shortcuts, bound_.get());
        const char* each = nullptr;
        GVariant* options = nullptr;
        while (g_variant_iter_loop(&shortcuts, "(&s@a{sv})", &each, &options)) {
            if (each != id)
                continue;
            const char* trigger = nullptr;
            // A shortcut bound without a preferred_trigger option yields "", which the test uses
            // to recognise a cleared combination.
            const std::string found =
                g_variant_lookup(options, "preferred_trigger", "&s", &trigger) ? trigger : "";
            g_variant_unref(options);  // the loop frees it only when it goes on
            return found;
        }
        return std::nullopt;
    }

    // The user presses and releases the keys of `id`.
    void press(const std::string& id) {
        // The session path is copied under the lock and the lock is released before emitting, so
        // the bus emits never run with mutex_ held.
        std::string session;
        {
            const std::lock_guard lock(mutex_);
            session = session_;
        }
        // Activated then Deactivated make one press and release. Both carry timestamp 1 and,
        // through the null builder, empty options.
        for (const char* signal : {"Activated", "Deactivated"}) {
            desktop_.emitFromBackend(kImpl, signal,
                                     g_variant_new("(osta{sv})", session.c_str(), id.c_str(),
                                                   std::uint64_t{1}, nullptr));
        }
    }

private:
    // With mutex_ held.
    GVariant* shortcutsReply() const {
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&results, "{sv}", "shortcuts", bound_.get());
        return success(&results);
    }

    PortalHarness& desktop_;
    mutable std::mutex mutex_;
    std::string session_;
    // Starts as an empty array, so boundTrigger and ListShortcuts work before any BindShortcuts
    // call.
    Variant bound_ = variant(g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0));
    int binds_ = 0;
};

TEST(PortalGlobalShortcutsTest, TheShortcutIsBoundAndItsReleaseRunsTheActionOnMain) {
    PortalHarness desktop;
    FakeShortcutsBackend backend(desktop);
    // Only the GlobalShortcuts interface is listed in the .portal file, so the frontend routes
    // just that interface to this backend.
    desktop.start({"org.freedesktop.impl.portal.GlobalShortcuts"});
    ASSERT_TRUE(PortalGlobalShortcuts::available(desktop.busAddress()));

    sim::InMemoryKeyValueStore defaults;
    auto main = std::make_shared<ThreadExecutor>("main");
    std::atomic<int> toggles{0};
    std::atomic<bool> onMain{false};
    {
        // The inner scope ends the shortcuts object before the final check, and that check shows
        // no action ran beyond the two expected presses.
        PortalGlobalShortcuts shortcuts(desktop.busAddress(), defaults, main);
        shortcuts.setCombination(kToggleDetectionShortcut, "Ctrl+Alt+D");
        EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), "Ctrl+Alt+D");
        shortcuts.onKeyUp(kToggleDetectionShortcut, [&] {
            // Records whether the callback ran on the "main" executor's thread, which the test
            // name requires.
            onMain = main->isCurrent();
            ++toggles;
        });
        // Binding travels over the bus, so the test polls until the backend has stored the
        // translated trigger. The portal log is printed if it never does.
        ASSERT_TRUE(eventually([&] {
            return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == "CTRL+ALT+d";
        })) << desktop.portalLog();

        backend.press(std::string(kToggleDetectionShortcut));
        ASSERT_TRUE(eventually([&] { return toggles == 1; }));
        EXPECT_TRUE(onMain);
        // A press of an id this object never bound must not run the action. The next press is what
        // should take the count to 2, and the check after the scope confirms it stays there.
        backend.press("someoneElsesShortcut");
        backend.press(std::string(kToggleDetectionShortcut));
        ASSERT_TRUE(eventually([&] { return toggles == 2; }));

        // A new combination is offered to the desktop; clearing it leaves the choice to the user.
        shortcuts.setCombination(kToggleDetectionShortcut, "Meta+F5");
        EXPECT_TRUE(eventually([&] {
            return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == "LOGO+F5";
        }));
        // nullopt clears the stored combination. The shortcut stays bound, but without a preferred
        // trigger.
        shortcuts.setCombination(kToggleDetectionShortcut, std::nullopt);
        EXPECT_TRUE(eventually(
            [&] { return backend.boundTrigger(std::string(kToggleDetectionShortcut)) == ""; }));
        EXPECT_EQ(shortcuts.combination(kToggleDetectionShortcut), std::nullopt);
    }
    EXPECT_EQ(toggles, 2);
}

TEST(PortalGlobalShortcutsTest, ADesktopWithoutThePortalIsNoticed) {
    PortalHarness desktop;
    // The backend owns its bus name but serves only a placeholder method, and the .portal file
    // advertises Screenshot only, so there is no GlobalShortcuts backend.
    desktop.backend().method("org.freedesktop.impl.portal.Sentrel", "Noop", "", "",
                             [](GVariant*) -> GVariant* { return nullptr; });
    desktop.start({"org.freedesktop.impl.portal.Screenshot"});
    EXPECT_FALSE(PortalGlobalShortcuts::available(desktop.busAddress()));
    // A bus with no portal at all must also report unavailable.
    platform_testing::PrivateBus empty;
    EXPECT_FALSE(PortalGlobalShortcuts::available(empty.address()));
}

}  // namespace
}  // namespace sentrel::linux_platform
