#include "app/shell/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace sentrel {
namespace {

constexpr QByteArrayView kReopen = "reopen\n";
constexpr QByteArrayView kToggleDetection = "toggle-detection\n";

}  // namespace

QString SingleInstance::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("sentrel-%1.socket").arg(::getuid()));
}

SingleInstance::SingleInstance(QString socketPath)
    : socketPath_(std::move(socketPath)), lock_(socketPath_ + QStringLiteral(".lock")) {
    // A lock left by a process that died is taken over; a live holder's lock never goes stale.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    if (line == kReopen.toByteArray() && onReopen_)
                        onReopen_();
                    else if (line == kToggleDetection.toByteArray() && onToggleDetection_)
                        onToggleDetection_();
                }
                if (socket->bytesAvailable() > 64)
                    socket->abort();  // not one of ours
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_.isLocked())
        lock_.unlock();
}

SingleInstance::Role SingleInstance::start(std::function<void()> onReopen, int timeoutMs) {
    if (lock_.tryLock(0)) {
        onReopen_ = std::move(onReopen);
        // A socket file left by a process that died would refuse the listen.
        QLocalServer::removeServer(socketPath_);
        return server_.listen(socketPath_) ? Role::primary : Role::failed;
    }
    return signalRunningInstance(timeoutMs) ? Role::signalledPrimary : Role::failed;
}

bool SingleInstance::signalRunningInstance(int timeoutMs) {
    return send(socketPath_, kReopen, timeoutMs);
}

bool SingleInstance::requestToggleDetection(const QString& socketPath, int timeoutMs) {
    // A free lock means no Sentrel runs: nothing to toggle, and nothing to wait for.
    QLockFile probe(socketPath + QStringLiteral(".lock"));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return send(socketPath, kToggleDetection, timeoutMs);
}

bool SingleInstance::send(const QString& socketPath, QByteArrayView line, int timeoutMs) {
    // The running instance may still be starting: try until it listens.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(std::max<int>(1, static_cast<int>(deadline.remainingTime())))) {
            socket.write(line.data(), line.size());
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

}  // namespace sentrel
