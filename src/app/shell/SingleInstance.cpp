#include "app/shell/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/linux/XdgDirectories.hpp"

namespace sentrel {
namespace {

constexpr QByteArrayView kReopen = "reopen\n";
constexpr QByteArrayView kToggleDetection = "toggle-detection\n";

// A folder that only this user can enter: a real folder (no link), owned by the user, with no
// rights for group or others. Anything else could let another local user plant or read the
// socket.
bool isPrivateFolder(const QString& folder) {
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

}  // namespace

QString SingleInstance::defaultSocketPath() {
    if (const auto folder = linux_platform::runtimeFolder()) {
        const QDir runtime(QString::fromStdString(folder->string()));
        if (runtime.exists())
            return runtime.filePath(QStringLiteral("sentrel-%1.socket").arg(::getuid()));
    }
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("sentrel-%1/sentrel.socket").arg(::getuid()));
}

SingleInstance::SingleInstance(QString lockFolder, QString socketPath)
    : lockFolder_(std::move(lockFolder)), socketPath_(std::move(socketPath)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            if (!peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            admit(socket);
        }
    });
}

void SingleInstance::admit(QLocalSocket* socket) {
    // A full set makes room by closing the connection that waited longest: a flood of
    // connections that say nothing costs a few descriptors, and a new request is still read.
    if (connections_.size() >= kMaxConnections)
        drop(connections_.front());
    connections_.push_back(socket);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    QTimer::singleShot(kIdleMs, socket, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > 64)
                drop(socket);  // not one of ours
            return;
        }
        // One request per connection.
        const QByteArray line = socket->readLine();
        drop(socket);
        if (line == kReopen.toByteArray() && onReopen_)
            onReopen_();
        else if (line == kToggleDetection.toByteArray() && onToggleDetection_)
            onToggleDetection_();
    });
}

void SingleInstance::drop(QLocalSocket* socket) {
    const auto found = std::find(connections_.begin(), connections_.end(), socket);
    if (found == connections_.end())
        return;
    connections_.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

SingleInstance::~SingleInstance() {
    for (QLocalSocket* socket : std::exchange(connections_, {})) {
        socket->disconnect(this);
        delete socket;
    }
    server_.close();
    if (lockFd_ >= 0)
        ::close(lockFd_);  // releases the lock
}

SingleInstance::Role SingleInstance::start(std::function<void()> onReopen, int timeoutMs) {
    if (lockFolder_.isEmpty())
        return Role::failed;
    const QByteArray lockPath =
        QFile::encodeName(QDir(lockFolder_).filePath(QString::fromLatin1(kLockFileName)));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Role::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code != EWOULDBLOCK)
            return Role::failed;
        send(lockFolder_, kReopen, timeoutMs);
        return Role::secondary;
    }
    lockFd_ = fd;
    onReopen_ = std::move(onReopen);
    if (listen()) {
        // Tells a later launch where to knock, even when its runtime folder differs.
        const QByteArray path = QFile::encodeName(socketPath_);
        if (::ftruncate(lockFd_, 0) == 0) [[maybe_unused]]
            const auto written =
                ::pwrite(lockFd_, path.constData(), static_cast<size_t>(path.size()), 0);
    }
    return Role::primary;
}

bool SingleInstance::listen() {
    const QString folder = QFileInfo(socketPath_).absolutePath();
    // Made owner-only when missing (the fallback below the temporary folder); checked either way.
    const QByteArray folderPath = QFile::encodeName(folder);
    if (::mkdir(folderPath.constData(), 0700) == 0)
        ::chmod(folderPath.constData(), 0700);
    if (!isPrivateFolder(folder)) {
        qWarning("Sentrel: %s is not a private folder; a second launch cannot reopen this one",
                 qPrintable(folder));
        return false;
    }
    // A socket file left by a process that died would refuse the listen.
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

bool SingleInstance::requestToggleDetection(const QString& lockFolder, int timeoutMs) {
    // A free lock (or none at all) means no Sentrel runs: nothing to toggle, nothing to wait for.
    const QByteArray lockPath =
        QFile::encodeName(QDir(lockFolder).filePath(QString::fromLatin1(kLockFileName)));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // releases the probe's lock
    if (free)
        return false;
    return send(lockFolder, kToggleDetection, timeoutMs);
}

bool SingleInstance::send(const QString& lockFolder, QByteArrayView line, int timeoutMs) {
    // The running instance may still be starting: try until it has written where it listens
    // and listens there.
    QDeadlineTimer deadline(timeoutMs);
    const QString lockPath = QDir(lockFolder).filePath(QString::fromLatin1(kLockFileName));
    while (true) {
        QFile lock(lockPath);
        QString path;
        if (lock.open(QIODevice::ReadOnly))
            path = QFile::decodeName(lock.read(4096));
        if (!path.isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(
                    std::max<int>(1, static_cast<int>(deadline.remainingTime())))) {
                // Talk only to a process of this user.
                if (!peerIsThisUser(socket.socketDescriptor()))
                    return false;
                socket.write(line.data(), line.size());
                const bool sent = socket.waitForBytesWritten(1000);
                socket.disconnectFromServer();
                return sent;
            }
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

}  // namespace sentrel
