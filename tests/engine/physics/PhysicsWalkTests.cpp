// A game's use of the 3D physics surface, walked against Bullet called directly with the same
// inputs (or a small model of the rule), and against hostile sizes a scene file can carry.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/D6Joints.h"
#include "engine/physics/Joint.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicswalktests
{
namespace s = physicstestsupport;
const uint32_t kAllLayers = 0xFFFFFFFFu;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool Finite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class PhysicsWalk : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        for (Mesh* m : meshes)
            DestroyObjectImmediate(m);
        meshes.clear();
    }
    GameObject* Object(const char* name, const Vector3f& at)
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        return go;
    }
    // A static ground whose top face lies at y = 0.
    void Ground()
    {
        s::Add<BoxCollider>(*Object("Ground", Vector3f(0.0f, -0.5f, 0.0f)))->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
    }
    Mesh* MakeMesh(const std::vector<Vector3f>& v, const std::vector<int32_t>& t)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("Walked");
        mesh->SetVertices(v.data(), int(v.size()));
        mesh->SetIndicesFrom32(t.data(), int(t.size()), 0, kMeshTopologyTriangles, true);
        meshes.push_back(mesh);
        return mesh;
    }
    std::vector<GameObject*> made;
    std::vector<Mesh*> meshes;
};

// ---- against Bullet called directly ---------------------------------------------------------

// Free fall with and without drag: the kit's rule is Bullet's own step with the damping applied
// as v / (1 + dt d) before it, so a Bullet body given the same inputs and that rule must agree.
TEST_F(PhysicsWalk, FreeFallWithDragMatchesBulletStepByStep)
{
    const float dt = 0.02f;
    for (float drag : {0.0f, 0.5f, 5.0f})
    {
        GameObject* go = Object("Falling", Vector3f(0.0f, 100.0f, 0.0f));
        s::Add<SphereCollider>(*go)->SetRadius(0.5f);
        Rigidbody* body = s::Add<Rigidbody>(*go);
        body->SetMass(2.0f);
        body->SetDrag(drag);
        body->SetAngularDrag(0.0f);
        body->SetVelocity(Vector3f(3.0f, 0.0f, 0.0f));

        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        const Vector3f g = GetPhysicsManager().GetGravity();
        world.setGravity(btVector3(g.x, g.y, g.z));
        btSphereShape sphere(0.5f);
        btVector3 inertia;
        sphere.calculateLocalInertia(2.0f, inertia);
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(0.0f, 100.0f, 0.0f));
        btDefaultMotionState motion(start);
        btRigidBody reference(btRigidBody::btRigidBodyConstructionInfo(2.0f, &motion, &sphere, inertia));
        reference.setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(&reference);
        reference.setLinearVelocity(btVector3(3.0f, 0.0f, 0.0f));

        for (int i = 0; i < 60; ++i)
        {
            s::Step(1, dt);
            reference.setLinearVelocity(reference.getLinearVelocity() / (1.0f + dt * drag));
            world.stepSimulation(dt, 0);
        }
        const Vector3f p = go->GetTransform().GetPosition();
        const btVector3 q = reference.getWorldTransform().getOrigin();
        EXPECT_NEAR(p.x, q.x(), 1e-3f) << "drag " << drag;
        EXPECT_NEAR(p.y, q.y(), 1e-3f) << "drag " << drag;
        EXPECT_NEAR(body->GetVelocity().y, reference.getLinearVelocity().y(), 1e-3f) << "drag " << drag;
        world.removeRigidBody(&reference);
        s::Destroy(go);
        made.pop_back();
    }
}

// A mesh collider of a real level's size (a rolling 64 x 64 grid: 8192 triangles) answers 400
// rays as Bullet's own triangle-mesh ray test does: same hits, points and triangles.
TEST_F(PhysicsWalk, MeshColliderOfThousandsOfTrianglesAnswersRaysAsBulletDoes)
{
    const int n = 64;
    std::vector<Vector3f> vertices;
    std::vector<int32_t> triangles;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            vertices.emplace_back(float(x) - 32.0f, 2.0f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(z)), float(z) - 32.0f);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            const int32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    Mesh* mesh = MakeMesh(vertices, triangles);
    GameObject* go = Object("Level", Vector3f(1.0f, 0.0f, -2.0f));
    MeshCollider* collider = s::Add<MeshCollider>(*go);
    collider->SetSharedMesh(mesh->GetInstanceID());
    ASSERT_NE(collider->GetShape(), nullptr);

    btTriangleIndexVertexArray arrays(int(triangles.size() / 3), triangles.data(), 3 * int(sizeof(int32_t)),
                                      int(vertices.size()), &vertices[0].x, int(sizeof(Vector3f)));
    btBvhTriangleMeshShape shape(&arrays, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    btTransform at;
    at.setIdentity();
    at.setOrigin(btVector3(1.0f, 0.0f, -2.0f));
    object.setWorldTransform(at);
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);

    // Every ray is struck by both or by neither; hits agree on the point and the triangle.
    struct Closest : btCollisionWorld::ClosestRayResultCallback
    {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        int triangle = -1;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
        {
            if (r.m_localShapeInfo != nullptr)
                triangle = r.m_localShapeInfo->m_triangleIndex;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };
    int hits = 0, sameTriangle = 0;
    uint32_t seed = 12345u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 400; ++i)
    {
        const Vector3f origin(next() * 80.0f - 40.0f, 10.0f + next() * 5.0f, next() * 80.0f - 40.0f);
        Vector3f direction(next() - 0.5f, -1.0f, next() - 0.5f);
        direction = direction / Magnitude(direction);
        const float reach = 40.0f;
        RaycastHit hit;
        const bool engine = GetPhysicsQuery()->Raycast({origin, direction}, hit, reach, kAllLayers, 0);
        const Vector3f end = origin + direction * reach;
        Closest bullet(btVector3(origin.x, origin.y, origin.z), btVector3(end.x, end.y, end.z));
        world.rayTest(bullet.m_rayFromWorld, bullet.m_rayToWorld, bullet);
        ASSERT_EQ(engine, bullet.hasHit()) << "ray " << i;
        if (!engine)
            continue;
        ++hits;
        EXPECT_NEAR(hit.distance, bullet.m_closestHitFraction * reach, 2e-3f) << "ray " << i;
        EXPECT_NEAR(hit.point.y, bullet.m_hitPointWorld.y(), 2e-3f) << "ray " << i;
        // A ray through a shared edge may name either neighbour; the point then agrees all the same.
        if (hit.faceIndex == bullet.triangle)
            ++sameTriangle;
    }
    EXPECT_GT(hits, 250) << "most rays fall inside the level";
    EXPECT_GE(sameTriangle, hits - 2);
    world.removeCollisionObject(&object);
}

// ---- the rules as small models -------------------------------------------------------------

// The four force modes a script passes, on a body of mass 2 without gravity, for one step:
// force F/m dt, impulse F/m, velocity change F, acceleration F dt.
TEST_F(PhysicsWalk, ForceModesChangeTheVelocityAsTheirRuleSays)
{
    const float dt = 0.02f, mass = 2.0f;
    const Vector3f f(4.0f, -2.0f, 1.0f);
    struct Row
    {
        int mode;
        float factor;
    };
    const Row rows[] = {{0, dt / mass}, {1, 1.0f / mass}, {2, 1.0f}, {5, dt}};
    for (const Row& row : rows)
    {
        GameObject* go = Object("Pushed", Vector3f(0.0f, 50.0f, 0.0f));
        s::Add<BoxCollider>(*go);
        Rigidbody* body = s::Add<Rigidbody>(*go);
        body->SetMass(mass);
        body->SetUseGravity(false);
        body->SetDrag(0.0f);
        body->AddForce(f, row.mode);
        s::Step(1, dt);
        const Vector3f v = body->GetVelocity();
        EXPECT_NEAR(v.x, f.x * row.factor, 1e-5f) << "mode " << row.mode;
        EXPECT_NEAR(v.y, f.y * row.factor, 1e-5f) << "mode " << row.mode;
        EXPECT_NEAR(v.z, f.z * row.factor, 1e-5f) << "mode " << row.mode;
        s::Destroy(go);
        made.pop_back();
    }
}

// Three boxes of one body (a compound): the centre of mass is their volume-weighted centre and
// the inertia the parallel-axis sum, for any order the colliders are added in.
TEST_F(PhysicsWalk, CompoundBodyMassFollowsTheParallelAxisModel)
{
    struct Part
    {
        Vector3f size, center;
    };
    const Part parts[] = {{Vector3f(2, 1, 1), Vector3f(0, 0, 0)}, {Vector3f(1, 1, 1), Vector3f(3, 0, 0)},
                          {Vector3f(1, 4, 1), Vector3f(0, 2, 1)}};
    const float mass = 6.0f;
    double volume = 0.0, cx = 0.0, cy = 0.0, cz = 0.0;
    for (const Part& p : parts)
    {
        const double v = double(p.size.x) * p.size.y * p.size.z;
        volume += v;
        cx += v * p.center.x;
        cy += v * p.center.y;
        cz += v * p.center.z;
    }
    cx /= volume;
    cy /= volume;
    cz /= volume;
    double ix = 0.0, iy = 0.0, iz = 0.0, ixy = 0.0;
    for (const Part& p : parts)
    {
        const double m = mass * double(p.size.x) * p.size.y * p.size.z / volume;
        const double x = p.center.x - cx, y = p.center.y - cy, z = p.center.z - cz;
        const double sx = p.size.x, sy = p.size.y, sz = p.size.z;
        ix += m * (sy * sy + sz * sz) / 12.0 + m * (y * y + z * z);
        iy += m * (sx * sx + sz * sz) / 12.0 + m * (x * x + z * z);
        iz += m * (sx * sx + sy * sy) / 12.0 + m * (x * x + y * y);
        ixy += m * x * y;
    }
    const double trace = ix + iy + iz;
    for (bool bodyFirst : {true, false})
    {
        GameObject* go = Object("Compound", Vector3f(0.0f, 20.0f, 0.0f));
        Rigidbody* body = nullptr;
        if (bodyFirst)
            body = s::Add<Rigidbody>(*go);
        for (const Part& p : parts)
        {
            GameObject* child = s::MakeObject("Part", Vector3f(0.0f, 20.0f, 0.0f) + p.center, &go->GetTransform());
            s::Add<BoxCollider>(*child)->SetSize(p.size);
        }
        if (!bodyFirst)
            body = s::Add<Rigidbody>(*go);
        body->SetMass(mass);
        const Vector3f c = body->GetCenterOfMass();
        EXPECT_NEAR(c.x, cx, 1e-4) << bodyFirst;
        EXPECT_NEAR(c.y, cy, 1e-4) << bodyFirst;
        EXPECT_NEAR(c.z, cz, 1e-4) << bodyFirst;
        // The principal moments (rotated by the tensor's axes) keep the trace.
        const Vector3f t = body->GetInertiaTensor();
        EXPECT_NEAR(double(t.x) + t.y + t.z, trace, 1e-3 * trace) << bodyFirst;
        (void)ixy;
        s::Destroy(go);
        made.pop_back();
    }
}

// A scene of a real game's size: 300 bodies of the three primitive kinds dropped in a grid on
// the ground come to rest on it, every pose finite, and a ray from above meets each body.
TEST_F(PhysicsWalk, ThreeHundredBodiesSettleOnTheGroundAndQueriesFindEachOne)
{
    Ground();
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 300; ++i)
    {
        const float x = float(i % 20) * 3.0f - 30.0f, z = float(i / 20) * 3.0f - 22.0f;
        const float y = 1.0f + float(i % 7) * 0.5f;
        GameObject* go = Object("Body", Vector3f(x, y, z));
        if (i % 3 == 0)
            s::Add<BoxCollider>(*go);
        else if (i % 3 == 1)
            s::Add<SphereCollider>(*go);
        else
            s::Add<CapsuleCollider>(*go);
        bodies.push_back(s::Add<Rigidbody>(*go));
    }
    const auto start = std::chrono::steady_clock::now();
    s::Step(200);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("step_ms_300_bodies_200_steps", std::to_string(ms));
    int resting = 0;
    for (Rigidbody* body : bodies)
    {
        const Vector3f p = body->GetGameObject().GetTransform().GetPosition();
        ASSERT_TRUE(Finite(p));
        EXPECT_GT(p.y, 0.2f) << "no body sinks through the ground";
        EXPECT_LT(p.y, 6.0f);
        resting += Magnitude(body->GetVelocity()) < 0.1f ? 1 : 0;
        RaycastHit hit;
        ASSERT_TRUE(GetPhysicsQuery()->Raycast({p + Vector3f(0.0f, 20.0f, 0.0f), Vector3f(0, -1, 0)}, hit, 40.0f, kAllLayers, 0));
        EXPECT_EQ(hit.collider->GetGameObjectPtr(), body->GetGameObjectPtr());
    }
    EXPECT_GT(resting, 280);
}

// ---- hostile data --------------------------------------------------------------------------

// Sizes a scene file can carry, on each primitive collider of a dynamic body set before and
// after its shape exists: a size no shape can have is refused (no shape, a logged error); none
// may turn the body, its neighbour resting on the ground or the scene's queries non-finite.
TEST_F(PhysicsWalk, HostileSizesNeverReachTheNeighboursOrTheQueries)
{
    Ground();
    struct Row
    {
        float value;
        bool shaped;
    };
    const Row rows[] = {{kNaN, false},   {kInf, false}, {-kInf, false}, {3e38f, false}, {1e30f, false},
                        {1e8f, false},  {-5.0f, true}, {0.0f, true},    {1e-30f, true}, {1e6f, true}};
    for (const Row& row : rows)
        for (int kind = 0; kind < 3; ++kind)
            for (bool afterShape : {false, true})
            {
                s::ClearLogged();
                GameObject* go = Object("Hostile", Vector3f(0.0f, 3.0f, 0.0f));
                GameObject* other = Object("Neighbour", Vector3f(0.3f, 0.5f, 0.0f));
                s::Add<SphereCollider>(*other);
                s::Add<Rigidbody>(*other);
                Collider* c = nullptr;
                BoxCollider* box = kind == 0 ? s::Add<BoxCollider>(*go) : nullptr;
                SphereCollider* sphere = kind == 1 ? s::Add<SphereCollider>(*go) : nullptr;
                CapsuleCollider* capsule = kind == 2 ? s::Add<CapsuleCollider>(*go) : nullptr;
                c = box != nullptr ? static_cast<Collider*>(box) : sphere != nullptr ? static_cast<Collider*>(sphere) : capsule;
                auto apply = [&]() {
                    if (box != nullptr)
                        box->SetSize(Vector3f(row.value, 1.0f, 1.0f));
                    else if (sphere != nullptr)
                        sphere->SetRadius(row.value);
                    else
                        capsule->SetHeight(row.value);
                };
                if (!afterShape)
                    apply();
                Rigidbody* body = s::Add<Rigidbody>(*go);
                if (afterShape)
                    apply();
                s::Step(50);
                const std::string where = "value " + std::to_string(row.value) + " kind " + std::to_string(kind) +
                                          (afterShape ? " after" : " before");
                const Vector3f np = other->GetTransform().GetPosition();
                ASSERT_TRUE(Finite(np)) << where;
                EXPECT_LT(Magnitude(np), 100.0f) << where;
                EXPECT_TRUE(Finite(go->GetTransform().GetPosition())) << where;
                EXPECT_TRUE(std::isfinite(body->GetMass())) << where;
                EXPECT_TRUE(Finite(body->GetInertiaTensor())) << where;
                RaycastHit hit;
                ASSERT_TRUE(GetPhysicsQuery()->Raycast({Vector3f(40.0f, 10.0f, 40.0f), Vector3f(0, -1, 0)}, hit, 100.0f, kAllLayers, 0))
                    << where;
                EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f) << where;
                if (!afterShape)
                {
                    EXPECT_EQ(c->GetShape() != nullptr, row.shaped) << where;
                }
                s::Destroy(other);
                s::Destroy(go);
                made.pop_back();
                made.pop_back();
            }
}

// A mass a script sets (the largest float; the body clamps it) or a density (unclamped) on a
// box, small and wide: the kit keeps finite mass properties, the body falls onto the ground and
// the neighbour resting there stays finite.
TEST_F(PhysicsWalk, HostileMassesAndDensitiesKeepMassPropertiesFinite)
{
    Ground();
    const float values[] = {3e38f, 1e30f, 1e-30f};
    const float sizes[] = {10.0f, 1e6f};
    for (bool density : {false, true})
        for (float value : values)
            for (float size : sizes)
            {
                s::ClearLogged();
                GameObject* other = Object("Neighbour", Vector3f(0.0f, 0.5f, 0.0f));
                s::Add<SphereCollider>(*other);
                s::Add<Rigidbody>(*other);
                GameObject* go = Object("Heavy", Vector3f(0.0f, 2.0f, 0.0f));
                s::Add<BoxCollider>(*go)->SetSize(Vector3f(size, 1.0f, size));
                Rigidbody* body = s::Add<Rigidbody>(*go);
                if (density)
                    body->SetDensity(value);
                else
                    body->SetMass(value);
                s::Step(20);
                const std::string where = (density ? "density " : "mass ") + std::to_string(value) + " size " + std::to_string(size);
                EXPECT_TRUE(Finite(body->GetInertiaTensor())) << where;
                EXPECT_TRUE(Finite(body->GetCenterOfMass())) << where;
                EXPECT_TRUE(Finite(go->GetTransform().GetPosition())) << where;
                EXPECT_TRUE(Finite(other->GetTransform().GetPosition())) << where;
                s::Destroy(go);
                s::Destroy(other);
                made.pop_back();
                made.pop_back();
            }
}
} // namespace physicswalktests
namespace physicswalktests
{
// A level mesh of 20000 triangles carrying one hostile vertex (as a stored mesh can), as a
// concave collider and as a convex one on a body: a vertex no shape can reach is refused with a
// logged error (a stray vertex at 1e30 used to be taken, its tree quantised over 1e30, and the
// ball above fell through the mesh unreported); a mesh whose triangles have no area is refused;
// wide slivers within the reach make a shape. The ball above stays finite in every case.
TEST_F(PhysicsWalk, HostileMeshVerticesAreRefusedWithAnError)
{
    Ground();
    struct Row
    {
        const char* name;
        float stray;
        float spacing;
        bool convex;
        bool shaped;
    };
    const Row rows[] = {{"nan", kNaN, 1.0f, false, false},          {"nan", kNaN, 1.0f, true, false},
                        {"inf", kInf, 1.0f, false, false},          {"inf", kInf, 1.0f, true, false},
                        {"1e30", 1e30f, 1.0f, false, false},        {"1e30", 1e30f, 1.0f, true, false},
                        {"3e38", 3e38f, 1.0f, false, false},        {"3e38", 3e38f, 1.0f, true, false},
                        {"2e7", 2e7f, 1.0f, false, false},          {"no area", 0.0f, 0.0f, false, false},
                        {"no area", 0.0f, 0.0f, true, false},       {"slivers", 1e6f, 1e-6f, false, true}};
    for (const Row& row : rows)
    {
        s::ClearLogged();
        std::vector<Vector3f> v;
        std::vector<int32_t> t;
        const int n = 100;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                v.emplace_back(float(x) * row.spacing, float((x * 7 + z * 3) % 5) * row.spacing, float(z) * row.spacing);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                const int32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                t.insert(t.end(), {a, c, b, b, c, d});
            }
        v[size_t(n + 5)] = Vector3f(row.stray, row.stray, row.stray);
        Mesh* mesh = MakeMesh(v, t);
        GameObject* go = Object("Mesh", Vector3f(0.0f, 1.0f, 0.0f));
        const auto start = std::chrono::steady_clock::now();
        MeshCollider* c = s::Add<MeshCollider>(*go);
        c->SetConvex(row.convex);
        c->SetSharedMesh(mesh->GetInstanceID());
        if (row.convex)
            s::Add<Rigidbody>(*go);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        RecordProperty(std::string("build_ms_") + row.name + (row.convex ? "_convex" : "_concave"), std::to_string(ms));
        GameObject* ball = Object("Ball", Vector3f(0.5f, 8.0f, 0.5f));
        s::Add<SphereCollider>(*ball);
        s::Add<Rigidbody>(*ball);
        s::Step(30);
        const std::string where = std::string(row.name) + (row.convex ? " convex" : " concave");
        EXPECT_EQ(c->GetShape() != nullptr, row.shaped) << where;
        EXPECT_EQ(s::Logged().empty(), row.shaped) << where << ": a refused mesh says so";
        EXPECT_TRUE(Finite(ball->GetTransform().GetPosition())) << where;
        s::Destroy(ball);
        s::Destroy(go);
        made.pop_back();
        made.pop_back();
    }
}
} // namespace physicswalktests
namespace physicswalktests
{
// The scene queries a game makes most (sphere, capsule and box casts; sphere overlaps) over a
// field of 90 static primitives at random poses, against Bullet's own convex sweep and contact
// test over the same shapes (boxes sharp on both sides): same first collider, distances within
// 0.002, the same overlapped set.
TEST_F(PhysicsWalk, CastsAndOverlapsOverAFieldOfPrimitivesMatchBullet)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<Collider*> colliders;
    uint32_t seed = 777u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 90; ++i)
    {
        const Vector3f at(next() * 40.0f - 20.0f, next() * 6.0f, next() * 40.0f - 20.0f);
        const Quaternionf q = NormalizeSafe(Quaternionf(next() - 0.5f, next() - 0.5f, next() - 0.5f, next() - 0.5f));
        GameObject* go = Object("Field", at);
        go->GetTransform().SetRotation(q);
        const float a = 0.3f + next() * 1.5f, b = 0.3f + next() * 1.5f, c = 0.3f + next() * 1.5f;
        if (i % 3 == 0)
        {
            BoxCollider* box = s::Add<BoxCollider>(*go);
            box->SetSize(Vector3f(2 * a, 2 * b, 2 * c));
            colliders.push_back(box);
            // The kit's boxes have sharp edges: Bullet's default margin would round them.
            shapes.emplace_back(new btBoxShape(btVector3(a, b, c)));
            shapes.back()->setMargin(0.0f);
        }
        else if (i % 3 == 1)
        {
            SphereCollider* sphere = s::Add<SphereCollider>(*go);
            sphere->SetRadius(a);
            colliders.push_back(sphere);
            shapes.emplace_back(new btSphereShape(a));
        }
        else
        {
            CapsuleCollider* capsule = s::Add<CapsuleCollider>(*go);
            capsule->SetRadius(a);
            capsule->SetHeight(2 * a + 2 * b);
            colliders.push_back(capsule);
            shapes.emplace_back(new btCapsuleShape(a, 2 * b));
        }
        objects.emplace_back(new btCollisionObject());
        btTransform pose(btQuaternion(q.x, q.y, q.z, q.w), btVector3(at.x, at.y, at.z));
        objects.back()->setWorldTransform(pose);
        objects.back()->setCollisionShape(shapes.back().get());
        objects.back()->setUserIndex(i);
        world.addCollisionObject(objects.back().get());
    }
    s::Step(1);

    int hits = 0, agreed = 0, casts = 0;
    for (int i = 0; i < 300; ++i)
    {
        const int kind = i % 3;
        const Vector3f origin(next() * 50.0f - 25.0f, 12.0f, next() * 50.0f - 25.0f);
        Vector3f direction(next() - 0.5f, -1.0f, next() - 0.5f);
        direction = direction / Magnitude(direction);
        const float reach = 30.0f, r = 0.2f + next() * 0.6f, h = 0.3f + next();
        RaycastHit hit;
        bool engine = false;
        std::unique_ptr<btConvexShape> cast;
        btQuaternion castRotation = btQuaternion::getIdentity();
        if (kind == 0)
        {
            engine = GetPhysicsQuery()->CapsuleCast(origin, origin, r, direction, hit, reach, kAllLayers, 0);
            cast.reset(new btSphereShape(r));
        }
        else if (kind == 1)
        {
            engine = GetPhysicsQuery()->CapsuleCast(origin - Vector3f(0, h, 0), origin + Vector3f(0, h, 0), r, direction, hit,
                                                    reach, kAllLayers, 0);
            cast.reset(new btCapsuleShape(r, 2 * h));
        }
        else
        {
            engine = GetPhysicsQuery()->BoxCast(origin, Vector3f(r, h, r), Quaternionf::identity(), direction, hit, reach,
                                                kAllLayers, 0);
            cast.reset(new btBoxShape(btVector3(r, h, r)));
            cast->setMargin(0.0f);
        }
        const Vector3f end = origin + direction * reach;
        btCollisionWorld::ClosestConvexResultCallback bullet(btVector3(origin.x, origin.y, origin.z), btVector3(end.x, end.y, end.z));
        world.convexSweepTest(cast.get(), btTransform(castRotation, bullet.m_convexFromWorld),
                              btTransform(castRotation, bullet.m_convexToWorld), bullet);
        ++casts;
        // A grazing cast may fall either side of the tolerance: counted, not asserted one by one.
        if (engine != bullet.hasHit())
            continue;
        ++agreed;
        if (!engine)
            continue;
        ++hits;
        const int index = bullet.m_hitCollisionObject->getUserIndex();
        EXPECT_EQ(hit.collider, colliders[size_t(index)]) << "cast " << i << " kind " << kind;
        EXPECT_NEAR(hit.distance, bullet.m_closestHitFraction * reach, 2e-3f) << "cast " << i << " kind " << kind;
    }
    EXPECT_GE(agreed, casts - 3);
    EXPECT_GT(hits, 60);

    // Overlaps: the set of colliders a sphere touches, as Bullet's contact test finds them.
    int nonEmpty = 0;
    for (int i = 0; i < 100; ++i)
    {
        const Vector3f center(next() * 40.0f - 20.0f, next() * 6.0f, next() * 40.0f - 20.0f);
        const float r = 0.5f + next() * 2.0f;
        const dynamic_array<Collider*>& found = GetPhysicsQuery()->OverlapSphere(center, r, kAllLayers, 0);
        std::vector<Collider*> engine(found.begin(), found.end());
        btSphereShape probeShape(r);
        btCollisionObject probe;
        probe.setCollisionShape(&probeShape);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(center.x, center.y, center.z)));
        struct Touching : btCollisionWorld::ContactResultCallback
        {
            std::vector<int> found;
            btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int, int, const btCollisionObjectWrapper* b, int,
                                     int) override
            {
                // Shapes closer than a hair count as touching on both sides.
                if (p.getDistance() < 1e-3f)
                    found.push_back(a->getCollisionObject()->getUserIndex() >= 0 ? a->getCollisionObject()->getUserIndex()
                                                                                 : b->getCollisionObject()->getUserIndex());
                return 0;
            }
        } touching;
        probe.setUserIndex(-1);
        world.contactTest(&probe, touching);
        std::vector<Collider*> reference;
        for (int index : touching.found)
            if (std::find(reference.begin(), reference.end(), colliders[size_t(index)]) == reference.end())
                reference.push_back(colliders[size_t(index)]);
        std::sort(engine.begin(), engine.end());
        std::sort(reference.begin(), reference.end());
        EXPECT_EQ(engine, reference) << "overlap " << i;
        nonEmpty += reference.empty() ? 0 : 1;
    }
    EXPECT_GT(nonEmpty, 20);
    for (auto& o : objects)
        world.removeCollisionObject(o.get());
}
} // namespace physicswalktests
namespace physicswalktests
{
// Each collision detection mode on a ball of radius 0.1 shot at 200 m/s at a wall 0.05 thick,
// static and on a heavy body: discrete steps over it (4 m a step), every continuous mode
// stops the ball before it. (The continuous mode stops at moving walls too: Bullet's swept
// test takes every body, a stricter catch than the mode asks.)
TEST_F(PhysicsWalk, EveryDetectionModeAgainstAThinWall)
{
    const Vector3f gravity = GetPhysicsManager().GetGravity();
    GetPhysicsManager().SetGravity(Vector3f(0, 0, 0));
    for (bool movingWall : {false, true})
        for (int mode = 0; mode < 4; ++mode)
        {
            GameObject* wall = Object("Wall", Vector3f(5.0f, 0.0f, 0.0f));
            s::Add<BoxCollider>(*wall)->SetSize(Vector3f(0.05f, 4.0f, 4.0f));
            if (movingWall)
                s::Add<Rigidbody>(*wall)->SetMass(1000.0f);
            GameObject* ball = Object("Ball", Vector3f(0.0f, 0.0f, 0.0f));
            s::Add<SphereCollider>(*ball)->SetRadius(0.1f);
            Rigidbody* body = s::Add<Rigidbody>(*ball);
            body->SetVelocity(Vector3f(200.0f, 0.0f, 0.0f));
            body->SetCollisionDetectionMode(mode);
            s::Step(5);
            const float x = ball->GetTransform().GetPosition().x;
            if (mode == 0)
            {
                EXPECT_GT(x, 10.0f) << "mode " << mode << " moving wall " << movingWall;
            }
            else
            {
                EXPECT_LT(x, 5.0f) << "mode " << mode << " moving wall " << movingWall;
                EXPECT_GT(x, 4.8f) << "mode " << mode << " moving wall " << movingWall;
            }
            s::Destroy(ball);
            s::Destroy(wall);
            made.pop_back();
            made.pop_back();
        }
    GetPhysicsManager().SetGravity(gravity);
}

// Two box colliders on one object with its body, and a third on a child: mass spreads over all
// three by volume; a collider disabled, its object switched off or the collider destroyed
// mid-game leaves the body's automatic mass frame and the queries (it used to leave only the
// queries, the centre of mass staying where it was), and comes back when enabled; the body
// removed leaves the colliders static and still queried.
TEST_F(PhysicsWalk, SeveralCollidersOfOneKindOnOneBody)
{
    GameObject* go = Object("Crate", Vector3f(0.0f, 10.0f, 0.0f));
    BoxCollider* left = s::Add<BoxCollider>(*go);
    left->SetCenter(Vector3f(-1.0f, 0.0f, 0.0f));
    Rigidbody* body = s::Add<Rigidbody>(*go);
    BoxCollider* right = s::Add<BoxCollider>(*go);
    right->SetCenter(Vector3f(1.0f, 0.0f, 0.0f));
    right->SetSize(Vector3f(1.0f, 1.0f, 2.0f));
    GameObject* child = s::MakeObject("Lid", Vector3f(0.0f, 11.0f, 0.0f), &go->GetTransform());
    BoxCollider* lid = s::Add<BoxCollider>(*child);
    body->SetUseGravity(false);
    body->SetMass(4.0f);
    // Volumes 1, 2, 1 at x = -1, 1, 0 and y = 0, 0, 1.
    EXPECT_NEAR(body->GetCenterOfMass().x, 0.25f, 1e-4f);
    EXPECT_NEAR(body->GetCenterOfMass().y, 0.25f, 1e-4f);
    auto hitAt = [](float x, float z) -> Collider* {
        RaycastHit hit;
        if (!GetPhysicsQuery()->Raycast({Vector3f(x, 30.0f, z), Vector3f(0, -1, 0)}, hit, 100.0f, kAllLayers, 0))
            return nullptr;
        return hit.collider;
    };
    s::Step(1);
    EXPECT_EQ(hitAt(-1.0f, 0.0f), left);
    EXPECT_EQ(hitAt(1.0f, 0.8f), right);
    EXPECT_EQ(hitAt(0.0f, 0.0f), lid);

    right->SetEnabled(false);
    s::Step(1);
    EXPECT_EQ(hitAt(1.0f, 0.8f), nullptr);
    EXPECT_NEAR(body->GetCenterOfMass().x, -0.5f, 1e-4f) << "volumes 1 and 1 at x = -1 and 0";
    right->SetEnabled(true);
    s::Step(1);
    EXPECT_EQ(hitAt(1.0f, 0.8f), right);
    EXPECT_NEAR(body->GetCenterOfMass().x, 0.25f, 1e-4f);

    // The child's object switched off and on: its lid leaves and rejoins the mass frame.
    child->SetActive(false);
    s::Step(1);
    EXPECT_EQ(hitAt(0.0f, 0.0f), nullptr);
    EXPECT_NEAR(body->GetCenterOfMass().y, 0.0f, 1e-4f) << "volumes 1 and 2, both at y = 0";
    EXPECT_NEAR(body->GetCenterOfMass().x, 1.0f / 3.0f, 1e-4f);
    child->SetActive(true);
    s::Step(1);
    EXPECT_NEAR(body->GetCenterOfMass().y, 0.25f, 1e-4f);

    // A collider destroyed by a script: the body's mass frame loses it at once.
    DestroyObjectImmediate(lid);
    EXPECT_NEAR(body->GetCenterOfMass().y, 0.0f, 1e-4f);

    DestroyObjectImmediate(body);
    s::Step(1);
    EXPECT_EQ(hitAt(-1.0f, 0.0f), left);
    EXPECT_EQ(hitAt(1.0f, 0.8f), right);
    EXPECT_EQ(left->GetRigidbody(), nullptr);
}
} // namespace physicswalktests
namespace physicswalktests
{
// One object sent far away (a scene file's position, a script's Move or SetPosition) must not
// blind the rest of the scene: a ray from above the ground hits it for every reach a game
// passes (100, 1e30, the largest float, infinity). A static collider, a body and a character
// controller were sent towards the largest float; before, a ray of the largest float's reach
// then missed the ground (the world's bounds spanning the float range overflowed Bullet's ray).
TEST_F(PhysicsWalk, AFarObjectNeverBlindsTheScenesRays)
{
    Ground();
    const float far[] = {1e18f, 1e30f, 3e38f, -3e38f};
    const float reaches[] = {100.0f, 1e30f, std::numeric_limits<float>::max(), kInf};
    for (float away : far)
        for (int kind = 0; kind < 3; ++kind)
        {
            s::ClearLogged();
            GameObject* go = Object("Far", Vector3f(2.0f, 1.2f, 2.0f));
            if (kind == 2)
            {
                CharacterController* controller = s::Add<CharacterController>(*go);
                s::Step(1);
                controller->Move(Vector3f(away, 0.0f, away));
            }
            else
            {
                s::Add<BoxCollider>(*go);
                if (kind == 1)
                    s::Add<Rigidbody>(*go)->SetUseGravity(false);
                s::Step(1);
                go->GetTransform().SetPosition(Vector3f(away, 1.0f, away));
            }
            s::Step(1);
            for (float reach : reaches)
            {
                RaycastHit hit;
                const bool struck = GetPhysicsQuery()->Raycast({Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0, -1, 0)}, hit, reach, kAllLayers, 0);
                EXPECT_TRUE(struck) << "far " << away << " kind " << kind << " reach " << reach;
                if (struck)
                {
                    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f) << "far " << away << " kind " << kind << " reach " << reach;
                }
            }
            s::Destroy(go);
            made.pop_back();
        }
}
} // namespace physicswalktests
namespace physicswalktests
{
// Physics.ClosestPoint on a box, a sphere and a capsule for points at every scale a game hands
// it (2 m to the largest float) in several directions, against the closed form in double: the
// box clamps, the sphere and the capsule's segment step a radius towards the point. Points far
// away used to come back outside the shape (1e30 off answered (0, 1.5, 0.5) for a box at x 3):
// the kit now answers primitives in closed form, in double.
TEST_F(PhysicsWalk, ClosestPointMatchesTheClosedFormAtEveryDistance)
{
    const Vector3f boxAt(3.0f, 1.0f, 0.0f), sphereAt(-3.0f, 1.0f, 0.0f), capsuleAt(0.0f, 1.0f, 4.0f);
    BoxCollider* box = s::Add<BoxCollider>(*Object("Box", boxAt));
    box->SetSize(Vector3f(1.0f, 2.0f, 3.0f));
    SphereCollider* sphere = s::Add<SphereCollider>(*Object("Sphere", sphereAt));
    sphere->SetRadius(0.75f);
    CapsuleCollider* capsule = s::Add<CapsuleCollider>(*Object("Capsule", capsuleAt));
    capsule->SetRadius(0.5f);
    capsule->SetHeight(3.0f); // a segment from y -1 to 1 about its centre
    s::Step(1);
    const Vector3f directions[] = {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0.6f, 0.0f, -0.8f), Vector3f(-0.48f, 0.6f, 0.64f)};
    const float scales[] = {2.0f, 1e3f, 1e10f, 1e30f, 3e38f};
    for (const Vector3f& d : directions)
        for (float scale : scales)
            for (int kind = 0; kind < 3; ++kind)
            {
                const Vector3f at = kind == 0 ? boxAt : kind == 1 ? sphereAt : capsuleAt;
                Collider& c = kind == 0 ? static_cast<Collider&>(*box) : kind == 1 ? static_cast<Collider&>(*sphere) : *capsule;
                const double p[3] = {double(at.x) + double(d.x) * scale, double(at.y) + double(d.y) * scale,
                                     double(at.z) + double(d.z) * scale};
                const Vector3f point{float(p[0]), float(p[1]), float(p[2])};
                double expected[3];
                const double centre[3] = {at.x, at.y, at.z};
                if (kind == 0)
                {
                    const double half[3] = {0.5, 1.0, 1.5};
                    for (int k = 0; k < 3; ++k)
                        expected[k] = centre[k] + std::max(-half[k], std::min(half[k], double((&point.x)[k]) - centre[k]));
                }
                else
                {
                    const double radius = kind == 1 ? 0.75 : 0.5, halfSegment = kind == 1 ? 0.0 : 1.0;
                    double v[3] = {double(point.x) - centre[0], double(point.y) - centre[1], double(point.z) - centre[2]};
                    const double onSegment = std::max(-halfSegment, std::min(halfSegment, v[1]));
                    v[1] -= onSegment;
                    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    expected[0] = centre[0] + v[0] / length * radius;
                    expected[1] = centre[1] + onSegment + v[1] / length * radius;
                    expected[2] = centre[2] + v[2] / length * radius;
                }
                const Vector3f got = GetPhysicsQuery()->ClosestPoint(point, c, at, Quaternionf::identity());
                if (kind == 2 && scale > 1e3f)
                {
                    // The capsule stands on the kit's x axis turned a quarter, which a float
                    // quaternion holds only to 6e-8: far off, the shape actually queried is that
                    // tilted one, so the answer is held to lie on its surface.
                    const float onSegment = std::max(0.0f, std::min(2.0f, got.y));
                    const float off = Magnitude(got - Vector3f(capsuleAt.x, onSegment, capsuleAt.z));
                    EXPECT_NEAR(off, 0.5f, 1e-3f) << "scale " << scale << " direction " << d.x << " " << d.y << " " << d.z;
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(double((&got.x)[k]), expected[k], 1e-4) << "kind " << kind << " scale " << scale << " axis " << k
                                                                          << " direction " << d.x << " " << d.y << " " << d.z;
                }
            }
}
} // namespace physicswalktests
namespace physicswalktests
{
// Sizes a script passes to the checks, overlaps and sphere casts: a NaN or negative size finds
// nothing (a NaN sphere used to be taken as the largest sphere and overlap everything); an
// infinite sphere overlaps everything; zero and one are the usual cases.
TEST_F(PhysicsWalk, QuerySizesFromAScript)
{
    Ground();
    s::Add<BoxCollider>(*Object("Box", Vector3f(3.0f, 1.0f, 0.0f)));
    s::Add<SphereCollider>(*Object("Sphere", Vector3f(-3.0f, 1.0f, 0.0f)));
    s::Step(1);
    struct Row
    {
        float size;
        size_t found; // colliders a sphere of this radius about the origin overlaps
    };
    const Row rows[] = {{kNaN, 0}, {-1.0f, 0}, {-kInf, 0}, {0.0f, 1}, {1.0f, 1}, {5.0f, 3}, {1e30f, 3}, {kInf, 3}};
    for (const Row& row : rows)
    {
        const std::string where = "size " + std::to_string(row.size);
        EXPECT_EQ(GetPhysicsQuery()->OverlapSphere(Vector3f(0, 0, 0), row.size, kAllLayers, 0).size(), row.found) << where;
        Collider* out[8];
        EXPECT_EQ(GetPhysicsQuery()->OverlapSphereNonAlloc(Vector3f(0, 0, 0), row.size, out, 8, kAllLayers, 0), int(row.found)) << where;
        EXPECT_EQ(GetPhysicsQuery()->CheckSphere(Vector3f(0, 0, 0), row.size, kAllLayers, 0), row.found > 0) << where;
        if (!(row.size >= 0.0f))
        {
            EXPECT_FALSE(GetPhysicsQuery()->CheckCapsule(Vector3f(0, 0, 0), Vector3f(0, 1, 0), row.size, kAllLayers, 0)) << where;
            EXPECT_TRUE(GetPhysicsQuery()->OverlapCapsule(Vector3f(0, 0, 0), Vector3f(0, 1, 0), row.size, kAllLayers, 0).empty()) << where;
            RaycastHit hit;
            EXPECT_FALSE(GetPhysicsQuery()->CapsuleCast(Vector3f(0, 5, 0), Vector3f(0, 5, 0), row.size, Vector3f(0, -1, 0), hit, 10.0f,
                                                        kAllLayers, 0))
                << where;
            EXPECT_FALSE(GetPhysicsQuery()->CheckBox(Vector3f(0, 0, 0), Vector3f(row.size, row.size, row.size), Quaternionf::identity(),
                                                     kAllLayers, 0))
                << where;
        }
    }
}
} // namespace physicswalktests
namespace physicswalktests
{
// Values a script or a scene file gives a hinge's motor and spring, a spring joint's spring,
// distances, break force and axis, and a configurable joint's target velocities: none may turn the jointed bodies non-finite or throw them
// off the level. (A NaN or -inf motor turned both bodies NaN; a minimum distance of 1e30 or
// infinity pushed them 1e27 to 7e36 apart within a second.) The kit now refuses non-finite
// drive values, negative force limits and distances past the shapes' reach.
TEST_F(PhysicsWalk, HostileJointValuesKeepTheBodiesOnTheLevel)
{
    Ground();
    const float values[] = {kNaN, kInf, -kInf, 1e30f, 3e38f, -5.0f};
    for (float v : values)
        for (int kind = 0; kind < 7; ++kind)
        {
            s::ClearLogged();
            GameObject* a = Object("A", Vector3f(0.0f, 3.0f, 0.0f));
            s::Add<BoxCollider>(*a);
            Rigidbody* ra = s::Add<Rigidbody>(*a);
            GameObject* b = Object("B", Vector3f(1.5f, 3.0f, 0.0f));
            s::Add<BoxCollider>(*b);
            Rigidbody* rb = s::Add<Rigidbody>(*b);
            GameObject* other = Object("Other", Vector3f(4.0f, 0.5f, 0.0f));
            s::Add<SphereCollider>(*other);
            s::Add<Rigidbody>(*other);
            if (kind < 3)
            {
                HingeJoint* h = s::Add<HingeJoint>(*a);
                h->SetConnectedBody(rb->GetInstanceID());
                if (kind == 0)
                    h->SetAnchor(Vector3f(v, 0, 0));
                JointMotor motor;
                motor.targetVelocity = v;
                motor.force = v;
                JointSpring spring;
                spring.spring = spring.damper = spring.targetPosition = v;
                if (kind == 1)
                {
                    h->SetMotor(motor);
                    h->SetUseMotor(true);
                }
                if (kind == 2)
                {
                    h->SetSpring(spring);
                    h->SetUseSpring(true);
                }
            }
            else if (kind == 6)
            {
                // A configurable joint driven along its free x towards a target velocity.
                ConfigurableJoint* cj = s::Add<ConfigurableJoint>(*a);
                cj->SetConnectedBody(rb->GetInstanceID());
                cj->SetMotions(2, 0, 0, 0, 0, 0);
                JointDrive drive;
                drive.positionSpring = 10.0f;
                drive.positionDamper = 1.0f;
                cj->SetLinearDrives(drive, drive, drive);
                cj->SetTargets(Vector3f(0, 0, 0), Vector3f(v, v, 0), Quaternionf::identity(), Vector3f(v, 0, 0));
            }
            else
            {
                SpringJoint* sj = s::Add<SpringJoint>(*a);
                sj->SetConnectedBody(rb->GetInstanceID());
                if (kind == 3)
                    sj->SetSpring(v, v);
                if (kind == 4)
                    sj->SetDistances(v, v);
                if (kind == 5)
                {
                    sj->SetBreakForce(v);
                    sj->SetAxis(Vector3f(v, v, 0));
                }
            }
            s::Step(50);
            const std::string where = "value " + std::to_string(v) + " kind " + std::to_string(kind);
            // A huge finite target velocity is a request the drive honours: those rows are held
            // to finite poses only.
            const bool honoured = kind == 6 && std::isfinite(v) && std::fabs(v) > 1e6f;
            for (GameObject* go : {a, b, other})
            {
                const Vector3f p = go->GetTransform().GetPosition();
                EXPECT_TRUE(Finite(p)) << where;
                if (!honoured)
                {
                    EXPECT_LT(Magnitude(p), 100.0f) << where;
                }
            }
            EXPECT_FLOAT_EQ(ra->GetMass(), 1.0f) << where;
            for (GameObject* go : {other, b, a})
            {
                s::Destroy(go);
                made.pop_back();
            }
        }
}
} // namespace physicswalktests
