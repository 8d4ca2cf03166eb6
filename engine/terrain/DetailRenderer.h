#pragma once
// One terrain's detail objects for one camera: the patches near enough and in view, one mesh
// per patch and render mode built on first need and cached (with the density it was built at),
// the three detail materials and their shared per-frame properties, and one one-frame mesh
// renderer per visible patch mesh.
#include <cstdint>
#include <map>
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/terrain/PooledMap.h"

class Camera;
class Material;
class Mesh;
class TerrainData;

class DetailRenderer
{
public:
    static constexpr int kRenderModeCount = 3;
    struct CachedPatch
    {
        Mesh* mesh = nullptr;
        bool visible = false;
        bool empty = false;
        bool built = false;
        int32_t lastUsed = 0;
        int32_t px = 0, pz = 0;
    };
    // Entries come and go every frame: their nodes come from the shared node pool.
    typedef PooledMap<CachedPatch> PatchCache;

    DetailRenderer(int32_t terrainDataID, const Vector3f& terrainPosition);
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    // flags bit 0: visit the near range only and drop the patches it did not use.
    void Render(Camera& camera, int32_t layer, uint32_t flags, float viewDistance, float density);
    CachedPatch& GetOrBuildPatch(int px, int pz, int renderMode, float density);
    // Deletes the materials and the cached meshes (entries stay, marked unbuilt).
    void ReleaseResources();
    void ClearCaches();
    // Erases the cached patches whose detail patch is marked dirty.
    void DropDirtyPatches();

    void SetTerrainPosition(const Vector3f& position) { m_TerrainPosition = position; }
    void SetLightmapIndices(uint16_t baked, uint16_t dynamic);
    void SetLightmapScaleOffset(const Vector4f& st, int which);
    const PatchCache& GetCache(int renderMode) const { return m_Patches[renderMode]; }
    Material* GetMaterial(int renderMode) const { return m_Materials[renderMode]; }
    int32_t GetFrameCounter() const { return m_FrameCounter; }
    float GetWaveTime() const { return m_WaveTime; }

private:
    TerrainData* ResolveData() const;

    Material* m_Materials[kRenderModeCount] = {nullptr, nullptr, nullptr};
    int32_t m_TerrainData;
    Vector3f m_TerrainSize;
    uint16_t m_LightmapIndices[2] = {0xFFFF, 0xFFFF};
    Vector4f m_LightmapST[2] = {Vector4f(1.0f, 1.0f, 0.0f, 0.0f), Vector4f(1.0f, 1.0f, 0.0f, 0.0f)};
    PatchCache m_Patches[kRenderModeCount];
    Vector3f m_TerrainPosition;
    int32_t m_FrameCounter = 0;
    float m_WaveTime = 0.0f;
};
