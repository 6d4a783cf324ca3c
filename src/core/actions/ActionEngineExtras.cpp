// The optional departure actions beside Watch and Shield: a screenshot of the main display, a
// Shortcut chosen by name, and a JSON webhook.

#include <algorithm>
#include <functional>
#include <utility>

#include "core/actions/ActionEngine.hpp"
#include "core/actions/ActionScripts.hpp"
#include "core/actions/BackgroundLaunch.hpp"
#include "core/actions/Webhook.hpp"
#include "core/runtime/CompletionCallback.hpp"
#include "core/runtime/Iso8601.hpp"

namespace sentrel {

namespace {

// Prefix for screenshot failures logged to standard output; the error's text follows it.
constexpr const char* kScreenshotFailedLine = "[ActionEngine] Screenshot failed: ";
// The most a departure waits for its screenshot before it goes on without one.
constexpr Seconds kScreenshotTimeLimit{2.0};
// Timeout handed to the automation runner for the departure Shortcut, next to the inner timeout
// the script carries.
constexpr int kDepartureShortcutTimeout = 3;

// ---- Screenshot race ---------------------------------------------------------------------

// The capture and a 2-second timer race; whichever ends first sets `finished` and answers.
// Both run on the main executor, so the flag needs no lock.
Async<void> raceCapture(Async<bool> capture, std::shared_ptr<bool> finished,
                        std::function<void(bool)> answer) {
    const bool written = co_await std::move(capture);
    if (*finished)
        co_return;
    *finished = true;
    // Answers with the capture's own result; a capture that ends after the timer has answered is
    // ignored.
    answer(written);
}

Async<void> raceTimer(Task<void> capture, std::shared_ptr<bool> finished,
                      std::function<void(bool)> answer) {
    // The timer runs as a separate task that is never cancelled, so it always reaches this check.
    co_await sleepFor(kScreenshotTimeLimit);  // a cut-short sleep counts as elapsed
    if (*finished)
        co_return;
    *finished = true;
    // Cancelling the capture task lets captureMainDisplay see the cancellation before it writes
    // the file.
    capture.cancel();
    answer(false);
}

}  // namespace

// ---- Screenshot --------------------------------------------------------------------------

std::string ActionEngine::screenshotsDirectory(ScreenshotFiles& files) {
    const std::string folder = files.screenshotsFolder();
    // The folder is returned even when creation fails; the later write then reports the error.
    files.createPrivateDirectories(folder);  // a failure shows when the file is written
    return folder;
}

std::string ActionEngine::screenshotsDirectory() {
    return screenshotsDirectory(ports_.screenshotFiles);
}

// The time in UTC with ':' made '-' (file systems and file dialogs dislike colons), then a new
// UUID so that two departures in the same second keep both files.
std::string ActionEngine::screenshotFileName() {
    std::string stamp = formatIso8601(clock_.now());
    // Example: a time formatted as HH:MM:SS becomes HH-MM-SS.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp + "-" + ports_.uuids.newUUIDString() + ".png";
}

Async<bool> ActionEngine::captureDepartureScreenshot() {
    // Without screen capture access nothing is attempted; the departure then writes
    // kScreenshotFailed.
    if (!ports_.privacy.screenCapturePreflight())
        co_return false;
    const std::string file = screenshotsDirectory() + "/" + screenshotFileName();

    // finished is shared by both racers, so only the first to end answers. The answer callback is
    // copied into the capture and moved into the timer, and both complete the same outcome.
    auto finished = std::make_shared<bool>(false);
    Completion<bool> outcome;
    auto answer = completionCallback(outcome);
    auto capture =
        Task<void>::start(main_, raceCapture(captureMainDisplay(file), finished, answer));
    Task<void>::start(main_, raceTimer(capture, finished, std::move(answer)));
    co_return co_await outcome;
}

Async<bool> ActionEngine::captureMainDisplay(std::string file) {
    Completion<ShareableDisplays> content;
    ports_.screenCapturer.shareableDisplays(completionCallback(content));
    ShareableDisplays displays = co_await content;
    // Failing to list displays is logged and counts as no screenshot.
    if (const auto* error = std::get_if<CaptureError>(&displays)) {
        ports_.log.standardOutput(kScreenshotFailedLine + error->description);
        co_return false;
    }
    const auto mainID = ports_.screenCapturer.mainDisplayID();
    const auto& list = std::get<std::vector<DisplayInfo>>(displays);
    const auto display = std::find_if(list.begin(), list.end(),
                                      [mainID](const DisplayInfo& d) { return d.id == mainID; });
    // When no display has the main display's ID, this returns false without a log line.
    if (display == list.end())
        co_return false;

    Completion<CaptureResult> captured;
    ports_.screenCapturer.captureImage(display->id, display->width, display->height,
                                       completionCallback(captured));
    CaptureResult result = co_await captured;
    if (const auto* error = std::get_if<CaptureError>(&result)) {
        ports_.log.standardOutput(kScreenshotFailedLine + error->description);
        co_return false;
    }
    // The 2-second limit won meanwhile: nothing is written after the departure gave up on it.
    const auto task = co_await currentTask();
    if (task.isCancelled())
        co_return false;
    auto png = ports_.pngEncoder.encodePNG(std::get<CapturedImage>(result));
    // An encoding failure gives false without a log line.
    if (!png)
        co_return false;
    // writePrivateFile returns an error text on failure; it is logged before false is returned.
    if (auto error = ports_.screenshotFiles.writePrivateFile(file, *png)) {
        ports_.log.standardOutput(kScreenshotFailedLine + *error);
        co_return false;
    }
    co_return true;
}

// ---- Departure Shortcut ------------------------------------------------------------------

Async<void> ActionEngine::runDNDShortcut(std::string name) {
    const auto task = co_await currentTask();
    const AutomationScript script =
        renderScript(ShortcutRunIntent{name, ActionScripts::departureShortcutInnerTimeout});
    // The generation is read when this step starts, so a departure or return during the background
    // launch stops it before the script runs.
    const std::int64_t generation = departureGeneration_;
    co_await launchInBackgroundIfNeeded(ports_.workspace,
                                        std::string(ActionScripts::shortcutsEventsBundleID));
    if (departureGeneration_ != generation || task.isCancelled())
        co_return;
    // A fresh token becomes the active command, so a return or cancel cuts the run short. It runs
    // on the lock lane at action priority.
    auto token = std::make_shared<AutomationCancellation>(clock_);
    activeCommand_ = token;
    auto reply = co_await automation_.run(script, kDepartureShortcutTimeout, token,
                                          AutomationPriority::action, DiagnosticBuffer::Lane::lock);
    // A truthy reply ends the step with no status. Otherwise a run that is still current writes
    // the token's failure message under shortcut.
    if (departureGeneration_ != generation || task.isCancelled() || reply)
        co_return;
    setStatus(token->failureMessage("Shortcuts", "Shortcut did not complete."),
              StatusPart::shortcut);
}

// ---- Webhook -----------------------------------------------------------------------------

bool ActionEngine::isValidWebhookURL(std::string_view text) {
    return webhook::isValidURL(text);
}

HttpRequest ActionEngine::makeWebhookRequest(const std::string& url, const std::string& mode,
                                             TimePoint sentAt) {
    return webhook::makeRequest(url, mode, sentAt);
}

void ActionEngine::sendWebhook(HttpClient& http, LogSink& log, const Clock& clock,
                               const std::string& url, const std::string& mode) {
    webhook::send(http, log, url, mode, clock.now());
}

void ActionEngine::sendWebhook(const std::string& url, const std::string& mode) {
    sendWebhook(ports_.http, ports_.log, clock_, url, mode);
}

bool ActionEngine::sendTestWebhook(
    const std::string& url, std::function<void(std::optional<std::string> transportError)> done) {
    return sendTestWebhook(ports_.http, ports_.log, clock_, main_, url, std::move(done));
}

bool ActionEngine::sendTestWebhook(
    HttpClient& http, LogSink& log, const Clock& clock, std::shared_ptr<Executor> main,
    const std::string& url, std::function<void(std::optional<std::string> transportError)> done) {
    // The result is webhook::send's. Its outcome is posted to main, so done runs on the main
    // executor, and an empty done is skipped.
    return webhook::send(http, log, url, "test", clock.now(),
                         [main = std::move(main),
                          done = std::move(done)](std::optional<std::string> transportError) {
                             main->post([done, transportError = std::move(transportError)] {
                                 if (done)
                                     done(transportError);
                             });
                         });
}

}  // namespace sentrel
