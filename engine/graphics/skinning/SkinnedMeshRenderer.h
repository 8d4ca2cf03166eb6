#pragma once
// The renderer of meshes deformed by bones and blend shapes (renderer kind 2). It holds the
// mesh, the bone transforms (or a binding to an animator's skeleton), the root bone that gives
// its drawing space, the blend weights and its bounds; before it is drawn its deformed vertices
// are written into a vertex buffer of its own, which its render node draws in place of the
// mesh's skinned stream. Main thread, except the manager's bounds jobs (SkinnedMeshRendererManager.h).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/player/jobs/JobTypes.h"

class Animator;
class Transform;
class Matrix4x4f;
class JobBatchDispatcher;
struct GPUSkinPoseBuffer;
struct SkinMeshInfo;
struct SkinnedVertexBuffer;
struct SkinHierarchyRecord;
class SkinnedMeshRenderer;

// What the animation module gives skinned renderers bound to an animator's skeleton, and what
// the cloth module gives renderers it simulates. Null entries take the absent path: no animator
// is found (renderers without bones draw unskinned) and no cloth is attached.
struct SkinnedMeshModuleHooks
{
    // The first animator on the object or its parents.
    Animator* (*findAnimator)(GameObject& gameObject) = nullptr;
    // The object the animator sits on.
    GameObject* (*animatorGameObject)(Animator& animator) = nullptr;
    // The skeleton index of a bone name hash; false when the skeleton has none.
    bool (*skeletonIndexFromHash)(Animator& animator, uint32_t hash, int32_t& index) = nullptr;
    // Event kind 3 of the animator (its skeleton changed) reaches the renderer.
    void (*registerAnimatorEvent)(Animator& animator, SkinnedMeshRenderer& renderer) = nullptr;
    void (*unregisterAnimatorEvent)(Animator& animator, SkinnedMeshRenderer& renderer) = nullptr;
    // The animator's skin matrices job: count matrices, world matrices of the skeleton nodes or
    // skin matrices (with the mesh's bind poses), written to `out`. False when it cannot run.
    bool (*computeSkinMatrices)(Animator& animator, const uint16_t* skeletonIndices, int32_t rootIndex, int32_t count,
                                const Matrix4x4f* bindPoses, bool worldMatricesOnly, Matrix4x4f* out) = nullptr;
    // The cloth module's notices.
    void (*clothRendererDestroyed)(void* cloth, SkinnedMeshRenderer& renderer) = nullptr;
};
SkinnedMeshModuleHooks& GetSkinnedMeshModuleHooks();

class SkinnedMeshRenderer : public Renderer
{
public:
    explicit SkinnedMeshRenderer(MemLabelId label);
    ~SkinnedMeshRenderer() override;

    // ---- object and component operations
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    void Deactivate(int mode) override;
    void BecameVisible() override;
    void BecameInvisible() override;
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // ---- the scripting members
    Mesh* GetSharedMesh() const { return m_CachedMesh; }
    void SetMesh(Mesh* mesh);
    // The mesh by instance id (a mesh of a file not loaded yet resolves when it loads).
    void SetMeshID(int32_t meshID);
    const dynamic_array<PPtr<Transform>>& GetBones() const { return m_Bones; }
    void SetBones(const dynamic_array<PPtr<Transform>>& bones);
    Transform* GetRootBone() const;
    void SetRootBone(Transform* bone);
    int32_t GetQuality() const { return m_Quality; }
    // Stored clamped (ClampSkinQuality): 0 automatic, 1, 2 or 4.
    void SetQuality(int32_t quality);
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetUpdateWhenOffscreen(bool value);
    bool GetSkinnedMotionVectors() const { return m_SkinnedMotionVectors; }
    void SetSkinnedMotionVectors(bool value);
    AABB GetLocalBounds();
    void SetLocalBounds(const AABB& box);
    float GetBlendShapeWeight(uint32_t index) const;
    void SetBlendShapeWeight(uint32_t index, float value);
    const dynamic_array<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }
    // Replaces the stored weights as a load would (no check against the mesh's channels).
    void SetStoredBlendShapeWeights(const float* weights, size_t count) { m_BlendShapeWeights.assign(weights, weights + count); }
    void BakeMesh(Mesh& target);

    // ---- neighbours
    Transform& GetRootTransform() const;
    Transform* GetOwnTransform() const;
    void UpdateCachedMesh();
    void ClearCachedAnimatorBinding();
    // Binds to the animator of this object or a parent when the renderer has no bones and the
    // mesh has bind poses; true when a non-empty binding exists afterwards.
    bool CreateCachedAnimatorBinding();
    bool HasAnimatorBinding() const { return m_Animator != nullptr && !m_SkeletonIndices.empty(); }
    Animator* GetBoundAnimator() const { return m_Animator; }
    void OnMeshChanged();
    void OnMeshDeleted();
    void SetCloth(void* cloth);
    void* GetCloth() const { return m_Cloth; }
    // Bones per vertex of this renderer: its quality, or the quality level's blend weights.
    int32_t GetBonesPerVertex() const;
    // The main-thread refresh of the drawing matrix, transform type and bounds.
    void ComputeTransformInfo(Matrix4x4f& worldMatrix, AABB& worldBounds, AABB& localBounds, uint32_t& transformType);

    // ---- skinning state (Skinning.h, SkinningDispatch.h)
    SkinnedVertexBuffer* GetSkinnedBuffer() const { return m_SkinnedBuffer; }
    SkinnedVertexBuffer* GetPreviousSkinnedBuffer() const { return m_PreviousSkinnedBuffer; }
    void SetSkinnedBuffer(SkinnedVertexBuffer* holder) { m_SkinnedBuffer = holder; }
    void ReleasePreviousSkinnedBuffer();
    void SwapSkinnedBuffers();
    GPUSkinPoseBuffer* GetGPUPoseBuffer() const { return m_PoseBuffer; }
    uint32_t GetWriteHandle() const { return m_WriteHandle; }
    void SetWriteHandle(uint32_t handle) { m_WriteHandle = handle; }
    uint32_t GetCachedChannelMask() const { return m_ChannelMask; }
    void SetCachedChannelMask(uint32_t mask) { m_ChannelMask = mask; }
    bool GetMustSkinBeforeDraw() const { return m_MustSkinBeforeDraw != 0; }
    void SetMustSkinBeforeDraw(bool value) { m_MustSkinBeforeDraw = value ? 1 : 0; }
    dynamic_array<uint8_t>& GetClothBuffer() { return m_ClothBuffer; }
    SkinMeshInfo* GetClothSkin() const { return m_ClothSkin; }
    void SetClothSkin(SkinMeshInfo* info) { m_ClothSkin = info; }
    void* GetClothPrePass() const { return m_ClothPrePass; }
    void SetClothPrePass(void* record) { m_ClothPrePass = record; }
    bool IsClothPrePassValid() const { return m_ClothPrePassValid != 0; }
    void SetClothPrePassValid(bool value) { m_ClothPrePassValid = value ? 1 : 0; }
    const dynamic_array<uint16_t>& GetSkeletonIndices() const { return m_SkeletonIndices; }
    int32_t GetSkeletonRootIndex() const { return m_SkeletonRootIndex; }

    // ---- manager bookkeeping (SkinnedMeshRendererManager.h)
    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int32_t index) { m_ManagerIndex = index; }
    bool IsAABBDirty() const { return m_DirtyAABB; }
    const AABB& GetStoredAABB() const { return m_AABB; }
    int32_t GetLatchedFrame() const { return m_LatchedFrame; }
    void SetLatchedFrame(int32_t frame) { m_LatchedFrame = frame; }

    static void InitializeClass();
    static void CleanupClass();

private:
    void ComputeBoundsIntoAABB();

    // Stored fields.
    int32_t m_Quality;
    bool m_UpdateWhenOffscreen;
    bool m_SkinnedMotionVectors;
    PPtr<Mesh> m_Mesh;
    dynamic_array<PPtr<Transform>> m_Bones;
    dynamic_array<float> m_BlendShapeWeights;
    PPtr<Transform> m_RootBone;
    AABB m_AABB;
    bool m_DirtyAABB;

    // Run-time state.
    Mesh* m_CachedMesh;
    uint32_t m_CachedBlendShapeCount;
    MeshUserNode m_MeshNode;
    Animator* m_Animator;
    dynamic_array<uint16_t> m_SkeletonIndices;
    int32_t m_SkeletonRootIndex;
    JobFence m_AnimatorFence;
    SkinnedVertexBuffer* m_SkinnedBuffer;
    SkinnedVertexBuffer* m_PreviousSkinnedBuffer;
    GPUSkinPoseBuffer* m_PoseBuffer;
    uint32_t m_WriteHandle;
    uint32_t m_ChannelMask;
    uint8_t m_MustSkinBeforeDraw;
    void* m_Cloth;
    SkinMeshInfo* m_ClothSkin;
    void* m_ClothPrePass;
    uint8_t m_ClothPrePassValid;
    dynamic_array<uint8_t> m_ClothBuffer;
    int32_t m_ManagerIndex;
    int32_t m_LatchedFrame;
};

// Bone matrices of a renderer (the manager's cached record when it has one, else each bone's
// transform): world matrices; skin matrices base x world x bind pose; root-relative matrices.
bool CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int count);
bool CalculateSkinningMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& base, const Matrix4x4f* bindPoses,
                               Matrix4x4f* out, int count);
bool CalculateRootRelativeBoneMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootWorldToLocal,
                                       Matrix4x4f* out, int count);
// The union of the mesh's per-bone boxes moved by the matrices (empty boxes skipped).
bool CalculateBoneBounds(SkinnedMeshRenderer& renderer, const Matrix4x4f* matrices, int count, MinMaxAABB& out);

// PrepareSkin flags.
enum SkinPrepareFlags : uint32_t
{
    kSkinPrepareNoVertexBuffer = 1,
    kSkinPrepareCPUCopy = 2,
    kSkinPrepareAllowGPU = 8,
};
SkinMeshInfo* PrepareSkin(SkinnedMeshRenderer& renderer, uint32_t flags, JobBatchDispatcher* dispatcher);
// The root's world matrix with its world position and rotation taken out (scale and shear kept):
// a cloth renderer's vertices live in this frame, drawn with the rigid matrix.
void RigidLocalMatrix(const Transform& root, Matrix4x4f& out);
SkinMeshInfo* PrepareSkinWithGPUBuffers(SkinnedMeshRenderer& renderer, uint32_t flags, JobBatchDispatcher* dispatcher);
// The record the particle shape module samples from: bones relative to `base`, no vertices.
SkinMeshInfo* PrepareSkinForSampling(SkinnedMeshRenderer& renderer, const Matrix4x4f& base);
// Keeps (or makes) the renderer's own skinned vertex buffer for its mesh's stream 0.
void EnsureSkinnedVertexBuffer(SkinnedMeshRenderer& renderer, bool forGPU);

// Sets the factory of SkinnedMeshRenderer (before the class tree is numbered).
void RegisterSkinnedMeshRendererClass();
