#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace sentrel {

// One Sentrel per user. The first process holds a lock file and listens on a local socket, both
// in the user's runtime folder; a later launch finds the lock taken, tells the running process
// to reopen (which opens the preferences) and exits. Two lines are understood: "reopen", and
// "toggle-detection", which `sentrel --toggle-detection` sends for a desktop shortcut to run.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's path: $XDG_RUNTIME_DIR/sentrel-<uid>.socket, else in the temporary folder.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath());
    ~SingleInstance() override;

    enum class Role { primary, signalledPrimary, failed };
    // Becomes the one instance, listening for reopens that then run `onReopen` on this thread;
    // or, when another instance holds the lock, signals it (waiting up to `timeoutMs` for it to
    // listen) and returns signalledPrimary.
    Role start(std::function<void()> onReopen, int timeoutMs = 2000);

    const QString& socketPath() const { return socketPath_; }

    // Runs `action` on this thread when another process asks to toggle detection.
    void onToggleDetection(std::function<void()> action) { onToggleDetection_ = std::move(action); }
    // Asks the Sentrel that holds the lock at `socketPath` to toggle detection, waiting up to
    // `timeoutMs` for it to listen while it starts. False, at once, when none runs: this never
    // becomes the instance itself.
    static bool requestToggleDetection(const QString& socketPath = defaultSocketPath(),
                                       int timeoutMs = 2000);

private:
    bool signalRunningInstance(int timeoutMs);
    static bool send(const QString& socketPath, QByteArrayView line, int timeoutMs);
    void readReopen();

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    std::function<void()> onReopen_;
    std::function<void()> onToggleDetection_;
};

}  // namespace sentrel
