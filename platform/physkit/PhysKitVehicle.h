#pragma once
// The kit's vehicles without a drive train, the stand-in's own (a raycast vehicle of Bullet could
// not take the host's tire function or sprung masses): per wheel a suspension ray along the
// travel direction found by one batched query per update, a spring and damper holding the
// wheel's sprung mass at its rest position, wheel spin from drive, brake, damping and tire
// torque, and tire forces from the host's tire function at the force points. The update runs
// before the scene steps, in sub-steps chosen by the vehicle's speed, and hands the body its new
// velocities.
#include "platform/physkit/PhysKit.h"

namespace physx
{
typedef int32_t PxI32;

struct PxVehicleSuspensionData
{
    float mSpringStrength = 0.0f;
    float mSpringDamperRate = 0.0f;
    float mMaxCompression = 0.3f;
    float mMaxDroop = 0.1f;
    float mSprungMass = 0.0f;
    float mCamberAtRest = 0.0f, mCamberAtMaxCompression = 0.0f, mCamberAtMaxDroop = 0.0f;
};
struct PxVehicleWheelData
{
    float mRadius = 0.0f;
    float mWidth = 0.0f;
    float mMass = 20.0f;
    float mMOI = 0.0f;
    float mDampingRate = 0.25f;
    float mMaxBrakeTorque = 1500.0f;
    float mMaxHandBrakeTorque = 0.0f;
    float mMaxSteer = 0.0f;
    float mToeAngle = 0.0f;
};
struct PxVehicleTireData
{
    float mLatStiffX = 2.0f;
    float mLatStiffY = 17.904932f;
    float mLongitudinalStiffnessPerUnitGravity = 1000.0f;
    float mCamberStiffnessPerUnitGravity = 5.7295775f;
    float mFrictionVsSlipGraph[3][2] = {{0.0f, 1.0f}, {0.1f, 1.0f}, {1.0f, 1.0f}};
    PxU32 mType = 0;
};

// The host's tire forces for one wheel and sub-step.
typedef void (*PxVehicleComputeTireForce)(const void* shaderData, float tireFriction, float longSlip, float latSlip,
                                          float camber, float wheelOmega, float wheelRadius, float recipWheelRadius,
                                          float restTireLoad, float normalisedTireLoad, float tireLoad, float gravity,
                                          float recipGravity, float& wheelTorque, float& tireLongForceMag,
                                          float& tireLatForceMag, float& tireAlignMoment);

struct PxVehicleWheelsSimDataImpl;
class PxVehicleWheelsSimData
{
public:
    static PxVehicleWheelsSimData* allocate(PxU32 nbWheels);
    void free();
    PxU32 getNbWheels() const;
    void setSuspensionData(PxU32 wheel, const PxVehicleSuspensionData& data);
    const PxVehicleSuspensionData& getSuspensionData(PxU32 wheel) const;
    void setWheelData(PxU32 wheel, const PxVehicleWheelData& data);
    const PxVehicleWheelData& getWheelData(PxU32 wheel) const;
    void setTireData(PxU32 wheel, const PxVehicleTireData& data);
    const PxVehicleTireData& getTireData(PxU32 wheel) const;
    void setSuspTravelDirection(PxU32 wheel, const PxVec3& dir);
    const PxVec3& getSuspTravelDirection(PxU32 wheel) const;
    // Offsets from the centre of mass in the body frame.
    void setWheelCentreOffset(PxU32 wheel, const PxVec3& offset);
    const PxVec3& getWheelCentreOffset(PxU32 wheel) const;
    void setSuspForceAppPointOffset(PxU32 wheel, const PxVec3& offset);
    void setTireForceAppPointOffset(PxU32 wheel, const PxVec3& offset);
    void setWheelShapeMapping(PxU32 wheel, PxI32 shapeIndex);
    void setSceneQueryFilterData(PxU32 wheel, const PxFilterData& data);
    const PxFilterData& getSceneQueryFilterData(PxU32 wheel) const;
    void disableWheel(PxU32 wheel);
    void enableWheel(PxU32 wheel);
    bool getIsWheelDisabled(PxU32 wheel) const;
    void setSubStepCount(float thresholdLongitudinalSpeed, PxU32 lowForwardSpeedSubStepCount, PxU32 highForwardSpeedSubStepCount);
    void setMinLongSlipDenominator(float minLongSlipDenominator);
    float getMinLongSlipDenominator() const;
    // One wheel's data from another vehicle's simulation data.
    void copy(const PxVehicleWheelsSimData& source, PxU32 sourceWheel, PxU32 wheel);
    PxVehicleWheelsSimDataImpl* mImpl = nullptr;
};

struct PxWheelQueryResult
{
    bool isInAir = true;
    PxShape* tireContactShape = nullptr;
    PxRigidActor* tireContactActor = nullptr;
    PxI32 tireSurfaceType = -1;
    PxVec3 tireContactPoint, tireContactNormal;
    float suspJounce = 0.0f;
    float suspSpringForce = 0.0f;
    float longitudinalSlip = 0.0f, lateralSlip = 0.0f;
    float tireFriction = 0.0f;
    PxTransform localPose;
};
struct PxVehicleWheelQueryResult
{
    PxWheelQueryResult* wheelQueryResults = nullptr;
    PxU32 nbWheelQueryResults = 0;
};

struct PxVehicleNoDriveImpl;
class PxVehicleNoDrive
{
public:
    static PxVehicleNoDrive* allocate(PxU32 nbWheels);
    void free();
    // Takes a copy of the simulation data; the vehicle acts on the actor's body.
    void setup(PxPhysics* physics, PxRigidDynamic* actor, const PxVehicleWheelsSimData& wheelsData);
    void setToRestState();
    PxRigidDynamic* getRigidDynamicActor() const;
    PxVehicleWheelsSimData& getWheelsSimData();
    PxU32 getNbWheels() const;
    void setDriveTorque(PxU32 wheel, float torque);
    void setBrakeTorque(PxU32 wheel, float torque);
    void setSteerAngle(PxU32 wheel, float angle);
    // Dynamic data per wheel.
    void setWheelRotationSpeed(PxU32 wheel, float speed);
    float getWheelRotationSpeed(PxU32 wheel) const;
    void setWheelRotationAngle(PxU32 wheel, float angle);
    float getWheelRotationAngle(PxU32 wheel) const;
    void setTireForceShaderData(PxU32 wheel, const void* data);
    const void* getTireForceShaderData(PxU32 wheel) const;
    void setTireForceShaderFunction(PxVehicleComputeTireForce function);
    void setUserData(PxU32 wheel, void* data);
    void* getUserData(PxU32 wheel) const;
    PxVehicleNoDriveImpl* mImpl = nullptr;
};

// The suspension pre-filter: the wheel's query filter data against a candidate shape's.
typedef PxQueryHitType::Enum (*PxVehicleRaycastPreFilter)(PxFilterData wheelData, PxFilterData shapeData,
                                                          const PxShape* shape, const PxRigidActor* actor);
struct PxBatchQueryImpl;
// The batched suspension rays of one scene: `capacity` rays per batch.
class PxBatchQuery
{
public:
    void release();
    PxU32 getCapacity() const;
    PxBatchQueryImpl* mImpl = nullptr;
};
PxBatchQuery* PxCreateVehicleBatchQuery(PxScene& scene, PxU32 capacity, PxVehicleRaycastPreFilter preFilter);

// One friction per tire type and surface type (the stand-in has one of each).
struct PxVehicleDrivableSurfaceToTireFrictionPairs
{
    float friction = 1.0f;
};

bool PxInitVehicleSDK(PxPhysics& physics);
void PxCloseVehicleSDK();
// One ray per enabled wheel of the vehicles (at most the batch's capacity in all).
void PxVehicleSuspensionRaycasts(PxBatchQuery* batch, PxU32 nbVehicles, PxVehicleNoDrive** vehicles);
void PxVehicleUpdates(float timestep, const PxVec3& gravity, const PxVehicleDrivableSurfaceToTireFrictionPairs& frictionPairs,
                      PxU32 nbVehicles, PxVehicleNoDrive** vehicles, PxVehicleWheelQueryResult* results);
// Masses over the given points (offsets from the centre of mass) that balance about it under
// gravity along `gravityDirection` (0 x, 1 y, 2 z); false when none can be found.
bool PxVehicleComputeSprungMasses(PxU32 nbSprungMasses, const PxVec3* sprungMassCoordinates, const PxVec3& centreOfMass,
                                  float totalMass, PxU32 gravityDirection, float* sprungMasses);
} // namespace physx
