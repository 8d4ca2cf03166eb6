#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"

namespace
{

Collider* ColliderOf(void* receiver)
{
    return static_cast<Collider*>(static_cast<Object*>(receiver));
}
void ColliderLayersChangedMessage(void* receiver, int, MessageData&)
{
    ColliderOf(receiver)->LayersChanged();
}
void ColliderForceRecreateMessage(void* receiver, int, MessageData&)
{
    ColliderOf(receiver)->ForceRecreate();
}
void ColliderTransformChangedMessage(void* receiver, int, MessageData& data)
{
    // While the physics writes poses back, the colliders do not hear their transforms.
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && !manager->IsListeningToTransformChanges())
        return;
    ColliderOf(receiver)->TransformChanged(uint32_t(data.intValue));
}

Collider* ColliderFromWords(uint32_t low, uint32_t high)
{
    return reinterpret_cast<Collider*>((uintptr_t(high) << 32) | uintptr_t(low));
}

// The scene-hierarchy description of a component: "Scene hierarchy path \"a/b\"" or nothing.
void AppendHierarchyDescription(const Component& component, core::string& text)
{
    if (component.GetGameObjectPtr() == nullptr)
        return;
    const Transform* t = component.GetGameObject().QueryTransform();
    if (t == nullptr)
        return;
    const core::string path = t->GetPath(nullptr);
    if (path.empty())
        return;
    text.append("Scene hierarchy path \"");
    text.append(path.c_str());
    text.append("\"");
}
} // namespace

uint32_t PhysicsMessageMaskBit(const MessageIdentifier& message)
{
    if ((message.options & MessageOptionTrackedInMask) == 0 || message.messageID < 0 || message.messageID >= 32)
        return 0;
    return 1u << message.messageID;
}

void RegisterColliderMessages(const Type* colliderClass)
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(colliderClass, Messages::kOnLayersChanged, ColliderLayersChangedMessage, nullptr);
    handler.RegisterMessageCallback(colliderClass, Messages::kForceRecreateCollider, ColliderForceRecreateMessage, nullptr);
    handler.RegisterMessageCallback(colliderClass, Messages::kOnTransformChanged, ColliderTransformChangedMessage,
                                    Messages::kOnTransformChanged.parameterType);
}

void Collider::InitializeClass()
{
    RegisterColliderMessages(TypeOf<Collider>());
}

Collider::Collider(MemLabelId label)
    : Component(label), m_Material(0), m_IsTrigger(false), m_Enabled(true), m_Shape(nullptr),
      m_ContactOffset(GetPhysicsManagerPtr() != nullptr ? GetPhysicsManager().GetDefaultContactOffset() : 0.0f),
      m_IgnoredColliders(kMemPhysics)
{
}

Collider::~Collider() {}

const Type* Collider::GetTypeRecord() const
{
    return &TypeStorage::Collider;
}
const Type* Collider::GetTypeStatic()
{
    return &TypeStorage::Collider;
}

Transform& Collider::GetColliderTransform() const
{
    return GetGameObject().GetTransform();
}

Rigidbody* Collider::FindNewAttachedRigidbody(Rigidbody* ignoreBody) const
{
    if (GetGameObjectPtr() == nullptr)
        return nullptr;
    Rigidbody* own = GetGameObject().QueryComponent<Rigidbody>();
    if (own != nullptr && own->GetGameObject().IsActive() && own != ignoreBody)
        return own;
    for (Transform* t = GetColliderTransform().GetParent(); t != nullptr; t = t->GetParent())
    {
        GameObject* go = t->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        Rigidbody* body = go->QueryComponent<Rigidbody>();
        if (body != nullptr && go->IsActive() && body != ignoreBody)
            return body;
    }
    return nullptr;
}

Rigidbody* Collider::GetRigidbody() const
{
    if (m_Shape == nullptr)
        return nullptr;
    physx::PxRigidActor* actor = m_Shape->getActor();
    return actor != nullptr ? static_cast<Rigidbody*>(actor->userData) : nullptr;
}

uint32_t Collider::RequestedPairFlags(uint32_t colliderMask, uint32_t bodyMask) const
{
    const uint32_t mask = colliderMask | bodyMask;
    if ((mask & PhysicsMessageMaskBit(Messages::kOnCollisionStay)) != 0)
        return 0x21C00u;
    if ((mask & (PhysicsMessageMaskBit(Messages::kOnCollisionEnter) | PhysicsMessageMaskBit(Messages::kOnCollisionExit) |
                 PhysicsMessageMaskBit(Messages::kOnCollisionStay))) != 0)
        return 0x21400u;
    return 0;
}

physx::PxFilterData Collider::MakeSimulationFilterData(bool dynamicActor) const
{
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(this));
    uint32_t bodyMask = 0;
    if (dynamicActor)
        if (Rigidbody* body = GetRigidbody())
            bodyMask = body->GetGameObject().GetSupportedMessages();
    const uint32_t flags = RequestedPairFlags(GetGameObject().GetSupportedMessages(), bodyMask);
    // The requested flags are stored already shifted into bits 8 and up (0x21C00 is the kit's
    // 0x21C: touch found, persists, lost and contact points).
    return physx::PxFilterData((GetGameObject().GetLayer() & 0xFFu) | flags, uint32_t(address),
                               dynamicActor ? 2u : 1u, uint32_t(address >> 32));
}

physx::PxMaterial* Collider::ResolveKitMaterial() const
{
    PhysicMaterial* material = GetSharedMaterial();
    if (material != nullptr && material->GetKitMaterial() != nullptr)
        return material->GetKitMaterial();
    return GetKitDefaultMaterial();
}

PhysicMaterial* Collider::GetSharedMaterial() const
{
    return PPtr<PhysicMaterial>(m_Material).Dereference();
}

PhysicMaterial* Collider::GetMaterial()
{
    PhysicMaterial* referenced = GetSharedMaterial();
    PhysicMaterial* own = GetInstancedPhysicMaterial(referenced, *this);
    if (own != referenced && own != nullptr)
        SetMaterial(own->GetInstanceID());
    return own;
}

void Collider::ApplyShapeFlags()
{
    if (m_Shape == nullptr)
        return;
    physx::PxU32 flags = m_Shape->getFlags();
    if (m_IsTrigger)
    {
        flags &= ~physx::PxU32(physx::PxShapeFlag::eSIMULATION_SHAPE);
        flags |= physx::PxShapeFlag::eSCENE_QUERY_SHAPE | physx::PxShapeFlag::eTRIGGER_SHAPE;
    }
    else
    {
        flags |= physx::PxShapeFlag::eSCENE_QUERY_SHAPE;
        flags &= ~physx::PxU32(physx::PxShapeFlag::eTRIGGER_SHAPE);
        const physx::PxGeometryType::Enum type = m_Shape->getGeometryType();
        physx::PxRigidActor* actor = m_Shape->getActor();
        const bool meshOnMovingBody =
            actor->getType() == physx::PxActorType::eRIGID_DYNAMIC &&
            (type == physx::PxGeometryType::eTRIANGLEMESH || type == physx::PxGeometryType::eHEIGHTFIELD) &&
            (static_cast<physx::PxRigidDynamic*>(actor)->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) == 0;
        if (meshOnMovingBody)
            flags &= ~physx::PxU32(physx::PxShapeFlag::eSIMULATION_SHAPE);
        else
            flags |= physx::PxShapeFlag::eSIMULATION_SHAPE;
    }
    m_Shape->setFlags(flags);
}

void Collider::CreateShape(const physx::PxGeometry& geometry, physx::PxRigidActor& actor, int continuousMode,
                           bool collisionsDisabled)
{
    physx::PxMaterial* material = ResolveKitMaterial();
    if (material == nullptr)
        return;
    const physx::PxU32 startFlags =
        physx::PxShapeFlag::eSIMULATION_SHAPE | physx::PxShapeFlag::eSCENE_QUERY_SHAPE | physx::PxShapeFlag::eVISUALIZATION;
    m_Shape = actor.createShape(geometry, *material, startFlags);
    if (m_Shape == nullptr)
        return;
    m_Shape->userData = this;
    const bool dynamicActor = actor.getType() == physx::PxActorType::eRIGID_DYNAMIC;
    physx::PxFilterData simulation = MakeSimulationFilterData(dynamicActor);
    physx::PxFilterData query = simulation;
    query.word2 = 0;
    m_Shape->setSimulationFilterData(simulation);
    m_Shape->setQueryFilterData(query);
    ApplyShapeFlags();
    m_Shape->setRestOffset(0.0f);
    m_Shape->setContactOffset(m_ContactOffset > 0.0f ? m_ContactOffset : 0.01f);
    ApplyCollisionsDisabled(collisionsDisabled);
    ApplyContinuousMode(continuousMode);
}

void Collider::ApplyCollisionsDisabled(bool disabled)
{
    if (m_Shape == nullptr)
        return;
    physx::PxFilterData data = m_Shape->getSimulationFilterData();
    data.word2 = disabled ? (data.word2 | 16u) : (data.word2 & ~16u);
    m_Shape->setSimulationFilterData(data);
}

void Collider::ApplyContinuousMode(int mode)
{
    if (m_Shape == nullptr)
        return;
    physx::PxFilterData data = m_Shape->getSimulationFilterData();
    data.word2 &= ~12u;
    if (mode == 1)
        data.word2 |= 4u;
    else if (mode == 2)
        data.word2 |= 12u;
    m_Shape->setSimulationFilterData(data);
}

bool Collider::CalculateLocalPose(const Transform& bodyTransform, physx::PxTransform& pose) const
{
    Vector3f shapePosition;
    Quaternionf shapeRotation;
    GetShapeWorldMatrix(GetColliderTransform(), shapePosition, shapeRotation);
    const Vector3f bodyPosition = bodyTransform.GetPosition();
    const Quaternionf inverse = Conjugate(bodyTransform.GetRotation());
    const Vector3f p = RotateVectorByQuat(inverse, shapePosition - bodyPosition);
    const Quaternionf q = inverse * shapeRotation;
    const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) &&
                        std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    if (!finite)
    {
        core::string text("Infinity or NaN floating point numbers appear when calculating the transform matrix for a "
                          "Collider. ");
        AppendHierarchyDescription(*this, text);
        ErrorStringObject(text.c_str(), GetInstanceID());
        return false;
    }
    pose = physx::PxTransform(ToPx(p), ToPx(Normalize(q)));
    return true;
}

void Collider::SetShapeLocalPose(const physx::PxTransform& pose)
{
    if (m_Shape == nullptr)
        return;
    m_Shape->setLocalPose(pose);
    physx::PxRigidActor* actor = m_Shape->getActor();
    if (actor->getType() == physx::PxActorType::eRIGID_DYNAMIC && actor->getScene() != nullptr &&
        (static_cast<physx::PxRigidDynamic*>(actor)->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) == 0)
        static_cast<physx::PxRigidDynamic*>(actor)->wakeUp();
}

void Collider::CreateWithGeometry(const physx::PxGeometry& geometry, Rigidbody* ignoreBody)
{
    physx::PxPhysics* physics = GetPhysicsSDK();
    physx::PxScene* scene = GetPhysicsScene();
    if (physics == nullptr || scene == nullptr)
        return;
    Rigidbody* body = FindNewAttachedRigidbody(ignoreBody);
    if (physics->getNbShapes() == physx::kPxMaxShapes)
    {
        ErrorStringObject("Could not create Collider. You cannot have more than 262143 Colliders enabled in total, "
                          "including Tree Colliders. Try to disable some Colliders or merge adjacent Colliders together.",
                          GetInstanceID());
        return;
    }
    if (body != nullptr)
    {
        body->Create(true);
        if (body->GetActor() == nullptr)
        {
            ErrorStringObject("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?",
                              GetInstanceID());
            return;
        }
        CreateShape(geometry, *body->GetActor(), body->GetCollisionDetectionMode(), !body->GetDetectCollisions());
        if (m_Shape == nullptr)
            return;
        physx::PxTransform pose;
        if (CalculateLocalPose(body->GetGameObject().GetTransform(), pose))
            m_Shape->setLocalPose(pose);
        body->UpdateMassDistribution();
        // The new shape takes the vehicle's tag before the next suspension rays.
        if (body->GetVehicle() != nullptr)
            if (IVehicles* vehicles = GetIVehicles())
                vehicles->MarkVehicleDirty(body->GetVehicleIndex());
        return;
    }
    // A static collider: its own static actor. A non-finite pose is refused before the actor
    // is made, so it never reaches the broadphase.
    Vector3f position;
    Quaternionf rotation;
    GetShapeWorldMatrix(GetColliderTransform(), position, rotation);
    physx::PxRigidStatic* actor = physics->createRigidStatic(physx::PxTransform());
    if (actor == nullptr)
    {
        ErrorStringObject("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?",
                          GetInstanceID());
        return;
    }
    actor->userData = nullptr;
    CreateShape(geometry, *actor, 0, false);
    if (m_Shape == nullptr)
    {
        actor->release();
        return;
    }
    UpdateStaticPose();
    scene->addActor(*actor);
    SupportedMessagesDidChange(GetGameObject().GetSupportedMessages());
}

void Collider::SetStaticPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (m_Shape == nullptr)
        return;
    const bool finite = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
                        std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z) &&
                        std::isfinite(rotation.w);
    if (!finite)
    {
        // Refused like a non-finite local pose: the previous pose stays.
        core::string text("Infinity or NaN floating point numbers appear when calculating the transform matrix for a "
                          "Collider. ");
        AppendHierarchyDescription(*this, text);
        ErrorStringObject(text.c_str(), GetInstanceID());
        return;
    }
    m_Shape->getActor()->setGlobalPose(physx::PxTransform(ToPx(position), ToPx(Normalize(rotation))), true);
}

void Collider::UpdateStaticPose()
{
    Vector3f position;
    Quaternionf rotation;
    GetShapeWorldMatrix(GetColliderTransform(), position, rotation);
    SetStaticPose(position, rotation);
}

void Collider::GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const
{
    position = transform.GetPosition();
    rotation = transform.GetRotation();
}

void Collider::Cleanup()
{
    if (m_Shape == nullptr)
        return;
    if (IVehicles* vehicles = GetIVehicles())
        vehicles->ColliderShapeReleased(this);
    physx::PxRigidActor* actor = m_Shape->getActor();
    if (actor->userData != nullptr)
        actor->detachShape(*m_Shape, true);
    else
        actor->release();
    m_Shape = nullptr;
}

void Collider::CleanupAndRefreshBody()
{
    Rigidbody* body = GetRigidbody();
    Cleanup();
    // The body stays: its automatic centre of mass and inertia lose this shape's share.
    if (body != nullptr && body->GetActor() != nullptr)
        body->UpdateMassDistribution();
}

void Collider::ReCreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

void Collider::CreateIfActive()
{
    if (m_Shape == nullptr && GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && m_Enabled)
        Create(nullptr);
}

void Collider::ForceRecreate()
{
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && m_Enabled)
        Create(nullptr);
}

void Collider::TransformChangedBase(uint32_t mask)
{
    if ((mask & 0x80u) != 0 && m_Shape != nullptr)
    {
        if (GetRigidbody() != FindNewAttachedRigidbody(nullptr))
            ReCreate();
    }
}

void Collider::TransformChangedShape(uint32_t mask)
{
    if (m_Shape == nullptr)
        return;
    if ((mask & 0x8u) != 0)
        ScaleChanged();
    Rigidbody* body = GetRigidbody();
    if (body == nullptr)
    {
        UpdateStaticPose();
        return;
    }
    physx::PxTransform pose;
    if (CalculateLocalPose(body->GetGameObject().GetTransform(), pose))
        SetShapeLocalPose(pose);
    if ((mask & 0x8u) != 0 || (mask & 0x80000000u) != 0 || body->GetGameObjectPtr() != GetGameObjectPtr())
        body->UpdateMassDistribution();
}

void Collider::TransformChanged(uint32_t mask)
{
    TransformChangedBase(mask);
    TransformChangedShape(mask);
}

void Collider::SupportedMessagesDidChange(uint32_t mask)
{
    if (m_Shape == nullptr || m_Shape->getActor()->userData != nullptr)
        return;
    const uint32_t flags = RequestedPairFlags(mask, 0);
    if (GetPhysicsManagerPtr() != nullptr && (mask & PhysicsMessageMaskBit(Messages::kOnTriggerStay)) != 0)
        GetPhysicsManager().ListenToColliderTriggerStay(*this);
    physx::PxFilterData data = m_Shape->getSimulationFilterData();
    data.word0 = (data.word0 & 0xFFu) | flags;
    m_Shape->setSimulationFilterData(data);
}

void Collider::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (!enabled && GetPhysicsManagerPtr() != nullptr)
        GetPhysicsManager().ForgetColliderTriggerPairs(*this);
    CleanupAndRefreshBody();
    CreateIfActive();
}

void Collider::Deactivate(int)
{
    if (GetPhysicsManagerPtr() != nullptr)
        GetPhysicsManager().ForgetColliderTriggerPairs(*this);
    CleanupAndRefreshBody();
}

void Collider::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (GetGameObjectPtr() == nullptr || !GetGameObject().IsActive() || !m_Enabled)
    {
        Cleanup();
        return;
    }
    if (m_Shape != nullptr)
    {
        if (SupportsMaterial())
            SetMaterial(m_Material);
        SetIsTrigger(m_IsTrigger);
    }
    CreateIfActive();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void Collider::CleanupBeforeDestroy()
{
    for (Collider* other : m_IgnoredColliders)
    {
        auto it = std::lower_bound(other->m_IgnoredColliders.begin(), other->m_IgnoredColliders.end(), this);
        if (it != other->m_IgnoredColliders.end() && *it == this)
            other->m_IgnoredColliders.erase(it);
        if (other->m_Shape != nullptr)
            other->m_Shape->setSimulationFilterData(other->m_Shape->getSimulationFilterData());
    }
    m_IgnoredColliders.clear();
    CleanupAndRefreshBody();
    Component::CleanupBeforeDestroy();
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    ApplyShapeFlags();
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void Collider::SetMaterial(int32_t materialInstanceID)
{
    if (!SupportsMaterial())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Setting the Material property is not supported for Colliders of type %s.",
                            GetTypeRecord()->GetName());
    m_Material = materialInstanceID;
    if (m_Shape != nullptr)
    {
        physx::PxMaterial* material = ResolveKitMaterial();
        if (material != nullptr)
            m_Shape->setMaterials(&material, 1);
    }
}

void Collider::SetContactOffset(float offset)
{
    if (m_Shape == nullptr)
        return;
    if (!(offset > 0.0f))
    {
        ErrorStringObject("Contact offset must be greater than zero", GetInstanceID());
        return;
    }
    m_ContactOffset = offset;
    m_Shape->setContactOffset(offset);
}

void Collider::SetIgnoreCollision(Collider& other, bool ignore)
{
    if (&other == this)
        return;
    if (m_Shape != nullptr)
        m_Shape->setSimulationFilterData(m_Shape->getSimulationFilterData());
    auto it = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), &other);
    const bool present = it != m_IgnoredColliders.end() && *it == &other;
    if (ignore && !present)
        m_IgnoredColliders.insert(it, &other);
    else if (!ignore && present)
        m_IgnoredColliders.erase(it);
}

bool Collider::IsIgnoring(const Collider& other) const
{
    Collider* key = const_cast<Collider*>(&other);
    return std::binary_search(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), key);
}

void Collider::LayersChanged()
{
    if (m_Shape == nullptr)
        return;
    physx::PxFilterData simulation = m_Shape->getSimulationFilterData();
    physx::PxFilterData query = m_Shape->getQueryFilterData();
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(this));
    const uint32_t word0 = (simulation.word0 & ~0xFFu) | (GetGameObject().GetLayer() & 0xFFu);
    simulation.word0 = query.word0 = word0;
    simulation.word1 = query.word1 = uint32_t(address);
    simulation.word3 = query.word3 = uint32_t(address >> 32);
    m_Shape->setSimulationFilterData(simulation);
    m_Shape->setQueryFilterData(query);
}

void Collider::GetShapeWorldBounds(Vector3f& center, Vector3f& extents) const
{
    const physx::PxBounds3 b = m_Shape->getWorldBounds(1.0f);
    center = FromPx((b.maximum + b.minimum) * 0.5f);
    extents = FromPx((b.maximum - b.minimum) * 0.5f);
}

void Collider::GetBounds(Vector3f& center, Vector3f& extents) const
{
    if (m_Shape != nullptr)
    {
        GetShapeWorldBounds(center, extents);
        return;
    }
    center = GetGameObjectPtr() != nullptr ? GetColliderTransform().GetPosition() : Vector3f();
    extents = Vector3f();
}

void Collider::ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& squaredDistance) const
{
    if (m_Shape == nullptr)
    {
        closest = GetColliderTransform().GetPosition();
        squaredDistance = SqrMagnitude(point - closest);
        return;
    }
    Vector3f center, extents;
    GetShapeWorldBounds(center, extents);
    for (int i = 0; i < 3; ++i)
        closest[i] = std::min(std::max(point[i], center[i] - extents[i]), center[i] + extents[i]);
    squaredDistance = SqrMagnitude(point - closest);
}

bool Collider::Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, RayHit& hit) const
{
    if (m_Shape == nullptr)
        return false;
    if (std::isinf(maxDistance))
        maxDistance = 3.4028235e38f;
    // Back faces only matter for meshes, which this collider family does not have yet.
    physx::PxRaycastHit kitHit;
    if (!m_Shape->raycast(ToPx(origin), ToPx(direction), maxDistance, kitHit) || !(kitHit.distance > 0.0f))
        return false;
    hit.point = FromPx(kitHit.position);
    hit.normal = FromPx(kitHit.normal);
    hit.distance = kitHit.distance;
    return true;
}

// ---- the simulation filter ----------------------------------------------------------------

physx::PxFilterFlags SimulationFilterShader(physx::PxFilterObjectAttributes attributes0, physx::PxFilterData filterData0,
                                            physx::PxFilterObjectAttributes attributes1, physx::PxFilterData filterData1,
                                            physx::PxPairFlags& pairFlags, const void*, physx::PxU32)
{
    bool layerIgnored = false;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        layerIgnored = manager->GetIgnoreLayerCollision(int(filterData0.word0 & 0xFF), int(filterData1.word0 & 0xFF));
    const Collider* a = ColliderFromWords(filterData0.word1, filterData0.word3);
    const Collider* b = ColliderFromWords(filterData1.word1, filterData1.word3);
    const bool pairIgnored = PhysicsManager::IsCollisionIgnored(a, b);
    if ((filterData0.word2 & 16u) != 0 || (filterData1.word2 & 16u) != 0 || layerIgnored || pairIgnored)
        return physx::PxFilterFlag::eSUPPRESS;
    uint32_t flags = (filterData0.word0 | filterData1.word0) >> 8;
    if (((attributes0 | attributes1) & physx::PxFilterObjectFlag::eTRIGGER) != 0)
        flags |= 0x414u;
    else
        flags |= 0x401u;
    const uint32_t continuous =
        ((filterData0.word2 & (filterData1.word2 >> 2)) | (filterData1.word2 & (filterData0.word2 >> 2))) & 0x3FF3u;
    if (continuous != 0)
        flags |= 0x801u;
    pairFlags = physx::PxPairFlags(flags & 0xFFFFu);
    return physx::PxFilterFlag::eDEFAULT;
}
