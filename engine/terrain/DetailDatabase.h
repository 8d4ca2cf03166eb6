#pragma once
// The detail block of a terrain data at run time: each detail prototype's source geometry (a mesh
// copied from its prefab, or an upright quad for a grass texture), the one texture atlas of the
// prototypes' textures with their uvs moved into it, and the removal of patch layers naming no
// prototype. The atlas of the stored preload list may be packed on the loading thread; the main
// thread finishes it.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/TextureAtlas.h"
#include "engine/terrain/TerrainDataFormat.h"

class Texture2D;
class TerrainData;
class Mesh;

// The detail limits a terrain data accepts.
constexpr int32_t kMinimumDetailResolutionPerPatch = 8;
constexpr int32_t kMaximumDetailResolutionPerPatch = 1000;
constexpr int32_t kMaximumDetailPatchCount = 10000;

// Empties the generated positions, uvs, colours and triangles (their storage stays); the normals
// are kept.
void ClearDetailPrototypeMesh(DetailPrototype& prototype);

class DetailDatabase : public DetailDatabaseData
{
public:
    explicit DetailDatabase(TerrainData* owner) : m_Owner(owner) {}
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    // Rebuilds every prototype's geometry and the atlas (an atlas packed while loading is given
    // its instance id and uploaded instead).
    void RefreshPrototypes();
    // One texture per prototype (null where the prototype is unusable, with its reason logged).
    void SetupPrototypes(dynamic_array<Texture2D*>& textures);
    void RemapPrototypeUVs(const PackRect* rects);
    // Erases patch layers whose prototype does not exist, one error per index.
    void RemoveInvalidLayers();
    // Makes the patch list and each patch's counts fit the stored sizes (samples per patch within
    // 1..1000, patches = count squared, counts = layers x samples squared), with an error.
    void RepairPatches();
    // Loading-thread half of the atlas: packs the stored preload list into a new atlas (without
    // an instance id), nothing when any entry is missing or not a texture.
    void PrepareTextureAtlas();
    void CreateAtlasFromPreloadedTextures() { PrepareTextureAtlas(); }
    // Sets the atlas's colour space from the textures and packs them, one rectangle each.
    void PackTextureAtlas(Texture2D* const* textures, PackRect* rects, int count, bool upload);
    // Destroys the atlas (the owner's clean-up).
    void ReleaseAtlas();

    // Patch meshes (DetailPatchMesh.cpp): every instance of every layer of one render mode baked
    // into one mesh in the terrain's local space, at most kMaxPatchVertices vertices.
    static constexpr int kMaxPatchVertices = 65000;
    // The vertices and indices of a patch's mesh of a mode at a density (0..1), with the budget
    // warning when a layer would exceed it.
    void CountPatchGeometry(const DetailPatch& patch, int renderMode, float density, int& vertexCount,
                            int& indexCount) const;
    // A new hidden mesh, or null when the patch has nothing of the mode.
    Mesh* BuildPatchMesh(int px, int pz, const Vector3f& terrainSize, int renderMode, float density);
    void FillPatchMesh(Mesh& mesh, int px, int pz, const Vector3f& terrainSize, int renderMode, int vertexCount,
                       int indexCount, float density);
    // The generator every cell reseeds (xorshift128), so rebuilding a patch gives the same mesh.
    void SeedRandom(uint32_t seed);
    uint32_t DrawRandom();
    // (w & 0x7FFFFF) / 8388607: 0..1, both ends possible.
    float DrawUnitRandom() { return float(DrawRandom() & 0x7FFFFFu) / 8388607.0f; }
    const uint32_t* GetRandomState() const { return m_Random; }

    Texture2D* GetAtlasTexture() const { return m_AtlasTexture; }
    bool HasPreloadedRects() const { return m_PreloadedAtlasRects.size() != 0; }
    void SetDirty() { m_PrototypesDirty = true; }
    bool IsDirty() const { return m_PrototypesDirty; }

private:
    int32_t OwnerInstanceID() const;

    TerrainData* m_Owner;
    uint32_t m_Random[4] = {0u, 1u, 1812433254u, 1900727103u};
    bool m_PrototypesDirty = true;
    Texture2D* m_AtlasTexture = nullptr;
    // One rectangle per preload entry between the loading-thread packing and the refresh.
    dynamic_array<PackRect> m_PreloadedAtlasRects{kMemGfxThread};
};
