#pragma once
// The height field of one terrain drawn for one camera: a node per patch of every level, the
// levels chosen each frame from the camera distance and the patches' errors, neighbouring
// terrains linked so that seams agree, and drawn patches kept within one level of each other
// (edge masks select one of 16 cached stitching index lists). Main thread only.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/terrain/Heightmap.h"

class GfxBuffer;

// One device buffer shared by reference count: the terrain renderer holds one, render nodes of
// frames still being drawn hold others. The last release deletes the buffer through the device.
struct TerrainGeometryBuffer
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    GfxBuffer* buffer;

    // A holder with one reference around a new device buffer (null buffer without a device).
    static TerrainGeometryBuffer* Create(GfxBuffer* buffer);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

enum TerrainPatchState : uint32_t
{
    kPatchUndecided = 0,
    kPatchSplit = 1,
    kPatchDrawn = 2
};

enum TerrainPatchFlags : uint8_t
{
    kPatchNear = 1,
    kPatchRebuildVertices = 2,
    kPatchReselectIndices = 4
};

struct TerrainPatchNode
{
    TerrainGeometryBuffer* indexBuffer = nullptr;  // borrowed from the renderer's cache
    TerrainGeometryBuffer* vertexBuffer = nullptr; // owned
    uint32_t edgeMask = 0;
    float error = 0.0f;
    uint32_t state = kPatchUndecided;
    uint32_t previousState = kPatchUndecided;
    int32_t x = 0, z = 0, level = 0;
    AABB bounds;
    uint8_t flags = 0;
};

// What level selection needs of a camera.
struct TerrainLodView
{
    Vector3f position;
    float fieldOfView = 60.0f; // degrees
    float nearClip = 0.3f;
    float pixelHeight = 1.0f;
};

class Camera;
class QuadTreeNodeRenderer;
class QuadTreeNodeEmitter;
class IntermediateRenderer;
class Transform;
class VertexFormat;
class ShaderPropertySheet;
class MemoryPool;

struct TerrainDrawParameters
{
    Camera* camera = nullptr;
    int32_t layer = 0;
    bool castShadows = true;
    int32_t reflectionProbeUsage = 0;
    Transform* probeAnchor = nullptr;
    const int32_t* materials = nullptr; // instance ids of the pass materials
    int32_t materialCount = 0;
    int32_t baseMapMaterial = 0;
};

// Cached 16-bit index strips of a 17 x 17 patch per edge mask (built once per process).
struct TerrainPatchIndices
{
    int32_t count;
    const uint16_t* indices;
};
TerrainPatchIndices GetPatchIndices(uint32_t edgeMask);
// The triangle list of an edge mask before it becomes a strip (what the strip must hold).
void BuildPatchTriangleList(uint32_t edgeMask, dynamic_array<int32_t>& out);
void ReleasePatchIndices();
class Mesh;
// A hidden mesh of patch (x, z, level): 289 vertices with positions, normals and uvs, the strip
// of mask 15 as sub-mesh 0 (null when no mesh could be made).
Mesh* CreatePatchMesh(int x, int z, int level, const Heightmap& heightmap, const TerrainNeighbourLinks* renderer);

class TerrainRenderer : public TerrainNeighbourLinks
{
public:
    enum Direction
    {
        kLeft = 0,   // -x
        kRight = 1,  // +x
        kTop = 2,    // +z
        kBottom = 3  // -z
    };
    static constexpr uint32_t kVertexStride = 32;
    static constexpr uint32_t kChannelMask = 27;
    static constexpr int kPatchVertices = 289;

    TerrainRenderer(int32_t terrainDataID, const Vector3f& position);
    // A renderer over a heightmap that is not a terrain data's (temporary meshes, tests).
    TerrainRenderer(const Heightmap& heightmap, const Vector3f& position);
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    void SelectLevels(Camera& camera, int maxLevel, float pixelError, float splatDistance);
    // Field of view, near plane, pixel height and the position of the camera's game object.
    static TerrainLodView ViewOf(Camera& camera);
    void SelectLevels(const TerrainLodView& view, int maxLevel, float pixelError, float splatDistance);
    void UpdateStitching(TerrainPatchNode* node);
    void Render(TerrainPatchNode* node, const Heightmap& heightmap, const TerrainDrawParameters& parameters);

    TerrainPatchNode* FindNode(int x, int z, int level);
    // The renderer that owns the node FindNode answers for these coordinates.
    TerrainRenderer* FindOwner(int x, int z, int level);
    TerrainPatchNode* FindNodeAndOwner(int x, int z, int level, TerrainRenderer*& owner);
    uint32_t GetEdgeMask(TerrainPatchNode& node);
    void RefreshErrors();
    void Reset();
    void RebuildNodes();
    TerrainGeometryBuffer* BuildVertexBuffer(int x, int z, int level);
    TerrainGeometryBuffer* GetIndexBuffer(uint32_t edgeMask);
    void ReleaseGeometry();
    // Adds a vertex buffer to the recycled list (which takes over the caller's reference).
    void RecycleVertexBuffer(TerrainGeometryBuffer* buffer);

    TerrainPatchNode* GetRoot() { return m_Nodes.empty() ? nullptr : &m_Nodes[m_Nodes.size() - 1]; }
    TerrainPatchNode* GetNode(int x, int z, int level)
    {
        if (unsigned(level) > unsigned(m_Levels))
            return nullptr;
        const int n = 1 << (m_Levels - level);
        if (unsigned(x) >= unsigned(n) || unsigned(z) >= unsigned(n))
            return nullptr;
        return &m_Nodes[m_LevelOffsets[level] + size_t(x) + size_t(z) * size_t(n)];
    }
    size_t GetNodeCount() const { return m_Nodes.size(); }
    int GetLevels() const { return m_Levels; }
    int GetMaximumLevel() const { return m_MaximumLevel; }
    float GetLevelScale() const { return m_LevelScale; }
    const Vector3f& GetPosition() const { return m_Position; }
    int32_t GetTerrainDataID() const { return m_TerrainDataID; }
    size_t GetRecycledCount() const { return m_Recycled.size(); }
    static int PatchesPerSide(int levels, int level) { return 1 << (levels - level); }
    static size_t LevelOffset(int levels, int level);

    void SetNeighbours(TerrainRenderer* left, TerrainRenderer* right, TerrainRenderer* top, TerrainRenderer* bottom);
    TerrainRenderer* GetNeighbourRenderer(Direction d) const { return m_Neighbours[d]; }

    // TerrainNeighbourLinks
    TerrainNeighbourLinks* GetNeighbour(Side side) const override;
    const Heightmap* GetHeightmap() const override;

    // Lightmap placement copied into every patch renderer.
    void SetLightmapIndices(uint32_t packed);
    void SetLightmapST(const float st[4], int which);
    void SetPropertyBlock(ShaderPropertySheet* sheet);
    VertexFormat* GetVertexFormat();
    // Copies the lightmap indices, placements and the property block into a patch renderer.
    void ApplyLightmapsTo(QuadTreeNodeRenderer& renderer) const;
    // A node renderer for this frame's emission, marked as listed: one this renderer keeps from
    // an earlier frame, else a new one from the pool (null when the pool is exhausted).
    QuadTreeNodeRenderer* TakeNodeRenderer(MemoryPool& pool);
    // A kept node renderer whose list was cleared: ready for a later frame.
    void ReturnNodeRenderer(QuadTreeNodeRenderer& renderer);
    size_t GetKeptNodeRendererCount() const { return m_NodeRenderers.size(); }
    int32_t m_ReflectionProbeAnchor = 0;

private:
    friend class QuadTreeNodeRenderer;
    void Mark(TerrainPatchNode& node);
    void ClearDescendants(TerrainPatchNode& node);
    void Force(TerrainPatchNode& node);
    void SplitDrawn(TerrainPatchNode& node);
    void ReleaseNodeGeometry(TerrainPatchNode& node);
    void ReleaseSubtree(TerrainPatchNode& node);
    void ReleaseChildren(TerrainPatchNode& node);
    void RenderSubtree(TerrainPatchNode* node, const TerrainDrawParameters& parameters, QuadTreeNodeEmitter& emitter);
    TerrainPatchNode* Child(const TerrainPatchNode& node, int i)
    {
        return node.level == 0 ? nullptr : GetNode(node.x * 2 + (i & 1), node.z * 2 + (i >> 1), node.level - 1);
    }
    // The first of a split node's four children (level above 0): children i are at
    // first + (i & 1) + (i >> 1) * row, with row the children's level width.
    bool Owns(const TerrainPatchNode* node) const { return node >= m_Nodes.begin() && node < m_Nodes.end(); }
    // This renderer's node at a node's coordinates (the node itself when it is this renderer's).
    TerrainPatchNode* Own(TerrainPatchNode* node)
    {
        return node == nullptr || Owns(node) ? node : GetNode(node->x, node->z, node->level);
    }
    TerrainPatchNode* FirstChild(const TerrainPatchNode& node, size_t& row)
    {
        row = size_t(2) << (m_Levels - node.level);
        return &m_Nodes[m_LevelOffsets[node.level - 1] + size_t(node.x) * 2 + size_t(node.z) * 2 * row];
    }
    // The node one step in direction d at the same level (FindNodeAndOwner's answer for it,
    // without the general bounds tests when the step stays inside this terrain).
    TerrainPatchNode* Step(TerrainPatchNode& node, int d, TerrainRenderer*& owner)
    {
        static constexpr int kDX[4] = {-1, 1, 0, 0};
        static constexpr int kDZ[4] = {0, 0, 1, -1};
        const int x = node.x + kDX[d], z = node.z + kDZ[d];
        // A node of another renderer is looked up by its coordinates, as FindNodeAndOwner does.
        if (!Owns(&node))
            return FindNodeAndOwner(x, z, node.level, owner);
        const int n = 1 << (m_Levels - node.level);
        if (unsigned(x) < unsigned(n) && unsigned(z) < unsigned(n))
        {
            owner = this;
            return &node + (kDX[d] + kDZ[d] * n);
        }
        owner = m_Neighbours[d];
        if (owner == nullptr)
            return nullptr;
        return owner->GetNode(x < 0 ? n - 1 : (x >= n ? 0 : x), z < 0 ? n - 1 : (z >= n ? 0 : z), node.level);
    }
    bool Near(const TerrainPatchNode& node) const;

    TerrainRenderer* m_Neighbours[4] = {nullptr, nullptr, nullptr, nullptr};
    dynamic_array<TerrainPatchNode> m_Nodes;
    // offset(L) of every level, filled with the node array.
    size_t m_LevelOffsets[Heightmap::kMaxLevels + 2] = {};
    int m_Levels = 0;
    Vector3f m_Position;
    Vector3f m_CameraPosition;
    int m_MaximumLevel = 0;
    float m_LevelScale = 0.0f;
    float m_SplatDistanceSqr = 0.0f;
    int32_t m_TerrainDataID = 0;
    const Heightmap* m_FixedHeightmap = nullptr;
    float m_LightmapST[2][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}};
    uint16_t m_LightmapIndex[2] = {0xFFFF, 0xFFFF};
    ShaderPropertySheet* m_PropertyBlock = nullptr;
    dynamic_array<TerrainGeometryBuffer*> m_Recycled;
    TerrainGeometryBuffer* m_IndexCache[16] = {};
    VertexFormat* m_VertexFormat = nullptr;
    // The node renderers of the frame being emitted, kept to reuse the memory.
    dynamic_array<IntermediateRenderer*> m_Emitted;
    // Every node renderer this renderer made (kept across frames), and those of them not in a
    // list, ready for the next emission.
    dynamic_array<QuadTreeNodeRenderer*> m_NodeRenderers{kMemTerrain};
    dynamic_array<QuadTreeNodeRenderer*> m_SpareNodeRenderers{kMemTerrain};
    // The pool generation they came from.
    uint32_t m_NodeRendererPoolGeneration = 0;
};
