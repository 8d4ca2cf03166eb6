// Character controllers of the kit stand-in: swept collide-and-slide of an upright capsule
// through the scene's own sweeps (Bullet convex casts), with overlap recovery by push-out.
#include "platform/physkit/PhysKitController.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
struct PxControllerData
{
    PxControllerManager* manager = nullptr;
    PxRigidDynamic* actor = nullptr;
    PxShape* shape = nullptr;
    PxExtendedVec3 position;
    PxVec3 up = PxVec3(0.0f, 1.0f, 0.0f);
    float slopeLimit = 0.707f;
    float contactOffset = 0.1f;
    float stepOffset = 0.5f;
    float radius = 0.5f;
    float height = 1.0f;
    float elapsed = 0.0f;
    PxCapsuleClimbingMode::Enum climbingMode = PxCapsuleClimbingMode::eCONSTRAINED;
    PxControllerNonWalkableMode::Enum nonWalkableMode = PxControllerNonWalkableMode::ePREVENT_CLIMBING;
    PxUserControllerHitReport* report = nullptr;
};

struct PxControllerManagerData
{
    PxScene* scene = nullptr;
    std::vector<PxController*> controllers;
    bool overlapRecovery = true;
};

namespace physkitcontroller_detail
{
// Space kept between the inflated capsule and what it stops against, so the next sweep starts
// clear of it.
const float kSkinGap = 1e-3f;
const int kMaxSlideIterations = 8;
// How far back a sweep that starts touching a shape is tried again.
const float kBackOff = 0.05f;
const int kMaxRecoveryIterations = 4;

// The kit's capsule lies along x; a controller stands along y.
PxQuat UprightRotation()
{
    const float h = std::sqrt(0.5f);
    return PxQuat(0.0f, 0.0f, h, h);
}

PxVec3 ToVec(const PxExtendedVec3& p)
{
    return PxVec3(float(p.x), float(p.y), float(p.z));
}

PxVec3 Normalized(const PxVec3& v)
{
    const float m = v.magnitude();
    return m > 0.0f ? v * (1.0f / m) : PxVec3(0.0f, 0.0f, 0.0f);
}

bool IsTriggerShape(const PxShape* shape)
{
    return (shape->getFlags() & PxShapeFlag::eTRIGGER_SHAPE) != 0;
}

// One touched shape of a move, reported once after the move.
struct Touch
{
    PxShape* shape;
    PxRigidActor* actor;
    PxVec3 position;
    PxVec3 normal;
};

// The candidates of a controller's sweeps and overlaps: its own actor and trigger shapes never,
// other controllers through the controller filter, the rest through the caller's pre-filter.
// Sweep hits that move away from a shape (or start inside one they leave) are dropped.
class ControllerFilter : public PxQueryFilterCallback
{
public:
    ControllerFilter(PxController& self, const PxControllerFilters& filters) : m_Self(self), m_Filters(filters) {}

    void BeginSweep(const PxGeometry* geometry, const PxTransform& pose, const PxVec3& direction)
    {
        m_Geometry = geometry;
        m_Pose = pose;
        m_Direction = direction;
        m_Overlapping.clear();
        m_Overlap = false;
    }
    void BeginOverlap()
    {
        m_Geometry = nullptr;
        m_Overlap = true;
    }

    PxQueryHitType::Enum preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor,
                                   PxU32& flags) override
    {
        if (actor == m_Self.getActor() || shape == nullptr || IsTriggerShape(shape))
            return PxQueryHitType::eNONE;
        if (PxController* other = m_Self.getManager()->findController(actor))
            if (m_Filters.mCCTFilterCallback != nullptr && !m_Filters.mCCTFilterCallback->filter(m_Self, *other))
                return PxQueryHitType::eNONE;
        PxQueryHitType::Enum kind = PxQueryHitType::eBLOCK;
        if ((m_Filters.mFilterFlags & PxQueryFlag::ePREFILTER) != 0 && m_Filters.mFilterCallback != nullptr)
        {
            PxU32 ignored = flags;
            kind = m_Filters.mFilterCallback->preFilter(data, shape, actor, ignored);
        }
        if (kind == PxQueryHitType::eNONE)
            return kind;
        flags = (flags & ~PxU32(PxQueryFlag::eANY_HIT | PxQueryFlag::eNO_BLOCK)) | PxQueryFlag::ePOSTFILTER;
        return m_Overlap ? PxQueryHitType::eTOUCH : PxQueryHitType::eBLOCK;
    }

    PxQueryHitType::Enum postFilter(const PxFilterData&, const PxQueryHit& hit) override
    {
        if (m_Overlap || m_Geometry == nullptr)
            return PxQueryHitType::eTOUCH;
        const PxSweepHit& sweep = static_cast<const PxSweepHit&>(hit);
        if (sweep.distance <= 0.0f)
        {
            // Starting inside or touching: only a shape the move goes into stops it, with the
            // normal that separates the two.
            const PxGeometryHolder target = sweep.shape->getGeometry();
            const PxTransform targetPose = sweep.actor->getGlobalPose() * sweep.shape->getLocalPose();
            PxVec3 direction;
            float depth = 0.0f;
            if (PxGeometryQuery::computePenetration(direction, depth, *m_Geometry, m_Pose, target.any(), targetPose))
            {
                if (direction.dot(m_Direction) >= -1e-4f)
                    return PxQueryHitType::eNONE;
                m_Overlapping.push_back(std::make_pair(sweep.shape, direction));
                return PxQueryHitType::eBLOCK;
            }
            // Touching within the kit's tolerance: the same sweep from a little way back tells
            // whether the move runs into the shape and along which normal.
            PxSweepHit again;
            const PxTransform back(m_Pose.p - m_Direction * kBackOff, m_Pose.q);
            if (!PxGeometryQuery::sweep(m_Direction, kBackOff + kSkinGap * 2.0f, *m_Geometry, back, target.any(),
                                        targetPose, again) ||
                again.distance <= 0.0f || again.normal.dot(m_Direction) >= -1e-3f)
                return PxQueryHitType::eNONE;
            m_Overlapping.push_back(std::make_pair(sweep.shape, again.normal));
            return PxQueryHitType::eBLOCK;
        }
        if (sweep.normal.dot(m_Direction) >= -1e-3f)
            return PxQueryHitType::eNONE;
        return PxQueryHitType::eBLOCK;
    }

    // The separating normal of a shape the sweep started inside.
    bool OverlapNormal(const PxShape* shape, PxVec3& normal) const
    {
        for (const auto& entry : m_Overlapping)
            if (entry.first == shape)
            {
                normal = entry.second;
                return true;
            }
        return false;
    }

private:
    PxController& m_Self;
    const PxControllerFilters& m_Filters;
    const PxGeometry* m_Geometry = nullptr;
    PxTransform m_Pose;
    PxVec3 m_Direction;
    bool m_Overlap = false;
    std::vector<std::pair<const PxShape*, PxVec3>> m_Overlapping;
};

struct SweepResult
{
    bool hit = false;
    float distance = 0.0f;
    PxVec3 position;
    PxVec3 normal;
    PxShape* shape = nullptr;
    PxRigidActor* actor = nullptr;
};

// One move of one controller.
class MoveRun
{
public:
    MoveRun(PxController& controller, PxControllerData& data, const PxControllerFilters& filters)
        : m_Controller(controller), m_Data(data), m_Filters(filters), m_Filter(controller, filters)
    {
        m_QueryData.data = filters.mFilterData != nullptr ? *filters.mFilterData : PxFilterData();
        m_QueryData.flags = (filters.mFilterFlags & (PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC)) |
                            PxQueryFlag::ePREFILTER | PxQueryFlag::ePOSTFILTER;
    }

    PxCapsuleGeometry Capsule(float inflation) const
    {
        return PxCapsuleGeometry(m_Data.radius + inflation, m_Data.height * 0.5f);
    }

    SweepResult Sweep(const PxVec3& from, const PxVec3& direction, float distance)
    {
        SweepResult result;
        const PxCapsuleGeometry capsule = Capsule(m_Data.contactOffset);
        const PxTransform pose(from, UprightRotation());
        m_Filter.BeginSweep(&capsule, pose, direction);
        PxSweepBuffer buffer;
        m_Data.manager->getScene().sweep(capsule, pose, direction, distance, buffer, PxHitFlag::eDEFAULT, m_QueryData,
                                         &m_Filter);
        if (!buffer.hasBlock)
            return result;
        result.hit = true;
        result.distance = std::max(0.0f, buffer.block.distance - kSkinGap);
        result.shape = buffer.block.shape;
        result.actor = buffer.block.actor;
        result.normal = buffer.block.normal;
        result.position = buffer.block.position;
        if (buffer.block.distance <= 0.0f)
        {
            PxVec3 separating;
            if (m_Filter.OverlapNormal(buffer.block.shape, separating))
                result.normal = separating;
            result.position = from - result.normal * (m_Data.radius + m_Data.height * 0.5f);
        }
        return result;
    }

    // Pushes the capsule out of the shapes it overlaps.
    PxVec3 Recover(PxVec3 position)
    {
        for (int iteration = 0; iteration < kMaxRecoveryIterations; ++iteration)
        {
            const PxCapsuleGeometry capsule = Capsule(0.0f);
            const PxTransform pose(position, UprightRotation());
            PxOverlapHit touches[32];
            PxOverlapBuffer buffer(touches, 32);
            m_Filter.BeginOverlap();
            PxQueryFilterData data = m_QueryData;
            data.flags &= ~PxU32(PxQueryFlag::ePOSTFILTER);
            m_Data.manager->getScene().overlap(capsule, pose, buffer, data, &m_Filter);
            bool moved = false;
            for (PxU32 i = 0; i < buffer.nbTouches; ++i)
            {
                const PxOverlapHit& hit = buffer.touches[i];
                const PxGeometryHolder target = hit.shape->getGeometry();
                const PxTransform targetPose = hit.actor->getGlobalPose() * hit.shape->getLocalPose();
                PxVec3 direction;
                float depth = 0.0f;
                const PxTransform at(position, UprightRotation());
                if (PxGeometryQuery::computePenetration(direction, depth, capsule, at, target.any(), targetPose) &&
                    depth > 0.0f)
                {
                    position = position + direction * (depth + kSkinGap);
                    moved = true;
                }
            }
            if (!moved)
                break;
        }
        return position;
    }

    void Record(const SweepResult& hit)
    {
        for (const Touch& t : m_Touches)
            if (t.shape == hit.shape)
                return;
        m_Touches.push_back(Touch{hit.shape, hit.actor, hit.position, hit.normal});
    }

    bool Walkable(const PxVec3& normal) const { return normal.dot(m_Data.up) >= m_Data.slopeLimit; }

    // The slope of the face under a ground contact: a short ray down onto the touched shape at
    // the contact, so the edge of a step counts by its top face and not by the rounded contact.
    PxVec3 GroundFaceNormal(const SweepResult& hit) const
    {
        PxRaycastHit ray;
        const PxVec3 origin = hit.position + m_Data.up * 0.05f;
        if (hit.shape->raycast(origin, -m_Data.up, 0.1f, ray))
            return ray.normal;
        return m_Data.up;
    }

    // The three passes from `start`; false when a step lifted the capsule onto ground too steep
    // to walk, so the move must be made again without the step.
    bool Passes(const PxVec3& start, const PxVec3& disp, float stepUp, PxVec3& end, PxU32& flags)
    {
        const PxVec3 up = m_Data.up;
        const float upAmount = disp.dot(up);
        const PxVec3 side = disp - up * upAmount;
        const float footLevel = start.dot(up) - (m_Data.height * 0.5f + m_Data.radius + m_Data.contactOffset);
        PxVec3 position = start;

        // Up: the upward part of the move and the step offset.
        const float upDistance = std::max(upAmount, 0.0f) + stepUp;
        float lifted = 0.0f;
        if (upDistance > 0.0f)
        {
            const SweepResult hit = Sweep(position, up, upDistance);
            lifted = hit.hit ? hit.distance : upDistance;
            position = position + up * lifted;
            if (hit.hit)
            {
                Record(hit);
                if (upAmount > 0.0f)
                    flags |= PxControllerCollisionFlag::eCOLLISION_UP;
            }
        }
        const float stepLifted = std::max(0.0f, lifted - std::max(upAmount, 0.0f));

        // Sides: slide along what is touched; walls (too steep, or touched above the step
        // height) only sideways.
        PxVec3 remaining = side;
        const float minDistance = std::max(m_MinDistance, 1e-6f);
        for (int iteration = 0; iteration < kMaxSlideIterations; ++iteration)
        {
            const float length = remaining.magnitude();
            if (!(length > minDistance))
                break;
            const PxVec3 direction = remaining * (1.0f / length);
            const SweepResult hit = Sweep(position, direction, length);
            if (!hit.hit)
            {
                position = position + remaining;
                break;
            }
            position = position + direction * hit.distance;
            Record(hit);
            PxVec3 normal = hit.normal;
            const float contactHeight = hit.position.dot(up) - footLevel;
            const bool wall = !Walkable(normal) ||
                              (m_Data.climbingMode == PxCapsuleClimbingMode::eCONSTRAINED && contactHeight > m_Data.stepOffset);
            if (wall)
            {
                flags |= PxControllerCollisionFlag::eCOLLISION_SIDES;
                normal = Normalized(normal - up * normal.dot(up));
                if (normal.magnitude() < 0.5f)
                    break;
            }
            remaining = direction * (length - hit.distance);
            remaining = remaining - normal * remaining.dot(normal);
            if (wall)
                remaining = remaining - up * remaining.dot(up);
            if (remaining.dot(side) <= 0.0f)
                break;
        }

        // Down: the downward part of the move and the step taken back.
        const float downDistance = std::max(-upAmount, 0.0f) + stepLifted;
        if (downDistance > 0.0f)
        {
            const SweepResult hit = Sweep(position, -up, downDistance);
            if (hit.hit)
            {
                position = position - up * hit.distance;
                Record(hit);
                flags |= PxControllerCollisionFlag::eCOLLISION_DOWN;
                // A step may only lift the capsule onto walkable ground no higher than the step
                // offset above the foot.
                const bool climbed = (position - start).dot(up) > 1e-4f;
                const float groundHeight = hit.position.dot(up) - footLevel;
                if (stepUp > 0.0f && climbed &&
                    (!Walkable(GroundFaceNormal(hit)) ||
                     (m_Data.climbingMode == PxCapsuleClimbingMode::eCONSTRAINED && groundHeight > m_Data.stepOffset + 1e-3f)))
                    return false;
            }
            else
                position = position - up * downDistance;
        }
        end = position;
        return true;
    }

    PxU32 Move(const PxVec3& disp, float minDistance)
    {
        m_MinDistance = std::isfinite(minDistance) ? minDistance : 0.0f;
        PxVec3 start = ToVec(m_Data.position);
        if (m_Data.manager->getOverlapRecoveryModule())
            start = Recover(start);
        const PxVec3 up = m_Data.up;
        const float upAmount = disp.dot(up);
        const PxVec3 side = disp - up * upAmount;
        const float stepUp = side.magnitude() > 0.0f && upAmount <= 0.0f ? m_Data.stepOffset : 0.0f;
        PxU32 flags = 0;
        PxVec3 end = start;
        if (!Passes(start, disp, stepUp, end, flags))
        {
            flags = 0;
            m_Touches.clear();
            Passes(start, disp, 0.0f, end, flags);
        }
        m_Controller.setPosition(PxExtendedVec3(end.x, end.y, end.z));
        Report(disp);
        return flags;
    }

    void Report(const PxVec3& disp)
    {
        if (m_Data.report == nullptr)
            return;
        const float length = disp.magnitude();
        const PxVec3 direction = Normalized(disp);
        for (const Touch& t : m_Touches)
        {
            if (PxController* other = m_Data.manager->findController(t.actor))
            {
                PxControllersHit hit;
                hit.controller = &m_Controller;
                hit.other = other;
                hit.worldPos = PxExtendedVec3(t.position.x, t.position.y, t.position.z);
                hit.worldNormal = t.normal;
                hit.dir = direction;
                hit.length = length;
                m_Data.report->onControllerHit(hit);
                continue;
            }
            PxControllerShapeHit hit;
            hit.controller = &m_Controller;
            hit.shape = t.shape;
            hit.actor = t.actor;
            hit.worldPos = PxExtendedVec3(t.position.x, t.position.y, t.position.z);
            hit.worldNormal = t.normal;
            hit.dir = direction;
            hit.length = length;
            m_Data.report->onShapeHit(hit);
        }
    }

private:
    PxController& m_Controller;
    PxControllerData& m_Data;
    const PxControllerFilters& m_Filters;
    ControllerFilter m_Filter;
    PxQueryFilterData m_QueryData;
    float m_MinDistance = 0.0f;
    std::vector<Touch> m_Touches;
};

bool ValidSize(float v)
{
    return std::isfinite(v) && v >= kPxMinimumControllerSize;
}
} // namespace physkitcontroller_detail

bool PxCapsuleControllerDesc::isValid() const
{
    const bool finite = std::isfinite(slopeLimit) && std::isfinite(stepOffset) && std::isfinite(contactOffset) &&
                        radius <= kPxMaximumControllerSize && height <= kPxMaximumControllerSize;
    return type == PxControllerShapeType::eCAPSULE && scaleCoeff >= 0.0f && volumeGrowth >= 1.0f && density >= 0.0f &&
           finite && slopeLimit >= 0.0f && stepOffset >= 0.0f && contactOffset > 0.0f && material != nullptr &&
           radius > 0.0f && height > 0.0f && stepOffset <= 2.0f * radius + height && upDirection.isFinite() &&
           std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
}

// ---- the manager --------------------------------------------------------------------------

PxControllerManager* PxCreateControllerManager(PxScene& scene, bool)
{
    PxControllerManager* manager = KitNew<PxControllerManager>();
    if (manager == nullptr)
        return nullptr;
    manager->mData = KitNew<PxControllerManagerData>();
    if (manager->mData == nullptr)
    {
        KitDelete(manager);
        return nullptr;
    }
    manager->mData->scene = &scene;
    return manager;
}

void PxControllerManager::release()
{
    purgeControllers();
    KitDelete(mData);
    KitDelete(this);
}

PxScene& PxControllerManager::getScene() const
{
    return *mData->scene;
}
PxU32 PxControllerManager::getNbControllers() const
{
    return PxU32(mData->controllers.size());
}
PxController* PxControllerManager::getController(PxU32 index)
{
    return index < mData->controllers.size() ? mData->controllers[index] : nullptr;
}
void PxControllerManager::purgeControllers()
{
    while (!mData->controllers.empty())
        mData->controllers.back()->release();
}
void PxControllerManager::setOverlapRecoveryModule(bool on)
{
    mData->overlapRecovery = on;
}
bool PxControllerManager::getOverlapRecoveryModule() const
{
    return mData->overlapRecovery;
}
PxController* PxControllerManager::findController(const PxRigidActor* actor) const
{
    // Asked for every candidate of every sweep: the actor names its controller directly.
    if (actor == nullptr)
        return nullptr;
    PxController* c = PxKitAccess::Actor(actor)->controller;
    return c != nullptr && c->mData->manager == this ? c : nullptr;
}

PxController* PxControllerManager::createController(const PxCapsuleControllerDesc& desc)
{
    using namespace physkitcontroller_detail;
    if (!desc.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxControllerManager::createController: desc.isValid() fails",
                  __FILE__, __LINE__);
        return nullptr;
    }
    PxPhysics* physics = PxKitAccess::Scene(mData->scene)->physics;
    const PxVec3 centre = ToVec(desc.position);
    PxRigidDynamic* actor = physics->createRigidDynamic(PxTransform(centre));
    if (actor == nullptr)
        return nullptr;
    actor->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
    PxShape* shape = actor->createShape(PxCapsuleGeometry(desc.radius, desc.height * 0.5f), *desc.material,
                                        PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    PxController* controller = KitNew<PxController>();
    PxControllerData* data = KitNew<PxControllerData>();
    if (shape == nullptr || controller == nullptr || data == nullptr)
    {
        KitDelete(controller);
        KitDelete(data);
        actor->release();
        return nullptr;
    }
    shape->setLocalPose(PxTransform(PxVec3(0.0f, 0.0f, 0.0f), UprightRotation()));
    shape->setContactOffset(desc.contactOffset);
    controller->mData = data;
    controller->userData = desc.userData;
    data->manager = this;
    data->actor = actor;
    data->shape = shape;
    data->position = desc.position;
    data->up = Normalized(desc.upDirection);
    if (data->up.magnitude() < 0.5f)
        data->up = PxVec3(0.0f, 1.0f, 0.0f);
    data->slopeLimit = desc.slopeLimit;
    data->contactOffset = desc.contactOffset;
    data->stepOffset = desc.stepOffset;
    data->radius = desc.radius;
    data->height = desc.height;
    data->climbingMode = desc.climbingMode;
    data->nonWalkableMode = desc.nonWalkableMode;
    data->report = desc.reportCallback;
    PxKitAccess::Actor(actor)->controller = controller;
    mData->scene->addActor(*actor);
    mData->controllers.push_back(controller);
    return controller;
}

// ---- controllers --------------------------------------------------------------------------

void PxController::release()
{
    PxControllerManagerData& m = *mData->manager->mData;
    m.controllers.erase(std::remove(m.controllers.begin(), m.controllers.end(), this), m.controllers.end());
    PxKitAccess::Actor(mData->actor)->controller = nullptr;
    mData->actor->release();
    KitDelete(mData);
    KitDelete(this);
}

PxU32 PxController::move(const PxVec3& disp, float minDist, float elapsedTime, const PxControllerFilters& filters,
                         const PxObstacleContext*)
{
    using namespace physkitcontroller_detail;
    if (!disp.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::move: invalid displacement", __FILE__, __LINE__);
        return 0;
    }
    mData->elapsed = elapsedTime;
    MoveRun run(*this, *mData, filters);
    return run.Move(disp, minDist);
}

bool PxController::setPosition(const PxExtendedVec3& position)
{
    if (!PxTransform(physkitcontroller_detail::ToVec(position)).isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setPosition: invalid position", __FILE__, __LINE__);
        return false;
    }
    mData->position = position;
    mData->actor->setGlobalPose(PxTransform(physkitcontroller_detail::ToVec(position)), true);
    return true;
}
const PxExtendedVec3& PxController::getPosition() const
{
    return mData->position;
}
PxRigidDynamic* PxController::getActor() const
{
    return mData->actor;
}
PxScene* PxController::getScene() const
{
    return mData->manager->mData->scene;
}
PxControllerManager* PxController::getManager() const
{
    return mData->manager;
}
void PxController::setStepOffset(float offset)
{
    if (!(offset >= 0.0f) || !std::isfinite(offset))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setStepOffset: invalid step offset", __FILE__, __LINE__);
        return;
    }
    mData->stepOffset = offset;
}
float PxController::getStepOffset() const
{
    return mData->stepOffset;
}
void PxController::setContactOffset(float offset)
{
    if (!(offset > 0.0f) || !std::isfinite(offset))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setContactOffset: invalid contact offset", __FILE__,
                  __LINE__);
        return;
    }
    mData->contactOffset = offset;
    mData->shape->setContactOffset(offset);
}
float PxController::getContactOffset() const
{
    return mData->contactOffset;
}
void PxController::setSlopeLimit(float slopeLimit)
{
    if (slopeLimit >= 0.0f)
        mData->slopeLimit = slopeLimit;
}
float PxController::getSlopeLimit() const
{
    return mData->slopeLimit;
}
PxVec3 PxController::getUpDirection() const
{
    return mData->up;
}
void PxController::invalidateCache()
{
    // Every move queries the scene afresh: there is no cached geometry to drop.
}
float PxController::getElapsedTimeOfLastMove() const
{
    return mData->elapsed;
}

bool PxController::setRadius(float radius)
{
    using namespace physkitcontroller_detail;
    if (std::isfinite(radius) && radius > kPxMaximumControllerSize)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setRadius: radius past the reach of a shape", __FILE__,
                  __LINE__);
        return false;
    }
    if (!ValidSize(radius))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setRadius: radius below the minimum size", __FILE__,
                  __LINE__);
        radius = kPxMinimumControllerSize;
    }
    mData->radius = radius;
    mData->shape->setGeometry(PxCapsuleGeometry(mData->radius, mData->height * 0.5f));
    return true;
}
float PxController::getRadius() const
{
    return mData->radius;
}
bool PxController::setHeight(float height)
{
    using namespace physkitcontroller_detail;
    if (std::isfinite(height) && height > kPxMaximumControllerSize)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setHeight: height past the reach of a shape", __FILE__,
                  __LINE__);
        return false;
    }
    if (!ValidSize(height))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setHeight: height below the minimum size", __FILE__,
                  __LINE__);
        height = kPxMinimumControllerSize;
    }
    mData->height = height;
    mData->shape->setGeometry(PxCapsuleGeometry(mData->radius, mData->height * 0.5f));
    return true;
}
float PxController::getHeight() const
{
    return mData->height;
}
void PxController::setClimbingMode(PxCapsuleClimbingMode::Enum mode)
{
    if (mode != PxCapsuleClimbingMode::eEASY && mode != PxCapsuleClimbingMode::eCONSTRAINED)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxController::setClimbingMode: invalid mode", __FILE__, __LINE__);
        return;
    }
    mData->climbingMode = mode;
}
PxCapsuleClimbingMode::Enum PxController::getClimbingMode() const
{
    return mData->climbingMode;
}
} // namespace physx
