#pragma once
// The 3D physics kit the engine's physics module calls (namespace physx): foundation, physics,
// one scene stepped as a task on the host's dispatcher, static and dynamic actors carrying
// box, sphere and capsule shapes with two filter-data blocks each, materials with combine
// modes, and contact and trigger reports delivered on the fetching thread. Thin over Bullet.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace physx
{
typedef float PxReal;
typedef uint32_t PxU32;
typedef uint16_t PxU16;

struct PxVec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    PxVec3() {}
    PxVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    PxVec3 operator+(const PxVec3& o) const { return PxVec3(x + o.x, y + o.y, z + o.z); }
    PxVec3 operator-(const PxVec3& o) const { return PxVec3(x - o.x, y - o.y, z - o.z); }
    PxVec3 operator-() const { return PxVec3(-x, -y, -z); }
    PxVec3 operator*(float s) const { return PxVec3(x * s, y * s, z * s); }
    float dot(const PxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    PxVec3 cross(const PxVec3& o) const { return PxVec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    float magnitude() const;
    bool isFinite() const;
};

struct PxQuat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    PxQuat() {}
    PxQuat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    PxQuat operator*(const PxQuat& q) const;
    PxQuat getConjugate() const { return PxQuat(-x, -y, -z, w); }
    PxVec3 rotate(const PxVec3& v) const;
    PxVec3 rotateInv(const PxVec3& v) const { return getConjugate().rotate(v); }
    bool isFinite() const;
};

struct PxTransform
{
    PxQuat q;
    PxVec3 p;
    PxTransform() {}
    explicit PxTransform(const PxVec3& position) : p(position) {}
    PxTransform(const PxVec3& position, const PxQuat& rotation) : q(rotation), p(position) {}
    PxTransform operator*(const PxTransform& x) const { return PxTransform(q.rotate(x.p) + p, q * x.q); }
    PxTransform getInverse() const { return PxTransform(q.rotateInv(-p), q.getConjugate()); }
    PxVec3 transform(const PxVec3& v) const { return q.rotate(v) + p; }
    // Finite and within the kit's world: past 1e18 from the origin the world's bounds leave the
    // float range in Bullet's broadphase and ray arithmetic, and every query of the scene fails.
    bool isValid() const
    {
        return p.isFinite() && q.isFinite() && std::fabs(p.x) <= kMaxPoseReach && std::fabs(p.y) <= kMaxPoseReach &&
               std::fabs(p.z) <= kMaxPoseReach;
    }
    static constexpr float kMaxPoseReach = 1e18f;
};

struct PxBounds3
{
    PxVec3 minimum, maximum;
};

class PxRigidActor;
class PxShape;

// Scene-query hits: the actor and shape hit, the triangle (0 for primitives), and for rays and
// sweeps the location; rays also give the barycentric (u, v) of a triangle hit.
struct PxQueryHit
{
    PxRigidActor* actor = nullptr;
    PxShape* shape = nullptr;
    PxU32 faceIndex = 0;
};
struct PxLocationHit : PxQueryHit
{
    PxU32 flags = 0; // PxHitFlag bits that hold
    PxVec3 position;
    PxVec3 normal;
    float distance = 0.0f;
};
struct PxRaycastHit : PxLocationHit
{
    float u = 0.0f, v = 0.0f;
};
struct PxSweepHit : PxLocationHit
{
};
struct PxOverlapHit : PxQueryHit
{
};

// Host services ---------------------------------------------------------------------------

namespace PxErrorCode
{
enum Enum
{
    eNO_ERROR = 0,
    eDEBUG_INFO = 1,
    eDEBUG_WARNING = 2,
    eINVALID_PARAMETER = 4,
    eINVALID_OPERATION = 8,
    eOUT_OF_MEMORY = 16,
    eINTERNAL_ERROR = 32,
    eABORT = 64,
    ePERF_WARNING = 128,
};
}

class PxAllocatorCallback
{
public:
    virtual ~PxAllocatorCallback() {}
    virtual void* allocate(size_t size, const char* typeName, const char* filename, int line) = 0;
    virtual void deallocate(void* ptr) = 0;
};

class PxErrorCallback
{
public:
    virtual ~PxErrorCallback() {}
    virtual void reportError(PxErrorCode::Enum code, const char* message, const char* file, int line) = 0;
};

class PxTaskManager;
class PxBaseTask
{
public:
    virtual ~PxBaseTask() {}
    virtual void run() = 0;
    virtual const char* getName() const = 0;
    // Called by the dispatcher after run: a light task hands its continuation on.
    virtual void release() = 0;
    // The task fields are read by the thread that finishes a task while its owner may already
    // prepare it again, so they are accessed atomically.
    PxTaskManager* getTaskManager() const { return __atomic_load_n(&mTm, __ATOMIC_ACQUIRE); }

protected:
    PxTaskManager* mTm = nullptr;
    friend class PxTaskManager;
};

class PxLightCpuTask : public PxBaseTask
{
public:
    PxLightCpuTask() : mCont(nullptr), mRefCount(0) {}
    // Makes `continuation` wait for this task.
    void setContinuation(PxTaskManager& tm, PxBaseTask* continuation);
    void setContinuationOnly(PxBaseTask* continuation) { __atomic_store_n(&mCont, continuation, __ATOMIC_RELEASE); }
    void setTaskManager(PxTaskManager* tm) { __atomic_store_n(&mTm, tm, __ATOMIC_RELEASE); }
    PxBaseTask* getContinuation() const { return __atomic_load_n(&mCont, __ATOMIC_ACQUIRE); }
    void addReference();
    // When the count reaches 0 the task goes to the task manager's dispatcher.
    void removeReference();
    int32_t getReference() const;
    void setReference(int32_t count);
    void release() override;

protected:
    PxBaseTask* mCont;
    volatile int32_t mRefCount;
};

class PxCpuDispatcher
{
public:
    virtual void submitTask(PxBaseTask& task) = 0;
    virtual PxU32 getWorkerCount() const = 0;
    virtual ~PxCpuDispatcher() {}
};

class PxTaskManager
{
public:
    explicit PxTaskManager(PxCpuDispatcher* dispatcher) : mDispatcher(dispatcher) {}
    PxCpuDispatcher* getCpuDispatcher() const { return mDispatcher; }
    void submit(PxBaseTask& task);

private:
    PxCpuDispatcher* mDispatcher;
};

// Objects ---------------------------------------------------------------------------------

struct PxFilterData
{
    PxU32 word0 = 0, word1 = 0, word2 = 0, word3 = 0;
    PxFilterData() {}
    PxFilterData(PxU32 w0, PxU32 w1, PxU32 w2, PxU32 w3) : word0(w0), word1(w1), word2(w2), word3(w3) {}
    bool operator==(const PxFilterData& o) const
    {
        return word0 == o.word0 && word1 == o.word1 && word2 == o.word2 && word3 == o.word3;
    }
};

namespace PxGeometryType
{
enum Enum
{
    eSPHERE = 0,
    ePLANE = 1,
    eCAPSULE = 2,
    eBOX = 3,
    eCONVEXMESH = 4,
    eTRIANGLEMESH = 5,
    eHEIGHTFIELD = 6,
    eINVALID = -1,
};
}

struct PxGeometry
{
    PxGeometryType::Enum type;
    explicit PxGeometry(PxGeometryType::Enum t) : type(t) {}
    PxGeometryType::Enum getType() const { return type; }
};
struct PxBoxGeometry : PxGeometry
{
    PxVec3 halfExtents;
    PxBoxGeometry() : PxGeometry(PxGeometryType::eBOX), halfExtents(0.5f, 0.5f, 0.5f) {}
    explicit PxBoxGeometry(const PxVec3& h) : PxGeometry(PxGeometryType::eBOX), halfExtents(h) {}
};
struct PxSphereGeometry : PxGeometry
{
    float radius;
    explicit PxSphereGeometry(float r = 0.5f) : PxGeometry(PxGeometryType::eSPHERE), radius(r) {}
};
// A capsule along its local X axis.
struct PxCapsuleGeometry : PxGeometry
{
    float radius, halfHeight;
    PxCapsuleGeometry(float r = 0.5f, float hh = 0.5f) : PxGeometry(PxGeometryType::eCAPSULE), radius(r), halfHeight(hh) {}
};

// Streams the cooking writes and the mesh creation reads.
class PxOutputStream
{
public:
    virtual PxU32 write(const void* source, PxU32 count) = 0;
    virtual ~PxOutputStream() {}
};
class PxInputStream
{
public:
    // Answers how many bytes were copied (fewer at the end of the data).
    virtual PxU32 read(void* destination, PxU32 count) = 0;
    virtual ~PxInputStream() {}
};

struct PxMeshScale
{
    PxVec3 scale = PxVec3(1.0f, 1.0f, 1.0f);
    PxQuat rotation;
    PxMeshScale() {}
    explicit PxMeshScale(const PxVec3& s) : scale(s) {}
};

struct PxTriangleMeshData;
struct PxConvexMeshData;
namespace PxConcreteType
{
enum Enum
{
    eTRIANGLE_MESH = 1,
    eCONVEX_MESH = 2,
    eHEIGHTFIELD = 3,
};
}
// Kit objects handed around without their kind.
class PxBase
{
public:
    virtual void release() = 0;
    virtual PxU32 getConcreteType() const = 0;

protected:
    virtual ~PxBase() {}
};
// Cooked collision meshes, shared by the shapes that use them (reference counted: release()
// drops the creator's reference).
class PxTriangleMesh : public PxBase
{
public:
    void release() override;
    PxU32 getConcreteType() const override { return PxConcreteType::eTRIANGLE_MESH; }
    PxU32 getNbVertices() const;
    const PxVec3* getVertices() const;
    PxU32 getNbTriangles() const;
    // Three 32-bit indices per triangle.
    const PxU32* getTriangles() const;
    // The source triangle of each cooked triangle.
    const PxU32* getTrianglesRemap() const;
    PxU32 getReferenceCount() const;
    PxTriangleMeshData* mData = nullptr;
};
class PxConvexMesh : public PxBase
{
public:
    void release() override;
    PxU32 getConcreteType() const override { return PxConcreteType::eCONVEX_MESH; }
    PxU32 getNbVertices() const;
    const PxVec3* getVertices() const;
    PxU32 getReferenceCount() const;
    PxConvexMeshData* mData = nullptr;
};
struct PxTriangleMeshGeometry : PxGeometry
{
    PxMeshScale scale;
    PxU32 meshFlags = 0;
    PxTriangleMesh* triangleMesh = nullptr;
    PxTriangleMeshGeometry() : PxGeometry(PxGeometryType::eTRIANGLEMESH) {}
    PxTriangleMeshGeometry(PxTriangleMesh* mesh, const PxMeshScale& s = PxMeshScale())
        : PxGeometry(PxGeometryType::eTRIANGLEMESH), scale(s), triangleMesh(mesh)
    {
    }
};
struct PxConvexMeshGeometry : PxGeometry
{
    PxMeshScale scale;
    PxConvexMesh* convexMesh = nullptr;
    PxConvexMeshGeometry() : PxGeometry(PxGeometryType::eCONVEXMESH) {}
    PxConvexMeshGeometry(PxConvexMesh* mesh, const PxMeshScale& s = PxMeshScale())
        : PxGeometry(PxGeometryType::eCONVEXMESH), scale(s), convexMesh(mesh)
    {
    }
};

// A shape's geometry by value.
// Height fields: rows along the shape's x axis, columns along z, sample (0, 0) at the shape's
// origin; every cell is split along its (row, column)-(row + 1, column + 1) diagonal.
typedef int16_t PxI16;
typedef uint8_t PxU8;
struct PxHeightFieldSample
{
    PxI16 height = 0;
    PxU8 materialIndex0 = 0; // bit 7: the tessellation flag (stored, not used for the split)
    PxU8 materialIndex1 = 0;
};
namespace PxHeightFieldFormat
{
enum Enum
{
    eS16_TM = 1,
};
}
namespace PxHeightFieldFlag
{
enum Enum
{
    eNO_BOUNDARY_EDGES = 1,
};
}
struct PxStridedData
{
    PxU32 stride = 0;
    const void* data = nullptr;
};
struct PxHeightFieldDesc
{
    PxU32 nbRows = 0;
    PxU32 nbColumns = 0;
    PxU32 format = PxHeightFieldFormat::eS16_TM;
    PxStridedData samples; // 4-byte PxHeightFieldSample records, row-major
    float thickness = -1.0f;
    float convexEdgeThreshold = 0.0f;
    PxU32 flags = 0;
    bool isValid() const;
};
struct PxHeightFieldData;
class PxHeightField : public PxBase
{
public:
    void release() override;
    PxU32 getConcreteType() const override { return PxConcreteType::eHEIGHTFIELD; }
    PxU32 getNbRows() const;
    PxU32 getNbColumns() const;
    float getThickness() const;
    float getConvexEdgeThreshold() const;
    PxU32 getFlags() const;
    // The raw sample height (not scaled) at a row and column; 0 outside the field.
    float getHeight(PxU32 row, PxU32 column) const;
    PxHeightFieldSample getSample(PxU32 row, PxU32 column) const;
    PxU32 getReferenceCount() const;
    PxHeightFieldData* mData = nullptr;
};
struct PxHeightFieldGeometry : PxGeometry
{
    PxHeightField* heightField = nullptr;
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    PxU32 heightFieldFlags = 0;
    PxHeightFieldGeometry() : PxGeometry(PxGeometryType::eHEIGHTFIELD) {}
    PxHeightFieldGeometry(PxHeightField* field, PxU32 flags, float heightScale_, float rowScale_, float columnScale_)
        : PxGeometry(PxGeometryType::eHEIGHTFIELD), heightField(field), heightScale(heightScale_), rowScale(rowScale_),
          columnScale(columnScale_), heightFieldFlags(flags)
    {
    }
};

struct PxGeometryHolder
{
    PxBoxGeometry box;
    PxSphereGeometry sphere;
    PxCapsuleGeometry capsule;
    PxConvexMeshGeometry convexMesh;
    PxTriangleMeshGeometry triangleMesh;
    PxHeightFieldGeometry heightField;
    PxGeometryType::Enum type = PxGeometryType::eINVALID;
    const PxGeometry& any() const
    {
        switch (type)
        {
        case PxGeometryType::eSPHERE:
            return sphere;
        case PxGeometryType::eCAPSULE:
            return capsule;
        case PxGeometryType::eCONVEXMESH:
            return convexMesh;
        case PxGeometryType::eTRIANGLEMESH:
            return triangleMesh;
        case PxGeometryType::eHEIGHTFIELD:
            return heightField;
        default:
            return box;
        }
    }
};

namespace PxShapeFlag
{
enum Enum
{
    eSIMULATION_SHAPE = 1,
    eSCENE_QUERY_SHAPE = 2,
    eTRIGGER_SHAPE = 4,
    eVISUALIZATION = 8,
};
}

namespace PxCombineMode
{
// A fixed underlying type: stored modes from outside data reach the kit's range check as they are.
enum Enum : int32_t
{
    eAVERAGE = 0,
    eMIN = 1,
    eMULTIPLY = 2,
    eMAX = 3,
};
}

namespace PxForceMode
{
enum Enum
{
    eFORCE = 0,
    eIMPULSE = 1,
    eVELOCITY_CHANGE = 2,
    eACCELERATION = 3,
};
}

namespace PxActorType
{
enum Enum
{
    eRIGID_STATIC = 0,
    eRIGID_DYNAMIC = 1,
};
}

class PxRigidActor;
class PxScene;
class PxPhysics;
struct PxShapeData;
struct PxActorData;
struct PxMaterialData;

class PxMaterial
{
public:
    void release();
    void setStaticFriction(float v);
    void setDynamicFriction(float v);
    void setRestitution(float v);
    void setFrictionCombineMode(PxCombineMode::Enum mode);
    void setRestitutionCombineMode(PxCombineMode::Enum mode);
    float getStaticFriction() const;
    float getDynamicFriction() const;
    float getRestitution() const;
    PxCombineMode::Enum getFrictionCombineMode() const;
    PxCombineMode::Enum getRestitutionCombineMode() const;
    void* userData = nullptr;

private:
public:
    // The kit makes these; hosts receive them through the create calls.
    PxMaterial() {}
    ~PxMaterial() {}

private:
    friend class PxPhysics;
    friend struct PxKitAccess;
    PxMaterialData* mData = nullptr;
};

class PxShape
{
public:
    PxGeometryType::Enum getGeometryType() const;
    bool getBoxGeometry(PxBoxGeometry& out) const;
    bool getSphereGeometry(PxSphereGeometry& out) const;
    bool getCapsuleGeometry(PxCapsuleGeometry& out) const;
    bool getConvexMeshGeometry(PxConvexMeshGeometry& out) const;
    bool getTriangleMeshGeometry(PxTriangleMeshGeometry& out) const;
    bool getHeightFieldGeometry(PxHeightFieldGeometry& out) const;
    PxGeometryHolder getGeometry() const;
    void setGeometry(const PxGeometry& geometry);
    void setLocalPose(const PxTransform& pose);
    PxTransform getLocalPose() const;
    void setSimulationFilterData(const PxFilterData& data);
    PxFilterData getSimulationFilterData() const;
    void setQueryFilterData(const PxFilterData& data);
    PxFilterData getQueryFilterData() const;
    void setFlags(PxU32 flags);
    void setFlag(PxShapeFlag::Enum flag, bool on);
    PxU32 getFlags() const;
    void setContactOffset(float offset);
    float getContactOffset() const;
    void setRestOffset(float offset);
    float getRestOffset() const;
    void setMaterials(PxMaterial* const* materials, PxU16 count);
    PxMaterial* getMaterial() const;
    PxRigidActor* getActor() const;
    // World bounds of the geometry at (actor pose x local pose), grown by `inflation`.
    PxBounds3 getWorldBounds(float inflation = 1.01f) const;
    // The first hit of a ray (unit direction) with the geometry at its world pose, within
    // `maxDistance`; false when the ray misses.
    bool raycast(const PxVec3& origin, const PxVec3& unitDirection, float maxDistance, PxRaycastHit& hit) const;
    void* userData = nullptr;

private:
public:
    PxShape() {}
    ~PxShape() {}

private:
    friend class PxRigidActor;
    friend struct PxKitAccess;
    PxShapeData* mData = nullptr;
};

class PxRigidActor
{
public:
    void release();
    PxActorType::Enum getType() const;
    PxScene* getScene() const;
    PxTransform getGlobalPose() const;
    void setGlobalPose(const PxTransform& pose, bool autowake = true);
    PxShape* createShape(const PxGeometry& geometry, PxMaterial& material, PxU32 flags);
    void detachShape(PxShape& shape, bool wakeOnLostTouch = true);
    PxU32 getNbShapes() const;
    PxU32 getShapes(PxShape** buffer, PxU32 bufferSize, PxU32 startIndex = 0) const;
    void* userData = nullptr;

public:
    PxRigidActor() {}
    ~PxRigidActor() {}

protected:
    friend class PxPhysics;
    friend class PxScene;
    friend struct PxKitAccess;
    PxActorData* mData = nullptr;
};

class PxRigidStatic : public PxRigidActor
{
};

namespace PxRigidBodyFlag
{
enum Enum
{
    eKINEMATIC = 1,
    eENABLE_CCD = 4,
};
}
namespace PxActorFlag
{
enum Enum
{
    eDISABLE_GRAVITY = 2,
};
}

class PxRigidDynamic : public PxRigidActor
{
public:
    PxVec3 getLinearVelocity() const;
    void setLinearVelocity(const PxVec3& v, bool autowake = true);
    PxVec3 getAngularVelocity() const;
    void setAngularVelocity(const PxVec3& v, bool autowake = true);
    float getMass() const;
    void setMass(float mass);
    PxVec3 getMassSpaceInertiaTensor() const;
    void setMassSpaceInertiaTensor(const PxVec3& inertia);
    PxTransform getCMassLocalPose() const;
    void setCMassLocalPose(const PxTransform& pose);
    float getLinearDamping() const;
    void setLinearDamping(float damping);
    float getAngularDamping() const;
    void setAngularDamping(float damping);
    float getMaxAngularVelocity() const;
    void setMaxAngularVelocity(float v);
    float getMaxDepenetrationVelocity() const;
    void setMaxDepenetrationVelocity(float v);
    float getSleepThreshold() const;
    void setSleepThreshold(float threshold);
    void setSolverIterationCounts(PxU32 positionIters, PxU32 velocityIters = 1);
    void getSolverIterationCounts(PxU32& positionIters, PxU32& velocityIters) const;
    bool isSleeping() const;
    void wakeUp();
    void putToSleep();
    void setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool on);
    PxU32 getRigidBodyFlags() const;
    void setActorFlag(PxActorFlag::Enum flag, bool on);
    PxU32 getActorFlags() const;
    void setKinematicTarget(const PxTransform& destination);
    bool getKinematicTarget(PxTransform& target) const;
    void addForce(const PxVec3& force, PxForceMode::Enum mode = PxForceMode::eFORCE, bool autowake = true);
    void addTorque(const PxVec3& torque, PxForceMode::Enum mode = PxForceMode::eFORCE, bool autowake = true);
    // Force at a world point (force and impulse modes only).
    void addForceAtPos(const PxVec3& force, const PxVec3& position, PxForceMode::Enum mode = PxForceMode::eFORCE,
                       bool autowake = true);
    PxVec3 getVelocityAtPos(const PxVec3& position) const;
    // Mass from density, or inertia from `mass`, over the simulation shapes (extension calls).
    bool updateMassAndInertia(float density, const PxVec3* massLocalPose = nullptr);
    bool setMassAndUpdateInertia(float mass, const PxVec3* massLocalPose = nullptr);
};

// Reports ---------------------------------------------------------------------------------

namespace PxPairFlag
{
enum Enum
{
    eSOLVE_CONTACT = 1,
    eMODIFY_CONTACTS = 2,
    eNOTIFY_TOUCH_FOUND = 4,
    eNOTIFY_TOUCH_PERSISTS = 8,
    eNOTIFY_TOUCH_LOST = 16,
    eNOTIFY_CONTACT_POINTS = 512,
    eDETECT_DISCRETE_CONTACT = 1024,
    eDETECT_CCD_CONTACT = 2048,
};
}
namespace PxFilterFlag
{
enum Enum
{
    eKILL = 1,
    eSUPPRESS = 2,
    eCALLBACK = 4,
    eDEFAULT = 0,
};
}
namespace PxFilterObjectFlag
{
enum Enum
{
    eKINEMATIC = 16,
    eTRIGGER = 32,
};
}
typedef PxU32 PxFilterObjectAttributes;
typedef PxU16 PxPairFlags;
typedef PxU16 PxFilterFlags;
typedef PxFilterFlags (*PxSimulationFilterShader)(PxFilterObjectAttributes attributes0, PxFilterData filterData0,
                                                  PxFilterObjectAttributes attributes1, PxFilterData filterData1,
                                                  PxPairFlags& pairFlags, const void* constantBlock,
                                                  PxU32 constantBlockSize);

namespace PxContactPairFlag
{
enum Enum
{
    eREMOVED_SHAPE_0 = 1,
    eREMOVED_SHAPE_1 = 2,
};
}
namespace PxTriggerPairFlag
{
enum Enum
{
    eREMOVED_SHAPE_TRIGGER = 1,
    eREMOVED_SHAPE_OTHER = 2,
};
}
namespace PxContactPairHeaderFlag
{
enum Enum
{
    eREMOVED_ACTOR_0 = 1,
    eREMOVED_ACTOR_1 = 2,
};
}

struct PxContactPairPoint
{
    PxVec3 position;
    float separation = 0.0f;
    PxVec3 normal;
    PxVec3 impulse;
};

struct PxContactPair
{
    PxShape* shapes[2] = {nullptr, nullptr};
    PxU16 contactCount = 0;
    PxU16 flags = 0;  // PxContactPairFlag
    PxU16 events = 0; // PxPairFlag touch found / persists / lost
    const PxContactPairPoint* points = nullptr;
    // Copies up to `bufferSize` points; answers how many were written.
    PxU32 extractContacts(PxContactPairPoint* buffer, PxU32 bufferSize) const;
};
struct PxContactPairHeader
{
    PxRigidActor* actors[2] = {nullptr, nullptr};
    PxU16 flags = 0;
};
struct PxTriggerPair
{
    PxShape* triggerShape = nullptr;
    PxRigidActor* triggerActor = nullptr;
    PxShape* otherShape = nullptr;
    PxRigidActor* otherActor = nullptr;
    PxU16 status = 0; // PxPairFlag touch found or lost
    PxU16 flags = 0;  // PxTriggerPairFlag
};
struct PxConstraintInfo
{
    void* externalReference = nullptr;
};

class PxSimulationEventCallback
{
public:
    virtual void onConstraintBreak(PxConstraintInfo* constraints, PxU32 count) = 0;
    virtual void onWake(PxRigidActor** actors, PxU32 count) = 0;
    virtual void onSleep(PxRigidActor** actors, PxU32 count) = 0;
    virtual void onContact(const PxContactPairHeader& pairHeader, const PxContactPair* pairs, PxU32 nbPairs) = 0;
    virtual void onTrigger(PxTriggerPair* pairs, PxU32 count) = 0;
    virtual ~PxSimulationEventCallback() {}
};

// Scene queries ---------------------------------------------------------------------------

namespace PxHitFlag
{
enum Enum
{
    ePOSITION = 1,
    eNORMAL = 2,
    eDISTANCE = 4,
    eUV = 8,
    eMTD = 512,
    eMESH_BOTH_SIDES = 32,
    eDEFAULT = ePOSITION | eNORMAL | eDISTANCE,
};
}
namespace PxQueryFlag
{
enum Enum
{
    eSTATIC = 1,
    eDYNAMIC = 2,
    ePREFILTER = 4,
    ePOSTFILTER = 8,
    eANY_HIT = 16,
    eNO_BLOCK = 32,
};
}
namespace PxQueryHitType
{
enum Enum
{
    eNONE = 0,
    eTOUCH = 1,
    eBLOCK = 2,
};
}

struct PxQueryFilterData
{
    PxFilterData data;
    PxU32 flags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC;
    PxQueryFilterData() {}
    explicit PxQueryFilterData(PxU32 queryFlags) : flags(queryFlags) {}
    PxQueryFilterData(const PxFilterData& d, PxU32 queryFlags) : data(d), flags(queryFlags) {}
};

class PxQueryFilterCallback
{
public:
    // Per candidate shape (scene-query shapes of the actor kinds the flags ask for); may change
    // the query flags for this shape.
    virtual PxQueryHitType::Enum preFilter(const PxFilterData& filterData, const PxShape* shape, const PxRigidActor* actor,
                                           PxU32& queryFlags) = 0;
    // Per exact hit, when the query asks for post-filtering.
    virtual PxQueryHitType::Enum postFilter(const PxFilterData& filterData, const PxQueryHit& hit) = 0;
    virtual ~PxQueryFilterCallback() {}
};

// Receives a query's results: the closest blocking hit in `block`, touching hits in batches
// through processTouches (each time the touch buffer is full, and once at the end for the rest);
// a batch handler answering false ends the query. An any-hit query reports its hit as the block.
template <class HitType>
class PxHitCallback
{
public:
    HitType block;
    bool hasBlock = false;
    HitType* touches;
    PxU32 maxNbTouches;
    PxU32 nbTouches = 0;
    PxHitCallback(HitType* touchBuffer, PxU32 touchCapacity) : touches(touchBuffer), maxNbTouches(touchCapacity) {}
    virtual ~PxHitCallback() {}
    virtual bool processTouches(const HitType* buffer, PxU32 nbHits) = 0;
    virtual void finalizeQuery() {}
    bool hasAnyHits() const { return hasBlock || nbTouches > 0; }
};
// A fixed buffer: touches past its capacity are dropped.
template <class HitType>
class PxHitBuffer : public PxHitCallback<HitType>
{
public:
    explicit PxHitBuffer(HitType* touchBuffer = nullptr, PxU32 touchCapacity = 0)
        : PxHitCallback<HitType>(touchBuffer, touchCapacity)
    {
    }
    bool processTouches(const HitType*, PxU32) override { return false; }
};
typedef PxHitCallback<PxRaycastHit> PxRaycastCallback;
typedef PxHitCallback<PxSweepHit> PxSweepCallback;
typedef PxHitCallback<PxOverlapHit> PxOverlapCallback;
typedef PxHitBuffer<PxRaycastHit> PxRaycastBuffer;
typedef PxHitBuffer<PxSweepHit> PxSweepBuffer;
typedef PxHitBuffer<PxOverlapHit> PxOverlapBuffer;

struct PxGeometryQuery
{
    // Squared distance from the point to the geometry at `pose` (0 inside or on it), with the
    // closest point when asked.
    static float pointDistance(const PxVec3& point, const PxGeometry& geometry, const PxTransform& pose,
                               PxVec3* closestPoint = nullptr);
    // Whether the two overlap; then the direction to move the first by `depth` to separate them.
    static bool computePenetration(PxVec3& direction, float& depth, const PxGeometry& geometry0, const PxTransform& pose0,
                                   const PxGeometry& geometry1, const PxTransform& pose1);
    static bool overlap(const PxGeometry& geometry0, const PxTransform& pose0, const PxGeometry& geometry1,
                        const PxTransform& pose1);
    // A convex geometry swept along the unit direction against another. Overlapping at the
    // start: distance 0 with the normal against the direction, or with eMTD (convex targets)
    // minus the penetration depth with the direction that separates the swept geometry.
    static bool sweep(const PxVec3& unitDirection, float distance, const PxGeometry& geometry0, const PxTransform& pose0,
                      const PxGeometry& geometry1, const PxTransform& pose1, PxSweepHit& hit,
                      PxU32 hitFlags = PxHitFlag::eDEFAULT);
};

// Cooking ---------------------------------------------------------------------------------

class PxFoundation;

struct PxBoundedData
{
    PxU32 count = 0;
    PxU32 stride = 0;
    const void* data = nullptr;
};
namespace PxMeshFlag
{
enum Enum
{
    eFLIPNORMALS = 1,
    e16_BIT_INDICES = 2,
};
}
namespace PxConvexFlag
{
enum Enum
{
    eCOMPUTE_CONVEX = 1,
    eINFLATE_CONVEX = 2,
};
}
struct PxTriangleMeshDesc
{
    PxBoundedData points;    // 3 floats per point
    PxBoundedData triangles; // 3 indices per triangle (16-bit with e16_BIT_INDICES)
    PxU32 flags = 0;
};
struct PxConvexMeshDesc
{
    PxBoundedData points;
    PxU32 flags = 0;
    PxU16 vertexLimit = 256;
};
struct PxCookingParams
{
    float skinWidth = 0.025f;
    PxU32 targetPlatform = 0;
};
// Cooks meshes into the stand-in's own versioned byte format (a header, then counts and
// arrays), which PxPhysics::createTriangleMesh / createConvexMesh read back after checking it.
class PxCooking
{
public:
    void release();
    void setParams(const PxCookingParams& params) { mParams = params; }
    const PxCookingParams& getParams() const { return mParams; }
    bool cookTriangleMesh(const PxTriangleMeshDesc& desc, PxOutputStream& stream) const;
    // A convex hull of the points (inflated by the skin width with eINFLATE_CONVEX).
    bool cookConvexMesh(const PxConvexMeshDesc& desc, PxOutputStream& stream) const;

    // The kit makes these; hosts receive them through PxCreateCooking.
    PxCooking() {}
    ~PxCooking() {}

private:
    PxCookingParams mParams;
};

// Scene and physics -----------------------------------------------------------------------

struct PxTolerancesScale
{
    float length = 1.0f;
    float mass = 1000.0f;
    float speed = 10.0f;
};

// Scene switches fixed at creation. Only continuous collision detection acts here: Bullet's
// manifolds are always persistent, and it has no adaptive-force pass, so those two are kept.
namespace PxSceneFlag
{
enum Enum
{
    eENABLE_CCD = 1,
    eADAPTIVE_FORCE = 2,
    eENABLE_PCM = 4,
};
}

struct PxSceneDesc
{
    PxVec3 gravity;
    PxSimulationEventCallback* simulationEventCallback = nullptr;
    PxSimulationFilterShader filterShader = nullptr;
    PxCpuDispatcher* cpuDispatcher = nullptr;
    float bounceThresholdVelocity = 2.0f;
    PxU32 flags = 0;
};

struct PxSimulationStatistics
{
    PxU32 nbDynamicBodies = 0;
    PxU32 nbStaticBodies = 0;
    PxU32 nbActiveDynamicBodies = 0;
};

namespace PxActorTypeSelectionFlag
{
enum Enum
{
    eRIGID_STATIC = 1,
    eRIGID_DYNAMIC = 2,
};
}

struct PxSceneData;
struct PxPhysicsData;
class PxScene
{
public:
    void release();
    void addActor(PxRigidActor& actor);
    void removeActor(PxRigidActor& actor, bool wakeOnLostTouch = true);
    PxU32 getNbActors(PxU32 typeSelection) const;
    PxU32 getActors(PxU32 typeSelection, PxRigidActor** buffer, PxU32 bufferSize, PxU32 startIndex = 0) const;
    void setGravity(const PxVec3& gravity);
    PxVec3 getGravity() const;
    void setBounceThresholdVelocity(float velocity);
    float getBounceThresholdVelocity() const;
    PxU32 getFlags() const;
    void setSimulationEventCallback(PxSimulationEventCallback* callback);
    PxSimulationEventCallback* getSimulationEventCallback() const;
    void getSimulationStatistics(PxSimulationStatistics& stats) const;
    PxTaskManager* getTaskManager() const;
    // Hands one step task to the dispatcher; `completionTask` runs when the step ends.
    void simulate(float elapsedTime, PxBaseTask* completionTask = nullptr, void* scratch = nullptr,
                  PxU32 scratchSize = 0, bool controlSimulation = true);
    // Waits for the step (when `block`), then reports contacts and triggers on this thread.
    bool fetchResults(bool block = false);
    // Scene queries against the state after the last step (main thread, not during a step).
    // Candidates are the scene-query shapes of the actor kinds in the filter flags; results
    // are reported through the callback; true when anything was reported.
    bool raycast(const PxVec3& origin, const PxVec3& unitDirection, float distance, PxRaycastCallback& hitCall,
                 PxU32 hitFlags = PxHitFlag::eDEFAULT, const PxQueryFilterData& filterData = PxQueryFilterData(),
                 PxQueryFilterCallback* filterCall = nullptr) const;
    bool sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDirection, float distance,
               PxSweepCallback& hitCall, PxU32 hitFlags = PxHitFlag::eDEFAULT,
               const PxQueryFilterData& filterData = PxQueryFilterData(), PxQueryFilterCallback* filterCall = nullptr) const;
    bool overlap(const PxGeometry& geometry, const PxTransform& pose, PxOverlapCallback& hitCall,
                 const PxQueryFilterData& filterData = PxQueryFilterData(),
                 PxQueryFilterCallback* filterCall = nullptr) const;
    void flushSimulation() {}

private:
public:
    PxScene() {}
    ~PxScene() {}

private:
    friend class PxPhysics;
    friend struct PxKitAccess;
    PxSceneData* mData = nullptr;
};

class PxFoundation
{
public:
    void release();
    void setErrorLevel(PxU32 mask);
    PxU32 getErrorLevel() const;
    PxErrorCallback& getErrorCallback();
    PxAllocatorCallback& getAllocatorCallback();
    // The kit's own argument checks; passes the report to the host when its code is enabled.
    void report(PxErrorCode::Enum code, const char* message, const char* file, int line);

private:
    friend PxFoundation* PxCreateFoundation(PxU32, PxAllocatorCallback&, PxErrorCallback&);
    PxFoundation() {}
    ~PxFoundation() {}
    PxAllocatorCallback* mAllocator = nullptr;
    PxErrorCallback* mError = nullptr;
    PxU32 mErrorLevel = 0xFFFFFFFFu;
};

class PxPhysics
{
public:
    // Releases the scenes, actors and materials still alive, then the physics object.
    void release();
    PxScene* createScene(const PxSceneDesc& desc);
    PxRigidDynamic* createRigidDynamic(const PxTransform& pose);
    PxRigidStatic* createRigidStatic(const PxTransform& pose);
    // None once 65535 materials exist.
    PxMaterial* createMaterial(float staticFriction, float dynamicFriction, float restitution);
    // Meshes from cooked bytes; none (with an invalid-parameter report) when the bytes are not
    // the stand-in's format or do not hold what their counts say.
    PxTriangleMesh* createTriangleMesh(PxInputStream& stream);
    PxConvexMesh* createConvexMesh(PxInputStream& stream);
    PxHeightField* createHeightField(const PxHeightFieldDesc& desc);
    PxU32 getNbMaterials() const;
    PxU32 getNbShapes() const;
    const PxTolerancesScale& getTolerancesScale() const { return mScale; }
    PxFoundation& getFoundation() { return *mFoundation; }

public:
    PxPhysics() {}
    ~PxPhysics() {}

private:
    friend PxPhysics* PxCreatePhysics(PxU32, PxFoundation&, const PxTolerancesScale&, bool);
    PxFoundation* mFoundation = nullptr;
    PxTolerancesScale mScale;
    PxU32 mShapeCount = 0;
    PxU32 mMaterialCount = 0;
    PxPhysicsData* mData = nullptr; // what the physics object made and still owns
    friend struct PxKitAccess;
};

const PxU32 PX_PHYSICS_VERSION = 0x03030300;
// One foundation at a time; none when the version differs or a foundation exists.
PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator, PxErrorCallback& errorCallback);
PxPhysics* PxCreatePhysics(PxU32 version, PxFoundation& foundation, const PxTolerancesScale& scale,
                           bool trackOutstandingAllocations = false);
bool PxInitExtensions(PxPhysics& physics);
PxCooking* PxCreateCooking(PxU32 version, PxFoundation& foundation, const PxCookingParams& params);
void PxCloseExtensions();
// The kit's shape limit (shapes counted over every actor of the physics object).
const PxU32 kPxMaxShapes = 262143;
} // namespace physx
