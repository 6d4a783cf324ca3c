#include "core/shell/SavedWindowFrame.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/settings/DefaultsReads.hpp"

namespace sentrel {
namespace {

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(' ', start);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            parts.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

std::optional<double> parseNumber(std::string_view part) {
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatNumber(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return fmt::format("{}", static_cast<long long>(value));
    return fmt::format("{}", value);
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
    return !a.isEmpty() && !b.isEmpty() && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::string SavedWindowFrame::defaultsKey(std::string_view autosaveName) {
    return std::string(kKeyPrefix) + std::string(autosaveName);
}

std::optional<SavedWindowFrame> SavedWindowFrame::parse(std::string_view text) {
    const auto parts = splitAtSpaces(text);
    if (parts.size() != 8)
        return std::nullopt;
    std::array<double, 8> values{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = parseNumber(parts[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return SavedWindowFrame{ScreenRect{values[0], values[1], values[2], values[3]},
                            ScreenRect{values[4], values[5], values[6], values[7]}};
}

std::string SavedWindowFrame::format() const {
    return fmt::format("{} {} {} {} {} {} {} {}", formatNumber(window.x), formatNumber(window.y),
                       formatNumber(window.width), formatNumber(window.height),
                       formatNumber(screen.x), formatNumber(screen.y), formatNumber(screen.width),
                       formatNumber(screen.height));
}

std::size_t savedFramePartCount(std::string_view text) {
    return splitAtSpaces(text).size();
}

void discardMalformedSavedFrame(KeyValueStore& defaults, std::string_view key) {
    const auto text = stringRead(defaults, key);
    if (text && savedFramePartCount(*text) != 8)
        defaults.remove(key);
}

std::optional<ScreenRect> restorableSavedFrame(const KeyValueStore& defaults, std::string_view key,
                                               const std::vector<ScreenRect>& screens) {
    const auto text = stringRead(defaults, key);
    if (!text)
        return std::nullopt;
    const auto saved = SavedWindowFrame::parse(*text);
    if (!saved)
        return std::nullopt;
    for (const auto& screen : screens) {
        if (overlaps(saved->window, screen))
            return saved->window;
    }
    return std::nullopt;
}

}  // namespace sentrel
