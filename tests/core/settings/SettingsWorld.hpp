#pragma once

// The settings store over an in-memory defaults store, in virtual time.

#include "core/actions/EngineFakes.hpp"
#include "core/runtime/VirtualScheduler.hpp"
#include "core/settings/SettingsManager.hpp"
#include "platform/sim/InMemoryKeyValueStore.hpp"
#include "platform/sim/RecordingLogSink.hpp"
#include "platform/sim/ScriptedLoginItem.hpp"

namespace sentrel::test {

struct SettingsWorld {
    VirtualScheduler scheduler;
    sim::InMemoryKeyValueStore defaults;
    sim::ScriptedLoginItem loginItem;
    sim::RecordingLogSink log;
    SettingsManager settings{defaults, loginItem, log, scheduler};

    std::optional<StoredValue> stored(const char* key) const { return defaults.object(key); }
};

}  // namespace sentrel::test
