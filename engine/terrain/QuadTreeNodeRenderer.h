#pragma once
// One drawn terrain patch for one frame: an intermediate renderer that draws straight from the
// patch's own vertex buffer and the renderer's cached index buffer for its edge mask. Objects come
// from the terrain module's thread-safe pool; render nodes hold their own buffer references, so
// a patch may be released while nodes made from it are still drawn.
#include "engine/graphics/renderer/IntermediateRenderer.h"

class TerrainRenderer;
struct TerrainPatchNode;
struct TerrainDrawParameters;
struct TerrainGeometryBuffer;
class VertexFormat;

class QuadTreeNodeRenderer : public IntermediateRenderer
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

private:
    TerrainRenderer* m_TerrainRenderer;
    TerrainPatchNode* m_Node;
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

// A node renderer from the pool, initialised for a patch and added to the camera's list (the
// global list without a camera). Null when the pool does not exist.
QuadTreeNodeRenderer* CreateQuadTreeNodeRenderer(TerrainRenderer& owner, TerrainPatchNode& node,
                                                 const AABB& localBounds, int32_t material,
                                                 const TerrainDrawParameters& parameters);
void DrawQuadTreeRenderNode(const RenderNode& node, void* context);
void ReleaseQuadTreeRenderNode(RenderNode& node);
