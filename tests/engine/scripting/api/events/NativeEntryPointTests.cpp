#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/CullingGroup.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "tests/engine/scripting/api/events/EventsTestSupport.h"

namespace nativeentrypointtests
{
using managed::Ref;

std::vector<std::string>& Seen()
{
    static std::vector<std::string> seen;
    return seen;
}

// Receivers for every entry point's callbacks.
class Receiver : public managed::Object
{
    MANAGED_OBJECT(Receiver)
public:
    Ref<QuarnEngine::CullingGroup> group;
    Ref<managed::Delegate> replacement;
    void OnCulling(QuarnEngine::CullingGroupEvent e)
    {
        Seen().push_back("cull" + std::to_string(e.bytes[0]));
        if (replacement)
            group->m_OnStateChanged = replacement;
    }
    void OnCullingOther(QuarnEngine::CullingGroupEvent e) { Seen().push_back("other" + std::to_string(e.bytes[0])); }
    void OnDisplays() { Seen().push_back("displays"); }
    QuarnEngine::LayoutSize Measure(intptr_t node, float w, int32_t wm, float h, int32_t hm)
    {
        Seen().push_back("measure" + std::to_string(node) + ":" + std::to_string(wm) + std::to_string(hm));
        return QuarnEngine::LayoutSize{w * 2, h + 1};
    }
    void OnFont(QuarnEngine::Font* f) { Seen().push_back(f != nullptr ? "rebuilt" : "rebuilt-null"); }
    void OnOwnFont() { Seen().push_back("own"); }
    void OnAtlas(managed::String* tag, managed::Delegate* registerCallback)
    {
        Seen().push_back("atlas:" + apitest::Utf8(tag));
        lastRegister = registerCallback;
    }
    void OnVideo(QuarnEngine::VideoPlayer* p) { Seen().push_back(p != nullptr ? "video" : "video-null"); }
    void OnVideoError(QuarnEngine::VideoPlayer*, managed::String* m) { Seen().push_back("error:" + apitest::Utf8(m)); }
    void OnVideoFrame(QuarnEngine::VideoPlayer*, int64_t f) { Seen().push_back("frame:" + std::to_string(f)); }
    void OnVideoTime(QuarnEngine::VideoPlayer*, double t) { Seen().push_back("time:" + std::to_string(t)); }
    void OnTracked(QuarnEngine::TrackedNodeState s)
    {
        Seen().push_back("node:" + std::to_string(s.m_Type) + "," + std::to_string(s.m_Tracked) + "," +
                         std::to_string(s.m_UniqueID) + "," + std::to_string(s.m_Values[0] + s.m_Values[87]));
    }
    Ref<managed::Delegate> lastRegister;
};

class Source : public QuarnEngine::RenderPipelineSource
{
    MANAGED_OBJECT(Source)
public:
    int created = 0, released = 0;
    bool makeDisposed = false;
    void ReleaseInstances() override { ++released; }
    managed::Ref<QuarnEngine::RenderPipelineInstance> CreatePipeline() override;
};
class Pipeline : public QuarnEngine::RenderPipelineInstance
{
    MANAGED_OBJECT(Pipeline)
public:
    bool disposed = false;
    bool IsDisposed() override { return disposed; }
    void Render(QuarnEngine::ScriptableRenderContext context, managed::Array* cameras) override
    {
        Seen().push_back("render" + std::to_string(context.m_Ptr) + ":" +
                         std::to_string(cameras ? cameras->GetLength() : 0));
    }
};
managed::Ref<QuarnEngine::RenderPipelineInstance> Source::CreatePipeline()
{
    ++created;
    Ref<Pipeline> p = managed::New<Pipeline>();
    p->disposed = makeDisposed;
    return p;
}

std::vector<uint32_t> g_RegisteredAtlases;
void RegisterAtlas(QuarnEngine::SpriteAtlas* atlas)
{
    g_RegisteredAtlases.push_back(atlas != nullptr ? 1 : 0);
}

class NativeEntryPoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventstest::EnsureStarted();
        static bool once = []
        {
            managed::Image& image = *managed::GetOrCreateImage("EventsTests.dll");
            managed::ClassBuilder<QuarnEngine::CullingGroupEvent>* unused = nullptr;
            (void)unused;
            managed::ClassBuilder<Receiver>(image, "EventsTests", "Receiver")
                .Method("OnCulling", &Receiver::OnCulling)
                .Method("OnCullingOther", &Receiver::OnCullingOther)
                .Method("OnDisplays", &Receiver::OnDisplays)
                .Method("Measure", &Receiver::Measure)
                .Method("OnFont", &Receiver::OnFont)
                .Method("OnOwnFont", &Receiver::OnOwnFont)
                .Method("OnAtlas", &Receiver::OnAtlas)
                .Method("OnVideo", &Receiver::OnVideo)
                .Method("OnVideoError", &Receiver::OnVideoError)
                .Method("OnVideoFrame", &Receiver::OnVideoFrame)
                .Method("OnVideoTime", &Receiver::OnVideoTime)
                .Method("OnTracked", &Receiver::OnTracked);
            // Parameters as the delegate types declare them.
            auto retype = [](const char* name, managed::Class* delegateClass)
            {
                managed::Method* m = managed::FindMethod(Receiver::StaticClass(), name, -1);
                managed::Method* invoke = managed::GetDelegateInvokeMethod(delegateClass);
                m->parameters = invoke->parameters;
                m->returnType = invoke->returnType;
            };
            retype("Measure", QuarnEngine::LayoutMeasureCallbackClass());
            retype("OnAtlas", QuarnEngine::AtlasRequestHandlerClass());
            managed::ClassBuilder<Source>(image, "EventsTests", "Source")
                .Parent(QuarnEngine::RenderPipelineSource::StaticClass());
            managed::ClassBuilder<Pipeline>(image, "EventsTests", "Pipeline")
                .Parent(QuarnEngine::RenderPipelineInstance::StaticClass());
            managed::RegisterTypedInternalCall("QuarnEngine.R2I.SpriteAtlasManager::Register", &RegisterAtlas);
            return true;
        }();
        (void)once;
        Seen().clear();
        receiver = managed::New<Receiver>();
    }
    Ref<managed::Delegate> Bind(managed::Class* type, const char* method)
    {
        return managed::CreateDelegate(type, Ref<managed::Object>(receiver.Get()),
                                       managed::FindMethod(Receiver::StaticClass(), method, -1));
    }
    static ScriptingExceptionPtr Call(ScriptingInvocation& call)
    {
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception, false);
        return exception;
    }
    static std::string ClassOf(ScriptingExceptionPtr e)
    {
        return e != nullptr ? static_cast<managed::Object*>(e)->GetClass()->name : "";
    }
    Ref<Receiver> receiver;
};

TEST_F(NativeEntryPoints, CullingEventsGoToTheCallbackReadAgainForEachRecord)
{
    Ref<QuarnEngine::CullingGroup> group = managed::New<QuarnEngine::CullingGroup>();
    receiver->group = group;
    group->m_OnStateChanged = Bind(QuarnEngine::CullingGroup::StateChangedClass(), "OnCulling");
    receiver->replacement = Bind(QuarnEngine::CullingGroup::StateChangedClass(), "OnCullingOther");
    QuarnEngine::CullingGroupEvent events[3] = {{{1}}, {{2}}, {{3}}};
    ScriptingInvocation call(GetCoreScriptingClasses().CullingGroup_SendEvents);
    call.AddObject(group.Get());
    call.AddIntPtr(reinterpret_cast<intptr_t>(events));
    call.AddInt(3);
    EXPECT_EQ(Call(call), nullptr);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"cull1", "other2", "other3"}));

    Seen().clear();
    QuarnEngine::CullingGroupEntryPoints::SendEvents(group.Get(), reinterpret_cast<intptr_t>(events), 0);
    QuarnEngine::CullingGroupEntryPoints::SendEvents(group.Get(), reinterpret_cast<intptr_t>(events), -2);
    group->m_OnStateChanged = nullptr;
    QuarnEngine::CullingGroupEntryPoints::SendEvents(group.Get(), reinterpret_cast<intptr_t>(events), 3);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(apitest::RaisedClass([&] { QuarnEngine::CullingGroupEntryPoints::SendEvents(nullptr, 0, 1); }),
              "NullReferenceException");
    group->m_Ptr = nullptr;
}

TEST_F(NativeEntryPoints, TheDisplayListStartsWithAPlaceholderAndIsReplacedWhole)
{
    Ref<managed::Array> first = QuarnEngine::Display::GetDisplays();
    ASSERT_GE(first->GetLength(), 1u);
    Ref<QuarnEngine::Display> oldMain = QuarnEngine::Display::GetMain();

    Ref<managed::Array> pointers = managed::Array::New(managed::Corlib().intPtr, 2);
    pointers->Data<intptr_t>()[0] = 0x10;
    pointers->Data<intptr_t>()[1] = 0x20;
    ScriptingInvocation call(GetCoreScriptingClasses().Display_RecreateDisplayList);
    call.AddArray(pointers.Get());
    EXPECT_EQ(Call(call), nullptr);
    Ref<managed::Array> now = QuarnEngine::Display::GetDisplays();
    ASSERT_EQ(now->GetLength(), 2u);
    EXPECT_EQ(static_cast<QuarnEngine::Display*>(now->GetRef(1))->m_NativeDisplay, 0x20);
    EXPECT_EQ(QuarnEngine::Display::GetMain().Get(), now->GetRef(0));
    EXPECT_EQ(QuarnEngine::Display::GetMain()->m_NativeDisplay, 0x10);
    EXPECT_NE(QuarnEngine::Display::GetMain().Get(), oldMain.Get()); // old references keep their pointers
}

// An empty list raises the index error before anything changes: the list and the main display
// stay as they were.
TEST_F(NativeEntryPoints, AnEmptyDisplayListRaisesAndChangesNothing)
{
    Ref<managed::Array> before = QuarnEngine::Display::GetDisplays();
    Ref<QuarnEngine::Display> main = QuarnEngine::Display::GetMain();
    Ref<managed::Array> empty = managed::Array::New(managed::Corlib().intPtr, 0);
    EXPECT_EQ(apitest::RaisedClass([&] { QuarnEngine::Display::RecreateDisplayList(empty.Get()); }),
              "IndexOutOfRangeException");
    EXPECT_EQ(QuarnEngine::Display::GetDisplays().Get(), before.Get());
    EXPECT_EQ(QuarnEngine::Display::GetMain().Get(), main.Get());
    EXPECT_EQ(apitest::RaisedClass([&] { QuarnEngine::Display::RecreateDisplayList(nullptr); }),
              "NullReferenceException");

    ScriptingInvocation fire(GetCoreScriptingClasses().Display_FireDisplaysUpdated);
    EXPECT_EQ(Call(fire), nullptr); // no callback: nothing
    QuarnEngine::Display::SetDisplaysUpdated(managed::Delegate::Create(
        Ref<managed::Object>(receiver.Get()), managed::FindMethod(Receiver::StaticClass(), "OnDisplays", 0)));
    ScriptingInvocation again(GetCoreScriptingClasses().Display_FireDisplaysUpdated);
    EXPECT_EQ(Call(again), nullptr);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"displays"}));
    QuarnEngine::Display::SetDisplaysUpdated(nullptr);
}

TEST_F(NativeEntryPoints, MeasureCallbacksAreHeldWeaklyAndWriteTwoFloats)
{
    float result[2] = {-1, -1};
    auto measure = [&](intptr_t node)
    {
        ScriptingInvocation call(GetCoreScriptingClasses().Native_CSSNodeMeasureInvoke);
        call.AddIntPtr(node);
        call.AddFloat(10);
        call.AddEnum(1);
        call.AddFloat(4);
        call.AddEnum(2);
        call.AddIntPtr(reinterpret_cast<intptr_t>(result));
        return Call(call);
    };
    EXPECT_EQ(measure(77), nullptr); // no entry
    EXPECT_EQ(result[0], -1);
    {
        Ref<managed::Delegate> callback = Bind(QuarnEngine::LayoutMeasureCallbackClass(), "Measure");
        QuarnEngine::LayoutNative::SetMeasureFunction(77, callback);
        EXPECT_EQ(measure(77), nullptr);
        EXPECT_EQ(result[0], 20.0f);
        EXPECT_EQ(result[1], 5.0f);
        EXPECT_EQ(Seen(), (std::vector<std::string>{"measure77:12"}));
    }
    // The map does not keep the callback alive: the result memory stays as it was.
    result[0] = result[1] = -1;
    EXPECT_EQ(measure(77), nullptr);
    EXPECT_EQ(result[0], -1);
    // A delegate of another type is not called.
    Ref<managed::Delegate> untyped = managed::Delegate::Create(
        Ref<managed::Object>(receiver.Get()), managed::FindMethod(Receiver::StaticClass(), "Measure", 5));
    QuarnEngine::LayoutNative::SetMeasureFunction(78, untyped);
    EXPECT_EQ(measure(78), nullptr);
    EXPECT_EQ(result[0], -1);
    QuarnEngine::LayoutNative::RemoveMeasureFunction(77);
    QuarnEngine::LayoutNative::RemoveMeasureFunction(78);
}

TEST_F(NativeEntryPoints, TheRenderLoopMakesOnePipelinePerSourceAndRemakesADisposedOne)
{
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    Ref<Source> source = managed::New<Source>();
    Ref<managed::Array> cameras = managed::Array::New(managed::Corlib().object, 2);
    auto render = [&](Source* s, intptr_t loop)
    {
        ScriptingInvocation call(core.RenderPipelineManager_DoRenderLoop_Internal);
        call.AddObject(s);
        call.AddArray(cameras.Get());
        call.AddIntPtr(loop);
        return Call(call);
    };
    EXPECT_EQ(render(source.Get(), 5), nullptr);
    EXPECT_EQ(render(source.Get(), 6), nullptr);
    EXPECT_EQ(source->created, 1);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"render5:2", "render6:2"}));

    static_cast<Pipeline*>(QuarnEngine::RenderPipelineManager::GetCurrentPipeline().Get())->disposed = true;
    Seen().clear();
    EXPECT_EQ(render(source.Get(), 7), nullptr);
    EXPECT_EQ(source->created, 2);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"render7:2"}));

    // A null source after a live one releases its instances and renders nothing.
    Seen().clear();
    EXPECT_EQ(render(nullptr, 8), nullptr);
    EXPECT_EQ(source->released, 1);
    EXPECT_TRUE(Seen().empty());
    EXPECT_FALSE(QuarnEngine::RenderPipelineManager::GetCurrentPipeline());

    EXPECT_EQ(render(source.Get(), 9), nullptr);
    ScriptingInvocation cleanup(core.RenderPipelineManager_CleanupRenderPipeline);
    EXPECT_EQ(Call(cleanup), nullptr);
    EXPECT_EQ(source->released, 2);
    EXPECT_FALSE(QuarnEngine::RenderPipelineManager::GetCurrentSource());
}

TEST_F(NativeEntryPoints, FontRebuildsReachTheSharedHandlersThenTheFontsOwnCallback)
{
    Ref<managed::Delegate> shared = Bind(QuarnEngine::FontTextureRebuiltClass(), "OnFont");
    QuarnEngine::Font::AddTextureRebuilt(shared);
    Ref<QuarnEngine::Font> font = managed::New<QuarnEngine::Font>();
    font->m_FontTextureRebuildCallback = managed::Delegate::Create(
        Ref<managed::Object>(receiver.Get()), managed::FindMethod(Receiver::StaticClass(), "OnOwnFont", 0));
    ScriptingInvocation call("QuarnEngine.dll", "QuarnEngine", "Font", "InvokeTextureRebuilt_Internal");
    call.AddObject(font.Get());
    EXPECT_EQ(Call(call), nullptr);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"rebuilt", "own"}));
    // A null font: the shared handlers run, then the null-reference error.
    Seen().clear();
    EXPECT_EQ(apitest::RaisedClass([] { QuarnEngine::Font::InvokeTextureRebuilt_Internal(nullptr); }),
              "NullReferenceException");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"rebuilt-null"}));
    QuarnEngine::Font::RemoveTextureRebuilt(shared);
    EXPECT_TRUE(GetCoreScriptingClasses().FailedToLoadScriptObject != nullptr);
    EXPECT_EQ(GetCoreScriptingClasses().FailedToLoadScriptObject->parent, QuarnEngine::Object::StaticClass());
}

TEST_F(NativeEntryPoints, AnAtlasRequestWithoutASubscriberIsRefusedWithOneTheCallbackRegisters)
{
    g_RegisteredAtlases.clear();
    Ref<managed::Delegate> existing = QuarnEngine::SpriteAtlasManager::RegisterCallback();
    ScriptingInvocation ask(GetCoreScriptingClasses().SpriteAtlasManager_RequestAtlas);
    ask.AddString("ui");
    ScriptingExceptionPtr e = nullptr;
    ScriptingObjectPtr answer = ask.Invoke(&e, false);
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(managed::Unbox<bool>(static_cast<managed::Object*>(answer)));
    EXPECT_EQ(QuarnEngine::SpriteAtlasManager::RegisterCallback().Get(), existing.Get()); // nothing made

    QuarnEngine::SpriteAtlasManager::AtlasRequested() = Bind(QuarnEngine::AtlasRequestHandlerClass(), "OnAtlas");
    EXPECT_TRUE(QuarnEngine::SpriteAtlasManager::RequestAtlas(managed::String::NewUTF8("ui").Get()));
    EXPECT_TRUE(QuarnEngine::SpriteAtlasManager::RequestAtlas(managed::String::NewUTF8("hud").Get()));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"atlas:ui", "atlas:hud"}));
    ASSERT_TRUE(receiver->lastRegister);
    EXPECT_EQ(receiver->lastRegister.Get(), QuarnEngine::SpriteAtlasManager::RegisterCallback().Get()); // made once
    Ref<QuarnEngine::SpriteAtlas> atlas = managed::New<QuarnEngine::SpriteAtlas>();
    void* args[1] = {atlas.Get()};
    receiver->lastRegister->Call(args);
    EXPECT_EQ(g_RegisteredAtlases, (std::vector<uint32_t>{1}));
    QuarnEngine::SpriteAtlasManager::AtlasRequested() = nullptr;
}

TEST_F(NativeEntryPoints, VideoEntriesCheckTheSourceThenCallTheirSlot)
{
    Ref<QuarnEngine::VideoPlayer> source = managed::New<QuarnEngine::VideoPlayer>();
    for (const char* name : {"InvokePrepareCompletedCallback_Internal", "InvokeLoopPointReachedCallback_Internal",
                             "InvokeStartedCallback_Internal", "InvokeFrameDroppedCallback_Internal",
                             "InvokeSeekCompletedCallback_Internal", "InvokeFrameReadyCallback_Internal",
                             "InvokeErrorReceivedCallback_Internal", "InvokeClockResyncOccurredCallback_Internal"})
    {
        managed::Method* m = static_cast<managed::Method*>(
            FindScriptingMethodByName("QuarnEngine.dll", "QuarnEngine.Video", "VideoPlayer", name));
        ASSERT_NE(m, nullptr) << name;
        ASSERT_TRUE(m->IsStatic()) << name;
    }
    EXPECT_EQ(
        apitest::RaisedClass([] { QuarnEngine::VideoPlayer::InvokeErrorReceivedCallback_Internal(nullptr, nullptr); }),
        "NullReferenceException");
    QuarnEngine::VideoPlayer::InvokeStartedCallback_Internal(source.Get()); // no subscriber
    EXPECT_TRUE(Seen().empty());

    source->started = Bind(QuarnEngine::VideoEventHandlerClass(), "OnVideo");
    source->errorReceived = managed::Delegate::Create(Ref<managed::Object>(receiver.Get()),
                                                      managed::FindMethod(Receiver::StaticClass(), "OnVideoError", 2));
    source->frameReady = managed::Delegate::Create(Ref<managed::Object>(receiver.Get()),
                                                   managed::FindMethod(Receiver::StaticClass(), "OnVideoFrame", 2));
    source->clockResyncOccurred = managed::Delegate::Create(
        Ref<managed::Object>(receiver.Get()), managed::FindMethod(Receiver::StaticClass(), "OnVideoTime", 2));
    ScriptingInvocation frame("QuarnEngine.dll", "QuarnEngine.Video", "VideoPlayer",
                              "InvokeFrameReadyCallback_Internal");
    frame.AddObject(source.Get());
    frame.AddLong(int64_t(1) << 33);
    EXPECT_EQ(Call(frame), nullptr);
    QuarnEngine::VideoPlayer::InvokeStartedCallback_Internal(source.Get());
    QuarnEngine::VideoPlayer::InvokeErrorReceivedCallback_Internal(source.Get(), managed::String::NewUTF8("bad").Get());
    QuarnEngine::VideoPlayer::InvokeClockResyncOccurredCallback_Internal(source.Get(), 1.5);
    QuarnEngine::VideoPlayer::InvokeSeekCompletedCallback_Internal(source.Get());
    EXPECT_EQ(Seen(), (std::vector<std::string>{"frame:8589934592", "video", "error:bad", "time:1.500000"}));
}

TEST_F(NativeEntryPoints, TrackingEventsBuildAZeroedRecordAndRefuseUnknownKinds)
{
    managed::Class* tracking =
        managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine.VR", "InputTracking");
    ASSERT_NE(tracking, nullptr);
    auto send = [&](int32_t kind, int32_t type, int64_t id, int32_t tracked)
    {
        ScriptingInvocation call("QuarnEngine.dll", "QuarnEngine.VR", "InputTracking", "InvokeTrackingEvent");
        call.AddInt(kind);
        call.AddInt(type);
        call.AddLong(id);
        call.AddInt(tracked);
        return Call(call);
    };
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(send(kind, 1, 2, 1), nullptr); // no subscribers: quiet
    EXPECT_EQ(ClassOf(send(4, 1, 2, 1)), "ArgumentException");
    EXPECT_EQ(ClassOf(send(-1, 1, 2, 1)), "ArgumentException");

    Ref<managed::Delegate> handler = Bind(QuarnEngine::TrackedNodeHandlerClass(), "OnTracked");
    QuarnEngine::InputTracking::Slot(2) = handler;
    EXPECT_EQ(send(2, 5, int64_t(1) << 40, 1), nullptr);
    EXPECT_EQ(send(1, 5, 9, 1), nullptr); // another kind's slot is empty
    EXPECT_EQ(Seen(), (std::vector<std::string>{"node:5,1,1099511627776,0"}));
    Seen().clear();
    EXPECT_EQ(ClassOf(send(6, 5, 9, 1)), "ArgumentException"); // before any subscriber
    EXPECT_TRUE(Seen().empty());
    QuarnEngine::InputTracking::Slot(2) = nullptr;

    QuarnEngine::TrackedNodeState state;
    state.set_nodeType(3);
    state.set_tracked(true);
    state.set_uniqueID(0xFFFFFFFFFFFFFFFFull);
    unsigned char bytes[104];
    std::memcpy(bytes, &state, sizeof(bytes));
    int32_t tracked;
    uint64_t id;
    std::memcpy(&tracked, bytes + 92, 4);
    std::memcpy(&id, bytes + 96, 8);
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(id, 0xFFFFFFFFFFFFFFFFull);
}
// Callbacks kept only by the class statics are reachable for the unused-asset scan.
TEST_F(NativeEntryPoints, ObjectsHeldByTheStaticsAreReachable)
{
    struct Found
    {
        std::vector<managed::Object*> objects;
    } found;
    auto walk = [&found] {
        found.objects.clear();
        managed::LivenessState* state = managed::LivenessBegin(
            Receiver::StaticClass(), 1000,
            [](managed::Object** objects, int count, void* user) {
                auto* f = static_cast<Found*>(user);
                f->objects.insert(f->objects.end(), objects, objects + count);
            },
            &found);
        managed::LivenessFromStatics(state);
        managed::LivenessEnd(state);
        return found.objects;
    };
    std::vector<managed::Object*> none = walk();
    EXPECT_EQ(std::count(none.begin(), none.end(), receiver.Get()), 0);
    QuarnEngine::Display::SetDisplaysUpdated(Bind(managed::Corlib().multicastDelegate, "OnDisplays"));
    std::vector<managed::Object*> held = walk();
    EXPECT_EQ(std::count(held.begin(), held.end(), receiver.Get()), 1);
    QuarnEngine::Display::SetDisplaysUpdated(nullptr);
    QuarnEngine::InputTracking::Slot(1) = Bind(QuarnEngine::TrackedNodeHandlerClass(), "OnTracked");
    held = walk();
    EXPECT_EQ(std::count(held.begin(), held.end(), receiver.Get()), 1);
    QuarnEngine::InputTracking::Slot(1) = nullptr;
}
} // namespace nativeentrypointtests
