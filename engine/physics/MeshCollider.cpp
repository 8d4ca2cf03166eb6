#include "engine/physics/MeshCollider.h"

#include <cmath>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/physics/PhysicsTransferFields.h"
#include "engine/physics/Rigidbody.h"

namespace meshcollider_detail
{
const char* const kConcaveTrigger = "Triggers on concave MeshColliders are not supported";
// The messages name no engine release: they say what is refused and what to do.
const char* const kConcaveMovingBody =
    "Non-convex MeshCollider with non-kinematic Rigidbody is no longer supported.\nIf you want to use a non-convex mesh "
    "either make the Rigidbody kinematic or remove the Rigidbody component.";
const char* const kConcaveTriggerDeferred =
    "Non-convex MeshCollider cannot be used as a trigger.\nIf you want to use this mesh as a trigger you have to make the "
    "MeshCollider convex.";
const float kMinSkinWidth = 1e-20f;
const float kMaxSkinWidth = 3.4028233e38f;

MeshColliderHooks gHooks;

Object* ProduceMeshCollider(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MeshCollider(label);
}

float ClampSkinWidth(float width)
{
    // A NaN stays as it is.
    if (width < kMinSkinWidth)
        return kMinSkinWidth;
    if (width > kMaxSkinWidth)
        return kMaxSkinWidth;
    return width;
}

void OnDidModifyMesh(void* receiver, int, MessageData&)
{
    static_cast<MeshCollider*>(static_cast<Object*>(receiver))->DidModifyMesh();
}

void OnDidModifyMeshDelete(void* receiver, int, MessageData&)
{
    static_cast<MeshCollider*>(static_cast<Object*>(receiver))->DidDeleteMesh();
}

void InitializeMeshColliderClass()
{
    RegisterColliderMessages(&TypeStorage::MeshCollider);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshCollider, Messages::kOnDidModifyMesh, OnDidModifyMesh,
                                                Messages::kOnDidModifyMesh.parameterType);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshCollider, Messages::kOnDidModifyMeshDelete,
                                                OnDidModifyMeshDelete, Messages::kOnDidModifyMeshDelete.parameterType);
}
} // namespace meshcollider_detail

MeshColliderHooks& GetMeshColliderHooks()
{
    return meshcollider_detail::gHooks;
}

MeshCollider::MeshCollider(MemLabelId label)
    : Collider(label), m_Convex(false), m_InflateMesh(false), m_SkinWidth(0.01f), m_Mesh(0), m_Shared(false),
      m_MeshInUse(0), m_InflateInUse(false), m_SkinWidthInUse(0.0f), m_NeedsRebuild(true), m_PrivateKitMesh(nullptr),
      m_ConcaveBody(nullptr)
{
    m_Deferred.context = this;
    m_Deferred.isWarning = false;
}

MeshCollider::~MeshCollider()
{
    m_Deferred.node.RemoveFromList();
}

const Type* MeshCollider::GetTypeRecord() const
{
    return &TypeStorage::MeshCollider;
}
const Type* MeshCollider::GetTypeStatic()
{
    return &TypeStorage::MeshCollider;
}

void MeshCollider::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = meshcollider_detail::ProduceMeshCollider;
    implementation.size = int32_t(sizeof(MeshCollider));
    implementation.initializeClass = &meshcollider_detail::InitializeMeshColliderClass;
    SetClassImplementation(TypeStorage::MeshCollider, implementation);
}

void MeshCollider::Reset()
{
    Collider::Reset();
    m_Convex = false;
    m_InflateMesh = false;
    m_SkinWidth = 0.01f;
    m_NeedsRebuild = true;
    // An empty mesh reference takes the mesh of the object's mesh filter.
    if (m_Mesh == 0 && GetGameObjectPtr() != nullptr && meshcollider_detail::gHooks.getMeshFilterMesh != nullptr)
        m_Mesh = meshcollider_detail::gHooks.getMeshFilterMesh(GetGameObject());
}

template <class TransferFunction>
void MeshCollider::TransferFields(TransferFunction& transfer)
{
    TransferColliderFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Convex, "m_Convex");
        transfer.Transfer(m_InflateMesh, "m_InflateMesh");
        transfer.Align();
        transfer.Transfer(m_SkinWidth, "m_SkinWidth");
    }
    physicstransfer::MeshReference mesh{&m_Mesh};
    transfer.Transfer(mesh, "m_Mesh");
}

void MeshCollider::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void MeshCollider::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshCollider::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void MeshCollider::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void MeshCollider::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshCollider::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void MeshCollider::CheckConsistency()
{
    Collider::CheckConsistency();
    m_SkinWidth = meshcollider_detail::ClampSkinWidth(m_SkinWidth);
}

bool MeshCollider::IsActiveAndEnabled() const
{
    return GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && GetEnabled();
}

Mesh* MeshCollider::GetSharedMesh() const
{
    Object* o = m_Mesh != 0 ? PPtrDereference(m_Mesh) : nullptr;
    return o != nullptr && o->IsDerivedFrom(TypeOf<Mesh>()) ? static_cast<Mesh*>(o) : nullptr;
}

// ---- setters ------------------------------------------------------------------------------------

void MeshCollider::SetConvex(bool convex)
{
    if (!convex && GetIsTrigger())
    {
        ErrorStringObject(meshcollider_detail::kConcaveTrigger, GetInstanceID());
        return;
    }
    m_Convex = convex;
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create(nullptr);
}

void MeshCollider::SetSharedMesh(int32_t meshInstanceID)
{
    if (meshInstanceID == m_MeshInUse && !m_NeedsRebuild)
        return;
    m_Mesh = meshInstanceID;
    if (IsActiveAndEnabled())
        Create(nullptr);
}

void MeshCollider::SetInflateMesh(bool inflate)
{
    m_InflateMesh = inflate;
    if (m_Convex && inflate != m_InflateInUse && GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create(nullptr);
}

void MeshCollider::SetSkinWidth(float width)
{
    m_SkinWidth = meshcollider_detail::ClampSkinWidth(width);
    if (m_Convex && m_InflateMesh && m_SkinWidth != m_SkinWidthInUse && GetGameObjectPtr() != nullptr &&
        GetGameObject().IsActive())
        Create(nullptr);
}

void MeshCollider::SetIsTrigger(bool trigger)
{
    if (trigger && !m_Convex)
    {
        ErrorStringObject(meshcollider_detail::kConcaveTrigger, GetInstanceID());
        return;
    }
    Collider::SetIsTrigger(trigger);
}

// ---- building ---------------------------------------------------------------------------------

void* MeshCollider::ObtainKitMesh(physx::PxMeshScale& scale, bool& shared)
{
    Mesh* mesh = GetSharedMesh();
    if (mesh == nullptr || mesh->GetVertexCount() == 0 || mesh->GetPrimitiveCount() == 0)
        return nullptr;
    const Transform& transform = GetGameObject().GetTransform();
    const uint32_t type = transform.GetTransformType();
    const Matrix3x3f scaleMatrix = transform.GetWorldScaleMatrix();
    if (m_InflateMesh)
        m_SkinWidthInUse = m_SkinWidth;
    void* oldPrivate = m_Shared ? nullptr : m_PrivateKitMesh;
    // Skew (an off-diagonal element beyond 0.01) or a negative axis cannot be a mesh scale.
    bool bake = false;
    if ((type & NonUniformScaleTransform) != 0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                const float v = scaleMatrix.Get(r, c);
                if ((r != c && !(std::fabs(v) <= 0.01f)) || (r == c && v < 0.0f))
                    bake = true;
            }
    void* made = nullptr;
    if (m_InflateMesh || bake || mesh->IsCollisionDataChanged())
    {
        if (!mesh->IsReadable())
        {
            ErrorStringObject("This MeshCollider requires the mesh to be marked as readable in order to be usable with "
                              "the given transform.",
                              GetInstanceID());
            return nullptr;
        }
        Matrix4x4f matrix;
        matrix.SetIdentity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix.m_Data[r + 4 * c] = scaleMatrix.Get(r, c);
        made = CreateKitMeshFromMesh(*mesh, m_Convex, m_InflateMesh, matrix, int(type), m_SkinWidth);
        shared = false;
        scale = physx::PxMeshScale();
    }
    else
    {
        made = m_Convex ? mesh->GetBakedConvexCollisionMesh() : mesh->GetBakedTriangleCollisionMesh();
        shared = true;
        scale = physx::PxMeshScale(physx::PxVec3(scaleMatrix.Get(0, 0), scaleMatrix.Get(1, 1), scaleMatrix.Get(2, 2)));
    }
    if (made != nullptr && oldPrivate != nullptr && oldPrivate != made)
    {
        // The shape using the old private mesh keeps its own reference until it is rebuilt.
        ReleaseKitMesh(oldPrivate);
        m_PrivateKitMesh = nullptr;
    }
    return made;
}

void MeshCollider::QueueDeferred(const char* message)
{
    m_Deferred.message = message;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
    {
        m_Deferred.node.RemoveFromList();
        manager->QueueDeferredMessage(m_Deferred);
    }
}

void MeshCollider::BuildShape(void* kitMesh, const physx::PxMeshScale& scale, Rigidbody* ignoreBody)
{
    m_Deferred.node.RemoveFromList();
    if (m_Convex)
    {
        CreateWithGeometry(physx::PxConvexMeshGeometry(AsConvexMesh(kitMesh), scale), ignoreBody);
        return;
    }
    Rigidbody* body = FindNewAttachedRigidbody(ignoreBody);
    if (body != nullptr)
    {
        body->AddConcaveMeshCollider(*this);
        m_ConcaveBody = body;
        if (!body->GetIsKinematic())
        {
            QueueDeferred(meshcollider_detail::kConcaveMovingBody);
            return;
        }
    }
    if (GetIsTrigger())
    {
        QueueDeferred(meshcollider_detail::kConcaveTriggerDeferred);
        return;
    }
    CreateWithGeometry(physx::PxTriangleMeshGeometry(AsTriangleMesh(kitMesh), scale), ignoreBody);
}

void MeshCollider::Create(Rigidbody* ignoreBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    m_MeshInUse = m_Mesh;
    m_InflateInUse = m_InflateMesh;
    physx::PxMeshScale scale;
    bool shared = false;
    void* kitMesh = ObtainKitMesh(scale, shared);
    if (kitMesh == nullptr)
        return;
    m_Shared = shared;
    m_PrivateKitMesh = shared ? nullptr : kitMesh;
    if (Mesh* mesh = GetSharedMesh())
        if (!m_MeshUser.IsLinked())
            mesh->AddUser(m_MeshUser, this);
    BuildShape(kitMesh, scale, ignoreBody);
    if (m_Shape == nullptr && !shared)
    {
        // Nothing uses the private mesh: it goes now.
        ReleaseKitMesh(m_PrivateKitMesh);
        m_PrivateKitMesh = nullptr;
    }
    m_NeedsRebuild = false;
}

void MeshCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    physx::PxMeshScale scale;
    bool shared = false;
    void* kitMesh = ObtainKitMesh(scale, shared);
    if (kitMesh == nullptr)
    {
        WriteLogEntry("Setting scale failed, ignoring request. Please check all scaling axes are non-zero.", 0, __FILE__,
                      __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    void* previousPrivate = m_Shared ? nullptr : m_PrivateKitMesh;
    m_Shared = shared;
    m_PrivateKitMesh = shared ? nullptr : kitMesh;
    if (m_Convex)
        m_Shape->setGeometry(physx::PxConvexMeshGeometry(AsConvexMesh(kitMesh), scale));
    else
        m_Shape->setGeometry(physx::PxTriangleMeshGeometry(AsTriangleMesh(kitMesh), scale));
    // The shape took its own reference on the new mesh; an old private one is the creator's.
    if (previousPrivate != nullptr && previousPrivate != kitMesh)
        ReleaseKitMesh(previousPrivate);
}

void MeshCollider::Cleanup()
{
    m_MeshUser.Unlink();
    if (m_ConcaveBody != nullptr)
    {
        m_ConcaveBody->RemoveConcaveMeshCollider(*this);
        m_ConcaveBody = nullptr;
    }
    m_Deferred.node.RemoveFromList();
    void* privateMesh = m_Shared ? nullptr : m_PrivateKitMesh;
    m_PrivateKitMesh = nullptr;
    Collider::Cleanup();
    ReleaseKitMesh(privateMesh);
    m_NeedsRebuild = false;
}

void MeshCollider::TransformChanged(uint32_t mask)
{
    TransformChangedBase(mask);
    if (m_Shape != nullptr)
        TransformChangedShape(mask);
    else if (IsActiveAndEnabled())
        Create(nullptr);
}

void MeshCollider::PostLoad(int mode)
{
    if (m_Shape != nullptr)
    {
        const bool shapeConvex = m_Shape->getGeometryType() == physx::PxGeometryType::eCONVEXMESH;
        if (shapeConvex != m_Convex)
            SetConvex(m_Convex);
        if (m_Shape != nullptr)
        {
            SetSharedMesh(m_Mesh);
            SetSkinWidth(m_SkinWidth);
        }
    }
    Collider::PostLoad(mode);
}

void MeshCollider::CleanupBeforeDestroy()
{
    m_MeshUser.Unlink();
    if (m_ConcaveBody != nullptr)
    {
        m_ConcaveBody->RemoveConcaveMeshCollider(*this);
        m_ConcaveBody = nullptr;
    }
    m_Deferred.node.RemoveFromList();
    Collider::CleanupBeforeDestroy();
}
