#include "engine/graphics/skinning/SkinnedMeshRenderer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "engine/graphics/skinning/bindings/SkinnedMeshRendererBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/graphics/renderer/BlendshapePropertyBinding.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"

namespace skinnedmeshrenderer_detail
{
SkinnedMeshModuleHooks g_Hooks;

Object* ProduceSkinnedMeshRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SkinnedMeshRenderer(label);
}
void RegisterAtStartUp(void*)
{
    RegisterSkinnedMeshRendererClass();
}
RegisterRuntimeInitializeAndCleanup gSkinnedMeshRendererRegistration(RegisterAtStartUp, nullptr);

// The blend-shape animation binding's view of a skinned renderer: its mesh and weights (any
// other target has none).
SkinnedMeshRenderer* AsSkinnedRenderer(Object& target)
{
    return target.IsDerivedFrom(&TypeStorage::SkinnedMeshRenderer) ? static_cast<SkinnedMeshRenderer*>(&target) : nullptr;
}
Mesh* BlendshapeTargetMesh(Object& target)
{
    SkinnedMeshRenderer* renderer = AsSkinnedRenderer(target);
    return renderer != nullptr ? renderer->GetSharedMesh() : nullptr;
}
float BlendshapeWeight(Object& target, uint32_t channel)
{
    SkinnedMeshRenderer* renderer = AsSkinnedRenderer(target);
    return renderer != nullptr ? renderer->GetBlendShapeWeight(channel) : 0.0f;
}
void SetBlendshapeWeight(Object& target, uint32_t channel, float weight)
{
    if (SkinnedMeshRenderer* renderer = AsSkinnedRenderer(target))
        renderer->SetBlendShapeWeight(channel, weight);
}

void OnMeshChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer*>(static_cast<Component*>(receiver))->OnMeshChanged();
}
void OnMeshDeletedMessage(void* receiver, int, MessageData&)
{
    static_cast<SkinnedMeshRenderer*>(static_cast<Component*>(receiver))->OnMeshDeleted();
}

// The stored "AABB": centre and extent.
struct AABBField
{
    AABB* box;
    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(box->center, "m_Center");
        transfer.Transfer(box->extent, "m_Extent");
    }
};

void MarkChanged(SkinnedMeshRenderer& renderer)
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->MarkChanged(renderer);
}

Matrix4x4f RigidMatrix(const Transform& t)
{
    Matrix4x4f m;
    m.SetTR(t.GetPosition(), t.GetRotation());
    return m;
}

// centre' = M centre, extent' = |M3x3| extent.
AABB TransformAABB(const AABB& box, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(box.center);
    Vector3f e;
    for (int r = 0; r < 3; ++r)
        e[r] = std::fabs(m.Get(r, 0)) * box.extent.x + std::fabs(m.Get(r, 1)) * box.extent.y +
               std::fabs(m.Get(r, 2)) * box.extent.z;
    return AABB(c, e);
}

AABB ToAABB(const MinMaxAABB& b)
{
    return AABB((b.min + b.max) * 0.5f, (b.max - b.min) * 0.5f);
}

bool BoneWeightsValid(Mesh& mesh, int count)
{
    if (!mesh.HasBoneWeights())
        return true;
    const int highest = mesh.GetHighestBoneIndex();
    return highest >= 0 && highest < count;
}

// Matrix scratch: the stack for small skeletons, "TempAlloc" beyond.
struct MatrixScratch
{
    Matrix4x4f local[31];
    Matrix4x4f* data;
    explicit MatrixScratch(size_t count)
        : data(count <= 31 ? local
                           : static_cast<Matrix4x4f*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, count * sizeof(Matrix4x4f), 16)))
    {
    }
    ~MatrixScratch()
    {
        if (data != local)
            QUARN_FREE(kMemTempAlloc, data);
    }
    MatrixScratch(const MatrixScratch&) = delete;
    MatrixScratch& operator=(const MatrixScratch&) = delete;
};

// CRC-32 of "a/b/c", the names from the child of the animator's transform down to `transform`;
// 0 when the transform is not below the animator's object.
uint32_t TransformPathHash(GameObject* animatorObject, Transform* transform)
{
    if (animatorObject == nullptr || transform == nullptr)
        return 0;
    Transform* top = animatorObject->QueryComponent<Transform>();
    core::string path;
    for (Transform* t = transform; t != nullptr; t = t->GetParent())
    {
        if (t == top)
            return CRC32End(CRC32Update(CRC32Begin(), path.c_str(), path.size()));
        const char* name = t->IsAttached() ? t->GetGameObject().GetName() : "";
        path = path.empty() ? core::string(name) : core::string(name) + "/" + path;
    }
    return 0;
}

void DrawSkinnedNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    // Each node draws its own skinned buffer: never as instances or a dynamic batch.
    for (uint32_t i = 0; i < count; ++i)
        DrawMeshRenderNode(nodes[indices[i]], context);
}
} // namespace skinnedmeshrenderer_detail

SkinnedMeshModuleHooks& GetSkinnedMeshModuleHooks()
{
    return skinnedmeshrenderer_detail::g_Hooks;
}

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label)
    : Renderer(label, kRendererSkinnedMesh), m_Quality(0), m_UpdateWhenOffscreen(false), m_SkinnedMotionVectors(true),
      m_Bones(label), m_BlendShapeWeights(label), m_AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), m_DirtyAABB(true),
      m_CachedMesh(nullptr), m_CachedBlendShapeCount(0), m_Animator(nullptr), m_SkeletonIndices(kMemDynamicArray),
      m_SkeletonRootIndex(0), m_SkinnedBuffer(nullptr), m_PreviousSkinnedBuffer(nullptr), m_PoseBuffer(nullptr),
      m_WriteHandle(0), m_ChannelMask(0), m_MustSkinBeforeDraw(0), m_Cloth(nullptr), m_ClothSkin(nullptr),
      m_ClothPrePass(nullptr), m_ClothPrePassValid(0), m_ClothBuffer(kMemDynamicArray), m_ManagerIndex(-1),
      m_LatchedFrame(-1)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    if (!m_AnimatorFence.IsNull())
        SyncFence(m_AnimatorFence);
    m_MeshNode.Unlink();
}

const Type* SkinnedMeshRenderer::GetTypeRecord() const
{
    return &TypeStorage::SkinnedMeshRenderer;
}

const Type* SkinnedMeshRenderer::GetTypeStatic()
{
    return &TypeStorage::SkinnedMeshRenderer;
}

void SkinnedMeshRenderer::CleanupBeforeDestroy()
{
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    if (m_Cloth != nullptr && hooks.clothRendererDestroyed != nullptr)
        hooks.clothRendererDestroyed(m_Cloth, *this);
    m_MeshNode.Unlink();
    // Normally the scene removal took it out of the manager already; never leave it listed.
    if (m_ManagerIndex >= 0)
        if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
            manager->UnregisterRenderer(*this);
    // A job may still write the current buffer: finish it before the buffer goes.
    EndSkinWrite(*this);
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (m_PoseBuffer != nullptr && device != nullptr)
        device->DeleteGPUSkinPoseBuffer(m_PoseBuffer);
    m_PoseBuffer = nullptr;
    ReleaseSkinnedVertexBufferHolder(m_SkinnedBuffer);
    ReleaseSkinnedVertexBufferHolder(m_PreviousSkinnedBuffer);
    Renderer::CleanupBeforeDestroy();
}

void SkinnedMeshRenderer::PostLoad(int mode)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (m_PoseBuffer == nullptr && device != nullptr)
        m_PoseBuffer = device->CreateGPUSkinPoseBuffer();
    m_Quality = ClampSkinQuality(m_Quality);
    Renderer::PostLoad(mode);
    UpdateCachedMesh();
    skinnedmeshrenderer_detail::MarkChanged(*this);
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetOffscreen(*this, m_UpdateWhenOffscreen);
    ReleasePreviousSkinnedBuffer();
}

void SkinnedMeshRenderer::Reset()
{
    Renderer::Reset();
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_SkinnedMotionVectors = true;
    m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void SkinnedMeshRenderer::Deactivate(int mode)
{
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    if (m_Cloth != nullptr && hooks.clothRendererDestroyed != nullptr)
        hooks.clothRendererDestroyed(m_Cloth, *this);
    Renderer::Deactivate(mode);
    ClearCachedAnimatorBinding();
}

void SkinnedMeshRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    m_MustSkinBeforeDraw = 1;
    if (m_UpdateWhenOffscreen || m_RootBone.GetInstanceID() != 0)
        if (RendererUpdateTable* table = RendererUpdateTable::Get())
            table->MarkRendererDirty(*this);
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetVisible(*this, true);
}

void SkinnedMeshRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetVisible(*this, false);
}

void SkinnedMeshRenderer::OnAddedToScene()
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->RegisterRenderer(*this);
}

void SkinnedMeshRenderer::OnRemovedFromScene()
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->UnregisterRenderer(*this);
}

template <class TransferFunction>
void SkinnedMeshRenderer::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferRendererFields(transfer);
    transfer.Transfer(m_Quality, "m_Quality");
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen");
    transfer.Transfer(m_SkinnedMotionVectors, "m_SkinnedMotionVectors");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", 1);
    transfer.Align();
    transfer.Transfer(m_BlendShapeWeights, "m_BlendShapeWeights");
    transfer.Align();
    transfer.Transfer(m_RootBone, "m_RootBone");
    skinnedmeshrenderer_detail::AABBField box{&m_AABB};
    transfer.Transfer(box, "m_AABB");
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", 1);
    transfer.Align();
}

void SkinnedMeshRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SkinnedMeshRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SkinnedMeshRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SkinnedMeshRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SkinnedMeshRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SkinnedMeshRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- members

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_Mesh = PPtr<Mesh>(mesh != nullptr ? mesh->GetInstanceID() : 0);
    UpdateCachedMesh();
}

void SkinnedMeshRenderer::SetMeshID(int32_t meshID)
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_Mesh = PPtr<Mesh>(meshID);
    UpdateCachedMesh();
}

void SkinnedMeshRenderer::SetBones(const dynamic_array<PPtr<Transform>>& bones)
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_Bones.assign(bones.begin(), bones.end());
    if (!m_Bones.empty())
        ClearCachedAnimatorBinding();
}

Transform* SkinnedMeshRenderer::GetRootBone() const
{
    return m_RootBone.Dereference();
}

void SkinnedMeshRenderer::SetRootBone(Transform* bone)
{
    m_RootBone = PPtr<Transform>(bone);
    skinnedmeshrenderer_detail::MarkChanged(*this);
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->RefreshInterested(*this);
}

void SkinnedMeshRenderer::SetQuality(int32_t quality)
{
    m_Quality = ClampSkinQuality(quality);
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool value)
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
    {
        manager->MarkChanged(*this);
        m_UpdateWhenOffscreen = value;
        manager->SetOffscreen(*this, value);
    }
    m_UpdateWhenOffscreen = value;
}

void SkinnedMeshRenderer::SetSkinnedMotionVectors(bool value)
{
    if (value != m_SkinnedMotionVectors && !value)
        ReleasePreviousSkinnedBuffer();
    m_SkinnedMotionVectors = value;
}

AABB SkinnedMeshRenderer::GetLocalBounds()
{
    if (m_UpdateWhenOffscreen)
    {
        Matrix4x4f world;
        AABB worldBounds, local;
        uint32_t type;
        ComputeTransformInfo(world, worldBounds, local, type);
        return local;
    }
    return m_AABB;
}

void SkinnedMeshRenderer::SetLocalBounds(const AABB& box)
{
    m_AABB = box;
    m_DirtyAABB = false;
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetLocalAABB(*this, box);
    SetTransformDirty();
}

float SkinnedMeshRenderer::GetBlendShapeWeight(uint32_t index) const
{
    const size_t n = std::min<size_t>(m_CachedBlendShapeCount, m_BlendShapeWeights.size());
    return index < n ? m_BlendShapeWeights[index] : 0.0f;
}

void SkinnedMeshRenderer::SetBlendShapeWeight(uint32_t index, float value)
{
    if (index >= m_CachedBlendShapeCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Array index (%d) is out of bounds (size=%d)", int(index), int(m_CachedBlendShapeCount));
        return;
    }
    if (index >= m_BlendShapeWeights.size())
        m_BlendShapeWeights.resize_initialized(m_CachedBlendShapeCount, 0.0f);
    m_BlendShapeWeights[index] = value;
}

Transform* SkinnedMeshRenderer::GetOwnTransform() const
{
    return IsAttached() ? GetGameObject().QueryComponent<Transform>() : nullptr;
}

Transform& SkinnedMeshRenderer::GetRootTransform() const
{
    if (Transform* root = m_RootBone.Dereference())
        return *root;
    return *GetOwnTransform();
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Dereference();
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        SetTransformDirty();
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddUser(m_MeshNode, this);
        if (m_Cloth != nullptr)
            UpdateClothFromSkin(*this);
    }
    m_CachedBlendShapeCount = mesh != nullptr ? uint32_t(mesh->GetBlendShapeData().channels.size()) : 0;
    ClearCachedAnimatorBinding();
}

void SkinnedMeshRenderer::OnMeshChanged()
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    if (m_CachedMesh != nullptr)
        m_CachedBlendShapeCount = uint32_t(m_CachedMesh->GetBlendShapeData().channels.size());
}

void SkinnedMeshRenderer::OnMeshDeleted()
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_CachedMesh = nullptr;
    m_CachedBlendShapeCount = 0;
}

void SkinnedMeshRenderer::SetCloth(void* cloth)
{
    skinnedmeshrenderer_detail::MarkChanged(*this);
    m_Cloth = cloth;
}

void SkinnedMeshRenderer::ClearCachedAnimatorBinding()
{
    if (m_Animator == nullptr)
        return;
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    if (hooks.unregisterAnimatorEvent != nullptr)
        hooks.unregisterAnimatorEvent(*m_Animator, *this);
    if (!m_AnimatorFence.IsNull())
        SyncFence(m_AnimatorFence);
    m_SkeletonIndices.clear_dealloc();
    m_Animator = nullptr;
    skinnedmeshrenderer_detail::MarkChanged(*this);
}

bool SkinnedMeshRenderer::CreateCachedAnimatorBinding()
{
    ClearCachedAnimatorBinding();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return false;
    const size_t boneCount = mesh->GetSharedData().bindPose.size();
    if (mesh->GetBoneNameHashes().size() != boneCount)
    {
        WriteLogEntry("Bones do not match bindpose.", 0, __FILE__, __LINE__, kLogModeError, mesh->GetInstanceID());
        return false;
    }
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    IAnimation* animation = GetIAnimation();
    if (!IsAttached() || hooks.findAnimator == nullptr || animation == nullptr)
        return false;
    Animator* animator = hooks.findAnimator(GetGameObject());
    if (animator == nullptr)
        return false;
    if (!m_AnimatorFence.IsNull())
        SyncFence(m_AnimatorFence);
    int32_t rootIndex = 0;
    GameObject* animatorObject = hooks.animatorGameObject != nullptr ? hooks.animatorGameObject(*animator) : nullptr;
    if (animatorObject != &GetGameObject())
    {
        // The root's hash comes with the mesh, or else from the path of transform names from
        // below the animator down to this renderer.
        uint32_t hash = mesh->GetRootBoneNameHash();
        if (hash == 0)
            hash = skinnedmeshrenderer_detail::TransformPathHash(animatorObject, GetOwnTransform());
        if (hash == 0 || hooks.skeletonIndexFromHash == nullptr || !hooks.skeletonIndexFromHash(*animator, hash, rootIndex))
            return false;
    }
    m_SkeletonIndices.resize_initialized(boneCount, 0);
    dynamic_array<int32_t> hashes(kMemTempAlloc);
    hashes.resize_uninitialized(boneCount);
    for (size_t i = 0; i < boneCount; ++i)
        hashes[i] = int32_t(mesh->GetBoneNameHashes()[i]);
    if (!animation->MapBonesToSkeleton(*animator, hashes.data(), int32_t(boneCount), m_SkeletonIndices.data()))
        m_SkeletonIndices.clear_dealloc();
    m_Animator = animator;
    m_SkeletonRootIndex = rootIndex;
    if (hooks.registerAnimatorEvent != nullptr)
        hooks.registerAnimatorEvent(*animator, *this);
    return !m_SkeletonIndices.empty();
}

int32_t SkinnedMeshRenderer::GetBonesPerVertex() const
{
    const int32_t quality = ClampSkinQuality(m_Quality);
    if (quality != 0)
        return quality;
    QualitySettings* settings = GetQualitySettingsPtr();
    const int32_t weights = settings != nullptr ? ClampSkinQuality(settings->GetCurrent().blendWeights) : 0;
    return weights == 0 ? 1 : weights;
}

void SkinnedMeshRenderer::ReleasePreviousSkinnedBuffer()
{
    ReleaseSkinnedVertexBufferHolder(m_PreviousSkinnedBuffer);
}

void SkinnedMeshRenderer::SwapSkinnedBuffers()
{
    SkinnedVertexBuffer* t = m_SkinnedBuffer;
    m_SkinnedBuffer = m_PreviousSkinnedBuffer;
    m_PreviousSkinnedBuffer = t;
}

// ---- bounds and drawing matrix

void SkinnedMeshRenderer::ComputeBoundsIntoAABB()
{
    namespace d = skinnedmeshrenderer_detail;
    const bool skinned = m_CachedMesh == nullptr || m_CachedMesh->HasBoneWeights();
    bool ok = false;
    if (!skinned)
    {
        m_AABB = m_CachedMesh->GetLocalAABB();
        ok = true;
    }
    else if (m_CachedMesh != nullptr)
    {
        const int count = int(m_CachedMesh->GetSharedData().bindPose.size());
        d::MatrixScratch matrices(size_t(count > 0 ? count : 1));
        MinMaxAABB box;
        const Matrix4x4f rootWorldToLocal = GetRootTransform().GetWorldToLocalMatrix();
        if (count > 0 && CalculateRootRelativeBoneMatrices(*this, rootWorldToLocal, matrices.data, count) &&
            CalculateBoneBounds(*this, matrices.data, count, box) && box.IsValid())
        {
            m_AABB = d::ToAABB(box);
            ok = true;
        }
    }
    if (!ok)
    {
        m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    m_DirtyAABB = false;
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetLocalAABB(*this, m_AABB);
}

void SkinnedMeshRenderer::ComputeTransformInfo(Matrix4x4f& worldMatrix, AABB& worldBounds, AABB& localBounds,
                                               uint32_t& transformType)
{
    namespace d = skinnedmeshrenderer_detail;
    Transform& root = GetRootTransform();
    const uint32_t rootType = root.GetTransformType();
    const bool skinned = m_CachedMesh == nullptr || m_CachedMesh->HasBoneWeights();
    const Matrix4x4f rigid = d::RigidMatrix(root);
    bool scaleCorrection = false;
    if (skinned || rootType == 0 || m_Cloth != nullptr)
    {
        worldMatrix = rigid;
        transformType = rootType & 4u;
        scaleCorrection = rootType != 0;
    }
    else
    {
        worldMatrix = root.GetLocalToWorldMatrix();
        transformType = rootType;
    }
    if (GetBonesPerVertex() != 1)
        transformType |= 2u;

    if (m_UpdateWhenOffscreen && skinned && m_CachedMesh != nullptr)
    {
        const int count = int(m_CachedMesh->GetSharedData().bindPose.size());
        d::MatrixScratch matrices(size_t(count > 0 ? count : 1));
        MinMaxAABB box;
        if (count > 0 && CalculateBoneWorldMatrices(*this, matrices.data, count) &&
            CalculateBoneBounds(*this, matrices.data, count, box) && box.IsValid())
        {
            worldBounds = d::ToAABB(box);
            Matrix4x4f inverseRigid;
            inverseRigid.SetTRInverse(root.GetPosition(), root.GetRotation());
            localBounds = d::TransformAABB(worldBounds, inverseRigid);
            return;
        }
    }
    if (m_DirtyAABB)
        ComputeBoundsIntoAABB();
    localBounds = m_AABB;
    if (rootType == 0)
        worldBounds = d::TransformAABB(m_AABB, rigid);
    else
    {
        const Matrix4x4f full = root.GetLocalToWorldMatrix();
        worldBounds = d::TransformAABB(m_AABB, full);
        if (scaleCorrection)
        {
            Matrix4x4f inverseRigid, correction;
            inverseRigid.SetTRInverse(root.GetPosition(), root.GetRotation());
            MultiplyMatrices4x4(inverseRigid, full, correction);
            localBounds = d::TransformAABB(m_AABB, correction);
        }
    }
}

// ---- drawing

int32_t SkinnedMeshRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_CachedMesh == nullptr)
        return -1;
    if ((m_CachedMesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        m_CachedMesh->UpdateGpuBuffers();
    if (m_MustSkinBeforeDraw || m_SkinnedBuffer == nullptr || m_SkinnedBuffer->buffer == nullptr)
        if (!SkinSingle(*this))
            return -1;
    EndSkinWrite(*this);
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    RenderNode& node = nodes[source.nodeIndex];
    node.meshID = m_CachedMesh->GetMeshID();
    void* memory = source.allocator->Allocate(sizeof(MeshRenderingData));
    MeshRenderingData* data = new (memory) MeshRenderingData();
    data->Init(*m_CachedMesh, nullptr, GetInstanceID(), m_SkinnedBuffer,
               m_SkinnedMotionVectors ? m_PreviousSkinnedBuffer : nullptr);
    SetMeshRenderNodeCallbacks(node, data);
    node.drawBatch = &skinnedmeshrenderer_detail::DrawSkinnedNodes;
    node.batchMode = 0;
    if (m_SkinnedMotionVectors)
        node.rendererData.flags |= kRendererSkinnedNodeBit;
    else
        node.rendererData.flags &= ~kRendererSkinnedNodeBit;
    return index;
}

void SkinnedMeshRenderer::BakeMesh(Mesh& target)
{
    if (m_CachedMesh == nullptr || &target == m_CachedMesh)
        return;
    const PPtr<Transform> savedRoot = m_RootBone;
    m_RootBone = PPtr<Transform>();
    SkinMeshInfo* info = PrepareSkin(*this, kSkinPrepareNoVertexBuffer, nullptr);
    if (info != nullptr)
    {
        Mesh& source = *m_CachedMesh;
        const SharedMeshData& src = source.GetSharedData();
        target.UnshareMeshData();
        target.SetBoneWeights(nullptr, 0);
        // The snapshot is deformed already, as it is unweighted: shapes the target held describe
        // its earlier vertices (and a skinned renderer given it would add them again).
        target.GetBlendShapeDataForWrite().Clear();
        SharedMeshData& dst = target.GetSharedData();
        // The target takes the source's whole vertex block, then stream 0 is overwritten by the skin.
        VertexData copy;
        copy.CopyWithChannels(src.vertexData, src.vertexData.GetChannelMask(), target.GetMemoryLabel());
        dst.vertexData.Swap(copy);
        const uint32_t streamOffset = src.vertexData.GetStream(0).offset;
        info->outVertices = dst.vertexData.GetDataPtr() + streamOffset;
        DeformSkinnedMesh(*info);
        info->releaseAfterDeform = 0;
        info->Release();
        dst.indexBuffer.assign(src.indexBuffer.begin(), src.indexBuffer.end());
        dst.subMeshes.assign(src.subMeshes.begin(), src.subMeshes.end());
        target.SetMeshFlags(uint8_t((target.GetMeshFlags() & ~kMeshColorsInDeviceOrder) |
                                    (source.GetMeshFlags() & kMeshColorsInDeviceOrder)));
        target.SetChannelsDirty(src.vertexData.GetChannelMask(), true);
        const int count = int(src.bindPose.size());
        if (count > 0)
        {
            skinnedmeshrenderer_detail::MatrixScratch matrices{size_t(count)};
            MinMaxAABB box;
            const Matrix4x4f rootWorldToLocal = GetRootTransform().GetWorldToLocalMatrix();
            if (CalculateRootRelativeBoneMatrices(*this, rootWorldToLocal, matrices.data, count) &&
                CalculateBoneBounds(*this, matrices.data, count, box) && box.IsValid())
                target.SetBounds(skinnedmeshrenderer_detail::ToAABB(box));
        }
    }
    m_RootBone = savedRoot;
}

// ---- bone matrices

bool CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, int count)
{
    Mesh* mesh = renderer.GetSharedMesh();
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    if (renderer.GetBones().empty() && mesh != nullptr && !mesh->GetSharedData().bindPose.empty() &&
        renderer.HasAnimatorBinding())
    {
        if (hooks.computeSkinMatrices == nullptr || int(renderer.GetSkeletonIndices().size()) < count)
            return false;
        return hooks.computeSkinMatrices(*renderer.GetBoundAnimator(), renderer.GetSkeletonIndices().data(),
                                         renderer.GetSkeletonRootIndex(), count, nullptr, true, out);
    }
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    const SkinHierarchyRecord* record = manager != nullptr ? manager->GetRecord(renderer) : nullptr;
    if (record != nullptr && !record->animatorDriven && record->boneCount >= uint32_t(count))
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        skinnedmeshrenderer_detail::MatrixScratch nodes(record->nodeCount);
        record->ComputeNodeMatrices(identity, nodes.data);
        for (int i = 0; i < count; ++i)
            out[i] = nodes.data[record->boneNode[i]];
        return record->anyBoneFound != 0;
    }
    const dynamic_array<PPtr<Transform>>& bones = renderer.GetBones();
    if (size_t(count) > bones.size())
        return false;
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        Transform* bone = bones[size_t(i)].Dereference();
        if (bone != nullptr)
        {
            out[i] = bone->GetLocalToWorldMatrix();
            any = true;
        }
        else
            out[i].SetIdentity();
    }
    return any;
}

bool CalculateSkinningMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& base, const Matrix4x4f* bindPoses,
                               Matrix4x4f* out, int count)
{
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    const SkinHierarchyRecord* record = manager != nullptr ? manager->GetRecord(renderer) : nullptr;
    if (record != nullptr && !record->animatorDriven && record->boneCount >= uint32_t(count))
    {
        skinnedmeshrenderer_detail::MatrixScratch nodes(record->nodeCount);
        record->ComputeNodeMatrices(base, nodes.data);
        for (int i = 0; i < count; ++i)
            MultiplyMatrices4x4(nodes.data[record->boneNode[i]], bindPoses[i], out[i]);
        return record->anyBoneFound != 0;
    }
    if (!CalculateBoneWorldMatrices(renderer, out, count))
        return false;
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f world;
        MultiplyMatrices4x4(base, out[i], world);
        MultiplyMatrices4x4(world, bindPoses[i], out[i]);
    }
    return true;
}

bool CalculateRootRelativeBoneMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& rootWorldToLocal,
                                       Matrix4x4f* out, int count)
{
    if (!CalculateBoneWorldMatrices(renderer, out, count))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const Matrix4x4f world = out[i];
        MultiplyMatrices4x4(rootWorldToLocal, world, out[i]);
    }
    return true;
}

bool CalculateBoneBounds(SkinnedMeshRenderer& renderer, const Matrix4x4f* matrices, int count, MinMaxAABB& out)
{
    Mesh* mesh = renderer.GetSharedMesh();
    if (mesh == nullptr || !skinnedmeshrenderer_detail::BoneWeightsValid(*mesh, count))
        return false;
    const dynamic_array<MinMaxAABB>& boxes = mesh->GetCachedBonesBounds();
    if (boxes.size() < size_t(count))
        return false;
    const float inf = std::numeric_limits<float>::infinity();
    out.min = Vector3f(inf, inf, inf);
    out.max = Vector3f(-inf, -inf, -inf);
    for (int i = 0; i < count; ++i)
    {
        const MinMaxAABB& b = boxes[size_t(i)];
        if ((b.min.x == inf && b.min.y == inf && b.min.z == inf) || (b.max.x == -inf && b.max.y == -inf && b.max.z == -inf))
            continue;
        const AABB box = skinnedmeshrenderer_detail::TransformAABB(skinnedmeshrenderer_detail::ToAABB(b), matrices[i]);
        out.Encapsulate(box.GetMin());
        out.Encapsulate(box.GetMax());
    }
    return true;
}

// ---- class registration

void SkinnedMeshRenderer::InitializeClass()
{
    if (!GetFieldRenames().Contains("SkinnedMeshRenderer", "m_Mesh", "m_LodMesh"))
        RegisterFieldRename("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    if (!GetFieldRenames().Contains("SkinnedMeshRenderer", "m_DisableAnimationWhenOffscreen", "m_Animation"))
        RegisterFieldRename("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&TypeStorage::SkinnedMeshRenderer, Messages::kOnDidModifyMesh,
                                    skinnedmeshrenderer_detail::OnMeshChangedMessage,
                                    Messages::kOnDidModifyMesh.parameterType);
    handler.RegisterMessageCallback(&TypeStorage::SkinnedMeshRenderer, Messages::kOnDidModifyMeshDelete,
                                    skinnedmeshrenderer_detail::OnMeshDeletedMessage,
                                    Messages::kOnDidModifyMeshDelete.parameterType);
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    SkinnedMeshRendererManager::Create();
    InitializeSkinningDispatch();
}

void SkinnedMeshRenderer::CleanupClass()
{
    CleanupSkinningDispatch();
    SkinnedMeshRendererManager::Destroy();
}

void RegisterSkinnedMeshRendererClass()
{
    ClassImplementation impl;
    impl.factory = skinnedmeshrenderer_detail::ProduceSkinnedMeshRenderer;
    impl.size = int32_t(sizeof(SkinnedMeshRenderer));
    impl.initializeClass = &SkinnedMeshRenderer::InitializeClass;
    impl.cleanupClass = &SkinnedMeshRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::SkinnedMeshRenderer, impl);
    RegisterSkinnedMeshRendererScriptingCalls();
    BlendshapeBindingHooks& blendshapes = GetBlendshapeBindingHooks();
    blendshapes.sharedMesh = &skinnedmeshrenderer_detail::BlendshapeTargetMesh;
    blendshapes.getWeight = &skinnedmeshrenderer_detail::BlendshapeWeight;
    blendshapes.setWeight = &skinnedmeshrenderer_detail::SetBlendshapeWeight;
}
