// 2D physics: 1,000 boxes and circles dropped onto a ground, 300 steps of 0.02 s through
// PhysicsManager2D::Simulate (write-back to transforms, contact pairs and messages), against the
// same scene built and stepped with b2World::Step directly in the same run.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
const int kBodies = 1000;
const int kSteps = 300;
const float kStep = 0.02f;

Vector2f BodyPosition(int i)
{
    // Twenty rows of 50, 1.2 apart, the lowest 1 unit above the ground.
    return Vector2f(float(i % 50) * 1.2f - 30.0f, 1.0f + float(i / 50) * 1.2f);
}

struct EngineWorld2D
{
    Physics2DSettings* settings = nullptr;
    EngineWorld2D()
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        SetBehaviourClassImplementation();
        RegisterPhysics2DClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        settings = static_cast<Physics2DSettings*>(
            Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->Reset();
        SetManagerPtr(kPhysics2DSettingsSlot, settings);
        settings->PostLoad(0);
    }
};

EngineWorld2D& World2D()
{
    static EngineWorld2D world;
    return world;
}

GameObject* MakeBody2D(const Vector2f& at, const Type* collider, bool body)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(Vector3f(at.x, at.y, 0.0f));
    Component* c = static_cast<Component*>(Object::Produce(collider, 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go->AddComponentInternal(c);
    if (body)
    {
        Component* rb = static_cast<Component*>(Object::Produce(&TypeStorage::Rigidbody2D, 0, kMemBaseObject, kCreateObjectDefault));
        rb->Reset();
        go->AddComponentInternal(rb);
    }
    return go;
}

void BM_PhysicsManager2DBodies(benchmark::State& state)
{
    World2D();
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh world each round, as the raw run has (the engine's path after a scene unload).
        manager.RecreateWorldIfEmpty();
        std::vector<GameObject*> objects;
        GameObject* ground = MakeBody2D(Vector2f(0.0f, -0.5f), &TypeStorage::BoxCollider2D, false);
        static_cast<BoxCollider2D*>(ground->QueryComponentByType(&TypeStorage::BoxCollider2D))->SetSize(Vector2f(80.0f, 1.0f));
        objects.push_back(ground);
        for (int i = 0; i < kBodies; ++i)
            objects.push_back(MakeBody2D(BodyPosition(i), i % 2 == 0 ? &TypeStorage::BoxCollider2D
                                                                     : &TypeStorage::CircleCollider2D,
                                         true));
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            manager.Simulate(kStep);
        state.PauseTiming();
        { int awake = 0, contacts = 0; for (b2Body* b = manager.GetWorld()->GetBodyList(); b; b = b->GetNext()) awake += b->IsAwake(); for (b2Contact* c = manager.GetWorld()->GetContactList(); c; c = c->GetNext()) contacts += c->IsTouching(); fprintf(stderr, "engine awake %d touching %d\n", awake, contacts); }
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        manager.Simulate(kStep);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsManager2DBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawBox2DBodies(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        b2World* owned = new b2World(b2Vec2(0.0f, -9.81f));
        b2World& world = *owned;
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        // Shapes made as the colliders make them: four corners through Set, the contact offset
        // as the skin, the ground's corners in world space on the static body at the origin.
        b2PolygonShape groundShape;
        const b2Vec2 groundCorners[4] = {b2Vec2(-40.0f, -1.0f), b2Vec2(40.0f, -1.0f), b2Vec2(40.0f, 0.0f),
                                         b2Vec2(-40.0f, 0.0f)};
        groundShape.Set(groundCorners, 4);
        groundShape.m_radius = 0.01f;
        ground->CreateFixture(&groundShape, 1.0f);
        b2PolygonShape box;
        const b2Vec2 corners[4] = {b2Vec2(-0.5f, -0.5f), b2Vec2(0.5f, -0.5f), b2Vec2(0.5f, 0.5f), b2Vec2(-0.5f, 0.5f)};
        box.Set(corners, 4);
        box.m_radius = 0.01f;
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        for (int i = 0; i < kBodies; ++i)
        {
            const Vector2f p = BodyPosition(i);
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(p.x, p.y);
            def.angularDamping = 0.05f;
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef fixture;
            fixture.shape = i % 2 == 0 ? static_cast<b2Shape*>(&box) : static_cast<b2Shape*>(&circle);
            // Mass 1 for both kinds, as the engine's bodies have (their mass is the body's).
            fixture.density = i % 2 == 0 ? 1.0f : 1.0f / (b2_pi * 0.25f);
            fixture.friction = 0.4f;
            body->CreateFixture(&fixture);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            world.Step(kStep, 8, 3);
        state.PauseTiming();
        { int awake = 0, contacts = 0; for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) awake += b->IsAwake(); for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) contacts += c->IsTouching(); fprintf(stderr, "raw awake %d touching %d\n", awake, contacts); }
        // The world frees its bodies when it goes.
        delete owned;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawBox2DBodies)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
