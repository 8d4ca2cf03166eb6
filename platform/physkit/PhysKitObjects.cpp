// Foundation, math, tasks, materials, shapes and actors of the kit stand-in.
#include <cmath>
#include <cstring>
#include <limits>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
namespace
{
PxFoundation* s_Foundation = nullptr;
bool s_ExtensionsOpen = false;

// Bullet's allocation hooks: blocks carry their host block pointer in front of the aligned data.
void* BulletAlignedAlloc(size_t size, int alignment)
{
    if (alignment < int(sizeof(void*)))
        alignment = int(sizeof(void*));
    const size_t total = size + size_t(alignment) + sizeof(void*);
    char* raw = static_cast<char*>(KitAllocate(total));
    if (raw == nullptr)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    start = (start + uintptr_t(alignment) - 1) & ~(uintptr_t(alignment) - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    return reinterpret_cast<void*>(start);
}
void BulletAlignedFree(void* block)
{
    if (block != nullptr)
        KitFree(static_cast<void**>(block)[-1]);
}
void* BulletAlloc(size_t size)
{
    return BulletAlignedAlloc(size, 16);
}

float ClampFinite(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

void* KitAllocate(size_t size)
{
    if (s_Foundation == nullptr)
        return ::operator new(size);
    return s_Foundation->getAllocatorCallback().allocate(size, "physkit", __FILE__, __LINE__);
}

void KitFree(void* block)
{
    if (block == nullptr)
        return;
    if (s_Foundation == nullptr)
        ::operator delete(block);
    else
        s_Foundation->getAllocatorCallback().deallocate(block);
}

void KitReport(PxErrorCode::Enum code, const char* message, const char* file, int line)
{
    if (s_Foundation != nullptr)
        s_Foundation->report(code, message, file, line);
}

// ---- math ---------------------------------------------------------------------------------

float PxVec3::magnitude() const
{
    return std::sqrt(x * x + y * y + z * z);
}
bool PxVec3::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
PxQuat PxQuat::operator*(const PxQuat& q) const
{
    return PxQuat(w * q.x + q.w * x + y * q.z - q.y * z, w * q.y + q.w * y + z * q.x - q.z * x,
                  w * q.z + q.w * z + x * q.y - q.x * y, w * q.w - x * q.x - y * q.y - z * q.z);
}
PxVec3 PxQuat::rotate(const PxVec3& v) const
{
    const float vx = 2.0f * v.x, vy = 2.0f * v.y, vz = 2.0f * v.z;
    const float w2 = w * w - 0.5f;
    const float dot2 = x * vx + y * vy + z * vz;
    return PxVec3((vx * w2 + (y * vz - z * vy) * w + x * dot2), (vy * w2 + (z * vx - x * vz) * w + y * dot2),
                  (vz * w2 + (x * vy - y * vx) * w + z * dot2));
}
bool PxQuat::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
}

// ---- tasks --------------------------------------------------------------------------------

void PxLightCpuTask::setContinuation(PxTaskManager& tm, PxBaseTask* continuation)
{
    setTaskManager(&tm);
    setReference(1);
    setContinuationOnly(continuation);
    if (continuation != nullptr)
    {
        if (PxLightCpuTask* light = dynamic_cast<PxLightCpuTask*>(continuation))
            light->addReference();
    }
}
void PxLightCpuTask::addReference()
{
    __atomic_add_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL);
}
void PxLightCpuTask::removeReference()
{
    // The task manager is read before the count drops: once another thread's decrement reached
    // 0, the task may run and its owner may prepare it again.
    PxTaskManager* tm = getTaskManager();
    if (__atomic_sub_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL) == 0 && tm != nullptr)
        tm->submit(*this);
}
int32_t PxLightCpuTask::getReference() const
{
    return __atomic_load_n(&mRefCount, __ATOMIC_ACQUIRE);
}
void PxLightCpuTask::setReference(int32_t count)
{
    __atomic_store_n(&mRefCount, count, __ATOMIC_RELEASE);
}
void PxLightCpuTask::release()
{
    PxBaseTask* continuation = getContinuation();
    if (continuation != nullptr)
    {
        if (PxLightCpuTask* light = dynamic_cast<PxLightCpuTask*>(continuation))
            light->removeReference();
    }
}
void PxTaskManager::submit(PxBaseTask& task)
{
    if (mDispatcher != nullptr)
        mDispatcher->submitTask(task);
    else
    {
        // Without a dispatcher the task runs on the caller.
        task.run();
        task.release();
    }
}

// ---- foundation and physics ---------------------------------------------------------------

PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator, PxErrorCallback& errorCallback)
{
    if (version != PX_PHYSICS_VERSION || s_Foundation != nullptr)
        return nullptr;
    void* memory = allocator.allocate(sizeof(PxFoundation), "PxFoundation", __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    PxFoundation* foundation = new (memory) PxFoundation();
    foundation->mAllocator = &allocator;
    foundation->mError = &errorCallback;
    s_Foundation = foundation;
    btAlignedAllocSetCustom(BulletAlloc, BulletAlignedFree);
    btAlignedAllocSetCustomAligned(BulletAlignedAlloc, BulletAlignedFree);
    return foundation;
}

void PxFoundation::release()
{
    if (s_Foundation != this)
        return;
    PxAllocatorCallback* allocator = mAllocator;
    btAlignedAllocSetCustom(nullptr, nullptr);
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
    s_Foundation = nullptr;
    this->~PxFoundation();
    allocator->deallocate(this);
}
void PxFoundation::setErrorLevel(PxU32 mask)
{
    mErrorLevel = mask;
}
PxU32 PxFoundation::getErrorLevel() const
{
    return mErrorLevel;
}
PxErrorCallback& PxFoundation::getErrorCallback()
{
    return *mError;
}
PxAllocatorCallback& PxFoundation::getAllocatorCallback()
{
    return *mAllocator;
}
void PxFoundation::report(PxErrorCode::Enum code, const char* message, const char* file, int line)
{
    if ((mErrorLevel & PxU32(code)) != 0 && mError != nullptr)
        mError->reportError(code, message, file, line);
}

PxPhysics* PxCreatePhysics(PxU32 version, PxFoundation& foundation, const PxTolerancesScale& scale, bool)
{
    if (version != PX_PHYSICS_VERSION || &foundation != s_Foundation)
        return nullptr;
    PxPhysics* physics = KitNew<PxPhysics>();
    if (physics == nullptr)
        return nullptr;
    physics->mFoundation = &foundation;
    physics->mScale = scale;
    physics->mData = KitNew<PxPhysicsData>();
    InstallSceneCallbacks();
    return physics;
}
void PxPhysics::release()
{
    // Copies: each release takes its object out of the sets.
    ReleasePhysicsJoints(*this);
    std::vector<PxScene*> scenes(mData->scenes.begin(), mData->scenes.end());
    for (PxScene* scene : scenes)
        scene->release();
    std::vector<PxRigidActor*> actors(mData->actors.begin(), mData->actors.end());
    for (PxRigidActor* actor : actors)
        actor->release();
    std::vector<PxMaterial*> materials(mData->materials.begin(), mData->materials.end());
    for (PxMaterial* material : materials)
        material->release();
    KitDelete(mData);
    KitDelete(this);
}
bool PxInitExtensions(PxPhysics&)
{
    s_ExtensionsOpen = true;
    return true;
}
void PxCloseExtensions()
{
    s_ExtensionsOpen = false;
}
PxU32 PxPhysics::getNbShapes() const
{
    return mShapeCount;
}
PxU32 PxPhysics::getNbMaterials() const
{
    return mMaterialCount;
}

PxMaterial* PxPhysics::createMaterial(float staticFriction, float dynamicFriction, float restitution)
{
    if (mMaterialCount >= 65535)
        return nullptr;
    PxMaterial* material = KitNew<PxMaterial>();
    if (material == nullptr)
        return nullptr;
    material->mData = KitNew<PxMaterialData>();
    material->mData->physics = this;
    material->setStaticFriction(staticFriction);
    material->setDynamicFriction(dynamicFriction);
    material->setRestitution(restitution);
    ++mMaterialCount;
    mData->materials.insert(material);
    return material;
}

PxRigidDynamic* PxPhysics::createRigidDynamic(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxPhysics::createRigidDynamic: invalid pose", __FILE__, __LINE__);
        return nullptr;
    }
    PxRigidDynamic* actor = KitNew<PxRigidDynamic>();
    PxActorData* d = KitNew<PxActorData>();
    actor->mData = d;
    d->dynamic = true;
    d->physics = this;
    d->pose = pose;
    d->compound = new btCompoundShape(true, 0);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, d->compound, btVector3(1, 1, 1));
    btRigidBody* body = new btRigidBody(info);
    body->setUserPointer(static_cast<PxRigidActor*>(actor));
    body->setUserIndex(kPxActorObject);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    body->setDamping(0.0f, 0.0f);
    d->object = body;
    RebuildActorShapes(*actor);
    ApplyBodyMassProperties(*actor);
    actor->setSleepThreshold(d->sleepThreshold);
    mData->actors.insert(actor);
    return actor;
}

PxRigidStatic* PxPhysics::createRigidStatic(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxPhysics::createRigidStatic: invalid pose", __FILE__, __LINE__);
        return nullptr;
    }
    PxRigidStatic* actor = KitNew<PxRigidStatic>();
    PxActorData* d = KitNew<PxActorData>();
    actor->mData = d;
    d->physics = this;
    d->pose = pose;
    d->compound = new btCompoundShape(true, 0);
    btCollisionObject* object = new btCollisionObject();
    object->setCollisionShape(d->compound);
    object->setUserPointer(static_cast<PxRigidActor*>(actor));
    object->setUserIndex(kPxActorObject);
    object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    d->object = object;
    RebuildActorShapes(*actor);
    mData->actors.insert(actor);
    return actor;
}

// ---- material -----------------------------------------------------------------------------

void PxMaterial::release()
{
    if (mData != nullptr && mData->physics != nullptr)
    {
        --PxKitAccess::MaterialCount(mData->physics);
        PxKitAccess::Physics(mData->physics)->materials.erase(this);
    }
    KitDelete(mData);
    KitDelete(this);
}
void PxMaterial::setStaticFriction(float v)
{
    mData->staticFriction = ClampFinite(v, mData->staticFriction);
}
void PxMaterial::setDynamicFriction(float v)
{
    mData->dynamicFriction = ClampFinite(v, mData->dynamicFriction);
}
void PxMaterial::setRestitution(float v)
{
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxMaterial::setRestitution: invalid float", __FILE__, __LINE__);
        v = std::isfinite(v) ? (v < 0.0f ? 0.0f : 1.0f) : mData->restitution;
    }
    mData->restitution = v;
}
static PxCombineMode::Enum CheckedCombineMode(PxCombineMode::Enum mode)
{
    const int value = int(mode);
    if (value >= 0 && value <= 3)
        return mode;
    KitReport(PxErrorCode::eINVALID_PARAMETER, "PxMaterial: combine mode out of range", __FILE__, __LINE__);
    return value < 0 ? PxCombineMode::eAVERAGE : PxCombineMode::eMAX;
}
void PxMaterial::setFrictionCombineMode(PxCombineMode::Enum mode)
{
    mData->frictionCombine = CheckedCombineMode(mode);
}
void PxMaterial::setRestitutionCombineMode(PxCombineMode::Enum mode)
{
    mData->restitutionCombine = CheckedCombineMode(mode);
}
float PxMaterial::getStaticFriction() const
{
    return mData->staticFriction;
}
float PxMaterial::getDynamicFriction() const
{
    return mData->dynamicFriction;
}
float PxMaterial::getRestitution() const
{
    return mData->restitution;
}
PxCombineMode::Enum PxMaterial::getFrictionCombineMode() const
{
    return mData->frictionCombine;
}
PxCombineMode::Enum PxMaterial::getRestitutionCombineMode() const
{
    return mData->restitutionCombine;
}

// ---- shapes -------------------------------------------------------------------------------

namespace
{
btCollisionShape* MakeBulletShape(const PxShapeData& s, btHeightfieldTerrainShape*& terrain)
{
    btCollisionShape* shape = nullptr;
    terrain = nullptr;
    switch (s.type)
    {
    case PxGeometryType::eHEIGHTFIELD:
    {
        // Bullet centres its terrain: a compound of its own carries the offset, so the actor's
        // frame and the shape's local pose stay those the caller gave.
        btTransform offset;
        terrain = MakeTerrainShape(s.heightField, offset, true);
        btCompoundShape* wrapper = new btCompoundShape(false, 1);
        wrapper->addChildShape(offset, terrain);
        shape = wrapper;
        break;
    }
    case PxGeometryType::eSPHERE:
        shape = new btSphereShape(s.radius);
        break;
    case PxGeometryType::eCAPSULE:
        shape = new btCapsuleShapeX(s.radius, 2.0f * s.halfHeight);
        break;
    case PxGeometryType::eCONVEXMESH:
    {
        const PxConvexMeshData& m = *s.convexMesh->mData;
        btConvexHullShape* hull = new btConvexHullShape(&m.vertices[0].x, int(m.vertices.size()), int(sizeof(PxVec3)));
        hull->setLocalScaling(ToBt(s.meshScale.scale));
        // Exact faces unless the cook inflated the hull.
        hull->setMargin(m.inflation);
        shape = hull;
        break;
    }
    case PxGeometryType::eTRIANGLEMESH:
        shape = new btScaledBvhTriangleMeshShape(s.triangleMesh->mData->shape, ToBt(s.meshScale.scale));
        break;
    default:
        shape = new btBoxShape(ToBt(s.boxHalfExtents));
        // A box keeps its exact faces: Bullet's margin would round them.
        shape->setMargin(0.0f);
        break;
    }
    return shape;
}

namespace
{
bool MeshScaleIsValid(const PxMeshScale& m)
{
    return m.scale.isFinite() && m.scale.x != 0.0f && m.scale.y != 0.0f && m.scale.z != 0.0f && m.rotation.isFinite();
}

// The largest reach of a shape from its frame (half extent, radius, half height, scaled vertex
// coordinate): ten thousand kilometres. Past it Bullet's contact and mass arithmetic leaves the
// float range (a sphere of radius 1e30 shoots or turns NaN the bodies it touches).
const float kMaxGeometryReach = 1e7f;

bool WithinReach(float v)
{
    return std::fabs(v) <= kMaxGeometryReach;
}

bool MeshWithinReach(const std::vector<PxVec3>& vertices, const PxMeshScale& m)
{
    const float s = std::max(std::fabs(m.scale.x), std::max(std::fabs(m.scale.y), std::fabs(m.scale.z)));
    for (const PxVec3& v : vertices)
        if (!WithinReach(v.x * s) || !WithinReach(v.y * s) || !WithinReach(v.z * s))
            return false;
    return true;
}

// Half the extents of the scaled mesh's box: the stand-in's mass for mesh shapes.
PxVec3 MeshHalfExtents(const std::vector<PxVec3>& vertices, const PxVec3& scale)
{
    if (vertices.empty())
        return PxVec3(0.5f, 0.5f, 0.5f);
    PxVec3 mn = vertices[0], mx = vertices[0];
    for (const PxVec3& v : vertices)
    {
        mn = PxVec3(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
        mx = PxVec3(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
    }
    const PxVec3 h = (mx - mn) * 0.5f;
    const float floor = 1e-4f;
    return PxVec3(std::max(std::fabs(h.x * scale.x), floor), std::max(std::fabs(h.y * scale.y), floor),
                  std::max(std::fabs(h.z * scale.z), floor));
}
} // namespace

bool GeometryIsValid(const PxGeometry& g)
{
    switch (g.getType())
    {
    case PxGeometryType::eBOX:
    {
        const PxVec3& h = static_cast<const PxBoxGeometry&>(g).halfExtents;
        return h.isFinite() && h.x > 0.0f && h.y > 0.0f && h.z > 0.0f && WithinReach(h.x) && WithinReach(h.y) &&
               WithinReach(h.z);
    }
    case PxGeometryType::eSPHERE:
    {
        const float r = static_cast<const PxSphereGeometry&>(g).radius;
        return std::isfinite(r) && r > 0.0f && WithinReach(r);
    }
    case PxGeometryType::eCAPSULE:
    {
        const PxCapsuleGeometry& c = static_cast<const PxCapsuleGeometry&>(g);
        return std::isfinite(c.radius) && std::isfinite(c.halfHeight) && c.radius > 0.0f && c.halfHeight >= 0.0f &&
               WithinReach(c.radius) && WithinReach(c.halfHeight);
    }
    case PxGeometryType::eCONVEXMESH:
    {
        const PxConvexMeshGeometry& m = static_cast<const PxConvexMeshGeometry&>(g);
        return m.convexMesh != nullptr && MeshScaleIsValid(m.scale) && MeshWithinReach(m.convexMesh->mData->vertices, m.scale);
    }
    case PxGeometryType::eTRIANGLEMESH:
    {
        const PxTriangleMeshGeometry& m = static_cast<const PxTriangleMeshGeometry&>(g);
        return m.triangleMesh != nullptr && MeshScaleIsValid(m.scale) &&
               MeshWithinReach(m.triangleMesh->mData->vertices, m.scale);
    }
    case PxGeometryType::eHEIGHTFIELD:
    {
        const PxHeightFieldGeometry& h = static_cast<const PxHeightFieldGeometry&>(g);
        return h.heightField != nullptr && std::isfinite(h.heightScale) && h.heightScale > 0.0f &&
               std::isfinite(h.rowScale) && h.rowScale > 0.0f && std::isfinite(h.columnScale) && h.columnScale > 0.0f &&
               WithinReach(float(h.heightField->mData->rows) * h.rowScale) &&
               WithinReach(float(h.heightField->mData->columns) * h.columnScale) && WithinReach(32768.0f * h.heightScale);
    }
    default:
        return false;
    }
}

void StoreGeometry(PxShapeData& s, const PxGeometry& g)
{
    // The shape holds a reference on its mesh; the new one is taken before the old one goes.
    AcquireMesh(g);
    ReleaseMesh(s.type, s.triangleMesh, s.convexMesh);
    ReleaseHeightField(s.heightField.heightField);
    s.heightField.heightField = nullptr;
    s.triangleMesh = nullptr;
    s.convexMesh = nullptr;
    s.type = g.getType();
    if (s.type == PxGeometryType::eCONVEXMESH)
    {
        const PxConvexMeshGeometry& m = static_cast<const PxConvexMeshGeometry&>(g);
        s.convexMesh = m.convexMesh;
        s.meshScale = m.scale;
        s.boxHalfExtents = MeshHalfExtents(m.convexMesh->mData->vertices, m.scale.scale);
    }
    else if (s.type == PxGeometryType::eTRIANGLEMESH)
    {
        const PxTriangleMeshGeometry& m = static_cast<const PxTriangleMeshGeometry&>(g);
        s.triangleMesh = m.triangleMesh;
        s.meshScale = m.scale;
        s.boxHalfExtents = MeshHalfExtents(m.triangleMesh->mData->vertices, m.scale.scale);
    }
    else if (s.type == PxGeometryType::eHEIGHTFIELD)
    {
        const PxHeightFieldGeometry& h = static_cast<const PxHeightFieldGeometry&>(g);
        s.heightField = h;
        const PxHeightFieldData& d = *h.heightField->mData;
        const float floor = 1e-4f;
        s.boxHalfExtents = PxVec3(std::max(0.5f * float(d.rows - 1) * h.rowScale, floor),
                                  std::max(0.5f * float(d.maxHeight - d.minHeight) * h.heightScale, floor),
                                  std::max(0.5f * float(d.columns - 1) * h.columnScale, floor));
    }
    else if (s.type == PxGeometryType::eBOX)
        s.boxHalfExtents = static_cast<const PxBoxGeometry&>(g).halfExtents;
    else if (s.type == PxGeometryType::eSPHERE)
        s.radius = static_cast<const PxSphereGeometry&>(g).radius;
    else
    {
        s.radius = static_cast<const PxCapsuleGeometry&>(g).radius;
        s.halfHeight = static_cast<const PxCapsuleGeometry&>(g).halfHeight;
    }
}

void ReleaseShapeObjects(PxShapeData& s)
{
    ReleaseMesh(s.type, s.triangleMesh, s.convexMesh);
    ReleaseHeightField(s.heightField.heightField);
    s.heightField.heightField = nullptr;
    s.triangleMesh = nullptr;
    s.convexMesh = nullptr;
    delete s.ghost;
    s.ghost = nullptr;
    delete s.btShape;
    s.btShape = nullptr;
    delete s.terrain;
    s.terrain = nullptr;
}

bool IsTrigger(const PxShapeData& s)
{
    return (s.flags & PxShapeFlag::eTRIGGER_SHAPE) != 0;
}
} // namespace

PxGeometryType::Enum PxShape::getGeometryType() const
{
    return mData->type;
}
bool PxShape::getConvexMeshGeometry(PxConvexMeshGeometry& out) const
{
    if (mData->type != PxGeometryType::eCONVEXMESH)
        return false;
    out = PxConvexMeshGeometry(mData->convexMesh, mData->meshScale);
    return true;
}
bool PxShape::getTriangleMeshGeometry(PxTriangleMeshGeometry& out) const
{
    if (mData->type != PxGeometryType::eTRIANGLEMESH)
        return false;
    out = PxTriangleMeshGeometry(mData->triangleMesh, mData->meshScale);
    return true;
}
bool PxShape::getHeightFieldGeometry(PxHeightFieldGeometry& out) const
{
    if (mData->type != PxGeometryType::eHEIGHTFIELD)
        return false;
    out = mData->heightField;
    return true;
}
bool PxShape::getBoxGeometry(PxBoxGeometry& out) const
{
    if (mData->type != PxGeometryType::eBOX)
        return false;
    out.halfExtents = mData->boxHalfExtents;
    return true;
}
bool PxShape::getSphereGeometry(PxSphereGeometry& out) const
{
    if (mData->type != PxGeometryType::eSPHERE)
        return false;
    out.radius = mData->radius;
    return true;
}
bool PxShape::getCapsuleGeometry(PxCapsuleGeometry& out) const
{
    if (mData->type != PxGeometryType::eCAPSULE)
        return false;
    out.radius = mData->radius;
    out.halfHeight = mData->halfHeight;
    return true;
}
void PxShape::setGeometry(const PxGeometry& geometry)
{
    if (geometry.getType() != mData->type || !GeometryIsValid(geometry))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::setGeometry: invalid geometry", __FILE__, __LINE__);
        return;
    }
    StoreGeometry(*mData, geometry);
    RebuildActorShapes(*mData->actor);
}
void PxShape::setLocalPose(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::setLocalPose: pose is not valid.", __FILE__, __LINE__);
        return;
    }
    mData->localPose = pose;
    mData->localIdentity = pose.p.x == 0.0f && pose.p.y == 0.0f && pose.p.z == 0.0f && pose.q.x == 0.0f &&
                           pose.q.y == 0.0f && pose.q.z == 0.0f && pose.q.w == 1.0f;
    RebuildActorShapes(*mData->actor);
}
PxTransform PxShape::getLocalPose() const
{
    return mData->localPose;
}
void PxShape::setSimulationFilterData(const PxFilterData& data)
{
    mData->simFilter = data;
    // Writing the filter data makes the pairs of the shape's actor be filtered again.
    RefreshActorPairs(*mData->actor);
}
PxFilterData PxShape::getSimulationFilterData() const
{
    return mData->simFilter;
}
void PxShape::setQueryFilterData(const PxFilterData& data)
{
    mData->queryFilter = data;
}
PxFilterData PxShape::getQueryFilterData() const
{
    return mData->queryFilter;
}
void PxShape::setFlags(PxU32 flags)
{
    if ((flags & PxShapeFlag::eTRIGGER_SHAPE) != 0 && (flags & PxShapeFlag::eSIMULATION_SHAPE) != 0)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER,
                  "PxShape::setFlags: a shape cannot be a simulation shape and a trigger at once", __FILE__, __LINE__);
        return;
    }
    const bool changed = flags != mData->flags;
    mData->flags = flags;
    if (changed)
        RebuildActorShapes(*mData->actor);
}
void PxShape::setFlag(PxShapeFlag::Enum flag, bool on)
{
    setFlags(on ? (mData->flags | PxU32(flag)) : (mData->flags & ~PxU32(flag)));
}
PxU32 PxShape::getFlags() const
{
    return mData->flags;
}
void PxShape::setContactOffset(float offset)
{
    if (!std::isfinite(offset) || offset < 0.0f || offset <= mData->restOffset)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::setContactOffset: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->contactOffset = offset;
}
float PxShape::getContactOffset() const
{
    return mData->contactOffset;
}
void PxShape::setRestOffset(float offset)
{
    if (!std::isfinite(offset) || offset >= mData->contactOffset)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::setRestOffset: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->restOffset = offset;
}
float PxShape::getRestOffset() const
{
    return mData->restOffset;
}
void PxShape::setMaterials(PxMaterial* const* materials, PxU16 count)
{
    if (materials == nullptr || count == 0 || materials[0] == nullptr)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::setMaterials: material list is empty", __FILE__, __LINE__);
        return;
    }
    mData->material = materials[0];
}
PxMaterial* PxShape::getMaterial() const
{
    return mData->material;
}
PxRigidActor* PxShape::getActor() const
{
    return mData->actor;
}
PxBounds3 PxShape::getWorldBounds(float inflation) const
{
    const PxTransform world = mData->actor->getGlobalPose() * mData->localPose;
    btVector3 mn, mx;
    mData->btShape->getAabb(ToBt(world), mn, mx);
    const btVector3 center = (mn + mx) * 0.5f;
    const btVector3 half = (mx - mn) * 0.5f * inflation;
    PxBounds3 b;
    b.minimum = FromBt(center - half);
    b.maximum = FromBt(center + half);
    return b;
}

bool PxShape::raycast(const PxVec3& origin, const PxVec3& unitDirection, float maxDistance, PxRaycastHit& hit) const
{
    if (!origin.isFinite() || !unitDirection.isFinite() || std::isnan(maxDistance) || maxDistance < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxShape::raycast: invalid ray", __FILE__, __LINE__);
        return false;
    }
    const PxTransform world = mData->actor->getGlobalPose() * mData->localPose;
    // The ray is cut where it leaves the shape's reach: Bullet's casts lose precision over
    // astronomically long rays, and nothing lies beyond the bounds.
    const PxBounds3 bounds = getWorldBounds(1.0f);
    const PxVec3 center = (bounds.minimum + bounds.maximum) * 0.5f;
    const float reach = (center - origin).magnitude() + (bounds.maximum - bounds.minimum).magnitude() + 1.0f;
    const float length = maxDistance < reach ? maxDistance : reach;
    if (!(length > 0.0f))
        return false;
    const btVector3 from = ToBt(origin);
    const btVector3 to = ToBt(origin + unitDirection * length);
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    btTransform fromTransform, toTransform;
    fromTransform.setIdentity();
    toTransform.setIdentity();
    fromTransform.setOrigin(from);
    toTransform.setOrigin(to);
    btCollisionWorld::rayTestSingle(fromTransform, toTransform, PxKitAccess::Actor(mData->actor)->object, mData->btShape, ToBt(world),
                                    result);
    if (!result.hasHit())
        return false;
    hit.distance = result.m_closestHitFraction * length;
    hit.position = FromBt(result.m_hitPointWorld);
    hit.normal = FromBt(result.m_hitNormalWorld.normalized());
    return true;
}

// ---- actors -------------------------------------------------------------------------------

void RebuildActorShapes(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    // Cached pair state refers to the shapes about to be replaced.
    RefreshActorPairs(actor);
    while (d.compound->getNumChildShapes() > 0)
        d.compound->removeChildShapeByIndex(d.compound->getNumChildShapes() - 1);
    const PxTransform cmassInverse = d.cmassLocalPose.getInverse();
    PxShapeData* single = nullptr;
    int solid = 0;
    for (PxShape* shape : d.shapes)
    {
        PxShapeData& s = *PxKitAccess::Shape(shape);
        // The geometry may have changed: the Bullet shape is made again.
        btHeightfieldTerrainShape* terrain = nullptr;
        btCollisionShape* fresh = MakeBulletShape(s, terrain);
        fresh->setUserPointer(shape);
        // Contacts name the terrain itself, not its wrapper.
        if (terrain != nullptr)
            terrain->setUserPointer(shape);
        if (s.ghost != nullptr)
            s.ghost->setCollisionShape(fresh);
        delete s.btShape;
        delete s.terrain;
        s.btShape = fresh;
        s.terrain = terrain;
        if (IsTrigger(s))
        {
            if (s.ghost == nullptr)
            {
                s.ghost = new btCollisionObject();
                s.ghost->setCollisionShape(s.btShape);
                s.ghost->setUserPointer(shape);
                s.ghost->setUserIndex(kPxTriggerObject);
                s.ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                           (d.dynamic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                                      : btCollisionObject::CF_STATIC_OBJECT));
                s.ghost->setActivationState(DISABLE_DEACTIVATION);
                if (d.scene != nullptr)
                {
                    PxSceneData& sd = *PxKitAccess::Scene(d.scene);
                    const bool moving = d.dynamic && (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) == 0;
                    sd.world->addCollisionObject(s.ghost,
                                                 moving ? int(btBroadphaseProxy::DefaultFilter) : int(btBroadphaseProxy::StaticFilter),
                                                 moving ? int(btBroadphaseProxy::AllFilter)
                                                        : int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter));
                }
            }
            continue;
        }
        if (s.ghost != nullptr)
        {
            if (d.scene != nullptr)
                PxKitAccess::Scene(d.scene)->world->removeCollisionObject(s.ghost);
            delete s.ghost;
            s.ghost = nullptr;
        }
        d.compound->addChildShape(ToBt(cmassInverse * s.localPose), s.btShape);
        single = &s;
        ++solid;
    }
    if (solid == 0)
    {
        // An actor without solid shapes still needs bounds; the placeholder never collides.
        if (d.placeholder == nullptr)
            d.placeholder = new btEmptyShape();
        d.compound->addChildShape(btTransform::getIdentity(), d.placeholder);
    }
    d.compound->recalculateLocalAabb();
    // One solid shape at the body's frame collides as itself: Bullet's compound pairs cost more.
    btCollisionShape* used = d.compound;
    if (solid == 1)
    {
        const PxTransform local = cmassInverse * single->localPose;
        if (local.p.magnitude() < 1e-6f && std::fabs(local.q.w) > 1.0f - 1e-7f)
            used = single->btShape;
    }
    d.object->setCollisionShape(used);
    SyncActorObjects(actor);
    RefreshActorPairs(actor);
}

void SyncActorObjects(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    const btTransform bodyTransform = ToBt(d.pose * d.cmassLocalPose);
    d.object->setWorldTransform(bodyTransform);
    d.object->setInterpolationWorldTransform(bodyTransform);
    for (PxShape* shape : d.shapes)
    {
        PxShapeData& s = *PxKitAccess::Shape(shape);
        if (s.ghost != nullptr)
        {
            const btTransform t = ToBt(d.pose * s.localPose);
            s.ghost->setWorldTransform(t);
            s.ghost->setInterpolationWorldTransform(t);
        }
    }
    if (d.scene != nullptr)
    {
        btDiscreteDynamicsWorld* world = PxKitAccess::Scene(d.scene)->world;
        if (d.object->getBroadphaseHandle() != nullptr)
            world->updateSingleAabb(d.object);
        for (PxShape* shape : d.shapes)
        {
            PxShapeData& s = *PxKitAccess::Shape(shape);
            if (s.ghost != nullptr && s.ghost->getBroadphaseHandle() != nullptr)
                world->updateSingleAabb(s.ghost);
        }
    }
}

void RefreshActorPairs(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    if (d.scene == nullptr)
        return;
    PxSceneData& sd = *PxKitAccess::Scene(d.scene);
    btOverlappingPairCache* cache = sd.world->getBroadphase()->getOverlappingPairCache();
    if (d.object->getBroadphaseHandle() != nullptr)
        cache->cleanProxyFromPairs(d.object->getBroadphaseHandle(), sd.dispatcher);
    for (PxShape* shape : d.shapes)
    {
        PxShapeData& s = *PxKitAccess::Shape(shape);
        if (s.ghost != nullptr && s.ghost->getBroadphaseHandle() != nullptr)
            cache->cleanProxyFromPairs(s.ghost->getBroadphaseHandle(), sd.dispatcher);
    }
}

void PxRigidActor::release()
{
    PxActorData* d = mData;
    DetachActorJoints(*this, true);
    if (d->scene != nullptr)
        d->scene->removeActor(*this, false);
    for (PxShape* shape : d->shapes)
    {
        PxShapeData* s = PxKitAccess::Shape(shape);
        ReleaseShapeObjects(*s);
        --PxKitAccess::ShapeCount(d->physics);
        KitDelete(s);
        KitDelete(shape);
    }
    d->shapes.clear();
    delete d->object;
    delete d->compound;
    delete d->placeholder;
    PxKitAccess::Physics(d->physics)->actors.erase(this);
    KitDelete(d);
    mData = nullptr;
    if (getType() == PxActorType::eRIGID_DYNAMIC)
        KitDelete(static_cast<PxRigidDynamic*>(this));
    else
        KitDelete(static_cast<PxRigidStatic*>(this));
}

PxActorType::Enum PxRigidActor::getType() const
{
    // A released actor answers static; callers never ask one.
    return mData != nullptr && mData->dynamic ? PxActorType::eRIGID_DYNAMIC : PxActorType::eRIGID_STATIC;
}
PxScene* PxRigidActor::getScene() const
{
    return mData->scene;
}
PxTransform PxRigidActor::getGlobalPose() const
{
    return mData->pose;
}
void PxRigidActor::setGlobalPose(const PxTransform& pose, bool autowake)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidActor::setGlobalPose: pose is not valid.", __FILE__, __LINE__);
        return;
    }
    mData->pose = pose;
    SyncActorObjects(*this);
    if (mData->dynamic && autowake && mData->scene != nullptr)
        static_cast<PxRigidDynamic*>(this)->wakeUp();
}
PxShape* PxRigidActor::createShape(const PxGeometry& geometry, PxMaterial& material, PxU32 flags)
{
    if (!GeometryIsValid(geometry))
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidActor::createShape: geometry is not valid", __FILE__, __LINE__);
        return nullptr;
    }
    if (PxKitAccess::ShapeCount(mData->physics) >= kPxMaxShapes)
    {
        KitReport(PxErrorCode::eOUT_OF_MEMORY, "PxRigidActor::createShape: too many shapes", __FILE__, __LINE__);
        return nullptr;
    }
    PxShape* shape = KitNew<PxShape>();
    PxShapeData* s = KitNew<PxShapeData>();
    shape->mData = s;
    s->actor = this;
    StoreGeometry(*s, geometry);
    s->material = &material;
    s->flags = flags & ~PxU32(PxShapeFlag::eTRIGGER_SHAPE);
    if ((flags & PxShapeFlag::eTRIGGER_SHAPE) != 0)
        s->flags = (flags & ~PxU32(PxShapeFlag::eSIMULATION_SHAPE)) | PxShapeFlag::eTRIGGER_SHAPE;
    ++PxKitAccess::ShapeCount(mData->physics);
    mData->shapes.push_back(shape);
    RebuildActorShapes(*this);
    if (mData->dynamic)
        ApplyBodyMassProperties(*this);
    return shape;
}
void PxRigidActor::detachShape(PxShape& shape, bool)
{
    PxActorData& d = *mData;
    for (size_t i = 0; i < d.shapes.size(); ++i)
    {
        if (d.shapes[i] != &shape)
            continue;
        PxShapeData* s = PxKitAccess::Shape(&shape);
        if (d.scene != nullptr)
        {
            ForgetShapePairs(*d.scene, &shape);
            if (s->ghost != nullptr)
                PxKitAccess::Scene(d.scene)->world->removeCollisionObject(s->ghost);
        }
        d.shapes.erase(d.shapes.begin() + long(i));
        RebuildActorShapes(*this);
        ReleaseShapeObjects(*s);
        --PxKitAccess::ShapeCount(d.physics);
        KitDelete(s);
        KitDelete(&shape);
        if (d.dynamic)
        {
            ApplyBodyMassProperties(*this);
            if (d.scene != nullptr)
                static_cast<PxRigidDynamic*>(this)->wakeUp();
        }
        return;
    }
    KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidActor::detachShape: shape is not attached to this actor", __FILE__,
              __LINE__);
}
PxU32 PxRigidActor::getNbShapes() const
{
    return PxU32(mData->shapes.size());
}
PxU32 PxRigidActor::getShapes(PxShape** buffer, PxU32 bufferSize, PxU32 startIndex) const
{
    PxU32 written = 0;
    for (PxU32 i = startIndex; i < mData->shapes.size() && written < bufferSize; ++i)
        buffer[written++] = mData->shapes[i];
    return written;
}

// ---- dynamic actors -----------------------------------------------------------------------

namespace
{
btRigidBody* BodyOf(const PxRigidActor* actor)
{
    return static_cast<btRigidBody*>(PxKitAccess::Actor(actor)->object);
}
bool IsKinematic(const PxActorData& d)
{
    return (d.bodyFlags & PxRigidBodyFlag::eKINEMATIC) != 0;
}
} // namespace

void ApplyBodyMassProperties(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    btRigidBody* body = BodyOf(&actor);
    const bool kinematic = IsKinematic(d);
    const bool inScene = d.scene != nullptr;
    btDiscreteDynamicsWorld* world = inScene ? PxKitAccess::Scene(d.scene)->world : nullptr;
    const bool wasKinematic = (body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
    if (inScene && wasKinematic != kinematic)
        RemoveActorObjects(*d.scene, actor);
    int flags = body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (kinematic)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    if (kinematic)
        body->setMassProps(0.0f, btVector3(0, 0, 0));
    else
        body->setMassProps(d.mass, ToBt(d.inertia));
    body->updateInertiaTensor();
    const bool noGravity = (d.actorFlags & PxActorFlag::eDISABLE_GRAVITY) != 0;
    body->setFlags(noGravity ? (body->getFlags() | BT_DISABLE_WORLD_GRAVITY) : (body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY));
    if (noGravity || kinematic)
        body->setGravity(btVector3(0, 0, 0));
    else if (world != nullptr)
        body->setGravity(world->getGravity());
    if (inScene && wasKinematic != kinematic)
        AddActorObjects(*d.scene, actor);
}

PxVec3 PxRigidDynamic::getLinearVelocity() const
{
    return FromBt(BodyOf(this)->getLinearVelocity());
}
void PxRigidDynamic::setLinearVelocity(const PxVec3& v, bool autowake)
{
    if (!v.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setLinearVelocity: velocity is not valid.", __FILE__,
                  __LINE__);
        return;
    }
    BodyOf(this)->setLinearVelocity(ToBt(v));
    if (autowake && mData->scene != nullptr && v.magnitude() > 0.0f)
        wakeUp();
}
PxVec3 PxRigidDynamic::getAngularVelocity() const
{
    return FromBt(BodyOf(this)->getAngularVelocity());
}
void PxRigidDynamic::setAngularVelocity(const PxVec3& v, bool autowake)
{
    if (!v.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setAngularVelocity: velocity is not valid.", __FILE__,
                  __LINE__);
        return;
    }
    BodyOf(this)->setAngularVelocity(ToBt(v));
    if (autowake && mData->scene != nullptr && v.magnitude() > 0.0f)
        wakeUp();
}
float PxRigidDynamic::getMass() const
{
    return mData->mass;
}
void PxRigidDynamic::setMass(float mass)
{
    if (!std::isfinite(mass) || mass < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setMass: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->mass = mass;
    ApplyBodyMassProperties(*this);
}
PxVec3 PxRigidDynamic::getMassSpaceInertiaTensor() const
{
    return mData->inertia;
}
void PxRigidDynamic::setMassSpaceInertiaTensor(const PxVec3& inertia)
{
    if (!inertia.isFinite() || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setMassSpaceInertiaTensor: invalid inertia", __FILE__,
                  __LINE__);
        return;
    }
    mData->inertia = inertia;
    ApplyBodyMassProperties(*this);
}
PxTransform PxRigidDynamic::getCMassLocalPose() const
{
    return mData->cmassLocalPose;
}
void PxRigidDynamic::setCMassLocalPose(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setCMassLocalPose: pose is not valid.", __FILE__,
                  __LINE__);
        return;
    }
    // The body frame moves with the centre of mass; the actor frame stays where it is.
    btRigidBody* body = BodyOf(this);
    const btVector3 v = body->getLinearVelocity();
    const btVector3 w = body->getAngularVelocity();
    mData->cmassLocalPose = pose;
    RebuildActorShapes(*this);
    body->setLinearVelocity(v);
    body->setAngularVelocity(w);
}
float PxRigidDynamic::getLinearDamping() const
{
    return mData->linearDamping;
}
void PxRigidDynamic::setLinearDamping(float damping)
{
    if (!std::isfinite(damping) || damping < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setLinearDamping: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->linearDamping = damping;
}
float PxRigidDynamic::getAngularDamping() const
{
    return mData->angularDamping;
}
void PxRigidDynamic::setAngularDamping(float damping)
{
    if (!std::isfinite(damping) || damping < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setAngularDamping: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->angularDamping = damping;
}
float PxRigidDynamic::getMaxAngularVelocity() const
{
    return mData->maxAngularVelocity;
}
void PxRigidDynamic::setMaxAngularVelocity(float v)
{
    if (!std::isfinite(v) || v < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setMaxAngularVelocity: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->maxAngularVelocity = v;
}
float PxRigidDynamic::getMaxDepenetrationVelocity() const
{
    return mData->maxDepenetrationVelocity;
}
void PxRigidDynamic::setMaxDepenetrationVelocity(float v)
{
    if (!std::isfinite(v) || v <= 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setMaxDepenetrationVelocity: invalid float", __FILE__,
                  __LINE__);
        return;
    }
    mData->maxDepenetrationVelocity = v;
}
float PxRigidDynamic::getSleepThreshold() const
{
    return mData->sleepThreshold;
}
void PxRigidDynamic::setSleepThreshold(float threshold)
{
    if (!std::isfinite(threshold) || threshold < 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setSleepThreshold: invalid float", __FILE__, __LINE__);
        return;
    }
    mData->sleepThreshold = threshold;
    // The threshold is kinetic energy per unit mass: speed = sqrt(2 e).
    const float speed = std::sqrt(2.0f * threshold);
    BodyOf(this)->setSleepingThresholds(speed, speed);
}
void PxRigidDynamic::setSolverIterationCounts(PxU32 positionIters, PxU32 velocityIters)
{
    if (positionIters < 1 || positionIters > 255 || velocityIters < 1 || velocityIters > 255)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setSolverIterationCounts: count out of range", __FILE__,
                  __LINE__);
        return;
    }
    mData->positionIterations = positionIters;
    mData->velocityIterations = velocityIters;
}
void PxRigidDynamic::getSolverIterationCounts(PxU32& positionIters, PxU32& velocityIters) const
{
    positionIters = mData->positionIterations;
    velocityIters = mData->velocityIterations;
}
bool PxRigidDynamic::isSleeping() const
{
    if (mData->scene == nullptr)
        return true;
    const int state = BodyOf(this)->getActivationState();
    return state == ISLAND_SLEEPING;
}
void PxRigidDynamic::wakeUp()
{
    if (mData->scene == nullptr)
        return;
    btRigidBody* body = BodyOf(this);
    if (body->getActivationState() != DISABLE_DEACTIVATION)
        body->setActivationState(ACTIVE_TAG);
    body->setDeactivationTime(0.0f);
}
void PxRigidDynamic::putToSleep()
{
    if (mData->scene == nullptr || IsKinematic(*mData))
        return;
    btRigidBody* body = BodyOf(this);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->setActivationState(ISLAND_SLEEPING);
}
void PxRigidDynamic::setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool on)
{
    const PxU32 before = mData->bodyFlags;
    mData->bodyFlags = on ? (before | PxU32(flag)) : (before & ~PxU32(flag));
    if (flag == PxRigidBodyFlag::eKINEMATIC && before != mData->bodyFlags)
    {
        mData->hasTarget = false;
        btRigidBody* body = BodyOf(this);
        if (on)
        {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
        }
        ApplyBodyMassProperties(*this);
        body->setActivationState(on ? DISABLE_DEACTIVATION : ACTIVE_TAG);
        if (!on)
            body->forceActivationState(ACTIVE_TAG);
    }
    if (flag == PxRigidBodyFlag::eENABLE_CCD)
        ApplyBodyCcd(*this);
}
void ApplyBodyCcd(PxRigidActor& actor)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    if (!d.dynamic)
        return;
    const bool on = (d.bodyFlags & PxRigidBodyFlag::eENABLE_CCD) != 0 && d.scene != nullptr &&
                    (PxKitAccess::Scene(d.scene)->flags & PxSceneFlag::eENABLE_CCD) != 0;
    btRigidBody* body = static_cast<btRigidBody*>(d.object);
    btVector3 mn, mx;
    d.compound->getAabb(btTransform::getIdentity(), mn, mx);
    const btVector3 size = mx - mn;
    const float smallest = btMax(btScalar(1e-3), btMin(size.x(), btMin(size.y(), size.z())));
    body->setCcdMotionThreshold(on ? 0.5f * smallest : 0.0f);
    body->setCcdSweptSphereRadius(on ? 0.2f * smallest : 0.0f);
}

PxU32 PxRigidDynamic::getRigidBodyFlags() const
{
    return mData->bodyFlags;
}
void PxRigidDynamic::setActorFlag(PxActorFlag::Enum flag, bool on)
{
    mData->actorFlags = on ? (mData->actorFlags | PxU32(flag)) : (mData->actorFlags & ~PxU32(flag));
    ApplyBodyMassProperties(*this);
}
PxU32 PxRigidDynamic::getActorFlags() const
{
    return mData->actorFlags;
}
void PxRigidDynamic::setKinematicTarget(const PxTransform& destination)
{
    if (!destination.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::setKinematicTarget: destination is not valid.",
                  __FILE__, __LINE__);
        return;
    }
    if (!IsKinematic(*mData) || mData->scene == nullptr)
    {
        KitReport(PxErrorCode::eINVALID_OPERATION,
                  "PxRigidDynamic::setKinematicTarget: Body must be kinematic and in a scene!", __FILE__, __LINE__);
        return;
    }
    mData->hasTarget = true;
    mData->target = destination;
}
bool PxRigidDynamic::getKinematicTarget(PxTransform& target) const
{
    if (!mData->hasTarget)
        return false;
    target = mData->target;
    return true;
}
void PxRigidDynamic::addForce(const PxVec3& force, PxForceMode::Enum mode, bool autowake)
{
    if (!force.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::addForce: force is not valid.", __FILE__, __LINE__);
        return;
    }
    if (IsKinematic(*mData) || mData->scene == nullptr)
        return;
    btRigidBody* body = BodyOf(this);
    switch (mode)
    {
    case PxForceMode::eIMPULSE:
        body->applyCentralImpulse(ToBt(force));
        break;
    case PxForceMode::eVELOCITY_CHANGE:
        body->setLinearVelocity(body->getLinearVelocity() + ToBt(force));
        break;
    case PxForceMode::eACCELERATION:
        body->applyCentralForce(ToBt(force) * mData->mass);
        break;
    default:
        body->applyCentralForce(ToBt(force));
        break;
    }
    if (autowake)
        wakeUp();
}
void PxRigidDynamic::addTorque(const PxVec3& torque, PxForceMode::Enum mode, bool autowake)
{
    if (!torque.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidDynamic::addTorque: torque is not valid.", __FILE__, __LINE__);
        return;
    }
    if (IsKinematic(*mData) || mData->scene == nullptr)
        return;
    btRigidBody* body = BodyOf(this);
    const btVector3 t = ToBt(torque);
    switch (mode)
    {
    case PxForceMode::eIMPULSE:
        body->applyTorqueImpulse(t);
        break;
    case PxForceMode::eVELOCITY_CHANGE:
        body->setAngularVelocity(body->getAngularVelocity() + t);
        break;
    case PxForceMode::eACCELERATION:
    {
        // Acceleration through the world inertia tensor.
        const btMatrix3x3& invI = body->getInvInertiaTensorWorld();
        btMatrix3x3 I = invI.inverse();
        body->applyTorque(I * t);
        break;
    }
    default:
        body->applyTorque(t);
        break;
    }
    if (autowake)
        wakeUp();
}
void PxRigidDynamic::addForceAtPos(const PxVec3& force, const PxVec3& position, PxForceMode::Enum mode, bool autowake)
{
    if (!force.isFinite() || !position.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidBodyExt::addForceAtPos: force is not valid.", __FILE__, __LINE__);
        return;
    }
    if (IsKinematic(*mData) || mData->scene == nullptr)
        return;
    btRigidBody* body = BodyOf(this);
    const btVector3 rel = ToBt(position) - body->getCenterOfMassPosition();
    if (mode == PxForceMode::eIMPULSE)
        body->applyImpulse(ToBt(force), rel);
    else
        body->applyForce(ToBt(force), rel);
    if (autowake)
        wakeUp();
}
PxVec3 PxRigidDynamic::getVelocityAtPos(const PxVec3& position) const
{
    btRigidBody* body = BodyOf(this);
    return FromBt(body->getVelocityInLocalPoint(ToBt(position) - body->getCenterOfMassPosition()));
}

namespace
{
// Mass properties of one simulation shape in its own frame: volume and inertia per unit density,
// in double: a shape a float holds (a radius of 1e30) can still have a volume or inertia no float
// holds, which Bullet would spread as NaN to every body it touches.
struct UnitMass
{
    double volume = 0.0;
    double inertia[3] = {0.0, 0.0, 0.0};
};
UnitMass ShapeUnitMass(const PxShapeData& s)
{
    const double pi = 3.14159265358979323846;
    UnitMass u;
    switch (s.type)
    {
    case PxGeometryType::eSPHERE:
    {
        const double r = s.radius;
        u.volume = 4.0 / 3.0 * pi * r * r * r;
        u.inertia[0] = u.inertia[1] = u.inertia[2] = 0.4 * u.volume * r * r;
        break;
    }
    case PxGeometryType::eCAPSULE:
    {
        const double r = s.radius, length = 2.0 * double(s.halfHeight);
        const double cylinder = pi * r * r * length;
        const double spheres = 4.0 / 3.0 * pi * r * r * r;
        u.volume = cylinder + spheres;
        u.inertia[0] = cylinder * r * r * 0.5 + spheres * 0.4 * r * r;
        u.inertia[1] = u.inertia[2] = cylinder * (length * length / 12.0 + r * r * 0.25) +
                                      spheres * (0.4 * r * r + length * length * 0.25 + 0.375 * length * r);
        break;
    }
    default:
    {
        const double x = s.boxHalfExtents.x, y = s.boxHalfExtents.y, z = s.boxHalfExtents.z;
        u.volume = 8.0 * x * y * z;
        const double k = u.volume / 3.0;
        u.inertia[0] = k * (y * y + z * z);
        u.inertia[1] = k * (x * x + z * z);
        u.inertia[2] = k * (x * x + y * y);
        break;
    }
    }
    return u;
}

bool FitsFloat(double v)
{
    return std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max());
}

// Sets mass, centre of mass and principal inertia from the simulation shapes at `density`,
// or scaled to `totalMass` when it is positive. Properties a float cannot hold are refused
// (reported, the body's mass properties kept) rather than handed to the solver.
bool ComputeMassProperties(PxRigidDynamic& actor, float density, float totalMass, const PxVec3* fixedCenter)
{
    PxActorData& d = *PxKitAccess::Actor(&actor);
    double volumeSum = 0.0;
    double weighted[3] = {0.0, 0.0, 0.0};
    for (PxShape* shape : d.shapes)
    {
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        if ((s.flags & PxShapeFlag::eSIMULATION_SHAPE) == 0)
            continue;
        const double v = ShapeUnitMass(s).volume;
        volumeSum += v;
        weighted[0] += double(s.localPose.p.x) * v;
        weighted[1] += double(s.localPose.p.y) * v;
        weighted[2] += double(s.localPose.p.z) * v;
    }
    if (!(volumeSum > 0.0))
        return false;
    const double rho = totalMass > 0.0f ? double(totalMass) / volumeSum : double(density);
    double center[3];
    for (int k = 0; k < 3; ++k)
        center[k] = fixedCenter != nullptr ? double((&fixedCenter->x)[k]) : weighted[k] / volumeSum;
    double tensor[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (PxShape* shape : d.shapes)
    {
        const PxShapeData& s = *PxKitAccess::Shape(shape);
        if ((s.flags & PxShapeFlag::eSIMULATION_SHAPE) == 0)
            continue;
        const UnitMass u = ShapeUnitMass(s);
        const double m = u.volume * rho;
        const btMatrix3x3 rot(ToBt(s.localPose.q));
        const double r[3] = {double(s.localPose.p.x) - center[0], double(s.localPose.p.y) - center[1],
                             double(s.localPose.p.z) - center[2]};
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
            {
                double rotated = 0.0;
                for (int k = 0; k < 3; ++k)
                    rotated += double(rot[row][k]) * u.inertia[k] * rho * double(rot[col][k]);
                tensor[row][col] += rotated + ((row == col ? r2 : 0.0) - r[row] * r[col]) * m;
            }
    }
    bool representable = FitsFloat(volumeSum * rho);
    for (int row = 0; row < 3; ++row)
    {
        representable = representable && FitsFloat(center[row]);
        for (int col = 0; col < 3; ++col)
            representable = representable && FitsFloat(tensor[row][col]);
    }
    if (!representable)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER,
                  "PxRigidBodyExt::updateMassAndInertia: the shapes' mass properties exceed the float range", __FILE__,
                  __LINE__);
        return false;
    }
    btMatrix3x3 diagonal;
    for (int row = 0; row < 3; ++row)
        diagonal[row].setValue(btScalar(tensor[row][0]), btScalar(tensor[row][1]), btScalar(tensor[row][2]));
    btMatrix3x3 axes;
    axes.setIdentity();
    diagonal.diagonalize(axes, 1e-6f, 32);
    btQuaternion q;
    axes.getRotation(q);
    const PxVec3 inertia(diagonal[0][0], diagonal[1][1], diagonal[2][2]);
    if (!inertia.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER,
                  "PxRigidBodyExt::updateMassAndInertia: the shapes' mass properties exceed the float range", __FILE__,
                  __LINE__);
        return false;
    }
    d.mass = float(volumeSum * rho);
    d.inertia = inertia;
    actor.setCMassLocalPose(PxTransform(PxVec3(float(center[0]), float(center[1]), float(center[2])), FromBt(q.normalized())));
    ApplyBodyMassProperties(actor);
    return true;
}
} // namespace

bool PxRigidDynamic::updateMassAndInertia(float density, const PxVec3* massLocalPose)
{
    if (!std::isfinite(density) || density <= 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidBodyExt::updateMassAndInertia: density must be positive",
                  __FILE__, __LINE__);
        return false;
    }
    return ComputeMassProperties(*this, density, 0.0f, massLocalPose);
}
bool PxRigidDynamic::setMassAndUpdateInertia(float mass, const PxVec3* massLocalPose)
{
    if (!std::isfinite(mass) || mass <= 0.0f)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxRigidBodyExt::setMassAndUpdateInertia: mass must be positive",
                  __FILE__, __LINE__);
        return false;
    }
    if (!ComputeMassProperties(*this, 1.0f, mass, massLocalPose))
    {
        mData->mass = mass;
        ApplyBodyMassProperties(*this);
        return false;
    }
    return true;
}
} // namespace physx
