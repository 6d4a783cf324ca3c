#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <optional>

#include "core/ports/ReduceMotionSetting.hpp"

namespace sentrel {

// The desktop's reduce-motion setting, read inside the process and fed into the design's
// ReduceMotion. Two desktop settings ask for it, and either one is enough:
// - GNOME's (also GTK's and others') org.gnome.desktop.interface enable-animations, false, read
//   through GIO's GSettings and followed through its change signal (delivered by the GLib main
//   context that Qt's event loop runs);
// - KDE's AnimationDurationFactor of 0 in the [KDE] group of kdeglobals, followed by watching
//   that file.
// Neither starts a process. Without the GNOME schema or the KDE file that source says nothing.
// The environment variable SENTREL_REDUCE_MOTION ("1" on, "0" off) overrides both. Main thread.
class DesktopReduceMotion final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOverrideVariable = "SENTREL_REDUCE_MOTION";

    // `kdeGlobals` is the KDE settings file (kdeglobals in the user's configuration folder by
    // default).
    explicit DesktopReduceMotion(QString kdeGlobals = defaultKdeGlobals());
    ~DesktopReduceMotion() override;
    DesktopReduceMotion(const DesktopReduceMotion&) = delete;
    DesktopReduceMotion& operator=(const DesktopReduceMotion&) = delete;

    // Applies the override, or reads both desktop settings and starts following them.
    void start();

    // The override, when the variable says "1" or "0".
    static std::optional<bool> overrideFromEnvironment();
    // Reduce motion by KDE's settings file: its animation speed factor, 0 meaning no animation;
    // none without the file or the key.
    static std::optional<bool> kdeReduceMotion(const QString& kdeGlobals);
    static QString defaultKdeGlobals();

    // What each source says now (none: the source is not there).
    std::optional<bool> gnomeSays() const { return gnome_; }
    std::optional<bool> kdeSays() const { return kde_; }

private:
    void startGnome();
    void readGnome();
    void readKde();
    void watchKde();
    void apply();

    QString kdeGlobals_;
    QFileSystemWatcher kdeWatcher_;
    void* gsettings_ = nullptr;  // GSettings*, kept out of this header
    unsigned long changedHandler_ = 0;
    std::optional<bool> gnome_;
    std::optional<bool> kde_;
};

// The design's ReduceMotion as the core reads it.
class DesignReduceMotionSetting final : public ReduceMotionSetting {
public:
    bool shouldReduceMotion() const override;
};

}  // namespace sentrel
