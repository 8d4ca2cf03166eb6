#pragma once
// Renderers without a component that draw something for one frame: a mesh submitted by the
// scripts' draw-mesh call (MeshIntermediateRenderer) and a UI canvas's batches
// (CanvasBatchIntermediateRenderer). Each carries its own matrix, bounds, single material,
// layer and shadow settings, is appended to the global list or to a camera's own list, and is
// deleted when that list is cleared (once per frame). Objects come from two thread-safe
// fixed-block pools; render nodes hold their own references, so a renderer may go while nodes
// made from it are still drawn.
#include <atomic>
#include <cstdint>
#include <mutex>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/BaseRenderer.h"

class Camera;
class GfxBuffer;
class ShaderPropertySheet;
class VertexDeclaration;

const uint64_t kDefaultCullSceneMask = 0x8000000000000000ull;

class IntermediateRenderer : public BaseRenderer
{
public:
    IntermediateRenderer();
    ~IntermediateRenderer() override;

    uint32_t GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return m_Material; }
    virtual uint32_t GetLayerMask() const { return 1u << m_Layer; }
    virtual uint64_t GetCullSceneMask() const { return m_CullSceneMask; }
    // Returns the object to its pool (the deleting form).
    virtual void Destroy() = 0;

    // A layer above 31 becomes 0; visible from here on.
    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material, int32_t layer,
                    uint64_t cullSceneMask, int32_t shadowCasting, bool receiveShadows);
    // Initialize with the matrix's transform type and the world bounds already known (renderers
    // made by the hundred under one matrix work them out once).
    void InitializeTransformed(const Matrix4x4f& matrix, uint32_t transformType, const AABB& localBounds,
                               const AABB& worldBounds, int32_t material, int32_t layer, uint64_t cullSceneMask,
                               int32_t shadowCasting, bool receiveShadows);
    // Copies the block into the renderer's own sheet unless it holds the same values (equal
    // first hash words); the own sheet becomes the custom properties.
    void SetPropertyBlock(const ShaderPropertySheet& sheet);
    void SetCustomProperties(ShaderPropertySheet* sheet);
    ShaderPropertySheet* GetOwnSheet() const { return m_OwnSheet; }

protected:
    int32_t m_Material;
    ShaderPropertySheet* m_OwnSheet;
    uint32_t m_Layer;
    uint64_t m_CullSceneMask;
};

class MeshIntermediateRenderer : public IntermediateRenderer
{
public:
    MeshIntermediateRenderer();
    ~MeshIntermediateRenderer() override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    int GetSubsetIndex(int) const override { return m_SubMeshIndex; }
    void Destroy() override;

    void SetMesh(Mesh* mesh);
    // Null once the mesh went away.
    Mesh* GetMesh() const { return m_MeshNode.mesh; }
    void SetSubMeshIndex(int32_t index) { m_SubMeshIndex = index; }
    int32_t GetSubMeshIndex() const { return m_SubMeshIndex; }

private:
    MeshUserNode m_MeshNode;
    int32_t m_SubMeshIndex;
};

// A counted holder of a canvas's GPU vertex or index buffer (made by the canvas; its destroy
// function runs when the last reference goes).
struct CanvasBatchBuffer
{
    std::atomic<int32_t> refCount{1};
    GfxBuffer* buffer = nullptr;
    void (*destroy)(CanvasBatchBuffer* self) = nullptr;
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

struct CanvasSubBatch
{
    DrawBuffersRange range; // copied unchanged from the canvas
    ShaderPropertySheet* sheet;
};
static_assert(sizeof(CanvasSubBatch) == 40, "a sub-batch is 40 bytes");

// The custom data of a canvas batch node.
struct CanvasBatchNodeData
{
    CanvasBatchBuffer* vertexData;
    CanvasBatchBuffer* indexData;
    uint32_t vertexStride;
    VertexDeclaration* vertexDeclaration;
    uint32_t subBatchCount;
    CanvasSubBatch* subBatches;
};

class CanvasBatchIntermediateRenderer : public IntermediateRenderer
{
public:
    CanvasBatchIntermediateRenderer();
    ~CanvasBatchIntermediateRenderer() override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    void Destroy() override;

    // Drops every reference and empties the sub-batch list (the canvas's release).
    void ReleaseBatchData();
    // Appends a sub-batch, one reference taken on the sheet.
    void AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* sheet);
    void SetBatchData(CanvasBatchBuffer* vertexData, CanvasBatchBuffer* indexData, uint32_t vertexStride,
                      VertexDeclaration* declaration, int32_t drawOrder);
    uint32_t GetSubBatchCount() const { return uint32_t(m_SubBatches.size()); }
    // The canvas's list of its batch renderers (previous/next, owner).
    CanvasBatchIntermediateRenderer* m_PrevInCanvas = nullptr;
    CanvasBatchIntermediateRenderer* m_NextInCanvas = nullptr;
    void* m_Canvas = nullptr;

private:
    CanvasBatchBuffer* m_VertexData;
    CanvasBatchBuffer* m_IndexData;
    uint32_t m_VertexStride;
    VertexDeclaration* m_VertexDeclaration;
    int32_t m_DrawOrder;
    dynamic_array<CanvasSubBatch> m_SubBatches;
};

// A list of intermediate renderers in the form culling walks (the scene's node record, bounds
// and visibility bytes). Owns its renderers: clearing deletes them.
class IntermediateRendererList
{
public:
    IntermediateRendererList();
    ~IntermediateRendererList();
    IntermediateRendererList(const IntermediateRendererList&) = delete;
    IntermediateRendererList& operator=(const IntermediateRendererList&) = delete;

    void Add(IntermediateRenderer* renderer);
    // Adds renderers in order under one lock (null entries are skipped).
    void Add(IntermediateRenderer* const* renderers, size_t count);
    // Deletes every renderer from `first` on.
    void ClearFrom(uint32_t first);
    uint32_t GetCount() const { return uint32_t(m_Nodes.size()); }
    RendererSceneNode* GetNodes() { return m_Nodes.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    uint8_t* GetVisibility() { return m_Visibility.data(); }
    IntermediateRenderer* GetRenderer(uint32_t i) const { return static_cast<IntermediateRenderer*>(m_Nodes[i].renderer); }

private:
    std::mutex m_Lock;
    dynamic_array<RendererSceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<uint8_t> m_Visibility;
};

IntermediateRendererList& GetGlobalIntermediateRenderers();
// The camera's own list, made on first use (null camera: the global list).
IntermediateRendererList& GetIntermediateRenderers(Camera* camera);
void ClearIntermediateRenderers(Camera& camera);
void ClearGlobalIntermediateRenderers();

MeshIntermediateRenderer* CreateMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, int32_t material,
                                                         int32_t layer, int32_t shadowCasting, bool receiveShadows,
                                                         int32_t subMesh, Camera* camera);
CanvasBatchIntermediateRenderer* CreateCanvasBatchIntermediateRenderer(
    void* canvas, CanvasBatchBuffer* vertexData, VertexDeclaration* declaration, uint32_t vertexStride,
    CanvasBatchBuffer* indexData, const Matrix4x4f& matrix, int32_t drawOrder, const AABB& bounds, int32_t material,
    int32_t layer, bool receiveShadows, Camera* camera);

// The scripts' draw-mesh entry: the renderer, then the probe anchor (reflection probe usage 3)
// when one is given, light probe usage 1 when asked, and the property block when given (its
// hash computed first).
MeshIntermediateRenderer* DrawMeshIntermediate(const Matrix4x4f& matrix, Mesh* mesh, int32_t material, int32_t layer,
                                               int32_t shadowCasting, bool receiveShadows, int32_t subMesh,
                                               Camera* camera, int32_t probeAnchor, bool useLightProbes,
                                               ShaderPropertySheet* properties);

// The canvas batch node callbacks.
void DrawCanvasBatchNode(const RenderNode& node, void* context);
void ReleaseCanvasBatchNode(RenderNode& node);

// The pools ("MeshIntermediateRenderer", "CanvasBatchIntermediateRenderer") and the camera's
// hooks (clearing, the culling lists); start-up and shutdown, tests call them themselves.
void InitializeIntermediateRenderers();
void CleanupIntermediateRenderers();
