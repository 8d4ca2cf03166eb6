#pragma once
// The combined description of every property that a list of clips animates: the union of their
// bindings, classified, sorted and indexed into one value array constant, and per clip the maps
// from those values to the clip's own curve numbers (held by the animation set it fills).
#include <cstdint>
#include "engine/animation/AnimationClipBindingConstant.h"

class AnimationClip;
namespace kinemo
{
struct AnimationSet;
namespace memory
{
class Allocator;
}
}

struct TransformBindingKey
{
    uint32_t path;
    uint32_t attribute;
};

struct AnimationSetBindings
{
    uint64_t floatBindingCount = 0;
    GenericBinding* floatBindings = nullptr;
    uint64_t objectBindingCount = 0;
    GenericBinding* objectBindings = nullptr;
    uint32_t animatedTransformCount = 0;
    uint64_t transformBindingCount = 0;
    TransformBindingKey* transformBindings = nullptr;
    uint64_t constantValueCount = 0;
    float* constantValues = nullptr;
    kinemo::AnimationSet* animationSet = nullptr;
};

const int32_t kBindingTransformClassID = 4;
const int32_t kBindingAnimatorClassID = 95;
const uint8_t kMuscleBindingCustomType = 8;
const uint8_t kEulerBindingCustomTypeBase = 10;

// Curves a Transform binding of this attribute takes: 4 quaternion rotation, 3 position, scale
// and Euler rotation, 1 otherwise.
uint32_t GetBindingCurveCount(uint32_t attribute);
// The curves of any binding (bindings of other classes take one).
uint32_t GetBindingCurveCount(const GenericBinding& binding);

// Two bindings are the same binding (Euler and quaternion rotation of one path are one value).
bool SameAnimationBinding(const GenericBinding& a, const GenericBinding& b);
uint32_t AnimationBindingHash(const GenericBinding& binding);
// The set's order: transforms first (positions, rotations, scales, each by path), then by class.
bool AnimationBindingLess(const GenericBinding& a, const GenericBinding& b);

// Whether two different script objects name the same scripting class. Installed by the scripting
// layer; without it, bindings of different script objects stay different.
typedef bool (*SameScriptClassFunction)(int32_t scriptA, int32_t scriptB);
void SetAnimationBindingScriptClassHook(SameScriptClassFunction function);

AnimationSetBindings* CreateAnimationSetBindings(AnimationClip* const* clips, uint32_t clipCount,
                                                 kinemo::memory::Allocator& allocator);
AnimationSetBindings* CreateAnimationSetBindingsFromClipRefs(const PPtr<AnimationClip>* clips, uint32_t clipCount,
                                                             kinemo::memory::Allocator& allocator);
void DestroyAnimationSetBindings(AnimationSetBindings* bindings, kinemo::memory::Allocator& allocator);
