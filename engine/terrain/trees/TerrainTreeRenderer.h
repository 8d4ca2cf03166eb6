#pragma once
// The trees of one terrain for one camera: every tree instance becomes instance renderers that
// take part in the camera's culling. Mesh trees get a legacy renderer each; LOD-group trees one
// renderer per renderer of their LODs (and a billboard), selected by a LOD group manager of the
// tree renderer's own and swayed by the tree wind through per-instance wind records. All instance
// renderers live in one block arena that a rebuild resets. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/BlockArena.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/Object.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"

class BillboardAsset;
class Camera;
class Material;
class Mesh;
class ShaderPropertySheet;
class SpeedTreeWindAsset;
struct TreeDatabase;
class TreeImposterRenderer;
class TreeIntermediateRenderer;
struct TreeInstance;
struct TreeSpatialNode;
struct Plane;
struct SpeedTreeLocalWind;

// A light of the tree lighting arrays: where it points (its forward axis) and its final colour.
struct TreeLight
{
    Vector3f forward;
    ColorRGBAf color;
};

// One renderer of a LOD-group prototype: the renderer, its place under the prefab's root and the
// LODs it belongs to (bit j: LOD j; LODs past the eighth are lost).
struct LODTreeRendererDesc
{
    int32_t renderer;
    Matrix4x4f localMatrix;
    uint8_t lodMask;
};

struct TreePrototypeCache
{
    Mesh* mesh = nullptr; // mesh trees
    dynamic_array<LODTreeRendererDesc> lodRenderers{kMemTerrain};
    int32_t windAssetID = 0;
    SpeedTreeWindAsset* windAsset = nullptr;
    int32_t billboardAssetID = 0;
    BillboardAsset* billboardAsset = nullptr;
};

// The wind of one LOD-tree instance whose prototype has a wind asset.
struct LODTreeWindRecord
{
    enum : uint8_t
    {
        kPrepared = 1,
        kWindFound = 2,
    };
    uint8_t preparedNow = 0;
    uint8_t preparedBefore = 0;
    uint16_t prototypeIndex = 0;
    AABB worldBounds;
    SpeedTreeWindAsset* windAsset = nullptr;
    SpeedTreeLocalWind* localWind = nullptr;
    SpeedTreeWindPhase phase{};
    ShaderPropertySheet* meshSheet = nullptr;
    ShaderPropertySheet* billboardSheet = nullptr;
};

// What GetWindSheet answers.
struct TreeWindSheet
{
    ShaderPropertySheet* sheet = nullptr;
    bool windFound = false;
    float windValue = 0.0f;
};

class TerrainTreeRenderer
{
public:
    TerrainTreeRenderer(TreeDatabase& database, const Vector3f& terrainPosition);
    ~TerrainTreeRenderer();
    TerrainTreeRenderer(const TerrainTreeRenderer&) = delete;
    TerrainTreeRenderer& operator=(const TerrainTreeRenderer&) = delete;

    // Whether the database has a prepared mesh or LOD-group tree: without one a tree renderer
    // stays empty (a terrain gets a new one once its tree data becomes usable).
    static bool HasUsablePrototype(const TreeDatabase& database);
    // Null when no prototype was usable: the tree renderer then draws nothing.
    TreeDatabase* GetDatabase() const { return m_Database; }
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    TreeImposterRenderer* GetImposter() const { return m_Imposter.get(); }
    int32_t GetCurrentLayer() const { return m_CurrentLayer; }
    void SetCurrentLayer(int32_t layer) { m_CurrentLayer = layer; }
    const Vector3f& GetTerrainSize() const { return m_TerrainSize; }
    const Vector3f& GetTerrainPosition() const { return m_TerrainPosition; }
    bool NeedsFullRebuild() const { return m_FullRebuild; }

    void CreateInstanceRenderers();
    void DestroyInstanceRenderers();
    // Re-resolves the caches' wind assets, billboard assets and meshes, passing changes on to the
    // wind records and the renderers.
    void RefreshPrototypeCaches();
    // Marks every instance renderer for rebuilding at the next drawing; the near list is emptied.
    void RequestFullRebuild();

    // Draws the camera's view of the mesh trees: meshes (with their per-instance properties) up to
    // the billboard start plus the cross-fade, billboards (whole far leaves as one mesh each,
    // loose ones sorted far to near) up to the tree distance; publishes the first four lights.
    // `ignored` is the terrain's full-LOD count, which the trees do not use.
    void Render(Camera& camera, const TreeLight* lights, int32_t lightCount, int32_t ignored, int32_t layer,
                float treeDistance, float billboardDistance, float crossFadeLength);
    // A new spatial tree of mesh-tree instances (its leaves' billboard meshes dropped with the old
    // one); the near list is emptied and every instance renderer rebuilt at the next drawing.
    void RebuildSpatialTree(size_t leafSize);
    const TreeSpatialNode* GetSpatialTree() const { return m_SpatialTree.get(); }
    const dynamic_array<TreeSpatialNode*>& GetVisibleLeaves() const { return m_VisibleLeaves; }
    const dynamic_array<int32_t>& GetLooseBillboards() const { return m_LooseBillboards; }
    const std::vector<Mesh*>& GetLooseBillboardMeshes() const { return m_LooseMeshes; }
    const ShaderPropertySheet& GetBillboardProperties() const { return m_BillboardProperties; }
    // The billboard start S and cross-fade F of the last render call.
    float GetBillboardStart() const { return m_BillboardStart; }
    float GetCrossFade() const { return m_CrossFade; }

    void SetLightProbeRange(int32_t base, int32_t count);
    // Appends the near list's legacy nodes and every LOD node with their bounds; the wind records'
    // prepared marks move on to "before".
    void CollectSceneNodes(dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds);
    // Prepares the wind of the visible LOD and billboard renderers not yet marked (play mode only).
    // (The nodes may come from several tree renderers: each renderer asks its own.)
    static void PrepareVisibleRenderers(const dynamic_array<int32_t>& visible, const RendererSceneNode* nodes,
                                        uint8_t* marks);
    TreeWindSheet GetWindSheet(int32_t record, bool billboard);

    LODGroupManager& GetLODGroupManager() { return m_LODGroupManager; }
    float GetLODBiasMultiplier() const { return m_LODBiasMultiplier; }
    void SetLODBiasMultiplier(float multiplier) { m_LODBiasMultiplier = multiplier; }

    // Index of instance j's legacy node (mesh trees) or first LOD node (LOD trees); -1 without one.
    const dynamic_array<int32_t>& GetNodeIndex() const { return m_NodeIndex; }
    const dynamic_array<RendererSceneNode>& GetLegacyNodes() const { return m_LegacyNodes; }
    const dynamic_array<AABB>& GetLegacyBounds() const { return m_LegacyBounds; }
    const dynamic_array<RendererSceneNode>& GetLODNodes() const { return m_LODNodes; }
    const dynamic_array<AABB>& GetLODBounds() const { return m_LODBounds; }
    dynamic_array<LODTreeWindRecord>& GetWindRecords() { return m_WindRecords; }
    const std::vector<TreePrototypeCache>& GetPrototypeCaches() const { return m_Caches; }
    dynamic_array<int32_t>& GetNearList() { return m_NearList; }
    const BlockArena& GetArena() const { return m_Arena; }

private:
    bool HasUsablePrototype() const { return m_Database != nullptr && HasUsablePrototype(*m_Database); }
    void BuildPrototypeCaches();
    void CreateLegacyTreeRenderer(int32_t instanceIndex);
    void CreateLODTreeRenderers(int32_t instanceIndex);
    Vector3f WorldPosition(const TreeInstance& instance) const;
    void ApplyLightProbeRange(TreeIntermediateRenderer& renderer) const;
    RendererSceneNode MakeNode(TreeIntermediateRenderer& renderer, const TreeInstance& instance) const;
    void Walk(TreeSpatialNode* node, const Vector3f& cameraPosition, const Plane* planes, float near2,
              float far2);
    void WalkTrees(TreeSpatialNode& leaf, const Vector3f& cameraPosition, const Plane* planes, float near2,
                   float far2);
    void DestroyLeafMesh(TreeSpatialNode& leaf);
    void DestroyBillboardMeshes();
    void DrawMesh(Mesh* mesh, int32_t layer, Camera& camera);
    void SetBillboardCameraProperties(const Vector3f& cameraPosition, float distance);
    void PrepareNearTrees(const Vector3f& cameraForward, int32_t layer, float near2);

    TreeDatabase* m_Database = nullptr;
    Material* m_BillboardMaterial = nullptr;
    Vector3f m_TerrainSize{0.0f, 0.0f, 0.0f};
    int32_t m_CurrentLayer = -1;
    Vector3f m_TerrainPosition{0.0f, 0.0f, 0.0f};
    dynamic_array<int32_t> m_NearList{kMemTerrain};
    std::unique_ptr<TreeImposterRenderer> m_Imposter;
    int32_t m_ColorSpace = 0;
    BlockArena m_Arena{kMemTerrain};
    bool m_FullRebuild = false;
    dynamic_array<int32_t> m_NodeIndex{kMemTerrain};
    dynamic_array<RendererSceneNode> m_LegacyNodes{kMemTerrain};
    dynamic_array<AABB> m_LegacyBounds{kMemTerrain};
    int32_t m_LightProbeBase = -1;
    int32_t m_LightProbeCount = 0;
    LODGroupManager m_LODGroupManager{kMemTerrain};
    float m_LODBiasMultiplier = 1.0f;
    dynamic_array<LODTreeWindRecord> m_WindRecords{kMemTerrain};
    dynamic_array<RendererSceneNode> m_LODNodes{kMemTerrain};
    dynamic_array<AABB> m_LODBounds{kMemTerrain};
    std::vector<TreePrototypeCache> m_Caches;
    std::unique_ptr<TreeSpatialNode> m_SpatialTree;
    dynamic_array<TreeSpatialNode*> m_VisibleLeaves{kMemTerrain};
    dynamic_array<int32_t> m_LooseBillboards{kMemTerrain};
    // The loose billboards in meshes of at most kMaxBillboardTreesPerMesh trees.
    std::vector<Mesh*> m_LooseMeshes;
    dynamic_array<float> m_TreeDistances{kMemTerrain}; // squared, per instance, of the last walk
    ShaderPropertySheet m_BillboardProperties{kMemTerrain};
    float m_BillboardStart = 0.0f;
    float m_CrossFade = 0.0f;
};
