#include "app/shell/DesktopReduceMotion.hpp"

#include "app/design/ReduceMotion.hpp"

namespace sentrel {
namespace {

const QStringList kSchemaAndKey{QStringLiteral("org.gnome.desktop.interface"),
                                QStringLiteral("enable-animations")};

}  // namespace

DesktopReduceMotion::DesktopReduceMotion(QString program) : program_(std::move(program)) {}

DesktopReduceMotion::~DesktopReduceMotion() {
    for (QProcess* process : {get_.data(), monitor_.data()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

std::optional<bool> DesktopReduceMotion::overrideFromEnvironment() {
    const QString value = qEnvironmentVariable(kOverrideVariable);
    if (value == u"1")
        return true;
    if (value == u"0")
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopReduceMotion::reduceMotionFromOutput(const QByteArray& output) {
    QByteArray value = output.trimmed();
    const QByteArray prefix = kSchemaAndKey[1].toLatin1() + ':';
    if (value.startsWith(prefix))
        value = value.mid(prefix.size()).trimmed();
    if (value == "true")
        return false;  // animations on
    if (value == "false")
        return true;
    return std::nullopt;
}

void DesktopReduceMotion::start() {
    if (const auto forced = overrideFromEnvironment()) {
        ReduceMotion::instance().setOn(*forced);
        return;
    }
    get_ = new QProcess(this);
    get_->setProgram(program_);
    get_->setArguments(QStringList{QStringLiteral("get")} + kSchemaAndKey);
    get_->setStandardErrorFile(QProcess::nullDevice());
    connect(get_, &QProcess::finished, this, [this] {
        readLines(*get_);
        get_->deleteLater();
    });
    get_->start(QIODevice::ReadOnly);

    monitor_ = new QProcess(this);
    monitor_->setProgram(program_);
    monitor_->setArguments(QStringList{QStringLiteral("monitor")} + kSchemaAndKey);
    monitor_->setStandardErrorFile(QProcess::nullDevice());
    connect(monitor_, &QProcess::readyReadStandardOutput, this, [this] { readLines(*monitor_); });
    monitor_->start(QIODevice::ReadOnly);
}

void DesktopReduceMotion::readLines(QProcess& process) {
    while (process.canReadLine()) {
        if (const auto reduce = reduceMotionFromOutput(process.readLine()))
            ReduceMotion::instance().setOn(*reduce);
    }
    // `get` may end without a line feed.
    if (process.state() == QProcess::NotRunning) {
        if (const auto reduce = reduceMotionFromOutput(process.readAll()))
            ReduceMotion::instance().setOn(*reduce);
    }
}

bool DesignReduceMotionSetting::shouldReduceMotion() const {
    return reduceMotion();
}

}  // namespace sentrel
