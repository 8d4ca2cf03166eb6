#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Classes/CaptureAuthorization.h"
#include "Classes/DeferredPlatformEvents.h"
#include "engine/core/log/Log.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Object.h"
#include "platform/managed/Runtime.h"
#include "tests/Classes/PlatformScriptingTestSupport.h"

namespace deferredplatformeventstests
{
std::vector<std::string>& Record()
{
    static std::vector<std::string> r;
    return r;
}
std::string& Console()
{
    static std::string c;
    return c;
}
bool CaptureConsole(int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    Console() += text;
    return false;
}

void RecordDisplays() { Record().push_back("displays"); }
void RecordCapture() { Record().push_back("capture"); }
void RecordPause(bool paused) { Record().push_back(paused ? "pause" : "resume"); }
void RecordKeyboard() { Record().push_back("keyboard"); }

// Fake scene: names starting with "go" exist; the transform stands for the name and is never
// dereferenced by the fake send.
alignas(16) char g_FakeTransform[64];
Transform* FakeFind(const char* path)
{
    Record().push_back(std::string("find:") + path);
    return std::string(path).rfind("go", 0) == 0 ? reinterpret_cast<Transform*>(g_FakeTransform) : nullptr;
}
std::vector<ScriptingObjectPtr>& Sent()
{
    static std::vector<ScriptingObjectPtr> s;
    return s;
}
// References the fake receiver keeps, as a script that stores its argument would: a converted
// argument otherwise lives only for its delivery.
std::vector<managed::Ref<managed::Object>>& Kept()
{
    static std::vector<managed::Ref<managed::Object>> k;
    return k;
}
bool FakeSend(Transform*, const char* method, ScriptingObjectPtr argument)
{
    Record().push_back(std::string("send:") + method);
    Sent().push_back(argument);
    Kept().push_back(managed::Ref<managed::Object>(static_cast<managed::Object*>(argument)));
    return std::string(method) != "Missing";
}
// A receiver that posts again while the queue is being delivered.
bool PostingSend(Transform* t, const char* method, ScriptingObjectPtr argument)
{
    if (std::string(method) == "Echo")
        PostQueuedMessage("go", "Echoed", nullptr);
    return FakeSend(t, method, argument);
}

class DeferredPlatformEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Record().clear();
        Sent().clear();
        Kept().clear();
        Console().clear();
        DeferredPlatformEventActions& a = GetDeferredPlatformEventActions();
        a = DeferredPlatformEventActions{&RecordDisplays, &RecordCapture, &RecordPause, &RecordKeyboard};
        GetMessageDeliveryHooks() = MessageDeliveryHooks{&FakeFind, &FakeSend};
        SetConsoleHook(&CaptureConsole);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        DeliverQueuedMessages(); // leaves nothing for the next test
        ProcessDeferredPlatformEvents();
        ProcessKeyboardShowRequest();
        ResetDeferredPlatformEventActions();
        ResetMessageDeliveryHooks();
        Sent().clear();
        Kept().clear();
    }
};

TEST_F(DeferredPlatformEventsTest, EventsRunInFixedOrderOncePerRequest)
{
    // Requested in the opposite order; pause before resume all the same.
    RequestResumeEvent();
    RequestPauseEvent();
    RequestCaptureAuthorizationFinishedEvent();
    RequestDisplaysUpdatedEvent();
    EXPECT_TRUE(IsPauseEventPending());
    EXPECT_TRUE(IsResumeEventPending());
    ProcessDeferredPlatformEvents();
    EXPECT_EQ(Record(), (std::vector<std::string>{"displays", "capture", "pause", "resume"}));
    EXPECT_FALSE(IsPauseEventPending());
    EXPECT_FALSE(IsResumeEventPending());
    Record().clear();
    ProcessDeferredPlatformEvents();
    EXPECT_TRUE(Record().empty());

    // The keyboard is shown only through its own step.
    RequestKeyboardShow();
    ProcessDeferredPlatformEvents();
    EXPECT_TRUE(Record().empty());
    EXPECT_TRUE(IsKeyboardShowRequested());
    ProcessKeyboardShowRequest();
    ProcessKeyboardShowRequest();
    EXPECT_EQ(Record(), (std::vector<std::string>{"keyboard"}));
    EXPECT_FALSE(IsKeyboardShowRequested());
}

std::vector<bool>& Broadcasts()
{
    static std::vector<bool> b;
    return b;
}
void RecordBroadcast(const MessageIdentifier& message, MessageData& data)
{
    if (std::string(message.messageName) == "OnApplicationPause")
        Broadcasts().push_back(data.boolValue);
}

TEST_F(DeferredPlatformEventsTest, DefaultActionsBroadcastPauseAndFinishCameraAuthorization)
{
    ResetDeferredPlatformEventActions();
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    auto saved = hooks.broadcastMessageToAllGameObjects;
    hooks.broadcastMessageToAllGameObjects = &RecordBroadcast;
    Broadcasts().clear();
    ResetCaptureAuthorizationForTests();

    RequestPauseEvent();
    RequestResumeEvent();
    RequestCaptureAuthorizationFinishedEvent();
    ProcessDeferredPlatformEvents();
    EXPECT_EQ(Broadcasts(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(IsCaptureAuthorizationFinished());

    hooks.broadcastMessageToAllGameObjects = saved;
    ResetCaptureAuthorizationForTests();
}

TEST_F(DeferredPlatformEventsTest, SlotsAreInstalled)
{
    PlayerLoopCallback savedEvents = PlayerLoopCallbacks[kDeliverApplicationEvents];
    PlayerLoopCallback savedMessages = PlayerLoopCallbacks[kProcessSendMessageQueue];
    InstallDeferredPlatformEventSlots();
    EXPECT_EQ(PlayerLoopCallbacks[kDeliverApplicationEvents], &ProcessDeferredPlatformEvents);
    EXPECT_EQ(PlayerLoopCallbacks[kProcessSendMessageQueue], &DeliverQueuedMessages);
    PlayerLoopCallbacks[kDeliverApplicationEvents] = savedEvents;
    PlayerLoopCallbacks[kProcessSendMessageQueue] = savedMessages;
}

// What the platform queues reaches the scripts in the frame's two slots, whichever wrote them last:
// the player's start writes the core frame steps into them after the platform layer's set-up, as
// the client does.
TEST_F(DeferredPlatformEventsTest, QueuedEventsAndMessagesAreDeliveredByTheFrameWhateverWroteTheSlots)
{
    struct Row
    {
        const char* what;
        void (*request)();
        const char* delivered;
    };
    const Row rows[] = {
        {"pause", &RequestPauseEvent, "pause"},
        {"resume", &RequestResumeEvent, "resume"},
        {"displays", &RequestDisplaysUpdatedEvent, "displays"},
        {"camera answer", &RequestCaptureAuthorizationFinishedEvent, "capture"},
        {"plug-in message", [] { QuarnSendMessageFromPlugin("go", "OnAnswer", nullptr); }, "send:OnAnswer"},
    };
    const PlayerLoopCallbacksRecord savedSlots = PlayerLoopCallbacks;
    const CoreFrameHooks savedHooks = GetCoreFrameHooks();
    int failed = 0;
    for (bool platformFirst : {true, false})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + (platformFirst ? ", platform set up first" : ", core steps first"));
            PlayerLoopCallbacks = PlayerLoopCallbacksRecord{};
            SetCoreFrameHooks(CoreFrameHooks{});
            if (platformFirst)
            {
                InstallDeferredPlatformEventSlots();
                RegisterCorePlayerLoopSlots();
            }
            else
            {
                RegisterCorePlayerLoopSlots();
                InstallDeferredPlatformEventSlots();
            }
            Record().clear();
            row.request();
            CallPlayerLoopSlot(kDeliverApplicationEvents);
            CallPlayerLoopSlot(kProcessSendMessageQueue);
            const bool seen = std::find(Record().begin(), Record().end(), row.delivered) != Record().end();
            EXPECT_TRUE(seen) << "not delivered; recorded " << Record().size();
            failed += seen ? 0 : 1;
            // Nothing is left for the next row or test.
            ProcessDeferredPlatformEvents();
            DeliverQueuedMessages();
        }
    EXPECT_EQ(failed, 0);
    PlayerLoopCallbacks = savedSlots;
    SetCoreFrameHooks(savedHooks);
}

TEST_F(DeferredPlatformEventsTest, FailuresArePrintedAndTheQueueIsEmptied)
{
    PostQueuedMessage("nobody", "Ping", nullptr);
    PostQueuedMessage("go/a", "Missing", nullptr);
    PostQueuedMessage("go/b", "Ping", nullptr);
    PostQueuedMessage(nullptr, nullptr, nullptr);
    DeliverQueuedMessages();
    EXPECT_EQ(Record(), (std::vector<std::string>{"find:nobody", "find:go/a", "send:Missing", "find:go/b", "send:Ping",
                                                  "find:"}));
    EXPECT_EQ(Console(), "SendMessage: object nobody not found!\n"
                         "SendMessage: object go/a does not have receiver for function Missing!\n"
                         "SendMessage: object  not found!\n");
    EXPECT_EQ(GetMessageQueue().messages.size(), 0u);
    Record().clear();
    DeliverQueuedMessages();
    EXPECT_TRUE(Record().empty());
}

TEST_F(DeferredPlatformEventsTest, DefaultFindReportsMissingObjects)
{
    ResetMessageDeliveryHooks();
    PostQueuedMessage("No/Such/Object", "Ping", nullptr);
    DeliverQueuedMessages();
    EXPECT_EQ(Console(), "SendMessage: object No/Such/Object not found!\n");
}

TEST_F(DeferredPlatformEventsTest, MessagePostedDuringDeliveryWaitsForNextFrame)
{
    GetMessageDeliveryHooks().sendMessage = &PostingSend;
    PostQueuedMessage("go", "Echo", nullptr);
    PostQueuedMessage("go", "After", nullptr);
    DeliverQueuedMessages();
    EXPECT_EQ(Record(), (std::vector<std::string>{"find:go", "send:Echo", "find:go", "send:After"}));
    ASSERT_EQ(GetMessageQueue().messages.size(), 1u);
    Record().clear();
    DeliverQueuedMessages();
    EXPECT_EQ(Record(), (std::vector<std::string>{"find:go", "send:Echoed"}));
}

TEST_F(DeferredPlatformEventsTest, ThreadsPostWhileTheMainThreadDelivers)
{
    const int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            MessageArgument a;
            a.type = kMessageArgumentInt;
            for (int i = 0; i < kEach; ++i)
            {
                a.intValue = i;
                QuarnSendMessageFromPlugin("go", "Count", &a);
            }
        });
    for (int i = 0; i < 50; ++i)
        DeliverQueuedMessages();
    for (std::thread& t : threads)
        t.join();
    DeliverQueuedMessages();
    size_t sent = 0;
    for (const std::string& r : Record())
        sent += r == "send:Count";
    EXPECT_EQ(sent, size_t(kThreads * kEach));
}

class MessageArgumentConversionTest : public DeferredPlatformEventsTest
{
protected:
    static void SetUpTestSuite() { platformscriptingtest::StartScripting(); }
};

TEST_F(MessageArgumentConversionTest, EachTypeCode)
{
    MessageArgument i;
    i.type = kMessageArgumentInt;
    i.intValue = -7;
    ScriptingObjectPtr boxedInt = ConvertMessageArgument(i);
    ASSERT_NE(boxedInt, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(ScriptingObjectUnbox(boxedInt)), -7);

    MessageArgument f;
    f.type = kMessageArgumentFloat;
    f.floatValue = 2.5f;
    ScriptingObjectPtr boxedFloat = ConvertMessageArgument(f);
    ASSERT_NE(boxedFloat, nullptr);
    EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(boxedFloat)), 2.5f);

    char bytes[] = {'a', 'b', '\0', 'c'};
    MessageArgument s;
    s.type = kMessageArgumentString;
    s.stringBytes = bytes;
    s.stringLength = 2;
    ScriptingObjectPtr str = ConvertMessageArgument(s);
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(std::string(ScriptingStringToUTF8(reinterpret_cast<ScriptingStringPtr>(str)).c_str()), "ab");

    for (int32_t code : {0, 1, 6, -1, 1000})
    {
        MessageArgument other;
        other.type = code;
        other.intValue = 5;
        EXPECT_EQ(ConvertMessageArgument(other), nullptr) << code;
    }

    MessageArgument elements[2] = {i, f};
    MessageArgument array;
    array.type = kMessageArgumentArray;
    array.arrayCount = 2;
    array.arrayElements = elements;
    ScriptingArrayPtr a = reinterpret_cast<ScriptingArrayPtr>(ConvertMessageArgument(array));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ScriptingArrayLength(a), 2u);
    EXPECT_EQ(*static_cast<int32_t*>(ScriptingObjectUnbox(ScriptingArrayGetRef(a, 0))), -7);
    EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(ScriptingArrayGetRef(a, 1))), 2.5f);
}

TEST_F(MessageArgumentConversionTest, NestingBeyondTenLevelsIsNull)
{
    // Eleven nested arrays, the innermost empty.
    MessageArgument levels[11];
    for (int k = 0; k < 11; ++k)
    {
        levels[k].type = kMessageArgumentArray;
        levels[k].arrayCount = k < 10 ? 1 : 0;
        levels[k].arrayElements = k < 10 ? &levels[k + 1] : nullptr;
    }
    ScriptingObjectPtr value = ConvertMessageArgument(levels[0]);
    for (int depth = 1; depth <= 10; ++depth)
    {
        ASSERT_NE(value, nullptr) << depth;
        ScriptingArrayPtr array = reinterpret_cast<ScriptingArrayPtr>(value);
        if (depth == 10)
        {
            ASSERT_EQ(ScriptingArrayLength(array), 1u);
            EXPECT_EQ(ScriptingArrayGetRef(array, 0), nullptr);
            break;
        }
        value = ScriptingArrayGetRef(array, 0);
    }
    // The depth counter is back at zero: a plain value converts again.
    MessageArgument i;
    i.type = kMessageArgumentInt;
    EXPECT_NE(ConvertMessageArgument(i), nullptr);
}

TEST_F(MessageArgumentConversionTest, HostilePluginArgumentsAreCopiedSafely)
{
    // An array that contains itself: endless nesting, cut while copying.
    MessageArgument loop;
    loop.type = kMessageArgumentArray;
    loop.arrayCount = 1;
    loop.arrayElements = &loop;
    QuarnSendMessageFromPlugin("go", "Loop", &loop);

    struct Case
    {
        int32_t type;
        int32_t stringLength;
        int32_t arrayCount;
        bool nullPointers;
    };
    const Case cases[] = {{kMessageArgumentString, -1, 0, false},
                          {kMessageArgumentString, 3, 0, true},
                          {kMessageArgumentArray, 0, -4, false},
                          {kMessageArgumentArray, 0, 2, true},
                          {77, 0, 0, false}};
    char text[] = "abc";
    for (const Case& c : cases)
    {
        MessageArgument a;
        a.type = c.type;
        a.stringLength = c.stringLength;
        a.stringBytes = c.nullPointers ? nullptr : text;
        a.arrayCount = c.arrayCount;
        a.arrayElements = c.nullPointers ? nullptr : &loop;
        QuarnSendMessageFromPlugin("go", "Bad", &a);
    }

    // A large string is one copy and one script string.
    std::string big(8u << 20, 'x');
    MessageArgument large;
    large.type = kMessageArgumentString;
    large.stringBytes = big.data();
    large.stringLength = int32_t(big.size());
    QuarnSendMessageFromPlugin("go", "Big", &large);
    big.assign(big.size(), 'y'); // the queue holds its own copy

    DeliverQueuedMessages();
    ASSERT_EQ(Sent().size(), 7u);
    // The loop converts to ten levels of single-element arrays, then null.
    ScriptingObjectPtr v = Sent()[0];
    int depth = 0;
    while (v != nullptr)
    {
        ++depth;
        ScriptingArrayPtr arr = reinterpret_cast<ScriptingArrayPtr>(v);
        v = ScriptingArrayLength(arr) > 0 ? ScriptingArrayGetRef(arr, 0) : nullptr;
    }
    EXPECT_EQ(depth, 10);
    for (size_t k = 1; k < 6; ++k)
        EXPECT_EQ(Sent()[k], nullptr) << k;
    core::string received = ScriptingStringToUTF8(reinterpret_cast<ScriptingStringPtr>(Sent()[6]));
    ASSERT_EQ(received.size(), size_t(8u << 20));
    EXPECT_EQ(received[0], 'x');
    EXPECT_EQ(received[received.size() - 1], 'x');
}

// Counts the values of a converted argument (arrays and what they hold).
size_t CountValues(ScriptingObjectPtr value, int depth = 0)
{
    if (value == nullptr || depth > 12)
        return 0;
    size_t n = 1;
    if (ScriptingArrayPtr array = dynamic_cast<managed::Array*>(static_cast<managed::Object*>(value)))
    {
        for (uint64_t i = 0; i < ScriptingArrayLength(array); ++i)
            n += CountValues(ScriptingArrayGetRef(array, int32_t(i)), depth + 1);
    }
    return n;
}

TEST_F(MessageArgumentConversionTest, ArraysSharingElementsAreCopiedWithinTheValueBudget)
{
    // Five levels of 16-element arrays whose elements all point to the next level, the last
    // holding 16 ints: 16^6 values once expanded, from 96 in the plug-in's memory.
    MessageArgument leaf;
    leaf.type = kMessageArgumentInt;
    leaf.intValue = 3;
    MessageArgument ints[16];
    for (MessageArgument& i : ints)
        i = leaf;
    MessageArgument levels[5][16];
    for (int k = 0; k < 5; ++k)
        for (int e = 0; e < 16; ++e)
        {
            levels[k][e].type = kMessageArgumentArray;
            levels[k][e].arrayCount = 16;
            levels[k][e].arrayElements = k < 4 ? levels[k + 1] : ints;
        }
    QuarnSendMessageFromPlugin("go", "Wide", &levels[0][0]);
    EXPECT_EQ(Console(), "SendMessage: the argument for function Wide has more than 65536 values; the rest are "
                         "left out\n");
    // A wide array that fits is copied whole, without a line.
    std::vector<MessageArgument> flat(60000, leaf);
    MessageArgument wide;
    wide.type = kMessageArgumentArray;
    wide.arrayCount = int32_t(flat.size());
    wide.arrayElements = flat.data();
    Console().clear();
    QuarnSendMessageFromPlugin("go", "Flat", &wide);
    EXPECT_EQ(Console(), "");

    DeliverQueuedMessages();
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(CountValues(Sent()[0]), 65537u) << "the budget and the outer array";
    EXPECT_EQ(CountValues(Sent()[1]), 60001u);
}

TEST_F(MessageArgumentConversionTest, ConvertedArgumentsLiveOnlyForTheirDelivery)
{
    // Many messages in one frame, delivered or not: the script objects made for them do not
    // stay behind in the thread's local area (nothing drains it between messages).
    MessageArgument elements[3];
    for (MessageArgument& e : elements)
    {
        e.type = kMessageArgumentFloat;
        e.floatValue = 1.5f;
    }
    MessageArgument array;
    array.type = kMessageArgumentArray;
    array.arrayCount = 3;
    array.arrayElements = elements;
    GetMessageDeliveryHooks().sendMessage = [](Transform*, const char*, ScriptingObjectPtr) { return true; };
    const size_t before = managed::GetLocalObjectCount();
    for (int i = 0; i < 200; ++i)
    {
        QuarnSendMessageFromPlugin("go", "Drop", &array);
        QuarnSendMessageFromPlugin("nobody", "Drop", &array);
    }
    DeliverQueuedMessages();
    EXPECT_EQ(managed::GetLocalObjectCount(), before);

    // A receiver that keeps its argument still has it whole after the delivery.
    GetMessageDeliveryHooks().sendMessage = &FakeSend;
    QuarnSendMessageFromPlugin("go", "Keep", &array);
    DeliverQueuedMessages();
    ASSERT_EQ(Sent().size(), 1u);
    ScriptingArrayPtr kept = reinterpret_cast<ScriptingArrayPtr>(Sent()[0]);
    ASSERT_EQ(ScriptingArrayLength(kept), 3u);
    EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(ScriptingArrayGetRef(kept, 2))), 1.5f);
    EXPECT_EQ(managed::GetLocalObjectCount(), before);
}
} // namespace deferredplatformeventstests
