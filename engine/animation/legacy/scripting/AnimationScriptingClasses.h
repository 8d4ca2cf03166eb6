#pragma once
// The animation module's record of managed classes of the engine assembly, looked up once by name
// and read by pointer (playable type checks, managed states and events, the state machine
// behaviour tests); freed and built again when the scripting domain reloads. And the module's
// scripting start-up: event delivery, the state and clip calls, the managed classes.
#include "engine/scripting/ScriptingTypes.h"

struct ManagedScriptCache;

struct alignas(16) AnimationScriptingClasses
{
    ScriptingClassPtr animationEvent;
    ScriptingClassPtr animationClipPlayable;
    ScriptingClassPtr animationLayerMixerPlayable;
    ScriptingClassPtr animationMixerPlayable;
    ScriptingClassPtr animationOffsetPlayable;
    ScriptingClassPtr animationPlayableOutput;
    ScriptingClassPtr animatorControllerPlayable;
    ScriptingClassPtr animationState;
    ScriptingClassPtr animator;
    ScriptingClassPtr animatorClipInfo;
    ScriptingClassPtr animatorControllerParameter;
    ScriptingClassPtr animatorStateInfo;
    ScriptingClassPtr animatorTransitionInfo;
    ScriptingClassPtr humanBone;
    ScriptingClassPtr sharedBetweenAnimatorsAttribute;
    ScriptingClassPtr skeletonBone;
    ScriptingClassPtr stateMachineBehaviour;
};

// Built (and registered for domain reloads) on first use.
AnimationScriptingClasses* GetAnimationScriptingClasses();
void BuildAnimationScriptingClasses();
void FreeAnimationScriptingClasses();
// Null while not built.
AnimationScriptingClasses* GetAnimationScriptingClassesPtr();

// Marks a newly built script cache: derives from StateMachineBehaviour, carries the shared
// attribute.
void MarkStateMachineScriptClass(ManagedScriptCache* cache);

// The legacy module's scripting side: the event slot, the state and clip internal calls, the
// managed AnimationEvent and AnimationState classes when the engine assembly opens, and the mark
// of state machine behaviour classes. Once; later calls do nothing.
void RegisterLegacyAnimationScripting();
// Undoes the script-cache mark registration (the module's clean-up).
void UnregisterLegacyAnimationScripting();
