#pragma once
// The terrain module's single service object: the registered terrains in order of registration,
// drawn for each camera when it culls (levels, neighbour links, stitching, patch renderers), and
// the other modules' terrain questions. Made at start-up, gone at shutdown. Main thread.
#include <cstdint>
#include <list>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/object/ModuleInterfaces.h"

class LODGroupManager;
class Mesh;
struct CullingRendererList;

class TerrainManager : public ITerrainManager
{
public:
    TerrainManager();
    ~TerrainManager() override;

    void* GetHeightfieldShape(Heightmap& heightmap) override;
    void GetHeightmapSize(const Heightmap& heightmap, float out[3]) override;
    bool SampleHeight(Object* terrainData, const Vector3f& terrainPosition, const Vector3f& worldPosition,
                      float& outHeight) override;
    void CullAllTerrains(Camera& camera, const CullingParameters& parameters) override;
    void ResetLightmaps() override;
    void AddTerrain(Terrain* terrain) override;
    void RemoveTerrain(Terrain* terrain) override;
    Terrain* GetFirstTerrain() override;
    void ReleaseGeometry() override;
    Material* GetBaseMapMaterial(Terrain& terrain) override;
    void GetWorldBounds(Terrain& terrain, float outCenter[3], float outExtent[3]) override;
    Object* GetTerrainData(Terrain& terrain) override;
    void ShiftLightmapIndices(int32_t firstStatic, int32_t staticOffset, int32_t firstDynamic,
                              int32_t dynamicOffset) override;
    GameObject* CreateTerrainGameObject(Object* terrainData) override;
    bool SampleHeightAt(int32_t terrainInstanceID, const Vector3f& worldPosition, float& outHeight) override;
    bool ResolveProbeAnchor(GameObject& anchor, float outCenter[3], float outExtent[3], int32_t& forcedIndex,
                            int32_t& forcedImportance) override;

    // Adds the offsets to the indices of the terrains among these objects (loaded ones only).
    void ShiftLightmapIndicesOf(const int32_t* instanceIDs, size_t count, int32_t staticOffset, int32_t dynamicOffset);
    const std::list<Terrain*>& GetTerrainList() const { return m_Terrains; }
    // One mesh per finest patch, z outer and x inner, named "<data name>[x][z]"; false for
    // anything but a terrain data.
    bool CreatePatchMeshes(Object* terrainData, const Vector3f& position, dynamic_array<Mesh*>& out);

    // The tree scene nodes of the last culled camera's terrains (culling list 3; an empty list for
    // another camera), their LOD group managers by id, and the wind of the visible ones.
    void FillTreeCullingList(const Camera& camera, CullingRendererList& out);
    void CollectTreeLODManagers(const Camera* camera, dynamic_array<LODGroupManager*>& out) const;
    void PrepareVisibleTrees(const dynamic_array<int32_t>& visible);
    const dynamic_array<RendererSceneNode>& GetTreeNodes() const { return m_TreeNodes; }

private:
    std::list<Terrain*> m_Terrains;
    const Camera* m_TreeCamera = nullptr;
    dynamic_array<RendererSceneNode> m_TreeNodes{kMemTerrain};
    dynamic_array<AABB> m_TreeBounds{kMemTerrain};
    dynamic_array<uint8_t> m_TreeVisibility{kMemTerrain};
    dynamic_array<uint8_t> m_TreePrepared{kMemTerrain};
};

// The manager while it exists (start-up to shutdown), else null.
TerrainManager* GetTerrainManager();
// The module's start-up and shutdown steps (tests call them themselves).
void InitializeTerrainManager();
void CleanupTerrainManager();
