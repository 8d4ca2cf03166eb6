// The legacy component's sampling: curve binding through a hash table of curve identities, the
// cached list of blended states with one mask per bound value, layer weights, the weighted and
// additive mixes, and the writes into transforms, fields, active flags and materials.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/AnimationState.h"
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"

namespace legacysampling_detail
{
const float kDegreesToRadians = 0.017453292f;
// The kind of a value a custom binder writes (not a field, active flag or material property).
const uint32_t kCustomBindingKind = 13;

// The curve groups of a clip, in binding order; a value bound from one group is evaluated as
// that group's curve type.
enum CurveGroup
{
    kGroupRotation,
    kGroupEuler,
    kGroupPosition,
    kGroupScale,
    kGroupFloat,
};

struct CurveID
{
    const char* path;
    const Type* klass;
    const char* attribute;
    int32_t script;
    uint32_t hash;

    bool operator==(const CurveID& o) const
    {
        return hash == o.hash && klass == o.klass && script == o.script && std::strcmp(path, o.path) == 0 &&
               std::strcmp(attribute, o.attribute) == 0;
    }
};

uint32_t HashCurveID(const char* path, const char* attribute)
{
    uint32_t h = ComputeXXHash32(path, std::strlen(path), kXXHashStringSeed) ^
                 ComputeXXHash32(attribute, std::strlen(attribute), kXXHashStringSeed) ^
                 uint32_t(TypeStorage::Transform.GetPersistentTypeID());
    return h < 2 ? 2 : h;
}

// Open addressing with linear probing; indices in order of first insertion.
class CurveIDTable
{
public:
    CurveIDTable() : m_Slots(kMemTempAlloc), m_Keys(kMemTempAlloc) { Resize(2048); }

    // The index of the key, inserting it when new.
    int32_t Insert(const CurveID& key)
    {
        int32_t found = Find(key);
        if (found >= 0)
            return found;
        if ((m_Keys.size() + 1) * 2 > m_Slots.size())
            Resize(m_Slots.size() * 2);
        const int32_t index = int32_t(m_Keys.size());
        m_Keys.push_back(key);
        Place(index);
        return index;
    }
    int32_t Find(const CurveID& key) const
    {
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = key.hash & mask;; i = (i + 1) & mask)
        {
            const int32_t slot = m_Slots[i];
            if (slot < 0)
                return -1;
            if (m_Keys[size_t(slot)] == key)
                return slot;
        }
    }
    size_t size() const { return m_Keys.size(); }
    const CurveID& Key(size_t index) const { return m_Keys[index]; }

private:
    void Place(int32_t index)
    {
        const size_t mask = m_Slots.size() - 1;
        size_t i = m_Keys[size_t(index)].hash & mask;
        while (m_Slots[i] >= 0)
            i = (i + 1) & mask;
        m_Slots[i] = index;
    }
    void Resize(size_t buckets)
    {
        m_Slots.resize_uninitialized(buckets);
        std::fill(m_Slots.begin(), m_Slots.end(), -1);
        for (size_t k = 0; k < m_Keys.size(); ++k)
            Place(int32_t(k));
    }
    dynamic_array<int32_t> m_Slots;
    dynamic_array<CurveID> m_Keys;
};

const char kRotationAttribute[] = "m_LocalRotation";
const char kEulerAttribute[] = "m_LocalEuler";
const char kPositionAttribute[] = "m_LocalPosition";
const char kScaleAttribute[] = "m_LocalScale";

template <class Curve>
CurveID TransformCurveID(Curve& curve, const char* attribute)
{
    if (curve.hash == 0)
        curve.hash = HashCurveID(curve.path.c_str(), attribute);
    return CurveID{curve.path.c_str(), &TypeStorage::Transform, attribute, 0, curve.hash};
}

CurveID FloatCurveID(FloatCurve& curve)
{
    if (curve.hash == 0)
        curve.hash = HashCurveID(curve.path.c_str(), curve.attribute.c_str());
    return CurveID{curve.path.c_str(), curve.classID, curve.attribute.c_str(), curve.script, curve.hash};
}

// Calls f(group, curve id, curve object) for every curve of the clip in binding order.
template <class F>
void ForEachCurve(AnimationClip& clip, F&& f)
{
    for (QuaternionCurve& c : clip.GetRotationCurves())
        f(kGroupRotation, TransformCurveID(c, kRotationAttribute), static_cast<void*>(&c.curve), c.curve.IsValid());
    for (Vector3Curve& c : clip.GetEulerCurves())
        f(kGroupEuler, TransformCurveID(c, kEulerAttribute), static_cast<void*>(&c.curve), c.curve.IsValid());
    for (Vector3Curve& c : clip.GetPositionCurves())
        f(kGroupPosition, TransformCurveID(c, kPositionAttribute), static_cast<void*>(&c.curve), c.curve.IsValid());
    for (Vector3Curve& c : clip.GetScaleCurves())
        f(kGroupScale, TransformCurveID(c, kScaleAttribute), static_cast<void*>(&c.curve), c.curve.IsValid());
    for (FloatCurve& c : clip.GetFloatCurves())
        f(kGroupFloat, FloatCurveID(c), static_cast<void*>(&c.curve), c.curve.IsValid());
}

bool GroupMatchesKind(CurveGroup group, uint32_t kind)
{
    switch (group)
    {
        case kGroupRotation: return kind == kLegacyLocalRotation;
        case kGroupEuler: return kind == kLegacyLocalEuler;
        case kGroupPosition: return kind == kLegacyLocalPosition;
        case kGroupScale: return kind == kLegacyLocalScale;
        default: return kind >= kLegacyFloatField;
    }
}

bool IsTransformKind(uint32_t kind)
{
    return kind >= kLegacyLocalPosition && kind <= kLegacyLocalEuler;
}

bool StartsWith(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

void FreeCustomBinding(LegacyBoundValue& value)
{
    // The generic binding's property record is the entry's own.
    if (value.customBinding != nullptr)
    {
        BoundProperty* property = static_cast<BoundProperty*>(value.customBinding);
        QUARN_DELETE(property, kMemAnimation);
        value.customBinding = nullptr;
    }
}

Quaternionf EulerDegreesToQuaternion(const Vector3f& degrees)
{
    return EulerToQuaternion(degrees * kDegreesToRadians, kOrderZXY);
}

inline Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = Magnitude(q);
    return length < 1e-5f ? Quaternionf::identity() : q / length;
}

bool NameGreater(const core::string& a, const core::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.c_str(), b.c_str(), n);
    if (c != 0)
        return c > 0;
    return a.size() > b.size();
}

// The quaternion of one state's curve for a rotation value (kinds 2 and 4).
inline Quaternionf RotationValue(uint32_t kind, const void* curve, float time)
{
    if (kind == kLegacyLocalEuler)
        return EulerDegreesToQuaternion(static_cast<const AnimationCurveVec3*>(curve)->EvaluateClamp(time));
    return static_cast<const AnimationCurveQuat*>(curve)->EvaluateClamp(time);
}

// Mixes one bound value from the contributing states (`which`, indices into the per-state curve
// arrays, sample times and weights) and writes it. `pending` is the field target waiting for
// its change notice.
inline void MixAndWrite(LegacyBoundValue& value, void** const* curves, const float* times, const float* weights,
                        const int* which, int count, size_t entry, Object*& pending)
{
    const uint32_t kind = value.kind;
    if (kind == kLegacyLocalPosition || kind == kLegacyLocalScale)
    {
        Vector3f p(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < count; ++i)
        {
            const int k = which[i];
            p += static_cast<const AnimationCurveVec3*>(curves[k][entry])->EvaluateClamp(times[k]) * weights[k];
        }
        Transform* t = static_cast<Transform*>(value.target);
        if (kind == kLegacyLocalPosition)
            t->SetLocalPositionWithoutNotification(p);
        else
            t->SetLocalScaleWithoutNotification(p);
    }
    else if (kind == kLegacyLocalRotation || kind == kLegacyLocalEuler)
    {
        Quaternionf a(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < count; ++i)
        {
            const int k = which[i];
            const Quaternionf q = RotationValue(kind, curves[k][entry], times[k]);
            const float w = weights[k];
            a = Dot(a, q) < 0.0f ? a - q * w : a + q * w;
        }
        static_cast<Transform*>(value.target)->SetLocalRotationWithoutNotification(NormalizeOrIdentity(a));
    }
    else
    {
        float f = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const int k = which[i];
            f += static_cast<const AnimationCurve*>(curves[k][entry])->EvaluateClamp(times[k]) * weights[k];
        }
        WriteBoundFloat(value, f);
        if ((kind == kLegacyFloatField || kind == kLegacyBoolField) && value.target != pending)
        {
            if (pending != nullptr)
                pending->PostLoad(0x10);
            pending = value.target;
        }
    }
}
} // namespace legacysampling_detail

void FreeLegacyCustomBindings(dynamic_array<LegacyBoundValue>& values)
{
    for (LegacyBoundValue& value : values)
        legacysampling_detail::FreeCustomBinding(value);
}

void ComputeLayerWeights(AnimationState* const* states, int count, const bool* qualifies, float* weights)
{
    if (count <= 0)
        return;
    // Scratch on the stack for the usual sizes, in the temporary allocator beyond them.
    const int kStackStates = 160;
    int stackGroups[kStackStates];
    float stackSums[kStackStates];
    float stackScales[kStackStates];
    void* heap = count <= kStackStates ? nullptr : QUARN_MALLOC(kMemTempAlloc, size_t(count) * 12);
    int* group = heap == nullptr ? stackGroups : static_cast<int*>(heap);
    float* sum = heap == nullptr ? stackSums : reinterpret_cast<float*>(group + count);
    float* scale = heap == nullptr ? stackScales : sum + count;
    int g = 0;
    for (int k = 0; k < count; ++k)
    {
        sum[k] = 0.0f;
        if (qualifies[k])
        {
            if (k > 0 && states[k]->GetLayer() != states[k - 1]->GetLayer())
                ++g;
            group[k] = g;
            sum[g] += states[k]->GetWeight();
            weights[k] = states[k]->GetWeight();
        }
        else
        {
            group[k] = 0;
            weights[k] = 0.0f;
        }
    }
    float remaining = 1.0f;
    for (int i = 0; i <= g; ++i)
    {
        const float m = std::max(sum[i], 1.0f);
        scale[i] = m > 0.0001f ? remaining * (1.0f / m) : 0.0f;
        remaining = remaining - sum[i] * remaining;
        if (!(remaining > 0.0f))
            remaining = 0.0f;
    }
    float total = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        weights[k] = scale[group[k]] * weights[k];
        total += weights[k];
    }
    for (int k = 0; k < count; ++k)
        weights[k] = total > 0.0001f ? weights[k] / total : 0.0f;
    if (heap != nullptr)
        QUARN_FREE(kMemTempAlloc, heap);
}

bool WriteBoundFloat(const LegacyBoundValue& value, float f)
{
    if (value.customBinding != nullptr)
    {
        SetBoundFloat(*static_cast<const BoundProperty*>(value.customBinding), f);
        return true;
    }
    if (value.kind < kLegacyMaterialFloat)
    {
        BoundProperty property;
        property.address = value.accessor;
        property.kind = int32_t(value.kind);
        property.target = value.target;
        SetBoundFloat(property, f);
        return true;
    }
    const LegacyRendererHooks& hooks = GetLegacyRendererHooks();
    if (value.target == nullptr || hooks.materialCount == nullptr || hooks.materialInstance == nullptr)
        return false;
    const intptr_t index = reinterpret_cast<intptr_t>(value.accessor);
    if (index < 0 || index >= intptr_t(hooks.materialCount(*value.target)))
        return false;
    Object* material = hooks.materialInstance(*value.target, int(index));
    if (material == nullptr)
        return false;
    return WriteLegacyMaterialProperty(*material, value.kind, f);
}

void Animation::SortStates()
{
    std::sort(m_AnimationStates.begin(), m_AnimationStates.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        return legacysampling_detail::NameGreater(a->GetName(), b->GetName());
    });
}

void Animation::RebuildBindings()
{
    namespace d = legacysampling_detail;
    d::CurveIDTable lookup;
    FreeLegacyCustomBindings(m_Bindings);
    GameObject* go = GetGameObjectPtr();
    Transform* root = go != nullptr ? go->QueryTransform() : nullptr;
    if (root != nullptr)
    {
        for (AnimationState* state : m_AnimationStates)
            if (AnimationClip* clip = state->GetClip())
                d::ForEachCurve(*clip, [&](d::CurveGroup, const d::CurveID& id, void*, bool) { lookup.Insert(id); });
        m_Bindings.clear();
        m_Bindings.resize_initialized(lookup.size(), LegacyBoundValue());
        m_AnimatedTransforms.clear();
        m_AnimatedChannels = 0;
        ClearAnimatedTransformMarks(*root);
        LegacyTypeTreeCache& cache = GetLegacyTypeTreeCache();
        for (size_t n = 0; n < lookup.size(); ++n)
        {
            const d::CurveID& key = lookup.Key(n);
            LegacyBoundValue& entry = m_Bindings[n];
            Transform* t = key.path[0] == 0 ? root : root->Find(key.path);
            if (t == nullptr)
                continue;
            Object* target = nullptr;
            void* accessor = nullptr;
            uint32_t kind = kLegacyUnbound;
            if (key.klass == &TypeStorage::GameObject || key.klass == &TypeStorage::Transform ||
                key.klass == &TypeStorage::Material)
            {
                if (key.klass == &TypeStorage::GameObject)
                    target = t->GetGameObjectPtr();
                else if (key.klass == &TypeStorage::Transform)
                    target = t;
                else if (t->GetGameObjectPtr() != nullptr)
                    target = t->GetGameObject().QueryComponentByType(&TypeStorage::Renderer);
                if (target == nullptr ||
                    !ResolveLegacyCurveTarget(cache, key.klass, *target, key.attribute, accessor, kind))
                    kind = kLegacyUnbound;
            }
            else if (key.klass != nullptr)
            {
                PropertyBindingCache* bindingCache = GetPropertyBindingCache();
                if (bindingCache != nullptr)
                {
                    GenericBinding binding;
                    bindingCache->CreateBinding(key.path, key.script, key.klass, key.attribute, false, binding);
                    BoundProperty property;
                    if (bindingCache->BindFloatCurve(binding, *t, property) != nullptr && property.kind != kUnbound)
                    {
                        target = property.target;
                        accessor = property.address;
                        // Fields and active flags keep their kind (their targets hear of writes);
                        // a custom binder's property gets a kind of its own.
                        const bool plain = property.kind == kBoundFloat || property.kind == kBoundBool ||
                                           property.kind == kBoundGameObjectActive;
                        kind = plain ? uint32_t(property.kind) : d::kCustomBindingKind;
                        entry.customBinding = QUARN_NEW(BoundProperty, kMemAnimation)(property);
                    }
                }
            }
            if (key.klass != nullptr && key.klass->IsDerivedFrom(&TypeStorage::Transform))
            {
                if (d::StartsWith(key.attribute, d::kRotationAttribute) || d::StartsWith(key.attribute, d::kEulerAttribute))
                    m_AnimatedChannels |= 2;
                if (d::StartsWith(key.attribute, d::kPositionAttribute))
                    m_AnimatedChannels |= 1;
                if (d::StartsWith(key.attribute, d::kScaleAttribute))
                    m_AnimatedChannels |= 8;
                if (m_AnimatedChannels != 0 && kind != kLegacyUnbound)
                    SetAnimatedTransformMark(*t, true);
            }
            entry.accessor = accessor;
            entry.kind = kind;
            entry.target = kind != kLegacyUnbound ? target : nullptr;
            entry.targetID = entry.target != nullptr ? entry.target->GetInstanceID() : 0;
        }
        CollectTopAnimatedTransforms(*root, m_AnimatedTransforms);
        m_BoundTargets.clear();
        for (const LegacyBoundValue& value : m_Bindings)
            if (value.target != nullptr)
                m_BoundTargets.emplace_back(value.target, value.targetID);
        std::sort(m_BoundTargets.begin(), m_BoundTargets.end());
        m_BoundTargets.erase(std::unique(m_BoundTargets.begin(), m_BoundTargets.end()), m_BoundTargets.end());
    }
    else
    {
        m_Bindings.clear();
        m_BoundTargets.clear();
    }
    const size_t count = m_Bindings.size();
    for (AnimationState* state : m_AnimationStates)
    {
        void** curves = count != 0 ? new void*[count]() : nullptr;
        state->SetBoundCurves(curves, true);
        AnimationClip* clip = state->GetClip();
        if (clip == nullptr || curves == nullptr)
            continue;
        d::ForEachCurve(*clip, [&](d::CurveGroup group, const d::CurveID& id, void* curve, bool usable) {
            if (!usable)
                return;
            const int32_t n = lookup.Find(id);
            if (n < 0)
                return;
            const LegacyBoundValue& entry = m_Bindings[size_t(n)];
            if (entry.kind == kLegacyUnbound || !d::GroupMatchesKind(group, entry.kind))
                return;
            if (d::IsTransformKind(entry.kind) && !state->ShouldMixTransform(*static_cast<Transform*>(entry.target)))
                return;
            curves[n] = curve;
        });
    }
    m_ActiveStateCount = 0;
    m_DirtyMask &= ~uint32_t(kRebindDirty);
}

bool Animation::BuildActiveStateList()
{
    int count = 0;
    bool changed = false;
    size_t i = 0;
    for (; i < m_AnimationStates.size() && count < kMaxActiveStates; ++i)
    {
        AnimationState* s = m_AnimationStates[i];
        if (s->GetClip() == nullptr || !s->GetEnabled() || !(s->GetWeight() > 0.0001f) || s->GetBlendMode() != 0)
            continue;
        if (m_ActiveStates[count] != s)
        {
            m_ActiveStates[count] = s;
            changed = true;
        }
        ++count;
    }
    if (count == kMaxActiveStates)
    {
        for (; i < m_AnimationStates.size(); ++i)
        {
            AnimationState* s = m_AnimationStates[i];
            if (s->GetClip() != nullptr && s->GetEnabled() && s->GetWeight() > 0.0001f && s->GetBlendMode() == 0)
                return false;
        }
    }
    if (!changed && count == m_ActiveStateCount)
        return true;
    m_ActiveStateCount = count;
    for (size_t n = 0; n < m_Bindings.size(); ++n)
    {
        uint32_t mask = 0;
        for (int k = 0; k < count; ++k)
            if (m_ActiveStates[k]->GetBoundCurves() != nullptr && m_ActiveStates[k]->GetBoundCurves()[n] != nullptr)
                mask |= 1u << k;
        m_Bindings[n].activeMask = mask;
    }
    return true;
}

void Animation::BlendFast()
{
    namespace d = legacysampling_detail;
    float weights[kMaxActiveStates];
    bool qualifies[kMaxActiveStates];
    int which[kMaxActiveStates];
    void** curves[kMaxActiveStates];
    float times[kMaxActiveStates];
    for (int k = 0; k < m_ActiveStateCount; ++k)
    {
        curves[k] = m_ActiveStates[k]->GetBoundCurves();
        times[k] = m_ActiveStates[k]->GetWrappedTime();
    }
    uint32_t weighedMask = 0;
    int contributing = 0;
    Object* pending = nullptr;
    for (size_t n = 0; n < m_Bindings.size(); ++n)
    {
        LegacyBoundValue& value = m_Bindings[n];
        if (value.activeMask == 0 || value.kind == kLegacyUnbound)
            continue;
        if (value.activeMask != weighedMask)
        {
            weighedMask = value.activeMask;
            contributing = 0;
            for (int k = 0; k < m_ActiveStateCount; ++k)
            {
                qualifies[k] = (weighedMask & (1u << k)) != 0;
                if (qualifies[k])
                    which[contributing++] = k;
            }
            ComputeLayerWeights(m_ActiveStates, m_ActiveStateCount, qualifies, weights);
        }
        d::MixAndWrite(value, curves, times, weights, which, contributing, n, pending);
    }
    if (pending != nullptr)
        pending->PostLoad(0x10);
}

void Animation::BlendSlow()
{
    namespace d = legacysampling_detail;
    const int count = int(m_AnimationStates.size());
    dynamic_array<float> weights(kMemTempAlloc);
    dynamic_array<int> which(kMemTempAlloc);
    dynamic_array<uint8_t> qualifies(kMemTempAlloc);
    dynamic_array<void**> curves(kMemTempAlloc);
    dynamic_array<float> times(kMemTempAlloc);
    weights.resize_uninitialized(size_t(count));
    which.resize_uninitialized(size_t(count));
    qualifies.resize_uninitialized(size_t(count));
    curves.resize_uninitialized(size_t(count));
    times.resize_uninitialized(size_t(count));
    for (int k = 0; k < count; ++k)
    {
        curves[size_t(k)] = m_AnimationStates[size_t(k)]->GetBoundCurves();
        times[size_t(k)] = m_AnimationStates[size_t(k)]->GetWrappedTime();
    }
    Object* pending = nullptr;
    for (size_t n = 0; n < m_Bindings.size(); ++n)
    {
        LegacyBoundValue& value = m_Bindings[n];
        if (value.kind == kLegacyUnbound)
            continue;
        for (int k = 0; k < count; ++k)
        {
            const AnimationState* s = m_AnimationStates[size_t(k)];
            qualifies[size_t(k)] = s->GetClip() != nullptr && s->GetEnabled() && s->GetWeight() > 0.0001f &&
                                   s->GetBoundCurves() != nullptr && s->GetBoundCurves()[n] != nullptr &&
                                   s->GetBlendMode() == 0;
        }
        ComputeLayerWeights(m_AnimationStates.data(), count, reinterpret_cast<const bool*>(qualifies.data()),
                            weights.data());
        int contributing = 0;
        for (int k = 0; k < count; ++k)
            if (qualifies[size_t(k)] && weights[size_t(k)] > 0.0001f)
                which[size_t(contributing++)] = k;
        if (contributing == 0)
            continue;
        d::MixAndWrite(value, curves.data(), times.data(), weights.data(), which.data(), contributing, n, pending);
    }
    if (pending != nullptr)
        pending->PostLoad(0x10);
}

void Animation::BlendAdditive()
{
    namespace d = legacysampling_detail;
    std::vector<AnimationState*> additive;
    for (AnimationState* s : m_AnimationStates)
        if (s->GetBlendMode() == 1 && s->GetClip() != nullptr && s->GetEnabled() && s->GetWeight() > 0.0001f)
            additive.push_back(s);
    if (additive.empty())
        return;
    for (size_t n = 0; n < m_Bindings.size(); ++n)
    {
        LegacyBoundValue& value = m_Bindings[n];
        if (!d::IsTransformKind(value.kind))
            continue;
        Transform* t = static_cast<Transform*>(value.target);
        bool any = false;
        if (value.kind == kLegacyLocalPosition || value.kind == kLegacyLocalScale)
        {
            Vector3f v = value.kind == kLegacyLocalPosition ? t->GetLocalPosition() : t->GetLocalScale();
            for (AnimationState* s : additive)
            {
                const AnimationCurveVec3* c = s->GetBoundCurves() != nullptr
                                                  ? static_cast<const AnimationCurveVec3*>(s->GetBoundCurves()[n])
                                                  : nullptr;
                if (c == nullptr)
                    continue;
                any = true;
                const float a = std::min(std::max(s->GetWeight(), 0.0f), 1.0f);
                v += (c->EvaluateClamp(s->GetWrappedTime()) - c->GetKey(0).value) * a;
            }
            if (!any)
                continue;
            if (value.kind == kLegacyLocalPosition)
                t->SetLocalPositionWithoutNotification(v);
            else
                t->SetLocalScaleWithoutNotification(v);
        }
        else
        {
            Quaternionf q = t->GetLocalRotation();
            const Quaternionf identity = Quaternionf::identity();
            for (AnimationState* s : additive)
            {
                const void* c = s->GetBoundCurves() != nullptr ? s->GetBoundCurves()[n] : nullptr;
                if (c == nullptr)
                    continue;
                any = true;
                const float a = std::min(std::max(s->GetWeight(), 0.0f), 1.0f);
                const Quaternionf current = d::RotationValue(value.kind, c, s->GetWrappedTime());
                const Quaternionf rest =
                    value.kind == kLegacyLocalEuler
                        ? d::EulerDegreesToQuaternion(static_cast<const AnimationCurveVec3*>(c)->GetKey(0).value)
                        : static_cast<const AnimationCurveQuat*>(c)->GetKey(0).value;
                Quaternionf delta = Conjugate(rest) * current;
                if (delta.w < 0.0f)
                    delta = -delta;
                const Quaternionf scaled = d::NormalizeOrIdentity(identity + (delta - identity) * a);
                q = q * scaled;
            }
            if (!any)
                continue;
            t->SetLocalRotationWithoutNotification(d::NormalizeOrIdentity(q));
        }
    }
}

void Animation::SampleInternal()
{
    // A destroyed target (its id no longer names it) makes the bindings rebuild; each distinct
    // target is checked once, and only after some object left the registry.
    const uint64_t eraseCount = GetInstanceIDMapEraseCount();
    if (eraseCount != m_CheckedEraseCount)
    {
        m_CheckedEraseCount = eraseCount;
        for (const std::pair<Object*, int32_t>& target : m_BoundTargets)
            if (FindObjectInInstanceIDMap(target.second) != target.first)
            {
                FreeLegacyCustomBindings(m_Bindings);
                m_Bindings.clear();
                m_BoundTargets.clear();
                m_DirtyMask |= kRebindDirty;
                break;
            }
    }
    if ((m_DirtyMask & kRebindDirty) != 0)
        RebuildBindings();
    if ((m_DirtyMask & kLayersDirty) != 0)
    {
        SortStates();
        m_DirtyMask &= ~uint32_t(kLayersDirty);
        m_ActiveStateCount = 0;
    }
    if (m_Bindings.empty())
        return;
    if (BuildActiveStateList())
    {
        if (m_ActiveStateCount > 0)
            BlendFast();
    }
    else
        BlendSlow();
    BlendAdditive();
    const uint32_t flags = uint32_t(m_AnimatedChannels) | (m_AnimatePhysics ? 0x40u : 0u);
    for (Transform* t : m_AnimatedTransforms)
        t->SendTransformChanged(flags);
}
