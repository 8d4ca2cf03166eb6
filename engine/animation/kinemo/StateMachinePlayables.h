#pragma once
// What the state machine evaluation drives of the animator's playables: per motion set a root
// mixer (input 0 the current state, input 1 the next state) with one state mixer per role, whose
// inputs are the state's clip playables and, last, one input for the state's default values; and
// the behaviour dispatcher that delivers sub-state-machine messages. The animation playables
// implement these; tests use recording doubles.
#include <cstdint>

namespace kinemo
{
struct StateMachineMemory;

enum StateMachineMessage : uint32_t
{
    kStateMessageEnter = 25,
    kStateMessageExit = 26,
    kStateMessageUpdate = 28,
    kStateMachineMessageEnter = 32,
    kStateMachineMessageExit = 64,
    kStateMessageNone = 128, // bit 7 set: no message
};

enum StateRole : uint32_t
{
    kStateRoleCurrent = 0,
    kStateRoleNext = 1,
};

// The clip playable's fields the state machine writes.
struct StateClipFields
{
    float speed = 1.0f;
    bool mirror = false;
    float cycleOffset = 0.0f;
    uint32_t nameID = 0;
    uint32_t pathID = 0;
    uint32_t fullPathID = 0;
    uint32_t tagID = 0;
    bool loop = false;
    uint32_t message = kStateMessageNone;
    bool ikOnFeet = false;
    bool writeDefaultValues = false;
    uint32_t entryMode = 0;
    StateMachineMemory* memory = nullptr;
    float normalizedTime = 0.0f;
    float stateDuration = 0.0f;
    float stateSpeed = 0.0f;
    float speedModifier = 0.0f;
    double previousTime = 0.0; // seconds
};

class StateClipPlayable
{
public:
    virtual ~StateClipPlayable() = default;
    virtual StateClipFields& GetFields() = 0;
    virtual void SetTime(double seconds) = 0;
    virtual void SetMessage(uint32_t message, float weight) = 0;
    virtual float GetLength() const = 0;
};

class StateMixerPlayable
{
public:
    virtual ~StateMixerPlayable() = default;
    // Clip inputs plus the last, default-values input.
    virtual uint32_t GetInputCount() const = 0;
    virtual void SetInputWeight(uint32_t input, float weight) = 0;
    virtual float GetInputWeight(uint32_t input) const = 0;
    // Null when nothing is connected there.
    virtual StateClipPlayable* GetClip(uint32_t input) = 0;
    // Connects the playable of the controller's clip `clipIndex`; 0xFFFFFFFF disconnects.
    virtual void ConnectClip(uint32_t input, uint32_t clipIndex) = 0;

    // Walks the evaluation takes every step, in one call each so that a mixer can do them
    // without a call per input; the defaults are built on the calls above.
    // Whether any clip input has a clip.
    virtual bool HasAnyClip();
    // Every connected clip's message back to kStateMessageNone.
    virtual void ClearClipMessages();
    // Every input's weight, the default-values input's among them, to 0.
    virtual void ClearInputWeights();
    // GetInputWeight and GetClip of one input in one call.
    virtual StateClipPlayable* GetWeightedClip(uint32_t input, float& weight);
    // SetInputWeight, then GetClip, of one input in one call.
    virtual StateClipPlayable* SetWeightAndGetClip(uint32_t input, float weight);
};

class StateMachineRootPlayable
{
public:
    virtual ~StateMachineRootPlayable() = default;
    virtual void SetInputWeight(uint32_t input, float weight) = 0;
    virtual StateMixerPlayable* GetStateMixer(StateRole role) = 0;
    // After a completed transition: disconnects the state mixers' clip inputs, clears weights.
    virtual void ResetRootPlayable() = 0;
    // At the start of an interrupted transition: the current blend moves to a third input.
    virtual void FreezeInterruptedBlend(bool ikOnFeet) = 0;
    virtual void MarkNextForReset() = 0;
};

class StateMachineBehaviourDispatcher
{
public:
    virtual ~StateMachineBehaviourDispatcher() = default;
    // False once scripts run from a message destroyed or disabled the animator.
    virtual bool ShouldContinue() = 0;
    virtual void SendStateMachineMessage(uint32_t fullPathID, uint32_t layerIndex, uint32_t message) = 0;
    virtual bool HasBehaviours() const = 0;
    virtual bool IsGraphPaused() const = 0;
};

} // namespace kinemo
