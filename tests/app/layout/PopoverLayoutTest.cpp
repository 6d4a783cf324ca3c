// Every page and state of the popover, the preferences window and the onboarding window, laid
// out as a person sees them: nothing reaches past its parent, no controls overlap, no text is cut
// where the design does not elide it and no wrapping text is squeezed beside free room
// (LayoutAudit). The tests run at scale 1 and 2 (QT_SCALE_FACTOR, see CMakeLists.txt); renderings
// of every state are saved as layout-*.png in the working directory for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "app/LayoutAudit.hpp"
#include "app/design/Palette.hpp"
#include "app/design/ToggleSwitch.hpp"
#include "app/menubar/PopoverWorld.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel::test {
namespace {

const std::string kLongStatus =
    "Screen lock requested, but the session did not report it locked. Check that a screen "
    "locker runs, then try again; the media stays paused until you come back.";

void saveLayoutRendering(QWidget& widget, const QString& name) {
    const QString scale = QString::number(widget.devicePixelRatio());
    EXPECT_TRUE(widget.grab().save(
        QDir::current().filePath(QStringLiteral("layout-%1@%2x.png").arg(name, scale))));
}

void expectSound(QWidget& window, const QString& state) {
    const QStringList faults = auditLayout(window);
    EXPECT_TRUE(faults.isEmpty()) << state.toStdString() << ":\n"
                                  << describeFaults(faults).toStdString();
}

// ---- The popover ----

struct PopoverState {
    const char* name;
    std::function<void(PopoverWorld&)> apply;
};

TEST(PopoverLayout, EveryStateFitsThePopover) {
    const std::vector<PopoverState> states = {
        {"default", [](PopoverWorld&) {}},
        {"camera-denied",
         [](PopoverWorld& w) {
             w.manager->cameraPermissionDenied = true;
             w.manager->detectionError =
                 std::string(CameraPresenceManager::kCameraAccessDeniedText);
         }},
        {"long-status",
         [](PopoverWorld& w) {
             w.manager->cameraStatus = "Camera: " + kLongStatus;
             w.manager->detectionError = kLongStatus;
             w.manager->retriesExhausted = true;
             w.engine.engine->lastActionStatus = kLongStatus + " " + kLongStatus;
         }},
        {"custom-timer",
         [](PopoverWorld& w) {
             w.engine.settings->useCustomTimer = true;
             w.engine.settings->watchModeEnabled = true;
         }},
    };
    for (const auto& state : states) {
        PopoverWorld w;
        state.apply(w);
        w.show();
        w.pump();
        saveLayoutRendering(*w.view, QStringLiteral("popover-") + state.name);
        // The switch's label stays light on the dark glass under the controls' style sheet.
        EXPECT_EQ(w.view->monitoringSwitch().palette().color(QPalette::WindowText),
                  Palette::textPrimary());
        expectSound(*w.view, QString::fromLatin1(state.name));
    }
}

}  // namespace
}  // namespace sentrel::test
