#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include <cmath>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CachedWriter.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/ConstantForce2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"
#include "tests/engine/physics2d/Physics2DTestSupport.h"

namespace transfer2dtests
{
namespace s = physics2dtestsupport;

template <class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    return object;
}

// Writes `stored` (a layout of its own) and reads it into `object` through the type tree.
template <class Stored>
void ReadStored(Object& object, Stored& stored)
{
    dynamic_array<uint8_t> data;
    {
        MemoryCacheWriter cacher(data);
        BinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        stored.Transfer(w);
        w.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer b(0, tree, &stored, int32_t(sizeof(stored)));
        b.Transfer(stored, "Base");
    }
    ReadObjectWithTree(object, tree, data);
}

struct OldSettings2D
{
    bool deleteStops = true;
    bool raycastsHitTriggers = false;
    float penetration = 5.0f;
    int32_t positionIterations = 0;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(positionIterations, "m_PositionIterations");
        transfer.Transfer(penetration, "m_MinPenetrationForPenalty");
        transfer.Transfer(deleteStops, "m_DeleteStopsCallbacks");
        transfer.Transfer(raycastsHitTriggers, "m_RaycastsHitTriggers");
        transfer.Align();
    }
    static const char* GetTypeString() { return "Physics2DSettings"; }
};

struct OldBody2D
{
    int version;
    bool legacy = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(legacy, version <= 1 ? "m_FixedAngle" : "m_IsKinematic");
        transfer.Align();
    }
    static const char* GetTypeString() { return "Rigidbody2D"; }
};

struct OldBox2D
{
    Vector2f center{std::nanf(""), 2.0f};
    Vector2f centerOk{1.5f, -2.0f};
    bool finite = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        physics2dtransfer::Vector2Field field{finite ? &centerOk : &center};
        transfer.Transfer(field, "m_Center");
    }
    static const char* GetTypeString() { return "BoxCollider2D"; }
};

struct OldPolygon2D
{
    dynamic_array<dynamic_array<physics2dtransfer::StoredPoint2D>> paths{kMemTempAlloc};
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        struct Field
        {
            dynamic_array<dynamic_array<physics2dtransfer::StoredPoint2D>>* p;
            static const char* GetTypeString() { return "Polygon2D"; }
            void Transfer(TransferFunction& t) { t.Transfer(*p, "m_Paths"); }
        } field{&paths};
        transfer.Transfer(field, "m_Poly");
    }
    static const char* GetTypeString() { return "PolygonCollider2D"; }
};

TEST(Transfer2D, SettingsReadUnderTheirFormerNamesAndAreClampedOnCheck)
{
    Physics2DSettings* settings = Make<Physics2DSettings>();
    OldSettings2D old;
    ReadStored(*settings, old);
    settings->CheckConsistency();
    EXPECT_TRUE(settings->m_ChangeStopsCallbacks);
    EXPECT_FALSE(settings->m_QueriesHitTriggers);
    EXPECT_EQ(settings->m_DefaultContactOffset, 1.0f);
    EXPECT_EQ(settings->m_PositionIterations, 1);
    DestroyObjectImmediate(settings, true);
}

TEST(Transfer2D, OlderBodiesReadTheirFixedAngleAndKinematicFlags)
{
    Rigidbody2D* body = Make<Rigidbody2D>();
    OldBody2D fixedAngle{1};
    ReadStored(*body, fixedAngle);
    EXPECT_EQ(body->GetConstraints() & 4, 4);
    Rigidbody2D* kinematic = Make<Rigidbody2D>();
    OldBody2D flag{3};
    ReadStored(*kinematic, flag);
    EXPECT_EQ(kinematic->GetBodyType(), kRigidbodyKinematic);
    DestroyObjectImmediate(body, true);
    DestroyObjectImmediate(kinematic, true);
}

TEST(Transfer2D, OldCentresAndPolygonNamesAreRead)
{
    BoxCollider2D* box = Make<BoxCollider2D>();
    OldBox2D old;
    ReadStored(*box, old);
    EXPECT_FLOAT_EQ(box->GetOffset().x, 1.5f);
    EXPECT_FLOAT_EQ(box->GetOffset().y, -2.0f);
    old.finite = false;
    ReadStored(*box, old);
    EXPECT_EQ(box->GetOffset().x, 0.0f);
    EXPECT_EQ(box->GetOffset().y, 0.0f);
    DestroyObjectImmediate(box, true);

    PolygonCollider2D* polygon = Make<PolygonCollider2D>();
    OldPolygon2D stored;
    stored.paths.resize_initialized(1, dynamic_array<physics2dtransfer::StoredPoint2D>(kMemTempAlloc));
    for (int i = 0; i < 3; ++i)
    {
        physics2dtransfer::StoredPoint2D p;
        p.x = float(i);
        p.y = float(i * i);
        stored.paths[0].push_back(p);
    }
    ReadStored(*polygon, stored);
    ASSERT_EQ(polygon->GetPoints().GetPathCount(), 1);
    ASSERT_EQ(polygon->GetPoints().GetPath(0).size(), 3u);
    EXPECT_EQ(polygon->GetPoints().GetPath(0)[2].y, 4.0f);
    DestroyObjectImmediate(polygon, true);
}

TEST(Transfer2D, ComponentsRoundTripTheirFields)
{
    EdgeCollider2D* edge = Make<EdgeCollider2D>();
    const Vector2f points[] = {Vector2f(1.0f, 2.0f), Vector2f(3.0f, 4.0f), Vector2f(5.0f, -6.0f)};
    edge->SetPoints(points, 3);
    edge->SetEdgeRadius(0.25f);
    EdgeCollider2D* edgeCopy = Make<EdgeCollider2D>();
    CopySerializedState(*edge, *edgeCopy);
    ASSERT_EQ(edgeCopy->GetPoints().size(), 3u);
    EXPECT_EQ(edgeCopy->GetPoints()[2].y, -6.0f);
    EXPECT_EQ(edgeCopy->GetEdgeRadius(), 0.25f);

    ConstantForce2D* force = Make<ConstantForce2D>();
    force->m_Force = Vector2f(1.0f, 2.0f);
    force->m_Torque = 7.0f;
    ConstantForce2D* forceCopy = Make<ConstantForce2D>();
    CopySerializedState(*force, *forceCopy);
    EXPECT_EQ(forceCopy->m_Force.y, 2.0f);
    EXPECT_EQ(forceCopy->m_Torque, 7.0f);

    Physics2DSettings* settings = Make<Physics2DSettings>();
    settings->m_Gravity = Vector2f(1.0f, -2.0f);
    settings->m_LayerCollisionMatrix[4] = 0x1234u;
    settings->m_CallbacksOnDisable = false;
    Physics2DSettings* settingsCopy = Make<Physics2DSettings>();
    CopySerializedState(*settings, *settingsCopy);
    EXPECT_EQ(settingsCopy->m_Gravity.x, 1.0f);
    EXPECT_EQ(settingsCopy->m_LayerCollisionMatrix[4], 0x1234u);
    EXPECT_FALSE(settingsCopy->m_CallbacksOnDisable);

    Object* made[] = {edge, edgeCopy, force, forceCopy, settings, settingsCopy};
    for (Object* o : made)
        DestroyObjectImmediate(o, true);
}

TEST(Transfer2D, AnEmptiedWorldIsRecreatedWithTheSettingsGravityAndComponentsForgetAGoneWorld)
{
    PhysicsManager2D& manager = *GetPhysicsManager2DPtr();
    b2World* before = manager.GetWorld();
    GameObject* keeper = s::MakeObject("Keeper", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider2D* box = s::Add<BoxCollider2D>(*keeper);
    manager.RecreateWorldIfEmpty();
    EXPECT_EQ(manager.GetWorld(), before) << "a world holding a collider stays";
    s::Destroy(keeper);
    manager.RecreateWorldIfEmpty();
    ASSERT_NE(manager.GetWorld(), nullptr);
    EXPECT_FLOAT_EQ(manager.GetWorld()->GetGravity().y, -9.81f);
    EXPECT_EQ(manager.GetWorld()->GetBodyCount(), 1);

    // Destroying the world with a body and a collider in it leaves them without library objects.
    GameObject* go = s::MakeObject("Orphan", Vector3f(0.0f, 0.0f, 0.0f));
    box = s::Add<BoxCollider2D>(*go);
    Rigidbody2D* body = s::Add<Rigidbody2D>(*go);
    ASSERT_NE(body->GetBody(), nullptr);
    manager.DestroyWorld();
    EXPECT_EQ(body->GetBody(), nullptr);
    EXPECT_TRUE(box->GetFixtures().empty());
    manager.CreateWorld(s::Settings().m_Gravity);
    s::Destroy(go);
    EXPECT_EQ(manager.GetWorld()->GetBodyCount(), 1);
}
} // namespace transfer2dtests
