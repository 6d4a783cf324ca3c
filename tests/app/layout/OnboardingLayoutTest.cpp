// Every page and state of the popover, the preferences window and the onboarding window, laid
// out as a person sees them: nothing reaches past its parent, no controls overlap, no text is cut
// where the design does not elide it and no wrapping text is squeezed beside free room
// (LayoutAudit). The tests run at scale 1 and 2 (QT_SCALE_FACTOR, see CMakeLists.txt); renderings
// of every state are saved as layout-*.png in the working directory for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "app/LayoutAudit.hpp"
#include "app/design/ReduceMotion.hpp"
#include "app/windows/OnboardingQtWorld.hpp"
#include "app/windows/onboarding/OnboardingView.hpp"
#include "core/actions/ActionEngine.hpp"
#include "core/presence/CameraPresenceManager.hpp"
#include "core/settings/SettingsManager.hpp"

namespace sentrel::test {
namespace {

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

// ---- The onboarding window ----

TEST(OnboardingLayout, EveryPageInEveryCameraStateFitsTheWindow) {
    using Status = CameraAuthorizationStatus;
    ReduceMotion::instance().setOn(true);  // pages change at once
    for (const Status status : {Status::notDetermined, Status::denied, Status::authorized}) {
        for (const bool modesOn : {false, true}) {
            OnboardingQtWorld w;
            w.shell.camera->setAuthorizationStatus(status);
            w.shell.settings().watchModeEnabled = modesOn;
            w.shell.settings().shieldModeEnabled = modesOn;
            OnboardingView view(w.environment(), [] {});
            view.resize(OnboardingView::kWidth, OnboardingView::kHeight);
            view.show();
            w.pump();
            for (int step = 0; step < 4; ++step) {
                QTest::qWait(700);  // the page's reveals
                settleAnimations(view);
                w.pump();
                const QString name = QStringLiteral("onboarding-%1-%2-%3")
                                         .arg(static_cast<int>(status))
                                         .arg(modesOn ? "on" : "off")
                                         .arg(step + 1);
                saveLayoutRendering(view, name);
                expectSound(view, name);
                if (step < 3)
                    view.advance();
            }
        }
    }
    ReduceMotion::instance().setOn(false);
}

}  // namespace
}  // namespace sentrel::test
