#pragma once
// The sprite atlas asset (class 687078895): the packed render data of many sprites under their
// render-data keys, the tag the atlas manager matches, a variant flag and the packed sprites'
// references and names.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/OpenHashMap.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/NamedObject.h"
#include "engine/sprites/SpriteRenderDataKey.h"

class Sprite;
class Texture2D;

// The packed render data of one sprite.
struct SpriteAtlasData
{
    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect;
    Vector2f textureRectOffset;
    Vector2f atlasRectOffset;
    Vector4f uvTransform;
    float downscaleMultiplier = 0.0f;
    uint32_t settingsRaw = 0;

    static const char* GetTypeString() { return "SpriteAtlasData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// SpookyHash (V2, seeds 0) over the key's 24 bytes; the four result words folded by XOR.
uint32_t HashSpriteRenderDataKey(const SpriteRenderDataKey& key);
struct SpriteRenderDataKeyHasher
{
    uint32_t operator()(const SpriteRenderDataKey& key) const { return HashSpriteRenderDataKey(key); }
};
struct SpriteRenderDataKeyEqual
{
    bool operator()(const SpriteRenderDataKey& a, const SpriteRenderDataKey& b) const { return a == b; }
};
typedef OpenHashMap<SpriteRenderDataKey, SpriteAtlasData, SpriteRenderDataKeyHasher, SpriteRenderDataKeyEqual>
    SpriteRenderDataMap;

class SpriteAtlas : public NamedObject
{
public:
    explicit SpriteAtlas(MemLabelId label);
    ~SpriteAtlas() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    // The packed data stored under the sprite's key, or null (valid until the next read).
    const SpriteAtlasData* FindSpriteRenderData(const Sprite& sprite) const;
    const SpriteAtlasData* FindSpriteRenderData(const SpriteRenderDataKey& key) const;

    SpriteRenderDataMap& GetRenderDataMap() { return m_RenderDataMap; }
    const SpriteRenderDataMap& GetRenderDataMap() const { return m_RenderDataMap; }
    dynamic_array<PPtr<Sprite>>& GetPackedSprites() { return m_PackedSprites; }
    dynamic_array<core::string>& GetPackedSpriteNames() { return m_PackedSpriteNamesToIndex; }
    const core::string& GetTag() const { return m_Tag; }
    void SetTag(const char* tag) { m_Tag = tag; }
    bool IsVariant() const { return m_IsVariant; }
    void SetIsVariant(bool v) { m_IsVariant = v; }

private:
    SpriteRenderDataMap m_RenderDataMap;
    dynamic_array<PPtr<Sprite>> m_PackedSprites;
    dynamic_array<core::string> m_PackedSpriteNamesToIndex;
    core::string m_Tag;
    bool m_IsVariant;
};
