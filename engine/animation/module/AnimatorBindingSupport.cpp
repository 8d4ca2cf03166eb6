#include "engine/animation/module/AnimatorBindingSupport.h"
#include <cmath>
#include <cstring>
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"

namespace animatorbindingsupport_detail
{
const float kPi = 3.14159265358979f;
const float kHalfPi = 1.57079632679490f;
const float kDegreesPerRadian = 57.295776f;
const float kDefaultTolerance = 0.00001f;

// Arc tangent on 0..1 by a 7-term odd polynomial.
float AtanUnit(float x)
{
    const float x2 = x * x;
    return x * (0.99999946f +
                x2 * (-0.33131146f +
                      x2 * (0.19881524f + x2 * (-0.13487266f + x2 * (0.08387136f + x2 * (-0.03701314f + x2 * 0.00786251f))))));
}

float Atan(float u)
{
    const float a = std::fabs(u);
    const float r = a > 1.0f ? kHalfPi - AtanUnit(1.0f / a) : AtanUnit(a);
    return u < 0.0f ? -r : r;
}

float Atan2(float y, float x)
{
    if (x == 0.0f)
        return y > 0.0f ? kHalfPi : (y < 0.0f ? -kHalfPi : 0.0f);
    float r = Atan(y / x);
    if (x < 0.0f)
        r += y >= 0.0f ? kPi : -kPi;
    return r;
}

// Rotation matrix element (row, column) of a unit quaternion.
float MatrixElement(const float q[4], int row, int column)
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    return m[row][column];
}

struct TransformWalkEntry
{
    Transform* transform;
    uint32_t state;
};

int32_t FindNode(const kinemo::skeleton::Skeleton* skeleton, const uint32_t* ids, size_t idCount, uint32_t hash)
{
    if (skeleton != nullptr)
        return kinemo::skeleton::FindSkeletonNode(*skeleton, hash);
    for (size_t i = 0; i < idCount; ++i)
        if (ids[i] == hash)
            return int32_t(i);
    return -1;
}

uint32_t KindWidth(uint32_t kind)
{
    return GetBindingCurveCount(kind);
}

bool ReadCurrent(uint32_t kind, Transform* transform, const kinemo::skeleton::Skeleton* skeleton,
                 const kinemo::skeleton::SkeletonPose* pose, uint32_t path, float out[4])
{
    if (transform != nullptr)
    {
        if (kind == kTransformBindingPosition || kind == kTransformBindingScale)
        {
            const Vector3f v = kind == kTransformBindingPosition ? transform->GetLocalPosition() : transform->GetLocalScale();
            out[0] = v.x, out[1] = v.y, out[2] = v.z;
            return true;
        }
        const Quaternionf q = transform->GetLocalRotation();
        const float r[4] = {q.x, q.y, q.z, q.w};
        if (kind == kTransformBindingRotation)
        {
            std::memcpy(out, r, sizeof(r));
            return true;
        }
        QuaternionToEuler(r, 4, out);
        for (int i = 0; i < 3; ++i)
            out[i] *= kDegreesPerRadian;
        return true;
    }
    if (skeleton == nullptr || pose == nullptr)
        return false;
    const int32_t node = kinemo::skeleton::FindSkeletonNode(*skeleton, path);
    if (node < 0 || uint32_t(node) >= pose->m_Count)
        return false;
    const kinemo::math::xform& x = pose->m_X.Get()[node];
    if (kind == kTransformBindingPosition)
        out[0] = x.t.x, out[1] = x.t.y, out[2] = x.t.z;
    else if (kind == kTransformBindingScale)
        out[0] = x.s.x, out[1] = x.s.y, out[2] = x.s.z;
    else
    {
        const float r[4] = {x.q.x, x.q.y, x.q.z, x.q.w};
        if (kind == kTransformBindingRotation)
            std::memcpy(out, r, sizeof(r));
        else
        {
            // In degrees, as the transform path answers.
            QuaternionToEuler(r, 4, out);
            for (int i = 0; i < 3; ++i)
                out[i] *= kDegreesPerRadian;
        }
    }
    return true;
}
} // namespace animatorbindingsupport_detail

void QuaternionToEuler(const float q[4], int order, float out[3])
{
    namespace d = animatorbindingsupport_detail;
    // Axis applied first, second and third for each order, and whether the order is cyclic.
    static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    if (order < 0 || order > 5)
        order = 4;
    const int i = kAxes[order][0], j = kAxes[order][1], k = kAxes[order][2];
    const bool even = order == 0 || order == 2 || order == 4;
    const float sign = even ? 1.0f : -1.0f;
    float s = -sign * d::MatrixElement(q, k, i);
    s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    float first, third;
    if (s * s < 0.9999959f)
    {
        first = d::Atan2(sign * d::MatrixElement(q, k, j), d::MatrixElement(q, k, k));
        third = d::Atan2(sign * d::MatrixElement(q, j, i), d::MatrixElement(q, i, i));
        out[j] = d::Atan(s / std::sqrt(1.0f - s * s));
    }
    else
    {
        // Gimbal lock: the first and third axes line up; the first angle takes it all.
        third = 0.0f;
        first = d::Atan2(-sign * d::MatrixElement(q, j, k), d::MatrixElement(q, j, j));
        out[j] = s > 0.0f ? d::kHalfPi : -d::kHalfPi;
    }
    out[i] = first;
    out[k] = third;
}

void CollectTransformRecords(Transform& root, const kinemo::skeleton::Skeleton* skeleton, const uint32_t* ids, size_t idCount,
                             dynamic_array<TransformRecord>& out)
{
    namespace d = animatorbindingsupport_detail;
    out.clear();
    dynamic_array<d::TransformWalkEntry> stack(kMemTempAlloc);
    stack.push_back(d::TransformWalkEntry{&root, CRC32Begin()});
    while (!stack.empty())
    {
        const d::TransformWalkEntry entry = stack.back();
        stack.pop_back();
        const uint32_t hash = CRC32End(entry.state);
        if (out.size() == out.capacity())
            out.reserve(out.capacity() == 0 ? 1 : out.capacity() * 2);
        out.push_back(TransformRecord{hash, entry.transform, d::FindNode(skeleton, ids, idCount, hash)});
        const Transform::TransformList& children = entry.transform->GetChildren();
        // Pushed last child first so that the first child is visited next.
        for (size_t c = children.size(); c-- > 0;)
        {
            Transform* child = children[c];
            const char* name = child->GetGameObjectName();
            uint32_t state = entry.state;
            if (entry.transform != &root)
                state = CRC32Update(state, "/", 1);
            state = CRC32Update(state, name, std::strlen(name));
            stack.push_back(d::TransformWalkEntry{child, state});
        }
    }
}

void NumberTransformBindings(const TransformBindingKey* bindings, size_t count,
                             const TransformRecord* const* bindingRecords, const kinemo::skeleton::Skeleton& skeleton,
                             NodeBindingIndices* nodes)
{
    int32_t position = -1, rotation = -1, scale = -1;
    for (size_t b = 0; b < count; ++b)
    {
        const uint32_t kind = bindings[b].attribute;
        int32_t* counter = nullptr;
        if (kind == kTransformBindingScale)
            counter = &scale;
        else if (kind == kTransformBindingPosition)
            counter = &position;
        else if (kind == kTransformBindingRotation || kind == kTransformBindingEuler)
            counter = &rotation;
        if (counter == nullptr)
            continue;
        ++*counter;
        int32_t node = -1;
        if (bindingRecords != nullptr)
            node = bindingRecords[b] != nullptr ? bindingRecords[b]->skeletonNode : -1;
        else
            node = kinemo::skeleton::FindSkeletonNode(skeleton, bindings[b].path);
        if (node < 0 || uint32_t(node) >= skeleton.m_Count)
            continue;
        NodeBindingIndices& entry = nodes[node];
        if (kind == kTransformBindingScale)
            entry.scale = *counter;
        else if (kind == kTransformBindingPosition)
            entry.position = *counter;
        else
            entry.rotation = *counter;
    }
}

void ReadTransformValues(const TransformBindingKey* bindings, size_t count, Transform* const* boundTransforms,
                         const kinemo::skeleton::Skeleton* skeleton, const kinemo::skeleton::SkeletonPose* defaultPose,
                         kinemo::ValueArray& values)
{
    namespace d = animatorbindingsupport_detail;
    uint32_t position = 0, rotation = 0, scale = 0;
    for (size_t b = 0; b < count; ++b)
    {
        const uint32_t kind = bindings[b].attribute;
        if (kind < kTransformBindingPosition || kind > kTransformBindingEuler)
            continue;
        const bool isRotation = kind == kTransformBindingRotation || kind == kTransformBindingEuler;
        uint32_t& slot = kind == kTransformBindingPosition ? position : (kind == kTransformBindingScale ? scale : rotation);
        const uint32_t index = slot++;
        float v[4];
        Transform* transform = boundTransforms != nullptr ? boundTransforms[b] : nullptr;
        if (boundTransforms != nullptr && transform == nullptr)
            continue;
        // Euler bindings hold the rotation itself in their slot.
        if (!d::ReadCurrent(isRotation ? uint32_t(kTransformBindingRotation) : kind, transform, skeleton, defaultPose,
                            bindings[b].path, v))
            continue;
        if (kind == kTransformBindingPosition && index < values.m_PositionCount)
            values.m_PositionValues.Get()[index] = kinemo::math::float3{v[0], v[1], v[2], 0.0f};
        else if (kind == kTransformBindingScale && index < values.m_ScaleCount)
            values.m_ScaleValues.Get()[index] = kinemo::math::float3{v[0], v[1], v[2], 0.0f};
        else if (isRotation && index < values.m_QuaternionCount)
            values.m_QuaternionValues.Get()[index] = kinemo::math::float4{v[0], v[1], v[2], v[3]};
    }
}

void ReadPropertyValues(const BoundProperty* floats, size_t floatCount, const BoundProperty* integers,
                        const bool* integerIsObject, size_t integerCount, kinemo::ValueArray& values)
{
    for (size_t i = 0; i < floatCount && i < values.m_FloatCount; ++i)
        if (floats[i].kind != kUnbound)
            values.m_FloatValues.Get()[i] = GetBoundFloat(floats[i]);
    for (size_t i = 0; i < integerCount && i < values.m_IntCount; ++i)
    {
        if (integers[i].kind == kUnbound)
            continue;
        const bool object = integerIsObject == nullptr || integerIsObject[i];
        values.m_IntValues.Get()[i] = object ? GetBoundObject(integers[i]) : int32_t(GetBoundFloat(integers[i]));
    }
}

uint32_t CountBindingsDifferentFromDefaults(const TransformBindingKey* bindings, size_t count, uint32_t firstIndex,
                                            Transform* const* boundTransforms, const kinemo::skeleton::Skeleton* skeleton,
                                            const kinemo::skeleton::SkeletonPose* defaultPose, const float* defaults,
                                            size_t defaultCount, size_t defaultStart)
{
    namespace d = animatorbindingsupport_detail;
    uint32_t result = firstIndex;
    size_t position = defaultStart;
    for (size_t b = 0; b < count; ++b)
    {
        const uint32_t kind = bindings[b].attribute;
        const uint32_t width = d::KindWidth(kind);
        const size_t at = position;
        position += width;
        if (kind < kTransformBindingPosition || kind > kTransformBindingEuler)
            continue;
        float v[4];
        bool have = false;
        if (boundTransforms != nullptr)
            have = boundTransforms[b] != nullptr && d::ReadCurrent(kind, boundTransforms[b], nullptr, nullptr, 0, v);
        else
            have = d::ReadCurrent(kind, nullptr, skeleton, defaultPose, bindings[b].path, v);
        if (!have || at + width > defaultCount)
            continue;
        for (uint32_t c = 0; c < width; ++c)
            if (std::fabs(v[c] - defaults[at + c]) > d::kDefaultTolerance)
            {
                result = firstIndex + uint32_t(b) + 1;
                break;
            }
    }
    return result;
}

void BoundObjectEventCallback(void* userData, void* sender, int eventCode)
{
    if (eventCode != kObjectEventWillBeDestroyed)
        return;
    BoundObjectReferences* list = static_cast<BoundObjectReferences*>(userData);
    for (size_t i = 0; i < list->count; ++i)
        if (list->references[i] == sender)
            list->references[i] = nullptr;
}

void RegisterBoundObjectCallbacks(BoundObjectReferences& list)
{
    for (size_t i = 0; i < list.count; ++i)
    {
        Object* object = list.references[i];
        if (object != nullptr && !Object::HasEventCallback(object, &BoundObjectEventCallback, &list))
            Object::AddEventCallback(object, &BoundObjectEventCallback, &list);
    }
}

void UnregisterBoundObjectCallbacks(BoundObjectReferences& list)
{
    for (size_t i = 0; i < list.count; ++i)
    {
        Object* object = list.references[i];
        if (object != nullptr && Object::HasEventCallback(object, &BoundObjectEventCallback, &list))
            Object::RemoveEventCallback(object, &BoundObjectEventCallback, &list);
    }
}
