#include "core/settings/DiagnosticBuffer.hpp"

#include <fmt/format.h>

#include "core/ports/AutomationCodes.hpp"
#include "core/runtime/Iso8601.hpp"
#include "sentrel/BuildInfo.hpp"

namespace sentrel {
namespace {

constexpr double kRepeatWindowSeconds = 2.0;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
           c == '+' || c == ',' || c == ';' || c == '=';
}

// Percent-encodes every byte for which `keep` is false, with upper-case hex digits.
template <class Keep>
std::string percentEncode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c))
            out += ch;
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Query values keep only the unreserved characters: the report holds "=", "&", ":", line feeds
// and spaces, none of which may reach the mail application unescaped.
std::string encodeQueryValue(std::string_view value) {
    return percentEncode(value, isUnreserved);
}

std::string encodePath(std::string_view path) {
    return percentEncode(path, [](unsigned char c) {
        return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
    });
}

}  // namespace

DiagnosticBuffer::DiagnosticBuffer(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}

void DiagnosticBuffer::record(std::int32_t code, Lane lane, TimePoint at) {
    // Cancellations are never logged, and never wait for the lock.
    if (code == automationUserCancelled)
        return;
    std::lock_guard guard(lock_);
    if (!events_.empty()) {
        const Event& last = events_.back();
        // Only the last entry is compared; an earlier `at` (negative difference) is a repeat too.
        if (last.code == code && last.lane == lane &&
            secondsBetween(last.at, at) < kRepeatWindowSeconds)
            return;
    }
    events_.push_back(Event{at, lane, code});
    if (events_.size() > kCapacity)
        events_.erase(events_.begin(),
                      events_.begin() + static_cast<std::ptrdiff_t>(events_.size() - kCapacity));
}

std::vector<DiagnosticBuffer::Event> DiagnosticBuffer::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

std::string DiagnosticBuffer::makeReport(bool monitoring, bool watch, bool shield) const {
    const std::string version =
        systemInfo_.bundleString("CFBundleShortVersionString").value_or("unknown");
    const std::string build = systemInfo_.bundleString("CFBundleVersion").value_or("unknown");
    const std::string chip = systemInfo_.chipText();
    // The lock is held only for the copy, never while formatting.
    const std::vector<Event> copied = events();

    std::string report = "Sentrel diagnostic report";
    report += "\nVersion: " + version + " (" + build + ")";
    report += "\nmacOS: " + systemInfo_.osVersionText();
    report += chip == "Intel" ? std::string("\nChip: Intel") : "\nChip: " + chip;
    report += fmt::format("\nMonitoring: {}; Watch: {}; Shield: {}", boolText(monitoring),
                          boolText(watch), boolText(shield));
    report += "\nPermission states: not collected";
    report += "\nSentrel Lock found: not checked in this report";
    report += "\nCamera count: not collected";
    report += "\nRecent automation codes (memory only, last 20):";
    for (const Event& event : copied) {
        report += fmt::format("\n{} {} code={}", formatIso8601(event.at), rawValue(event.lane),
                              event.code);
    }
    return report;
}

std::optional<std::string> DiagnosticBuffer::mailtoURL(std::string_view body) {
    const std::string_view address = build::kSupportAddress;
    // Without an authority a path may not begin with "//": such parts form no URL.
    if (address.starts_with("//"))
        return std::nullopt;
    return "mailto:" + encodePath(address) +
           "?subject=" + encodeQueryValue("Sentrel diagnostic report") +
           "&body=" + encodeQueryValue(body);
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
    return {};
}

std::optional<DiagnosticBuffer::Lane> DiagnosticBuffer::laneFromRawValue(std::string_view raw) {
    for (const Lane lane : {Lane::playback, Lane::lock, Lane::consent}) {
        if (rawValue(lane) == raw)
            return lane;
    }
    return std::nullopt;
}

}  // namespace sentrel
