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
// to reopen (which opens the preferences) and exits. Only the line "reopen" is understood.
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

private:
    bool signalRunningInstance(int timeoutMs);
    void readReopen();

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    std::function<void()> onReopen_;
};

}  // namespace sentrel
