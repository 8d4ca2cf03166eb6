#include "engine/scripting/api/NativeEventEntryPoints.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/FormatHelper.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace nativeevententrypoints_detail
{
managed::Class* g_AtlasRequestHandler = nullptr;
managed::Class* g_AtlasCallback = nullptr;
managed::Class* g_TrackedNodeHandler = nullptr;
managed::Class* g_VideoEventHandler = nullptr;
managed::Method* g_RegisterMethod = nullptr;

struct AtlasStatics
{
    managed::Ref<managed::Delegate> atlasRequested;
    managed::Ref<managed::Delegate> registerCallback;
};
AtlasStatics& Atlases()
{
    static AtlasStatics* statics = new AtlasStatics;
    return *statics;
}

struct TrackingStatics
{
    managed::Ref<managed::Delegate> slots[4];
};
TrackingStatics& Tracking()
{
    static TrackingStatics* statics = new TrackingStatics;
    return *statics;
}

void CallVideo(VideoPlayer* source, managed::Ref<managed::Delegate> VideoPlayer::*slot, void* extra)
{
    if (source == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Delegate> handler = source->*slot;
    if (!handler)
        return;
    void* args[2] = {source, extra};
    handler->Call(args);
}
} // namespace nativeevententrypoints_detail

// ---- sprite atlases -----------------------------------------------------------------------
managed::Ref<managed::Delegate>& SpriteAtlasManager::AtlasRequested()
{
    return nativeevententrypoints_detail::Atlases().atlasRequested;
}

managed::Ref<managed::Delegate> SpriteAtlasManager::RegisterCallback()
{
    return nativeevententrypoints_detail::Atlases().registerCallback;
}

bool SpriteAtlasManager::RequestAtlas(managed::String* tag)
{
    namespace d = nativeevententrypoints_detail;
    d::AtlasStatics& s = d::Atlases();
    managed::Ref<managed::Delegate> handler = s.atlasRequested;
    if (!handler)
        return false;
    if (!s.registerCallback)
        s.registerCallback = managed::CreateDelegate(d::g_AtlasCallback, nullptr, d::g_RegisterMethod);
    void* args[2] = {tag, s.registerCallback.Get()};
    handler->Call(args);
    return true;
}

void SpriteAtlasManager::Register(SpriteAtlas* atlas)
{
    static managed::InternalCall<void (*)(SpriteAtlas*)> call("QuarnEngine.R2I.SpriteAtlasManager::Register");
    call(atlas);
}

// ---- video players ------------------------------------------------------------------------
void VideoPlayer::InvokePrepareCompletedCallback_Internal(VideoPlayer* source)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::prepareCompleted, nullptr);
}
void VideoPlayer::InvokeFrameReadyCallback_Internal(VideoPlayer* source, int64_t frameIndex)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::frameReady, &frameIndex);
}
void VideoPlayer::InvokeLoopPointReachedCallback_Internal(VideoPlayer* source)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::loopPointReached, nullptr);
}
void VideoPlayer::InvokeStartedCallback_Internal(VideoPlayer* source)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::started, nullptr);
}
void VideoPlayer::InvokeFrameDroppedCallback_Internal(VideoPlayer* source)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::frameDropped, nullptr);
}
void VideoPlayer::InvokeErrorReceivedCallback_Internal(VideoPlayer* source, managed::String* message)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::errorReceived, message);
}
void VideoPlayer::InvokeSeekCompletedCallback_Internal(VideoPlayer* source)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::seekCompleted, nullptr);
}
void VideoPlayer::InvokeClockResyncOccurredCallback_Internal(VideoPlayer* source, double seconds)
{
    nativeevententrypoints_detail::CallVideo(source, &VideoPlayer::clockResyncOccurred, &seconds);
}

// ---- tracked nodes ------------------------------------------------------------------------
managed::Ref<managed::Delegate>& InputTracking::Slot(int kind)
{
    return nativeevententrypoints_detail::Tracking().slots[kind & 3];
}

void InputTracking::InvokeTrackingEvent(int32_t kind, int32_t nodeType, uint64_t uniqueId, int32_t tracked)
{
    TrackedNodeState state;
    state.m_Type = nodeType;
    state.m_UniqueID = uniqueId;
    state.m_Tracked = tracked;
    if (uint32_t(kind) >= 4)
    {
        managed::Ref<managed::Object> boxed(managed::Box(kind).Get());
        managed::Object* args[1] = {boxed.Get()};
        managed::Ref<managed::String> text =
            FormatHelper::Format(u"Tracking event kind {0} is not one of 0, 1, 2 or 3.", args, 1);
        managed::RaiseException("System", "ArgumentException", managed::Utf8Of(managed::ViewOf(text.Get())).c_str());
    }
    managed::Ref<managed::Delegate> handler = nativeevententrypoints_detail::Tracking().slots[kind];
    if (!handler)
        return;
    TrackedNodeState copy = state;
    void* args[1] = {&copy};
    handler->Call(args);
}

managed::Class* AtlasRequestHandlerClass()
{
    return nativeevententrypoints_detail::g_AtlasRequestHandler;
}
managed::Class* TrackedNodeHandlerClass()
{
    return nativeevententrypoints_detail::g_TrackedNodeHandler;
}
managed::Class* VideoEventHandlerClass()
{
    return nativeevententrypoints_detail::g_VideoEventHandler;
}

void RegisterNativeEventEntryPoints(managed::Image& image)
{
    namespace d = nativeevententrypoints_detail;
    const managed::CorlibClasses& k = managed::Corlib();

    managed::Class* atlas = managed::ClassBuilder<SpriteAtlas>(image, "QuarnEngine.R2I", "SpriteAtlas")
                                .Parent(RegisterObjectClass())
                                .Flags(managed::kClassSealed)
                                .Get();
    managed::Class* atlasParameters[1] = {atlas};
    d::g_AtlasCallback =
        managed::DefineDelegateType(&image, "QuarnEngine.R2I", "AtlasRegisterCallback", nullptr, atlasParameters, 1);
    managed::Class* requestParameters[2] = {k.string, d::g_AtlasCallback};
    d::g_AtlasRequestHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.R2I", "AtlasRequestHandler", nullptr, requestParameters, 2);
    managed::Class* manager = managed::CreateClass(&image, "QuarnEngine.R2I", "SpriteAtlasManager");
    manager->flags |= managed::kClassAbstract | managed::kClassSealed;
    AddStaticReference(manager, "atlasRequested", d::g_AtlasRequestHandler, &d::Atlases().atlasRequested);
    AddStaticReference(manager, "s_RegisterCallback", d::g_AtlasCallback, &d::Atlases().registerCallback);
    managed::AddMethod(manager, "RequestAtlas", &SpriteAtlasManager::RequestAtlas, managed::kMethodPrivate);
    d::g_RegisterMethod =
        managed::AddMethod(manager, "Register", &SpriteAtlasManager::Register, managed::kMethodPrivate);

    RegisterBehaviourClass();
    managed::ClassBuilder<VideoPlayer> video(image, "QuarnEngine.Video", "VideoPlayer");
    video.Parent(Behaviour::StaticClass()).Flags(managed::kClassSealed);
    managed::Class* player = video.Get();
    managed::Class* eventParameters[1] = {player};
    d::g_VideoEventHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.Video", "VideoEventHandler", nullptr, eventParameters, 1);
    managed::Class* frameParameters[2] = {player, k.int64};
    managed::Class* frameHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.Video", "VideoFrameHandler", nullptr, frameParameters, 2);
    managed::Class* errorParameters[2] = {player, k.string};
    managed::Class* errorHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.Video", "VideoErrorHandler", nullptr, errorParameters, 2);
    managed::Class* timeParameters[2] = {player, k.doubleType};
    managed::Class* timeHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.Video", "VideoTimeHandler", nullptr, timeParameters, 2);
    for (managed::Class* nested : {d::g_VideoEventHandler, frameHandler, errorHandler, timeHandler})
    {
        nested->declaringClass = player;
        player->nested.push_back(nested);
    }
    struct Slot
    {
        const char* name;
        managed::Ref<managed::Delegate> VideoPlayer::*member;
        managed::Class* type;
    };
    const Slot slots[8] = {
        {"prepareCompleted", &VideoPlayer::prepareCompleted, d::g_VideoEventHandler},
        {"frameReady", &VideoPlayer::frameReady, frameHandler},
        {"loopPointReached", &VideoPlayer::loopPointReached, d::g_VideoEventHandler},
        {"started", &VideoPlayer::started, d::g_VideoEventHandler},
        {"frameDropped", &VideoPlayer::frameDropped, d::g_VideoEventHandler},
        {"errorReceived", &VideoPlayer::errorReceived, errorHandler},
        {"seekCompleted", &VideoPlayer::seekCompleted, d::g_VideoEventHandler},
        {"clockResyncOccurred", &VideoPlayer::clockResyncOccurred, timeHandler},
    };
    for (const Slot& slot : slots)
        managed::CreateField(player, slot.name, slot.type, managed::detail::MemberOffset(slot.member),
                             managed::kFieldPrivate);
    const uint32_t kEntry = managed::kMethodPrivate;
    managed::AddMethod(player, "InvokePrepareCompletedCallback_Internal",
                       &VideoPlayer::InvokePrepareCompletedCallback_Internal, kEntry);
    managed::AddMethod(player, "InvokeFrameReadyCallback_Internal", &VideoPlayer::InvokeFrameReadyCallback_Internal,
                       kEntry);
    managed::AddMethod(player, "InvokeLoopPointReachedCallback_Internal",
                       &VideoPlayer::InvokeLoopPointReachedCallback_Internal, kEntry);
    managed::AddMethod(player, "InvokeStartedCallback_Internal", &VideoPlayer::InvokeStartedCallback_Internal, kEntry);
    managed::AddMethod(player, "InvokeFrameDroppedCallback_Internal", &VideoPlayer::InvokeFrameDroppedCallback_Internal,
                       kEntry);
    managed::AddMethod(player, "InvokeErrorReceivedCallback_Internal",
                       &VideoPlayer::InvokeErrorReceivedCallback_Internal, kEntry);
    managed::AddMethod(player, "InvokeSeekCompletedCallback_Internal",
                       &VideoPlayer::InvokeSeekCompletedCallback_Internal, kEntry);
    managed::AddMethod(player, "InvokeClockResyncOccurredCallback_Internal",
                       &VideoPlayer::InvokeClockResyncOccurredCallback_Internal, kEntry);

    managed::Class* state = managed::ClassBuilder<TrackedNodeState>(image, "QuarnEngine.VR", "TrackedNodeState")
                                .Field("m_Type", &TrackedNodeState::m_Type, managed::kFieldPrivate)
                                .Field("m_Tracked", &TrackedNodeState::m_Tracked, managed::kFieldPrivate)
                                .Field("m_UniqueID", &TrackedNodeState::m_UniqueID, managed::kFieldPrivate)
                                .Method("set_nodeType", &TrackedNodeState::set_nodeType)
                                .Method("set_tracked", &TrackedNodeState::set_tracked)
                                .Method("set_uniqueID", &TrackedNodeState::set_uniqueID);
    managed::Class* stateParameters[1] = {state};
    d::g_TrackedNodeHandler =
        managed::DefineDelegateType(&image, "QuarnEngine.VR", "TrackedNodeHandler", nullptr, stateParameters, 1);
    managed::Class* tracking = managed::CreateClass(&image, "QuarnEngine.VR", "InputTracking");
    tracking->flags |= managed::kClassAbstract | managed::kClassSealed;
    const char* slotNames[4] = {"s_Kind0Handlers", "s_Kind1Handlers", "s_Kind2Handlers", "s_Kind3Handlers"};
    for (int kind = 0; kind < 4; ++kind)
        AddStaticReference(tracking, slotNames[kind], d::g_TrackedNodeHandler, &d::Tracking().slots[kind]);
    managed::AddMethod(tracking, "InvokeTrackingEvent", &InputTracking::InvokeTrackingEvent, managed::kMethodPrivate);
}
} // namespace QuarnEngine
