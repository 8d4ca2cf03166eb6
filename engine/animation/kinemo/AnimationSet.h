#pragma once
// The clips an animator controller plays, each with the maps from the controller's combined value
// array to the clip's own curves, and the constant of that combined array.
#include <cstdint>
#include "engine/animation/kinemo/ClipValues.h"

class AnimationClip;

namespace kinemo
{
struct ValueArrayConstant;
namespace memory
{
class Allocator;
}

struct AnimationSetClip
{
    AnimationClip* clip = nullptr;
    uint32_t evaluationCurveCount = 0; // leading curves of the clip that evaluation needs
    ClipValueBinding binding;          // seven maps owned by the entry; intTable is not
};

struct AnimationSet
{
    uint32_t clipCount = 0;
    AnimationSetClip* clips = nullptr;
    ValueArrayConstant* values = nullptr; // owned
    int32_t gravityWeightIndex = -1;
    int32_t animatorField = -1;           // the animator's to read; the bindings build sets 4
    uint8_t hasRootMotion = 0;
};

AnimationSet* CreateAnimationSet(uint32_t clipCount, memory::Allocator& allocator);
void DestroyAnimationSet(AnimationSet* set, memory::Allocator& allocator);

} // namespace kinemo
