// Every page and state of the popover, the preferences window and the onboarding window, laid
// out as a person sees them: nothing reaches past its parent, no controls overlap, no text is cut
// where the design does not elide it and no wrapping text is squeezed beside free room
// (LayoutAudit). The tests run at scale 1 and 2 (QT_SCALE_FACTOR, see CMakeLists.txt); renderings
// of every state are saved as layout-*.png in the working directory for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "app/LayoutAudit.hpp"
#include "app/windows/PreferencesViewWorld.hpp"
#include "app/windows/preferences/AppRulesView.hpp"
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

// ---- The preferences window ----

struct PreferencesState {
    const char* name;
    std::function<void(PreferencesViewWorld&)> apply;
};

void addRules(PreferencesViewWorld& w, bool longNames) {
    w.catalog.add("firefox-esr", "firefox-esr", "Firefox ESR");
    w.catalog.add("chromium", "chromium", "Chromium");
    w.catalog.add("mpv", "mpv", "mpv Media Player");
    AppRules rules{{"firefox-esr", AppRuleMode::both},
                   {"chromium", AppRuleMode::watchMode},
                   {"mpv", AppRuleMode::disabled}};
    if (longNames) {
        w.catalog.add("org.example.Long", "org.example.Long",
                      "An Application With A Name Far Longer Than Any Row Could Show");
        rules["org.example.Long"] = AppRuleMode::shieldMode;
        rules["org.example.NotInstalled.WithAVeryLongIdentifierThatNoOneWouldType"] =
            AppRuleMode::disabled;
    }
    w.settings().appRules = rules;
}

void fill(PreferencesViewWorld& w) {
    SettingsManager& settings = w.settings();
    settings.launchAtLogin = true;
    settings.activeHoursEnabled = true;
    settings.dndShortcutEnabled = true;
    settings.dndShortcutName = "Away Focus";
    settings.gracePeriodEnabled = true;
    settings.screenshotOnDeparture = true;
    settings.webhookEnabled = true;
    settings.webhookURL = "https://hooks.example.org/sentrel/departure";
}

TEST(PreferencesLayout, EveryPageInEveryStateFitsTheWindow) {
    const std::vector<PreferencesState> states = {
        {"empty", [](PreferencesViewWorld&) {}},
        {"filled",
         [](PreferencesViewWorld& w) {
             fill(w);
             addRules(w, false);
         }},
        {"long-names", [](PreferencesViewWorld& w) { addRules(w, true); }},
        {"camera-denied",
         [](PreferencesViewWorld& w) {
             w.manager->cameraPermissionDenied = true;
             w.manager->detectionError =
                 std::string(CameraPresenceManager::kCameraAccessDeniedText);
         }},
        {"long-status",
         [](PreferencesViewWorld& w) {
             fill(w);
             w.manager->detectionError = kLongStatus;
             w.manager->retriesExhausted = true;
             w.engine.engine->lastActionStatus = kLongStatus;
         }},
    };
    for (const auto& state : states) {
        PreferencesViewWorld w;
        state.apply(w);
        auto view = w.makeView();
        view->show();
        w.pump();
        for (const PrefsSection section : kAllPrefsSections) {
            view->select(section);
            w.pump();
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("preferences-%1-%2")
                                     .arg(QString::fromLatin1(state.name))
                                     .arg(static_cast<int>(section));
            saveLayoutRendering(*view, name);
            expectSound(*view, name);
        }
    }
}

// The top of a page (caption, status and the report button) leaves the page most of the window,
// and a status line that comes and goes does not move the page under the pointer.
TEST(PreferencesLayout, TheTopOfThePaneIsCompactAndAStatusLineDoesNotMoveThePage) {
    PreferencesViewWorld w;
    auto view = w.makeView();
    view->show();
    w.pump();
    const int pageTop = view->page()->mapTo(view.get(), QPoint()).y();
    EXPECT_LE(pageTop, PreferencesView::kHeight / 4);

    w.engine.engine->lastActionStatus = kLongStatus;
    w.manager->detectionError = kLongStatus;
    w.pump();
    EXPECT_EQ(view->page()->mapTo(view.get(), QPoint()).y(), pageTop);
    expectSound(*view, QStringLiteral("with status"));
}

}  // namespace
}  // namespace sentrel::test
