// The video player's events through the managed runtime: delegates subscribed on the player's
// managed object receive what the player queued, in order, when the queue is flushed.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "engine/object/GameObject.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/player/VideoPlayer.h"
#include "engine/video/player/VideoPlayerEvents.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/engine/scripting/api/ApiTestSupport.h"

namespace videoplayereventtests
{
using managed::Ref;

std::vector<std::string>& Seen()
{
    static std::vector<std::string> seen;
    return seen;
}
std::vector<std::string>& Logged()
{
    static std::vector<std::string> logged;
    return logged;
}
void RecordLog(const LogEntry& entry, LogType, bool)
{
    Logged().push_back(entry.message.c_str());
}

::VideoPlayer* NativeOf(QuarnEngine::VideoPlayer* p)
{
    return p != nullptr ? static_cast<::VideoPlayer*>(ScriptingObjectGetCachedPtr(p)) : nullptr;
}

class Receiver : public managed::Object
{
    MANAGED_OBJECT(Receiver)
public:
    bool queueFromStarted = false;
    bool throwOnPrepared = false;
    void OnStarted(QuarnEngine::VideoPlayer* p)
    {
        Seen().push_back("started");
        // A handler that starts something on the same player: its event runs in this flush.
        if (queueFromStarted)
        {
            queueFromStarted = false;
            NativeOf(p)->QueueEventOfKind(::VideoPlayer::kFrameReady, nullptr, 0.0, 99);
        }
    }
    void OnPrepared(QuarnEngine::VideoPlayer*)
    {
        Seen().push_back("prepared");
        if (throwOnPrepared)
            managed::ThrowNullReference();
    }
    void OnFrame(QuarnEngine::VideoPlayer*, int64_t frame) { Seen().push_back("frame:" + std::to_string(frame)); }
    void OnLoop(QuarnEngine::VideoPlayer*) { Seen().push_back("loop"); }
    void OnSeek(QuarnEngine::VideoPlayer*) { Seen().push_back("seek"); }
    void OnDropped(QuarnEngine::VideoPlayer*) { Seen().push_back("dropped"); }
    void OnError(QuarnEngine::VideoPlayer* p, managed::String* message)
    {
        Seen().push_back(std::string(NativeOf(p) != nullptr ? "error:" : "error-unbound:") + apitest::Utf8(message));
    }
    void OnResync(QuarnEngine::VideoPlayer*, double seconds) { Seen().push_back("resync:" + std::to_string(seconds)); }
};

class VideoPlayerEvents : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool once = []
        {
            apitest::EnsureApiStarted();
            QuarnEngine::RegisterEventsApiClasses();
            // The scripting start-up declares the classes without the video module's factories.
            RegisterVideoClasses();
            for (Type* type : {&TypeStorage::VideoClip, &TypeStorage::VideoPlayer})
                if (type->factory == nullptr)
                {
                    const ClassImplementation* impl = GetClassImplementation(*type);
                    type->factory = impl->factory;
                    type->size = impl->size;
                }
            SetScriptingClassForRuntimeType(TypeStorage::VideoPlayer.GetRuntimeTypeIndex(),
                                            QuarnEngine::VideoPlayer::StaticClass());
            managed::Image& image = *managed::GetOrCreateImage("VideoEventTests.dll");
            managed::ClassBuilder<Receiver>(image, "VideoEventTests", "Receiver")
                .Method("OnStarted", &Receiver::OnStarted)
                .Method("OnPrepared", &Receiver::OnPrepared)
                .Method("OnFrame", &Receiver::OnFrame)
                .Method("OnLoop", &Receiver::OnLoop)
                .Method("OnSeek", &Receiver::OnSeek)
                .Method("OnDropped", &Receiver::OnDropped)
                .Method("OnError", &Receiver::OnError)
                .Method("OnResync", &Receiver::OnResync);
            EngineCallbacks::Get().logEntry().Register(&RecordLog);
            return true;
        }();
        (void)once;
    }
    void SetUp() override
    {
        Seen().clear();
        Logged().clear();
        receiver = managed::New<Receiver>();
        player = static_cast<::VideoPlayer*>(
            Object::Produce(&TypeStorage::VideoPlayer, 0, kMemBaseObject, kCreateObjectDefault));
        player->Reset();
        wrapper = static_cast<QuarnEngine::VideoPlayer*>(GetScriptingWrapperForObject(player));
    }
    void TearDown() override
    {
        if (player != nullptr)
            DestroyObjectImmediate(player, true);
    }
    Ref<managed::Delegate> Bind(const char* method)
    {
        return managed::CreateDelegate(QuarnEngine::VideoEventHandlerClass(), Ref<managed::Object>(receiver.Get()),
                                       managed::FindMethod(Receiver::StaticClass(), method, -1));
    }
    Ref<managed::Delegate> BindTyped(const char* method, int parameters)
    {
        return managed::Delegate::Create(Ref<managed::Object>(receiver.Get()),
                                         managed::FindMethod(Receiver::StaticClass(), method, parameters));
    }
    void SubscribeAll()
    {
        wrapper->started = Bind("OnStarted");
        wrapper->prepareCompleted = Bind("OnPrepared");
        wrapper->loopPointReached = Bind("OnLoop");
        wrapper->seekCompleted = Bind("OnSeek");
        wrapper->frameDropped = Bind("OnDropped");
        wrapper->frameReady = BindTyped("OnFrame", 2);
        wrapper->errorReceived = BindTyped("OnError", 2);
        wrapper->clockResyncOccurred = BindTyped("OnResync", 2);
    }

    Ref<Receiver> receiver;
    ::VideoPlayer* player = nullptr;
    QuarnEngine::VideoPlayer* wrapper = nullptr;
};
} // namespace videoplayereventtests

using videoplayereventtests::Seen;
using videoplayereventtests::VideoPlayerEvents;

TEST_F(VideoPlayerEvents, TheEightEntriesAreFoundOnceAndRebuiltWithTheClassCaches)
{
    VideoScriptingClasses* classes = GetVideoScriptingClasses();
    ASSERT_NE(classes, nullptr);
    for (int i = 0; i < ::VideoPlayer::kEventCount; ++i)
        EXPECT_NE(classes->methods[i], nullptr) << i;
    EXPECT_EQ(GetVideoScriptingClasses(), classes);
    // A reload of the managed classes builds the table again with the same entries.
    ScriptingMethodPtr started = classes->methods[::VideoPlayer::kStarted];
    BuildVideoScriptingClasses();
    EXPECT_EQ(GetVideoScriptingClasses()->methods[::VideoPlayer::kStarted], started);
}

TEST_F(VideoPlayerEvents, SubscribedDelegatesHearTheQueuedEventsInOrderAtTheFlush)
{
    ASSERT_NE(wrapper, nullptr);
    SubscribeAll();
    player->QueueEventOfKind(::VideoPlayer::kStarted);
    player->QueueEventOfKind(::VideoPlayer::kPrepareCompleted);
    player->QueueEventOfKind(::VideoPlayer::kFrameReady, nullptr, 0.0, int64_t(1) << 33);
    player->QueueEventOfKind(::VideoPlayer::kLoopPointReached);
    player->QueueEventOfKind(::VideoPlayer::kSeekCompleted);
    player->QueueEventOfKind(::VideoPlayer::kFrameDropped);
    player->QueueEventOfKind(::VideoPlayer::kClockResyncOccurred, nullptr, 2.5);
    player->QueueEventOfKind(::VideoPlayer::kErrorReceived, "VideoPlayer cannot play clip [gone.webm]");
    // Nothing runs before the flush.
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(player->GetQueuedEventCount(), 8u);
    player->FlushEvents();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"started", "prepared", "frame:8589934592", "loop", "seek", "dropped",
                                                "resync:2.500000", "error:VideoPlayer cannot play clip [gone.webm]"}));
    EXPECT_EQ(player->GetQueuedEventCount(), 0u);
    Seen().clear();
    player->FlushEvents();
    EXPECT_TRUE(Seen().empty());
}

TEST_F(VideoPlayerEvents, EventsQueuedDuringTheFlushRunInItAndAThrowingHandlerDoesNotStopIt)
{
    ASSERT_NE(wrapper, nullptr);
    SubscribeAll();
    receiver->queueFromStarted = true;
    receiver->throwOnPrepared = true;
    player->QueueEventOfKind(::VideoPlayer::kStarted);
    player->QueueEventOfKind(::VideoPlayer::kPrepareCompleted);
    player->QueueEventOfKind(::VideoPlayer::kSeekCompleted);
    player->FlushEvents();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"started", "prepared", "seek", "frame:99"}));
    EXPECT_EQ(player->GetQueuedEventCount(), 0u);
    // The exception was logged.
    bool logged = false;
    for (const std::string& line : videoplayereventtests::Logged())
        logged = logged || line.find("NullReferenceException") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(VideoPlayerEvents, UnsubscribedEventsAndMissingEntriesCallNothing)
{
    ASSERT_NE(wrapper, nullptr);
    wrapper->loopPointReached = Bind("OnLoop");
    player->QueueEventOfKind(::VideoPlayer::kStarted); // no subscriber: the entry returns quietly
    player->QueueEventOfKind(::VideoPlayer::kLoopPointReached);
    player->FlushEvents();
    EXPECT_EQ(Seen(), std::vector<std::string>{"loop"});

    // An entry whose managed method was not found drops its event instead of invoking nothing.
    Seen().clear();
    VideoScriptingClasses* classes = GetVideoScriptingClasses();
    ScriptingMethodPtr kept = classes->methods[::VideoPlayer::kLoopPointReached];
    classes->methods[::VideoPlayer::kLoopPointReached] = nullptr;
    player->QueueEventOfKind(::VideoPlayer::kLoopPointReached);
    EXPECT_EQ(player->GetQueuedEventCount(), 0u);
    classes->methods[::VideoPlayer::kLoopPointReached] = kept;
    player->FlushEvents();
    EXPECT_TRUE(Seen().empty());
}
