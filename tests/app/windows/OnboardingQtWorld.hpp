#pragma once

// The onboarding views' world: the real settings store, camera presence manager and action
// engine over simulated ports in virtual time (the shell's world, not launched), and helpers to
// run posted work and animations and to save renderings.

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include "app/design/ReduceMotion.hpp"
#include "app/menubar/CameraPrivacySettings.hpp"
#include "app/windows/onboarding/OnboardingEnvironment.hpp"
#include "core/shell/ShellWorld.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"

namespace sentrel::test {

// Counts the banner's requests to open the desktop's camera settings (not the popover's
// RecordingPrivacySettings: both end up in the layout tests).
struct CountingPrivacySettings final : CameraPrivacySettings {
    std::optional<SettingsLink> link;
    int opened = 0;
    std::optional<SettingsLink> cameraPrivacyLink() const override { return link; }
    void open(const SettingsLink&) override { ++opened; }
};

struct OnboardingQtWorld {
    explicit OnboardingQtWorld(std::function<void(sim::InMemoryKeyValueStore&)> prepare = {})
        : shell(std::move(prepare)) {}
    ~OnboardingQtWorld() { ReduceMotion::instance().setOn(false); }

    OnboardingEnvironment environment() {
        return OnboardingEnvironment{
            shell.settings(), *shell.manager, *shell.engine.engine,
            *shell.camera,    privacy,        shell.engine.scheduler.mainShared()};
    }
    // Runs the Qt events and the core's main turns that are due now, until both are idle.
    void pump() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            shell.settle();
        }
        QCoreApplication::processEvents();
    }
    void advance(double seconds) {
        shell.advance(seconds);
        pump();
    }

    CountingPrivacySettings privacy;
    ShellWorld shell;
};

// Runs every finite animation under `widget` to its end, so a rendering shows the settled state.
inline void settleAnimations(QWidget& widget) {
    for (int round = 0; round < 3; ++round) {
        for (QVariantAnimation* animation : widget.findChildren<QVariantAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() == 1)
                animation->setCurrentTime(animation->totalDuration());
        }
        QCoreApplication::processEvents();
    }
}

inline QImage renderWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline bool saveRendering(QWidget& widget, const QString& name) {
    return renderWidget(widget).save(QDir::current().filePath("onboarding-" + name + ".png"));
}

}  // namespace sentrel::test
