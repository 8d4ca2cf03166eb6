#include <gtest/gtest.h>

#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace meshcollidertests
{
namespace s = physicstestsupport;
const uint32_t kAll = 0xFFFFFFFFu;

class MeshColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ClearLogged();
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("Box");
        // A 2 x 2 x 2 box of 8 corners and 12 triangles, faces pointing outwards.
        const Vector3f v[8] = {Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
                               Vector3f(-1, -1, 1),  Vector3f(1, -1, 1),  Vector3f(1, 1, 1),  Vector3f(-1, 1, 1)};
        const int32_t t[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                               2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
        mesh->SetVertices(v, 8);
        mesh->SetIndicesFrom32(t, 36, 0, kMeshTopologyTriangles, true);
    }
    void TearDown() override
    {
        for (GameObject* go : made)
            s::Destroy(go);
        made.clear();
        DestroyObjectImmediate(mesh);
    }
    MeshCollider* Collider(const char* name, const Vector3f& at, bool convex, const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject* go = s::MakeObject(name, at);
        made.push_back(go);
        go->GetTransform().SetLocalScale(scale);
        MeshCollider* c = s::Add<MeshCollider>(*go);
        c->SetConvex(convex);
        c->SetSharedMesh(mesh->GetInstanceID());
        return c;
    }
    static physx::PxMeshScale ShapeScale(const MeshCollider& c)
    {
        physx::PxTriangleMeshGeometry tri;
        if (c.GetShape()->getTriangleMeshGeometry(tri))
            return tri.scale;
        physx::PxConvexMeshGeometry hull;
        c.GetShape()->getConvexMeshGeometry(hull);
        return hull.scale;
    }
    Mesh* mesh = nullptr;
    std::vector<GameObject*> made;
};

TEST_F(MeshColliderTest, AConcaveColliderIsHitByRaysWithItsTriangle)
{
    MeshCollider* c = Collider("Concave", Vector3f(0, 0, 0), false);
    ASSERT_NE(c->GetShape(), nullptr);
    EXPECT_EQ(c->GetShape()->getGeometryType(), physx::PxGeometryType::eTRIANGLEMESH);
    RaycastHit hit;
    ASSERT_TRUE(GetPhysicsQuery()->Raycast({Vector3f(0.2f, 10.0f, 0.3f), Vector3f(0, -1, 0)}, hit, 100.0f, kAll, 0));
    EXPECT_EQ(hit.collider, c);
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
    // The top face is triangles 6 and 7 (indices 2 3 7 and 2 7 6).
    EXPECT_TRUE(hit.faceIndex == 6 || hit.faceIndex == 7) << hit.faceIndex;
}

TEST_F(MeshColliderTest, ScalesUseTheSharedKitMeshUnlessTheyMustBeBakedIn)
{
    struct Case
    {
        Vector3f scale;
        bool shared;
        Vector3f meshScale;
    } cases[] = {
        {Vector3f(2, 2, 2), true, Vector3f(2, 2, 2)},
        {Vector3f(1, 2, 3), true, Vector3f(1, 2, 3)},
        {Vector3f(1, -2, 1), false, Vector3f(1, 1, 1)},
    };
    for (const Case& k : cases)
    {
        MeshCollider* c = Collider("Scaled", Vector3f(0, 0, 0), true, k.scale);
        ASSERT_NE(c->GetShape(), nullptr);
        EXPECT_EQ(c->IsUsingSharedKitMesh(), k.shared) << k.scale.x << " " << k.scale.y << " " << k.scale.z;
        const physx::PxMeshScale scale = ShapeScale(*c);
        EXPECT_NEAR(scale.scale.x, k.meshScale.x, 1e-5f);
        EXPECT_NEAR(scale.scale.y, k.meshScale.y, 1e-5f);
        EXPECT_NEAR(scale.scale.z, k.meshScale.z, 1e-5f);
    }
    // Two colliders with uniform scales share one kit mesh.
    MeshCollider* a = Collider("A", Vector3f(10, 0, 0), true, Vector3f(1, 1, 1));
    MeshCollider* b = Collider("B", Vector3f(20, 0, 0), true, Vector3f(3, 3, 3));
    physx::PxConvexMeshGeometry ga, gb;
    ASSERT_TRUE(a->GetShape()->getConvexMeshGeometry(ga));
    ASSERT_TRUE(b->GetShape()->getConvexMeshGeometry(gb));
    EXPECT_EQ(ga.convexMesh, gb.convexMesh);
}

TEST_F(MeshColliderTest, AConcaveColliderRefusesAMovingBodyUntilItIsKinematic)
{
    GameObject* go = s::MakeObject("Body", Vector3f(0, 5, 0));
    made.push_back(go);
    Rigidbody* body = s::Add<Rigidbody>(*go);
    MeshCollider* c = s::Add<MeshCollider>(*go);
    c->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_EQ(c->GetShape(), nullptr);
    s::Step(1);
    int deferred = 0;
    for (const s::LoggedMessage& m : s::Logged())
        deferred += m.text.find("Non-convex MeshCollider with non-kinematic Rigidbody is no longer supported.") == 0 ? 1 : 0;
    EXPECT_EQ(deferred, 1);
    body->SetIsKinematic(true);
    ASSERT_NE(c->GetShape(), nullptr) << "the body re-creates its concave colliders when it becomes kinematic";
    body->SetIsKinematic(false);
    EXPECT_EQ(c->GetShape(), nullptr);
}

TEST_F(MeshColliderTest, TriggerAndSkinWidthRules)
{
    MeshCollider* c = Collider("Rules", Vector3f(0, 0, 0), false);
    s::ClearLogged();
    c->SetIsTrigger(true);
    EXPECT_FALSE(c->GetIsTrigger());
    EXPECT_EQ(s::CountLogged("Triggers on concave MeshColliders are not supported"), 1);
    c->SetConvex(true);
    c->SetIsTrigger(true);
    EXPECT_TRUE(c->GetIsTrigger());
    c->SetConvex(false);
    EXPECT_TRUE(c->GetConvex()) << "a trigger cannot become concave";
    EXPECT_EQ(s::CountLogged("Triggers on concave MeshColliders are not supported"), 2);
    c->SetSkinWidth(0.0f);
    EXPECT_EQ(c->GetSkinWidth(), 1e-20f);
}

TEST_F(MeshColliderTest, AConvexColliderOnABodyRestsOnTheGroundAndClosestPointWorks)
{
    GameObject* ground = s::MakeObject("Ground", Vector3f(0, -0.5f, 0));
    made.push_back(ground);
    s::Add<BoxCollider>(*ground)->SetSize(Vector3f(50, 1, 50));
    GameObject* go = s::MakeObject("Falling", Vector3f(0, 3, 0));
    made.push_back(go);
    MeshCollider* c = s::Add<MeshCollider>(*go);
    c->SetConvex(true);
    c->SetSharedMesh(mesh->GetInstanceID());
    s::Add<Rigidbody>(*go);
    s::Step(150);
    EXPECT_NEAR(go->GetTransform().GetPosition().y, 1.0f, 0.05f);
    const Vector3f p = GetPhysicsQuery()->ClosestPoint(Vector3f(5, 1, 0), *c, Vector3f(0, 1, 0), Quaternionf(0, 0, 0, 1));
    EXPECT_NEAR(p.x, 1.0f, 1e-3f);
}

TEST_F(MeshColliderTest, ChangingTheMeshAfterBuildingKeepsTheShapeUntilItIsAssignedAgain)
{
    MeshCollider* c = Collider("Kept", Vector3f(0, 0, 0), true);
    ASSERT_TRUE(c->IsUsingSharedKitMesh());
    physx::PxConvexMeshGeometry before;
    c->GetShape()->getConvexMeshGeometry(before);
    std::vector<Vector3f> bigger(8);
    mesh->ExtractVertexArray(bigger.data());
    for (Vector3f& v : bigger)
        v = v * 3.0f;
    mesh->SetVertices(bigger.data(), bigger.size());
    EXPECT_TRUE(c->NeedsRebuild());
    physx::PxConvexMeshGeometry still;
    c->GetShape()->getConvexMeshGeometry(still);
    EXPECT_EQ(still.convexMesh, before.convexMesh);
    c->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_FALSE(c->IsUsingSharedKitMesh()) << "the shared data is marked modified: a private cook";
    RaycastHit hit;
    ASSERT_TRUE(GetPhysicsQuery()->Raycast({Vector3f(0, 10, 0), Vector3f(0, -1, 0)}, hit, 100.0f, kAll, 0));
    EXPECT_NEAR(hit.point.y, 3.0f, 1e-3f);
}
} // namespace meshcollidertests
