#include "platform/pal/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace notification_tests
{
struct NoteListener : pal::NotificationObserver
{
    std::vector<std::string> heard;
    // Posts may run on other threads: stop before the members go.
    ~NoteListener() override { StopObserving(); }
};

TEST(NotificationCenter, DeliversByNameAndSenderWithObjectAndUserInfo)
{
    pal::NotificationCenter center;
    NoteListener any, bySender, byName;
    int senderA = 0, senderB = 0;
    center.AddObserver(&any, "", nullptr, [&](const pal::Notification& n) { any.heard.push_back(n.name); });
    center.AddObserver(&bySender, "ping", &senderA, [&](const pal::Notification& n) {
        ASSERT_NE(n.userInfo, nullptr);
        bySender.heard.push_back(n.name + ":" + std::any_cast<std::string>(n.userInfo->at("key")));
    });
    center.AddObserver(&byName, "ping", nullptr, [&](const pal::Notification& n) {
        byName.heard.push_back(n.object == &senderB ? "from b" : "from a");
    });
    pal::NotificationUserInfo info{{"key", std::string("value")}};
    center.Post("ping", &senderA, &info);
    center.Post("ping", &senderB, &info);
    center.Post("pong", &senderA);
    EXPECT_EQ(any.heard, (std::vector<std::string>{"ping", "ping", "pong"}));
    EXPECT_EQ(bySender.heard, (std::vector<std::string>{"ping:value"}));
    EXPECT_EQ(byName.heard, (std::vector<std::string>{"from a", "from b"}));
}

TEST(NotificationCenter, DestroyedObserverIsDroppedAndRemovalIsByNameAndSender)
{
    pal::NotificationCenter center;
    int calls = 0;
    auto doomed = std::make_unique<NoteListener>();
    center.AddObserver(doomed.get(), "n", nullptr, [&](const pal::Notification&) { ++calls; });
    doomed.reset();
    center.Post("n");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.ObserverCount(), 0u);

    NoteListener kept;
    int sender = 0;
    center.AddObserver(&kept, "x", nullptr, [&](const pal::Notification&) { kept.heard.push_back("x"); });
    center.AddObserver(&kept, "y", &sender, [&](const pal::Notification&) { kept.heard.push_back("y"); });
    center.RemoveObserver(&kept, "y", &sender);
    center.Post("x");
    center.Post("y", &sender);
    EXPECT_EQ(kept.heard, (std::vector<std::string>{"x"}));
    center.RemoveObserver(&kept);
    EXPECT_EQ(center.ObserverCount(), 0u);
}

TEST(NotificationCenter, ObserverRemovedOrDestroyedByAnEarlierObserverOfThePostIsNotCalled)
{
    pal::NotificationCenter center;
    auto second = std::make_unique<NoteListener>();
    NoteListener first, third;
    center.AddObserver(&first, "n", nullptr, [&](const pal::Notification&) {
        first.heard.push_back("first");
        center.RemoveObserver(&third);
        second.reset();
    });
    center.AddObserver(second.get(), "n", nullptr, [&](const pal::Notification&) { ADD_FAILURE(); });
    center.AddObserver(&third, "n", nullptr, [&](const pal::Notification&) { ADD_FAILURE(); });
    center.Post("n");
    EXPECT_EQ(first.heard.size(), 1u);
}

TEST(NotificationCenter, PostsFromWorkersRaceWithObserverDestructionSafely)
{
    pal::NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i)
        posters.emplace_back([&] {
            while (!stop.load())
                center.Post("tick");
        });
    for (int round = 0; round < 200; ++round)
    {
        auto listener = std::make_unique<NoteListener>();
        NoteListener* raw = listener.get();
        center.AddObserver(raw, "tick", nullptr, [raw, &delivered](const pal::Notification&) {
            raw->heard.push_back("t"); // touches the object: must never run after its destruction
            ++delivered;
        });
    }
    stop = true;
    for (std::thread& t : posters)
        t.join();
    EXPECT_EQ(center.ObserverCount(), 0u);
}
} // namespace notification_tests
