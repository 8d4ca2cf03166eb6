#pragma once
// The managed value types of the animation playables (namespace QuarnEngine.Animations): one
// handle each, checked against its playable or output type when built from a handle, created
// through the native entry points, converted to and from the generic Playable and
// PlayableOutput, and the layer, list and argument checks made before the internal calls.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"

struct AnimatorStateInfo;
struct AnimatorTransitionInfo;

namespace managed
{
class Class;
class Object;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector3;
struct Quaternion;

namespace Animations
{
// What the five playable types share: construction with the type check, the handle, the
// conversions to and from Playable, equality of handles.
template <typename Self>
struct AnimationPlayableValue
{
    PlayableHandle m_Handle = PlayableHandle::Null();

    PlayableHandle GetHandle() const { return m_Handle; }
    Playables::PlayableValue ToPlayable() const { return Playables::PlayableValue{m_Handle}; }
    static Self FromPlayable(const Playables::PlayableValue& playable) { return Self(playable.m_Handle); }
    bool Equals(const Self& other) const { return m_Handle == other.m_Handle; }
};

class AnimationClipPlayable : public AnimationPlayableValue<AnimationClipPlayable>
{
public:
    AnimationClipPlayable() = default;
    explicit AnimationClipPlayable(PlayableHandle handle);
    static AnimationClipPlayable Create(PlayableGraphHandle graph, managed::Object* clip);
    managed::Object* GetAnimationClip() const;
    bool GetApplyFootIK() const;
    void SetApplyFootIK(bool value) const;
    bool GetRemoveStartOffset() const;
    void SetRemoveStartOffset(bool value) const;
    static managed::Class* Class();
};

class AnimationMixerPlayable : public AnimationPlayableValue<AnimationMixerPlayable>
{
public:
    AnimationMixerPlayable() = default;
    explicit AnimationMixerPlayable(PlayableHandle handle);
    static AnimationMixerPlayable Create(PlayableGraphHandle graph, int32_t inputCount = 0, bool normalizeWeights = false);
    static managed::Class* Class();
};

class AnimationLayerMixerPlayable : public AnimationPlayableValue<AnimationLayerMixerPlayable>
{
public:
    AnimationLayerMixerPlayable() = default;
    explicit AnimationLayerMixerPlayable(PlayableHandle handle);
    static AnimationLayerMixerPlayable Create(PlayableGraphHandle graph, int32_t inputCount = 0);
    static AnimationLayerMixerPlayable Null();
    // The layer must be below the input count (ArgumentOutOfRangeException naming the largest
    // valid index); a null mask raises ArgumentNullException.
    bool IsLayerAdditive(uint32_t layer) const;
    void SetLayerAdditive(uint32_t layer, bool value) const;
    void SetLayerMaskFromAvatarMask(uint32_t layer, managed::Object* mask) const;
    static managed::Class* Class();

private:
    void CheckLayer(uint32_t layer) const;
};

class AnimationOffsetPlayable : public AnimationPlayableValue<AnimationOffsetPlayable>
{
public:
    AnimationOffsetPlayable() = default;
    explicit AnimationOffsetPlayable(PlayableHandle handle);
    static AnimationOffsetPlayable Create(PlayableGraphHandle graph, const Vector3& position, const Quaternion& rotation,
                                          int32_t inputCount);
    static AnimationOffsetPlayable Null();
    Vector3 GetPosition() const;
    void SetPosition(const Vector3& value) const;
    Quaternion GetRotation() const;
    void SetRotation(const Quaternion& value) const;
    static managed::Class* Class();
};

class AnimatorControllerPlayable : public AnimationPlayableValue<AnimatorControllerPlayable>
{
public:
    AnimatorControllerPlayable() = default;
    // Stores the null handle, then sets the given one.
    explicit AnimatorControllerPlayable(PlayableHandle handle);
    static AnimatorControllerPlayable Create(PlayableGraphHandle graph, managed::Object* controller);
    static AnimatorControllerPlayable Null();
    // InvalidOperationException when a valid handle is held already; InvalidCastException for a
    // valid handle of another type.
    void SetHandle(PlayableHandle handle);
    managed::Object* GetAnimatorController() const;
    float GetFloat(managed::String* name) const;
    float GetFloat(int32_t id) const;
    void SetFloat(managed::String* name, float value) const;
    void SetFloat(int32_t id, float value) const;
    bool GetBool(managed::String* name) const;
    bool GetBool(int32_t id) const;
    void SetBool(managed::String* name, bool value) const;
    void SetBool(int32_t id, bool value) const;
    int32_t GetInteger(managed::String* name) const;
    int32_t GetInteger(int32_t id) const;
    void SetInteger(managed::String* name, int32_t value) const;
    void SetInteger(int32_t id, int32_t value) const;
    void SetTrigger(managed::String* name) const;
    void SetTrigger(int32_t id) const;
    void ResetTrigger(managed::String* name) const;
    void ResetTrigger(int32_t id) const;
    bool IsParameterControlledByCurve(managed::String* name) const;
    bool IsParameterControlledByCurve(int32_t id) const;
    int32_t GetLayerCount() const;
    managed::String* GetLayerName(int32_t layer) const;
    int32_t GetLayerIndex(managed::String* name) const;
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight) const;
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int32_t layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int32_t layer) const;
    AnimatorTransitionInfo GetAnimatorTransitionInfo(int32_t layer) const;
    int32_t GetCurrentAnimatorClipInfoCount(int32_t layer) const;
    int32_t GetNextAnimatorClipInfoCount(int32_t layer) const;
    managed::Array* GetCurrentAnimatorClipInfo(int32_t layer) const;
    managed::Array* GetNextAnimatorClipInfo(int32_t layer) const;
    // Into a List<AnimatorClipInfo>: ArgumentNullException("clips") for a null list, before any
    // internal call.
    void GetCurrentAnimatorClipInfo(int32_t layer, managed::Object* clips) const;
    void GetNextAnimatorClipInfo(int32_t layer, managed::Object* clips) const;
    managed::String* ResolveHash(int32_t hash) const;
    bool IsInTransition(int32_t layer) const;
    bool HasState(int32_t layer, int32_t stateID) const;
    void Play(int32_t stateID, int32_t layer, float normalizedTime) const;
    void CrossFade(int32_t stateID, float duration, int32_t layer, float normalizedTime) const;
    static managed::Class* Class();
};

class AnimationPlayableOutput
{
public:
    PlayableOutputHandle m_Handle = PlayableOutputHandle::Null();

    AnimationPlayableOutput() = default;
    explicit AnimationPlayableOutput(PlayableOutputHandle handle);
    // The null output when the graph makes none (the Animator is then left alone).
    static AnimationPlayableOutput Create(PlayableGraphHandle graph, const char* name, managed::Object* target);
    static AnimationPlayableOutput Null();
    PlayableOutputHandle GetHandle() const { return m_Handle; }
    managed::Object* GetTarget() const;
    void SetTarget(managed::Object* animator) const;
    Playables::PlayableOutputValue ToPlayableOutput() const { return Playables::PlayableOutputValue{m_Handle}; }
    static AnimationPlayableOutput FromPlayableOutput(const Playables::PlayableOutputValue& output)
    {
        return AnimationPlayableOutput(output.m_Handle);
    }
    static managed::Class* Class();
};

struct AnimationPlayableGraphExtensions
{
    // One input; the null handle when the graph makes none.
    static PlayableHandle CreateAnimationMotionXToDeltaPlayable(PlayableGraphHandle graph);
    static bool InternalCreateAnimationOutput(PlayableGraphHandle graph, managed::String* name,
                                              PlayableOutputHandle& handle);
};

struct AnimationPlayableExtensions
{
    static void SetAnimatedProperties(PlayableHandle playable, managed::Object* clip);
    // Animation walks look through a pass-through playable into its input of the same index
    // (a timeline's root, whose input per track feeds that track's output).
    static void SetPassThrough(PlayableHandle playable, bool value);
};

// Registers the value classes in "QuarnEngine.dll" (once) and fills the animation playables'
// class records the native playables answer their type with.
void RegisterAnimationPlayableValueClasses();
} // namespace Animations
} // namespace QuarnEngine
