#pragma once

// How the tests build a camera presence manager: its dependencies in virtual time or on real
// threads, and the helpers that drive real threads from the test.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/presence/CameraPresenceManager.hpp"
#include "core/presence/FaceEnrollmentManager.hpp"
#include "core/runtime/RunLoopExecutor.hpp"
#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel::test {

// Every queue of the manager an executor on `scheduler`'s timeline, whose main executor is the
// manager's main.
inline CameraPresenceManager::Dependencies virtualTimeDependencies(
    VirtualScheduler& scheduler, std::shared_ptr<CameraPort> camera,
    std::shared_ptr<FaceVision> vision, std::shared_ptr<FaceEnrollmentManager> faceProfile) {
    CameraPresenceManager::Dependencies deps;
    deps.main = scheduler.mainShared();
    deps.makeSerialExecutor = [&scheduler](const std::string& label) {
        return scheduler.makeExecutor(label);
    };
    deps.camera = std::move(camera);
    deps.clock = &scheduler;
    deps.faceVision = std::move(vision);
    deps.faceEnrollment = std::move(faceProfile);
    return deps;
}

// The manager's main executor run by the test's thread, each of its queues a thread of its own
// kept in `queues`: the test owns the queues, so no queue's thread is ever the manager's last
// owner.
inline CameraPresenceManager::Dependencies realThreadDependencies(
    std::shared_ptr<Executor> main, std::vector<std::shared_ptr<ThreadExecutor>>& queues,
    Clock& clock, std::shared_ptr<CameraPort> camera, std::shared_ptr<FaceVision> vision,
    std::shared_ptr<FaceEnrollmentManager> faceProfile) {
    CameraPresenceManager::Dependencies deps;
    deps.main = std::move(main);
    deps.makeSerialExecutor = [&queues](const std::string& label) {
        queues.push_back(std::make_shared<ThreadExecutor>(label));
        return queues.back();
    };
    deps.camera = std::move(camera);
    deps.clock = &clock;
    deps.faceVision = std::move(vision);
    deps.faceEnrollment = std::move(faceProfile);
    return deps;
}

// Waits until everything posted to `queue` so far has run.
inline void drain(Executor& queue) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue.post([done] { done->set_value(); });
    finished.wait();
}

// Runs `main` on this thread until `done` holds; false when `limit` passes first.
inline bool runMainUntil(RunLoopExecutor& main, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        main.runFor(Seconds{0.01});
        if (done())
            return true;
    }
    return false;
}

}  // namespace sentrel::test
