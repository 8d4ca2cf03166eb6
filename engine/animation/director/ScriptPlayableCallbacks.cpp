#include "engine/animation/director/ScriptPlayableCallbacks.h"

#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

const char* const kScriptCallbackNames[kScriptCallbackCount] = {
    "PrepareFrame",   "ProcessFrame",     "OnPlayableDestroy", "OnPlayableCreate",
    "OnBehaviourPlay", "OnBehaviourPause", "OnGraphStart",      "OnGraphStop",
};

ScriptFrameInfo MakeScriptFrameInfo(const EvaluationFrame& frame, const Playable& playable)
{
    ScriptFrameInfo info;
    info.frameId = frame.frameId;
    info.delta = frame.delta;
    info.weight = frame.weight;
    info.effectiveWeight = frame.effectiveWeight;
    info.effectiveSpeed = frame.effectiveSpeed;
    info.flags = 0;
    if (frame.kind == kEvaluateManual)
        info.flags |= kFrameInfoManualEvaluation;
    if ((playable.flags & kPlayableNoSeek) == 0)
        info.flags |= kFrameInfoTimeWasSet;
    if ((playable.flags & kPlayableLooped) != 0)
        info.flags |= kFrameInfoLooped;
    if ((playable.flags & kPlayableReachedDurationHold) != 0)
        info.flags |= kFrameInfoReachedDurationHold;
    return info;
}

ScriptingClassPtr GetPlayableBehaviourClass()
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    if (classes != nullptr && classes->PlayableBehaviour != nullptr)
        return classes->PlayableBehaviour;
    return FindScriptingClass("QuarnEngine.dll", "QuarnEngine.Playables", "PlayableBehaviour");
}

void ResolvePlayableScriptCallbacks(Playable& playable)
{
    DirectorManager* manager = GetDirectorManagerPtr();
    ScriptingObjectPtr instance = playable.GetScriptInstance();
    if (manager == nullptr || instance == nullptr)
        return;
    playable.callbackIndex = manager->ResolveScriptCallbacks(ScriptingObjectGetClass(instance));
}

const ScriptCallbackSet& GetPlayableScriptCallbacks(const Playable& playable)
{
    static const ScriptCallbackSet kNone = {};
    DirectorManager* manager = GetDirectorManagerPtr();
    return manager != nullptr ? manager->GetScriptCallbacks(playable.callbackIndex) : kNone;
}

namespace
{
ScriptingMethodPtr CallbackMethod(Playable& playable, ScriptCallbackSlot slot)
{
    // A playable from before the cache was cleared stays silent. Its index is dropped for good:
    // with a two-bit generation it would otherwise come round again and name another class's
    // methods.
    DirectorManager* manager = GetDirectorManagerPtr();
    if (manager != nullptr && playable.callbackIndex > 0 &&
        (playable.callbackIndex & 3) != manager->GetCallbackGeneration())
        playable.callbackIndex = -1;
    if (playable.callbackIndex <= 0)
        return nullptr;
    return GetPlayableScriptCallbacks(playable).methods[slot];
}
} // namespace

void SendPlayableCallback(Playable& playable, ScriptCallbackSlot slot)
{
    ScriptingMethodPtr method = CallbackMethod(playable, slot);
    ScriptingObjectPtr instance = method != nullptr ? playable.GetScriptInstance() : nullptr;
    if (instance == nullptr)
        return;
    PlayableHandle handle = playable.GetHandle();
    ScriptingInvocation invocation(instance, method);
    invocation.AddStruct(&handle);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

void SendPlayableFrameCallback(Playable& playable, ScriptCallbackSlot slot, const EvaluationFrame& frame)
{
    ScriptingMethodPtr method = CallbackMethod(playable, slot);
    ScriptingObjectPtr instance = method != nullptr ? playable.GetScriptInstance() : nullptr;
    if (instance == nullptr)
        return;
    PlayableHandle handle = playable.GetHandle();
    ScriptFrameInfo info = MakeScriptFrameInfo(frame, playable);
    ScriptingInvocation invocation(instance, method);
    invocation.AddStruct(&handle);
    invocation.AddStruct(&info);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

void SendPlayableProcessFrame(Playable& playable, const EvaluationFrame& frame)
{
    ScriptingMethodPtr method = CallbackMethod(playable, kScriptProcessFrame);
    ScriptingObjectPtr instance = method != nullptr ? playable.GetScriptInstance() : nullptr;
    if (instance == nullptr)
        return;
    PlayableHandle handle = playable.GetHandle();
    ScriptFrameInfo info = MakeScriptFrameInfo(frame, playable);
    ScriptingInvocation invocation(instance, method);
    invocation.AddStruct(&handle);
    invocation.AddStruct(&info);
    invocation.AddObject(frame.playerData);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

void SendGraphStopIfDue(Playable& playable)
{
    if ((playable.flags & kPlayableGraphStartDelivered) == 0 || (playable.flags & kPlayableGraphStopDelivered) != 0)
        return;
    SendPlayableCallback(playable, kScriptOnGraphStop);
    playable.flags |= kPlayableGraphStopDelivered;
    playable.flags &= ~uint32_t(kPlayableGraphStartDelivered);
}

void RunPlayableStateStep(Playable& playable, const EvaluationFrame& frame)
{
    if ((frame.kind == kEvaluateGraphStart || frame.kind == kEvaluateManual) &&
        (playable.flags & kPlayableGraphStartDelivered) == 0)
    {
        SendPlayableCallback(playable, kScriptOnGraphStart);
        playable.flags |= kPlayableGraphStartDelivered;
        playable.flags &= ~uint32_t(kPlayableGraphStopDelivered | kPlayableDone);
    }
    if (frame.effectivePlayState != playable.lastNotifiedPlayState)
    {
        playable.lastNotifiedPlayState = frame.effectivePlayState;
        playable.OnPlayStateChanged(frame.effectivePlayState);
        if (playable.callbackIndex == 0 && playable.HasScriptInstance())
            ResolvePlayableScriptCallbacks(playable);
        SendPlayableFrameCallback(playable,
                                  frame.effectivePlayState == kPlayStatePlaying ? kScriptOnBehaviourPlay
                                                                                : kScriptOnBehaviourPause,
                                  frame);
    }
    if (frame.kind == kEvaluateGraphStop)
        SendGraphStopIfDue(playable);
}
