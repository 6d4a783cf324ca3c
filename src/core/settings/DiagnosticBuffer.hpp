#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/SystemInfo.hpp"
#include "core/runtime/Clock.hpp"

namespace sentrel {

// The in-memory log of automation failure codes (newest 20, never written to disk) and the
// diagnostic report built from it. `record` is called from the automation lane threads and
// timers; its lock is always the last one taken.
class DiagnosticBuffer {
public:
    enum class Lane { playback, lock, consent };

    struct Event {
        TimePoint at;
        Lane lane;
        std::int32_t code;
        bool operator==(const Event&) const = default;
    };

    static constexpr std::size_t kCapacity = 20;

    explicit DiagnosticBuffer(const SystemInfo& systemInfo);

    void record(std::int32_t code, Lane lane, TimePoint at);
    std::string makeReport(bool monitoring, bool watch, bool shield) const;
    // A mailto link to the support address with the report as its body; none when the parts do
    // not form a link.
    static std::optional<std::string> mailtoURL(std::string_view body);

    std::vector<Event> events() const;

    static std::string_view rawValue(Lane lane);
    static std::optional<Lane> laneFromRawValue(std::string_view raw);

private:
    const SystemInfo& systemInfo_;
    mutable std::mutex lock_;
    std::vector<Event> events_;
};

}  // namespace sentrel
