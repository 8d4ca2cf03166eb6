#include "engine/animation/kinemo/AnimationSet.h"
#include <new>
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{

AnimationSet* CreateAnimationSet(uint32_t clipCount, memory::Allocator& allocator)
{
    void* block = allocator.Allocate(sizeof(AnimationSet), 8);
    if (block == nullptr)
        return nullptr;
    AnimationSet* set = new (block) AnimationSet();
    if (clipCount > 0)
    {
        void* entries = allocator.Allocate(sizeof(AnimationSetClip) * size_t(clipCount), 8);
        if (entries == nullptr)
            return set; // an empty set rather than entries that are not there
        set->clips = static_cast<AnimationSetClip*>(entries);
        for (uint32_t i = 0; i < clipCount; ++i)
            new (&set->clips[i]) AnimationSetClip();
        set->clipCount = clipCount;
    }
    return set;
}

void DestroyAnimationSet(AnimationSet* set, memory::Allocator& allocator)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < set->clipCount; ++i)
    {
        ClipValueBinding& binding = set->clips[i].binding;
        uint16_t* maps[] = {binding.floatCurve, binding.intCurve, binding.positionCurve, binding.rotationCurve,
                            binding.scaleCurve, binding.eulerCurve, binding.rotationOrder};
        for (uint16_t* map : maps)
            if (map != nullptr)
                allocator.Deallocate(map);
    }
    if (set->clips != nullptr)
        allocator.Deallocate(set->clips);
    DestroyValueArrayConstant(set->values, allocator);
    allocator.Deallocate(set);
}

} // namespace kinemo
