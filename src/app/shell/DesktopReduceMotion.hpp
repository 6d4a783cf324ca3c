#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <optional>

#include "core/ports/ReduceMotionSetting.hpp"

namespace sentrel {

// The desktop's reduce-motion setting, fed into the design's ReduceMotion. GNOME keeps it as
// org.gnome.desktop.interface enable-animations (false: reduce motion); it is read with
// `gsettings` (run directly, not through a shell) at start and followed with its monitor. The
// environment variable SENTREL_REDUCE_MOTION ("1" on, "0" off) overrides the desktop. Without
// gsettings or that schema the setting stays off. Main thread.
class DesktopReduceMotion final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOverrideVariable = "SENTREL_REDUCE_MOTION";

    // `program` is the gsettings executable (found on the PATH by default).
    explicit DesktopReduceMotion(QString program = QStringLiteral("gsettings"));
    ~DesktopReduceMotion() override;

    // Applies the override or starts reading the desktop's setting.
    void start();

    // The override, when the variable says "1" or "0".
    static std::optional<bool> overrideFromEnvironment();
    // Reduce motion from a `gsettings get` answer ("true"/"false") or a monitor line
    // ("enable-animations: false"); none for anything else.
    static std::optional<bool> reduceMotionFromOutput(const QByteArray& output);

private:
    void readLines(QProcess& process);

    QString program_;
    QPointer<QProcess> get_;
    QPointer<QProcess> monitor_;
};

// The design's ReduceMotion as the core reads it.
class DesignReduceMotionSetting final : public ReduceMotionSetting {
public:
    bool shouldReduceMotion() const override;
};

}  // namespace sentrel
