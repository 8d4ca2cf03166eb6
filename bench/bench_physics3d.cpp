// 3D physics: 1,000 boxes dropped onto a ground, 200 steps of 0.02 s through the physics manager
// (kit step on the job system, write-back to transforms, reports), against the same scene built
// and stepped with raw Bullet in the same run.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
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
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/player/jobs/JobQueue.h"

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
    }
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

void BM_PhysicsManagerBoxes(benchmark::State& state)
{
    EngineWorld& world = World();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<GameObject*> objects;
        GameObject* ground = MakeBoxObject(Vector3f(0.0f, -0.5f, 0.0f), false);
        static_cast<BoxCollider*>(ground->QueryComponentByType(TypeOf<BoxCollider>()))->SetSize(Vector3f(200.0f, 1.0f, 200.0f));
        objects.push_back(ground);
        for (int i = 0; i < kBoxes; ++i)
            objects.push_back(MakeBoxObject(BoxPosition(i), true));
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world.manager->Simulate(kStep);
        state.PauseTiming();
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsManagerBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawBulletBoxes(benchmark::State& state)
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
        btBoxShape groundShape(btVector3(100.0f, 0.5f, 100.0f));
        btCollisionObject ground;
        ground.setCollisionShape(&groundShape);
        ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
        world.addCollisionObject(&ground);
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::vector<btRigidBody*> bodies;
        for (int i = 0; i < kBoxes; ++i)
        {
            const Vector3f p = BoxPosition(i);
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            bodies.push_back(new btRigidBody(info));
            world.addRigidBody(bodies.back());
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world.stepSimulation(kStep, 0);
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
BENCHMARK(BM_RawBulletBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
