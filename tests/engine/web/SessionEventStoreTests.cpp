#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <mutex>
#include <string>
#include <vector>
#include "engine/web/CloudJobScheduler.h"
#include "engine/web/SessionEventStore.h"
#include "tests/engine/web/CloudTestSupport.h"

namespace eventstoretests
{
using namespace QuarnEngine::CloudWebService;

struct ClosedRecord
{
    uint16_t index;
    std::vector<std::string> texts;
    std::string marker;
    bool onDisk;
};

// Records what the store hands over; optionally holds containers like the dispatcher does.
class RecordingListener : public SessionContainerListener
{
public:
    void OnContainerSaved(SessionContainer* container) override { saved.push_back(container->folderName.c_str()); }
    void OnContainerClosed(SessionContainer* container) override
    {
        ClosedRecord record{container->index, {}, container->formatMarker.c_str(), !container->folderName.empty()};
        for (SessionEventRecord* r : container->events)
            record.texts.push_back(r->text.c_str());
        closed.push_back(record);
        if (hold)
        {
            container->heldByDispatcher = true;
            held.push_back(container);
        }
    }
    void OnContainerArchived(SessionContainer* container) override { archived.push_back(container->folderName.c_str()); }
    std::vector<std::string> saved;
    std::vector<ClosedRecord> closed;
    std::vector<std::string> archived;
    std::vector<SessionContainer*> held;
    bool hold = false;
};

class SessionEventStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloudtest::EnsureEnvironment();
        ASSERT_TRUE(scheduler.Start());
        ASSERT_TRUE(store.Init(core::string(folder.Path().c_str()), &scheduler));
        store.SetListener(&listener);
    }
    void TearDown() override
    {
        store.Shutdown();
        scheduler.Stop();
    }
    // Waits for every job scheduled so far.
    void Drain()
    {
        std::atomic<bool> reached{false};
        scheduler.Schedule([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached);
        ASSERT_TRUE(cloudtest::WaitUntil([&] { return reached.load(); }));
    }
    bool Queue(const char* text, uint32_t flags = 0, uint32_t format = 0, const char* url = "")
    {
        SessionEventRecord* record = SessionEventRecord::Create(core::string(text), flags, format, core::string(url));
        bool ok = store.QueueEvent(record);
        record->Release();
        return ok;
    }

    cloudtest::TempFolder folder;
    CloudJobScheduler scheduler;
    SessionEventStore store;
    RecordingListener listener;
};

TEST_F(SessionEventStoreTest, StatesRefuseWhatTheyDoNotAllow)
{
    SessionEventStore fresh;
    EXPECT_FALSE(fresh.Start(core::string("{}"), 3, 10));
    EXPECT_FALSE(fresh.Shutdown());
    EXPECT_FALSE(store.Init(core::string("x"), &scheduler));
    EXPECT_EQ(store.GetState(), SessionEventStore::kIdle);
    EXPECT_FALSE(Queue("{}"));
    EXPECT_FALSE(store.Pause(false));
    EXPECT_FALSE(store.End());
    ASSERT_TRUE(store.Start(core::string("{}"), 3, 10));
    EXPECT_TRUE(store.Start(core::string("{\"other\":1}"), 9, 9));
    EXPECT_EQ(store.maxEventsPerContainer, 3);
    EXPECT_TRUE(store.Pause(false));
    EXPECT_EQ(store.GetState(), SessionEventStore::kPausing);
    EXPECT_TRUE(Queue("{}"));
    EXPECT_TRUE(store.End());
    EXPECT_EQ(store.GetState(), SessionEventStore::kIdle);
}

TEST_F(SessionEventStoreTest, AFullContainerClosesAfterItsLastEventWithItsHeaderOnDisk)
{
    ASSERT_TRUE(store.Start(core::string("{\"h\":1}"), 3, 10));
    Queue("{\"a\":1}");
    Queue("{\"a\":2}");
    Drain();
    EXPECT_TRUE(listener.closed.empty());
    Queue("{\"a\":3}");
    Drain();
    ASSERT_EQ(listener.closed.size(), 1u);
    EXPECT_EQ(listener.closed[0].texts, (std::vector<std::string>{"{\"a\":1}", "{\"a\":2}", "{\"a\":3}"}));
    EXPECT_TRUE(listener.closed[0].onDisk);
    // Not held: the container is free again.
    EXPECT_FALSE(store.GetContainer(0).inUse);
    EXPECT_EQ(store.GetCurrentIndex(), 4u);
}

TEST_F(SessionEventStoreTest, FlagBitsCloseOrSaveAtOnce)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    Queue("{\"now\":1}", 1);
    Drain();
    ASSERT_EQ(listener.closed.size(), 1u);
    EXPECT_EQ(listener.closed[0].texts.size(), 1u);

    Queue("{\"keep\":1}", 2);
    Queue("{\"keep\":2}", 2);
    Drain();
    ASSERT_EQ(listener.saved.size(), 1u);
    EXPECT_FALSE(listener.saved[0].empty());
    EXPECT_TRUE(cloudtest::Exists(folder / listener.saved[0] + "/e"));
    EXPECT_EQ(cloudtest::ReadText(folder / listener.saved[0] + "/e"), "(2){\"keep\":1}\n(2){\"keep\":2}\n");
    EXPECT_EQ(listener.closed.size(), 1u);
}

TEST_F(SessionEventStoreTest, FormatMarkersSplitContainersAndFormatThreeTravelsAlone)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    Queue("{\"a\":0}");
    Queue("{\"b\":2}", 0, 2);
    Queue("{\"c\":2}", 0, 2);
    Queue("{\"d\":3}", 0, 3, "http://127.0.0.1/one");
    Queue("{\"e\":3}", 0, 3, "http://127.0.0.1/one");
    Drain();
    store.RequestClose();
    Drain();
    ASSERT_EQ(listener.closed.size(), 4u);
    EXPECT_EQ(listener.closed[0].marker, "");
    EXPECT_EQ(listener.closed[1].marker, "2");
    EXPECT_EQ(listener.closed[1].texts.size(), 2u);
    EXPECT_EQ(listener.closed[2].marker, "3|http://127.0.0.1/one");
    EXPECT_EQ(listener.closed[2].texts, std::vector<std::string>{"{\"d\":3}"});
    EXPECT_EQ(listener.closed[3].texts, std::vector<std::string>{"{\"e\":3}"});
}

TEST_F(SessionEventStoreTest, TheFlushTimerClosesAfterItsSecondsWhileRunningOnly)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    Queue("{\"a\":1}");
    Drain();
    store.Tick(); // the stamp is seen in this frame
    cloudtest::AdvanceStartupSeconds(9);
    store.Tick();
    Drain();
    EXPECT_TRUE(listener.closed.empty());
    store.Pause(false);
    cloudtest::AdvanceStartupSeconds(5);
    store.Tick();
    Drain();
    EXPECT_TRUE(listener.closed.empty());
    store.Start(core::string("{}"), 100, 10);
    // Start clears the timer; the next event arms it again.
    Queue("{\"a\":2}");
    Drain();
    store.Tick();
    cloudtest::AdvanceStartupSeconds(10);
    store.Tick();
    Drain();
    ASSERT_EQ(listener.closed.size(), 1u);
    EXPECT_EQ(listener.closed[0].texts.size(), 2u);
}

TEST_F(SessionEventStoreTest, EndClosesTheCurrentContainerAtOnce)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    Queue("{\"a\":1}");
    Drain();
    EXPECT_TRUE(store.End());
    // Closed, but not offered: the session is over (the archive keeps it). The listener learns
    // which folder it is, no longer filling.
    EXPECT_TRUE(listener.closed.empty());
    EXPECT_EQ(store.GetCurrentIndex(), 4u);
    std::vector<std::string> folders;
    for (auto& entry : std::filesystem::directory_iterator(folder.Path()))
        folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_EQ(listener.archived, folders);
    // A session ended with nothing in it archives nothing.
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    EXPECT_TRUE(store.End());
    EXPECT_EQ(listener.archived.size(), 1u);
}

// A session end on the main thread and a close job on the worker can both read one container
// as the current one before either closes it; here the two closes run one after the other. The
// container is saved and handed over once, and the second closer leaves it alone.
TEST_F(SessionEventStoreTest, AContainerReachedByTwoClosersIsClosedOnce)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 100, 10));
    Queue("{\"a\":1}");
    Drain();
    const uint32_t current = store.GetCurrentIndex();
    ASSERT_LT(current, SessionEventStore::kContainerCount);
    SessionContainer& container = store.GetContainer(current);
    store.Close(&container);
    store.Close(&container);
    ASSERT_EQ(listener.closed.size(), 1u);
    EXPECT_EQ(listener.closed[0].texts, std::vector<std::string>{"{\"a\":1}"});
    EXPECT_EQ(store.GetCurrentIndex(), SessionEventStore::kContainerCount);
    // The next event opens a container of its own.
    Queue("{\"b\":2}", 1);
    Drain();
    ASSERT_EQ(listener.closed.size(), 2u);
    EXPECT_EQ(listener.closed[1].texts, std::vector<std::string>{"{\"b\":2}"});
}

TEST_F(SessionEventStoreTest, NoFifthContainerWhileFourAreHeld)
{
    listener.hold = true;
    ASSERT_TRUE(store.Start(core::string("{}"), 1, 10));
    for (int i = 0; i < 6; ++i)
        Queue("{}");
    Drain();
    EXPECT_EQ(listener.closed.size(), 4u);
    EXPECT_EQ(store.GetCurrentIndex(), 4u);
    listener.held[0]->Reset();
    Queue("{\"late\":1}");
    Drain();
    ASSERT_EQ(listener.closed.size(), 5u);
    EXPECT_EQ(listener.closed[4].index, 0);
    for (SessionContainer* c : listener.held)
        c->Reset();
}

TEST_F(SessionEventStoreTest, EventsFromSeveralThreadsArriveInOrderPerThread)
{
    ASSERT_TRUE(store.Start(core::string("{}"), 1000, 10));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
            {
                std::string text = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
                Queue(text.c_str());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    Drain();
    store.RequestClose();
    Drain();
    ASSERT_EQ(listener.closed.size(), 1u);
    ASSERT_EQ(listener.closed[0].texts.size(), 200u);
    int next[4] = {0, 0, 0, 0};
    for (const std::string& text : listener.closed[0].texts)
    {
        int t = text[5] - '0';
        std::string expected = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(next[t]) + "}";
        EXPECT_EQ(text, expected);
        ++next[t];
    }
}
} // namespace eventstoretests
