#pragma once
// The managed callbacks of script playables: up to eight methods found by name below the engine's
// PlayableBehaviour class, cached per canonical class in the director manager, and delivered in
// the play-state step, the frame walks and a playable's clean-up.
#include <cstdint>
#include "engine/scripting/ScriptingTypes.h"

class Playable;
class DirectorManager;
struct EvaluationFrame;

enum ScriptCallbackSlot : int32_t
{
    kScriptPrepareFrame = 0,
    kScriptProcessFrame = 1,
    kScriptOnPlayableDestroy = 2,
    kScriptOnPlayableCreate = 3,
    kScriptOnBehaviourPlay = 4,
    kScriptOnBehaviourPause = 5,
    kScriptOnGraphStart = 6,
    kScriptOnGraphStop = 7,
    kScriptCallbackCount = 8,
};

extern const char* const kScriptCallbackNames[kScriptCallbackCount];

struct ScriptCallbackSet
{
    ScriptingMethodPtr methods[kScriptCallbackCount];
};

// Passed by value to the callbacks that take frame information.
struct ScriptFrameInfo
{
    uint64_t frameId;
    double delta;
    float weight;
    float effectiveWeight;
    float effectiveSpeed;
    int32_t flags;
};

enum ScriptFrameInfoFlags : int32_t
{
    kFrameInfoManualEvaluation = 0x1,
    kFrameInfoTimeWasSet = 0x2,
    kFrameInfoLooped = 0x4,
    kFrameInfoReachedDurationHold = 0x8,
};

ScriptFrameInfo MakeScriptFrameInfo(const EvaluationFrame& frame, const Playable& playable);

// The engine's managed PlayableBehaviour class (null before the engine assembly is loaded).
ScriptingClassPtr GetPlayableBehaviourClass();

// Resolves the playable's callback index from its script instance's class (no instance: 0).
void ResolvePlayableScriptCallbacks(Playable& playable);
// The set the playable's index stands for (the empty set for stale or negative indices).
const ScriptCallbackSet& GetPlayableScriptCallbacks(const Playable& playable);

// Deliveries; each does nothing when the playable's index is not positive or the slot is empty.
void SendPlayableCallback(Playable& playable, ScriptCallbackSlot slot);
void SendPlayableFrameCallback(Playable& playable, ScriptCallbackSlot slot, const EvaluationFrame& frame);
void SendPlayableProcessFrame(Playable& playable, const EvaluationFrame& frame);

// The play-state step every prepare-pass kind runs on a playable.
void RunPlayableStateStep(Playable& playable, const EvaluationFrame& frame);
// "OnGraphStop" when due (start delivered, stop not yet); used by the stop pass and clean-up.
void SendGraphStopIfDue(Playable& playable);
