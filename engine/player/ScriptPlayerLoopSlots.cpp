#include "engine/player/ScriptPlayerLoopSlots.h"

#include "engine/object/BehaviourManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/DelayedCallManager.h"

namespace
{
// The managers may be absent (before the global managers load, after shutdown): the slot
// then does nothing.
void RunDelayedCalls(int32_t modeMask)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->Update(modeMask);
}

void StepCoroutinesMode4Step()
{
    RunDelayedCalls(kRunStartupFrame);
}

void ScriptFixedUpdateStep()
{
    if (IsWorldPlayingThisFrame() && BehaviourManagersExist())
        GetFixedBehaviourManager().Update();
}

void StepCoroutinesFixedStep()
{
    if (IsWorldPlayingThisFrame())
        RunDelayedCalls(kRunFixedFrameRate);
}

void ScriptUpdateStep()
{
    if (BehaviourManagersExist())
        GetBehaviourManager().Update();
}

void StepCoroutinesAfterUpdateStep()
{
    RunDelayedCalls(kRunDynamicFrameRate);
}

void ScriptLateUpdateStep()
{
    if (BehaviourManagersExist())
        GetLateBehaviourManager().Update();
}

void StepCoroutinesAfterLateUpdateStep()
{
    RunDelayedCalls(kRunDynamicFrameRate);
}

void StepCoroutinesEndOfFrameStep()
{
    if (!IsPlayerRenderingEnabled())
        return;
    RunDelayedCalls(kEndOfFrame);
    CallPlayerLoopSlot(kVREndOfFrame);
}

struct SlotEntry
{
    PlayerLoopSlot slot;
    PlayerLoopCallback callback;
};
const SlotEntry kScriptSlots[] = {
    {kStepCoroutinesMode4, StepCoroutinesMode4Step},
    {kScriptFixedUpdate, ScriptFixedUpdateStep},
    {kStepCoroutinesFixed, StepCoroutinesFixedStep},
    {kScriptUpdate, ScriptUpdateStep},
    {kStepCoroutinesAfterUpdate, StepCoroutinesAfterUpdateStep},
    {kScriptLateUpdate, ScriptLateUpdateStep},
    {kStepCoroutinesAfterLateUpdate, StepCoroutinesAfterLateUpdateStep},
    {kStepCoroutinesEndOfFrame, StepCoroutinesEndOfFrameStep},
};
} // namespace

void RegisterScriptPlayerLoopSlots()
{
    for (const SlotEntry& entry : kScriptSlots)
        PlayerLoopCallbacks[entry.slot] = entry.callback;
}

void UnregisterScriptPlayerLoopSlots()
{
    for (const SlotEntry& entry : kScriptSlots)
        PlayerLoopCallbacks[entry.slot] = nullptr;
}
