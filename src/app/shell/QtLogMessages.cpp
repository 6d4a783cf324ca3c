#include "app/shell/QtLogMessages.hpp"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace sentrel {
namespace {

std::atomic<LogSink*> currentLog{nullptr};
QtMessageHandler qtDefault = nullptr;

void toLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogSink* log = currentLog.load();
    if (log == nullptr) {
        if (qtDefault)
            qtDefault(type, context, message);
        return;
    }
    const std::string line = "[Qt] " + message.toStdString();
    if (type == QtDebugMsg || type == QtInfoMsg)
        log->standardOutput(line);
    else
        log->systemLog(line);
}

}  // namespace

QtLogMessages::QtLogMessages(LogSink& log) {
    // Installed once: a handler installed later (the tray's) passes its messages on to this one,
    // so this one never goes away; without a log it hands messages to Qt's own.
    static std::once_flag once;
    std::call_once(once, [] { qtDefault = qInstallMessageHandler(toLog); });
    currentLog = &log;
}

QtLogMessages::~QtLogMessages() {
    currentLog = nullptr;
}

}  // namespace sentrel
