#pragma once
// Whole-object helpers over the transfers: to and from a byte buffer, copying state between
// live objects, and collecting the objects an object references.
#include <cstdint>
#include <set>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/LabelAllocator.h"

class Object;
class TypeTree;

typedef std::set<int32_t, std::less<int32_t>, LabelAllocator<int32_t, kMemTempAlloc>> InstanceIDSet;

void WriteObjectToBuffer(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options = 0);
void ReadObjectFromBuffer(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options = 0);
void CopySerializedState(Object& source, Object& destination);
// Every object reachable through references flagged 0x40 (the start object included).
void CollectReferencedObjects(Object& object, InstanceIDSet& collected);
