// Writes the seed corpus of the sprite atlas fuzz target: an atlas with packed sprites, names and
// three map entries, an empty atlas, a sprite render data with a quad mesh, and a polygon sprite
// with tags and two physics outlines, each behind its selector bytes (run by hand when the classes grow): make_sprite_atlas_seeds <corpus folder>.
#include <cstdio>
#include <cstring>
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteRenderData.h"

namespace spriteatlasseeds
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

template <typename T>
dynamic_array<uint8_t> Write(T& value)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    MemoryCacheWriter cacher(out);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return out;
}

void Save(const std::string& folder, const char* name, uint8_t selector, const dynamic_array<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(&selector, 1, 1, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
} // namespace spriteatlasseeds

int main(int argc, char** argv)
{
    namespace s = spriteatlasseeds;
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();

    SpriteAtlas* atlas = QUARN_NEW(SpriteAtlas, kMemSpriteAtlas)(kMemSpriteAtlas);
    atlas->SetTag("ui");
    atlas->SetIsVariant(true);
    atlas->GetPackedSprites().push_back(PPtr<Sprite>(2));
    atlas->GetPackedSprites().push_back(PPtr<Sprite>(4));
    atlas->GetPackedSpriteNames().push_back(core::string("hero"));
    atlas->GetPackedSpriteNames().push_back(core::string("coin"));
    for (uint32_t i = 1; i <= 3; ++i)
    {
        SpriteRenderDataKey key;
        key.first = GUID(i, 0x1234u, 0x5678u, i * 7u);
        key.second = int64_t(i) << 33;
        SpriteAtlasData data;
        data.textureRect = Rectf(float(i) * 8, 0, 8, 8);
        data.textureRectOffset = Vector2f(1, 1);
        data.atlasRectOffset = Vector2f(float(i), 0);
        data.uvTransform = Vector4f(100, 4, 100, 4);
        data.downscaleMultiplier = 1.0f;
        data.settingsRaw = 3u | (i << 2);
        atlas->GetRenderDataMap().Insert(key, data);
    }
    const dynamic_array<uint8_t> atlasBytes = s::Write(*atlas);
    s::Save(folder, "atlas", 0, atlasBytes);
    s::Save(folder, "atlas-typetree", 4, atlasBytes);
    s::Save(folder, "atlas-option", 8, atlasBytes);
    s::Save(folder, "atlas-swapped", 2, atlasBytes);
    SpriteAtlas* empty = QUARN_NEW(SpriteAtlas, kMemSpriteAtlas)(kMemSpriteAtlas);
    s::Save(folder, "atlas-empty", 0, s::Write(*empty));
    QUARN_DELETE(empty, kMemSpriteAtlas);
    QUARN_DELETE(atlas, kMemSpriteAtlas);

    SpriteRenderData* rd = QUARN_NEW(SpriteRenderData, kMemSprites)();
    SharedMeshData* mesh = rd->AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(4, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    const float v[4][5] = {{-1, -1, 0, 0, 0}, {-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, -1, 0, 1, 0}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        std::memcpy(mesh->vertexData.GetChannelPointer(kShaderChannelVertex, i).data, v[i], 12);
        std::memcpy(mesh->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i).data, v[i] + 3, 8);
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    mesh->indexBuffer.resize_uninitialized(12);
    std::memcpy(mesh->indexBuffer.data(), indices, 12);
    SubMesh sm;
    sm.indexCount = 6;
    sm.vertexCount = 4;
    mesh->subMeshes.push_back(sm);
    mesh->Release();
    rd->textureRect = Rectf(0, 0, 32, 32);
    rd->uvTransform = Vector4f(16, 16, 16, 16);
    rd->settingsRaw = 1u << 2;
    const dynamic_array<uint8_t> rdBytes = s::Write(*rd);
    s::Save(folder, "renderdata", 1, rdBytes);
    s::Save(folder, "renderdata-typetree", 5, rdBytes);
    s::Save(folder, "renderdata-swapped", 3, rdBytes);

    Sprite* sprite = QUARN_NEW(Sprite, kMemSprites)(kMemSprites);
    sprite->SetName("hero");
    sprite->SetRect(Rectf(0, 0, 32, 32));
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    sprite->SetPixelsToUnits(16);
    sprite->SetIsPolygon(true);
    sprite->GetAtlasTags().push_back(core::string("ui"));
    sprite->GetRenderData() = *rd;
    dynamic_array<dynamic_array<Vector2f>>& shape = sprite->GetPhysicsShape();
    shape.resize(2);
    for (int i = 0; i < 3; ++i)
        shape[0].push_back(Vector2f(float(i), float(i * i)));
    for (int i = 0; i < 5; ++i)
        shape[1].push_back(Vector2f(float(-i), 0.5f));
    const dynamic_array<uint8_t> spriteBytes = s::Write(*sprite);
    s::Save(folder, "sprite", 16, spriteBytes);
    s::Save(folder, "sprite-typetree", 20, spriteBytes);
    s::Save(folder, "sprite-option", 24, spriteBytes);
    s::Save(folder, "sprite-swapped", 18, spriteBytes);
    // The same sprite traced from its (absent) texture instead of its mesh.
    sprite->SetIsPolygon(false);
    s::Save(folder, "sprite-traced", 16, s::Write(*sprite));
    QUARN_DELETE(sprite, kMemSprites);
    QUARN_DELETE(rd, kMemSprites);
    return 0;
}
