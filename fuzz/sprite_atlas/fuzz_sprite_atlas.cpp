// Input: one selector byte (bit 0: a SpriteRenderData instead of a SpriteAtlas; bit 4: a Sprite
// instead of either; bit 1: the byte-swapped reader; bit 2: the type-tree reader; bit 3: the
// 0x4000 option), then the serialized value. A sprite's outline is generated from what was read. Whatever is read, lookups, remapping and writing stay inside the data, and a
// render data's mesh is either refused as incomplete or written into vertex memory in full.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteRenderData.h"
#include "engine/sprites/SpriteRendererDrawing.h"

namespace fuzzspriteatlas
{
template <typename T>
struct Holder
{
    T* value;
    static const char* GetTypeString() { return "Base"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        value->Transfer(transfer);
    }
};

template <typename Reader, typename T>
void Read(dynamic_array<uint8_t>& bytes, T& value, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedReader().End();
}

template <typename T>
void ReadTypeTree(dynamic_array<uint8_t>& bytes, T& layout, T& value, uint32_t options)
{
    TypeTree tree;
    {
        Holder<T> h{&layout};
        TypeTreeBuildTransfer build(options, tree, &layout, int32_t(sizeof(T)));
        build.Transfer(h, "Base");
    }
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedReader().End();
}

template <typename T>
void WriteBack(T& value)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    MemoryCacheWriter cacher(out);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
}

struct Identity : GenerateIDFunctor
{
    int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id; }
};

void ExerciseAtlas(SpriteAtlas& atlas)
{
    SpriteRenderDataMap& map = atlas.GetRenderDataMap();
    uint32_t live = 0;
    map.ForEach([&](const SpriteRenderDataKey& key, const SpriteAtlasData&) {
        ++live;
        if (atlas.FindSpriteRenderData(key) == nullptr)
            __builtin_trap(); // every stored key is found again
    });
    if (live != map.Size() || map.Size() * 2 > map.BucketCount())
        __builtin_trap();
    if (atlas.FindSpriteRenderData(SpriteRenderDataKey()) != nullptr)
        __builtin_trap(); // the empty marker is never an entry
    Identity functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    atlas.Transfer(remap);
    WriteBack(atlas);
}

void ExerciseRenderData(SpriteRenderData& rd)
{
    const SharedMeshData* mesh = rd.GetMeshDataPtr();
    if (mesh == nullptr || !IsSpriteMeshComplete(*mesh) || mesh->GetVertexCount() > 4096)
    {
        WriteBack(rd);
        return;
    }
    // What the single draw writes: the indices as they are, the vertices through the writer.
    BatchVertexSource source;
    MakeBatchVertexSource(mesh->vertexData, source, mesh->GetVertexCount());
    const uint32_t flags = 0x20u | 0x02u | 0x40u;
    const uint32_t size = BatchTransformedVertexSize(source, 1u << 3, flags);
    dynamic_array<uint8_t> vertices(kMemTempAlloc);
    vertices.resize_uninitialized(size_t(size) * mesh->GetVertexCount() + 16);
    Matrix4x4f identity;
    identity.SetIdentity();
    BatchTransformVertices(vertices.data(), identity, source, 0, mesh->GetVertexCount(), 1u << 3, flags, 0xFFFFFFFFu);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    indices.resize_uninitialized(mesh->indexBuffer.size() / 2);
    std::memcpy(indices.data(), mesh->indexBuffer.data(), indices.size() * 2);
    WriteBack(rd);
}
void ExerciseSprite(Sprite& sprite)
{
    // A polygon sprite traces its mesh's boundary (every index checked against the vertices);
    // any other finds no texture and produces nothing.
    dynamic_array<dynamic_array<Vector2f>> outlines(kMemTempAlloc);
    sprite.GenerateOutline(0, 1, outlines, -1, 0.5f);
    if (outlines.size() > 1 || (!sprite.IsPolygon() && !outlines.empty()))
        __builtin_trap();
    Identity functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    sprite.Transfer(remap);
    WriteBack(sprite);
}
} // namespace fuzzspriteatlas

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzzspriteatlas;
    if (size < 1)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        RegisterBasicTypeConversions();
        installed = true;
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const uint8_t selector = data[0];
    const uint32_t options = (selector & 8) != 0 ? 0x4000u : 0u;
    if ((selector & 16) != 0)
    {
        Sprite* sprite = QUARN_NEW(Sprite, kMemSprites)(kMemSprites);
        if (selector & 4)
        {
            Sprite* layout = QUARN_NEW(Sprite, kMemSprites)(kMemSprites);
            f::ReadTypeTree(bytes, *layout, *sprite, options);
            QUARN_DELETE(layout, kMemSprites);
        }
        else if (selector & 2)
            f::Read<SwappedBinaryReadTransfer>(bytes, *sprite, options | kSwapEndianess);
        else
            f::Read<BinaryReadTransfer>(bytes, *sprite, options);
        f::ExerciseSprite(*sprite);
        QUARN_DELETE(sprite, kMemSprites);
    }
    else if ((selector & 1) == 0)
    {
        SpriteAtlas* atlas = QUARN_NEW(SpriteAtlas, kMemSpriteAtlas)(kMemSpriteAtlas);
        if (selector & 4)
        {
            SpriteAtlas* layout = QUARN_NEW(SpriteAtlas, kMemSpriteAtlas)(kMemSpriteAtlas);
            f::ReadTypeTree(bytes, *layout, *atlas, options);
            QUARN_DELETE(layout, kMemSpriteAtlas);
        }
        else if (selector & 2)
            f::Read<SwappedBinaryReadTransfer>(bytes, *atlas, options | kSwapEndianess);
        else
            f::Read<BinaryReadTransfer>(bytes, *atlas, options);
        f::ExerciseAtlas(*atlas);
        QUARN_DELETE(atlas, kMemSpriteAtlas);
    }
    else
    {
        SpriteRenderData* rd = QUARN_NEW(SpriteRenderData, kMemSprites)();
        if (selector & 4)
        {
            SpriteRenderData* layout = QUARN_NEW(SpriteRenderData, kMemSprites)();
            f::ReadTypeTree(bytes, *layout, *rd, options);
            QUARN_DELETE(layout, kMemSprites);
        }
        else if (selector & 2)
            f::Read<SwappedBinaryReadTransfer>(bytes, *rd, options | kSwapEndianess);
        else
            f::Read<BinaryReadTransfer>(bytes, *rd, options);
        f::ExerciseRenderData(*rd);
        QUARN_DELETE(rd, kMemSprites);
    }
    return 0;
}
