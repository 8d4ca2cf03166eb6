#pragma once
// The scene component that puts one terrain data into the world at its game object's position:
// drawing settings, lightmap placement, registration with the terrain manager while active, and
// per camera one quadtree renderer and one detail renderer (a tree renderer joins when its module
// lands; until then a camera entry draws no trees). The manager drives the drawing. Main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"
#include "engine/terrain/TerrainData.h"

class Camera;
class Material;
class Mesh;
class ShaderPropertySheet;
class SplatMaterials;
class TerrainData;
class TerrainRenderer;
class DetailRenderer;
class TerrainTreeRenderer;


struct TerrainCameraRenderers
{
    Camera* camera;
    TerrainRenderer* terrainRenderer;
    TerrainTreeRenderer* treeRenderer; // empty when the terrain has no usable tree prototype
    DetailRenderer* detailRenderer;
    int32_t lastUsedFrame;
};

class Terrain : public Behaviour
{
public:
    static const int kVersion = 3;
    explicit Terrain(MemLabelId label);
    ~Terrain() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClass();
    void Reset() override;
    void CleanupBeforeDestroy() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;

    void SetTerrainData(int32_t id);
    int32_t GetTerrainDataID() const { return m_TerrainData; }
    TerrainData* GetTerrainData() const;
    TerrainCameraRenderers* GetCameraRenderers(Camera* camera, bool create);
    void HandleTerrainChanged(int32_t flags);
    void ApplyPendingChanges();
    void CollectGarbageRenderers();
    void ClearRenderers();
    void UpdateSplatMaterials();
    void SetLightmapIndices(uint32_t packed);
    uint32_t GetLightmapIndices() const { return uint32_t(m_LightmapIndex) | (uint32_t(m_LightmapIndexDynamic) << 16); }
    void SetLightmapST(const float st[4], int which);
    void GetEffectiveLightmapST(int which, float out[4]) const;
    AABB GetWorldBounds() const;
    Mesh* GetQuadMesh();
    Vector3f GetWorldPosition() const;
    SplatMaterials* GetSplatMaterials() const { return m_SplatMaterials; }
    const dynamic_array<TerrainCameraRenderers>& GetCameraEntries() const { return m_Renderers; }
    bool IsRegistered() const { return m_Registered; }
    void SetPropertyBlock(ShaderPropertySheet* sheet);
    int32_t GetPendingChanges() const { return m_PendingChanges; }

    // Set by the manager when the game object moved.
    Vector3f m_CachedPosition;
    bool m_HasCachedPosition = false;

    int32_t m_TerrainData = 0;
    float m_HeightmapPixelError;
    int32_t m_HeightmapMaximumLOD;
    float m_SplatMapDistance;
    float m_TreeDistance;
    float m_TreeBillboardDistance;
    float m_TreeCrossFadeLength;
    int32_t m_TreeMaximumFullLODCount;
    float m_DetailObjectDistance;
    float m_DetailObjectDensity;
    bool m_CastShadows;
    bool m_DrawHeightmap;
    bool m_DrawTreesAndFoliage;
    int32_t m_ReflectionProbeUsage;
    int32_t m_MaterialType;
    ColorRGBA32 m_LegacySpecular;
    float m_LegacyShininess;
    int32_t m_MaterialTemplate = 0;
    float m_LightmapTilingOffset[4];
    float m_LightmapTilingOffsetDynamic[4];
    uint16_t m_LightmapIndex;
    uint16_t m_LightmapIndexDynamic;
    float m_DynamicUVST[4];
    float m_ChunkDynamicUVST[4];
    bool m_BakeLightProbesForTrees;
    float m_TreeLODBiasMultiplier;
    bool m_DetailCollect;
    int32_t m_DrawFlags;
    // Left, right, bottom, top terrain components (instance ids), run time only.
    int32_t m_Neighbours[4] = {0, 0, 0, 0};

private:
    void SanitizeDistances();
    void FreeEntry(TerrainCameraRenderers& entry);
    SplatMaterials* m_SplatMaterials = nullptr;
    ShaderPropertySheet* m_PropertyBlock = nullptr;
    Mesh* m_QuadMesh = nullptr;
    int32_t m_PendingChanges = 0;
    bool m_Registered = false;
    dynamic_array<TerrainCameraRenderers> m_Renderers;
};

// The shader set of a material type (0..3): main, add pass, base map.
struct TerrainShaderNames;
const TerrainShaderNames* GetTerrainShaderNames(int32_t materialType);
