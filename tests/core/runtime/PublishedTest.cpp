#include "core/runtime/Published.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/runtime/VirtualScheduler.hpp"

namespace sentrel {
namespace {

struct Model : ObservableObject {
    Published<int> count{1, this};
    Published<std::string> name{"a", this};
};

TEST(PublishedTest, NotifiesWillChangeThenSubscribersBeforeStoringEveryAssignment) {
    Model model;
    std::vector<std::string> events;
    auto will = model.objectWillChange.connect(
        [&] { events.push_back("will:" + std::to_string(model.count.get())); });
    auto sub = model.count.sink([&](const int& v) {
        events.push_back("sink:" + std::to_string(v) +
                         " stored:" + std::to_string(model.count.get()));
    });
    model.count = 2;
    model.count = 2;  // equal values notify too
    EXPECT_EQ(events, (std::vector<std::string>{"sink:1 stored:1", "will:1", "sink:2 stored:1",
                                                "will:2", "sink:2 stored:2"}));
    EXPECT_EQ(model.count.get(), 2);
}

TEST(PublishedTest, CancelledSubscriptionStopsDeliveryAndMutateIsOneAssignment) {
    Published<std::vector<int>> list{{}};
    int deliveries = 0;
    {
        auto sub = list.sink([&](const std::vector<int>&) { ++deliveries; });
        list.mutate([](auto& v) { v.push_back(1); });
        EXPECT_EQ(deliveries, 2);
    }
    list.mutate([](auto& v) { v.push_back(2); });
    EXPECT_EQ(deliveries, 2);
    EXPECT_EQ(list.get(), (std::vector<int>{1, 2}));
}

TEST(PublishedTest, SubscriberMayCancelItselfWhileBeingNotified) {
    Published<int> value{0};
    Subscription sub;
    std::vector<int> seen;
    sub = value.sink([&](const int& v) {
        seen.push_back(v);
        if (v == 1)
            sub.cancel();
    });
    value = 1;
    value = 2;
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST(PublishedTest, DropFirstSkipsTheCurrentValue) {
    Published<int> value{5};
    std::vector<int> seen;
    auto sub = value.publisher().dropFirst().sink([&](const int& v) { seen.push_back(v); });
    value = 6;
    value = 6;
    EXPECT_EQ(seen, (std::vector<int>{6, 6}));
}

TEST(PublishedTest, CombineLatestEmitsOneFirstTupleThenOnEveryAssignmentWithTheNewValue) {
    Model model;
    std::vector<std::tuple<int, std::string>> seen;
    std::vector<int> storedDuringDelivery;
    auto sub = combineLatest(model.count.publisher(), model.name.publisher())
                   .sink([&](const std::tuple<int, std::string>& t) {
                       seen.push_back(t);
                       storedDuringDelivery.push_back(model.count.get());
                   });
    model.count = 3;
    model.name = "b";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(1, std::string("a")));
    EXPECT_EQ(seen[1], std::make_tuple(3, std::string("a")));  // already the new value
    EXPECT_EQ(storedDuringDelivery[1], 1);                     // not yet stored
    EXPECT_EQ(seen[2], std::make_tuple(3, std::string("b")));
}

TEST(PublishedTest, ReceiveOnPostsEachValueSeparatelyAndDropsAfterCancel) {
    VirtualScheduler scheduler;
    Published<int> value{0};
    std::vector<std::pair<int, int>> seen;  // delivered, stored at delivery
    auto sub = value.publisher().receiveOn(scheduler.mainShared()).sink([&](const int& v) {
        seen.emplace_back(v, value.get());
    });
    EXPECT_TRUE(seen.empty());  // even the current value comes on a later turn
    value = 1;
    value = 2;
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    value = 3;
    sub.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);
}

TEST(PublishedTest, SubscriptionOutlivingThePropertyIsHarmless) {
    Subscription sub;
    std::optional<Publisher<int>> publisher;
    {
        Published<int> value{1};
        sub = value.sink([](const int&) {});
        publisher.emplace(value.publisher());
    }
    sub.cancel();
    int calls = 0;
    auto late = publisher->sink([&](const int&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sentrel
