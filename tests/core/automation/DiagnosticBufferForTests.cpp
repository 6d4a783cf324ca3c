// Temporary stand-in for the diagnostic buffer's implementation, compiled only while
// src/core/settings/DiagnosticBuffer.cpp is not in the tree (see CMakeLists.txt). Just what the
// automation lanes call; it keeps the buffer's rules for what is recorded.
#include "core/settings/DiagnosticBuffer.hpp"

namespace sentrel {

DiagnosticBuffer::DiagnosticBuffer(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}

void DiagnosticBuffer::record(std::int32_t code, Lane lane, TimePoint at) {
    if (code == -128)
        return;
    std::lock_guard guard(lock_);
    if (!events_.empty() && events_.back().code == code && events_.back().lane == lane &&
        secondsBetween(events_.back().at, at) < 2.0)
        return;
    events_.push_back(Event{at, lane, code});
    if (events_.size() > kCapacity)
        events_.erase(events_.begin());
}

std::vector<DiagnosticBuffer::Event> DiagnosticBuffer::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

std::string_view DiagnosticBuffer::rawValue(Lane lane) {
    switch (lane) {
        case Lane::playback:
            return "playback";
        case Lane::lock:
            return "lock";
        case Lane::consent:
            return "consent";
    }
    return "playback";
}

std::optional<DiagnosticBuffer::Lane> DiagnosticBuffer::laneFromRawValue(std::string_view raw) {
    for (Lane lane : {Lane::playback, Lane::lock, Lane::consent}) {
        if (rawValue(lane) == raw)
            return lane;
    }
    return std::nullopt;
}

}  // namespace sentrel
