// The kit's cloth over Bullet soft bodies: fabric cooking, the cloth world of a scene (a soft-rigid
// world of its own that holds the cloths and their collision shapes), and the constraints Bullet
// has no form for (motion and separation spheres, tethers, swept and virtual-particle collision,
// inertia scales, sleep), applied around each step.
#include "platform/physkit/PhysKitCloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include "platform/physkit/PhysKitInternal.h"

namespace physx
{
struct PxClothTether
{
    PxU32 anchor = 0xFFFFFFFFu; // none
    float length = 0.0f;
};

struct PxClothFabricData
{
    PxU32 particleCount = 0;
    std::vector<std::pair<PxU32, PxU32>> links[PxClothFabricPhaseType::eCOUNT];
    std::vector<PxClothTether> tethers; // one per particle
    bool valid = false;
};

struct PxClothWorld
{
    btSoftBodyRigidBodyCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btSoftRigidDynamicsWorld* world = nullptr;
    std::vector<PxCloth*> cloths;
};

struct PxClothData
{
    PxPhysics* physics = nullptr;
    PxClothFabric* fabric = nullptr;
    PxScene* scene = nullptr;
    btSoftBody* body = nullptr; // while in a scene
    bool inWorld = false;       // the body is stepped (not asleep)
    PxTransform pose, target;
    bool hasTarget = false;
    // The state while the cloth is in no scene (the cloth frame).
    std::vector<PxClothParticle> particles;
    std::vector<PxClothParticle> locked;
    PxClothParticleData lockData;
    bool lockedNow = false;
    std::vector<PxClothParticleMotionConstraint> motion;
    std::vector<PxClothParticleSeparationConstraint> separation;
    PxClothStretchConfig stretch[PxClothFabricPhaseType::eCOUNT];
    PxClothTetherConfig tether;
    PxU32 actorFlags = 0;
    PxU32 clothFlags = 0;
    PxVec3 damping;
    PxVec3 linearInertia = PxVec3(1.0f, 1.0f, 1.0f), angularInertia = PxVec3(1.0f, 1.0f, 1.0f);
    float friction = 0.0f, collisionMassScale = 0.0f;
    std::vector<PxU32> virtualIndices; // four per virtual particle
    std::vector<PxVec3> virtualWeights;
    float solverFrequency = 60.0f;
    float sleepVelocity = 0.0f;
    PxVec3 externalAcceleration;
    std::vector<PxClothCollisionSphere> spheres;
    std::vector<std::pair<PxU32, PxU32>> capsules;
    std::vector<btCollisionObject*> colliderObjects; // one per sphere not in a capsule, one per capsule
    std::vector<btCollisionShape*> colliderShapes;
    bool collidersDirty = true;
    bool sleeping = false;
    int calmSteps = 0;
    float lastStep = 1.0f / 60.0f;
};

namespace
{
// Steps below the sleep velocity before a cloth falls asleep.
const int kClothCalmStepsToSleep = 10;
// Node margin against collision shapes: small, so a cloth rests close to what it touches.
const float kClothNodeMargin = 0.02f;

PxVec3 ReadVec3(const PxBoundedData& d, PxU32 i)
{
    const float* f = reinterpret_cast<const float*>(static_cast<const char*>(d.data) + size_t(i) * d.stride);
    return PxVec3(f[0], f[1], f[2]);
}
float ReadFloat(const PxBoundedData& d, PxU32 i)
{
    float v;
    std::memcpy(&v, static_cast<const char*>(d.data) + size_t(i) * d.stride, sizeof v);
    return v;
}
PxU32 ReadIndex(const PxBoundedData& d, PxU32 triangle, PxU32 corner, bool sixteen)
{
    const char* row = static_cast<const char*>(d.data) + size_t(triangle) * d.stride;
    if (sixteen)
    {
        PxU16 v;
        std::memcpy(&v, row + corner * 2, 2);
        return v;
    }
    PxU32 v;
    std::memcpy(&v, row + corner * 4, 4);
    return v;
}

void FreeColliders(PxClothData& d, btSoftRigidDynamicsWorld* world)
{
    for (btCollisionObject* o : d.colliderObjects)
    {
        if (world != nullptr)
            world->removeCollisionObject(o);
        delete o;
    }
    for (btCollisionShape* s : d.colliderShapes)
        delete s;
    d.colliderObjects.clear();
    d.colliderShapes.clear();
    d.collidersDirty = true;
}

// Kinematic objects for the collision shapes at the cloth's frame: a sphere each, a two-sphere
// hull for each capsule (its spheres are not added again on their own).
void PlaceColliders(PxClothData& d, btSoftRigidDynamicsWorld& world, const PxTransform& frame)
{
    if (d.collidersDirty)
    {
        FreeColliders(d, &world);
        std::vector<bool> inCapsule(d.spheres.size(), false);
        for (const auto& c : d.capsules)
            if (c.first < d.spheres.size() && c.second < d.spheres.size())
            {
                inCapsule[c.first] = inCapsule[c.second] = true;
                const btVector3 centres[2] = {ToBt(d.spheres[c.first].pos), ToBt(d.spheres[c.second].pos)};
                const btScalar radii[2] = {std::max(d.spheres[c.first].radius, 1e-4f), std::max(d.spheres[c.second].radius, 1e-4f)};
                d.colliderShapes.push_back(new btMultiSphereShape(centres, radii, 2));
            }
        for (size_t i = 0; i < d.spheres.size(); ++i)
            if (!inCapsule[i])
            {
                btSphereShape* s = new btSphereShape(std::max(d.spheres[i].radius, 1e-4f));
                d.colliderShapes.push_back(s);
            }
        for (btCollisionShape* s : d.colliderShapes)
        {
            btCollisionObject* o = new btCollisionObject();
            o->setCollisionShape(s);
            o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            o->setFriction(d.friction);
            world.addCollisionObject(o);
            d.colliderObjects.push_back(o);
        }
        d.collidersDirty = false;
    }
    // Capsule shapes carry their centres; plain spheres sit at their own centre.
    size_t object = 0;
    std::vector<bool> inCapsule(d.spheres.size(), false);
    for (const auto& c : d.capsules)
        if (c.first < d.spheres.size() && c.second < d.spheres.size())
        {
            inCapsule[c.first] = inCapsule[c.second] = true;
            d.colliderObjects[object++]->setWorldTransform(ToBt(frame));
        }
    for (size_t i = 0; i < d.spheres.size(); ++i)
        if (!inCapsule[i])
            d.colliderObjects[object++]->setWorldTransform(ToBt(PxTransform(frame.transform(d.spheres[i].pos), frame.q)));
}

// The closest point of a collision shape (world space) to `p` and its radius there.
struct ClothShapeSample
{
    btVector3 centre;
    float radius;
};
void CollisionSamples(const PxClothData& d, const PxTransform& frame, const btVector3& p, std::vector<ClothShapeSample>& out)
{
    out.clear();
    std::vector<bool> inCapsule(d.spheres.size(), false);
    for (const auto& c : d.capsules)
    {
        if (c.first >= d.spheres.size() || c.second >= d.spheres.size())
            continue;
        inCapsule[c.first] = inCapsule[c.second] = true;
        const btVector3 a = ToBt(frame.transform(d.spheres[c.first].pos));
        const btVector3 b = ToBt(frame.transform(d.spheres[c.second].pos));
        const btVector3 ab = b - a;
        const float len2 = ab.length2();
        const float t = len2 > 0.0f ? btClamped((p - a).dot(ab) / len2, btScalar(0), btScalar(1)) : 0.0f;
        out.push_back({a + ab * t, d.spheres[c.first].radius * (1.0f - t) + d.spheres[c.second].radius * t});
    }
    for (size_t i = 0; i < d.spheres.size(); ++i)
        if (!inCapsule[i])
            out.push_back({ToBt(frame.transform(d.spheres[i].pos)), d.spheres[i].radius});
}

// Moves `x` out of every shape it is inside of; answers whether it moved.
bool PushOut(const PxClothData& d, const PxTransform& frame, btVector3& x, std::vector<ClothShapeSample>& scratch)
{
    CollisionSamples(d, frame, x, scratch);
    bool moved = false;
    for (const ClothShapeSample& s : scratch)
    {
        const btVector3 r = x - s.centre;
        const float dist = r.length();
        const float limit = s.radius + kClothNodeMargin;
        if (dist < limit)
        {
            x = s.centre + (dist > 1e-6f ? r / dist : btVector3(0, 1, 0)) * limit;
            moved = true;
        }
    }
    return moved;
}

// Swept test of the move from `from` to `to` against the spheres and capsules: the particle
// stops at the first surface it would cross.
void SweepParticle(const PxClothData& d, const PxTransform& frame, const btVector3& from, btVector3& to,
                   std::vector<ClothShapeSample>& scratch)
{
    const btVector3 move = to - from;
    const float len = move.length();
    if (len < 1e-7f)
        return;
    // Sample the shapes near the middle of the move (capsules give their closest axis point).
    CollisionSamples(d, frame, from + move * 0.5f, scratch);
    float best = 2.0f;
    btVector3 bestNormal;
    for (const ClothShapeSample& s : scratch)
    {
        const float r = s.radius + kClothNodeMargin;
        const btVector3 m = from - s.centre;
        const float b = m.dot(move), c = m.length2() - r * r;
        if (c <= 0.0f)
            continue; // started inside: the push-out handles it
        const float a = move.length2();
        const float disc = b * b - a * c;
        if (disc < 0.0f || b >= 0.0f)
            continue;
        const float t = (-b - std::sqrt(disc)) / a;
        if (t >= 0.0f && t <= 1.0f && t < best)
        {
            best = t;
            bestNormal = (from + move * t - s.centre).normalized();
        }
    }
    if (best <= 1.0f)
        to = from + move * best + bestNormal * 1e-4f;
}

void ApplyConfig(PxClothData& d)
{
    btSoftBody* sb = d.body;
    if (sb == nullptr)
        return;
    for (int p = 1; p < 4; ++p)
        sb->m_materials[p]->m_kLST = std::max(d.stretch[p].stiffness * d.stretch[p].stiffnessMultiplier, 1e-4f);
    sb->m_cfg.kDP = btClamped((d.damping.x + d.damping.y + d.damping.z) / 3.0f, 0.0f, 1.0f);
    sb->m_cfg.kDF = btClamped(d.friction, 0.0f, 1.0f);
    sb->updateConstants();
}

btSoftBody* BuildBody(PxClothData& d, btSoftRigidDynamicsWorld& world)
{
    const PxClothFabricData& f = *d.fabric->mData;
    const int n = int(d.particles.size());
    std::vector<btVector3> x(static_cast<size_t>(n));
    std::vector<btScalar> m(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        x[size_t(i)] = ToBt(d.pose.transform(d.particles[size_t(i)].pos));
        const float w = d.particles[size_t(i)].invWeight;
        m[size_t(i)] = w > 0.0f ? 1.0f / w : 0.0f;
    }
    btSoftBody* sb = new btSoftBody(&world.getWorldInfo(), n, x.data(), m.data());
    // Material 0 is Bullet's default; 1..3 are the vertical, horizontal and bending phases.
    for (int p = 1; p < 4; ++p)
        sb->appendMaterial();
    for (int p = 1; p < 4; ++p)
        for (const auto& l : f.links[p])
            sb->appendLink(int(l.first), int(l.second), sb->m_materials[p]);
    sb->getCollisionShape()->setMargin(kClothNodeMargin);
    sb->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
    sb->m_cfg.kCHR = 1.0f;
    sb->m_cfg.kKHR = 1.0f;
    sb->setUserPointer(nullptr);
    d.body = sb;
    ApplyConfig(d);
    return sb;
}

// Copies the body's nodes back into the cloth-frame particles (the cloth leaves its scene).
void SaveBody(PxClothData& d)
{
    if (d.body == nullptr)
        return;
    // One matrix for all nodes: cheaper than a quaternion rotation per node.
    const btTransform inv = ToBt(d.pose).inverse();
    for (int i = 0; i < d.body->m_nodes.size(); ++i)
        d.particles[size_t(i)].pos = FromBt(inv * d.body->m_nodes[i].m_x);
}

void DestroyBody(PxClothData& d, PxClothWorld* w)
{
    if (d.body == nullptr)
        return;
    SaveBody(d);
    if (w != nullptr && d.inWorld)
        w->world->removeSoftBody(d.body);
    FreeColliders(d, w != nullptr ? w->world : nullptr);
    delete d.body;
    d.body = nullptr;
    d.inWorld = false;
}

void SetAwake(PxClothData& d, bool awake)
{
    d.sleeping = !awake;
    d.calmSteps = 0;
    if (d.body == nullptr || d.scene == nullptr)
        return;
    PxClothWorld* w = PxKitAccess::Scene(d.scene)->clothWorld;
    if (awake && !d.inWorld)
    {
        w->world->addSoftBody(d.body);
        d.inWorld = true;
    }
    else if (!awake && d.inWorld)
    {
        for (int i = 0; i < d.body->m_nodes.size(); ++i)
            d.body->m_nodes[i].m_v.setZero();
        w->world->removeSoftBody(d.body);
        d.inWorld = false;
    }
}

// Before the step: the frame moves towards its target (particles follow by the inertia scale),
// forces for the external acceleration and for gravity switched off, colliders placed.
void PrepareCloth(PxClothData& d, PxClothWorld& w, float dt, const PxVec3& gravity)
{
    btSoftBody* sb = d.body;
    const PxTransform to = d.hasTarget ? d.target : d.pose;
    const PxTransform delta = to * d.pose.getInverse();
    const float keep = btClamped((d.linearInertia.x + d.linearInertia.y + d.linearInertia.z) / 3.0f, 0.0f, 1.0f);
    const btTransform moveBt = ToBt(delta);
    PxVec3 a = d.externalAcceleration;
    if ((d.actorFlags & PxClothActorFlag::eDISABLE_GRAVITY) != 0)
        a = a - gravity;
    for (int i = 0; i < sb->m_nodes.size(); ++i)
    {
        btSoftBody::Node& n = sb->m_nodes[i];
        const btVector3 carried = moveBt * n.m_x;
        n.m_x = n.m_im > 0.0f ? n.m_x + (carried - n.m_x) * (1.0f - keep) : carried;
        if (n.m_im > 0.0f && (a.x != 0.0f || a.y != 0.0f || a.z != 0.0f))
            sb->addForce(ToBt(a) / n.m_im, i);
    }
    d.pose = to;
    d.hasTarget = false;
    sb->m_cfg.piterations = ClothSolverIterations(d.solverFrequency, dt);
    PlaceColliders(d, *w.world, d.pose);
}

// After the step: the constraints of the stand-in's own, then the sleep test.
void FinishCloth(PxClothData& d, float dt)
{
    btSoftBody* sb = d.body;
    const PxClothFabricData& f = *d.fabric->mData;
    const float ivdt = dt > 0.0f ? 1.0f / dt : 0.0f;
    std::vector<ClothShapeSample> scratch;
    const bool anyShape = !d.spheres.empty();
    const bool swept = anyShape && (d.clothFlags & PxClothFlag::eSWEPT_CONTACT) != 0;
    float fastest = 0.0f;
    const btTransform poseBt = ToBt(d.pose);
    for (int i = 0; i < sb->m_nodes.size(); ++i)
    {
        btSoftBody::Node& n = sb->m_nodes[i];
        const btVector3 before = n.m_x;
        if (n.m_im > 0.0f && d.tether.stiffness > 0.0f && size_t(i) < f.tethers.size() && f.tethers[size_t(i)].anchor != 0xFFFFFFFFu)
        {
            const PxClothTether& t = f.tethers[size_t(i)];
            const btVector3 anchor = sb->m_nodes[int(t.anchor)].m_x;
            const btVector3 r = n.m_x - anchor;
            const float len = r.length(), limit = t.length * d.tether.stretchLimit;
            if (len > limit && len > 0.0f)
                n.m_x -= r / len * ((len - limit) * std::min(d.tether.stiffness, 1.0f));
        }
        if (size_t(i) < d.motion.size())
        {
            const PxClothParticleMotionConstraint& c = d.motion[size_t(i)];
            const btVector3 centre = poseBt * ToBt(c.pos);
            const btVector3 r = n.m_x - centre;
            const float len = r.length();
            if (c.radius <= 0.0f)
                n.m_x = centre;
            else if (len > c.radius)
                n.m_x = centre + r * (c.radius / len);
        }
        if (size_t(i) < d.separation.size())
        {
            const PxClothParticleSeparationConstraint& c = d.separation[size_t(i)];
            const btVector3 centre = poseBt * ToBt(c.pos);
            const btVector3 r = n.m_x - centre;
            const float len = r.length();
            if (len < c.radius)
                n.m_x = centre + (len > 1e-6f ? r / len : btVector3(0, 1, 0)) * c.radius;
        }
        if (n.m_im > 0.0f && swept)
            SweepParticle(d, d.pose, n.m_q, n.m_x, scratch);
        if (n.m_im > 0.0f && anyShape)
            PushOut(d, d.pose, n.m_x, scratch);
        if (n.m_x != before)
            n.m_v = (n.m_x - n.m_q) * ivdt;
        fastest = std::max(fastest, n.m_v.length());
    }
    // Virtual particles: a point inside a shape pushes its three particles out.
    if (anyShape)
        for (size_t v = 0; v + 3 < d.virtualIndices.size(); v += 4)
        {
            const PxU32 ia = d.virtualIndices[v], ib = d.virtualIndices[v + 1], ic = d.virtualIndices[v + 2];
            const PxU32 wi = d.virtualIndices[v + 3];
            if (ia >= PxU32(sb->m_nodes.size()) || ib >= PxU32(sb->m_nodes.size()) || ic >= PxU32(sb->m_nodes.size()) ||
                wi >= d.virtualWeights.size())
                continue;
            const PxVec3 wt = d.virtualWeights[wi];
            btSoftBody::Node* nodes[3] = {&sb->m_nodes[int(ia)], &sb->m_nodes[int(ib)], &sb->m_nodes[int(ic)]};
            const btVector3 p = nodes[0]->m_x * wt.x + nodes[1]->m_x * wt.y + nodes[2]->m_x * wt.z;
            btVector3 q = p;
            if (!PushOut(d, d.pose, q, scratch))
                continue;
            for (btSoftBody::Node* n : nodes)
                if (n->m_im > 0.0f)
                {
                    n->m_x += q - p;
                    n->m_v = (n->m_x - n->m_q) * ivdt;
                }
        }
    d.lastStep = dt;
    if (fastest < d.sleepVelocity)
    {
        if (++d.calmSteps >= kClothCalmStepsToSleep)
            SetAwake(d, false);
    }
    else
        d.calmSteps = 0;
}

void CheckFinite(const PxVec3& v, const char* what, bool& ok)
{
    if (!v.isFinite())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, what, __FILE__, __LINE__);
        ok = false;
    }
}

PxClothWorld* ClothWorldOf(PxScene& scene)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    if (sd.clothWorld == nullptr)
    {
        PxClothWorld* w = KitNew<PxClothWorld>();
        w->configuration = new btSoftBodyRigidBodyCollisionConfiguration();
        w->dispatcher = new btCollisionDispatcher(w->configuration);
        w->broadphase = new btDbvtBroadphase();
        w->solver = new btSequentialImpulseConstraintSolver();
        w->world = new btSoftRigidDynamicsWorld(w->dispatcher, w->broadphase, w->solver, w->configuration);
        btSoftBodyWorldInfo& info = w->world->getWorldInfo();
        info.m_broadphase = w->broadphase;
        info.m_dispatcher = w->dispatcher;
        info.m_sparsesdf.Initialize();
        info.m_gravity = ToBt(sd.gravity);
        w->world->setGravity(ToBt(sd.gravity));
        sd.clothWorld = w;
    }
    return sd.clothWorld;
}
} // namespace

// ---- scene side (called by PhysKitScene.cpp)

void StepClothWorld(PxSceneData& scene, float dt)
{
    PxClothWorld& w = *scene.clothWorld;
    for (PxCloth* c : w.cloths)
        if (c->mData->inWorld)
            PrepareCloth(*c->mData, w, dt, scene.gravity);
    w.world->stepSimulation(dt, 0);
    for (PxCloth* c : w.cloths)
        if (c->mData->inWorld)
            FinishCloth(*c->mData, dt);
    w.world->getWorldInfo().m_sparsesdf.GarbageCollect();
}

void SetClothWorldGravity(PxSceneData& scene)
{
    if (scene.clothWorld == nullptr)
        return;
    scene.clothWorld->world->getWorldInfo().m_gravity = ToBt(scene.gravity);
    scene.clothWorld->world->setGravity(ToBt(scene.gravity));
}

void ReleaseClothWorld(PxScene& scene)
{
    PxSceneData& sd = *PxKitAccess::Scene(&scene);
    PxClothWorld* w = sd.clothWorld;
    if (w == nullptr)
        return;
    while (!w->cloths.empty())
        PxRemoveCloth(scene, *w->cloths.back());
    delete w->world;
    delete w->solver;
    delete w->broadphase;
    delete w->dispatcher;
    delete w->configuration;
    KitDelete(w);
    sd.clothWorld = nullptr;
}

PxU32 CountSceneCloths(const PxSceneData& scene)
{
    return scene.clothWorld != nullptr ? PxU32(scene.clothWorld->cloths.size()) : 0u;
}

// ---- fabric

PxClothFabricCooker::PxClothFabricCooker(const PxClothMeshDesc& desc, const PxVec3& gravity, bool useGeodesicTether)
{
    m_Data = KitNew<PxClothFabricData>();
    PxClothFabricData& f = *m_Data;
    const PxU32 n = desc.points.count;
    if (n == 0 || desc.points.data == nullptr || desc.points.stride < 12 ||
        (desc.triangles.count > 0 && desc.triangles.data == nullptr))
        return;
    const bool sixteen = (desc.flags & PxMeshFlag::e16_BIT_INDICES) != 0;
    std::vector<PxVec3> p(n);
    std::vector<float> w(n, 1.0f);
    for (PxU32 i = 0; i < n; ++i)
    {
        p[i] = ReadVec3(desc.points, i);
        if (!p[i].isFinite())
            return;
        if (desc.invMasses.data != nullptr && desc.invMasses.count >= n)
            w[i] = ReadFloat(desc.invMasses, i);
    }
    // Unique edges with the corners opposite them.
    std::map<std::pair<PxU32, PxU32>, std::vector<PxU32>> edges;
    for (PxU32 t = 0; t < desc.triangles.count; ++t)
    {
        PxU32 v[3];
        for (PxU32 k = 0; k < 3; ++k)
        {
            v[k] = ReadIndex(desc.triangles, t, k, sixteen);
            if (v[k] >= n)
                return;
        }
        for (PxU32 k = 0; k < 3; ++k)
        {
            const PxU32 a = v[k], b = v[(k + 1) % 3], c = v[(k + 2) % 3];
            if (a == b)
                continue;
            edges[std::make_pair(std::min(a, b), std::max(a, b))].push_back(c);
        }
    }
    const float g = gravity.magnitude();
    std::vector<std::vector<std::pair<PxU32, float>>> graph(n);
    for (const auto& e : edges)
    {
        const PxVec3 d = p[e.first.second] - p[e.first.first];
        const float len = d.magnitude();
        // Vertical links point within 45 degrees of gravity; with no gravity every link is horizontal.
        const bool vertical = g > 0.0f && len > 0.0f && std::fabs(d.dot(gravity)) > 0.70710678f * len * g;
        f.links[vertical ? PxClothFabricPhaseType::eVERTICAL : PxClothFabricPhaseType::eHORIZONTAL].push_back(e.first);
        graph[e.first.first].push_back({e.first.second, len});
        graph[e.first.second].push_back({e.first.first, len});
        const std::vector<PxU32>& o = e.second;
        if (o.size() >= 2 && o[0] != o[1] && edges.find(std::make_pair(std::min(o[0], o[1]), std::max(o[0], o[1]))) == edges.end())
            f.links[PxClothFabricPhaseType::eBENDING].push_back(std::make_pair(o[0], o[1]));
    }
    // Tethers: every free particle to its nearest fixed one, along the mesh or straight.
    f.tethers.assign(n, PxClothTether());
    std::vector<PxU32> fixed;
    for (PxU32 i = 0; i < n; ++i)
        if (w[i] <= 0.0f)
            fixed.push_back(i);
    if (!fixed.empty())
    {
        if (useGeodesicTether)
        {
            std::vector<float> dist(n, std::numeric_limits<float>::infinity());
            typedef std::pair<float, PxU32> Item;
            std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
            for (PxU32 i : fixed)
            {
                dist[i] = 0.0f;
                f.tethers[i].anchor = i;
                open.push({0.0f, i});
            }
            while (!open.empty())
            {
                const Item top = open.top();
                open.pop();
                if (top.first > dist[top.second])
                    continue;
                for (const auto& e : graph[top.second])
                    if (top.first + e.second < dist[e.first])
                    {
                        dist[e.first] = top.first + e.second;
                        f.tethers[e.first].anchor = f.tethers[top.second].anchor;
                        open.push({dist[e.first], e.first});
                    }
            }
            for (PxU32 i = 0; i < n; ++i)
                f.tethers[i].length = dist[i];
        }
        else
            for (PxU32 i = 0; i < n; ++i)
                for (PxU32 a : fixed)
                {
                    const float len = (p[i] - p[a]).magnitude();
                    if (f.tethers[i].anchor == 0xFFFFFFFFu || len < f.tethers[i].length)
                        f.tethers[i] = {a, len};
                }
        for (PxU32 i : fixed)
            f.tethers[i].anchor = 0xFFFFFFFFu;
    }
    f.particleCount = n;
    f.valid = true;
}

PxClothFabricCooker::~PxClothFabricCooker()
{
    KitDelete(m_Data);
}

PxClothFabric* PxClothFabricCooker::createClothFabric(PxPhysics&) const
{
    if (m_Data == nullptr || !m_Data->valid)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxClothFabricCooker: invalid cloth mesh description", __FILE__, __LINE__);
        return nullptr;
    }
    PxClothFabric* fabric = KitNew<PxClothFabric>();
    fabric->mData = KitNew<PxClothFabricData>(*m_Data);
    return fabric;
}

void PxClothFabric::release()
{
    KitDelete(mData);
    KitDelete(this);
}

PxU32 PxClothFabric::getNbParticles() const { return mData->particleCount; }
PxU32 PxClothFabric::getNbLinks(PxClothFabricPhaseType::Enum type) const
{
    return type > 0 && type < PxClothFabricPhaseType::eCOUNT ? PxU32(mData->links[type].size()) : 0u;
}
PxU32 PxClothFabric::getNbTethers() const
{
    PxU32 count = 0;
    for (const PxClothTether& t : mData->tethers)
        count += t.anchor != 0xFFFFFFFFu ? 1u : 0u;
    return count;
}

// ---- cloth

PxFilterFlags PxDefaultSimulationFilterShader(PxFilterObjectAttributes attributes0, PxFilterData, PxFilterObjectAttributes attributes1,
                                              PxFilterData, PxPairFlags& pairFlags, const void*, PxU32)
{
    if (((attributes0 | attributes1) & PxFilterObjectFlag::eTRIGGER) != 0)
        pairFlags = PxPairFlag::eNOTIFY_TOUCH_FOUND | PxPairFlag::eNOTIFY_TOUCH_LOST;
    else
        pairFlags = PxPairFlag::eSOLVE_CONTACT | PxPairFlag::eDETECT_DISCRETE_CONTACT | PxPairFlag::eNOTIFY_TOUCH_FOUND;
    return PxFilterFlag::eDEFAULT;
}

void PxRegisterCloth(PxPhysics& physics)
{
    PxKitAccess::Physics(&physics)->clothRegistered = true;
}
bool PxIsClothRegistered(const PxPhysics& physics)
{
    return PxKitAccess::Physics(const_cast<PxPhysics*>(&physics))->clothRegistered;
}

PxCloth* PxCreateCloth(PxPhysics& physics, const PxTransform& pose, PxClothFabric& fabric, const PxClothParticle* particles,
                       PxU32 flags)
{
    if (!PxIsClothRegistered(physics))
    {
        KitReport(PxErrorCode::eINVALID_OPERATION, "PxCreateCloth: cloth support is not registered", __FILE__, __LINE__);
        return nullptr;
    }
    if (particles == nullptr || !pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxCreateCloth: invalid parameter", __FILE__, __LINE__);
        return nullptr;
    }
    PxCloth* cloth = KitNew<PxCloth>();
    PxClothData* d = KitNew<PxClothData>();
    cloth->mData = d;
    d->physics = &physics;
    d->fabric = &fabric;
    d->pose = d->target = pose;
    d->particles.assign(particles, particles + fabric.getNbParticles());
    d->clothFlags = flags;
    return cloth;
}

void PxAddCloth(PxScene& scene, PxCloth& cloth)
{
    PxClothData& d = *cloth.mData;
    if (d.scene != nullptr)
    {
        KitReport(PxErrorCode::eINVALID_OPERATION, "PxScene::addActor: the cloth is already in a scene", __FILE__, __LINE__);
        return;
    }
    PxClothWorld* w = ClothWorldOf(scene);
    d.scene = &scene;
    BuildBody(d, *w->world);
    w->cloths.push_back(&cloth);
    d.inWorld = false;
    SetAwake(d, !d.sleeping);
}

void PxRemoveCloth(PxScene& scene, PxCloth& cloth)
{
    PxClothData& d = *cloth.mData;
    if (d.scene != &scene)
        return;
    PxClothWorld* w = PxKitAccess::Scene(&scene)->clothWorld;
    DestroyBody(d, w);
    w->cloths.erase(std::remove(w->cloths.begin(), w->cloths.end(), &cloth), w->cloths.end());
    d.scene = nullptr;
}

PxU32 PxGetNbCloths(const PxScene& scene)
{
    return CountSceneCloths(*PxKitAccess::Scene(&scene));
}

PxU32 PxGetCloths(const PxScene& scene, PxCloth** buffer, PxU32 bufferSize, PxU32 startIndex)
{
    const PxClothWorld* w = PxKitAccess::Scene(&scene)->clothWorld;
    if (w == nullptr)
        return 0;
    PxU32 written = 0;
    for (size_t i = startIndex; i < w->cloths.size() && written < bufferSize; ++i)
        buffer[written++] = w->cloths[i];
    return written;
}

void PxCloth::release()
{
    if (mData->scene != nullptr)
        PxRemoveCloth(*mData->scene, *this);
    KitDelete(mData);
    KitDelete(this);
}

PxScene* PxCloth::getScene() const { return mData->scene; }
PxClothFabric* PxCloth::getFabric() const { return mData->fabric; }
PxU32 PxCloth::getNbParticles() const { return PxU32(mData->particles.size()); }

PxClothParticleData* PxCloth::lockParticleData(PxU32)
{
    PxClothData& d = *mData;
    if (d.lockedNow)
        return nullptr;
    SaveBody(d);
    d.locked = d.particles;
    if (d.body != nullptr)
        for (int i = 0; i < d.body->m_nodes.size(); ++i)
            d.locked[size_t(i)].invWeight = d.body->m_nodes[i].m_im;
    d.lockData.particles = d.locked.data();
    d.lockData.previousParticles = d.locked.data();
    d.lockData.mOwner = &d;
    d.lockedNow = true;
    return &d.lockData;
}

void PxClothParticleData::unlock()
{
    if (mOwner != nullptr)
        mOwner->lockedNow = false;
}

void PxCloth::setParticles(const PxClothParticle* current, const PxClothParticle* previous)
{
    PxClothData& d = *mData;
    if (current == nullptr)
        return;
    const size_t n = d.particles.size();
    for (size_t i = 0; i < n; ++i)
        d.particles[i] = current[i];
    if (d.body == nullptr)
        return;
    const float ivdt = d.lastStep > 0.0f ? 1.0f / d.lastStep : 0.0f;
    const btTransform poseBt = ToBt(d.pose);
    for (size_t i = 0; i < n; ++i)
    {
        btSoftBody::Node& node = d.body->m_nodes[int(i)];
        node.m_x = poseBt * ToBt(current[i].pos);
        node.m_q = previous != nullptr ? poseBt * ToBt(previous[i].pos) : node.m_x;
        node.m_v = (node.m_x - node.m_q) * ivdt;
        const float w = current[i].invWeight;
        d.body->setMass(int(i), w > 0.0f ? 1.0f / w : 0.0f);
    }
    d.body->updateConstants();
    if (d.sleeping)
        SetAwake(d, true);
}

void PxCloth::setGlobalPose(const PxTransform& pose)
{
    PxClothData& d = *mData;
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxCloth::setGlobalPose: invalid pose", __FILE__, __LINE__);
        return;
    }
    // Teleport: the particles keep their place in the cloth frame.
    if (d.body != nullptr)
    {
        const btTransform move = ToBt(pose * d.pose.getInverse());
        for (int i = 0; i < d.body->m_nodes.size(); ++i)
        {
            btSoftBody::Node& n = d.body->m_nodes[i];
            n.m_x = move * n.m_x;
            n.m_q = move * n.m_q;
            n.m_v = move.getBasis() * n.m_v;
        }
    }
    d.pose = d.target = pose;
    d.hasTarget = false;
}

PxTransform PxCloth::getGlobalPose() const { return mData->pose; }

void PxCloth::setTargetPose(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxCloth::setTargetPose: invalid pose", __FILE__, __LINE__);
        return;
    }
    mData->target = pose;
    mData->hasTarget = true;
}

void PxCloth::clearInterpolation()
{
    mData->target = mData->pose;
    mData->hasTarget = false;
    if (mData->body != nullptr)
        for (int i = 0; i < mData->body->m_nodes.size(); ++i)
        {
            mData->body->m_nodes[i].m_q = mData->body->m_nodes[i].m_x;
            mData->body->m_nodes[i].m_v.setZero();
        }
}

void PxCloth::setMotionConstraints(const PxClothParticleMotionConstraint* constraints)
{
    if (constraints == nullptr)
        mData->motion.clear();
    else
        mData->motion.assign(constraints, constraints + mData->particles.size());
}
bool PxCloth::getMotionConstraints(PxClothParticleMotionConstraint* out) const
{
    if (mData->motion.empty() || out == nullptr)
        return false;
    std::copy(mData->motion.begin(), mData->motion.end(), out);
    return true;
}
PxU32 PxCloth::getNbMotionConstraints() const { return PxU32(mData->motion.size()); }
void PxCloth::setSeparationConstraints(const PxClothParticleSeparationConstraint* constraints)
{
    if (constraints == nullptr)
        mData->separation.clear();
    else
        mData->separation.assign(constraints, constraints + mData->particles.size());
}
PxU32 PxCloth::getNbSeparationConstraints() const { return PxU32(mData->separation.size()); }

void PxCloth::setStretchConfig(PxClothFabricPhaseType::Enum type, const PxClothStretchConfig& config)
{
    if (type <= PxClothFabricPhaseType::eINVALID || type >= PxClothFabricPhaseType::eCOUNT)
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxCloth::setStretchConfig: invalid phase type", __FILE__, __LINE__);
        return;
    }
    mData->stretch[type] = config;
    ApplyConfig(*mData);
}
PxClothStretchConfig PxCloth::getStretchConfig(PxClothFabricPhaseType::Enum type) const
{
    return type > 0 && type < PxClothFabricPhaseType::eCOUNT ? mData->stretch[type] : PxClothStretchConfig();
}
void PxCloth::setTetherConfig(const PxClothTetherConfig& config) { mData->tether = config; }
PxClothTetherConfig PxCloth::getTetherConfig() const { return mData->tether; }
void PxCloth::setActorFlag(PxClothActorFlag::Enum flag, bool on)
{
    mData->actorFlags = on ? (mData->actorFlags | flag) : (mData->actorFlags & ~PxU32(flag));
}
PxU32 PxCloth::getActorFlags() const { return mData->actorFlags; }
void PxCloth::setDampingCoefficient(const PxVec3& d)
{
    mData->damping = d;
    ApplyConfig(*mData);
}
PxVec3 PxCloth::getDampingCoefficient() const { return mData->damping; }
void PxCloth::setLinearInertiaScale(const PxVec3& s) { mData->linearInertia = s; }
void PxCloth::setAngularInertiaScale(const PxVec3& s) { mData->angularInertia = s; }
PxVec3 PxCloth::getLinearInertiaScale() const { return mData->linearInertia; }
void PxCloth::setFrictionCoefficient(float f)
{
    mData->friction = f;
    for (btCollisionObject* o : mData->colliderObjects)
        o->setFriction(f);
    ApplyConfig(*mData);
}
float PxCloth::getFrictionCoefficient() const { return mData->friction; }
void PxCloth::setCollisionMassScale(float s) { mData->collisionMassScale = s; }
float PxCloth::getCollisionMassScale() const { return mData->collisionMassScale; }
void PxCloth::setClothFlag(PxClothFlag::Enum flag, bool on)
{
    mData->clothFlags = on ? (mData->clothFlags | flag) : (mData->clothFlags & ~PxU32(flag));
}
PxU32 PxCloth::getClothFlags() const { return mData->clothFlags; }
void PxCloth::setVirtualParticles(PxU32 count, const PxU32* indices, PxU32 weightCount, const PxVec3* weights)
{
    mData->virtualIndices.assign(indices != nullptr ? indices : nullptr, indices != nullptr ? indices + size_t(count) * 4 : nullptr);
    mData->virtualWeights.assign(weights != nullptr ? weights : nullptr, weights != nullptr ? weights + weightCount : nullptr);
}
PxU32 PxCloth::getNbVirtualParticles() const { return PxU32(mData->virtualIndices.size() / 4); }
int ClothSolverIterations(float frequency, float dt)
{
    // Limited as floats, so the conversion to int is always in range (NaN fails every test).
    const float wanted = std::ceil(frequency * dt - 1e-3f);
    if (!(wanted > 1.0f))
        return 1;
    if (!(wanted < float(kMaxClothSolverIterations)))
        return kMaxClothSolverIterations;
    return int(wanted);
}

void PxCloth::setSolverFrequency(float frequency)
{
    mData->solverFrequency = std::isnan(frequency) ? 1.0f : std::clamp(frequency, 1.0f, kMaxClothSolverFrequency);
}
float PxCloth::getSolverFrequency() const { return mData->solverFrequency; }
void PxCloth::setSleepLinearVelocity(float threshold) { mData->sleepVelocity = std::max(threshold, 0.0f); }
float PxCloth::getSleepLinearVelocity() const { return mData->sleepVelocity; }
void PxCloth::setExternalAcceleration(const PxVec3& a)
{
    bool ok = true;
    CheckFinite(a, "PxCloth::setExternalAcceleration: invalid acceleration", ok);
    if (ok)
        mData->externalAcceleration = a;
}
PxVec3 PxCloth::getExternalAcceleration() const { return mData->externalAcceleration; }
void PxCloth::setCollisionSpheres(const PxClothCollisionSphere* spheres, PxU32 count)
{
    PxClothData& d = *mData;
    const bool sameCount = d.spheres.size() == count;
    bool sameRadii = sameCount;
    for (PxU32 i = 0; sameRadii && i < count; ++i)
        sameRadii = d.spheres[i].radius == spheres[i].radius;
    // Moving spheres only re-places the objects; other changes rebuild them.
    for (PxU32 i = 0; sameRadii && i < count; ++i)
        for (const auto& c : d.capsules)
            if ((c.first == i || c.second == i) && !(d.spheres[i].pos.x == spheres[i].pos.x && d.spheres[i].pos.y == spheres[i].pos.y &&
                                                   d.spheres[i].pos.z == spheres[i].pos.z))
                sameRadii = false;
    d.spheres.assign(spheres, spheres + count);
    if (!sameRadii)
        d.collidersDirty = true;
}
PxU32 PxCloth::getNbCollisionSpheres() const { return PxU32(mData->spheres.size()); }
void PxCloth::addCollisionCapsule(PxU32 first, PxU32 second)
{
    if (first >= mData->spheres.size() || second >= mData->spheres.size())
    {
        KitReport(PxErrorCode::eINVALID_PARAMETER, "PxCloth::addCollisionCapsule: sphere index out of range", __FILE__, __LINE__);
        return;
    }
    mData->capsules.push_back(std::make_pair(first, second));
    mData->collidersDirty = true;
}
PxU32 PxCloth::getNbCollisionCapsules() const { return PxU32(mData->capsules.size()); }
bool PxCloth::isSleeping() const { return mData->sleeping; }
void PxCloth::putToSleep() { SetAwake(*mData, false); }
void PxCloth::wakeUp() { SetAwake(*mData, true); }

PxBounds3 PxCloth::getWorldBounds(float inflation) const
{
    PxClothData& d = *mData;
    SaveBody(d);
    PxBounds3 b;
    if (d.particles.empty())
        return b;
    b.minimum = b.maximum = d.particles[0].pos;
    for (const PxClothParticle& p : d.particles)
    {
        b.minimum = PxVec3(std::min(b.minimum.x, p.pos.x), std::min(b.minimum.y, p.pos.y), std::min(b.minimum.z, p.pos.z));
        b.maximum = PxVec3(std::max(b.maximum.x, p.pos.x), std::max(b.maximum.y, p.pos.y), std::max(b.maximum.z, p.pos.z));
    }
    const PxVec3 c = (b.minimum + b.maximum) * 0.5f, e = (b.maximum - b.minimum) * (0.5f * inflation);
    b.minimum = c - e;
    b.maximum = c + e;
    return b;
}
} // namespace physx
