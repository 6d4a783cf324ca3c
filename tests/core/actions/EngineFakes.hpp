#pragma once

// Test doubles for the action engine: a scripted automation runner that answers the exact
// script texts it is told about, a media playback whose pause and resume take virtual time, and
// a timeline that puts the events of several doubles in one order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/actions/AutomationRunner.hpp"
#include "core/actions/MediaPlayback.hpp"
#include "core/runtime/CompletionCallback.hpp"
#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel::test {

// Events of several doubles, each stamped with the virtual seconds since the test began.
class Timeline {
public:
    explicit Timeline(const Clock& clock) : clock_(clock), start_(clock.now()) {}
    void add(const std::string& event) {
        events_.push_back(fmt::format("{:.1f} {}", secondsBetween(start_, clock_.now()), event));
    }
    const std::vector<std::string>& events() const { return events_; }
    // The events that start with `prefix` (after the time stamp), in order.
    std::vector<std::string> matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events_) {
            if (e.find(' ' + prefix) != std::string::npos)
                out.push_back(e);
        }
        return out;
    }

private:
    const Clock& clock_;
    TimePoint start_;
    std::vector<std::string> events_;
};

// How the automation lanes answer one script.
struct ScriptAnswer {
    Seconds after{0.5};
    std::optional<std::string> reply;
    // Written to the token when there is no reply (none: a result without text, no code).
    std::optional<std::int32_t> code;
    // The script never returns: the worker's time-out resumes the caller at time-out + 1 s
    // with -1712 (-128 when cancelled).
    bool hangs = false;
    // A code written into the token later, after the caller was resumed: the stall handler's
    // -27013, or the stuck script's own error when it finally returns.
    std::optional<std::int32_t> lateCode;
    Seconds lateAfter{0.0};
    // Runs when the answer is given (the lock Shortcut locking the session, for example).
    std::function<void()> effect;

    static ScriptAnswer text(std::string reply, Seconds after = Seconds{0.5}) {
        ScriptAnswer a;
        a.after = after;
        a.reply = std::move(reply);
        return a;
    }
    static ScriptAnswer failure(std::int32_t code, Seconds after = Seconds{0.5}) {
        ScriptAnswer a;
        a.after = after;
        a.code = code;
        return a;
    }
    static ScriptAnswer noText(Seconds after = Seconds{0.5}) {
        ScriptAnswer a;
        a.after = after;
        return a;
    }
    static ScriptAnswer hang() {
        ScriptAnswer a;
        a.hangs = true;
        return a;
    }
};

// An AutomationRunner that answers by the exact script text, on the main executor at chosen
// virtual times. Like the worker it stamps the token's lane (the consent lane for asking
// probes), clears the token's code when the script starts, answers a token cancelled before
// submission with nothing and no code, and one cancelled while running with -128.
// An unknown text fails the test, showing the text.
class ScriptedRunner final : public AutomationRunner {
public:
    struct Call {
        std::string source;
        int timeout;
        AutomationPriority priority;
        DiagnosticBuffer::Lane lane;
        TimePoint submittedAt;
        std::optional<TimePoint> answeredAt;
        std::shared_ptr<AutomationCancellation> token;
    };

    explicit ScriptedRunner(VirtualScheduler& scheduler) : scheduler_(scheduler) {}

    // Answers for `source`, given in order; the last one repeats.
    void on(const std::string& source, std::vector<ScriptAnswer> answers) {
        answers_[source] = Queue{std::move(answers), 0};
    }
    void on(const std::string& source, ScriptAnswer answer) {
        on(source, std::vector<ScriptAnswer>{std::move(answer)});
    }

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::string> sources() const {
        std::vector<std::string> out;
        for (const auto& c : calls_)
            out.push_back(c.source);
        return out;
    }
    std::size_t count(const std::string& source) const {
        return static_cast<std::size_t>(std::count_if(
            calls_.begin(), calls_.end(), [&](const Call& c) { return c.source == source; }));
    }
    const Call* last(const std::string& source) const {
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
            if (it->source == source)
                return &*it;
        }
        return nullptr;
    }

    std::function<void(const std::string&)> trace;

    Async<std::optional<std::string>> run(AutomationScript script, int timeout,
                                          std::shared_ptr<AutomationCancellation> token,
                                          AutomationPriority priority,
                                          DiagnosticBuffer::Lane lane) override {
        const std::string source = std::move(script.text);
        if (source.rfind("SENTREL_PERMISSION_PROBE|ask|", 0) == 0)
            lane = DiagnosticBuffer::Lane::consent;
        const std::size_t index = calls_.size();
        calls_.push_back(Call{source, timeout, priority, lane, scheduler_.now(), {}, token});
        if (trace)
            trace("script " + source);
        if (token->isCancelled())
            co_return std::nullopt;
        token->setStalledLane(lane);
        token->setCode(std::nullopt);

        auto found = answers_.find(source);
        if (found == answers_.end()) {
            ADD_FAILURE() << "unexpected script:\n" << source;
            co_return std::nullopt;
        }
        Queue& queue = found->second;
        ScriptAnswer answer = queue.answers.at(std::min(queue.next, queue.answers.size() - 1));
        queue.next += 1;

        Completion<std::optional<std::string>> done;
        auto deliver = completionCallback(done);
        const int limit = std::clamp(timeout, 1, 60);
        auto stamp = [this, index] { calls_[index].answeredAt = scheduler_.now(); };
        if (answer.hangs) {
            scheduler_.main().postAfter(Seconds{limit + 1.0}, [token, deliver, stamp] {
                stamp();
                token->setCode(token->isCancelled() ? -128 : -1712);
                deliver(std::nullopt);
            });
        } else {
            scheduler_.main().postAfter(answer.after, [token, deliver, stamp, answer] {
                stamp();
                if (answer.effect)
                    answer.effect();
                if (token->isCancelled()) {
                    token->setCode(-128);
                    deliver(std::nullopt);
                    return;
                }
                if (answer.reply) {
                    deliver(answer.reply);
                    return;
                }
                token->setCode(answer.code);
                deliver(std::nullopt);
            });
        }
        if (answer.lateCode) {
            scheduler_.main().postAfter(answer.lateAfter,
                                        [token, code = *answer.lateCode] { token->setCode(code); });
        }
        co_return co_await done;
    }

private:
    struct Queue {
        std::vector<ScriptAnswer> answers;
        std::size_t next = 0;
    };
    VirtualScheduler& scheduler_;
    std::map<std::string, Queue> answers_;
    std::vector<Call> calls_;
};

// Watch as the engine sees it. Pause and resume take virtual time that a cancelled task does not
// cut short (the scripts behind them run on their own lane); reset drops the record and makes a
// pause or resume in flight report nothing.
class FakeMediaPlayback final : public MediaPlayback {
public:
    explicit FakeMediaPlayback(VirtualScheduler& scheduler) : scheduler_(scheduler) {}

    Seconds pauseTakes{1.0};
    std::optional<std::string> pauseText;
    bool pauseLeavesRecord = true;
    Seconds resumeTakes{0.5};
    std::optional<std::string> resumeText;
    // The record clears after this many resumes; 0 keeps it for ever.
    int resumesUntilCleared = 1;

    int resets = 0;
    std::vector<std::string> pausedFor;
    std::vector<TimePoint> resumeTimes;
    bool record = false;
    std::function<void(const std::string&)> trace;

    void reset() override {
        ++resets;
        ++generation_;
        record = false;
        if (trace)
            trace("reset");
    }

    Async<std::optional<std::string>> pause(std::string bundleID) override {
        if (trace)
            trace("pause " + bundleID);
        pausedFor.push_back(bundleID);
        const int generation = ++generation_;
        record = false;
        co_await waitFor(pauseTakes);
        if (generation != generation_)
            co_return std::nullopt;
        record = pauseLeavesRecord;
        if (trace)
            trace("paused");
        co_return pauseText;
    }

    Async<std::optional<std::string>> resume() override {
        if (trace)
            trace("resume");
        resumeTimes.push_back(scheduler_.now());
        const int generation = generation_;
        co_await waitFor(resumeTakes);
        if (generation != generation_)
            co_return std::nullopt;
        if (resumesUntilCleared > 0 && static_cast<int>(resumeTimes.size()) >= resumesUntilCleared)
            record = false;
        co_return resumeText;
    }

    bool hasPauseRecord() const override { return record; }

private:
    Async<void> waitFor(Seconds delay) {
        Completion<bool> elapsed;
        scheduler_.main().postAfter(delay, [done = completionCallback(elapsed)] { done(true); });
        co_await elapsed;
    }

    VirtualScheduler& scheduler_;
    int generation_ = 0;
};

}  // namespace sentrel::test
