// Joints of the kit stand-in over Bullet constraints. A joint keeps its settings; the Bullet
// constraint is built (again) before a step whenever a setting, an actor or an actor's mass frame
// changed, and taken out of the world when one of its actors leaves it.
#include "platform/physkit/PhysKitJoint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
struct PxJointData
{
    PxJointConcreteType::Enum type = PxJointConcreteType::eFIXED;
    PxPhysics* physics = nullptr;
    PxRigidActor* actors[2] = {nullptr, nullptr};
    PxTransform local[2];
    float breakForce = 3.4028234e38f, breakTorque = 3.4028234e38f;
    PxU32 flags = 0;
    float invMassScale[2] = {1.0f, 1.0f}, invInertiaScale[2] = {1.0f, 1.0f};
    float minResponseThreshold = 0.0f;
    float projectionLinear = 1e10f, projectionAngular = 3.1415927f;
    // Distance.
    float minDistance = 0.0f, maxDistance = 0.0f, tolerance = 0.025f, stiffness = 0.0f, damping = 0.0f;
    PxU32 distanceFlags = PxDistanceJointFlag::eMAX_DISTANCE_ENABLED;
    // Revolute.
    PxJointAngularLimitPair limit = PxJointAngularLimitPair(-1.5707964f, 1.5707964f);
    float driveVelocity = 0.0f, driveForceLimit = 3.4028234e38f;
    PxU32 revoluteFlags = 0;
    // D6.
    PxD6Motion::Enum motion[6] = {PxD6Motion::eLOCKED, PxD6Motion::eLOCKED, PxD6Motion::eLOCKED,
                                  PxD6Motion::eLOCKED, PxD6Motion::eLOCKED, PxD6Motion::eLOCKED};
    PxJointLinearLimit linearLimit;
    PxJointAngularLimitPair twist = PxJointAngularLimitPair(-1.5707964f, 1.5707964f);
    PxJointLimitCone swing;
    PxD6JointDrive drives[6];
    PxTransform drivePose;
    PxVec3 driveLinear = PxVec3(0, 0, 0), driveAngular = PxVec3(0, 0, 0);

    // The Bullet side.
    btTypedConstraint* constraint = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    btJointFeedback feedback;
    // The world side of a constraint: a body of the joint's own, never in a world (Bullet's
    // shared fixed body would keep memory of the foundation beyond its life).
    btRigidBody* worldBody = nullptr;
    PxTransform builtMassFrames[2];
    bool dirty = true;
};

struct PxJointAccess
{
    static PxJointData* Data(const PxJoint* j) { return j->mData; }
    static void SetData(PxJoint* j, PxJointData* d) { j->mData = d; }
};

namespace physkitjoint_detail
{
const char* const kTypeNames[] = {"PxFixedJoint", "PxDistanceJoint", "PxRevoluteJoint", "PxD6Joint"};

// Every joint of every physics object (a process has one physics object).
std::vector<PxJoint*>& Joints()
{
    static std::vector<PxJoint*> joints;
    return joints;
}

PxTransform MassFrame(const PxRigidActor* actor)
{
    if (actor == nullptr || !PxKitAccess::Actor(actor)->dynamic)
        return PxTransform();
    return PxKitAccess::Actor(actor)->cmassLocalPose;
}

bool SameTransform(const PxTransform& a, const PxTransform& b)
{
    return a.p.x == b.p.x && a.p.y == b.p.y && a.p.z == b.p.z && a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z &&
           a.q.w == b.q.w;
}

void RemoveConstraint(PxJointData& d)
{
    if (d.constraint == nullptr)
        return;
    if (d.world != nullptr)
        d.world->removeConstraint(d.constraint);
    delete d.constraint;
    d.constraint = nullptr;
    d.world = nullptr;
}

// One side of a constraint: the body and the joint frame in the body's mass frame; the world
// (and a static actor) is Bullet's fixed body with the frame in world space.
struct Side
{
    btRigidBody* body;
    btTransform frame;
    bool moving;
};
Side MakeSide(PxJointData& d, PxRigidActor* actor, const PxTransform& local)
{
    if (actor != nullptr && PxKitAccess::Actor(actor)->dynamic)
    {
        const PxActorData& a = *PxKitAccess::Actor(actor);
        return Side{static_cast<btRigidBody*>(a.object), ToBt(a.cmassLocalPose.getInverse() * local), true};
    }
    const PxTransform world = actor != nullptr ? actor->getGlobalPose() * local : local;
    if (d.worldBody == nullptr)
    {
        d.worldBody = new btRigidBody(0.0f, nullptr, nullptr);
        d.worldBody->setMassProps(0.0f, btVector3(0, 0, 0));
    }
    return Side{d.worldBody, ToBt(world), false};
}

// Keeps the two anchors within [minimum, maximum] (each end when enabled) along the line between
// them, beyond the tolerance; with the spring, the correction is soft.
class DistanceConstraint : public btTypedConstraint
{
public:
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB,
                       const PxJointData& settings, float stepLength)
        : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, a, b), m_PivotA(pivotA), m_PivotB(pivotB),
          m_Settings(settings), m_StepLength(stepLength)
    {
    }

    void getInfo1(btConstraintInfo1* info) override
    {
        Measure();
        info->m_numConstraintRows = m_Active ? 1 : 0;
        info->nub = m_Active ? 5 : 6;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        if (!m_Active)
            return;
        const btVector3 n = m_Normal;
        const btVector3 rA = m_WorldA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = m_WorldB - m_rbB.getCenterOfMassPosition();
        for (int k = 0; k < 3; ++k)
        {
            info->m_J1linearAxis[k] = n[k];
            info->m_J1angularAxis[k] = rA.cross(n)[k];
            if (info->m_J2linearAxis != nullptr)
                info->m_J2linearAxis[k] = -n[k];
            info->m_J2angularAxis[k] = -rB.cross(n)[k];
        }
        info->m_constraintError[0] = info->fps * info->erp * (m_Distance - m_Target);
        // Too far: only pulling; too near: only pushing. With the spring, the impulse is capped
        // at what the spring and damper give over the step.
        float cap = SIMD_INFINITY;
        if ((m_Settings.distanceFlags & PxDistanceJointFlag::eSPRING_ENABLED) != 0 && m_Settings.stiffness > 0.0f)
        {
            const float dt = m_StepLength > 0.0f ? m_StepLength : 1.0f / info->fps;
            const btVector3 vA = m_rbA.getVelocityInLocalPoint(rA);
            const btVector3 vB = m_rbB.getVelocityInLocalPoint(rB);
            const float separating = (vB - vA).dot(n);
            cap = std::max(0.0f, (m_Settings.stiffness * std::fabs(m_Distance - m_Target) +
                                  m_Settings.damping * std::fabs(separating)) *
                                     dt);
        }
        info->m_lowerLimit[0] = m_Pull ? 0.0f : -cap;
        info->m_upperLimit[0] = m_Pull ? cap : 0.0f;
    }

    btScalar getParam(int, int) const override { return 0.0f; }
    void setParam(int, btScalar, int) override {}

private:
    void Measure()
    {
        m_WorldA = m_rbA.getCenterOfMassTransform() * m_PivotA;
        m_WorldB = m_rbB.getCenterOfMassTransform() * m_PivotB;
        const btVector3 delta = m_WorldB - m_WorldA;
        m_Distance = delta.length();
        m_Normal = m_Distance > 1e-6f ? delta / m_Distance : btVector3(1, 0, 0);
        const PxJointData& s = m_Settings;
        m_Active = false;
        if ((s.distanceFlags & PxDistanceJointFlag::eMAX_DISTANCE_ENABLED) != 0 && m_Distance > s.maxDistance + s.tolerance)
        {
            m_Active = true;
            m_Pull = true;
            m_Target = s.maxDistance;
        }
        else if ((s.distanceFlags & PxDistanceJointFlag::eMIN_DISTANCE_ENABLED) != 0 &&
                 m_Distance < s.minDistance - s.tolerance)
        {
            m_Active = true;
            m_Pull = false;
            m_Target = s.minDistance;
        }
    }

    btVector3 m_PivotA, m_PivotB;
    const PxJointData& m_Settings;
    float m_StepLength;
    btVector3 m_WorldA, m_WorldB, m_Normal;
    float m_Distance = 0.0f, m_Target = 0.0f;
    bool m_Active = false, m_Pull = true;
};

// The kit's x axis onto Bullet's hinge axis (z).
const btTransform& HingeAxisFrame()
{
    static const btTransform frame(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0, 0, 0));
    return frame;
}

// Euler angles in Bullet's XYZ order of a rotation (the six-degree constraint's angles).
btVector3 EulerXYZ(const btQuaternion& q)
{
    const btMatrix3x3 m(q);
    const float s = btClamped(m[0][2], btScalar(-1), btScalar(1));
    return btVector3(std::atan2(-m[1][2], m[2][2]), std::asin(s), std::atan2(-m[0][1], m[0][0]));
}

// The error reduction and constraint force mixing of a soft limit: a spring of the limit's
// stiffness and damping over one step (false for a hard limit).
bool SoftLimit(const PxJointLimitParameters& limit, float step, float& erp, float& cfm)
{
    if (!(limit.stiffness > 0.0f) || !std::isfinite(limit.stiffness))
        return false;
    const float damping = std::isfinite(limit.damping) && limit.damping > 0.0f ? limit.damping : 0.0f;
    const float hk = step * limit.stiffness;
    erp = hk / (hk + damping);
    cfm = 1.0f / (hk + damping);
    return std::isfinite(erp) && std::isfinite(cfm);
}

btTypedConstraint* BuildD6(PxJointData& d, Side& a, Side& b, float stepLength)
{
    btGeneric6DofSpring2Constraint* c = new btGeneric6DofSpring2Constraint(*a.body, *b.body, a.frame, b.frame, RO_XYZ);
    // Stiffer limits than Bullet's default error reduction, so a held load rests at its limit.
    for (int axis = 0; axis < 6; ++axis)
    {
        c->setParam(BT_CONSTRAINT_STOP_ERP, 0.8f, axis);
        c->setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, axis);
    }
    for (int i = 0; i < 3; ++i)
    {
        switch (d.motion[i])
        {
        case PxD6Motion::eFREE:
            c->setLimit(i, 1.0f, -1.0f);
            break;
        case PxD6Motion::eLIMITED:
            c->setLimit(i, -d.linearLimit.value, d.linearLimit.value);
            break;
        default:
            c->setLimit(i, 0.0f, 0.0f);
            break;
        }
    }
    const float swingY = std::min(d.swing.yAngle, 1.5f), swingZ = d.swing.zAngle;
    const float lower[3] = {d.twist.lower, -swingY, -swingZ};
    const float upper[3] = {d.twist.upper, swingY, swingZ};
    for (int i = 0; i < 3; ++i)
    {
        switch (d.motion[3 + i])
        {
        case PxD6Motion::eFREE:
            c->setLimit(3 + i, 1.0f, -1.0f);
            break;
        case PxD6Motion::eLIMITED:
            c->setLimit(3 + i, lower[i], upper[i]);
            break;
        default:
            c->setLimit(3 + i, 0.0f, 0.0f);
            break;
        }
    }
    // Limited motions take their limit's restitution and, with a limit spring, act softly.
    const float step = stepLength > 0.0f ? stepLength : 0.02f;
    for (int axis = 0; axis < 6; ++axis)
    {
        if (d.motion[axis] != PxD6Motion::eLIMITED)
            continue;
        const PxJointLimitParameters& limit = axis < 3 ? static_cast<const PxJointLimitParameters&>(d.linearLimit)
                                              : axis == 3 ? static_cast<const PxJointLimitParameters&>(d.twist)
                                                          : static_cast<const PxJointLimitParameters&>(d.swing);
        float erp, cfm;
        if (SoftLimit(limit, step, erp, cfm))
        {
            c->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
            c->setParam(BT_CONSTRAINT_STOP_CFM, cfm, axis);
        }
        c->setBounce(axis, std::min(std::max(limit.restitution, 0.0f), 1.0f));
    }
    // Drives: linear ones per axis; twist on x, swing on y and z, slerp as three equal springs.
    const btVector3 angles = EulerXYZ(ToBt(d.drivePose.q));
    auto drive = [&](int index, const PxD6JointDrive& settings, float target, float velocity) {
        if (settings.stiffness <= 0.0f && settings.damping <= 0.0f)
            return;
        c->enableSpring(index, settings.stiffness > 0.0f);
        c->setStiffness(index, settings.stiffness);
        c->setDamping(index, settings.damping);
        c->setEquilibriumPoint(index, target);
        if (velocity != 0.0f && settings.damping > 0.0f)
        {
            c->enableMotor(index, true);
            c->setTargetVelocity(index, velocity);
            c->setMaxMotorForce(index, std::min(settings.forceLimit, 1e30f));
        }
    };
    const float positions[3] = {d.drivePose.p.x, d.drivePose.p.y, d.drivePose.p.z};
    const float linear[3] = {d.driveLinear.x, d.driveLinear.y, d.driveLinear.z};
    const float angular[3] = {d.driveAngular.x, d.driveAngular.y, d.driveAngular.z};
    for (int i = 0; i < 3; ++i)
        drive(i, d.drives[i], positions[i], linear[i]);
    const PxD6JointDrive& slerp = d.drives[PxD6Drive::eSLERP];
    const bool useSlerp = slerp.stiffness > 0.0f || slerp.damping > 0.0f;
    drive(3, useSlerp ? slerp : d.drives[PxD6Drive::eTWIST], angles.x(), angular[0]);
    drive(4, useSlerp ? slerp : d.drives[PxD6Drive::eSWING], angles.y(), angular[1]);
    drive(5, useSlerp ? slerp : d.drives[PxD6Drive::eSWING], angles.z(), angular[2]);
    return c;
}

// The scene a joint belongs to: the one of its actors (none when they are in different scenes,
// or neither is in one).
PxScene* JointScene(const PxJointData& d)
{
    PxScene* scene = nullptr;
    for (PxRigidActor* a : d.actors)
    {
        if (a == nullptr)
            continue;
        PxScene* s = a->getScene();
        if (s == nullptr || (scene != nullptr && s != scene))
            return nullptr;
        scene = s;
    }
    return scene;
}

void Build(PxJointData& d, PxScene& scene)
{
    RemoveConstraint(d);
    Side a = MakeSide(d, d.actors[0], d.local[0]);
    Side b = MakeSide(d, d.actors[1], d.local[1]);
    if (!a.moving && !b.moving)
        return;
    const float step = PxKitAccess::Scene(&scene)->stepLength;
    btTypedConstraint* c = nullptr;
    switch (d.type)
    {
    case PxJointConcreteType::eDISTANCE:
        c = new DistanceConstraint(*a.body, *b.body, a.frame.getOrigin(), b.frame.getOrigin(), d, step);
        break;
    case PxJointConcreteType::eREVOLUTE:
    {
        btHingeConstraint* hinge =
            new btHingeConstraint(*a.body, *b.body, a.frame * HingeAxisFrame(), b.frame * HingeAxisFrame(), true);
        if ((d.revoluteFlags & PxRevoluteJointFlag::eLIMIT_ENABLED) != 0)
            hinge->setLimit(d.limit.lower, d.limit.upper, 0.9f, 0.9f, 0.3f);
        if ((d.revoluteFlags & PxRevoluteJointFlag::eDRIVE_ENABLED) != 0)
            hinge->enableAngularMotor(true, d.driveVelocity, std::min(d.driveForceLimit, 1e30f) * (step > 0.0f ? step : 0.02f));
        c = hinge;
        break;
    }
    case PxJointConcreteType::eD6:
        c = BuildD6(d, a, b, step);
        break;
    default:
    {
        btFixedConstraint* fixed = new btFixedConstraint(*a.body, *b.body, a.frame, b.frame);
        // Stiffer than Bullet's default error reduction, so a held body does not sag.
        for (int axis = 0; axis < 6; ++axis)
        {
            fixed->setParam(BT_CONSTRAINT_STOP_ERP, 0.8f, axis);
            fixed->setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, axis);
        }
        c = fixed;
        break;
    }
    }
    d.feedback = btJointFeedback();
    c->setJointFeedback(&d.feedback);
    c->enableFeedback(true);
    d.constraint = c;
    d.world = PxKitAccess::Scene(&scene)->world;
    d.world->addConstraint(c, (d.flags & PxConstraintFlag::eCOLLISION_ENABLED) == 0);
    for (int i = 0; i < 2; ++i)
        d.builtMassFrames[i] = MassFrame(d.actors[i]);
    d.dirty = false;
}

template <typename T>
T* Create(PxPhysics& physics, PxJointConcreteType::Enum type, PxRigidActor* actor0, const PxTransform& frame0,
          PxRigidActor* actor1, const PxTransform& frame1)
{
    if (!frame0.isValid() || !frame1.isValid() || (actor0 != nullptr && actor0 == actor1))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxJointCreate: invalid actors or frames", __FILE__, __LINE__);
        return nullptr;
    }
    T* joint = KitNew<T>();
    PxJointData* d = KitNew<PxJointData>();
    if (joint == nullptr || d == nullptr)
    {
        KitDelete(joint);
        KitDelete(d);
        return nullptr;
    }
    d->type = type;
    d->physics = &physics;
    d->actors[0] = actor0;
    d->actors[1] = actor1;
    d->local[0] = frame0;
    d->local[1] = frame1;
    PxJointAccess::SetData(joint, d);
    Joints().push_back(joint);
    return joint;
}

bool Broken(const PxJointData& d)
{
    return (d.flags & PxConstraintFlag::eBROKEN) != 0;
}

void Changed(PxJointData& d)
{
    d.dirty = true;
}

bool ValidAxis(int32_t axis)
{
    return axis >= 0 && axis < 6;
}

PxTransform FrameWorld(const PxRigidActor* actor, const PxTransform& local)
{
    return actor != nullptr ? actor->getGlobalPose() * local : local;
}

// Rotation of frame 1 relative to frame 0.
PxQuat Relative(const PxJointData& d)
{
    const PxQuat q0 = FrameWorld(d.actors[0], d.local[0]).q;
    const PxQuat q1 = FrameWorld(d.actors[1], d.local[1]).q;
    PxQuat r = q0.getConjugate() * q1;
    if (r.w < 0.0f)
        r = PxQuat(-r.x, -r.y, -r.z, -r.w);
    return r;
}
} // namespace physkitjoint_detail

// ---- scene upkeep (called by the scene) -------------------------------------------------------

void PrepareSceneJoints(PxScene& scene)
{
    using namespace physkitjoint_detail;
    for (PxJoint* joint : Joints())
    {
        PxJointData& d = *PxJointAccess::Data(joint);
        if (Broken(d) || JointScene(d) != &scene)
        {
            if (d.world == PxKitAccess::Scene(&scene)->world)
                RemoveConstraint(d);
            continue;
        }
        for (int i = 0; i < 2; ++i)
            if (!SameTransform(d.builtMassFrames[i], MassFrame(d.actors[i])))
                d.dirty = true;
        if (d.dirty || d.constraint == nullptr)
            Build(d, scene);
        if (d.constraint != nullptr && d.type == PxJointConcreteType::eREVOLUTE &&
            (d.revoluteFlags & PxRevoluteJointFlag::eLIMIT_ENABLED) != 0)
        {
            // Bullet's hinge limit acts only once the angle is past it: a joint about to cross
            // a limit in this step is held where it is instead, so it never overshoots.
            PxRevoluteJoint* revolute = static_cast<PxRevoluteJoint*>(joint);
            const float angle = revolute->getAngle();
            const float next = angle + revolute->getVelocity() * PxKitAccess::Scene(&scene)->stepLength;
            float lower = d.limit.lower, upper = d.limit.upper;
            // (Bullet's limit needs the angle a hair beyond it to act.)
            if (next > upper && angle <= upper)
                upper = std::max(angle - 1e-4f, lower);
            if (next < lower && angle >= lower)
                lower = std::min(angle + 1e-4f, upper);
            static_cast<btHingeConstraint*>(d.constraint)->setLimit(lower, upper, 0.9f, 0.9f, 0.3f);
        }
        // Bodies held by a joint wake together.
        for (PxRigidActor* a : d.actors)
            if (a != nullptr && PxKitAccess::Actor(a)->dynamic)
                static_cast<btRigidBody*>(PxKitAccess::Actor(a)->object)->activate();
    }
}

void CheckSceneJointBreaks(PxScene& scene, std::vector<PxConstraintInfo>& broken)
{
    using namespace physkitjoint_detail;
    btDiscreteDynamicsWorld* world = PxKitAccess::Scene(&scene)->world;
    for (PxJoint* joint : Joints())
    {
        PxJointData& d = *PxJointAccess::Data(joint);
        if (d.constraint == nullptr || d.world != world || Broken(d))
            continue;
        const float force = d.feedback.m_appliedForceBodyA.length();
        const float torque = d.feedback.m_appliedTorqueBodyA.length();
        if (force > d.breakForce || torque > d.breakTorque)
        {
            d.flags |= PxConstraintFlag::eBROKEN;
            d.constraint->setEnabled(false);
            PxConstraintInfo info;
            info.externalReference = joint->userData;
            broken.push_back(info);
        }
    }
}

namespace physkitjoint_detail
{
// Which motions of a joint hold: linear x, y, z, then twist, swing 1, swing 2.
void LockedMotions(const PxJointData& d, bool locked[6])
{
    for (int i = 0; i < 6; ++i)
    {
        switch (d.type)
        {
        case PxJointConcreteType::eFIXED:
            locked[i] = true;
            break;
        case PxJointConcreteType::eREVOLUTE:
            locked[i] = i != 3;
            break;
        case PxJointConcreteType::eD6:
            locked[i] = d.motion[i] == PxD6Motion::eLOCKED;
            break;
        default:
            locked[i] = false;
            break;
        }
    }
}

bool Projectable(const PxRigidActor* actor)
{
    if (actor == nullptr)
        return false;
    const PxActorData& a = *PxKitAccess::Actor(actor);
    return a.dynamic && (a.bodyFlags & PxRigidBodyFlag::eKINEMATIC) == 0;
}

PxQuat NormalizedQuat(const PxQuat& q)
{
    const float m = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return m > 1e-9f ? PxQuat(q.x / m, q.y / m, q.z / m, q.w / m) : PxQuat();
}

float QuatAngle(const PxQuat& q)
{
    return 2.0f * std::acos(std::min(std::fabs(q.w), 1.0f));
}

// Moves one body of a joint whose error exceeds its tolerances back onto the other: the
// rotation about the locked angular motions first (about the joint's anchor), then the
// position along the locked linear ones. Limited motions are left to the solver.
void Project(PxJointData& d)
{
    const PxU32 mode = d.flags & PxConstraintFlag::ePROJECTION;
    int moving = -1;
    if (mode == PxConstraintFlag::ePROJECT_TO_ACTOR1)
        moving = Projectable(d.actors[0]) ? 0 : Projectable(d.actors[1]) ? 1 : -1;
    else
        moving = Projectable(d.actors[1]) ? 1 : Projectable(d.actors[0]) ? 0 : -1;
    if (moving < 0)
        return;
    bool locked[6];
    LockedMotions(d, locked);
    PxTransform f[2] = {FrameWorld(d.actors[0], d.local[0]), FrameWorld(d.actors[1], d.local[1])};
    bool changed = false;

    PxQuat r = f[0].q.getConjugate() * f[1].q;
    if (r.w < 0.0f)
        r = PxQuat(-r.x, -r.y, -r.z, -r.w);
    const PxQuat twist = NormalizedQuat(PxQuat(r.x, 0.0f, 0.0f, r.w));
    const PxQuat swing = r * twist.getConjugate();
    const PxQuat kept = (locked[4] && locked[5] ? PxQuat() : swing) * (locked[3] ? PxQuat() : twist);
    if (QuatAngle(kept.getConjugate() * r) > d.projectionAngular)
    {
        if (moving == 1)
            f[1].q = NormalizedQuat(f[0].q * kept);
        else
            f[0].q = NormalizedQuat(f[1].q * kept.getConjugate());
        changed = true;
    }

    PxVec3 error = f[0].q.rotateInv(f[1].p - f[0].p);
    error = PxVec3(locked[0] ? error.x : 0.0f, locked[1] ? error.y : 0.0f, locked[2] ? error.z : 0.0f);
    if (error.magnitude() > d.projectionLinear)
    {
        const PxVec3 world = f[0].q.rotate(error);
        if (moving == 1)
            f[1].p = f[1].p - world;
        else
            f[0].p = f[0].p + world;
        changed = true;
    }
    if (changed)
        d.actors[moving]->setGlobalPose(f[moving] * d.local[moving].getInverse(), false);
}
} // namespace physkitjoint_detail

void ProjectSceneJoints(PxScene& scene)
{
    using namespace physkitjoint_detail;
    btDiscreteDynamicsWorld* world = PxKitAccess::Scene(&scene)->world;
    for (PxJoint* joint : Joints())
    {
        PxJointData& d = *PxJointAccess::Data(joint);
        if (d.constraint != nullptr && d.world == world && !Broken(d) && (d.flags & PxConstraintFlag::ePROJECTION) != 0)
            Project(d);
    }
}

void DetachActorJoints(PxRigidActor& actor, bool released)
{
    using namespace physkitjoint_detail;
    for (PxJoint* joint : Joints())
    {
        PxJointData& d = *PxJointAccess::Data(joint);
        if (d.actors[0] != &actor && d.actors[1] != &actor)
            continue;
        RemoveConstraint(d);
        d.dirty = true;
        // A released body leaves its side of the joint to the world where the body was: its
        // frame, held in the body's space, is carried into world space (left in the body's space
        // it would be read as a world frame, and the other body yanked towards the origin).
        if (released)
            for (int i = 0; i < 2; ++i)
                if (d.actors[i] == &actor)
                {
                    d.local[i] = actor.getGlobalPose() * d.local[i];
                    d.actors[i] = nullptr;
                }
    }
}

void ReleasePhysicsJoints(PxPhysics& physics)
{
    using namespace physkitjoint_detail;
    std::vector<PxJoint*> mine;
    for (PxJoint* joint : Joints())
        if (PxJointAccess::Data(joint)->physics == &physics)
            mine.push_back(joint);
    for (PxJoint* joint : mine)
        joint->release();
}

// ---- joints -----------------------------------------------------------------------------------

void PxJoint::release()
{
    using namespace physkitjoint_detail;
    RemoveConstraint(*mData);
    delete mData->worldBody;
    std::vector<PxJoint*>& all = Joints();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == this)
        {
            all.erase(all.begin() + ptrdiff_t(i));
            break;
        }
    const PxJointConcreteType::Enum type = mData->type;
    KitDelete(mData);
    mData = nullptr;
    switch (type)
    {
    case PxJointConcreteType::eDISTANCE:
        KitDelete(static_cast<PxDistanceJoint*>(this));
        break;
    case PxJointConcreteType::eREVOLUTE:
        KitDelete(static_cast<PxRevoluteJoint*>(this));
        break;
    case PxJointConcreteType::eD6:
        KitDelete(static_cast<PxD6Joint*>(this));
        break;
    default:
        KitDelete(static_cast<PxFixedJoint*>(this));
        break;
    }
}

PxJointConcreteType::Enum PxJoint::getConcreteType() const
{
    return mData->type;
}
const char* PxJoint::getConcreteTypeName() const
{
    return physkitjoint_detail::kTypeNames[int(mData->type)];
}
void PxJoint::setActors(PxRigidActor* actor0, PxRigidActor* actor1)
{
    if (actor0 != nullptr && actor0 == actor1)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxJoint::setActors: actors must be different", __FILE__, __LINE__);
        return;
    }
    physkitjoint_detail::RemoveConstraint(*mData);
    mData->actors[0] = actor0;
    mData->actors[1] = actor1;
    mData->dirty = true;
}
void PxJoint::getActors(PxRigidActor*& actor0, PxRigidActor*& actor1) const
{
    actor0 = mData->actors[0];
    actor1 = mData->actors[1];
}
void PxJoint::setLocalPose(PxJointActorIndex::Enum actor, const PxTransform& pose)
{
    if (!pose.isValid() || (actor != PxJointActorIndex::eACTOR0 && actor != PxJointActorIndex::eACTOR1))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxJoint::setLocalPose: invalid pose", __FILE__, __LINE__);
        return;
    }
    mData->local[actor] = pose;
    mData->dirty = true;
}
PxTransform PxJoint::getLocalPose(PxJointActorIndex::Enum actor) const
{
    return mData->local[actor == PxJointActorIndex::eACTOR1 ? 1 : 0];
}
void PxJoint::setBreakForce(float force, float torque)
{
    if (!(force >= 0.0f) || !(torque >= 0.0f))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxJoint::setBreakForce: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->breakForce = force;
    mData->breakTorque = torque;
}
void PxJoint::getBreakForce(float& force, float& torque) const
{
    force = mData->breakForce;
    torque = mData->breakTorque;
}
void PxJoint::setConstraintFlags(PxU32 flags)
{
    if ((flags & PxConstraintFlag::eCOLLISION_ENABLED) != (mData->flags & PxConstraintFlag::eCOLLISION_ENABLED))
        mData->dirty = true;
    mData->flags = flags;
}
void PxJoint::setConstraintFlag(PxConstraintFlag::Enum flag, bool value)
{
    setConstraintFlags(value ? (mData->flags | PxU32(flag)) : (mData->flags & ~PxU32(flag)));
}
PxU32 PxJoint::getConstraintFlags() const
{
    return mData->flags;
}
void PxJoint::setInvMassScale0(float scale)
{
    mData->invMassScale[0] = scale;
}
float PxJoint::getInvMassScale0() const
{
    return mData->invMassScale[0];
}
void PxJoint::setInvInertiaScale0(float scale)
{
    mData->invInertiaScale[0] = scale;
}
float PxJoint::getInvInertiaScale0() const
{
    return mData->invInertiaScale[0];
}
void PxJoint::setInvMassScale1(float scale)
{
    mData->invMassScale[1] = scale;
}
float PxJoint::getInvMassScale1() const
{
    return mData->invMassScale[1];
}
void PxJoint::setInvInertiaScale1(float scale)
{
    mData->invInertiaScale[1] = scale;
}
float PxJoint::getInvInertiaScale1() const
{
    return mData->invInertiaScale[1];
}
void PxJoint::setMinResponseThreshold(float threshold)
{
    mData->minResponseThreshold = threshold;
}
float PxJoint::getMinResponseThreshold() const
{
    return mData->minResponseThreshold;
}
void PxJoint::setProjectionLinearTolerance(float tolerance)
{
    mData->projectionLinear = tolerance;
}
float PxJoint::getProjectionLinearTolerance() const
{
    return mData->projectionLinear;
}
void PxJoint::setProjectionAngularTolerance(float tolerance)
{
    mData->projectionAngular = tolerance;
}
float PxJoint::getProjectionAngularTolerance() const
{
    return mData->projectionAngular;
}
void PxJoint::getConstraintForce(PxVec3& linear, PxVec3& angular) const
{
    if (mData->constraint == nullptr)
    {
        linear = angular = PxVec3(0, 0, 0);
        return;
    }
    linear = FromBt(mData->feedback.m_appliedForceBodyA);
    angular = FromBt(mData->feedback.m_appliedTorqueBodyA);
}

// ---- distance -----------------------------------------------------------------------------------

namespace physkitjoint_detail
{
// Distances a joint keeps reach no further than a shape does (1e7): a minimum of 1e30 pushed
// its bodies apart to 1e27 within a second, past where the scene's queries work.
const float kMaxJointDistance = 1e7f;
bool ScalarWithin(float v, float lowest, float highest)
{
    return std::isfinite(v) && v >= lowest && v <= highest;
}
} // namespace physkitjoint_detail

float PxDistanceJoint::getDistance() const
{
    using namespace physkitjoint_detail;
    return (FrameWorld(mData->actors[1], mData->local[1]).p - FrameWorld(mData->actors[0], mData->local[0]).p).magnitude();
}
void PxDistanceJoint::setMinDistance(float distance)
{
    if (!(physkitjoint_detail::ScalarWithin(distance, 0.0f, physkitjoint_detail::kMaxJointDistance)))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxDistanceJoint::setMinDistance: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->minDistance = distance;
}
float PxDistanceJoint::getMinDistance() const
{
    return mData->minDistance;
}
void PxDistanceJoint::setMaxDistance(float distance)
{
    if (!(physkitjoint_detail::ScalarWithin(distance, 0.0f, physkitjoint_detail::kMaxJointDistance)))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxDistanceJoint::setMaxDistance: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->maxDistance = distance;
}
float PxDistanceJoint::getMaxDistance() const
{
    return mData->maxDistance;
}
void PxDistanceJoint::setTolerance(float tolerance)
{
    if (!(physkitjoint_detail::ScalarWithin(tolerance, 0.0f, physkitjoint_detail::kMaxJointDistance)))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxDistanceJoint::setTolerance: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->tolerance = tolerance;
}
float PxDistanceJoint::getTolerance() const
{
    return mData->tolerance;
}
void PxDistanceJoint::setStiffness(float stiffness)
{
    if (!(physkitjoint_detail::ScalarWithin(stiffness, 0.0f, std::numeric_limits<float>::max())))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxDistanceJoint::setStiffness: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->stiffness = stiffness;
}
float PxDistanceJoint::getStiffness() const
{
    return mData->stiffness;
}
void PxDistanceJoint::setDamping(float damping)
{
    if (!(physkitjoint_detail::ScalarWithin(damping, 0.0f, std::numeric_limits<float>::max())))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxDistanceJoint::setDamping: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->damping = damping;
}
float PxDistanceJoint::getDamping() const
{
    return mData->damping;
}
void PxDistanceJoint::setDistanceJointFlags(PxU32 flags)
{
    mData->distanceFlags = flags;
}
PxU32 PxDistanceJoint::getDistanceJointFlags() const
{
    return mData->distanceFlags;
}

// ---- revolute -----------------------------------------------------------------------------------

float PxRevoluteJoint::getAngle() const
{
    const PxQuat r = physkitjoint_detail::Relative(*mData);
    return 2.0f * std::atan2(r.x, r.w);
}
float PxRevoluteJoint::getVelocity() const
{
    using namespace physkitjoint_detail;
    PxVec3 w[2] = {PxVec3(0, 0, 0), PxVec3(0, 0, 0)};
    for (int i = 0; i < 2; ++i)
        if (mData->actors[i] != nullptr && PxKitAccess::Actor(mData->actors[i])->dynamic)
            w[i] = static_cast<PxRigidDynamic*>(mData->actors[i])->getAngularVelocity();
    const PxVec3 axis = FrameWorld(mData->actors[0], mData->local[0]).q.rotate(PxVec3(1, 0, 0));
    return (w[1] - w[0]).dot(axis);
}
void PxRevoluteJoint::setLimit(const PxJointAngularLimitPair& limit)
{
    if (!(limit.lower <= limit.upper) || !std::isfinite(limit.lower) || !std::isfinite(limit.upper))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRevoluteJoint::setLimit: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->limit = limit;
    mData->dirty = true;
}
PxJointAngularLimitPair PxRevoluteJoint::getLimit() const
{
    return mData->limit;
}
void PxRevoluteJoint::setDriveVelocity(float velocity)
{
    if (!(std::isfinite(velocity)))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRevoluteJoint::setDriveVelocity: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->driveVelocity = velocity;
    mData->dirty = true;
}
float PxRevoluteJoint::getDriveVelocity() const
{
    return mData->driveVelocity;
}
void PxRevoluteJoint::setDriveForceLimit(float limit)
{
    if (!(physkitjoint_detail::ScalarWithin(limit, 0.0f, std::numeric_limits<float>::max())))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRevoluteJoint::setDriveForceLimit: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->driveForceLimit = limit;
    mData->dirty = true;
}
float PxRevoluteJoint::getDriveForceLimit() const
{
    return mData->driveForceLimit;
}
void PxRevoluteJoint::setRevoluteJointFlags(PxU32 flags)
{
    mData->revoluteFlags = flags;
    mData->dirty = true;
}
void PxRevoluteJoint::setRevoluteJointFlag(PxRevoluteJointFlag::Enum flag, bool value)
{
    setRevoluteJointFlags(value ? (mData->revoluteFlags | PxU32(flag)) : (mData->revoluteFlags & ~PxU32(flag)));
}
PxU32 PxRevoluteJoint::getRevoluteJointFlags() const
{
    return mData->revoluteFlags;
}

// ---- D6 -----------------------------------------------------------------------------------------

void PxD6Joint::setMotion(PxD6Axis::Enum axis, PxD6Motion::Enum motion)
{
    if (!physkitjoint_detail::ValidAxis(int32_t(axis)) || int32_t(motion) < 0 || int32_t(motion) > 2)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setMotion: invalid axis or motion", __FILE__, __LINE__);
        return;
    }
    mData->motion[int(axis)] = motion;
    mData->dirty = true;
}
PxD6Motion::Enum PxD6Joint::getMotion(PxD6Axis::Enum axis) const
{
    return physkitjoint_detail::ValidAxis(int32_t(axis)) ? mData->motion[int(axis)] : PxD6Motion::eLOCKED;
}
// The D6 limits are refused as the revolute one is when their extents are no numbers the solver
// can take (a NaN linear extent, an infinite twist or swing angle turned both bodies NaN); an
// infinite linear extent is no limit and stays allowed.
void PxD6Joint::setLinearLimit(const PxJointLinearLimit& limit)
{
    if (std::isnan(limit.value))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setLinearLimit: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->linearLimit = limit;
    mData->dirty = true;
}
PxJointLinearLimit PxD6Joint::getLinearLimit() const
{
    return mData->linearLimit;
}
void PxD6Joint::setTwistLimit(const PxJointAngularLimitPair& limit)
{
    if (!(limit.lower <= limit.upper) || !std::isfinite(limit.lower) || !std::isfinite(limit.upper))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setTwistLimit: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->twist = limit;
    mData->dirty = true;
}
PxJointAngularLimitPair PxD6Joint::getTwistLimit() const
{
    return mData->twist;
}
void PxD6Joint::setSwingLimit(const PxJointLimitCone& limit)
{
    if (!std::isfinite(limit.yAngle) || !std::isfinite(limit.zAngle))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setSwingLimit: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->swing = limit;
    mData->dirty = true;
}
PxJointLimitCone PxD6Joint::getSwingLimit() const
{
    return mData->swing;
}
void PxD6Joint::setDrive(PxD6Drive::Enum index, const PxD6JointDrive& drive)
{
    using namespace physkitjoint_detail;
    const float largest = std::numeric_limits<float>::max();
    if (!ValidAxis(int32_t(index)) || !ScalarWithin(drive.stiffness, 0.0f, largest) ||
        !ScalarWithin(drive.damping, 0.0f, largest) || !ScalarWithin(drive.forceLimit, 0.0f, largest))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setDrive: invalid drive", __FILE__, __LINE__);
        return;
    }
    mData->drives[int(index)] = drive;
    mData->dirty = true;
}
PxD6JointDrive PxD6Joint::getDrive(PxD6Drive::Enum index) const
{
    return physkitjoint_detail::ValidAxis(int32_t(index)) ? mData->drives[int(index)] : PxD6JointDrive();
}
void PxD6Joint::setDrivePosition(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setDrivePosition: invalid pose", __FILE__, __LINE__);
        return;
    }
    mData->drivePose = pose;
    mData->dirty = true;
}
PxTransform PxD6Joint::getDrivePosition() const
{
    return mData->drivePose;
}
void PxD6Joint::setDriveVelocity(const PxVec3& linear, const PxVec3& angular)
{
    if (!linear.isFinite() || !angular.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxD6Joint::setDriveVelocity: invalid parameter", __FILE__, __LINE__);
        return;
    }
    mData->driveLinear = linear;
    mData->driveAngular = angular;
    mData->dirty = true;
}
void PxD6Joint::getDriveVelocity(PxVec3& linear, PxVec3& angular) const
{
    linear = mData->driveLinear;
    angular = mData->driveAngular;
}
float PxD6Joint::getTwist() const
{
    const PxQuat r = physkitjoint_detail::Relative(*mData);
    return 2.0f * std::atan2(r.x, r.w);
}
float PxD6Joint::getSwingYAngle() const
{
    const PxQuat r = physkitjoint_detail::Relative(*mData);
    return physkitjoint_detail::EulerXYZ(ToBt(r)).y();
}
float PxD6Joint::getSwingZAngle() const
{
    const PxQuat r = physkitjoint_detail::Relative(*mData);
    return physkitjoint_detail::EulerXYZ(ToBt(r)).z();
}

PxFixedJoint* PxFixedJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                 PxRigidActor* actor1, const PxTransform& localFrame1)
{
    return physkitjoint_detail::Create<PxFixedJoint>(physics, PxJointConcreteType::eFIXED, actor0, localFrame0, actor1,
                                                     localFrame1);
}
PxDistanceJoint* PxDistanceJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1)
{
    return physkitjoint_detail::Create<PxDistanceJoint>(physics, PxJointConcreteType::eDISTANCE, actor0, localFrame0,
                                                        actor1, localFrame1);
}
PxRevoluteJoint* PxRevoluteJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1)
{
    return physkitjoint_detail::Create<PxRevoluteJoint>(physics, PxJointConcreteType::eREVOLUTE, actor0, localFrame0,
                                                        actor1, localFrame1);
}
PxD6Joint* PxD6JointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                           PxRigidActor* actor1, const PxTransform& localFrame1)
{
    return physkitjoint_detail::Create<PxD6Joint>(physics, PxJointConcreteType::eD6, actor0, localFrame0, actor1,
                                                  localFrame1);
}
} // namespace physx
