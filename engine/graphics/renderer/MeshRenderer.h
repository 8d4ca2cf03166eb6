#pragma once
// A game object draws a mesh with two components: MeshFilter names the mesh and pushes it to
// the MeshRenderer of the same object, which caches it (and an optional mesh of additional
// vertex streams), listens to both meshes through their user lists, keeps its local bounds in
// step and fills render nodes whose draw callbacks are the mesh render-node ones. Main thread,
// except the job form of node preparation and the transform-change update.
#include <cstdint>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/Renderer.h"

class MeshRenderer;
struct TransformAccess;
struct RendererUpdateContext;

class MeshFilter : public Component
{
public:
    explicit MeshFilter(MemLabelId label);
    ~MeshFilter() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void PostLoad(int mode) override;
    void WillDestroyComponent() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    int32_t GetSharedMesh() const { return m_Mesh.GetInstanceID(); }
    Mesh* GetSharedMeshPtr() const { return m_Mesh.Dereference(); }
    void SetSharedMesh(int32_t meshID);
    // The scripting accessors of MeshFilter.mesh: a per-filter copy of a shared mesh.
    Mesh* GetInstantiatedMesh();
    void SetInstantiatedMesh(Mesh* mesh);
    void AssignMeshToRenderer();

    static void InitializeClass();

private:
    MeshRenderer* FindRenderer() const;
    PPtr<Mesh> m_Mesh;
};

// Final: its node flattening reads the renderer through this class without virtual calls.
class MeshRenderer final : public Renderer
{
public:
    explicit MeshRenderer(MemLabelId label);
    ~MeshRenderer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    uint32_t GetStaticBatchIndex() const override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    void SetSharedMesh(int32_t meshID);
    int32_t GetSharedMeshID() const { return m_SharedMeshID; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetCachedAdditionalMesh() const { return m_CachedAdditionalMesh; }
    Mesh* GetAdditionalVertexStreams() const { return m_AdditionalVertexStreams.Dereference(); }
    void SetAdditionalVertexStreams(Mesh* mesh);
    uint8_t GetDrawOption() const { return m_DrawOption; }
    void SetDrawOption(uint8_t option) { m_DrawOption = option; }
    // Whether tree wind animates this mesh (set by the tree component each time it draws).
    bool GetWindEnabled() const { return m_WindEnabled != 0; }
    void SetWindEnabled(bool enabled) { m_WindEnabled = enabled ? 1 : 0; }
    void UpdateCachedMesh();
    void UpdateLocalAABB();
    // The mesh messages: both caches emptied (the deleted mesh already unlinked the nodes).
    void OnMeshDeleted();

    // Node preparation for renderer kind 1 (main thread and job forms).
    static void FlattenMainThread(RendererCullContext& context, void* userData);
    static void FlattenJob(RendererCullContext& context, void* userData);
    // The transform-change update of kind 1.
    static void TransformChanged(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);

    static void InitializeClass();
    static void CleanupClass();

private:
    // Fills node `context.nodeIndex` from this renderer; false when the node is not used.
    bool FlattenInto(RendererCullContext& context, bool onJob);

    Mesh* m_CachedMesh;
    Mesh* m_CachedAdditionalMesh;
    uint8_t m_DrawOption;
    uint8_t m_WindEnabled = 0;
    MeshUserNode m_MeshNode;
    MeshUserNode m_AdditionalMeshNode;
    int32_t m_SharedMeshID;
    PPtr<Mesh> m_AdditionalVertexStreams;
};

// Sets the factories of MeshFilter and MeshRenderer (before the class tree is numbered).
void RegisterMeshRendererClasses();
