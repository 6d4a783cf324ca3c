#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/runtime/Task.hpp"

namespace sentrel {

// A callback for a port that resolves `completion` when called. If the port drops the callback
// without ever calling it, the waiting task is let go (Completion::abandon), so that its frame
// does not keep itself alive through the completion it waits on.
template <class T>
std::function<void(T)> completionCallback(Completion<T> completion) {
    struct Guard {
        explicit Guard(Completion<T> c) : completion(std::move(c)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { completion.abandon(); }
        Completion<T> completion;
    };
    auto guard = std::make_shared<Guard>(std::move(completion));
    return [guard](T value) { guard->completion.resolve(std::move(value)); };
}

}  // namespace sentrel
