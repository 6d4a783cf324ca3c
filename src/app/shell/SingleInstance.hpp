#pragma once

#include <QByteArrayView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace sentrel {

// One Sentrel per settings folder. Two processes on one settings file would each rewrite it from
// their own copy and both run the departure actions, whatever else differs between them (another
// runtime folder, another display), so the key is an advisory lock (flock) on a file in the
// settings folder itself. The process that holds it listens on a local socket and writes the
// socket's path into the lock file; a later launch finds the lock taken, reads the path, tells
// the running process to reopen (which opens the preferences) and exits. Two lines are
// understood, and only from a process of the same user: "reopen", and "toggle-detection", which
// `sentrel --toggle-detection` sends for a desktop shortcut to run. A connection carries one
// line; at most kMaxConnections are open at once (a new one closes the oldest), and one that has
// not sent its line within kIdleMs is closed, so no number of idle connections can use up the
// process's descriptors.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's path: $XDG_RUNTIME_DIR/sentrel-<uid>.socket; without a runtime folder,
    // sentrel.socket in a private folder sentrel-<uid> of the temporary folder.
    static QString defaultSocketPath();

    // `lockFolder`: the settings folder, which must exist; empty when the process has no home,
    // and then no lock is taken.
    explicit SingleInstance(QString lockFolder, QString socketPath = defaultSocketPath());
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // primary: this process holds the lock (reopens then run `onReopen` on this thread; when
    // the socket cannot be made safely, reopening is what is lost, not the lock).
    // secondary: another process holds it; it was told to reopen when it could be reached
    // (waiting up to `timeoutMs` for it to listen). This process must end.
    // failed: no lock could be taken (no settings folder); nothing guards the settings.
    enum class Role { primary, secondary, failed };
    Role start(std::function<void()> onReopen, int timeoutMs = 2000);

    const QString& socketPath() const { return socketPath_; }
    static constexpr const char* kLockFileName = "instance.lock";
    static constexpr std::size_t kMaxConnections = 8;
    static constexpr int kIdleMs = 2000;

    // Runs `action` on this thread when another process asks to toggle detection.
    void onToggleDetection(std::function<void()> action) { onToggleDetection_ = std::move(action); }
    // Asks the Sentrel that holds the lock of the settings folder `lockFolder` to toggle
    // detection, waiting up to `timeoutMs` for it to listen while it starts. False, at once, when
    // none runs: this never becomes the instance itself.
    static bool requestToggleDetection(const QString& lockFolder, int timeoutMs = 2000);

private:
    bool listen();
    void admit(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    static bool send(const QString& lockFolder, QByteArrayView line, int timeoutMs);

    QString lockFolder_;
    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer server_;
    std::vector<QLocalSocket*> connections_;  // oldest first
    std::function<void()> onReopen_;
    std::function<void()> onToggleDetection_;
};

}  // namespace sentrel
