#include "app/shell/DesktopReduceMotion.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gio/gio.h>

#include "app/design/ReduceMotion.hpp"

namespace sentrel {
namespace {

constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
constexpr const char* kGnomeKey = "enable-animations";

GSettings* asSettings(void* settings) {
    return static_cast<GSettings*>(settings);
}

}  // namespace

DesktopReduceMotion::DesktopReduceMotion(QString kdeGlobals) : kdeGlobals_(std::move(kdeGlobals)) {
    connect(&kdeWatcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        watchKde();
        readKde();
    });
    connect(&kdeWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // The file is rewritten by renaming a new one over it, which ends the watch on the file.
        watchKde();
        readKde();
    });
}

DesktopReduceMotion::~DesktopReduceMotion() {
    if (gsettings_) {
        g_signal_handler_disconnect(asSettings(gsettings_), changedHandler_);
        g_object_unref(asSettings(gsettings_));
    }
}

QString DesktopReduceMotion::defaultKdeGlobals() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kdeglobals"));
}

std::optional<bool> DesktopReduceMotion::overrideFromEnvironment() {
    const QString value = qEnvironmentVariable(kOverrideVariable);
    if (value == u"1")
        return true;
    if (value == u"0")
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopReduceMotion::kdeReduceMotion(const QString& kdeGlobals) {
    if (kdeGlobals.isEmpty() || !QFileInfo::exists(kdeGlobals))
        return std::nullopt;
    const QSettings file(kdeGlobals, QSettings::IniFormat);
    const QVariant factor = file.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = factor.toString().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value <= 0;
}

void DesktopReduceMotion::start() {
    if (const auto forced = overrideFromEnvironment()) {
        ReduceMotion::instance().setOn(*forced);
        return;
    }
    startGnome();
    watchKde();
    readKde();
    apply();
}

void DesktopReduceMotion::startGnome() {
    if (gsettings_)
        return;
    // A missing schema would abort GSettings: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
    if (!schema)
        return;
    if (g_settings_schema_has_key(schema, kGnomeKey))
        gsettings_ = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    if (!gsettings_)
        return;
    // GSettings announces a key's changes only once it has been read.
    readGnome();
    const QByteArray signal = QByteArray("changed::") + kGnomeKey;
    changedHandler_ = g_signal_connect_swapped(asSettings(gsettings_), signal.constData(),
                                               G_CALLBACK(+[](DesktopReduceMotion* self) {
                                                   self->readGnome();
                                                   self->apply();
                                               }),
                                               this);
}

void DesktopReduceMotion::readGnome() {
    if (gsettings_)
        gnome_ = !g_settings_get_boolean(asSettings(gsettings_), kGnomeKey);
}

void DesktopReduceMotion::watchKde() {
    if (kdeGlobals_.isEmpty())
        return;
    const QString folder = QFileInfo(kdeGlobals_).absolutePath();
    if (QFileInfo::exists(folder) && !kdeWatcher_.directories().contains(folder))
        kdeWatcher_.addPath(folder);
    if (QFileInfo::exists(kdeGlobals_) && !kdeWatcher_.files().contains(kdeGlobals_))
        kdeWatcher_.addPath(kdeGlobals_);
}

void DesktopReduceMotion::readKde() {
    const auto before = kde_;
    kde_ = kdeReduceMotion(kdeGlobals_);
    if (kde_ != before)
        apply();
}

void DesktopReduceMotion::apply() {
    ReduceMotion::instance().setOn(gnome_.value_or(false) || kde_.value_or(false));
}

bool DesignReduceMotionSetting::shouldReduceMotion() const {
    return reduceMotion();
}

}  // namespace sentrel
