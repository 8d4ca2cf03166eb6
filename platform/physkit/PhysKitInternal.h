#pragma once
// The kit's records behind its public objects, shared by the stand-in's source files only.
#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include "platform/physkit/PhysKit.h"

namespace physx
{
class PxStepTask;
class PxController;
struct PxClothWorld;

struct PxMaterialData
{
    float staticFriction = 0.6f, dynamicFriction = 0.6f, restitution = 0.0f;
    PxCombineMode::Enum frictionCombine = PxCombineMode::eAVERAGE;
    PxCombineMode::Enum restitutionCombine = PxCombineMode::eAVERAGE;
    PxPhysics* physics = nullptr;
};

struct PxTriangleMeshData
{
    std::vector<PxVec3> vertices;
    std::vector<PxU32> triangles;
    std::vector<PxU32> remap;
    btTriangleIndexVertexArray* array = nullptr;
    btBvhTriangleMeshShape* shape = nullptr;
    PxU32 references = 1;
};
struct PxConvexMeshData
{
    std::vector<PxVec3> vertices;
    float inflation = 0.0f;
    PxU32 references = 1;
};
struct PxHeightFieldData
{
    PxU32 rows = 0, columns = 0;
    // Per sample, column-major (Bullet's x is the kit's rows): the height Bullet reads, and the
    // record's two material bytes (index 0 low, index 1 high). Four bytes a sample in all.
    std::vector<short> bulletHeights;
    std::vector<PxU16> materials;
    short minHeight = 0, maxHeight = 0;
    float thickness = -1.0f, convexEdgeThreshold = 0.0f;
    PxU32 flags = 0;
    PxU32 references = 1;
};
// Bullet's terrain for a height-field geometry and the offset that puts sample (0, 0) at the
// geometry's origin (Bullet centres its terrain on its box). accelerate: build the ray grid.
btHeightfieldTerrainShape* MakeTerrainShape(const PxHeightFieldGeometry& geometry, btTransform& offset, bool accelerate);
void ReleaseHeightField(PxHeightField* field);
void AcquireMesh(const PxGeometry& geometry);
void ReleaseMesh(PxGeometryType::Enum type, PxTriangleMesh* triangleMesh, PxConvexMesh* convexMesh);

struct PxShapeData
{
    PxRigidActor* actor = nullptr;
    PxGeometryType::Enum type = PxGeometryType::eBOX;
    PxVec3 boxHalfExtents;
    float radius = 0.5f, halfHeight = 0.5f;
    PxTriangleMesh* triangleMesh = nullptr;
    PxConvexMesh* convexMesh = nullptr;
    PxMeshScale meshScale;
    PxHeightFieldGeometry heightField;
    btCollisionShape* btShape = nullptr;
    // A height field's Bullet terrain inside btShape (a compound holding it at its offset).
    btHeightfieldTerrainShape* terrain = nullptr;
    PxTransform localPose;
    bool localIdentity = true; // localPose is the identity: queries skip the product with it
    PxFilterData simFilter, queryFilter;
    PxU32 flags = PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE;
    float contactOffset = 0.02f, restOffset = 0.0f;
    PxMaterial* material = nullptr;
    // A trigger lives in a collision object of its own that follows the actor.
    btCollisionObject* ghost = nullptr;
};

struct PxActorData
{
    bool dynamic = false;
    PxScene* scene = nullptr;
    PxPhysics* physics = nullptr;
    btCollisionObject* object = nullptr; // btRigidBody for a dynamic actor
    btCompoundShape* compound = nullptr;
    btEmptyShape* placeholder = nullptr;
    std::vector<PxShape*> shapes;
    PxTransform pose; // the actor frame
    PxTransform cmassLocalPose;
    float mass = 1.0f;
    PxVec3 inertia = PxVec3(1.0f, 1.0f, 1.0f);
    PxU32 bodyFlags = 0;
    PxU32 actorFlags = 0;
    bool hasTarget = false;
    PxTransform target;
    float linearDamping = 0.0f, angularDamping = 0.05f;
    float maxAngularVelocity = 7.0f, maxDepenetrationVelocity = 1e32f;
    float sleepThreshold = 0.005f;
    PxU32 positionIterations = 4, velocityIterations = 1;
    PxVec3 pendingLinear, pendingAngular; // velocity changes applied at the next step
    PxController* controller = nullptr; // the character controller owning this actor, if any
};

// Touching pairs of a step, keyed by shape identity (the lower address first).
struct PxPairRecord
{
    PxShape* shape0;
    PxShape* shape1;
    PxRigidActor* actor0;
    PxRigidActor* actor1;
    PxPairFlags pairFlags; // what the filter asked for when the pair was last seen
};

struct PxPairKeyHash
{
    size_t operator()(const std::pair<PxShape*, PxShape*>& key) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(key.first), b = reinterpret_cast<uintptr_t>(key.second);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ (b + 0x7F4A7C15ull + (a << 6) + (a >> 2)));
    }
};
typedef std::unordered_map<std::pair<PxShape*, PxShape*>, PxPairRecord, PxPairKeyHash> PxPairTable;

// Shape pairs with their records in the order they were added, found through an open-addressing
// index; both arrays keep their memory when cleared, so that a step's pairs cost no allocation
// once the lists have grown to the scene's size.
class PxPairList
{
public:
    typedef std::pair<PxShape*, PxShape*> Key;
    struct Entry
    {
        Key key;
        PxPairRecord record;
    };
    // The index of key's entry, added (made set) when absent.
    PxU32 FindOrAdd(const Key& key, bool& made)
    {
        if ((m_Entries.size() + 1) * 2 > m_Slots.size())
            Grow();
        const size_t mask = m_Slots.size() - 1;
        for (size_t slot = PxPairKeyHash()(key) & mask;; slot = (slot + 1) & mask)
        {
            const PxU32 stored = m_Slots[slot];
            if (stored == 0)
            {
                m_Entries.push_back(Entry{key, PxPairRecord{}});
                m_Slots[slot] = PxU32(m_Entries.size());
                made = true;
                return PxU32(m_Entries.size() - 1);
            }
            if (m_Entries[stored - 1].key == key)
            {
                made = false;
                return stored - 1;
            }
        }
    }
    const PxPairRecord* Find(const Key& key) const
    {
        if (m_Entries.empty())
            return nullptr;
        const size_t mask = m_Slots.size() - 1;
        for (size_t slot = PxPairKeyHash()(key) & mask;; slot = (slot + 1) & mask)
        {
            const PxU32 stored = m_Slots[slot];
            if (stored == 0)
                return nullptr;
            if (m_Entries[stored - 1].key == key)
                return &m_Entries[stored - 1].record;
        }
    }
    Entry& operator[](PxU32 index) { return m_Entries[index]; }
    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    typename std::vector<Entry>::const_iterator begin() const { return m_Entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_Entries.end(); }
    void Clear()
    {
        if (m_Entries.empty())
            return;
        m_Entries.clear();
        std::fill(m_Slots.begin(), m_Slots.end(), PxU32(0));
    }
    // Removes, in order, each entry `drop` answers true for (after handing it to `drop`).
    template <class Drop>
    void EraseIf(Drop drop)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (!drop(m_Entries[i]))
                m_Entries[kept++] = m_Entries[i];
        if (kept == m_Entries.size())
            return;
        m_Entries.resize(kept);
        Reindex();
    }
    void swap(PxPairList& other)
    {
        m_Entries.swap(other.m_Entries);
        m_Slots.swap(other.m_Slots);
    }

private:
    void Grow()
    {
        m_Slots.assign(m_Slots.empty() ? 64 : m_Slots.size() * 2, PxU32(0));
        Reindex();
    }
    void Reindex()
    {
        std::fill(m_Slots.begin(), m_Slots.end(), PxU32(0));
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = 0; i < m_Entries.size(); ++i)
        {
            size_t slot = PxPairKeyHash()(m_Entries[i].key) & mask;
            while (m_Slots[slot] != 0)
                slot = (slot + 1) & mask;
            m_Slots[slot] = PxU32(i + 1);
        }
    }

    std::vector<Entry> m_Entries;
    std::vector<PxU32> m_Slots; // entry index + 1, 0 for a free slot; a power of two long
};

// What a step's gathering knows of one touching pair beside its record.
struct PxGatheredPair
{
    bool known = false; // touching at the last step too: keeps the flags it was filtered with
    bool kept = true;   // a new pair the filter let through
    bool wantsPoints = false;
    std::vector<PxContactPairPoint> points;
};

struct PxSceneData
{
    PxPhysics* physics = nullptr;
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    btOverlapFilterCallback* overlapFilter = nullptr;
    PxU32 flags = 0; // PxSceneFlag bits of the description
    PxSimulationEventCallback* callback = nullptr;
    PxSimulationFilterShader filterShader = nullptr;
    PxTaskManager* taskManager = nullptr;
    PxStepTask* stepTask = nullptr;
    std::vector<PxRigidActor*> actors;
    PxVec3 gravity;
    float bounceThreshold = 2.0f;
    float stepLength = 0.0f;
    std::atomic<int> stepState{0}; // 0 idle, 1 running, 2 done
    // A step moved bodies without refreshing their broad-phase boxes (queries refresh them).
    bool queryBoundsStale = false;
    // Broad-phase proxies made since the query tree was last built whole.
    PxU32 proxiesSinceTreeBuild = 0;
    // Candidate shapes of a query, kept between queries so none allocates.
    std::vector<PxShape*> queryCandidates;
    PxPairList lastContacts;
    // The pairs a step gathers and those it keeps (swapped into lastContacts), with the
    // gathering's notes per pair: kept between steps for their memory.
    PxPairList stepContacts, keptContacts;
    std::vector<PxGatheredPair> stepPairs;
    PxPairTable lastTriggers; // (trigger, other)
    // Pairs of shapes that left the scene since the last fetch: lost at the next report.
    std::vector<std::pair<PxPairRecord, bool>> removedPairs; // bool: a trigger pair
    // The soft-body world of the scene's cloths, made with its first cloth.
    PxClothWorld* clothWorld = nullptr;
};

// Everything a physics object made and has not seen released, so its release frees them.
struct PxPhysicsData
{
    std::unordered_set<PxRigidActor*> actors;
    std::unordered_set<PxMaterial*> materials;
    std::unordered_set<PxScene*> scenes;
    bool clothRegistered = false;
};

struct PxKitAccess
{
    static PxPhysicsData* Physics(PxPhysics* p) { return p->mData; }
    static PxActorData* Actor(const PxRigidActor* a) { return a->mData; }
    static PxShapeData* Shape(const PxShape* s) { return s->mData; }
    static PxMaterialData* Material(const PxMaterial* m) { return m->mData; }
    static PxSceneData* Scene(const PxScene* s) { return s->mData; }
    static PxU32& ShapeCount(PxPhysics* p) { return p->mShapeCount; }
    static PxU32& MaterialCount(PxPhysics* p) { return p->mMaterialCount; }
    static PxFoundation& Foundation(PxPhysics* p) { return *p->mFoundation; }
};

// Memory of the stand-in's own records and of Bullet: the foundation's allocator.
void* KitAllocate(size_t size);
void KitFree(void* block);
template <typename T, typename... Args>
T* KitNew(Args&&... args)
{
    void* memory = KitAllocate(sizeof(T));
    return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T>
void KitDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    KitFree(object);
}
// The kit's own argument checks report through the current foundation.
void KitReport(PxErrorCode::Enum code, const char* message, const char* file, int line);

inline btVector3 ToBt(const PxVec3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBt(const PxQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToBt(const PxTransform& t) { return btTransform(ToBt(t.q), ToBt(t.p)); }
inline PxVec3 FromBt(const btVector3& v) { return PxVec3(v.x(), v.y(), v.z()); }
inline PxQuat FromBt(const btQuaternion& q) { return PxQuat(q.x(), q.y(), q.z(), q.w()); }
inline PxTransform FromBt(const btTransform& t) { return PxTransform(FromBt(t.getOrigin()), FromBt(t.getRotation())); }

// Collision-object tags (btCollisionObject user index).
enum : int
{
    kPxActorObject = 1,
    kPxTriggerObject = 2,
};

// Actor upkeep shared by shapes, actors and the scene.
void RebuildActorShapes(PxRigidActor& actor);
void SyncActorObjects(PxRigidActor& actor);
void RefreshActorPairs(PxRigidActor& actor);
void ApplyBodyMassProperties(PxRigidActor& actor);
// Continuous collision of a dynamic body: on when its flag asks and its scene allows it.
void ApplyBodyCcd(PxRigidActor& actor);
void AddActorObjects(PxScene& scene, PxRigidActor& actor);
void RemoveActorObjects(PxScene& scene, PxRigidActor& actor);
void ForgetShapePairs(PxScene& scene, PxShape* shape);
void InstallSceneCallbacks();

// Joint upkeep (PhysKitJoint.cpp): constraints built before a step, breaks checked after it,
// constraints dropped when an actor leaves its scene or is released.
class PxJoint;
void PrepareSceneJoints(PxScene& scene);
void CheckSceneJointBreaks(PxScene& scene, std::vector<PxConstraintInfo>& broken);
// Projection of the joints that ask for it, after a step and its break checks.
void ProjectSceneJoints(PxScene& scene);
void DetachActorJoints(PxRigidActor& actor, bool released);
void ReleasePhysicsJoints(PxPhysics& physics);

// Cloth upkeep (PhysKitCloth.cpp): the cloth world steps inside the scene's step task.
void StepClothWorld(PxSceneData& scene, float dt);
void SetClothWorldGravity(PxSceneData& scene);
void ReleaseClothWorld(PxScene& scene);
PxU32 CountSceneCloths(const PxSceneData& scene);
} // namespace physx
