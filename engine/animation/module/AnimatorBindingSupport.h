#pragma once
// The steps an Animator runs when it binds its controller and avatar to a hierarchy: path hashes
// of every transform, skeleton node matching, numbering of the transform bindings per node,
// reading current values, counting bindings that differ from their defaults, and clearing
// references to destroyed objects. The Animator decides when each runs.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;
class Transform;
struct BoundProperty;
struct TransformBindingKey;
namespace kinemo
{
namespace skeleton
{
struct Skeleton;
struct SkeletonPose;
} // namespace skeleton
struct ValueArray;
namespace math
{
struct float3;
struct float4;
}
} // namespace kinemo

// Transform binding kinds (the attribute of a transform binding).
enum TransformBindingKind : uint32_t
{
    kTransformBindingPosition = 1,
    kTransformBindingRotation = 2,
    kTransformBindingScale = 3,
    kTransformBindingEuler = 4,
};

struct TransformRecord
{
    uint32_t pathHash;
    Transform* transform;
    int32_t skeletonNode; // -1 when none
};

struct NodeBindingIndices
{
    int32_t position = -1;
    int32_t rotation = -1;
    int32_t scale = -1;
};

// Depth first, parent before children: the root's path is "", a child's path continues its
// parent's CRC with "/" and its name. Nodes come from the skeleton's ids when a skeleton is
// given, else from `ids` (-1 when absent). The array grows by doubling from 1.
void CollectTransformRecords(Transform& root, const kinemo::skeleton::Skeleton* skeleton, const uint32_t* ids, size_t idCount,
                             dynamic_array<TransformRecord>& out);

// Counters per kind start at -1; a binding whose node is found stores the counter in the node's
// entry. `bindingRecords` (one per binding, entries may be null) replaces the skeleton search.
void NumberTransformBindings(const TransformBindingKey* bindings, size_t count,
                             const TransformRecord* const* bindingRecords, const kinemo::skeleton::Skeleton& skeleton,
                             NodeBindingIndices* nodes);

// Current local values of the bound transforms into the next position, rotation and scale slots;
// without bound transforms (null array) the skeleton's default pose gives them.
void ReadTransformValues(const TransformBindingKey* bindings, size_t count, Transform* const* boundTransforms,
                         const kinemo::skeleton::Skeleton* skeleton, const kinemo::skeleton::SkeletonPose* defaultPose,
                         kinemo::ValueArray& values);
// Bound float properties into the float array, integer and object properties into the int array.
void ReadPropertyValues(const BoundProperty* floats, size_t floatCount, const BoundProperty* integers,
                        const bool* integerIsObject, size_t integerCount, kinemo::ValueArray& values);

// The index + 1 of the last binding whose current value differs from its default by more than
// 0.00001; `firstIndex` when none does. `defaults` is read from `defaultStart` on, advancing by
// each binding's width.
uint32_t CountBindingsDifferentFromDefaults(const TransformBindingKey* bindings, size_t count, uint32_t firstIndex,
                                            Transform* const* boundTransforms, const kinemo::skeleton::Skeleton* skeleton,
                                            const kinemo::skeleton::SkeletonPose* defaultPose, const float* defaults,
                                            size_t defaultCount, size_t defaultStart);

// Euler angles in radians of a quaternion (x, y, z, w) for rotation order 0..5 (XYZ, XZY, YZX,
// YXZ, ZXY, ZYX: the first letter is applied first).
void QuaternionToEuler(const float q[4], int order, float out[3]);

// Registers the clearing callback on every object (once per user data); event 2 (destroyed)
// sets every matching reference in the list to null.
struct BoundObjectReferences
{
    Object** references = nullptr;
    size_t count = 0;
};
void RegisterBoundObjectCallbacks(BoundObjectReferences& list);
void UnregisterBoundObjectCallbacks(BoundObjectReferences& list);
void BoundObjectEventCallback(void* userData, void* sender, int eventCode);
