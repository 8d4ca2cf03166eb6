#pragma once
// The kit's joints between two actors (or an actor and the world): fixed, distance, revolute
// and D6, each over a Bullet constraint built between the actors' bodies in the frames given in
// actor space. Break force and torque are checked against the constraint's feedback after each
// step; a broken joint stops acting and is reported to the scene's simulation callback with its
// user data.
#include "platform/physkit/PhysKit.h"

namespace physx
{
namespace PxConstraintFlag
{
enum Enum
{
    eBROKEN = 1,
    ePROJECT_TO_ACTOR0 = 2,
    ePROJECT_TO_ACTOR1 = 4,
    ePROJECTION = 6,
    eCOLLISION_ENABLED = 8,
    eVISUALIZATION = 16,
    eDRIVE_LIMITS_ARE_FORCES = 32,
    eDISABLE_PREPROCESSING = 256,
};
}
namespace PxJointActorIndex
{
enum Enum
{
    eACTOR0 = 0,
    eACTOR1 = 1,
};
}
namespace PxJointConcreteType
{
enum Enum
{
    eFIXED = 0,
    eDISTANCE = 1,
    eREVOLUTE = 2,
    eD6 = 3,
};
}

struct PxJointLimitParameters
{
    float restitution = 0.0f;
    float bounceThreshold = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float contactDistance = 0.0f;
};
struct PxJointAngularLimitPair : PxJointLimitParameters
{
    float upper = 0.0f;
    float lower = 0.0f;
    PxJointAngularLimitPair() {}
    PxJointAngularLimitPair(float lowerLimit, float upperLimit, float contact = -1.0f)
        : upper(upperLimit), lower(lowerLimit)
    {
        contactDistance = contact < 0.0f ? 0.1f : contact;
    }
};
struct PxJointLimitCone : PxJointLimitParameters
{
    float yAngle = 1.5707964f;
    float zAngle = 1.5707964f;
    PxJointLimitCone() {}
    PxJointLimitCone(float y, float z, float contact = -1.0f) : yAngle(y), zAngle(z)
    {
        contactDistance = contact < 0.0f ? 0.1f : contact;
    }
};
struct PxJointLinearLimit : PxJointLimitParameters
{
    float value = 3.4028234e38f;
};

namespace PxDistanceJointFlag
{
enum Enum
{
    eMAX_DISTANCE_ENABLED = 2,
    eMIN_DISTANCE_ENABLED = 4,
    eSPRING_ENABLED = 8,
};
}
namespace PxRevoluteJointFlag
{
enum Enum
{
    eLIMIT_ENABLED = 1,
    eDRIVE_ENABLED = 2,
    eDRIVE_FREESPIN = 4,
};
}
namespace PxD6Axis
{
// A fixed underlying type: stored values from outside data reach the kit's range check as they are.
enum Enum : int32_t
{
    eX = 0,
    eY = 1,
    eZ = 2,
    eTWIST = 3,
    eSWING1 = 4,
    eSWING2 = 5,
};
}
namespace PxD6Motion
{
enum Enum : int32_t
{
    eLOCKED = 0,
    eLIMITED = 1,
    eFREE = 2,
};
}
namespace PxD6Drive
{
enum Enum : int32_t
{
    eX = 0,
    eY = 1,
    eZ = 2,
    eSWING = 3,
    eTWIST = 4,
    eSLERP = 5,
};
}
namespace PxD6JointDriveFlag
{
enum Enum
{
    eACCELERATION = 1,
};
}
struct PxD6JointDrive
{
    float stiffness = 0.0f;
    float damping = 0.0f;
    float forceLimit = 3.4028234e38f;
    PxU32 flags = 0;
    PxD6JointDrive() {}
    PxD6JointDrive(float driveStiffness, float driveDamping, float driveForceLimit, bool isAcceleration = false)
        : stiffness(driveStiffness), damping(driveDamping), forceLimit(driveForceLimit),
          flags(isAcceleration ? PxU32(PxD6JointDriveFlag::eACCELERATION) : 0u)
    {
    }
};

struct PxJointData;

class PxJoint
{
public:
    void release();
    PxJointConcreteType::Enum getConcreteType() const;
    const char* getConcreteTypeName() const;
    void setActors(PxRigidActor* actor0, PxRigidActor* actor1);
    void getActors(PxRigidActor*& actor0, PxRigidActor*& actor1) const;
    void setLocalPose(PxJointActorIndex::Enum actor, const PxTransform& pose);
    PxTransform getLocalPose(PxJointActorIndex::Enum actor) const;
    void setBreakForce(float force, float torque);
    void getBreakForce(float& force, float& torque) const;
    void setConstraintFlags(PxU32 flags);
    void setConstraintFlag(PxConstraintFlag::Enum flag, bool value);
    PxU32 getConstraintFlags() const;
    // Stored and handed over; the Bullet solver acts only on a scale of 1.
    void setInvMassScale0(float scale);
    float getInvMassScale0() const;
    void setInvInertiaScale0(float scale);
    float getInvInertiaScale0() const;
    void setInvMassScale1(float scale);
    float getInvMassScale1() const;
    void setInvInertiaScale1(float scale);
    float getInvInertiaScale1() const;
    void setMinResponseThreshold(float threshold);
    float getMinResponseThreshold() const;
    void setProjectionLinearTolerance(float tolerance);
    float getProjectionLinearTolerance() const;
    void setProjectionAngularTolerance(float tolerance);
    float getProjectionAngularTolerance() const;
    // The force and torque the constraint applied on actor 0 in the last step (world axes).
    void getConstraintForce(PxVec3& linear, PxVec3& angular) const;

    void* userData = nullptr;

protected:
    PxJoint() {}
    ~PxJoint() {}
    friend struct PxJointAccess;
    PxJointData* mData = nullptr;
};

class PxFixedJoint : public PxJoint
{
};

class PxDistanceJoint : public PxJoint
{
public:
    float getDistance() const;
    void setMinDistance(float distance);
    float getMinDistance() const;
    void setMaxDistance(float distance);
    float getMaxDistance() const;
    void setTolerance(float tolerance);
    float getTolerance() const;
    void setStiffness(float stiffness);
    float getStiffness() const;
    void setDamping(float damping);
    float getDamping() const;
    void setDistanceJointFlags(PxU32 flags);
    PxU32 getDistanceJointFlags() const;
};

class PxRevoluteJoint : public PxJoint
{
public:
    // Rotation of actor 1's frame about actor 0's x axis.
    float getAngle() const;
    float getVelocity() const;
    void setLimit(const PxJointAngularLimitPair& limit);
    PxJointAngularLimitPair getLimit() const;
    void setDriveVelocity(float velocity);
    float getDriveVelocity() const;
    void setDriveForceLimit(float limit);
    float getDriveForceLimit() const;
    void setRevoluteJointFlags(PxU32 flags);
    void setRevoluteJointFlag(PxRevoluteJointFlag::Enum flag, bool value);
    PxU32 getRevoluteJointFlags() const;
};

class PxD6Joint : public PxJoint
{
public:
    // Axis or motion values out of range are reported as invalid parameters; the motion stays.
    void setMotion(PxD6Axis::Enum axis, PxD6Motion::Enum motion);
    PxD6Motion::Enum getMotion(PxD6Axis::Enum axis) const;
    void setLinearLimit(const PxJointLinearLimit& limit);
    PxJointLinearLimit getLinearLimit() const;
    void setTwistLimit(const PxJointAngularLimitPair& limit);
    PxJointAngularLimitPair getTwistLimit() const;
    void setSwingLimit(const PxJointLimitCone& limit);
    PxJointLimitCone getSwingLimit() const;
    void setDrive(PxD6Drive::Enum index, const PxD6JointDrive& drive);
    PxD6JointDrive getDrive(PxD6Drive::Enum index) const;
    void setDrivePosition(const PxTransform& pose);
    PxTransform getDrivePosition() const;
    void setDriveVelocity(const PxVec3& linear, const PxVec3& angular);
    void getDriveVelocity(PxVec3& linear, PxVec3& angular) const;
    // Angles of actor 1's frame relative to actor 0's: twist about x, swings about y and z.
    float getTwist() const;
    float getSwingYAngle() const;
    float getSwingZAngle() const;
};

// The joint frames are actor-space poses; a null actor is the world (its frame a world pose).
PxFixedJoint* PxFixedJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                 PxRigidActor* actor1, const PxTransform& localFrame1);
PxDistanceJoint* PxDistanceJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1);
PxRevoluteJoint* PxRevoluteJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1);
PxD6Joint* PxD6JointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                           PxRigidActor* actor1, const PxTransform& localFrame1);
} // namespace physx
