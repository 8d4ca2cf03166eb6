#pragma once
// Shared by the sprite tests: objects made through the class registry, and sprites built in
// memory (a quad mesh over their rectangle, texture coordinates mapped from positions).
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"

namespace sprite_tests
{
Object* Produce(const Type& type);
// Deletes the object when it is still alive.
void Destroy(Object* object);
// Replaces the render data's mesh with one quad (positions in units, texture coordinates 0).
void SetQuadMesh(SpriteRenderData& rd, float left, float bottom, float right, float top);
// A sprite over `rect` of the texture, post-loaded (it has its id).
Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, float pixelsPerUnit, const Vector2f& pivot);
} // namespace sprite_tests

#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace sprite_tests
{
// A value or object written and read as the field "Base".
template <typename T>
struct Holder
{
    T* value;
    static const char* GetTypeString()
    {
        if constexpr (requires { T::GetTypeString(); })
            return T::GetTypeString();
        else
            return T::GetTypeStatic()->GetName();
    }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        value->Transfer(transfer);
    }
};

template <typename T>
dynamic_array<uint8_t> WriteBinary(T& value, uint32_t options = 0)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename R, typename T>
bool ReadBinary(dynamic_array<uint8_t>& buffer, T& value, uint32_t options = 0)
{
    MemoryCacheReader cacher(buffer);
    R transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

// Reads bytes written from `layout`'s type through the type-tree reader.
template <typename L, typename T>
bool ReadTree(dynamic_array<uint8_t>& buffer, L& layout, T& target, uint32_t options = 0)
{
    TypeTree tree;
    {
        Holder<L> h{&layout};
        TypeTreeBuildTransfer build(0, tree, &h, int32_t(sizeof(h)));
        build.Transfer(h, "Base");
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.SetFlags(options);
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    Holder<T> holder{&target};
    transfer.Transfer(holder, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}
} // namespace sprite_tests
