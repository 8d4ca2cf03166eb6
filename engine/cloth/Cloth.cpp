#include "engine/cloth/Cloth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>
#include "engine/cloth/ClothModule.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/input/TimeManager.h"
#include "platform/physkit/PhysKitCloth.h"

namespace cloth_detail
{
const float kClothUnconstrained = 3.4028235e38f;

Object* ProduceCloth(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Cloth(label);
}

// Clamps into [low, high]; non-finite values take the bound they lean to (NaN the lower).
float ClampSetting(float v, float low, float high)
{
    if (std::isnan(v))
        return low;
    return std::min(std::max(v, low), high);
}

physx::PxVec3 ToKit(const Vector3f& v)
{
    return physx::PxVec3(v.x, v.y, v.z);
}
Vector3f FromKit(const physx::PxVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
physx::PxQuat ToKit(const Quaternionf& q)
{
    return physx::PxQuat(q.x, q.y, q.z, q.w);
}
const Vector3f& ReadVertex(const uint8_t* base, int32_t stride, uint32_t i)
{
    return *reinterpret_cast<const Vector3f*>(base + size_t(i) * size_t(stride));
}
void WriteVertex(uint8_t* base, int32_t stride, uint32_t i, const Vector3f& v)
{
    std::memcpy(base + size_t(i) * size_t(stride), &v, sizeof v);
}
} // namespace cloth_detail

template <class TransferFunction>
void ClothConstrainCoefficients::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(maxDistance, "maxDistance");
    transfer.Transfer(collisionSphereDistance, "collisionSphereDistance");
}

template <class TransferFunction>
void ClothSphereColliderPair::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(first, "first");
    transfer.Transfer(second, "second");
}

Cloth::Cloth(MemLabelId label)
    : Behaviour(label), m_Coefficients(kMemVertexData), m_CapsuleColliders(kMemDynamicArray), m_SphereColliders(kMemDynamicArray),
      m_KitCloth(nullptr), m_Scene(nullptr), m_CachedMesh(0), m_ParticleCount(0), m_MeshVertexCount(0), m_Remap(kMemVertexData),
      m_Triangles(kMemVertexData), m_ParticlePositions(kMemVertexData), m_ParticleNormals(kMemVertexData),
      m_SphereColliderIds(kMemDynamicArray), m_CollisionSpheres(kMemDynamicArray), m_OutPositions(nullptr), m_OutNormals(nullptr),
      m_OutStride(0), m_BlendWeight(1.0f), m_BlendTarget(1.0f), m_BlendTime(0.1f), m_SleepRequests(0), m_SleptByComponent(0),
      m_WakePending(0), m_Teleport(1), m_HasFixedParticles(0), m_HasRecord(false), m_LateNode(this)
{
    Reset();
}

Cloth::~Cloth()
{
    LockClothModule();
    if (m_KitCloth != nullptr)
    {
        physx::PxClothFabric* fabric = m_KitCloth->getFabric();
        m_KitCloth->release();
        if (fabric != nullptr)
            fabric->release();
        m_KitCloth = nullptr;
    }
    m_ParticleCount = m_MeshVertexCount = 0;
    UnlockClothModule();
}

const Type* Cloth::GetTypeRecord() const
{
    return &TypeStorage::Cloth;
}
const Type* Cloth::GetTypeStatic()
{
    return &TypeStorage::Cloth;
}

void Cloth::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = cloth_detail::ProduceCloth;
    implementation.size = int32_t(sizeof(Cloth));
    SetClassImplementation(TypeStorage::Cloth, implementation);
}

void Cloth::Reset()
{
    Behaviour::Reset();
    m_StretchingStiffness = 1.0f;
    m_BendingStiffness = 0.0f;
    m_UseTethers = true;
    m_UseGravity = true;
    m_Damping = 0.0f;
    m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    m_RandomAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    m_WorldVelocityScale = 0.5f;
    m_WorldAccelerationScale = 1.0f;
    m_Friction = 0.5f;
    m_CollisionMassScale = 0.0f;
    m_UseContinuousCollision = true;
    m_UseVirtualParticles = true;
    m_SolverFrequency = 120.0f;
    m_SleepThreshold = 0.1f;
}

template <class TransferFunction>
void Cloth::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_CapsuleColliders, "m_CapsuleColliders");
        transfer.Transfer(m_SphereColliders, "m_SphereColliders");
    }
    else
    {
        transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
        transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
        transfer.Transfer(m_UseTethers, "m_UseTethers");
        transfer.Transfer(m_UseGravity, "m_UseGravity");
        transfer.Align();
        transfer.Transfer(m_Damping, "m_Damping");
        transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
        transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
        transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
        transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
        transfer.Transfer(m_Friction, "m_Friction");
        transfer.Transfer(m_CollisionMassScale, "m_CollisionMassScale");
        transfer.Transfer(m_UseContinuousCollision, "m_UseContinuousCollision");
        transfer.Transfer(m_UseVirtualParticles, "m_UseVirtualParticles");
        transfer.Align();
        transfer.Transfer(m_SolverFrequency, "m_SolverFrequency", 0x800000u);
        transfer.Transfer(m_SleepThreshold, "m_SleepThreshold");
        transfer.Transfer(m_Coefficients, "m_Coefficients", 1u);
        transfer.Align();
        transfer.Transfer(m_CapsuleColliders, "m_CapsuleColliders");
        transfer.Align();
        transfer.Transfer(m_SphereColliders, "m_SphereColliders");
        transfer.Align();
    }
}

void Cloth::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Cloth::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Cloth::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Cloth::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Cloth::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Cloth::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

SkinnedMeshRenderer* Cloth::FindRenderer() const
{
    return GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<SkinnedMeshRenderer>() : nullptr;
}

void Cloth::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    ApplySettings();
    if (GetGameObjectPtr() == nullptr || !GetGameObject().IsActive() || !GetEnabled())
        ReleaseKitCloth();
    else if (m_KitCloth != nullptr)
    {
        m_WakePending = 1;
        // A deactivation detached the cloth from its renderer; the activation attaches it again,
        // or the renderer would never hand it vertices nor take its results.
        if (SkinnedMeshRenderer* r = FindRenderer())
            if (r->GetCloth() == nullptr)
                r->SetCloth(this);
    }
    else
        Initialize();
    m_SleepRequests = 0;
    if (!GetEnabled())
        RequestSleep(true);
}

void Cloth::WillDestroyComponent()
{
    if (SkinnedMeshRenderer* r = FindRenderer())
        r->SetCloth(nullptr);
}

void Cloth::Deactivate(int mode)
{
    if (SkinnedMeshRenderer* r = FindRenderer())
        if (r->GetCloth() == this)
            r->SetCloth(nullptr);
    Behaviour::Deactivate(mode);
}

void Cloth::SetEnabled(bool enabled)
{
    if (enabled == GetEnabled())
        return;
    Behaviour::SetEnabled(enabled);
    RequestSleep(!enabled);
    if (enabled)
    {
        m_BlendWeight = 0.0f;
        m_BlendTarget = 1.0f;
        m_BlendTime = 0.1f;
        m_Teleport = 1;
        Initialize();
    }
    else if (m_KitCloth != nullptr)
    {
        if (m_Scene != nullptr && m_KitCloth->getScene() == m_Scene)
            physx::PxRemoveCloth(*m_Scene, *m_KitCloth);
        ReleaseKitCloth();
    }
}

void Cloth::AddToManager()
{
    GetLateBehaviourManager().AddBehaviour(m_LateNode, -1);
    m_Teleport = 1;
}

void Cloth::RemoveFromManager()
{
    GetLateBehaviourManager().RemoveBehaviour(m_LateNode);
}

// ---- settings

void Cloth::SetBendingStiffness(float value)
{
    m_BendingStiffness = cloth_detail::ClampSetting(value, 0.0f, 1.0f);
    if (m_KitCloth == nullptr)
        return;
    physx::PxClothStretchConfig c = m_KitCloth->getStretchConfig(physx::PxClothFabricPhaseType::eBENDING);
    c.stiffness = m_BendingStiffness;
    m_KitCloth->setStretchConfig(physx::PxClothFabricPhaseType::eBENDING, c);
}

void Cloth::SetStretchingStiffness(float value)
{
    m_StretchingStiffness = cloth_detail::ClampSetting(value, 0.0f, 1.0f);
    if (m_KitCloth == nullptr)
        return;
    for (physx::PxClothFabricPhaseType::Enum type : {physx::PxClothFabricPhaseType::eVERTICAL, physx::PxClothFabricPhaseType::eHORIZONTAL})
    {
        physx::PxClothStretchConfig c = m_KitCloth->getStretchConfig(type);
        c.stiffness = m_StretchingStiffness;
        m_KitCloth->setStretchConfig(type, c);
    }
}

void Cloth::SetUseTethers(bool value)
{
    m_UseTethers = value;
    if (m_KitCloth != nullptr)
        m_KitCloth->setTetherConfig(physx::PxClothTetherConfig(value && m_HasFixedParticles != 0 ? 1.0f : 0.0f, 1.0f));
}

void Cloth::SetDamping(float value)
{
    m_Damping = cloth_detail::ClampSetting(value, 0.0f, 1.0f);
    if (m_KitCloth != nullptr)
        m_KitCloth->setDampingCoefficient(physx::PxVec3(m_Damping, m_Damping, m_Damping));
}

void Cloth::SetUseVirtualParticles(bool value)
{
    m_UseVirtualParticles = value;
    if (m_KitCloth == nullptr)
        return;
    const physx::PxVec3 weights(0.33333334f, 0.33333334f, 0.33333334f);
    if (!value)
    {
        m_KitCloth->setVirtualParticles(0, nullptr, 1, &weights);
        return;
    }
    const size_t triangles = m_Triangles.size() / 3;
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    indices.resize_uninitialized(triangles * 4);
    for (size_t t = 0; t < triangles; ++t)
    {
        indices[t * 4] = m_Triangles[t * 3];
        indices[t * 4 + 1] = m_Triangles[t * 3 + 1];
        indices[t * 4 + 2] = m_Triangles[t * 3 + 2];
        indices[t * 4 + 3] = 0;
    }
    m_KitCloth->setVirtualParticles(uint32_t(triangles), indices.data(), 1, &weights);
}

void Cloth::ApplySettings()
{
    SetBendingStiffness(m_BendingStiffness);
    SetStretchingStiffness(m_StretchingStiffness);
    SetUseTethers(m_UseTethers);
    if (m_KitCloth != nullptr)
        m_KitCloth->setActorFlag(physx::PxClothActorFlag::eDISABLE_GRAVITY, !m_UseGravity);
    SetDamping(m_Damping);
    // The inertia scale reaches the kit as it is (non-finite values would poison the solver).
    if (!std::isfinite(m_WorldAccelerationScale))
        m_WorldAccelerationScale = 1.0f;
    // The frame's acceleration is made of these: a non-finite one would be refused by the kit
    // (an error every frame, the last good acceleration kept for ever).
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!std::isfinite(m_ExternalAcceleration[axis]))
            m_ExternalAcceleration[axis] = 0.0f;
        if (!std::isfinite(m_RandomAcceleration[axis]))
            m_RandomAcceleration[axis] = 0.0f;
    }
    if (!std::isfinite(m_WorldVelocityScale))
        m_WorldVelocityScale = 0.5f;
    if (m_KitCloth != nullptr)
    {
        const physx::PxVec3 s(m_WorldAccelerationScale, m_WorldAccelerationScale, m_WorldAccelerationScale);
        m_KitCloth->setLinearInertiaScale(s);
        m_KitCloth->setAngularInertiaScale(s);
    }
    m_Friction = cloth_detail::ClampSetting(m_Friction, 0.0f, 1.0f);
    if (m_KitCloth != nullptr)
        m_KitCloth->setFrictionCoefficient(m_Friction);
    m_CollisionMassScale = cloth_detail::ClampSetting(m_CollisionMassScale, 0.0f, FLT_MAX);
    if (m_KitCloth != nullptr)
    {
        m_KitCloth->setCollisionMassScale(m_CollisionMassScale);
        m_KitCloth->setClothFlag(physx::PxClothFlag::eSWEPT_CONTACT, m_UseContinuousCollision);
    }
    SetUseVirtualParticles(m_UseVirtualParticles);
    m_SolverFrequency = cloth_detail::ClampSetting(m_SolverFrequency, 1.0f, FLT_MAX);
    if (m_KitCloth != nullptr)
        m_KitCloth->setSolverFrequency(m_SolverFrequency);
    m_SleepThreshold = cloth_detail::ClampSetting(m_SleepThreshold, 0.0f, FLT_MAX);
    if (m_KitCloth != nullptr)
        m_KitCloth->setSleepLinearVelocity(m_SleepThreshold);
}

// ---- building

bool Cloth::MeshChanged(SkinnedMeshRenderer& renderer) const
{
    if (m_CachedMesh == 0)
        return false;
    Mesh* mesh = renderer.GetSharedMesh();
    const int32_t id = mesh != nullptr ? mesh->GetInstanceID() : 0;
    if (id != m_CachedMesh)
        return true;
    return m_MeshVertexCount != 0 && mesh != nullptr && m_MeshVertexCount != mesh->GetVertexCount();
}

void Cloth::Initialize()
{
    namespace d = cloth_detail;
    SkinnedMeshRenderer* renderer = FindRenderer();
    if (renderer == nullptr)
    {
        ErrorStringObject("Cannot initialize Cloth: Missing SkinnedMeshRenderer component", GetInstanceID());
        return;
    }
    const bool changed = MeshChanged(*renderer);
    if (changed)
        m_Coefficients.clear();
    else if (m_KitCloth != nullptr)
    {
        ICloth* module = GetIClothModule();
        if (module != nullptr)
            m_Scene = static_cast<physx::PxScene*>(module->GetClothScene());
        m_KitCloth->userData = this;
        if (m_KitCloth->getScene() == nullptr && m_Scene != nullptr)
            physx::PxAddCloth(*m_Scene, *m_KitCloth);
        if (m_KitCloth->isSleeping())
            m_KitCloth->wakeUp();
        return;
    }
    ReleaseKitCloth();
    // Without the cloth module (a program that does not run it) the renderer keeps drawing its
    // skinned mesh: a cloth attached to it would take its vertices and never hand them back.
    if (GetIClothModule() == nullptr)
        return;
    renderer->SetCloth(this);
    Mesh* mesh = renderer->GetSharedMesh();
    if (mesh == nullptr)
        return;
    Transform& t = GetGameObject().GetTransform();
    const Vector3f scale = t.GetWorldScale();
    if (std::sqrt(scale.x * scale.x + scale.y * scale.y + scale.z * scale.z) < 1.1920929e-7f)
    {
        WriteLogEntry("Cannot initialise Cloth: scale is zero!", 0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    m_LastPosition = t.GetPosition();
    if (MeshChanged(*renderer))
        m_Coefficients.clear();
    m_CachedMesh = mesh->GetInstanceID();

    CollisionMeshData data;
    // The particle and triangle lists keep 16-bit indices: more welded positions would wrap.
    if (!ExtractCollisionMesh(*mesh, data) || data.positions.size() > 65535u)
    {
        ErrorStringObject("Cannot initialize Cloth: Unable to extract collision mesh", GetInstanceID());
        return;
    }
    m_ParticleCount = uint32_t(data.positions.size());
    m_MeshVertexCount = uint32_t(data.remap.size());
    m_ParticlePositions.assign(data.positions.begin(), data.positions.end());
    m_Remap.resize_uninitialized(data.remap.size());
    for (size_t i = 0; i < data.remap.size(); ++i)
        m_Remap[i] = uint16_t(data.remap[i]);
    m_Triangles.resize_uninitialized(data.indices.size());
    for (size_t i = 0; i < data.indices.size(); ++i)
        m_Triangles[i] = uint16_t(data.indices[i]);
    // Degenerate triangles go: the last triangle takes their place.
    for (size_t i = 0; i + 2 < m_Triangles.size();)
    {
        const uint16_t a = m_Triangles[i], b = m_Triangles[i + 1], c = m_Triangles[i + 2];
        if (a == b || b == c || a == c)
        {
            const size_t last = m_Triangles.size() - 3;
            m_Triangles[i] = m_Triangles[last];
            m_Triangles[i + 1] = m_Triangles[last + 1];
            m_Triangles[i + 2] = m_Triangles[last + 2];
            m_Triangles.resize_uninitialized(last);
        }
        else
            i += 3;
    }
    ComputeNormals();

    ICloth* module = GetIClothModule();
    m_Scene = module != nullptr ? static_cast<physx::PxScene*>(module->GetClothScene()) : nullptr;
    if (m_Scene == nullptr)
        return;
    const Vector3f localGravity = RotateVectorByQuat(Conjugate(t.GetRotation()), d::FromKit(m_Scene->getGravity()));

    m_Coefficients.resize_initialized(m_ParticleCount, ClothConstrainCoefficients());
    m_HasFixedParticles = 0;
    // The particles live in the transform's rigid local frame (scale kept) like the skinned
    // targets; the kit cloth's pose carries the world position and rotation, so they are not
    // turned here as well.
    Matrix4x4f scaleOnly;
    RigidLocalMatrix(t, scaleOnly);
    dynamic_array<physx::PxClothParticle> particles(kMemTempAlloc);
    particles.resize_uninitialized(m_ParticleCount);
    bool anyFree = false;
    for (uint32_t i = 0; i < m_ParticleCount; ++i)
    {
        m_ParticlePositions[i] = scaleOnly.MultiplyVector3(m_ParticlePositions[i]);
        const bool free = m_Coefficients[i].maxDistance > 0.0f;
        particles[i] = physx::PxClothParticle(d::ToKit(m_ParticlePositions[i]), free ? 1.0f : 0.0f);
        anyFree = anyFree || free;
        if (!free)
            m_HasFixedParticles = 1;
    }
    if (!anyFree)
    {
        WriteLogEntry("All cloth particles are fixed so the Cloth component is not initialized", 0, __FILE__, __LINE__,
                      kLogModeLog, GetInstanceID());
        return;
    }
    physx::PxClothMeshDesc desc;
    desc.points.data = particles.data();
    desc.points.count = m_ParticleCount;
    desc.points.stride = sizeof(physx::PxClothParticle);
    desc.invMasses.data = &particles[0].invWeight;
    desc.invMasses.count = m_ParticleCount;
    desc.invMasses.stride = sizeof(physx::PxClothParticle);
    desc.triangles.data = m_Triangles.data();
    desc.triangles.count = uint32_t(m_Triangles.size() / 3);
    desc.triangles.stride = 6;
    desc.flags = physx::PxMeshFlag::e16_BIT_INDICES;
    physx::PxPhysics* physics = GetPhysicsSDK();
    physx::PxClothFabricCooker cooker(desc, d::ToKit(localGravity), true);
    physx::PxClothFabric* fabric = physics != nullptr ? cooker.createClothFabric(*physics) : nullptr;
    if (fabric == nullptr)
    {
        ErrorStringObject("Cannot initialize Cloth: Could not create PhysX PxClothFabric", GetInstanceID());
        return;
    }
    // Created at the transform's pose: a cloth rebuilt mid-play (without a teleport) starts where
    // its mesh lies instead of being carried from the origin on its first step.
    const physx::PxTransform pose(d::ToKit(t.GetPosition()), d::ToKit(t.GetRotation()));
    m_KitCloth = physx::PxCreateCloth(*physics, pose, *fabric, particles.data(), 0);
    if (m_KitCloth == nullptr)
    {
        fabric->release();
        return;
    }
    SetupCollision();
    m_KitCloth->userData = this;
    physx::PxAddCloth(*m_Scene, *m_KitCloth);
    m_OutPositions = m_OutNormals = nullptr;
    m_OutStride = 0;
    const physx::PxBounds3 b = m_KitCloth->getWorldBounds(1.0f);
    m_BoundsCenter = d::FromKit((b.minimum + b.maximum) * 0.5f);
    m_BoundsExtents = d::FromKit((b.maximum - b.minimum) * 0.5f);
    ApplySettings();
}

void Cloth::ComputeNormals()
{
    m_ParticleNormals.resize_initialized(m_ParticlePositions.size(), Vector3f(0.0f, 0.0f, 0.0f));
    for (Vector3f& n : m_ParticleNormals)
        n = Vector3f(0.0f, 0.0f, 0.0f);
    const size_t count = m_ParticlePositions.size();
    for (size_t i = 0; i + 2 < m_Triangles.size(); i += 3)
    {
        const uint16_t a = m_Triangles[i], b = m_Triangles[i + 1], c = m_Triangles[i + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        const Vector3f n = Cross(m_ParticlePositions[b] - m_ParticlePositions[a], m_ParticlePositions[c] - m_ParticlePositions[a]);
        m_ParticleNormals[a] += n;
        m_ParticleNormals[b] += n;
        m_ParticleNormals[c] += n;
    }
    for (Vector3f& n : m_ParticleNormals)
    {
        const float len = Magnitude(n);
        if (len > 0.0f)
            n = n / len;
    }
}

void Cloth::ReleaseKitCloth()
{
    if (m_KitCloth != nullptr)
    {
        physx::PxClothFabric* fabric = m_KitCloth->getFabric();
        m_KitCloth->release();
        if (fabric != nullptr)
            fabric->release();
        m_KitCloth = nullptr;
    }
    if (SkinnedMeshRenderer* r = FindRenderer())
        r->SetCloth(nullptr);
    m_ParticleCount = m_MeshVertexCount = 0;
}

// ---- collision

void Cloth::SetupCollision()
{
    m_SphereColliderIds.clear();
    m_SphereColliderIds.reserve(2 * (m_SphereColliders.size() + m_CapsuleColliders.size()));
    dynamic_array<std::pair<uint32_t, uint32_t>> capsules(kMemTempAlloc);
    auto indexOf = [this](int32_t id) -> int32_t {
        for (size_t i = 0; i < m_SphereColliderIds.size(); ++i)
            if (m_SphereColliderIds[i] == id)
                return int32_t(i);
        return -1;
    };
    for (const ClothSphereColliderPair& pair : m_SphereColliders)
    {
        SphereCollider* a = pair.first;
        SphereCollider* b = pair.second;
        if (a != nullptr && indexOf(a->GetInstanceID()) < 0)
            m_SphereColliderIds.push_back(a->GetInstanceID());
        if (b != nullptr && indexOf(b->GetInstanceID()) < 0)
            m_SphereColliderIds.push_back(b->GetInstanceID());
        if (a != nullptr && b != nullptr && a->GetInstanceID() != b->GetInstanceID())
            capsules.push_back(std::make_pair(uint32_t(indexOf(a->GetInstanceID())), uint32_t(indexOf(b->GetInstanceID()))));
    }
    uint32_t n = uint32_t(m_SphereColliderIds.size());
    for (const PPtr<CapsuleCollider>& c : m_CapsuleColliders)
        if (c.Dereference() != nullptr)
        {
            capsules.push_back(std::make_pair(n, n + 1));
            n += 2;
        }
    UpdateCollisionSpheres();
    if (m_KitCloth != nullptr)
        for (const auto& c : capsules)
            m_KitCloth->addCollisionCapsule(c.first, c.second);
}

Matrix4x4f Cloth::WorldToRigidLocal() const
{
    Matrix4x4f m;
    if (m_HasRecord)
        m.SetTRInverse(m_RecordPosition, m_RecordRotation);
    else
    {
        const Transform& t = GetGameObject().GetTransform();
        m.SetTRInverse(t.GetPosition(), t.GetRotation());
    }
    return m;
}

void Cloth::UpdateCollisionSpheres()
{
    if (m_KitCloth == nullptr)
        return;
    const Matrix4x4f m = WorldToRigidLocal();
    m_CollisionSpheres.clear();
    for (int32_t id : m_SphereColliderIds)
    {
        SphereCollider* s = PPtr<SphereCollider>(id).Dereference();
        if (s == nullptr || s->GetGameObjectPtr() == nullptr)
            continue;
        const Vector3f c = m.MultiplyPoint3(s->GetGameObject().GetTransform().TransformPoint(s->GetCenter()));
        const float sphere[4] = {c.x, c.y, c.z, s->ComputeWorldRadius()};
        m_CollisionSpheres.insert(m_CollisionSpheres.end(), sphere, sphere + 4);
    }
    for (const PPtr<CapsuleCollider>& ref : m_CapsuleColliders)
    {
        CapsuleCollider* c = ref.Dereference();
        if (c == nullptr || c->GetGameObjectPtr() == nullptr)
            continue;
        float r, halfHeight;
        c->ComputeGeometry(r, halfHeight);
        const float h = std::max(2.0f * halfHeight, 1e-5f);
        Vector3f position;
        Quaternionf rotation;
        c->GetShapeWorldMatrix(c->GetGameObject().GetTransform(), position, rotation);
        Matrix4x4f world;
        world.SetTR(position, rotation);
        for (float side : {0.5f, -0.5f})
        {
            const Vector3f p = m.MultiplyPoint3(world.MultiplyPoint3(Vector3f(side * h, 0.0f, 0.0f)));
            const float sphere[4] = {p.x, p.y, p.z, r};
            m_CollisionSpheres.insert(m_CollisionSpheres.end(), sphere, sphere + 4);
        }
    }
    m_KitCloth->setCollisionSpheres(reinterpret_cast<const physx::PxClothCollisionSphere*>(m_CollisionSpheres.data()),
                                    uint32_t(m_CollisionSpheres.size() / 4));
}

// ---- sleep and late update

void Cloth::RequestSleep(bool on)
{
    m_SleepRequests += on ? 1 : -1;
    if (m_KitCloth == nullptr)
        return;
    if (m_SleepRequests != 0 && !m_KitCloth->isSleeping())
    {
        m_SleptByComponent = 1;
        m_KitCloth->putToSleep();
    }
    else if (m_SleepRequests == 0 && m_SleptByComponent != 0)
    {
        m_SleptByComponent = 0;
        if (m_KitCloth->getScene() != nullptr)
            m_KitCloth->wakeUp();
    }
}

void Cloth::LateUpdate()
{
    const TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    if (m_KitCloth != nullptr)
    {
        Vector3f a = m_ExternalAcceleration;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float u = DrawClothRandomFloat();
            const float r = m_RandomAcceleration[axis];
            a[axis] += r * (1.0f - u) - r * u;
        }
        const Vector3f p = GetGameObject().GetTransform().GetPosition();
        if (m_HasFixedParticles != 0 && time != nullptr)
        {
            const Vector3f v = (m_LastPosition - p) * time->GetInvDeltaTime();
            const Vector3f drag = v * Magnitude(v) * m_WorldVelocityScale;
            // A jump or a scale at the end of the float range overflows the drag: the frame goes
            // without it rather than hand the kit an acceleration it refuses.
            if (std::isfinite(drag.x) && std::isfinite(drag.y) && std::isfinite(drag.z))
                a += drag;
        }
        for (int axis = 0; axis < 3; ++axis)
            if (!std::isfinite(a[axis]))
                a[axis] = 0.0f;
        m_LastPosition = p;
        m_KitCloth->setExternalAcceleration(cloth_detail::ToKit(a));
    }
    if (m_BlendWeight != m_BlendTarget)
    {
        if (m_BlendTime == 0.0f)
            m_BlendWeight = m_BlendTarget;
        else if (m_BlendWeight > m_BlendTarget)
            m_BlendWeight = std::max(m_BlendWeight - dt / m_BlendTime, m_BlendTarget);
        else
            m_BlendWeight = std::min(m_BlendWeight + dt / m_BlendTime, m_BlendTarget);
    }
    if (m_KitCloth != nullptr && m_WakePending != 0 && m_SleptByComponent == 0)
        m_KitCloth->wakeUp();
    m_WakePending = 0;
}

// ---- frame exchange

void Cloth::CaptureSkinningRecord()
{
    if (GetGameObjectPtr() == nullptr)
        return;
    const Transform& t = GetGameObject().GetTransform();
    m_RecordPosition = t.GetPosition();
    m_RecordRotation = t.GetRotation();
    m_RecordScale = t.GetWorldScale();
    m_HasRecord = true;
}

void Cloth::SetSkinnedVertices(const void* positions, const void* normals, int32_t stride)
{
    namespace d = cloth_detail;
    if (m_KitCloth == nullptr || positions == nullptr)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(positions);
    const uint8_t* inNormals = static_cast<const uint8_t*>(normals);
    if (!m_HasRecord)
        CaptureSkinningRecord();
    const physx::PxTransform pose(d::ToKit(m_RecordPosition), d::ToKit(m_RecordRotation));
    m_KitCloth->setTargetPose(pose);
    if (m_Teleport != 0 || !IsPlayMode())
    {
        m_Teleport = 0;
        physx::PxClothParticleData* data = m_KitCloth->lockParticleData(physx::PxDataAccessFlag::eREADABLE);
        if (data != nullptr)
        {
            dynamic_array<physx::PxClothParticle> particles(kMemTempAlloc);
            particles.assign(data->particles, data->particles + m_ParticleCount);
            for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
                particles[m_Remap[i]].pos = d::ToKit(d::ReadVertex(in, stride, i));
            data->unlock();
            m_KitCloth->setParticles(particles.data(), particles.data());
        }
        m_KitCloth->setGlobalPose(pose);
        m_KitCloth->clearInterpolation();
    }
    const float w = (m_RecordScale.x + m_RecordScale.y + m_RecordScale.z) / 3.0f;
    dynamic_array<physx::PxClothParticleMotionConstraint> spheres(kMemTempAlloc);
    spheres.resize_initialized(m_ParticleCount, physx::PxClothParticleMotionConstraint());
    bool used = false;
    for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
    {
        const uint16_t k = m_Remap[i];
        spheres[k].pos = d::ToKit(d::ReadVertex(in, stride, i));
        const float maxDistance = m_Coefficients[k].maxDistance;
        spheres[k].radius = maxDistance;
        if (maxDistance < d::kClothUnconstrained)
        {
            spheres[k].radius = w * maxDistance;
            used = true;
        }
    }
    if (used || m_BlendWeight != 1.0f)
        m_KitCloth->setMotionConstraints(spheres.data());
    else if (m_KitCloth->getNbMotionConstraints() != 0)
        m_KitCloth->setMotionConstraints(nullptr);
    if (inNormals != nullptr)
    {
        SkinnedMeshRenderer* renderer = FindRenderer();
        Mesh* mesh = renderer != nullptr ? renderer->GetSharedMesh() : nullptr;
        const float e = mesh != nullptr ? Magnitude(mesh->GetLocalAABB().extent) : 0.0f;
        used = false;
        for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
        {
            const uint16_t k = m_Remap[i];
            const ClothConstrainCoefficients& c = m_Coefficients[k];
            const float r = std::min(e, 2.0f * c.maxDistance);
            const float g = c.collisionSphereDistance + r;
            spheres[k].pos = d::ToKit(d::ReadVertex(in, stride, i) - d::ReadVertex(inNormals, stride, i) * g);
            spheres[k].radius = g < d::kClothUnconstrained ? w * r : r;
            used = used || g < d::kClothUnconstrained;
        }
        if (used)
            m_KitCloth->setSeparationConstraints(spheres.data());
        else if (m_KitCloth->getNbSeparationConstraints() != 0)
            m_KitCloth->setSeparationConstraints(nullptr);
    }
    m_OutPositions = const_cast<uint8_t*>(in);
    m_OutNormals = const_cast<uint8_t*>(inNormals);
    m_OutStride = stride;
    m_HasRecord = false;
}

void Cloth::ReadBackParticles()
{
    namespace d = cloth_detail;
    if (m_OutPositions == nullptr || m_KitCloth == nullptr || !GetEnabled())
        return;
    physx::PxClothParticleData* data = m_KitCloth->lockParticleData(physx::PxDataAccessFlag::eREADABLE);
    if (data == nullptr)
        return;
    const physx::PxClothParticle* p = data->particles;
    const uint32_t constraints = m_KitCloth->getNbMotionConstraints();
    if (m_BlendWeight != 1.0f && constraints == m_ParticleCount && constraints != 0)
    {
        dynamic_array<physx::PxClothParticleMotionConstraint> targets(kMemTempAlloc);
        targets.resize_uninitialized(constraints);
        m_KitCloth->getMotionConstraints(targets.data());
        const float b = m_BlendWeight;
        for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
        {
            const uint16_t k = m_Remap[i];
            const Vector3f v = d::FromKit(p[k].pos) * b + d::FromKit(targets[k].pos) * (1.0f - b);
            m_ParticlePositions[k] = v;
            d::WriteVertex(m_OutPositions, m_OutStride, i, v);
        }
    }
    else
        for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
        {
            const uint16_t k = m_Remap[i];
            m_ParticlePositions[k] = d::FromKit(p[k].pos);
            d::WriteVertex(m_OutPositions, m_OutStride, i, m_ParticlePositions[k]);
        }
    if (m_OutNormals != nullptr)
    {
        ComputeNormals();
        for (uint32_t i = 0; i < m_MeshVertexCount; ++i)
            d::WriteVertex(m_OutNormals, m_OutStride, i, m_ParticleNormals[m_Remap[i]]);
    }
    data->unlock();
    const physx::PxBounds3 b = m_KitCloth->getWorldBounds(1.0f);
    m_BoundsCenter = d::FromKit((b.minimum + b.maximum) * 0.5f);
    m_BoundsExtents = d::FromKit((b.maximum - b.minimum) * 0.5f);
}

bool Cloth::GetWorldBounds(Vector3f& outMin, Vector3f& outMax) const
{
    if (m_KitCloth == nullptr || GetGameObjectPtr() == nullptr)
        return false;
    const Transform& t = GetGameObject().GetTransform();
    Matrix4x4f m;
    m.SetTR(t.GetPosition(), t.GetRotation());
    const Vector3f c = m.MultiplyPoint3(m_BoundsCenter);
    Vector3f e;
    for (int k = 0; k < 3; ++k)
        e[k] = std::fabs(m.Get(k, 0)) * m_BoundsExtents.x + std::fabs(m.Get(k, 1)) * m_BoundsExtents.y +
               std::fabs(m.Get(k, 2)) * m_BoundsExtents.z;
    outMin = c - e;
    outMax = c + e;
    return true;
}
