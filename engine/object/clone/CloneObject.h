#pragma once
// Deep copies of objects: a game object with its transform subtree and every component, or a
// single asset object. Copies are produced class by class, filled by writing each source into
// 256-byte memory blocks and reading that into its copy, and every reference into the copied set
// is redirected to the copy. Main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;
class Transform;
struct Vector3f;
struct Quaternionf;

// (source instance id, clone instance id), sorted by source id before lookups.
struct RemapPair
{
    int32_t source;
    int32_t clone;
};
typedef dynamic_array<RemapPair> TempRemapTable;

// The clone of a source id, or the id itself for objects outside the copied set.
int32_t RemapTempRemapTable(const TempRemapTable& table, int32_t instanceID);

Object* CloneObject(Object& source);
Object* CloneObjectWithParent(Object& source, Transform& parent, bool worldPositionStays);
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);
Object* InstantiateObjectWithParent(Object& source, Transform& parent, const Vector3f& position,
                                    const Quaternionf& rotation);

// The steps the variants are made of, for callers that need them apart.
Object* ProduceClone(Object& source);
Object* CloneObjectImpl(Object& source, Transform* parent, TempRemapTable& remap);
void AwakeAndActivateClonedObjects(Object** result, const TempRemapTable& remap);

// The scripting bridge prepares a script clone's instance from its source before its data is
// read; null: nothing to prepare.
typedef void (*PrepareScriptCloneFunction)(Object& clone, Object& source);
void SetPrepareScriptCloneFunction(PrepareScriptCloneFunction function);
