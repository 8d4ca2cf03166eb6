#pragma once
// One drawn terrain patch for one frame: an intermediate renderer that draws straight from the
// patch's own vertex buffer and the renderer's cached index buffer for its edge mask. Objects come
// from the terrain module's thread-safe pool and are kept by the terrain renderer that made them:
// clearing the list they joined hands them back to it for a later frame, and they go back to the
// pool with it. Render nodes hold their own buffer references, so a patch may be released while
// nodes made from it are still drawn.
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"

class TerrainRenderer;
struct TerrainPatchNode;
struct TerrainDrawParameters;
struct TerrainGeometryBuffer;
class VertexFormat;
class MemoryPool;

class QuadTreeNodeRenderer final : public IntermediateRenderer
{
public:
    QuadTreeNodeRenderer();
    ~QuadTreeNodeRenderer() override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    void Destroy() override;

    void SetPatch(TerrainRenderer* renderer, TerrainPatchNode* node)
    {
        m_TerrainRenderer = renderer;
        m_Node = node;
    }
    TerrainRenderer* GetTerrainRenderer() const { return m_TerrainRenderer; }
    TerrainPatchNode* GetNode() const { return m_Node; }

    // The terrain renderer that keeps this object (null: none, the list's clearing frees it).
    void SetKeeper(TerrainRenderer* keeper) { m_Keeper = keeper; }
    TerrainRenderer* GetKeeper() const { return m_Keeper; }
    // In a renderer list (from its emission until the list is cleared).
    bool IsListed() const { return m_Listed; }
    void SetListed(bool listed) { m_Listed = listed; }
    // A kept object made ready for another frame's emission: what a new one would hold beside
    // what the emission sets again.
    void PrepareForReuse();
    // Runs the destructor and returns the block to the pool.
    static void Free(QuadTreeNodeRenderer* renderer);

private:
    TerrainRenderer* m_TerrainRenderer;
    TerrainPatchNode* m_Node;
    TerrainRenderer* m_Keeper = nullptr;
    bool m_Listed = false;
};

// The per-node draw data carved from the queue's frame allocator.
struct QuadTreeNodeDrawData
{
    VertexFormat* vertexFormat;
    TerrainGeometryBuffer* vertexBuffer;
    TerrainGeometryBuffer* indexBuffer;
    uint32_t vertexStride;
    uint32_t indexCount;
};

// Emits the node renderers of one terrain's frame: what all its patches share (the list, the
// terrain's matrix and transform type, the draw parameters) is worked out once, and the renderers
// join the camera's list (the global list without a camera) in one step, at Flush or when the
// emitter goes. Nothing is emitted when the pool does not exist.
class QuadTreeNodeEmitter
{
public:
    QuadTreeNodeEmitter(TerrainRenderer& owner, const TerrainDrawParameters& parameters,
                        dynamic_array<IntermediateRenderer*>& scratch);
    ~QuadTreeNodeEmitter() { Flush(); }
    QuadTreeNodeEmitter(const QuadTreeNodeEmitter&) = delete;
    QuadTreeNodeEmitter& operator=(const QuadTreeNodeEmitter&) = delete;
    // A node renderer from the pool for the patch, initialised and queued for the list.
    QuadTreeNodeRenderer* Emit(TerrainPatchNode& node, int32_t material);
    void Flush();

private:
    TerrainRenderer& m_Owner;
    const TerrainDrawParameters& m_Parameters;
    dynamic_array<IntermediateRenderer*>& m_Pending;
    MemoryPool* m_Pool;
    Matrix4x4f m_Matrix;
    uint32_t m_TransformType;
    int32_t m_ProbeAnchor;
};

void DrawQuadTreeRenderNode(const RenderNode& node, void* context);
void ReleaseQuadTreeRenderNode(RenderNode& node);
