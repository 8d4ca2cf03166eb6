// The video player's script events: each is prepared as a managed invocation when it arises and
// run, in order, at the end of the player's next update.
#include "engine/video/player/VideoPlayerEvents.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/video/player/VideoPlayer.h"

namespace videoplayerevents_detail
{
VideoScriptingClasses* g_Classes = nullptr;
VideoPlayerEventProbe g_Probe = nullptr;

const char* const kMethodNames[VideoPlayer::kEventCount] = {
    "InvokeClockResyncOccurredCallback_Internal", "InvokeErrorReceivedCallback_Internal",
    "InvokeFrameDroppedCallback_Internal",        "InvokeFrameReadyCallback_Internal",
    "InvokeLoopPointReachedCallback_Internal",    "InvokePrepareCompletedCallback_Internal",
    "InvokeSeekCompletedCallback_Internal",       "InvokeStartedCallback_Internal",
};
} // namespace videoplayerevents_detail

void BuildVideoScriptingClasses()
{
    namespace d = videoplayerevents_detail;
    CleanupVideoScriptingClasses();
    VideoScriptingClasses* classes = QUARN_NEW(VideoScriptingClasses, kMemScriptManager)();
    for (ScriptingMethodPtr& method : classes->methods)
        method = nullptr;
    d::g_Classes = classes;
    for (int i = 0; i < VideoPlayer::kEventCount; ++i)
        classes->methods[i] =
            GetScriptingMethodByName("QuarnEngine.dll", "QuarnEngine.Video", "VideoPlayer", d::kMethodNames[i]);
    RegisterScriptingClassCache(&BuildVideoScriptingClasses, &CleanupVideoScriptingClasses);
}

void CleanupVideoScriptingClasses()
{
    namespace d = videoplayerevents_detail;
    if (d::g_Classes == nullptr)
        return;
    QUARN_DELETE(d::g_Classes, kMemScriptManager);
    d::g_Classes = nullptr;
}

VideoScriptingClasses* GetVideoScriptingClasses()
{
    if (videoplayerevents_detail::g_Classes == nullptr)
        BuildVideoScriptingClasses();
    return videoplayerevents_detail::g_Classes;
}

void SetVideoPlayerEventProbe(VideoPlayerEventProbe probe)
{
    videoplayerevents_detail::g_Probe = probe;
}

void VideoPlayer::QueueEvent(const ScriptingInvocation& invocation)
{
    m_EventQueue.push_back(invocation);
}

void VideoPlayer::QueueEventOfKind(Event kind, const char* text, double number, int64_t index)
{
    namespace d = videoplayerevents_detail;
    if (d::g_Probe != nullptr)
        d::g_Probe(*this, kind, text, number, index);
    ScriptingMethodPtr method = GetVideoScriptingClasses()->methods[kind];
    // A method that was not found was reported when the table was built; its event is dropped
    // rather than invoked through the empty entry.
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.objectInstanceIDContextForException = GetInstanceID();
    invocation.AddObject(GetScriptingWrapperForObject(this));
    switch (kind)
    {
    case kClockResyncOccurred:
        invocation.AddDouble(number);
        break;
    case kErrorReceived:
        invocation.AddString(text != nullptr ? text : "");
        break;
    case kFrameReady:
        invocation.AddLong(index);
        break;
    default:
        break;
    }
    QueueEvent(invocation);
}

void VideoPlayer::FlushEvents()
{
    // Events queued by a handler run in the same flush: the count is read on each step. The
    // invocation is copied out since a push may move the storage.
    for (size_t i = 0; i < m_EventQueue.size(); ++i)
    {
        ScriptingInvocation invocation = m_EventQueue[i];
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception, false);
    }
    m_EventQueue.clear_dealloc();
}
