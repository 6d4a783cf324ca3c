#include "core/runtime/ThreadParking.hpp"

namespace sentrel {

namespace {
class PlainSlot final : public ParkSlot {
public:
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
              const std::function<bool()>& ready) override {
        cv.wait(lock, ready);
    }
};
}  // namespace

std::shared_ptr<ParkSlot> PlainThreadParking::enroll(std::string) {
    return std::make_shared<PlainSlot>();
}

}  // namespace sentrel
