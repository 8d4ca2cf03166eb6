#include <gtest/gtest.h>

#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CachedWriter.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicMaterial.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicsmanagertests
{
namespace s = physicstestsupport;

PhysicsManager* MakeManager()
{
    PhysicsManager* m = static_cast<PhysicsManager*>(
        Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
    m->Reset();
    return m;
}

// Every manager takes the one scene's reports at construction; the program's manager takes
// them back, with its settings, when a test's manager goes.
void Drop(PhysicsManager* m)
{
    m->CleanupBeforeDestroy();
    DeleteObject(m);
    GetPhysicsScene()->setSimulationEventCallback(&GetPhysicsManager());
    GetPhysicsManager().PostLoad(0);
}

// Settings stored under their former names, in a layout of its own.
struct OldSettings
{
    Vector3f gravity{0.0f, -3.0f, 0.0f};
    float bounce = 4.5f;
    float contactOffset = 0.0f;
    int32_t iterations = 300;
    int32_t velocityIterations = 0;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(gravity, "m_Gravity");
        transfer.Transfer(bounce, "m_BounceTreshold");
        transfer.Transfer(contactOffset, "m_DefaultContactOffset");
        transfer.Transfer(iterations, "m_SolverIterationCount");
        transfer.Transfer(velocityIterations, "m_SolverVelocityIterations");
    }
    static const char* GetTypeString() { return "PhysicsManager"; }
};

TEST(PhysicsManager, DefaultsAndSetterRules)
{
    PhysicsManager& m = GetPhysicsManager();
    EXPECT_FLOAT_EQ(m.GetGravity().y, -9.81f);
    EXPECT_FLOAT_EQ(m.GetBounceThreshold(), 2.0f);
    EXPECT_FLOAT_EQ(m.GetSleepThreshold(), 0.005f);
    EXPECT_EQ(m.GetDefaultSolverIterations(), 6);
    EXPECT_TRUE(m.GetQueriesHitTriggers());
    EXPECT_TRUE(m.GetAutoSimulation());
    s::ClearLogged();
    m.SetDefaultContactOffset(0.0f);
    EXPECT_EQ(s::CountLogged("The default contact offset must be greater than zero"), 1);
    EXPECT_FLOAT_EQ(m.GetDefaultContactOffset(), 0.01f);
    struct Case
    {
        int in, out;
    } cases[] = {{0, 1}, {-5, 1}, {300, 255}, {256, 255}, {12, 12}};
    for (const Case& c : cases)
    {
        m.SetDefaultSolverIterations(c.in);
        EXPECT_EQ(m.GetDefaultSolverIterations(), c.out) << c.in;
        m.SetDefaultSolverVelocityIterations(c.in);
        EXPECT_EQ(m.GetDefaultSolverVelocityIterations(), c.out) << c.in;
    }
    m.SetDefaultSolverIterations(6);
    m.SetDefaultSolverVelocityIterations(1);
}

TEST(PhysicsManager, IgnoreLayerCollisionKeepsBothBitsAndRefusesBadLayers)
{
    PhysicsManager& m = GetPhysicsManager();
    m.IgnoreLayerCollision(3, 5, true);
    EXPECT_EQ(m.GetLayerCollisionMatrix()[3] & (1u << 5), 0u);
    EXPECT_EQ(m.GetLayerCollisionMatrix()[5] & (1u << 3), 0u);
    EXPECT_TRUE(m.GetIgnoreLayerCollision(3, 5));
    EXPECT_TRUE(m.GetIgnoreLayerCollision(5, 3));
    EXPECT_FALSE(m.GetIgnoreLayerCollision(3, 4));
    s::ClearLogged();
    m.IgnoreLayerCollision(32, 0, true);
    EXPECT_EQ(s::CountLogged("layer numbers must be between 0 and 31"), 1);
    EXPECT_FALSE(m.GetIgnoreLayerCollision(-1, 0));
    EXPECT_EQ(s::CountLogged("layer numbers must be between 0 and 31"), 2);
    m.IgnoreLayerCollision(3, 5, false);
    EXPECT_EQ(m.GetLayerCollisionMatrix()[3], 0xFFFFFFFFu);
    EXPECT_EQ(m.GetLayerCollisionMatrix()[5], 0xFFFFFFFFu);
}

TEST(PhysicsManager, StoredFormRoundTripsAndOldNamesRead)
{
    PhysicsManager* source = MakeManager();
    source->SetGravity(Vector3f(1.0f, -2.0f, 3.0f));
    source->SetBounceThreshold(0.75f);
    source->SetDefaultSolverIterations(9);
    source->SetQueriesHitTriggers(false);
    source->SetAutoSimulation(false);
    source->IgnoreLayerCollision(2, 7, true);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*source, buffer);
    PhysicsManager* copy = MakeManager();
    ReadObjectFromBuffer(*copy, buffer);
    EXPECT_FLOAT_EQ(copy->GetGravity().x, 1.0f);
    EXPECT_FLOAT_EQ(copy->GetGravity().z, 3.0f);
    EXPECT_FLOAT_EQ(copy->GetBounceThreshold(), 0.75f);
    EXPECT_EQ(copy->GetDefaultSolverIterations(), 9);
    EXPECT_FALSE(copy->GetQueriesHitTriggers());
    EXPECT_FALSE(copy->GetAutoSimulation());
    EXPECT_TRUE(copy->GetIgnoreLayerCollision(7, 2));
    EXPECT_EQ(copy->GetLayerCollisionMatrix().size(), 32u);

    // Former names: the bounce threshold's misspelling and the iteration counts' old names; a
    // stored contact offset of 0 is refused and 300 iterations become 255.
    OldSettings old;
    dynamic_array<uint8_t> data;
    {
        MemoryCacheWriter cacher(data);
        BinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        old.Transfer(w);
        w.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer b(0, tree, &old, int32_t(sizeof(old)));
        b.Transfer(old, "Base");
    }
    PhysicsManager* renamed = MakeManager();
    s::ClearLogged();
    ReadObjectWithTree(*renamed, tree, data);
    EXPECT_FLOAT_EQ(renamed->GetBounceThreshold(), 4.5f);
    EXPECT_FLOAT_EQ(renamed->GetGravity().y, -3.0f);
    EXPECT_EQ(renamed->GetDefaultSolverIterations(), 255);
    EXPECT_EQ(renamed->GetDefaultSolverVelocityIterations(), 1);
    EXPECT_FLOAT_EQ(renamed->GetDefaultContactOffset(), 0.01f);
    EXPECT_EQ(s::CountLogged("The default contact offset must be greater than zero"), 1);
    Drop(source);
    Drop(copy);
    Drop(renamed);
}

TEST(PhysicsManager, EmptySceneIsRecreatedAndOneWithActorsKept)
{
    physx::PxScene* before = GetPhysicsScene();
    GameObject* ground = s::MakeObject("Persistent", Vector3f());
    s::Add<BoxCollider>(*ground);
    GetPhysicsManager().RecreateEmptyScene();
    EXPECT_EQ(GetPhysicsScene(), before) << "a scene holding a collider stays";
    s::Destroy(ground);
    GetPhysicsManager().RecreateEmptyScene();
    ASSERT_NE(GetPhysicsScene(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getSimulationEventCallback(), &GetPhysicsManager());
    EXPECT_FLOAT_EQ(GetPhysicsScene()->getGravity().y, GetPhysicsManager().GetGravity().y);
    // Continuous collision always, persistent manifolds as the manager asks, adaptive force not.
    EXPECT_EQ(GetPhysicsScene()->getFlags(), physx::PxU32(physx::PxSceneFlag::eENABLE_CCD | physx::PxSceneFlag::eENABLE_PCM));
}

TEST(PhysicsManager, ModuleInstallsIPhysicsThatDescribesPrimitives)
{
    // The test environment started the module.
    ModuleCallbacks callbacks;
    RegisterPhysicsModule(callbacks);
    IPhysics* physics = GetIPhysics();
    ASSERT_NE(physics, nullptr);
    GameObject* go = s::MakeObject("Described", Vector3f(1.0f, 2.0f, 3.0f));
    go->GetTransform().SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    BoxCollider* box = s::Add<BoxCollider>(*go);
    box->SetSize(Vector3f(1.0f, 2.0f, 3.0f));
    PhysicsColliderDescription d;
    ASSERT_TRUE(physics->DescribeCollider(box, d));
    EXPECT_EQ(d.type, 1);
    EXPECT_FLOAT_EQ(d.position[1], 2.0f);
    EXPECT_FLOAT_EQ(d.size[0], 2.0f);
    EXPECT_FLOAT_EQ(d.size[2], 6.0f);
    float g[3];
    physics->GetGravity(g);
    EXPECT_FLOAT_EQ(g[1], GetPhysicsManager().GetGravity().y);
    EXPECT_FALSE(physics->DescribeCollider(nullptr, d));
    s::Destroy(go);
    callbacks.cleanup.Invoke<>();
    EXPECT_EQ(GetIPhysics(), nullptr);
    EXPECT_EQ(GetIRaycast(), nullptr);
    // Started again for the other tests.
    callbacks.initialize.Invoke<>();
    EXPECT_NE(GetIRaycast(), nullptr);
}
} // namespace physicsmanagertests
