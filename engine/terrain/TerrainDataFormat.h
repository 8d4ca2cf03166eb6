#pragma once
// The stored blocks of a terrain data: splat layers, detail layers and patches, tree instances and
// prototypes (the tree store's two arrays, stored inline in the detail block) and their transfer in
// every kind. Include only where a Transfer is instantiated (TerrainData.cpp, tests, fuzz).
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/serialize/SerializeTraits.h"
#include "engine/object/serialize/TypeTree.h"

namespace terrainfields
{
inline constexpr char kTexture2DReference[] = "PPtr<Texture2D>";
inline constexpr char kGameObjectReference[] = "PPtr<GameObject>";

template <const char* TypeName>
struct ReferenceField
{
    int32_t* instanceID;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

template <class TransferFunction, const char* TypeName>
void TransferReference(TransferFunction& transfer, int32_t& instanceID, const char* name)
{
    ReferenceField<TypeName> field{&instanceID};
    transfer.Transfer(field, name);
}

struct Vector2Field
{
    Vector2f* value;
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferAsColorFlag);
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
    }
};

struct Vector3Field
{
    Vector3f* value;
    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferAsColorFlag);
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
        transfer.Transfer(value->z, "z");
    }
};

struct Vector4Field
{
    Vector4f* value;
    static const char* GetTypeString() { return "Vector4f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferAsColorFlag);
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
        transfer.Transfer(value->z, "z");
        transfer.Transfer(value->w, "w");
    }
};

struct ColorFloatField
{
    ColorRGBAf* value;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferAsColorFlag);
        transfer.Transfer(value->r, "r");
        transfer.Transfer(value->g, "g");
        transfer.Transfer(value->b, "b");
        transfer.Transfer(value->a, "a");
    }
};

// A 32-bit colour: one "rgba" word whose bytes in the data are r, g, b, a in this order.
struct Color32Field
{
    ColorRGBA32* value;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba;
        std::memcpy(&rgba, value, 4);
        // A byte-swapping transfer turns the word around; turning it first keeps the stored bytes
        // the colour's own, in order, in either byte order.
        if (transfer.ConvertEndianess())
            rgba = (rgba >> 24) | ((rgba >> 8) & 0xFF00u) | ((rgba << 8) & 0xFF0000u) | (rgba << 24);
        transfer.Transfer(rgba, "rgba", kHideInEditorMask);
        if (transfer.ConvertEndianess())
            rgba = (rgba >> 24) | ((rgba >> 8) & 0xFF00u) | ((rgba << 8) & 0xFF0000u) | (rgba << 24);
        if (transfer.IsReading())
            std::memcpy(static_cast<void*>(value), &rgba, 4);
    }
};

struct AABBField
{
    AABB* value;
    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Vector3Field center{&value->center};
        Vector3Field extent{&value->extent};
        transfer.Transfer(center, "m_Center");
        transfer.Transfer(extent, "m_Extent");
    }
};

// An element of a vector of texture references.
struct Texture2DReference
{
    int32_t instanceID = 0;
    // Made by the terrain data at load, never stored: such a texture goes with the data.
    bool created = false;
    static constexpr uint64_t kMinimumStreamSize = 12;
    static const char* GetTypeString() { return kTexture2DReference; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};

// An element of a vector of 3-vectors (its node marked like every vector's).
struct Vector3Element
{
    Vector3f value{0.0f, 0.0f, 0.0f};
    static constexpr uint64_t kMinimumStreamSize = 12;
    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Vector3Field field{&value};
        field.Transfer(transfer);
    }
};

// A vector of values followed by the padding to 4 bytes.
template <class TransferFunction, class Container>
void TransferAlignedArray(TransferFunction& transfer, Container& data, const char* name)
{
    transfer.Transfer(data, name);
    transfer.Align();
}
} // namespace terrainfields

// One texture layer (60 bytes stored).
struct SplatPrototype
{
    int32_t texture = 0;
    int32_t normalMap = 0;
    Vector2f tileSize{15.0f, 15.0f};
    Vector2f tileOffset{0.0f, 0.0f};
    Vector4f specularMetallic{0.0f, 0.0f, 0.0f, 0.0f};
    float smoothness = 0.0f;

    static constexpr uint64_t kMinimumStreamSize = 60;
    static const char* GetTypeString() { return "SplatPrototype"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        using namespace terrainfields;
        TransferReference<TransferFunction, kTexture2DReference>(transfer, texture, "texture");
        TransferReference<TransferFunction, kTexture2DReference>(transfer, normalMap, "normalMap");
        Vector2Field size{&tileSize}, offset{&tileOffset};
        transfer.Transfer(size, "tileSize");
        transfer.Transfer(offset, "tileOffset");
        Vector4Field specular{&specularMetallic};
        transfer.Transfer(specular, "specularMetallic");
        transfer.Transfer(smoothness, "smoothness");
    }
};

struct SplatDatabaseData
{
    dynamic_array<SplatPrototype> m_Splats{kMemTerrain};
    dynamic_array<terrainfields::Texture2DReference> m_AlphaTextures{kMemTerrain};
    int32_t m_AlphamapResolution = 512;
    int32_t m_BaseMapResolution = 512;
    int32_t m_ColorSpace = -1;
    bool m_MaterialRequiresMetallic = true;
    bool m_MaterialRequiresSmoothness = true;

    static const char* GetTypeString() { return "SplatDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct DetailPatch
{
    AABB bounds{Vector3f(), Vector3f()};
    dynamic_array<uint8_t> layerIndices{kMemTerrain};
    dynamic_array<uint8_t> numberOfObjects{kMemTerrain};
    // Set when the patch's counts changed (not stored): detail renderers drop its meshes.
    bool dirty = false;

    // Bounds and two counts.
    static constexpr uint64_t kMinimumStreamSize = 32;
    static const char* GetTypeString() { return "DetailPatch"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        terrainfields::AABBField box{&bounds};
        transfer.Transfer(box, "bounds");
        terrainfields::TransferAlignedArray(transfer, layerIndices, "layerIndices");
        terrainfields::TransferAlignedArray(transfer, numberOfObjects, "numberOfObjects");
    }
};

// One detail layer (92 bytes stored).
struct DetailPrototype
{
    int32_t prototype = 0;
    int32_t prototypeTexture = 0;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBAf healthyColor{67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f};
    ColorRGBAf dryColor{205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f};
    float lightmapFactor = 1.0f;
    int32_t renderMode = 2;
    int32_t usePrototypeMesh = 0;
    // The source geometry generated from the prototype at run time (not stored).
    dynamic_array<Vector3f> vertices{kMemTerrain};
    dynamic_array<Vector3f> normals{kMemTerrain};
    dynamic_array<Vector2f> uvs{kMemTerrain};
    dynamic_array<ColorRGBA32> colors{kMemTerrain};
    dynamic_array<uint16_t> triangles{kMemTerrain};
    // ClearDetailPrototypeMesh (DetailDatabase.h).
    void ClearGeneratedGeometry();

    static constexpr uint64_t kMinimumStreamSize = 92;
    static const char* GetTypeString() { return "DetailPrototype"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One tree (36 bytes stored; a new one is all zero).
struct TreeInstance
{
    Vector3f position{0.0f, 0.0f, 0.0f};
    float widthScale = 0.0f;
    float heightScale = 0.0f;
    float rotation = 0.0f;
    ColorRGBA32 color;
    ColorRGBA32 lightmapColor;
    int32_t index = 0;

    static constexpr uint64_t kMinimumStreamSize = 36;
    static const char* GetTypeString() { return "TreeInstance"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        terrainfields::Vector3Field p{&position};
        transfer.Transfer(p, "position");
        transfer.Transfer(widthScale, "widthScale");
        transfer.Transfer(heightScale, "heightScale");
        transfer.Transfer(rotation, "rotation");
        terrainfields::Color32Field c{&color}, l{&lightmapColor};
        transfer.Transfer(c, "color");
        transfer.Transfer(l, "lightmapColor");
        transfer.Transfer(index, "index");
    }
};

// One kind of tree (16 bytes stored).
struct TreePrototypeData
{
    int32_t prefab = 0;
    float bendFactor = 1.0f;

    static constexpr uint64_t kMinimumStreamSize = 16;
    static const char* GetTypeString() { return "TreePrototype"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        terrainfields::TransferReference<TransferFunction, terrainfields::kGameObjectReference>(transfer, prefab,
                                                                                                "prefab");
        transfer.Transfer(bendFactor, "bendFactor");
    }
};

// The tree store (TreeDatabase.h) owns the two tree arrays the detail block transfers.
struct TreeDatabase;

struct DetailDatabaseData
{
    dynamic_array<DetailPatch> m_Patches{kMemTerrain};
    dynamic_array<DetailPrototype> m_DetailPrototypes{kMemTerrain};
    int32_t m_PatchCount = 0;
    int32_t m_PatchSamples = 8;
    dynamic_array<terrainfields::Vector3Element> m_RandomRotations{kMemTerrain};
    ColorRGBAf WavingGrassTint{0.7f, 0.6f, 0.5f, 0.0f};
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    TreeDatabase* m_TreeStore = nullptr;
    dynamic_array<terrainfields::Texture2DReference> m_PreloadTextureAtlasData{kMemTerrain};

    static const char* GetTypeString() { return "DetailDatabase"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
