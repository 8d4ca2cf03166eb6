#pragma once
// The kit's character controllers: a capsule on a kinematic actor of its own, moved by swept
// collide-and-slide (an up pass for the step offset, side passes sliding along what they touch,
// a down pass for the ground) under a slope limit, with the collision flags of each move.
#include "platform/physkit/PhysKit.h"

namespace physx
{
struct PxExtendedVec3
{
    double x = 0.0, y = 0.0, z = 0.0;
    PxExtendedVec3() {}
    PxExtendedVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

namespace PxControllerShapeType
{
enum Enum : int32_t
{
    eBOX = 0,
    eCAPSULE = 1,
};
}
namespace PxControllerCollisionFlag
{
enum Enum
{
    eCOLLISION_SIDES = 1,
    eCOLLISION_UP = 2,
    eCOLLISION_DOWN = 4,
};
}
namespace PxControllerNonWalkableMode
{
enum Enum : int32_t
{
    ePREVENT_CLIMBING = 0,
    ePREVENT_CLIMBING_AND_FORCE_SLIDING = 1,
};
}
namespace PxCapsuleClimbingMode
{
enum Enum : int32_t
{
    eEASY = 0,
    eCONSTRAINED = 1,
};
}

class PxController;
class PxControllerManager;
struct PxControllerData;
struct PxControllerManagerData;

struct PxControllerHit
{
    PxController* controller = nullptr; // the moving controller
    PxExtendedVec3 worldPos;            // contact point
    PxVec3 worldNormal;
    PxVec3 dir;         // direction of the move
    float length = 0.0f; // length of the move
};
struct PxControllerShapeHit : PxControllerHit
{
    PxShape* shape = nullptr;
    PxRigidActor* actor = nullptr;
    PxU32 triangleIndex = 0xFFFFFFFFu;
};
struct PxControllersHit : PxControllerHit
{
    PxController* other = nullptr;
};
struct PxControllerObstacleHit : PxControllerHit
{
    const void* userData = nullptr;
};

// Told of every shape, controller and obstacle a move touched, once per touched thing, after the
// move's passes.
class PxUserControllerHitReport
{
public:
    virtual void onShapeHit(const PxControllerShapeHit& hit) = 0;
    virtual void onControllerHit(const PxControllersHit& hit) = 0;
    virtual void onObstacleHit(const PxControllerObstacleHit& hit) = 0;
    virtual ~PxUserControllerHitReport() {}
};
// Whether two controllers collide.
class PxControllerFilterCallback
{
public:
    virtual bool filter(const PxController& a, const PxController& b) = 0;
    virtual ~PxControllerFilterCallback() {}
};
class PxControllerBehaviorCallback;
class PxObstacleContext;

struct PxControllerFilters
{
    const PxFilterData* mFilterData = nullptr;            // handed to the query pre-filter
    PxQueryFilterCallback* mFilterCallback = nullptr;     // candidate shapes
    PxU32 mFilterFlags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER;
    PxControllerFilterCallback* mCCTFilterCallback = nullptr;
    PxControllerFilters() {}
    PxControllerFilters(const PxFilterData* data, PxQueryFilterCallback* callback, PxControllerFilterCallback* cct)
        : mFilterData(data), mFilterCallback(callback), mCCTFilterCallback(cct)
    {
    }
};

struct PxCapsuleControllerDesc
{
    PxControllerShapeType::Enum type = PxControllerShapeType::eCAPSULE;
    PxExtendedVec3 position;              // the capsule's centre
    PxVec3 upDirection = PxVec3(0.0f, 1.0f, 0.0f);
    float slopeLimit = 0.707f;            // cosine of the steepest walkable slope
    float invisibleWallHeight = 0.0f;
    float maxJumpHeight = 0.0f;
    float contactOffset = 0.1f;
    float stepOffset = 0.5f;
    float density = 10.0f;
    float scaleCoeff = 0.8f;
    float volumeGrowth = 1.5f;
    PxUserControllerHitReport* reportCallback = nullptr;
    PxControllerBehaviorCallback* behaviorCallback = nullptr;
    PxControllerNonWalkableMode::Enum nonWalkableMode = PxControllerNonWalkableMode::ePREVENT_CLIMBING;
    PxMaterial* material = nullptr;
    bool registerDeletionListener = true;
    void* userData = nullptr;
    float radius = 0.0f;
    float height = 0.0f; // the cylinder part
    PxCapsuleClimbingMode::Enum climbingMode = PxCapsuleClimbingMode::eCONSTRAINED;

    // The kit's requirements on a description.
    bool isValid() const;
};

class PxController
{
public:
    void release();
    PxControllerShapeType::Enum getType() const { return PxControllerShapeType::eCAPSULE; }
    // Moves by `disp`; answers the collision flags of the move.
    PxU32 move(const PxVec3& disp, float minDist, float elapsedTime, const PxControllerFilters& filters,
               const PxObstacleContext* obstacles = nullptr);
    bool setPosition(const PxExtendedVec3& position);
    const PxExtendedVec3& getPosition() const;
    PxRigidDynamic* getActor() const;
    PxScene* getScene() const;
    void setStepOffset(float offset);
    float getStepOffset() const;
    void setContactOffset(float offset);
    float getContactOffset() const;
    void setSlopeLimit(float slopeLimit);
    float getSlopeLimit() const;
    PxVec3 getUpDirection() const;
    // Drops what the controller remembered of the geometry around it.
    void invalidateCache();
    // Capsule sizes (the height is the cylinder part); values below the kit's minimum size are
    // reported and raised to it.
    bool setRadius(float radius);
    float getRadius() const;
    bool setHeight(float height);
    float getHeight() const;
    void setClimbingMode(PxCapsuleClimbingMode::Enum mode);
    PxCapsuleClimbingMode::Enum getClimbingMode() const;
    PxControllerManager* getManager() const;
    float getElapsedTimeOfLastMove() const;

    void* userData = nullptr;

    PxController() {}
    ~PxController() {}

private:
    friend class PxControllerManager;
    PxControllerData* mData = nullptr;
};

class PxControllerManager
{
public:
    // Releases every controller it made, then itself.
    void release();
    PxScene& getScene() const;
    PxU32 getNbControllers() const;
    PxController* getController(PxU32 index);
    // None (with an invalid-parameter report) when the description is not valid.
    PxController* createController(const PxCapsuleControllerDesc& desc);
    void purgeControllers();
    // Push-out of overlapping geometry at the start of every move, for every controller.
    void setOverlapRecoveryModule(bool on);
    bool getOverlapRecoveryModule() const;
    // The controller whose actor this is, or none.
    PxController* findController(const PxRigidActor* actor) const;

    PxControllerManager() {}
    ~PxControllerManager() {}

private:
    friend PxControllerManager* PxCreateControllerManager(PxScene& scene, bool lockingEnabled);
    friend class PxController;
    PxControllerManagerData* mData = nullptr;
};

PxControllerManager* PxCreateControllerManager(PxScene& scene, bool lockingEnabled = false);

// The smallest capsule radius and cylinder height a controller takes.
const float kPxMinimumControllerSize = 1e-5f;
// The largest: a shape's reach (a capsule past it is refused as geometry, and every sweep of the
// controller would then fail).
const float kPxMaximumControllerSize = 1e7f;
} // namespace physx
