#include "engine/physics/CharacterController.h"

#include <algorithm>
#include <cmath>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/RootMotionData.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/physkit/PhysKitController.h"

namespace charactercontroller_detail
{
const float kMinimumSize = 1e-5f;
const float kDegreesToRadians = 3.14159265358979f / 180.0f;

// A centre offset the transform can be written from: finite and within a shape's reach (past it
// the kit refuses the controller's pose, and the transform written back from the kit's pose less
// the offset would be thrown as far).
bool UsableCenter(const Vector3f& c)
{
    const float reach = physx::kPxMaximumControllerSize;
    return std::fabs(c.x) <= reach && std::fabs(c.y) <= reach && std::fabs(c.z) <= reach;
}

Object* ProduceCharacterController(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CharacterController(label);
}

Collider* ColliderOfShape(const physx::PxShape* shape)
{
    return shape != nullptr ? static_cast<Collider*>(shape->userData) : nullptr;
}

// The process-wide hit report: records what each move touched for the message delivery after it.
class ControllerHitReport : public physx::PxUserControllerHitReport
{
public:
    void onShapeHit(const physx::PxControllerShapeHit& hit) override { Add(hit, ColliderOfShape(hit.shape)); }
    void onControllerHit(const physx::PxControllersHit& hit) override
    {
        Add(hit, hit.other != nullptr ? static_cast<Collider*>(hit.other->userData) : nullptr);
    }
    void onObstacleHit(const physx::PxControllerObstacleHit&) override {}

    dynamic_array<ControllerHitRecord> records{kMemPhysics};

private:
    void Add(const physx::PxControllerHit& hit, Collider* collider)
    {
        CharacterController* self = hit.controller != nullptr ? static_cast<CharacterController*>(hit.controller->userData)
                                                               : nullptr;
        if (self == nullptr || self->GetGameObjectPtr() == nullptr ||
            !self->GetGameObject().WillHandleMessage(Messages::kOnControllerColliderHit))
            return;
        ControllerHitRecord r;
        r.controller = self;
        r.collider = collider;
        r.colliderID = collider != nullptr ? collider->GetInstanceID() : 0;
        r.point = Vector3f(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z));
        r.normal = FromPx(hit.worldNormal);
        r.moveDirection = FromPx(hit.dir);
        r.moveLength = hit.length;
        records.push_back(r);
    }
};

bool LayersOrCollidersIgnore(const physx::PxShape* a, const physx::PxShape* b)
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager == nullptr || a == nullptr || b == nullptr)
        return false;
    const int layerA = int(a->getQueryFilterData().word0 & 0xFFu);
    const int layerB = int(b->getQueryFilterData().word0 & 0xFFu);
    return manager->GetIgnoreLayerCollision(layerA, layerB) ||
           PhysicsManager::IsCollisionIgnored(ColliderOfShape(a), ColliderOfShape(b));
}

// The controller-versus-controller filter: the layer matrix row of A for B's layer, then the
// layer and ignore rules of their first shapes.
class ControllerFilterCallback : public physx::PxControllerFilterCallback
{
public:
    bool filter(const physx::PxController& a, const physx::PxController& b) override
    {
        const CharacterController* ca = static_cast<const CharacterController*>(a.userData);
        const CharacterController* cb = static_cast<const CharacterController*>(b.userData);
        const PhysicsManager* manager = GetPhysicsManagerPtr();
        if (ca == nullptr || cb == nullptr || manager == nullptr || ca->GetGameObjectPtr() == nullptr ||
            cb->GetGameObjectPtr() == nullptr)
            return true;
        const uint32_t layerB = cb->GetGameObject().GetLayer();
        if (layerB > 31 || (manager->GetLayerCollisionMask(int(ca->GetGameObject().GetLayer())) & (1u << layerB)) == 0)
            return false;
        physx::PxShape* shapeA = nullptr;
        physx::PxShape* shapeB = nullptr;
        a.getActor()->getShapes(&shapeA, 1);
        b.getActor()->getShapes(&shapeB, 1);
        return !LayersOrCollidersIgnore(shapeA, shapeB);
    }
};

// An animator's root motion on the controller's object: the controller moves by it and takes
// the rotation; a disabled controller leaves the motion to the animator.
void RootMotionMessage(void* receiver, int, MessageData& data)
{
    RootMotionData* motion = data.GetPointer<RootMotionData>();
    if (motion == nullptr)
        return;
    CharacterController* controller = static_cast<CharacterController*>(static_cast<Object*>(receiver));
    if (controller->ApplyRootMotion(motion->deltaPosition, motion->targetRotation, motion->gravityWeight))
        motion->consumed = true;
}

ControllerHitReport* gHitReport = nullptr;
ControllerFilterCallback* gFilterCallback = nullptr;

float MaxAbs(float a, float b)
{
    return std::max(std::fabs(a), std::fabs(b));
}
} // namespace charactercontroller_detail

// ---- contact filter -------------------------------------------------------------------------

physx::PxQueryHitType::Enum ControllerContactFilter::preFilter(const physx::PxFilterData& filterData,
                                                               const physx::PxShape* shape, const physx::PxRigidActor*,
                                                               physx::PxU32&)
{
    using namespace charactercontroller_detail;
    if (shape == ownShape)
        return physx::PxQueryHitType::eNONE;
    if (shape == nullptr)
        return physx::PxQueryHitType::eBLOCK;
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    const Collider* own = ColliderOfShape(ownShape);
    const Collider* other = ColliderOfShape(shape);
    if (manager != nullptr &&
        manager->GetIgnoreLayerCollision(int(filterData.word0 & 0xFFu), int(shape->getQueryFilterData().word0 & 0xFFu)))
        return physx::PxQueryHitType::eNONE;
    if (PhysicsManager::IsCollisionIgnored(own, other))
        return physx::PxQueryHitType::eNONE;
    if (own != nullptr && other != nullptr && own->GetGameObjectPtr() != nullptr && other->GetGameObjectPtr() != nullptr)
    {
        const Transform* mine = &own->GetGameObject().GetTransform();
        for (const Transform* t = &other->GetGameObject().GetTransform(); t != nullptr; t = t->GetParent())
            if (t == mine)
                return physx::PxQueryHitType::eNONE;
    }
    return physx::PxQueryHitType::eBLOCK;
}

physx::PxQueryHitType::Enum ControllerContactFilter::postFilter(const physx::PxFilterData&, const physx::PxQueryHit&)
{
    return physx::PxQueryHitType::eBLOCK;
}

// ---- class ------------------------------------------------------------------------------------

void CharacterController::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = charactercontroller_detail::ProduceCharacterController;
    implementation.size = int32_t(sizeof(CharacterController));
    implementation.initializeClass = &CharacterController::InitializeClass;
    implementation.cleanupClass = &CharacterController::CleanupClass;
    SetClassImplementation(TypeStorage::CharacterController, implementation);
}

void CharacterController::InitializeClass()
{
    using namespace charactercontroller_detail;
    RegisterColliderMessages(&TypeStorage::CharacterController);
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::CharacterController, Messages::kOnAnimatorMoveBuiltin,
                                                RootMotionMessage, Messages::kOnAnimatorMoveBuiltin.parameterType);
    if (gHitReport == nullptr)
        gHitReport = QUARN_NEW(ControllerHitReport, kMemPhysics)();
    if (gFilterCallback == nullptr)
        gFilterCallback = QUARN_NEW(ControllerFilterCallback, kMemPhysics)();
}

void CharacterController::CleanupClass()
{
    using namespace charactercontroller_detail;
    QUARN_DELETE(gHitReport, kMemPhysics);
    gHitReport = nullptr;
    QUARN_DELETE(gFilterCallback, kMemPhysics);
    gFilterCallback = nullptr;
}

CharacterController::CharacterController(MemLabelId label)
    : Collider(label), m_Height(2.0f), m_Radius(0.3f), m_SlopeLimit(45.0f), m_StepOffset(0.3f), m_SkinWidth(0.08f),
      m_MinMoveDistance(0.001f), m_Center(0.0f, 0.0f, 0.0f), m_Controller(nullptr), m_DetectCollisions(true),
      m_EnableOverlapRecovery(true), m_WritingTransform(false), m_InPostLoad(false), m_TellingHits(false), m_VerticalSpeed(0.0f), m_HorizontalSpeedX(0.0f),
      m_HorizontalSpeedZ(0.0f), m_Velocity(0.0f, 0.0f, 0.0f), m_CollisionFlags(0), m_LastMoveTime(0.0)
{
}

CharacterController::~CharacterController() {}

const Type* CharacterController::GetTypeRecord() const
{
    return &TypeStorage::CharacterController;
}
const Type* CharacterController::GetTypeStatic()
{
    return &TypeStorage::CharacterController;
}

void CharacterController::Reset()
{
    Collider::Reset();
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_SkinWidth = 0.08f;
    m_MinMoveDistance = 0.001f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void CharacterController::SmartReset()
{
    AABB bounds;
    if (GetGameObjectPtr() != nullptr && CalculateLocalBoundsFromRenderer(GetGameObject(), bounds))
    {
        SetRadius(std::max(bounds.center.x + bounds.extent.x, bounds.center.z + bounds.extent.z));
        SetHeight(2.0f * (bounds.center.y + bounds.extent.y));
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(2.0f);
    }
}

template <class TransferFunction>
void CharacterController::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferColliderFields(transfer);
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit");
    transfer.Transfer(m_StepOffset, "m_StepOffset");
    transfer.Transfer(m_SkinWidth, "m_SkinWidth");
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
    if (transfer.IsReading() && transfer.IsVersionAtMost(1) && m_SlopeLimit > 45.0f)
        m_SlopeLimit = 45.0f;
}

void CharacterController::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void CharacterController::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void CharacterController::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void CharacterController::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void CharacterController::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void CharacterController::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void CharacterController::PostLoad(int mode)
{
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create(nullptr);
    // The base load creates a missing shape; a refused description was refused (and logged)
    // just now, so it is not tried a second time.
    m_InPostLoad = true;
    Collider::PostLoad(mode);
    m_InPostLoad = false;
}

// ---- the kit controller ------------------------------------------------------------------------

void CharacterController::GetScaledSize(float& radius, float& height) const
{
    using namespace charactercontroller_detail;
    const Vector3f s = GetGameObjectPtr() != nullptr ? GetGameObject().GetTransform().GetWorldScale()
                                                     : Vector3f(1.0f, 1.0f, 1.0f);
    const float r = m_Radius * MaxAbs(s.x, s.z);
    radius = std::max(r, kMinimumSize);
    // The cylinder is what the capsule's caps leave of the height: a radius of zero or less
    // (taken as the smallest) leaves all of it, it never adds to it.
    height = std::max(std::fabs(m_Height * s.y), kMinimumSize) - 2.0f * std::max(r, 0.0f);
    height = std::max(height, kMinimumSize);
}

Vector3f CharacterController::WorldCenter() const
{
    return GetGameObject().GetTransform().TransformPoint(m_Center);
}

void CharacterController::Cleanup()
{
    if (m_Controller != nullptr)
    {
        m_Controller->release();
        m_Controller = nullptr;
    }
    m_Shape = nullptr;
    m_ContactFilter.ownShape = nullptr;
}

void CharacterController::Create(Rigidbody*)
{
    using namespace charactercontroller_detail;
    if (m_InPostLoad)
        return;
    physx::PxControllerManager* manager = GetControllerManager();
    physx::PxCapsuleControllerDesc desc;
    const Vector3f centre = WorldCenter();
    desc.type = physx::PxControllerShapeType::eCAPSULE;
    desc.position = physx::PxExtendedVec3(double(centre.x), double(centre.y), double(centre.z));
    desc.upDirection = physx::PxVec3(0.0f, 1.0f, 0.0f);
    desc.slopeLimit = std::max(std::cos(m_SlopeLimit * kDegreesToRadians), 0.0f);
    desc.invisibleWallHeight = 0.0f;
    desc.maxJumpHeight = 0.0f;
    desc.contactOffset = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.density = 10.0f;
    desc.scaleCoeff = 0.8f;
    desc.volumeGrowth = 1.5f;
    desc.reportCallback = gHitReport;
    desc.behaviorCallback = nullptr;
    desc.nonWalkableMode = physx::PxControllerNonWalkableMode::ePREVENT_CLIMBING;
    desc.material = GetKitDefaultMaterial();
    desc.userData = this;
    GetScaledSize(desc.radius, desc.height);
    desc.climbingMode = physx::PxCapsuleClimbingMode::eCONSTRAINED;
    desc.registerDeletionListener = true;

    Cleanup();
    if (manager == nullptr)
        return;
    if (!desc.isValid() || !UsableCenter(m_Center))
    {
        if (ValidateSettings())
            ErrorStringObject("Uncaught error", GetInstanceID());
        return;
    }
    m_Controller = manager->createController(desc);
    if (m_Controller == nullptr)
        return;
    physx::PxShape* shape = nullptr;
    m_Controller->getActor()->getShapes(&shape, 1);
    m_Shape = shape;
    if (m_Shape == nullptr)
        return;
    m_Shape->userData = this;
    m_Shape->setSimulationFilterData(physx::PxFilterData(0, 0, 0, 0));
    m_Shape->setQueryFilterData(physx::PxFilterData(0, 0, 0, 0));
    LayersChanged();
    ApplyCollisionsDisabled(!m_DetectCollisions);
    m_ContactFilter.ownShape = m_Shape;
}

bool CharacterController::ValidateSettings()
{
    float radius, height;
    GetScaledSize(radius, height);
    bool ok = true;
    const float reach = physx::kPxMaximumControllerSize;
    if (!std::isfinite(m_Radius) || !std::isfinite(m_Height) || !(radius <= reach) || !(height <= reach) ||
        !charactercontroller_detail::UsableCenter(m_Center))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Character Controller radius, height and center must be finite numbers within %g.",
                            double(reach));
        ok = false;
    }
    if (!(m_SlopeLimit <= 90.0f) && !(m_SlopeLimit < 0.0f))
    {
        ErrorStringObject("Slope Limit must be smaller than 90 degrees.", GetInstanceID());
        ok = false;
    }
    if (m_SlopeLimit < 0.0f)
    {
        WriteLogEntry("Slope Limit should be positive or zero, clamping to zero.", 0, __FILE__, __LINE__, kLogModeWarning,
                      GetInstanceID());
        m_SlopeLimit = 0.0f;
        ok = false;
    }
    if (!(m_SkinWidth > 0.0f) || !std::isfinite(m_SkinWidth))
    {
        ErrorStringObject("Skin Width must be positive.", GetInstanceID());
        ok = false;
    }
    if (!(m_StepOffset > 0.0f) || !std::isfinite(m_StepOffset))
    {
        ErrorStringObject("Step Offset must be positive.", GetInstanceID());
        ok = false;
    }
    if (m_StepOffset > height + 2.0f * radius)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Step Offset must be less or equal to %g + %g * 2", double(height), double(radius));
        return false;
    }
    return ok;
}

void CharacterController::UpdateKitSize()
{
    if (m_Controller == nullptr)
        return;
    float radius, height;
    GetScaledSize(radius, height);
    // A radius past the kit's reach is refused there: the height made from it is not taken either.
    if (m_Controller->setRadius(radius))
        m_Controller->setHeight(height);
}

void CharacterController::ScaleChanged()
{
    UpdateKitSize();
}

void CharacterController::TransformChanged(uint32_t mask)
{
    if (m_Controller == nullptr || m_WritingTransform)
        return;
    if ((mask & 8u) != 0)
        UpdateKitSize();
    if ((mask & 1u) != 0)
    {
        const Vector3f centre = WorldCenter();
        m_Controller->setPosition(physx::PxExtendedVec3(double(centre.x), double(centre.y), double(centre.z)));
        m_VerticalSpeed = 0.0f;
    }
}

void CharacterController::GetBounds(Vector3f& center, Vector3f& extents) const
{
    if (m_Controller == nullptr)
    {
        Collider::GetBounds(center, extents);
        return;
    }
    const float radius = m_Controller->getRadius();
    const float height = m_Controller->getHeight();
    center = WorldCenter();
    extents = Vector3f(radius, radius + height * 0.5f, radius);
}

void CharacterController::SetIsTrigger(bool trigger)
{
    if (trigger)
        ErrorStringObject("A Character Controller cannot be a trigger.", GetInstanceID());
    m_IsTrigger = false;
}

// ---- moves --------------------------------------------------------------------------------------

int CharacterController::Move(const Vector3f& motion)
{
    using namespace charactercontroller_detail;
    if (m_Controller == nullptr || m_Shape == nullptr)
        return 0;
    const physx::PxExtendedVec3 old = m_Controller->getPosition();
    m_Controller->invalidateCache();

    const physx::PxFilterData filterData = m_Shape->getQueryFilterData();
    physx::PxControllerFilters filters(&filterData, &m_ContactFilter, gFilterCallback);
    filters.mFilterFlags = physx::PxQueryFlag::eSTATIC | physx::PxQueryFlag::eDYNAMIC | physx::PxQueryFlag::ePREFILTER;

    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetFixedTime() : 0.0;
    const double elapsed = m_LastMoveTime > 0.0 ? now - m_LastMoveTime : 0.0;
    m_LastMoveTime = now;

    const int flags = int(m_Controller->move(ToPx(motion), m_MinMoveDistance, float(elapsed), filters, nullptr));

    // Deliver the hits of this move; a handler may start moves of its own, which collect theirs,
    // except for a controller whose hits are being told already (each controller is told at
    // most once down any chain of moves asked from hit messages, so the chain ends).
    if (m_TellingHits)
    {
        if (gHitReport != nullptr)
            gHitReport->records.clear();
    }
    else
    {
        ObjectFlagsScope restrict(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | 1u));
        dynamic_array<ControllerHitRecord> records(kMemPhysics);
        if (gHitReport != nullptr)
            records.swap(gHitReport->records);
        m_TellingHits = true;
        for (ControllerHitRecord& record : records)
        {
            // A handler detached or destroyed the object: nothing left to move.
            if (GetGameObjectPtr() == nullptr || m_Controller == nullptr)
                break;
            MessageData data;
            data.type = &TypeStorage::ManagedObjectParameter;
            data.pointer = &record;
            GetGameObject().SendMessage(Messages::kOnControllerColliderHit, data);
        }
        m_TellingHits = false;
        if (GetGameObjectPtr() == nullptr || m_Controller == nullptr)
            return flags;
    }

    m_CollisionFlags = flags;
    if ((flags & 4) != 0 && m_VerticalSpeed < 0.0f)
        m_VerticalSpeed = 0.0f;

    const physx::PxExtendedVec3 now3 = m_Controller->getPosition();
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    m_Velocity = Vector3f(float(now3.x) - float(old.x), float(now3.y) - float(old.y), float(now3.z) - float(old.z)) *
                 inverseDelta;

    Transform& transform = GetGameObject().GetTransform();
    const Vector3f offset = WorldCenter() - transform.GetPosition();
    m_WritingTransform = true;
    transform.SetPosition(Vector3f(float(now3.x), float(now3.y), float(now3.z)) - offset);
    m_WritingTransform = false;
    return flags;
}

bool CharacterController::SimpleMove(const Vector3f& speed)
{
    TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    m_VerticalSpeed += dt * (manager != nullptr ? manager->GetGravity().y : 0.0f);
    // The speed is remembered for the moves in the air: one the kit refuses (not finite, or
    // carrying the character past its reach) would leave it refused and in the air for good.
    const float fastest = physx::kPxMaximumControllerSize;
    if (!(std::fabs(speed.x) <= fastest) || !(std::fabs(speed.z) <= fastest))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "SimpleMove speed must be finite numbers within %g.", double(fastest));
    else if ((m_CollisionFlags & 4) != 0)
    {
        m_HorizontalSpeedX = speed.x;
        m_HorizontalSpeedZ = speed.z;
    }
    const int flags = Move(Vector3f(m_HorizontalSpeedX, m_VerticalSpeed, m_HorizontalSpeedZ) * dt);
    return (flags & 4) != 0;
}

bool CharacterController::ApplyRootMotion(const Vector3f& deltaPosition, const Quaternionf& rotation, float gravityWeight)
{
    if (!GetEnabled())
        return false;
    TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    m_VerticalSpeed += dt * (manager != nullptr ? manager->GetGravity().y : 0.0f);
    const float w = std::min(std::max(gravityWeight, 0.0f), 1.0f);
    Move(Vector3f(deltaPosition.x, dt * m_VerticalSpeed * w + deltaPosition.y * (1.0f - w), deltaPosition.z));
    if (GetGameObjectPtr() != nullptr)
        GetGameObject().GetTransform().SetRotation(rotation);
    return true;
}

// ---- properties ---------------------------------------------------------------------------------

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    UpdateKitSize();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    UpdateKitSize();
}

void CharacterController::SetCenter(const Vector3f& center)
{
    if (!charactercontroller_detail::UsableCenter(center))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Character Controller center must be finite numbers within %g.",
                            double(physx::kPxMaximumControllerSize));
        return;
    }
    m_Center = center;
    if (m_Controller == nullptr)
        return;
    const Vector3f centre = WorldCenter();
    m_Controller->setPosition(physx::PxExtendedVec3(double(centre.x), double(centre.y), double(centre.z)));
}

void CharacterController::SetSlopeLimit(float limit)
{
    // A value no controller takes would remove this one; the last good limit is kept.
    if (!std::isfinite(limit))
    {
        ErrorStringObject("Slope Limit must be a finite number of degrees.", GetInstanceID());
        return;
    }
    m_SlopeLimit = limit;
    if (m_Controller != nullptr)
        Create(nullptr);
}

void CharacterController::SetStepOffset(float offset)
{
    if (std::isnan(offset))
    {
        ErrorStringObject("Step offset must be a number", GetInstanceID());
        return;
    }
    if (offset < 0.0f)
    {
        ErrorStringObject("Step offset can't be negative", GetInstanceID());
        offset = 0.0f;
    }
    else if (offset > m_Height)
    {
        ErrorStringObject("Step offset can't be greater than the height of the character controller", GetInstanceID());
        offset = m_Height;
    }
    m_StepOffset = offset;
    if (m_Controller != nullptr)
        m_Controller->setStepOffset(offset);
}

void CharacterController::SetSkinWidth(float width)
{
    if (!std::isfinite(width))
    {
        ErrorStringObject("Skin width must be a finite number", GetInstanceID());
        return;
    }
    if (width < 0.0f)
    {
        ErrorStringObject("Skin width can't be negative", GetInstanceID());
        width = 0.0f;
    }
    m_SkinWidth = width;
    if (m_Controller != nullptr)
        m_Controller->setContactOffset(width);
}

void CharacterController::SetMinMoveDistance(float distance)
{
    m_MinMoveDistance = distance > 0.0f ? distance : 0.0f;
}

void CharacterController::SetDetectCollisions(bool detect)
{
    m_DetectCollisions = detect;
    if (m_Controller != nullptr && m_Shape != nullptr)
        ApplyCollisionsDisabled(!detect);
}

void CharacterController::SetEnableOverlapRecovery(bool enable)
{
    m_EnableOverlapRecovery = enable;
    if (physx::PxControllerManager* manager = GetControllerManager())
        manager->setOverlapRecoveryModule(enable);
}

// ---- scripting ----------------------------------------------------------------------------------

void* MakeScriptingControllerColliderHit(const ControllerHitRecord& record)
{
    if (QuarnEngine::ControllerColliderHit::StaticClass() == nullptr)
        return nullptr;
    managed::Ref<QuarnEngine::ControllerColliderHit> hit = managed::New<QuarnEngine::ControllerColliderHit>();
    Collider* collider = record.collider;
    if (collider != nullptr && (record.colliderID == 0 || FindObjectInInstanceIDMap(record.colliderID) != collider))
        collider = nullptr;
    hit->m_Controller = QuarnEngine::WrapperAs<QuarnEngine::CharacterController>(static_cast<managed::Object*>(
        record.controller != nullptr ? GetScriptingWrapperForObject(record.controller) : nullptr));
    hit->m_Collider = QuarnEngine::WrapperAs<QuarnEngine::Collider>(
        static_cast<managed::Object*>(collider != nullptr ? GetScriptingWrapperForObject(collider) : nullptr));
    hit->m_Point = QuarnEngine::Vector3{record.point.x, record.point.y, record.point.z};
    hit->m_Normal = QuarnEngine::Vector3{record.normal.x, record.normal.y, record.normal.z};
    hit->m_MoveDirection = QuarnEngine::Vector3{record.moveDirection.x, record.moveDirection.y, record.moveDirection.z};
    hit->m_MoveLength = record.moveLength;
    hit->m_Push = 0;
    return managed::KeepLocal(hit);
}
