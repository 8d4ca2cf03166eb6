#include <gtest/gtest.h>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/jobs/JobQueue.h"

namespace particlephysicstests
{
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        RegisterPhysics2DClasses();
        RegisterParticleSystemClasses();
        RegisterAndNumberNativeClasses();
        RegisterPhysics2DModule(callbacks2D);
        callbacks2D.initialize.Invoke<>();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        manager = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        RegisterPhysicsModule(callbacks);
        callbacks.initialize.Invoke<>();
        settings2D = static_cast<Physics2DSettings*>(
            Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings2D->Reset();
        SetManagerPtr(kPhysics2DSettingsSlot, settings2D);
        settings2D->PostLoad(0);
    }
    void TearDown() override
    {
        callbacks.cleanup.Invoke<>();
        SetManagerPtr(kPhysics2DSettingsSlot, nullptr);
        DeleteObject(settings2D);
        SetManagerPtr(kPhysicsManagerSlot, nullptr);
        manager->CleanupBeforeDestroy();
        DeleteObject(manager);
        DestroyJobSystem();
        UnregisterParticleSystemClasses();
        GetTypeRegistry()->CleanupAllClasses();
        callbacks2D.cleanup.Invoke<>();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
    PhysicsManager* manager = nullptr;
    Physics2DSettings* settings2D = nullptr;
    ModuleCallbacks callbacks;
    ModuleCallbacks callbacks2D;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

GameObject* MakeObject(const char* name, const Vector3f& at)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

template <class T>
T* Add(GameObject& go)
{
    T* c = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go.AddComponentInternal(c);
    return c;
}

class ParticlePhysics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameObject* go = Make("Sparks", Vector3f(0, 0, 0));
        system = Add<ParticleSystem>(*go);
        system->GetSettings().moveWithTransform = 1;
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
    }
    GameObject* Make(const char* name, const Vector3f& at)
    {
        GameObject* go = MakeObject(name, at);
        objects.push_back(go);
        return go;
    }
    // Particles of size 1 (radius 0.5 at radius scale 1), lifetime 1 s.
    void Fill(const std::vector<Vector3f>& at, const Vector3f& velocity)
    {
        ParticleBuffer& b = system->GetParticles();
        b.Reserve(at.size());
        b.SetCount(at.size());
        for (size_t i = 0; i < at.size(); ++i)
        {
            b.position[0][i] = at[i].x, b.position[1][i] = at[i].y, b.position[2][i] = at[i].z;
            b.velocity[0][i] = velocity.x, b.velocity[1][i] = velocity.y, b.velocity[2][i] = velocity.z;
            for (int a = 0; a < 3; ++a)
                b.animatedVelocity[a][i] = 0.0f;
            b.startSize[0][i] = 1.0f;
            b.lifetimePercent[i] = 10.0f;
            b.invStartLifetime[i] = 1.0f;
        }
    }
    // Moves every particle by its velocity over h, then runs the trigger or collision step.
    void Move(float h)
    {
        ParticleBuffer& b = system->GetParticles();
        for (size_t i = 0; i < b.GetCount(); ++i)
            for (int a = 0; a < 3; ++a)
                b.position[a][i] += b.velocity[a][i] * h;
    }
    void Trigger(float h)
    {
        Move(h);
        ParticleUpdateContext context(*system);
        const float steps[4] = {h, h, h, h};
        system->GetModules().trigger.Update(context, system->GetParticles(), 0, steps);
    }
    void Collide(float h)
    {
        Move(h);
        ParticleUpdateContext context(*system);
        CollisionModule& c = system->GetModules().collision;
        c.PrepareStep(context);
        c.TransformPlanesToSimulationSpace(context);
        const float steps[4] = {h, h, h, h};
        system->GetPlayback().collisionRaycastBudget = 1000;
        c.Update(context, system->GetParticles(), 0, steps);
        // Forces queued by the step reach the bodies through the physics.
        if (GetParticleModuleServices().collisionEnd != nullptr)
            GetParticleModuleServices().collisionEnd(context);
    }
    float Age(size_t i) const { return system->GetParticles().lifetimePercent[i]; }
    ParticleSystem* system = nullptr;
    std::vector<GameObject*> objects;
};
} // namespace particlephysicstests

using ParticlePhysicsStep = particlephysicstests::ParticlePhysics;

TEST_F(ParticlePhysicsStep, ASphereColliderKillsTheParticlesInsideItByDefault)
{
    GameObject* ball = Make("Ball", Vector3f(0, 0, 0));
    SphereCollider* sphere = particlephysicstests::Add<SphereCollider>(*ball);
    sphere->SetRadius(1.0f);
    TriggerModule& t = system->GetModules().trigger;
    t.enabled = true;
    t.radiusScale = 0.2f;
    t.collisionShapes[0].instanceID = sphere->GetInstanceID();
    Fill({Vector3f(0, 0, 0), Vector3f(5, 0, 0), Vector3f(0.5f, 0.3f, 0), Vector3f(0, -9, 0), Vector3f(3, 3, 3)},
         Vector3f(0, 0, 0));
    Trigger(0.02f);
    EXPECT_GT(Age(0), 100.0f);
    EXPECT_EQ(Age(1), 10.0f);
    EXPECT_GT(Age(2), 100.0f);
    EXPECT_EQ(Age(3), 10.0f);
    EXPECT_EQ(Age(4), 10.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(system->GetParticles().triggerEvents[k].empty());
}

TEST_F(ParticlePhysicsStep, EnterReportedOnceAndExitKillsTheLeaver)
{
    GameObject* box = Make("Volume", Vector3f(0, 0, 0));
    BoxCollider* collider = particlephysicstests::Add<BoxCollider>(*box);
    collider->SetIsTrigger(true);
    TriggerModule& t = system->GetModules().trigger;
    t.enabled = true;
    t.inside = 0;
    t.enter = 2;
    t.radiusScale = 0.02f;
    // The reference names the object's transform: the box collider beside it is used.
    t.collisionShapes[2].instanceID = box->QueryTransform()->GetInstanceID();
    // Particle 0 walks in along x; particle 1 stays far away.
    Fill({Vector3f(-0.8f, 0, 0), Vector3f(9, 9, 9)}, Vector3f(10, 0, 0));
    system->GetParticles().velocity[0][1] = 0.0f;
    std::vector<size_t> entered;
    for (int step = 0; step < 4; ++step)
    {
        Trigger(0.02f);
        entered.push_back(system->GetParticles().triggerEvents[2].size());
        system->GetParticles().triggerEvents[2].clear();
    }
    // x: -0.6 (outside, the segment from -0.8 touches nothing), -0.4 (inside: entered), -0.2, 0.
    EXPECT_EQ(entered, std::vector<size_t>({0, 1, 0, 0}));
    // Exit kill: walking out on the far side kills it in the step it leaves.
    t.enter = 0;
    t.exit = 1;
    for (int step = 0; step < 3; ++step)
        Trigger(0.02f); // 0.2, 0.4, still inside
    EXPECT_EQ(Age(0), 10.0f);
    Trigger(0.1f); // from 0.4 to 1.4: the segment still touches the box
    Trigger(0.1f); // 1.4 to 2.4: outside
    EXPECT_GT(Age(0), 100.0f);
    EXPECT_EQ(Age(1), 10.0f) << "never inside: not affected";
}

TEST_F(ParticlePhysicsStep, WorldCollisionBouncesOffTheGroundAndPushesBodies)
{
    GameObject* ground = Make("Ground", Vector3f(0, -0.5f, 0));
    BoxCollider* groundBox = particlephysicstests::Add<BoxCollider>(*ground);
    groundBox->SetSize(Vector3f(100, 1, 100));
    CollisionModule& c = system->GetModules().collision;
    c.enabled = true;
    c.type = 1;
    c.radiusScale = 0.2f; // radius 0.1
    c.collisionMessages = true;
    Fill({Vector3f(0, 0.15f, 0), Vector3f(3, 5, 0)}, Vector3f(0, -5, 0));
    Collide(0.02f);
    ParticleBuffer& b = system->GetParticles();
    EXPECT_GT(b.velocity[1][0], 4.0f) << "reflected upward";
    EXPECT_GT(b.position[1][0], 0.05f);
    EXPECT_EQ(b.velocity[1][1], -5.0f) << "far above: no hit";
    ASSERT_EQ(b.collisionEvents.size(), 1u);
    EXPECT_NEAR(b.collisionEvents[0].values[1].y, 1.0f, 1e-3f);
    EXPECT_EQ(b.collisionEvents[0].colliderInstanceID, groundBox->GetInstanceID());

    // No shapes allowed: no hits.
    c.maxCollisionShapes = 0;
    Fill({Vector3f(0, 0.15f, 0)}, Vector3f(0, -5, 0));
    Collide(0.02f);
    EXPECT_EQ(b.velocity[1][0], -5.0f);

    // A dynamic body struck with a collider force is pushed along the particle's path.
    c.maxCollisionShapes = 256;
    c.colliderForce = 50.0f;
    GameObject* crate = Make("Crate", Vector3f(10, 5.0f, 0));
    particlephysicstests::Add<BoxCollider>(*crate);
    Rigidbody* body = particlephysicstests::Add<Rigidbody>(*crate);
    body->SetUseGravity(false);
    Fill({Vector3f(10, 5.65f, 0)}, Vector3f(0, -5, 0));
    Collide(0.02f);
    EXPECT_GT(b.velocity[1][0], 0.0f);
    EXPECT_FALSE(system->GetPlayback().raycastBatchPending) << "handed to the physics on the main thread";
    GetPhysicsManager().Simulate(0.02f);
    EXPECT_LT(body->GetVelocity().y, -0.1f);
}

TEST_F(ParticlePhysicsStep, WorldCollisionIn2DBouncesOffA2DGroundAndTriggersSee2DColliders)
{
    GameObject* ground = Make("Ground2D", Vector3f(0, -0.5f, 0));
    BoxCollider2D* box = particlephysicstests::Add<BoxCollider2D>(*ground);
    box->SetSize(Vector2f(6.0f, 1.0f));
    CollisionModule& c = system->GetModules().collision;
    c.enabled = true;
    c.type = 1;
    c.collisionMode = 1;
    c.radiusScale = 0.2f;
    c.collisionMessages = true;
    c.m_Bounce.Set(kMinMaxCurveConstant, 0.5f);
    Fill({Vector3f(0, 0.15f, 0), Vector3f(20, 0.15f, 0)}, Vector3f(0, -5, 0));
    Collide(0.02f);
    ParticleBuffer& b = system->GetParticles();
    EXPECT_GT(b.velocity[1][0], 1.0f) << "reflected upward, half the normal speed kept";
    EXPECT_LT(b.velocity[1][0], 3.0f);
    EXPECT_EQ(b.velocity[1][1], -5.0f) << "beyond the ground's end: no hit";
    ASSERT_EQ(b.collisionEvents.size(), 1u);
    EXPECT_EQ(b.collisionEvents[0].colliderInstanceID, box->GetInstanceID());

    // The trigger module takes the 2D collider of the referenced object (its default kills).
    c.enabled = false;
    TriggerModule& t = system->GetModules().trigger;
    t.enabled = true;
    t.radiusScale = 0.2f;
    t.collisionShapes[0].instanceID = ground->QueryTransform()->GetInstanceID();
    Fill({Vector3f(0, -0.5f, 0), Vector3f(0, 3, 0)}, Vector3f(0, 0, 0));
    Trigger(0.02f);
    EXPECT_GT(Age(0), 100.0f);
    EXPECT_EQ(Age(1), 10.0f);
}
