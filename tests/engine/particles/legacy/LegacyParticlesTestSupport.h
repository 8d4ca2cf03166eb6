#pragma once
// Shared by the legacy particle tests: the object model with game objects, transforms, meshes,
// mesh filters and the legacy classes registered once; game objects made with components.
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

class GameObject;
class Mesh;
class Object;
class Type;

namespace legacyparticles_tests
{
Object* Produce(const Type& type);
void Destroy(Object* object);
// An active game object with a transform at `position` and one new component of each type.
GameObject* MakeObject(const std::vector<const Type*>& components, const Vector3f& position = Vector3f(0, 0, 0));
void DestroyObject(GameObject* go);
// A mesh of the given positions and one sub-mesh of the given indices and topology.
Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<uint16_t>& indices, int topology);

// The object's binary stored form, and a read of one into it.
inline dynamic_array<uint8_t> Write(Object& o)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    o.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}
inline bool Read(Object& o, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    o.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}
// Reads a record of an older stored form (its own type tree) into the object.
template <class Old>
bool ReadOld(Old& old, Object& target, const char* className)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", className, nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}
} // namespace legacyparticles_tests
