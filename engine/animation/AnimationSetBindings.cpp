#include "engine/animation/AnimationSetBindings.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/kinemo/ValueNames.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"

namespace
{
const uint32_t kPositionAttribute = 1;
const uint32_t kRotationAttribute = 2;
const uint32_t kScaleAttribute = 3;
const uint32_t kEulerAttribute = 4;

const uint32_t kStateUnseen = 0;
const uint32_t kStateConstant = 2;
const uint32_t kStateAnimated = 3;

SameScriptClassFunction g_SameScriptClass = nullptr;

bool IsRotationAttribute(uint32_t attribute)
{
    return attribute == kRotationAttribute || attribute == kEulerAttribute;
}

uint32_t ComparedAttribute(uint32_t attribute)
{
    return attribute == kEulerAttribute ? kRotationAttribute : attribute;
}

struct BindingSetEntry
{
    GenericBinding binding;
    int32_t kind = kinemo::kLastType;
    int32_t index = -1;
    uint32_t state = kStateUnseen;
    float value[4] = {0, 0, 0, 0};
    bool used = false;
};

// Open addressing with growing probe steps; grown so that it is never half full.
class BindingSet
{
public:
    BindingSet() : m_Buckets(kMemTempAlloc) {}

    BindingSetEntry& Insert(const GenericBinding& binding)
    {
        if (BindingSetEntry* found = Find(binding))
            return *found;
        if ((m_Count + 1) * 2 > m_Buckets.size())
            Grow();
        BindingSetEntry& slot = Probe(m_Buckets, binding);
        slot.binding = binding;
        slot.used = true;
        ++m_Count;
        return slot;
    }

    BindingSetEntry* Find(const GenericBinding& binding)
    {
        if (m_Buckets.empty())
            return nullptr;
        BindingSetEntry& slot = Probe(m_Buckets, binding);
        return slot.used ? &slot : nullptr;
    }

    dynamic_array<BindingSetEntry>& Buckets() { return m_Buckets; }
    size_t Count() const { return m_Count; }

private:
    // The bucket holding this binding, or the empty bucket where it would go.
    static BindingSetEntry& Probe(dynamic_array<BindingSetEntry>& buckets, const GenericBinding& binding)
    {
        const size_t mask = buckets.size() - 1;
        size_t bucket = AnimationBindingHash(binding) & mask;
        for (size_t step = 1; buckets[bucket].used && !SameAnimationBinding(buckets[bucket].binding, binding); ++step)
            bucket = (bucket + step) & mask;
        return buckets[bucket];
    }

    void Grow()
    {
        size_t size = m_Buckets.empty() ? 32 : m_Buckets.size();
        while ((m_Count + 1) * 2 > size)
            size *= 2;
        dynamic_array<BindingSetEntry> grown(kMemTempAlloc);
        grown.resize_initialized(size);
        for (BindingSetEntry& entry : m_Buckets)
            if (entry.used)
                Probe(grown, entry.binding) = entry;
        m_Buckets.swap(grown);
    }

    dynamic_array<BindingSetEntry> m_Buckets;
    size_t m_Count = 0;
};

uint64_t ClipBindingCurveTotal(const AnimationClipBindingConstant& constant)
{
    uint64_t total = 0;
    for (const GenericBinding& binding : constant.genericBindings)
        total += GetBindingCurveCount(binding);
    return total;
}

template <typename T>
T* CopyToAllocator(const dynamic_array<T>& source, kinemo::memory::Allocator& allocator)
{
    if (source.empty())
        return nullptr;
    T* block = static_cast<T*>(allocator.Allocate(sizeof(T) * source.size(), 4));
    if (block != nullptr)
        for (size_t i = 0; i < source.size(); ++i)
            new (&block[i]) T(source[i]);
    return block;
}

uint16_t* NewCurveMap(int32_t count, kinemo::memory::Allocator& allocator)
{
    if (count <= 0)
        return nullptr;
    uint16_t* map = static_cast<uint16_t*>(allocator.Allocate(sizeof(uint16_t) * size_t(count), 2));
    if (map != nullptr)
        std::fill(map, map + count, kinemo::kUnboundCurve);
    return map;
}
} // namespace

uint32_t GetBindingCurveCount(uint32_t attribute)
{
    if (attribute == kRotationAttribute)
        return 4;
    if (attribute == kPositionAttribute || attribute == kScaleAttribute || attribute == kEulerAttribute)
        return 3;
    return 1;
}

uint32_t GetBindingCurveCount(const GenericBinding& binding)
{
    return binding.typeID == kBindingTransformClassID ? GetBindingCurveCount(binding.attribute) : 1;
}

void SetAnimationBindingScriptClassHook(SameScriptClassFunction function)
{
    g_SameScriptClass = function;
}

bool SameAnimationBinding(const GenericBinding& a, const GenericBinding& b)
{
    if (a.path != b.path || ComparedAttribute(a.attribute) != ComparedAttribute(b.attribute) || a.typeID != b.typeID)
        return false;
    if (a.customType != b.customType && !(IsRotationAttribute(a.attribute) && IsRotationAttribute(b.attribute)))
        return false;
    if (a.isPPtrCurve != b.isPPtrCurve)
        return false;
    const int32_t scriptA = a.script;
    const int32_t scriptB = b.script;
    if (scriptA == scriptB)
        return true;
    return scriptA != 0 && scriptB != 0 && g_SameScriptClass != nullptr && g_SameScriptClass(scriptA, scriptB);
}

uint32_t AnimationBindingHash(const GenericBinding& binding)
{
    const uint32_t attributeHash =
        IsRotationAttribute(binding.attribute) ? 0x20002u : uint32_t(binding.attribute * 0x10001u);
    return binding.path ^ attributeHash;
}

bool AnimationBindingLess(const GenericBinding& a, const GenericBinding& b)
{
    const bool transformA = a.typeID == kBindingTransformClassID;
    const bool transformB = b.typeID == kBindingTransformClassID;
    const uint32_t attributeA = ComparedAttribute(a.attribute);
    const uint32_t attributeB = ComparedAttribute(b.attribute);
    if (transformA && transformB)
        return attributeA != attributeB ? attributeA < attributeB : a.path < b.path;
    if (transformA != transformB)
        return transformA;
    if (a.typeID != b.typeID)
        return a.typeID < b.typeID;
    if (a.isPPtrCurve != b.isPPtrCurve)
        return a.isPPtrCurve < b.isPPtrCurve;
    if (a.customType != b.customType)
        return a.customType < b.customType;
    if (a.path != b.path)
        return a.path < b.path;
    if (a.script != b.script)
        return a.script < b.script;
    return attributeA < attributeB;
}

AnimationSetBindings* CreateAnimationSetBindings(AnimationClip* const* clips, uint32_t clipCount,
                                                 kinemo::memory::Allocator& allocator)
{
    using namespace kinemo;
    AnimationSet* set = CreateAnimationSet(clipCount, allocator);
    if (set == nullptr)
        return nullptr;
    set->animatorField = 4;
    const uint32_t entries = set->clipCount;

    // Which clips take part: a clip with a muscle clip whose bindings fit its values and the
    // animator's 16-bit curve maps.
    dynamic_array<uint8_t> takesPart(kMemTempAlloc);
    takesPart.resize_initialized(entries, 0);
    for (uint32_t i = 0; i < entries; ++i)
    {
        AnimationClip* clip = clips[i];
        set->clips[i].clip = clip;
        if (clip == nullptr || !clip->HasMuscleClip())
            continue;
        const ClipMuscleConstant& muscle = *clip->GetRuntimeMuscleClip();
        const uint64_t curves = ClipBindingCurveTotal(clip->GetBindingConstant());
        if (curves >= kUnboundCurve || curves > ClipValueCount(muscle))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, clip->GetInstanceID(),
                                "Animation clip '%s' cannot be played: its %llu binding curves do not fit its %u "
                                "values or the animator's curve limit of 65534",
                                clip->GetName(), (unsigned long long)curves, ClipValueCount(muscle));
            continue;
        }
        takesPart[i] = 1;
        if (AnyMotionCurve(muscle) || AnyRootCurve(muscle))
            set->hasRootMotion = 1;
        const AnimationClipBindingConstant& constant = clip->GetBindingConstant();
        set->clips[i].binding.intTable = reinterpret_cast<const uint8_t*>(constant.pptrCurveMapping.data());
        set->clips[i].binding.intTableCount = uint32_t(constant.pptrCurveMapping.size());
    }

    // The union of the bindings, with which transform values every clip keeps at one value.
    BindingSet bindingSet;
    for (uint32_t i = 0; i < entries; ++i)
    {
        if (!takesPart[i])
            continue;
        AnimationClip* clip = clips[i];
        const Clip* curves = clip->GetRuntimeMuscleClip()->m_Clip.Get();
        const uint64_t readCurves =
            curves != nullptr ? uint64_t(curves->m_StreamedClip.curveCount) + curves->m_DenseClip.m_CurveCount : 0;
        const float* constants = curves != nullptr ? curves->m_ConstantClip.data.Get() : nullptr;
        uint64_t q = 0;
        for (const GenericBinding& binding : clip->GetBindingConstant().genericBindings)
        {
            const uint32_t k = GetBindingCurveCount(binding);
            BindingSetEntry& entry = bindingSet.Insert(binding);
            if (q < readCurves)
                entry.state = kStateAnimated;
            else if (binding.typeID == kBindingTransformClassID && constants != nullptr)
            {
                const float* value = constants + (q - readCurves);
                if (entry.state == kStateUnseen)
                {
                    entry.state = kStateConstant;
                    std::copy(value, value + k, entry.value);
                }
                else if (entry.state == kStateConstant)
                {
                    for (uint32_t c = 0; c < k; ++c)
                        if (std::fabs(value[c] - entry.value[c]) > 1e-6f)
                            entry.state = kStateAnimated;
                }
            }
            else
                entry.state = kStateAnimated;
            q += k;
        }
    }

    // Sorted, then numbered per kind.
    dynamic_array<BindingSetEntry*> sorted(kMemTempAlloc);
    sorted.reserve(bindingSet.Count());
    for (BindingSetEntry& entry : bindingSet.Buckets())
        if (entry.used)
            sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const BindingSetEntry* a, const BindingSetEntry* b) {
        return AnimationBindingLess(a->binding, b->binding);
    });
    int32_t positions = 0, rotations = 0, scales = 0, floats = 0, objects = 0;
    for (BindingSetEntry* entry : sorted)
    {
        const GenericBinding& b = entry->binding;
        if (b.typeID == kBindingTransformClassID)
        {
            if (b.attribute == kPositionAttribute)
                entry->kind = kPositionType, entry->index = positions++;
            else if (b.attribute == kScaleAttribute)
                entry->kind = kScaleType, entry->index = scales++;
            else if (IsRotationAttribute(b.attribute))
                entry->kind = kQuaternionType, entry->index = rotations++;
        }
        else if (b.isPPtrCurve)
            entry->kind = kIntType, entry->index = objects++;
        else if (!(b.typeID == kBindingAnimatorClassID && b.customType == kMuscleBindingCustomType))
            entry->kind = kFloatType, entry->index = floats++;
    }

    dynamic_array<GenericBinding> floatList(kMemTempAlloc);
    dynamic_array<GenericBinding> objectList(kMemTempAlloc);
    dynamic_array<TransformBindingKey> transformList(kMemTempAlloc);
    dynamic_array<float> constantList(kMemTempAlloc);
    uint32_t animatedTransforms = 0;
    for (BindingSetEntry* entry : sorted)
    {
        const GenericBinding& b = entry->binding;
        if (b.typeID == kBindingTransformClassID)
        {
            transformList.push_back(TransformBindingKey{b.path, b.attribute});
            if (entry->state == kStateAnimated)
                animatedTransforms = uint32_t(transformList.size());
            else
                for (uint32_t c = 0; c < GetBindingCurveCount(b); ++c)
                    constantList.push_back(entry->value[c]);
        }
        else if (entry->kind == kIntType)
            objectList.push_back(b);
        else if (entry->kind == kFloatType)
            floatList.push_back(b);
    }

    // Per clip, the maps from value indices to its curve numbers.
    for (uint32_t i = 0; i < entries; ++i)
    {
        if (!takesPart[i])
            continue;
        AnimationSetClip& setClip = set->clips[i];
        ClipValueBinding& map = setClip.binding;
        map.positionCurve = NewCurveMap(positions, allocator);
        map.rotationCurve = NewCurveMap(rotations, allocator);
        map.eulerCurve = NewCurveMap(rotations, allocator);
        map.rotationOrder = NewCurveMap(rotations, allocator);
        map.scaleCurve = NewCurveMap(scales, allocator);
        map.floatCurve = NewCurveMap(floats, allocator);
        map.intCurve = NewCurveMap(objects, allocator);
        uint32_t q = 0, last = 0;
        for (const GenericBinding& binding : clips[i]->GetBindingConstant().genericBindings)
        {
            const BindingSetEntry* entry = bindingSet.Find(binding);
            const uint32_t k = GetBindingCurveCount(binding);
            uint16_t* target = nullptr;
            switch (entry->kind)
            {
                case kFloatType: target = map.floatCurve; break;
                case kIntType: target = map.intCurve; break;
                case kPositionType: target = map.positionCurve; break;
                case kScaleType: target = map.scaleCurve; break;
                case kQuaternionType:
                    if (binding.attribute == kRotationAttribute)
                        target = map.rotationCurve;
                    else
                    {
                        target = map.eulerCurve;
                        if (map.rotationOrder != nullptr)
                            map.rotationOrder[entry->index] = uint16_t(binding.customType - kEulerBindingCustomTypeBase);
                    }
                    break;
                default: break;
            }
            if (target != nullptr)
                target[entry->index] = uint16_t(q);
            q += k;
            if (entry->state == kStateAnimated)
                last = q;
        }
        const ClipMuscleConstant& muscle = *clips[i]->GetRuntimeMuscleClip();
        for (int32_t index : muscle.m_IndexArray)
            last = std::max<int64_t>(last, int64_t(index) + 1);
        setClip.evaluationCurveCount = last;
    }

    // The combined value constant: floats, objects, then transforms.
    const uint32_t valueCount = uint32_t(floatList.size() + objectList.size() + transformList.size());
    set->values = CreateValueArrayConstant(kFloatType, valueCount, allocator);
    if (set->values != nullptr && set->values->m_Count == valueCount)
    {
        ValueConstant* values = set->values->m_ValueArray.Get();
        uint32_t v = 0;
        for (size_t j = 0; j < floatList.size(); ++j, ++v)
            values[v] = ValueConstant{floatList[j].attribute, kFloatType, uint32_t(j)};
        for (size_t j = 0; j < objectList.size(); ++j, ++v)
            values[v] = ValueConstant{objectList[j].attribute, kIntType, uint32_t(j)};
        uint32_t p = 0, r = 0, s = 0;
        for (size_t j = 0; j < transformList.size(); ++j, ++v)
        {
            const uint32_t attribute = transformList[j].attribute;
            if (attribute == kPositionAttribute)
                values[v] = ValueConstant{transformList[j].path, kPositionType, p++};
            else if (attribute == kScaleAttribute)
                values[v] = ValueConstant{transformList[j].path, kScaleType, s++};
            else if (IsRotationAttribute(attribute))
                values[v] = ValueConstant{transformList[j].path, kQuaternionType, r++};
        }
        const int32_t gravity = FindValueIndex(set->values, GetValueNameId(kGravityWeightValueName));
        set->gravityWeightIndex = gravity >= 0 ? int32_t(values[gravity].m_Index) : -1;
    }

    void* block = allocator.Allocate(sizeof(AnimationSetBindings), 8);
    if (block == nullptr)
    {
        DestroyAnimationSet(set, allocator);
        return nullptr;
    }
    AnimationSetBindings* result = new (block) AnimationSetBindings();
    result->floatBindingCount = floatList.size();
    result->floatBindings = CopyToAllocator(floatList, allocator);
    result->objectBindingCount = objectList.size();
    result->objectBindings = CopyToAllocator(objectList, allocator);
    result->animatedTransformCount = animatedTransforms;
    result->transformBindingCount = transformList.size();
    result->transformBindings = CopyToAllocator(transformList, allocator);
    result->constantValueCount = constantList.size();
    result->constantValues = CopyToAllocator(constantList, allocator);
    result->animationSet = set;
    return result;
}

AnimationSetBindings* CreateAnimationSetBindingsFromClipRefs(const PPtr<AnimationClip>* clips, uint32_t clipCount,
                                                             kinemo::memory::Allocator& allocator)
{
    dynamic_array<AnimationClip*> resolved(kMemDynamicArray);
    resolved.resize_initialized(clipCount, nullptr);
    for (uint32_t i = 0; i < clipCount; ++i)
        resolved[i] = clips[i].Dereference();
    return CreateAnimationSetBindings(resolved.data(), clipCount, allocator);
}

void DestroyAnimationSetBindings(AnimationSetBindings* bindings, kinemo::memory::Allocator& allocator)
{
    if (bindings == nullptr)
        return;
    void* blocks[] = {bindings->floatBindings, bindings->objectBindings, bindings->transformBindings,
                      bindings->constantValues};
    for (void* block : blocks)
        if (block != nullptr)
            allocator.Deallocate(block);
    kinemo::DestroyAnimationSet(bindings->animationSet, allocator);
    allocator.Deallocate(bindings);
}
