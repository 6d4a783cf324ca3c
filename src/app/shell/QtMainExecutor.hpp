#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/runtime/Executor.hpp"

class QObject;

namespace sentrel {

// The core's main executor on the Qt event loop: work posted from any thread runs on the thread
// of the QApplication, in posting order (queued calls), and delayed work on precise timers
// there. Once shut down (before the QApplication goes), posted work is dropped.
class QtMainExecutor final : public Executor {
public:
    // Call on the Qt main thread, with the QApplication alive.
    explicit QtMainExecutor(std::string label = "main");
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    CancelHandle post(Work work) override;
    CancelHandle postAfter(Seconds delay, Work work) override;
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }

    // Drops whatever is still queued and refuses later posts. Main thread.
    void shutdown();

private:
    CancelHandle schedule(Seconds delay, Work work);

    const std::string label_;
    std::mutex mutex_;
    // The object the queued calls and timers belong to; deleting it drops them.
    QObject* context_;
};

}  // namespace sentrel
