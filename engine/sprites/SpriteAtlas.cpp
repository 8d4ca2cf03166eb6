#include "engine/sprites/SpriteAtlas.h"

#include <cstring>
#include "engine/core/utility/SpookyHash.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteTransferTypes.h"

namespace spriteatlas_detail
{
// One stored map entry: the key and the packed data (104 bytes in the binary form).
struct StoredAtlasEntry
{
    SpriteRenderDataKey first;
    SpriteAtlasData second;
    static const uint64_t kMinimumStreamSize = 104;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredAtlasMap : dynamic_array<StoredAtlasEntry>
{
    explicit StoredAtlasMap(MemLabelId label) : dynamic_array<StoredAtlasEntry>(label) {}
};
} // namespace spriteatlas_detail

template <>
struct SerializeTraits<spriteatlas_detail::StoredAtlasMap>
    : SerializeContainerTraits<spriteatlas_detail::StoredAtlasMap>
{
    static const char* GetTypeString() { return "map"; }
};

uint32_t HashSpriteRenderDataKey(const SpriteRenderDataKey& key)
{
    uint8_t bytes[24];
    std::memcpy(bytes, key.first.data, 16);
    const uint64_t second = uint64_t(key.second);
    for (int i = 0; i < 8; ++i)
        bytes[16 + i] = uint8_t(second >> (8 * i));
    uint64_t h1 = 0, h2 = 0;
    SpookyHash::Hash128(bytes, sizeof(bytes), &h1, &h2);
    return uint32_t(h1) ^ uint32_t(h1 >> 32) ^ uint32_t(h2) ^ uint32_t(h2 >> 32);
}

template <typename TransferFunction>
void SpriteAtlasData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    StoredRectf rect(textureRect);
    StoredVector2f offset(textureRectOffset), atlasOffset(atlasRectOffset);
    StoredVector4f uvT(uvTransform);
    transfer.Transfer(rect, "textureRect");
    transfer.Transfer(offset, "textureRectOffset");
    transfer.Transfer(atlasOffset, "atlasRectOffset");
    transfer.Transfer(uvT, "uvTransform");
    transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
    transfer.Transfer(settingsRaw, "settingsRaw");
    if (transfer.IsReading())
    {
        textureRect = rect.Get();
        textureRectOffset = offset.Get();
        atlasRectOffset = atlasOffset.Get();
        uvTransform = uvT.Get();
    }
}
INSTANTIATE_TEMPLATE_TRANSFER(SpriteAtlasData)

SpriteAtlas::SpriteAtlas(MemLabelId label)
    : NamedObject(label), m_RenderDataMap(kMemSpriteAtlas, SpriteRenderDataKey(), SpriteAtlasData()),
      m_PackedSprites(label), m_PackedSpriteNamesToIndex(label), m_IsVariant(false)
{
}

SpriteAtlas::~SpriteAtlas() {}

const Type* SpriteAtlas::GetTypeRecord() const
{
    return &TypeStorage::SpriteAtlas;
}

const Type* SpriteAtlas::GetTypeStatic()
{
    return &TypeStorage::SpriteAtlas;
}

const SpriteAtlasData* SpriteAtlas::FindSpriteRenderData(const SpriteRenderDataKey& key) const
{
    if (m_RenderDataMap.Empty())
        return nullptr;
    return m_RenderDataMap.Find(key);
}

const SpriteAtlasData* SpriteAtlas::FindSpriteRenderData(const Sprite& sprite) const
{
    return FindSpriteRenderData(sprite.GetRenderDataKey());
}

template <typename TransferFunction>
void SpriteAtlas::TransferImpl(TransferFunction& transfer)
{
    namespace d = spriteatlas_detail;
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_PackedSprites, "m_PackedSprites");
    transfer.Align();
    transfer.Transfer(m_PackedSpriteNamesToIndex, "m_PackedSpriteNamesToIndex");
    transfer.Align();
    transfer.Align();
    d::StoredAtlasMap entries(kMemTempAlloc);
    if (transfer.IsWriting() || !transfer.IsReading())
    {
        entries.reserve(m_RenderDataMap.Size());
        m_RenderDataMap.ForEach([&](const SpriteRenderDataKey& key, const SpriteAtlasData& value)
                                { entries.push_back(d::StoredAtlasEntry{key, value}); });
    }
    transfer.Transfer(entries, "m_RenderDataMap");
    if (transfer.IsReading() && transfer.DidReadLastProperty())
    {
        // Entries with the empty marker's key are dropped; of duplicate keys the first stays.
        m_RenderDataMap.Clear();
        for (const d::StoredAtlasEntry& e : entries)
            m_RenderDataMap.Insert(e.first, e.second);
    }
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Align();
    transfer.Transfer(m_IsVariant, "m_IsVariant");
    transfer.Align();
}

void SpriteAtlas::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void SpriteAtlas::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void SpriteAtlas::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void SpriteAtlas::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void SpriteAtlas::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void SpriteAtlas::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_PackedSprites, "m_PackedSprites");
    for (uint32_t i = 0; i < m_RenderDataMap.BucketCount(); ++i)
    {
        if (!m_RenderDataMap.IsLive(i))
            continue;
        SpriteAtlasData& data = m_RenderDataMap.BucketAt(i).value;
        transfer.Transfer(data.texture, "texture");
        transfer.Transfer(data.alphaTexture, "alphaTexture");
    }
}
