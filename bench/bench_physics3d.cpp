// 3D physics: 1,000 boxes dropped onto a ground, 200 steps of 0.02 s through the physics manager
// (kit step on the job system, write-back to transforms, reports), against the same scene built
// with the same world and body settings and stepped with raw Bullet in the same run, the moving
// bodies' poses read back after each step (both checked to leave the same boxes awake where the
// other side's stand). Also 10,000 raycasts into 1,000 colliders through
// the query service against Bullet's rayTest on the same boxes, and cooking a 10,000-triangle mesh
// against the same Bullet calls made directly. A chain of 200 bodies on hinge joints stepped 200
// times against the same chain of Bullet hinges, and 500 character controllers moved once per
// frame against a loop issuing the same capsule sweeps straight to Bullet. 50 four-wheel
// vehicles through the vehicles module against a loop issuing the same suspension rays and the
// same spring, damper and tire forces to Bullet bodies. A 32 x 32 cloth pinned along its top row
// over 300 frames through the cloth module (skinning, step, constraints, read-back, normals)
// against the same soft body built and stepped with Bullet, its positions and normals read back.
#include "bench/BenchPrograms.h"
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>
#include "BenchPair.h"
#include "engine/cloth/Cloth.h"
#include "engine/cloth/ClothModule.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/physics/WheelFriction.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vehicles/WheelCollider.h"

namespace
{
const int kBoxes = 1000;
const int kSteps = 200;
const float kStep = 0.02f;

Vector3f BoxPosition(int i)
{
    // Ten layers of 10 x 10 boxes, 1.5 apart, the lowest 1 unit above the ground.
    const int layer = i / 100, row = (i / 10) % 10, column = i % 10;
    return Vector3f(float(column) * 1.5f - 7.0f, 1.0f + float(layer) * 1.5f, float(row) * 1.5f - 7.0f);
}

struct EngineWorld
{
    PhysicsManager* manager = nullptr;
    EngineWorld()
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        WheelCollider::RegisterClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterSkinnedMeshRendererClass();
        Cloth::RegisterClass();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        manager = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        InstallMeshCollisionHooks();
        // The physics class start-up ran already: the module sets itself up on the scene.
        RegisterVehiclesModule(modules);
        RegisterClothModule(modules);
        modules.initialize.Invoke<>();
        time = QUARN_NEW(TimeManager, kMemDefault)(kMemDefault, &ManualClock);
        time->Reset();
        time->ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, time);
    }
    static double& Now()
    {
        static double now = 10.0;
        return now;
    }
    static double ManualClock() { return Now(); }
    ModuleCallbacks modules;
    TimeManager* time = nullptr;
};

EngineWorld& World()
{
    static EngineWorld world;
    return world;
}

GameObject* MakeBoxObject(const Vector3f& at, bool body)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    Component* box = static_cast<Component*>(Object::Produce(&TypeStorage::BoxCollider, 0, kMemBaseObject, kCreateObjectDefault));
    box->Reset();
    go->AddComponentInternal(box);
    if (body)
    {
        Component* rb = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody, 0, kMemBaseObject, kCreateObjectDefault));
        rb->Reset();
        go->AddComponentInternal(rb);
    }
    return go;
}

// What a run of the boxes leaves: how many bodies are awake and where each stands.
struct BoxesOutcome
{
    int awake = 0;
    std::vector<Vector3f> positions;
};

// Timing is paused around the set-up and the read-out when a state is given (the timed runs);
// the untimed check passes none.
void PauseBoxes(benchmark::State* state)
{
    if (state != nullptr)
        state->PauseTiming();
}
void ResumeBoxes(benchmark::State* state)
{
    if (state != nullptr)
        state->ResumeTiming();
}

BoxesOutcome EngineBoxes(benchmark::State* state)
{
    EngineWorld& world = World();
    PauseBoxes(state);
    std::vector<GameObject*> objects;
    GameObject* ground = MakeBoxObject(Vector3f(0.0f, -0.5f, 0.0f), false);
    static_cast<BoxCollider*>(ground->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
    objects.push_back(ground);
    for (int i = 0; i < kBoxes; ++i)
        objects.push_back(MakeBoxObject(BoxPosition(i), true));
    ResumeBoxes(state);
    for (int s = 0; s < kSteps; ++s)
        world.manager->Simulate(kStep);
    PauseBoxes(state);
    BoxesOutcome outcome;
    for (size_t i = 1; i < objects.size(); ++i)
    {
        Rigidbody* body = static_cast<Rigidbody*>(objects[i]->QueryComponentByType(TypeOf<Rigidbody>()));
        outcome.awake += body->IsSleeping() ? 0 : 1;
        outcome.positions.push_back(objects[i]->GetTransform().GetPosition());
    }
    for (GameObject* go : objects)
        DestroyObjectImmediate(go, true);
    ResumeBoxes(state);
    return outcome;
}

BoxesOutcome RawBoxes(benchmark::State* state)
{
    PauseBoxes(state);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    // The engine's world and body settings in Bullet's terms: its bounce threshold (2 m/s), ten
    // solver iterations (the most of Bullet's ten and the bodies' default six), exact box faces
    // (no margin), the ground a static object in the static group, friction 0.6 per contact
    // (Bullet multiplies the two sides' values), and the default sleep threshold (0.005 of
    // kinetic energy per unit mass: 0.1 m/s) held for the engine's 0.4 s before a body sleeps (a
    // Bullet global, also set when run alone). The engine's angular drag (0.05) and its limit on
    // angular speed (7 rad/s) are applied around each step as the engine applies them, in place
    // of Bullet's own damping, whose other formula leaves other boxes awake.
    world.getSolverInfo().m_restitutionVelocityThreshold = 2.0f;
    world.getSolverInfo().m_numIterations = 10;
    gDeactivationTime = 0.4f;
    btBoxShape groundShape(btVector3(100.0f, 0.5f, 100.0f));
    groundShape.setMargin(0.0f);
    btCollisionObject ground;
    ground.setCollisionShape(&groundShape);
    ground.setFriction(std::sqrt(0.6f));
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
    world.addCollisionObject(&ground, int(btBroadphaseProxy::StaticFilter),
                             int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    boxShape.setMargin(0.0f);
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<btRigidBody*> bodies;
    for (int i = 0; i < kBoxes; ++i)
    {
        const Vector3f p = BoxPosition(i);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        info.m_friction = std::sqrt(0.6f);
        info.m_linearDamping = 0.0f;
        info.m_angularDamping = 0.0f;
        info.m_linearSleepingThreshold = 0.1f;
        info.m_angularSleepingThreshold = 0.1f;
        bodies.push_back(new btRigidBody(info));
        world.addRigidBody(bodies.back());
    }
    const float angularDrag = 1.0f / (1.0f + kStep * 0.05f);
    const float maxAngularSpeed = 7.0f;
    // The poses each step leaves, read back for the bodies that moved (as the engine writes
    // them to transforms).
    std::vector<btVector3> positions(bodies.size());
    std::vector<btQuaternion> rotations(bodies.size());
    ResumeBoxes(state);
    for (int s = 0; s < kSteps; ++s)
    {
        for (btRigidBody* body : bodies)
            if (body->isActive())
                body->setAngularVelocity(body->getAngularVelocity() * angularDrag);
        world.stepSimulation(kStep, 0);
        for (size_t b = 0; b < bodies.size(); ++b)
        {
            btRigidBody& body = *bodies[b];
            const btVector3 w = body.getAngularVelocity();
            const float speed = w.length();
            if (speed > maxAngularSpeed)
                body.setAngularVelocity(w * (maxAngularSpeed / speed));
            if (!body.isActive())
                continue;
            const btTransform& pose = body.getWorldTransform();
            positions[b] = pose.getOrigin();
            rotations[b] = pose.getRotation();
        }
    }
    PauseBoxes(state);
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(rotations.data());
    BoxesOutcome outcome;
    for (btRigidBody* body : bodies)
    {
        outcome.awake += body->getActivationState() == ISLAND_SLEEPING ? 0 : 1;
        const btVector3& p = body->getWorldTransform().getOrigin();
        outcome.positions.push_back(Vector3f(p.x(), p.y(), p.z()));
    }
    for (btRigidBody* body : bodies)
    {
        world.removeRigidBody(body);
        delete body;
    }
    world.removeCollisionObject(&ground);
    ResumeBoxes(state);
    return outcome;
}

// Both sides run once, untimed, and must end in the same world: as many bodies awake, each
// box where the other side's stands (within a millimetre; they step the same Bullet world).
const char* BoxesDiffer()
{
    static const char* difference = [] () -> const char* {
        const BoxesOutcome engine = EngineBoxes(nullptr);
        const BoxesOutcome raw = RawBoxes(nullptr);
        float worst = 0.0f;
        for (size_t i = 0; i < engine.positions.size() && i < raw.positions.size(); ++i)
            worst = std::max(worst, Magnitude(engine.positions[i] - raw.positions[i]));
        if (engine.awake != raw.awake)
            return "the engine and raw Bullet leave different numbers of boxes awake";
        if (engine.positions.size() != raw.positions.size() || worst > 1e-3f)
            return "the engine's and raw Bullet's boxes end in different places";
        return nullptr;
    }();
    return difference;
}

// One side's timed runs, after the check, with what the last run left as counters.
void RunBoxes(benchmark::State& state, BoxesOutcome (*side)(benchmark::State*))
{
    if (const char* difference = BoxesDiffer())
    {
        state.SkipWithError(difference);
        return;
    }
    BoxesOutcome outcome;
    for (auto _ : state)
        outcome = side(&state);
    double height = 0.0;
    for (const Vector3f& p : outcome.positions)
        height += double(p.y);
    state.counters["awake"] = double(outcome.awake);
    state.counters["height"] = height / double(kBoxes);
}

void BM_PhysicsManagerBoxes(benchmark::State& state)
{
    RunBoxes(state, &EngineBoxes);
}
BENCHMARK(BM_PhysicsManagerBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawBulletBoxes(benchmark::State& state)
{
    RunBoxes(state, &RawBoxes);
}
BENCHMARK(BM_RawBulletBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Boxes on a 40 x 25 grid; rays fall from above onto cells in turn (three quarters hit).
const int kRayColliders = 1000;
const int kRays = 10000;
Vector3f GridPosition(int i)
{
    return Vector3f(float(i % 40) * 2.0f - 40.0f, 0.0f, float(i / 40) * 2.0f - 25.0f);
}
Vector3f RayOrigin(int r)
{
    const Vector3f cell = GridPosition(r % kRayColliders);
    return Vector3f(cell.x + ((r & 3) == 3 ? 1.0f : 0.1f), 20.0f, cell.z + 0.2f);
}

void BM_RaycastsThroughQuery(benchmark::State& state)
{
    World();
    std::vector<GameObject*> objects;
    for (int i = 0; i < kRayColliders; ++i)
        objects.push_back(MakeBoxObject(GridPosition(i), false));
    PhysicsQuery& query = *GetPhysicsQuery();
    int hits = 0;
    for (auto _ : state)
        for (int r = 0; r < kRays; ++r)
        {
            RaycastHit hit;
            hits += query.Raycast({RayOrigin(r), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, 0xFFFFFFFFu, 0) ? 1 : 0;
        }
    state.counters["hits"] = double(hits) / double(state.iterations());
    for (GameObject* go : objects)
        DestroyObjectImmediate(go, true);
}
BENCHMARK(BM_RaycastsThroughQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

// The ray benchmarks' boxes as a Bullet collision world made by hand (the raw side): the same
// kRayColliders unit boxes at GridPosition, cast at straight down from RayOrigin.
struct HandBoxWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<btCollisionObject*> objects;
    HandBoxWorld()
    {
        boxShape.setMargin(0.0f);
        for (int i = 0; i < kRayColliders; ++i)
        {
            const Vector3f p = GridPosition(i);
            btCollisionObject* o = new btCollisionObject();
            o->setCollisionShape(&boxShape);
            o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            world.addCollisionObject(o);
            objects.push_back(o);
        }
        world.updateAabbs();
    }
    ~HandBoxWorld()
    {
        for (btCollisionObject* o : objects)
        {
            world.removeCollisionObject(o);
            delete o;
        }
    }
    HandBoxWorld(const HandBoxWorld&) = delete;
    HandBoxWorld& operator=(const HandBoxWorld&) = delete;
    // Rays 0 to count-1; how many hit a box.
    int Cast(int count)
    {
        int hits = 0;
        for (int r = 0; r < count; ++r)
        {
            const Vector3f o = RayOrigin(r);
            const btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 100.0f, o.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            hits += result.hasHit() ? 1 : 0;
        }
        return hits;
    }
};

// How a raycast's cost grows with the rays a frame casts (1,000, 4,000, 16,000 over the same
// 1,000 boxes), against the same rays cast by hand into a Bullet collision world of the same
// boxes, the two sides alternating ("ratio"; the engine's cost of one ray "ns_per_item"): linear
// where the ratio stays within 25 % from 1x to 16x. Every fourth ray misses its box, the others
// hit, on both sides.
void BM_GrowthRaycasts(benchmark::State& state)
{
    World();
    const int count = int(state.range(0));
    std::vector<GameObject*> objects;
    for (int i = 0; i < kRayColliders; ++i)
        objects.push_back(MakeBoxObject(GridPosition(i), false));
    PhysicsQuery& query = *GetPhysicsQuery();
    HandBoxWorld hand;
    bool ok = true;
    auto engine = [&] {
        int hits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < count; ++r)
        {
            RaycastHit hit;
            hits += query.Raycast({RayOrigin(r), Vector3f(0.0f, -1.0f, 0.0f)}, hit, 100.0f, 0xFFFFFFFFu, 0) ? 1 : 0;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ok = ok && hits == count / 4 * 3;
        return s;
    };
    auto byHand = [&] {
        const auto start = std::chrono::steady_clock::now();
        const int hits = hand.Cast(count);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ok = ok && hits == count / 4 * 3;
        return s;
    };
    double engineSeconds = 0, handSeconds = 0;
    BenchAlternating(state, engine, byHand, engineSeconds, handSeconds);
    for (GameObject* go : objects)
        DestroyObjectImmediate(go, true);
    if (!ok)
    {
        state.SkipWithError("a ray missed a box it falls on, or hit one it misses");
        return;
    }
    const double rays = double(state.iterations()) * count;
    state.counters["ns_per_item"] = engineSeconds * 1e9 / rays;
    state.counters["hand_ns_per_item"] = handSeconds * 1e9 / rays;
    BenchRatio(state, "ratio", engineSeconds / handSeconds, 2.0);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_GrowthRaycasts)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RaycastsRawBullet(benchmark::State& state)
{
    HandBoxWorld hand;
    int hits = 0;
    for (auto _ : state)
        hits += hand.Cast(kRays);
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RaycastsRawBullet)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 51 x 100 grid of vertices: 10,000 triangles with a gentle height field.
void GridMesh(std::vector<Vector3f>& vertices, std::vector<int32_t>& indices)
{
    const int w = 51, h = 101;
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x)
            vertices.push_back(Vector3f(float(x), std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.2f), float(z)));
    for (int z = 0; z + 1 < h; ++z)
        for (int x = 0; x + 1 < w; ++x)
        {
            const int a = z * w + x, b = a + 1, c = a + w, d = c + 1;
            const int32_t quad[6] = {a, c, b, b, c, d};
            indices.insert(indices.end(), quad, quad + 6);
        }
}

void BM_CookTriangleMeshThroughModule(benchmark::State& state)
{
    World();
    std::vector<Vector3f> vertices;
    std::vector<int32_t> indices;
    GridMesh(vertices, indices);
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetVertices(vertices.data(), vertices.size());
    mesh->SetIndicesFrom32(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true);
    Matrix4x4f identity;
    identity.SetIdentity();
    for (auto _ : state)
    {
        void* made = CreateKitMeshFromMesh(*mesh, false, false, identity, 0, 0.01f);
        benchmark::DoNotOptimize(made);
        ReleaseKitMesh(made);
    }
    state.counters["triangles"] = double(indices.size() / 3);
    DestroyObjectImmediate(mesh);
}
BENCHMARK(BM_CookTriangleMeshThroughModule)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CookTriangleMeshRawBullet(benchmark::State& state)
{
    std::vector<Vector3f> vertices;
    std::vector<int32_t> indices;
    GridMesh(vertices, indices);
    for (auto _ : state)
    {
        // What the module's cook amounts to in Bullet: copies of the arrays and the tree.
        std::vector<Vector3f> v(vertices);
        std::vector<int32_t> t(indices);
        btIndexedMesh part;
        part.m_numTriangles = int(t.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(t.data());
        part.m_triangleIndexStride = 12;
        part.m_numVertices = int(v.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(v.data());
        part.m_vertexStride = 12;
        btTriangleIndexVertexArray array;
        array.addIndexedMesh(part, PHY_INTEGER);
        btBvhTriangleMeshShape shape(&array, true);
        benchmark::DoNotOptimize(&shape);
    }
}
BENCHMARK(BM_CookTriangleMeshRawBullet)->Unit(benchmark::kMillisecond)->Iterations(10);
// A chain of bodies 0.5 apart along x, each hinged about z to the one before (the first to the
// world), falling under gravity.
const int kChainBodies = 200;
const int kChainSteps = 200;

void BM_HingeChainThroughEngine(benchmark::State& state)
{
    World();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects;
        Rigidbody* previous = nullptr;
        for (int i = 0; i < kChainBodies; ++i)
        {
            GameObject* go = MakeBoxObject(Vector3f(float(i) * 0.5f, 50.0f, 0.0f), true);
            static_cast<BoxCollider*>(go->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(0.2f, 0.2f, 0.2f));
            go->SetLayer(2); // keeps the links from colliding with each other
            HingeJoint* hinge = static_cast<HingeJoint*>(Object::Produce(&TypeStorage::HingeJoint, 0, kMemBaseObject, kCreateObjectDefault));
            hinge->Reset();
            go->AddComponentInternal(hinge);
            hinge->SetAnchor(Vector3f(-0.25f, 0.0f, 0.0f));
            hinge->SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
            Rigidbody* body = static_cast<Rigidbody*>(go->QueryComponentByType(TypeOf<Rigidbody>()));
            if (previous != nullptr)
                hinge->SetConnectedBody(previous->GetInstanceID());
            previous = body;
            objects.push_back(go);
        }
        World().manager->IgnoreLayerCollision(2, 2, true);
        state.ResumeTiming();
        for (int s = 0; s < kChainSteps; ++s)
            World().manager->Simulate(kStep);
        state.PauseTiming();
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HingeChainThroughEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HingeChainRawBullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        btBoxShape boxShape(btVector3(0.1f, 0.1f, 0.1f));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::vector<btRigidBody*> bodies;
        std::vector<btTypedConstraint*> hinges;
        for (int i = 0; i < kChainBodies; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(float(i) * 0.5f, 50.0f, 0.0f));
            bodies.push_back(new btRigidBody(info));
            world.addRigidBody(bodies.back(), 2, 1);
            btTransform frameB(btQuaternion::getIdentity(), btVector3(-0.25f, 0.0f, 0.0f));
            if (i == 0)
                hinges.push_back(new btHingeConstraint(*bodies.back(), frameB, false));
            else
            {
                btTransform frameA(btQuaternion::getIdentity(), btVector3(0.25f, 0.0f, 0.0f));
                hinges.push_back(new btHingeConstraint(*bodies[size_t(i) - 1], *bodies.back(), frameA, frameB, false));
            }
            world.addConstraint(hinges.back(), true);
        }
        state.ResumeTiming();
        for (int s = 0; s < kChainSteps; ++s)
            world.stepSimulation(kStep, 0);
        state.PauseTiming();
        for (btTypedConstraint* c : hinges)
        {
            world.removeConstraint(c);
            delete c;
        }
        for (btRigidBody* body : bodies)
        {
            world.removeRigidBody(body);
            delete body;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HingeChainRawBullet)->Unit(benchmark::kMillisecond)->Iterations(3);

// A sweep result that skips the moving capsule's own object.
struct NotMeSweep : btCollisionWorld::ClosestConvexResultCallback
{
    btCollisionObject* me;
    NotMeSweep(btCollisionObject* self, const btVector3& from, const btVector3& to)
        : btCollisionWorld::ClosestConvexResultCallback(from, to), me(self)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return proxy->m_clientObject != me && btCollisionWorld::ClosestConvexResultCallback::needsCollision(proxy);
    }
};

// 500 controllers on a floor in a 25 x 20 grid, each moved once per frame for 20 frames.
const int kControllers = 500;
const int kControllerFrames = 20;
Vector3f ControllerPosition(int i)
{
    return Vector3f(float(i % 25) * 2.0f - 25.0f, 1.09f, float(i / 25) * 2.0f - 20.0f);
}

void BM_ControllersThroughEngine(benchmark::State& state)
{
    World();
    GameObject* floor = MakeBoxObject(Vector3f(0.0f, -0.5f, 0.0f), false);
    static_cast<BoxCollider*>(floor->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
    std::vector<GameObject*> objects;
    std::vector<CharacterController*> controllers;
    for (int i = 0; i < kControllers; ++i)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        t->SetPosition(ControllerPosition(i));
        CharacterController* c = static_cast<CharacterController*>(
            Object::Produce(&TypeStorage::CharacterController, 0, kMemBaseObject, kCreateObjectDefault));
        c->Reset();
        go->AddComponentInternal(c);
        objects.push_back(go);
        controllers.push_back(c);
    }
    int moved = 0;
    for (auto _ : state)
        for (int f = 0; f < kControllerFrames; ++f)
            for (CharacterController* c : controllers)
                moved += c->Move(Vector3f(0.02f, -0.02f, 0.01f)) != 0 ? 1 : 0;
    state.counters["grounded"] = double(moved) / double(state.iterations());
    for (GameObject* go : objects)
        DestroyObjectImmediate(go, true);
    DestroyObjectImmediate(floor, true);
}
BENCHMARK(BM_ControllersThroughEngine)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ControllersRawSweeps(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape floorShape(btVector3(100.0f, 0.5f, 100.0f));
    btCollisionObject floor;
    floor.setCollisionShape(&floorShape);
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
    world.addCollisionObject(&floor);
    btCapsuleShape capsule(0.38f, 1.4f);
    std::vector<btCollisionObject*> objects;
    std::vector<btVector3> positions;
    for (int i = 0; i < kControllers; ++i)
    {
        const Vector3f p = ControllerPosition(i);
        positions.push_back(btVector3(p.x, p.y, p.z));
        btCollisionObject* o = new btCollisionObject();
        o->setCollisionShape(&capsule);
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), positions.back()));
        world.addCollisionObject(o);
        objects.push_back(o);
    }
    world.updateAabbs();
    int moved = 0;
    // What a move amounts to: the up, side and down sweeps of the capsule, then a pose update.
    const btVector3 passes[3] = {btVector3(0.0f, 0.3f, 0.0f), btVector3(0.02f, 0.0f, 0.01f), btVector3(0.0f, -0.32f, 0.0f)};
    for (auto _ : state)
        for (int f = 0; f < kControllerFrames; ++f)
            for (size_t i = 0; i < objects.size(); ++i)
            {
                for (const btVector3& pass : passes)
                {
                    const btTransform from(btQuaternion::getIdentity(), positions[i]);
                    const btTransform to(btQuaternion::getIdentity(), positions[i] + pass);
                    NotMeSweep result(objects[i], from.getOrigin(), to.getOrigin());
                    world.convexSweepTest(&capsule, from, to, result);
                    positions[i] += pass * (result.hasHit() ? result.m_closestHitFraction : 1.0f);
                    moved += result.hasHit() ? 1 : 0;
                }
                objects[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), positions[i]));
                world.updateSingleAabb(objects[i]);
            }
    state.counters["hits"] = double(moved) / double(state.iterations());
    for (btCollisionObject* o : objects)
    {
        world.removeCollisionObject(o);
        delete o;
    }
    world.removeCollisionObject(&floor);
}
BENCHMARK(BM_ControllersRawSweeps)->Unit(benchmark::kMillisecond)->Iterations(5);

// 50 carts in a 10 x 5 grid at their rest height, rolling forward at 3 units a second: a
// 2 x 0.4 x 4 box of 1,000 kg on four wheels (radius 0.5, travel 0.3, target 0.5).
const int kVehicles = 50;
const int kVehicleSteps = 200;
const float kWheelX[4] = {-0.9f, 0.9f, -0.9f, 0.9f}, kWheelZ[4] = {1.5f, 1.5f, -1.5f, -1.5f};
Vector3f CartPosition(int i)
{
    return Vector3f(float(i % 10) * 6.0f - 30.0f, 0.65f, float(i / 10) * 8.0f - 20.0f);
}

void BM_VehiclesThroughModule(benchmark::State& state)
{
    World();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects;
        GameObject* ground = MakeBoxObject(Vector3f(0.0f, -0.5f, 0.0f), false);
        static_cast<BoxCollider*>(ground->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
        objects.push_back(ground);
        for (int i = 0; i < kVehicles; ++i)
        {
            GameObject* cart = MakeBoxObject(CartPosition(i), true);
            static_cast<BoxCollider*>(cart->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(2.0f, 0.4f, 4.0f));
            Rigidbody* body = static_cast<Rigidbody*>(cart->QueryComponentByType(TypeOf<Rigidbody>()));
            body->SetMass(1000.0f);
            for (int w = 0; w < 4; ++w)
            {
                GameObject* wheel = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
                wheel->Reset();
                Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
                t->Reset();
                wheel->AddComponentInternal(t);
                wheel->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
                wheel->Activate();
                t->SetParent(&cart->GetTransform());
                t->SetPosition(CartPosition(i) + Vector3f(kWheelX[w], 0.0f, kWheelZ[w]));
                Component* c = static_cast<Component*>(Object::Produce(&TypeStorage::WheelCollider, 0, kMemBaseObject, kCreateObjectDefault));
                c->Reset();
                wheel->AddComponentInternal(c);
            }
            body->SetVelocity(Vector3f(0.0f, 0.0f, 3.0f));
            objects.push_back(cart);
        }
        state.ResumeTiming();
        for (int s = 0; s < kVehicleSteps; ++s)
            World().manager->Simulate(kStep);
        state.PauseTiming();
        for (size_t i = objects.size(); i > 0; --i)
            DestroyObjectImmediate(objects[i - 1], true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VehiclesThroughModule)->Unit(benchmark::kMillisecond)->Iterations(3);

struct NotMeRay : btCollisionWorld::ClosestRayResultCallback
{
    const btCollisionObject* me;
    NotMeRay(const btCollisionObject* self, const btVector3& from, const btVector3& to)
        : btCollisionWorld::ClosestRayResultCallback(from, to), me(self)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return proxy->m_clientObject != me && btCollisionWorld::ClosestRayResultCallback::needsCollision(proxy);
    }
};

// One wheel of the hand loop: its centre offset from the body's centre, its spin, and this step's
// contact (compression, arm from the centre of mass, tire frame on the ground).
struct HandWheel
{
    btVector3 offset;
    float speed = 0.0f;
    bool grounded = false;
    float jounce = 0.0f;
    btVector3 arm, fwd, side;
};

void BM_VehiclesHandLoopOnBullet(benchmark::State& state)
{
    const float k = 35000.0f, c = 4500.0f, travel = 0.3f, target = 0.5f, radius = 0.5f, sprung = 250.0f;
    const float compression = travel * (1.0f - target), droop = travel * target;
    const float moi = 0.5f * 20.0f * radius * radius;
    const WheelFrictionCurves curves;
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        btBoxShape groundShape(btVector3(100.0f, 0.5f, 100.0f));
        btCollisionObject ground;
        ground.setCollisionShape(&groundShape);
        ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
        world.addCollisionObject(&ground);
        btBoxShape cartShape(btVector3(1.0f, 0.2f, 2.0f));
        btVector3 inertia;
        cartShape.calculateLocalInertia(1000.0f, inertia);
        std::vector<btRigidBody*> bodies;
        std::vector<HandWheel> wheels(size_t(kVehicles) * 4);
        for (int i = 0; i < kVehicles; ++i)
        {
            const Vector3f p = CartPosition(i);
            btRigidBody::btRigidBodyConstructionInfo info(1000.0f, nullptr, &cartShape, inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            bodies.push_back(new btRigidBody(info));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            bodies.back()->setLinearVelocity(btVector3(0.0f, 0.0f, 3.0f));
            world.addRigidBody(bodies.back());
            for (int w = 0; w < 4; ++w)
                wheels[size_t(i) * 4 + size_t(w)].offset = btVector3(kWheelX[w], -compression, kWheelZ[w]);
        }
        state.ResumeTiming();
        for (int s = 0; s < kVehicleSteps; ++s)
        {
            for (int i = 0; i < kVehicles; ++i)
            {
                btRigidBody& body = *bodies[size_t(i)];
                const btTransform frame = body.getCenterOfMassTransform();
                const btVector3 down = frame.getBasis() * btVector3(0.0f, -1.0f, 0.0f);
                const btVector3 forward = frame.getBasis() * btVector3(0.0f, 0.0f, 1.0f);
                for (int w = 0; w < 4; ++w)
                {
                    HandWheel& wheel = wheels[size_t(i) * 4 + size_t(w)];
                    const btVector3 top = frame * wheel.offset - down * compression;
                    const btVector3 end = top + down * (compression + droop + radius);
                    NotMeRay ray(&body, top, end);
                    world.rayTest(top, end, ray);
                    wheel.grounded = false;
                    const btVector3 normal = ray.m_hitNormalWorld;
                    const float denom = down.dot(normal);
                    if (!ray.hasHit() || denom > -1e-4f)
                        continue;
                    const float drop = (ray.m_hitPointWorld - top).dot(normal) / denom - radius;
                    if (drop > compression + droop)
                        continue;
                    wheel.grounded = true;
                    wheel.jounce = std::min(compression - drop, compression);
                    wheel.arm = frame.getBasis() * wheel.offset + down * radius;
                    wheel.fwd = (forward - normal * forward.dot(normal)).normalized();
                    wheel.side = normal.cross(wheel.fwd);
                }
                btVector3 lin = body.getLinearVelocity(), ang = body.getAngularVelocity();
                const btMatrix3x3& inverseInertia = body.getInvInertiaTensorWorld();
                const int steps = std::fabs(lin.dot(forward)) < 5.0f ? 5 : 1;
                const float h = kStep / float(steps);
                for (int sub = 0; sub < steps; ++sub)
                    for (int w = 0; w < 4; ++w)
                    {
                        HandWheel& wheel = wheels[size_t(i) * 4 + size_t(w)];
                        if (!wheel.grounded)
                            continue;
                        const btVector3 pointVelocity = lin + ang.cross(wheel.arm);
                        const float load = std::max(sprung * 9.81f + k * wheel.jounce + c * pointVelocity.dot(down), 0.0f);
                        const float vLong = pointVelocity.dot(wheel.fwd), vLat = pointVelocity.dot(wheel.side);
                        const float longSlip = (wheel.speed * radius - vLong) / std::max(std::fabs(vLong), 4.0f);
                        const float latSlip = std::atan2(vLat, std::max(std::fabs(vLong), 4.0f));
                        float torque = 0.0f, longForce = 0.0f, latForce = 0.0f, align = 0.0f;
                        ComputeWheelTireForces(&curves, 1.0f, longSlip, latSlip, 0.0f, wheel.speed, radius, 1.0f / radius,
                                               sprung * 9.81f, 1.0f, load, 9.81f, 1.0f / 9.81f, torque, longForce, latForce,
                                               align);
                        const btVector3 impulse = (-down * load + wheel.fwd * longForce + wheel.side * latForce) * h;
                        lin += impulse * body.getInvMass();
                        ang += inverseInertia * wheel.arm.cross(impulse);
                        wheel.speed += h * (torque - 0.25f * wheel.speed) / moi;
                    }
                body.setLinearVelocity(lin);
                body.setAngularVelocity(ang);
            }
            world.stepSimulation(kStep, 0);
        }
        state.PauseTiming();
        for (btRigidBody* body : bodies)
        {
            world.removeRigidBody(body);
            delete body;
        }
        world.removeCollisionObject(&ground);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VehiclesHandLoopOnBullet)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 32 x 32 grid 0.1 apart hanging in the XY plane from y = 0 down, pinned along its top row.
const int kClothSide = 32;
const float kClothSpacing = 0.1f;
const int kClothFrames = 300;

void ClothGrid(std::vector<Vector3f>& vertices, std::vector<int32_t>& triangles)
{
    for (int row = 0; row < kClothSide; ++row)
        for (int col = 0; col < kClothSide; ++col)
            vertices.push_back(Vector3f(float(col) * kClothSpacing, -float(row) * kClothSpacing, 0.0f));
    for (int row = 0; row + 1 < kClothSide; ++row)
        for (int col = 0; col + 1 < kClothSide; ++col)
        {
            const int i = row * kClothSide + col;
            const int cell[6] = {i, i + kClothSide, i + 1, i + 1, i + kClothSide, i + kClothSide + 1};
            triangles.insert(triangles.end(), cell, cell + 6);
        }
}

void BM_ClothThroughModule(benchmark::State& state)
{
    EngineWorld& world = World();
    std::vector<Vector3f> vertices, normals;
    std::vector<int32_t> triangles;
    ClothGrid(vertices, triangles);
    normals.assign(vertices.size(), Vector3f(0.0f, 0.0f, 1.0f));
    for (auto _ : state)
    {
        state.PauseTiming();
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetVertices(vertices.data(), vertices.size());
        mesh->SetNormals(normals.data(), normals.size());
        mesh->SetIndicesFrom32(triangles.data(), int32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
        mesh->RecalculateBounds();
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        auto* renderer = static_cast<SkinnedMeshRenderer*>(AddComponent(*go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
        renderer->SetMesh(mesh);
        SkinnedMeshRendererManager::Get()->RegisterRenderer(*renderer);
        SkinnedMeshRendererManager::Get()->SetVisible(*renderer, true);
        Cloth* cloth = static_cast<Cloth*>(AddComponent(*go, Cloth::GetTypeStatic(), nullptr, nullptr));
        const dynamic_array<Vector3f>& particles = cloth->GetParticlePositions();
        for (size_t i = 0; i < particles.size(); ++i)
            if (particles[i].y >= -1e-4f)
                cloth->m_Coefficients[i].maxDistance = 0.0f;
        // Kept awake like the Bullet body, which never sleeps: both step every frame.
        cloth->m_SleepThreshold = 0.0f;
        cloth->ReleaseKitCloth();
        cloth->Initialize();
        state.ResumeTiming();
        for (int f = 0; f < kClothFrames; ++f)
        {
            EngineWorld::Now() += 1.0 / 60.0;
            world.time->Update();
            GetLateBehaviourManager().Update();
            ClothModule::StartFrame();
            ClothModule::SyncFrame();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(renderer->GetClothBuffer().data());
        SkinnedMeshRendererManager::Get()->UnregisterRenderer(*renderer);
        DestroyObjectImmediate(go, true);
        DestroyObjectImmediate(mesh, true);
        GetClothModule()->ReleaseScene();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClothThroughModule)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ClothRawBullet(benchmark::State& state)
{
    std::vector<Vector3f> vertices;
    std::vector<int32_t> triangles;
    ClothGrid(vertices, triangles);
    const int n = int(vertices.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        btSoftBodyRigidBodyCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        btSoftBodyWorldInfo& info = world.getWorldInfo();
        info.m_gravity = btVector3(0.0f, -9.81f, 0.0f);
        info.m_broadphase = &broadphase;
        info.m_dispatcher = &dispatcher;
        info.m_sparsesdf.Initialize();
        std::vector<btVector3> x(static_cast<size_t>(n));
        std::vector<btScalar> m(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            x[size_t(i)] = btVector3(vertices[size_t(i)].x, vertices[size_t(i)].y, vertices[size_t(i)].z);
            m[size_t(i)] = i < kClothSide ? 0.0f : 1.0f;
        }
        btSoftBody* body = new btSoftBody(&info, n, x.data(), m.data());
        // The same links as the cloth's: one per edge (stiffness 1) and one across every edge
        // two triangles share (bending stiffness 0, the cloth's default, kept at 1e-4).
        std::map<std::pair<int, int>, std::vector<int>> edges;
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            for (int k = 0; k < 3; ++k)
            {
                const int a = triangles[t + size_t(k)], b = triangles[t + size_t((k + 1) % 3)];
                edges[std::make_pair(std::min(a, b), std::max(a, b))].push_back(triangles[t + size_t((k + 2) % 3)]);
            }
        btSoftBody::Material* bending = body->appendMaterial();
        bending->m_kLST = 1e-4f;
        for (const auto& e : edges)
        {
            body->appendLink(e.first.first, e.first.second, body->m_materials[0]);
            const std::vector<int>& o = e.second;
            if (o.size() >= 2 && edges.find(std::make_pair(std::min(o[0], o[1]), std::max(o[0], o[1]))) == edges.end())
                body->appendLink(o[0], o[1], bending);
        }
        body->getCollisionShape()->setMargin(0.02f);
        body->m_cfg.piterations = 2;
        body->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
        body->updateConstants();
        world.addSoftBody(body);
        // Tethers: each free particle stays within its rest distance of the pinned particle
        // above it.
        std::vector<float> tetherLength(static_cast<size_t>(n));
        for (int i = kClothSide; i < n; ++i)
            tetherLength[size_t(i)] = (x[size_t(i)] - x[size_t(i % kClothSide)]).length();
        std::vector<Vector3f> positions(static_cast<size_t>(n)), normals(static_cast<size_t>(n));
        state.ResumeTiming();
        for (int f = 0; f < kClothFrames; ++f)
        {
            world.stepSimulation(1.0f / 60.0f, 0);
            for (int i = kClothSide; i < n; ++i)
            {
                btSoftBody::Node& node = body->m_nodes[i];
                const btVector3 r = node.m_x - body->m_nodes[i % kClothSide].m_x;
                const float len = r.length();
                if (len > tetherLength[size_t(i)])
                    node.m_x -= r / len * (len - tetherLength[size_t(i)]);
            }
            for (int i = 0; i < n; ++i)
            {
                const btVector3& p = body->m_nodes[i].m_x;
                positions[size_t(i)] = Vector3f(p.x(), p.y(), p.z());
                normals[size_t(i)] = Vector3f();
            }
            for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            {
                const Vector3f& a = positions[size_t(triangles[t])];
                const Vector3f face = Cross(positions[size_t(triangles[t + 1])] - a, positions[size_t(triangles[t + 2])] - a);
                for (int k = 0; k < 3; ++k)
                    normals[size_t(triangles[t + size_t(k)])] += face;
            }
            for (Vector3f& v : normals)
            {
                const float len = Magnitude(v);
                if (len > 0.0f)
                    v = v / len;
            }
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(normals.data());
        world.removeSoftBody(body);
        delete body;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClothRawBullet)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
