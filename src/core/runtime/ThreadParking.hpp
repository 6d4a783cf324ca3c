#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sentrel {

// How a long-lived thread of our own (an automation lane) waits for its condition. The real form
// is a plain condition-variable wait. Under virtual time the scheduler must know when such a
// thread has nothing left to do, so the thread waits through its slot and the scheduler can see
// it parked, test its condition and wake it when time moves.
class ParkSlot {
public:
    virtual ~ParkSlot() = default;
    // Waits on `cv` until `ready()` holds; `lock` holds the mutex that guards the condition.
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      const std::function<bool()>& ready) = 0;
};

class ThreadParking {
public:
    virtual ~ThreadParking() = default;
    // Called by the creator of a thread before the thread starts; the thread counts as busy
    // until it first parks. Dropping the slot says the thread has ended.
    virtual std::shared_ptr<ParkSlot> enroll(std::string name) = 0;
};

// Real threads: plain waits.
class PlainThreadParking final : public ThreadParking {
public:
    std::shared_ptr<ParkSlot> enroll(std::string name) override;
};

}  // namespace sentrel
