#pragma once
// The kit's cloth: a fabric cooked from particles and triangles (stretch links in two phases
// split by the cooking gravity, bending links across shared edges, geodesic tethers to the fixed
// particles) and cloth actors simulated over it in a scene that holds cloth only. Particles are
// kept in the cloth's own frame (its global pose); the scene steps them in world space.
#include "platform/physkit/PhysKit.h"

namespace physx
{
constexpr float kMaxClothSolverFrequency = 1000.0f;
constexpr int kMaxClothSolverIterations = 64;
// The solver iterations of one step of `dt` seconds at `frequency` per second: at least 1, at
// most kMaxClothSolverIterations (a long step runs fewer, rather than one of unbounded cost).
int ClothSolverIterations(float frequency, float dt);

struct PxClothParticle
{
    PxVec3 pos;
    float invWeight = 1.0f; // 0 pins the particle
    PxClothParticle() {}
    PxClothParticle(const PxVec3& p, float w) : pos(p), invWeight(w) {}
};

// One sphere per particle: the centre and the radius (four floats).
struct PxClothParticleMotionConstraint
{
    PxVec3 pos;
    float radius = 0.0f;
};
typedef PxClothParticleMotionConstraint PxClothParticleSeparationConstraint;

struct PxClothCollisionSphere
{
    PxVec3 pos;
    float radius = 0.0f;
};

struct PxClothMeshDesc
{
    PxBoundedData points;     // positions (first three floats of each stride)
    PxBoundedData invMasses;  // one float per point (of each stride)
    PxBoundedData triangles;  // three indices per triangle (16-bit with e16_BIT_INDICES)
    PxBoundedData quads;      // not used by the stand-in
    PxU32 flags = 0;          // PxMeshFlag
};

namespace PxClothFabricPhaseType
{
enum Enum
{
    eINVALID = 0,
    eVERTICAL = 1,
    eHORIZONTAL = 2,
    eBENDING = 3,
    eSHEARING = 4,
    eCOUNT = 5,
};
}

struct PxClothStretchConfig
{
    float stiffness = 1.0f;
    float stiffnessMultiplier = 1.0f;
    float compressionLimit = 1.0f;
    float stretchLimit = 1.0f;
};
struct PxClothTetherConfig
{
    float stiffness = 1.0f;
    float stretchLimit = 1.0f;
    PxClothTetherConfig() {}
    PxClothTetherConfig(float s, float limit) : stiffness(s), stretchLimit(limit) {}
};

struct PxClothFabricData;
class PxClothFabric
{
public:
    void release();
    PxU32 getNbParticles() const;
    // Links of one phase type (pairs of particle indices).
    PxU32 getNbLinks(PxClothFabricPhaseType::Enum type) const;
    PxU32 getNbTethers() const;
    PxClothFabricData* mData = nullptr;
};

// Cooks a mesh description into a fabric; `gravity` tells vertical from horizontal links, and
// geodesic tethers measure their length along the mesh (else in a straight line).
class PxClothFabricCooker
{
public:
    PxClothFabricCooker(const PxClothMeshDesc& desc, const PxVec3& gravity, bool useGeodesicTether = true);
    ~PxClothFabricCooker();
    // None when the description is invalid (no points, an index out of range).
    PxClothFabric* createClothFabric(PxPhysics& physics) const;

private:
    PxClothFabricData* m_Data = nullptr;
};

namespace PxClothFlag
{
enum Enum
{
    eGPU = 1,
    eSWEPT_CONTACT = 2,
    eSCENE_COLLISION = 4,
};
}
namespace PxClothActorFlag
{
enum Enum
{
    eDISABLE_GRAVITY = 2,
};
}

struct PxClothData;
class PxClothParticleData
{
public:
    PxClothParticle* particles = nullptr;
    PxClothParticle* previousParticles = nullptr;
    void unlock();
    PxClothData* mOwner = nullptr;
};
namespace PxDataAccessFlag
{
enum Enum
{
    eREADABLE = 1,
    eWRITABLE = 2,
};
}

class PxCloth
{
public:
    void release();
    PxScene* getScene() const;
    PxClothFabric* getFabric() const;
    PxU32 getNbParticles() const;
    // The particles in the cloth frame; none while another lock is held. Unlock when done.
    PxClothParticleData* lockParticleData(PxU32 flags = PxDataAccessFlag::eREADABLE);
    void setParticles(const PxClothParticle* currentParticles, const PxClothParticle* previousParticles);
    void setGlobalPose(const PxTransform& pose);
    PxTransform getGlobalPose() const;
    // The frame moves to `pose` over the next step (the particles follow by their inertia).
    void setTargetPose(const PxTransform& pose);
    void clearInterpolation();
    void setMotionConstraints(const PxClothParticleMotionConstraint* constraints);
    bool getMotionConstraints(PxClothParticleMotionConstraint* out) const;
    PxU32 getNbMotionConstraints() const;
    void setSeparationConstraints(const PxClothParticleSeparationConstraint* constraints);
    PxU32 getNbSeparationConstraints() const;
    void setStretchConfig(PxClothFabricPhaseType::Enum type, const PxClothStretchConfig& config);
    PxClothStretchConfig getStretchConfig(PxClothFabricPhaseType::Enum type) const;
    void setTetherConfig(const PxClothTetherConfig& config);
    PxClothTetherConfig getTetherConfig() const;
    void setActorFlag(PxClothActorFlag::Enum flag, bool on);
    PxU32 getActorFlags() const;
    void setDampingCoefficient(const PxVec3& d);
    PxVec3 getDampingCoefficient() const;
    void setLinearInertiaScale(const PxVec3& s);
    void setAngularInertiaScale(const PxVec3& s);
    PxVec3 getLinearInertiaScale() const;
    void setFrictionCoefficient(float f);
    float getFrictionCoefficient() const;
    void setCollisionMassScale(float s);
    float getCollisionMassScale() const;
    void setClothFlag(PxClothFlag::Enum flag, bool on);
    PxU32 getClothFlags() const;
    // `count` virtual particles, each four indices: three particles and an entry of the weight
    // table (three barycentric weights per entry).
    void setVirtualParticles(PxU32 count, const PxU32* indices, PxU32 weightCount, const PxVec3* weights);
    PxU32 getNbVirtualParticles() const;
    // Kept within [1, kMaxClothSolverFrequency] (NaN: 1): each iteration costs a pass over
    // every constraint, so a script's huge value must not stall the frame.
    void setSolverFrequency(float frequency);
    float getSolverFrequency() const;
    void setSleepLinearVelocity(float threshold);
    float getSleepLinearVelocity() const;
    void setExternalAcceleration(const PxVec3& a);
    PxVec3 getExternalAcceleration() const;
    // Spheres in the cloth frame; capsules join two of them (tapered when the radii differ).
    void setCollisionSpheres(const PxClothCollisionSphere* spheres, PxU32 count);
    PxU32 getNbCollisionSpheres() const;
    void addCollisionCapsule(PxU32 first, PxU32 second);
    PxU32 getNbCollisionCapsules() const;
    bool isSleeping() const;
    void putToSleep();
    void wakeUp();
    // Bounds of the particles in the cloth frame, grown by the factor around their centre.
    PxBounds3 getWorldBounds(float inflation = 1.01f) const;
    void* userData = nullptr;
    PxClothData* mData = nullptr;
};

namespace PxClothActorTypeSelection
{
// The actor-type selection value of cloth actors (PxScene::getNbActors / getClothActors).
const PxU32 eCLOTH = 32;
}

// The kit's default filter shader: every pair collides (triggers report touches only).
PxFilterFlags PxDefaultSimulationFilterShader(PxFilterObjectAttributes attributes0, PxFilterData filterData0,
                                              PxFilterObjectAttributes attributes1, PxFilterData filterData1,
                                              PxPairFlags& pairFlags, const void* constantBlock, PxU32 constantBlockSize);

// Registers cloth support with the physics object (scenes take cloth actors afterwards).
void PxRegisterCloth(PxPhysics& physics);
bool PxIsClothRegistered(const PxPhysics& physics);
PxCloth* PxCreateCloth(PxPhysics& physics, const PxTransform& pose, PxClothFabric& fabric,
                       const PxClothParticle* particles, PxU32 flags);
void PxAddCloth(PxScene& scene, PxCloth& cloth);
void PxRemoveCloth(PxScene& scene, PxCloth& cloth);
PxU32 PxGetNbCloths(const PxScene& scene);
PxU32 PxGetCloths(const PxScene& scene, PxCloth** buffer, PxU32 bufferSize, PxU32 startIndex = 0);
} // namespace physx
