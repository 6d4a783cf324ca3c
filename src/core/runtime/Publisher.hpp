#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "core/runtime/Executor.hpp"
#include "core/runtime/Subscription.hpp"

namespace sentrel {

// A source of values that delivers to each subscriber: whatever it sends synchronously on
// subscription, then every later value. Publishers are cheap values that can be chained.
template <class T>
class Publisher {
public:
    using Sink = std::function<void(const T&)>;
    using SubscribeFn = std::function<Subscription(Sink)>;

    explicit Publisher(SubscribeFn subscribe) : subscribe_(std::move(subscribe)) {}

    [[nodiscard]] Subscription sink(Sink sink) const { return subscribe_(std::move(sink)); }

    // Drops the first `count` values (the current value delivered on subscription).
    Publisher<T> dropFirst(std::size_t count = 1) const {
        auto upstream = subscribe_;
        return Publisher<T>([upstream, count](Sink sink) {
            auto remaining = std::make_shared<std::size_t>(count);
            return upstream([remaining, sink = std::move(sink)](const T& value) {
                if (*remaining > 0) {
                    --*remaining;
                    return;
                }
                sink(value);
            });
        });
    }

    // Delivers each value on `executor`, posted separately on a later turn, even when the value
    // was sent on that executor. Values still queued when the subscription ends are dropped.
    Publisher<T> receiveOn(std::shared_ptr<Executor> executor) const {
        auto upstream = subscribe_;
        return Publisher<T>([upstream, executor](Sink sink) {
            auto alive = std::make_shared<std::atomic<bool>>(true);
            auto shared = std::make_shared<Sink>(std::move(sink));
            Subscription inner = upstream([alive, shared, executor](const T& value) {
                executor->post([alive, shared, value] {
                    if (alive->load())
                        (*shared)(value);
                });
            });
            return Subscription([alive, inner = std::make_shared<Subscription>(std::move(inner))] {
                alive->store(false);
                inner->cancel();
            });
        });
    }

    template <class F>
    auto map(F f) const -> Publisher<std::decay_t<std::invoke_result_t<F, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        auto upstream = subscribe_;
        return Publisher<U>([upstream, f](typename Publisher<U>::Sink sink) {
            return upstream([f, sink = std::move(sink)](const T& value) { sink(f(value)); });
        });
    }

private:
    SubscribeFn subscribe_;
};

namespace detail {
template <class... Ts, std::size_t... I>
Publisher<std::tuple<Ts...>> combineLatestImpl(std::index_sequence<I...>,
                                               const Publisher<Ts>&... sources) {
    return Publisher<std::tuple<Ts...>>(
        [sources...](std::function<void(const std::tuple<Ts...>&)> sink) {
            struct State {
                std::tuple<std::optional<Ts>...> latest;
                std::function<void(const std::tuple<Ts...>&)> sink;
                void emitIfComplete() {
                    if ((std::get<I>(latest).has_value() && ...)) {
                        sink(std::tuple<Ts...>(*std::get<I>(latest)...));
                    }
                }
            };
            auto state = std::make_shared<State>();
            state->sink = std::move(sink);
            auto subs = std::make_shared<std::vector<Subscription>>();
            (subs->push_back(sources.sink([state](const Ts& value) {
                std::get<I>(state->latest) = value;
                state->emitIfComplete();
            })),
             ...);
            return Subscription([subs] { subs->clear(); });
        });
}
}  // namespace detail

// Emits a tuple of the latest values once every source has sent one, then on every value of any
// source. Sources that send their current value on subscription give exactly one first tuple.
template <class... Ts>
Publisher<std::tuple<Ts...>> combineLatest(const Publisher<Ts>&... sources) {
    return detail::combineLatestImpl(std::index_sequence_for<Ts...>{}, sources...);
}

}  // namespace sentrel
