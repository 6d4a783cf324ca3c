#pragma once

#include "core/runtime/ThreadParking.hpp"

namespace sentrel {

// The park slot of the calling thread, for code that runs on an enrolled thread without owning
// it and has to wait there: a simulated application that answers a script after some virtual
// time waits through the slot of the automation thread that called it. The thread's owner
// installs the slot for the thread's life with a Scope; threads without one get nullptr.
class CurrentParkSlot {
public:
    static ParkSlot* get() { return slot(); }

    class Scope {
    public:
        explicit Scope(ParkSlot* installed) : previous_(slot()) { slot() = installed; }
        ~Scope() { slot() = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ParkSlot* previous_;
    };

private:
    static ParkSlot*& slot() {
        thread_local ParkSlot* current = nullptr;
        return current;
    }
};

}  // namespace sentrel
