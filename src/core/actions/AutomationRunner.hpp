#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/actions/AutomationCancellation.hpp"
#include "core/actions/AutomationIntent.hpp"
#include "core/actions/AutomationPriority.hpp"
#include "core/runtime/Task.hpp"
#include "core/settings/DiagnosticBuffer.hpp"

namespace sentrel {

// The one entry point for every script sent to another application. The caller, a task on the
// main executor, is suspended until the script's reply text arrives, or nothing; on nothing the
// token's code (if any) says why. The caller is resumed exactly once, always on its own executor.
class AutomationRunner {
public:
    virtual ~AutomationRunner() = default;
    virtual Async<std::optional<std::string>> run(
        AutomationScript script, int timeout, std::shared_ptr<AutomationCancellation> cancellation,
        AutomationPriority priority, DiagnosticBuffer::Lane lane) = 0;
};

}  // namespace sentrel
