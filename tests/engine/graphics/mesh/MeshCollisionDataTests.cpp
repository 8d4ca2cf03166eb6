// A mesh's shared collision shapes through a recording 3D physics interface: cooked on demand
// and on read (triangles first), marked changed only once a shape exists, released once each,
// and nothing at all without a physics module.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshCollisionData.h"
#include "engine/object/ModuleInterfaces.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshcollisiondatatests
{
// Records the cooking and release calls; every other operation answers nothing.
class RecordingPhysics : public IPhysics
{
public:
    std::vector<std::string> calls;
    bool failCooking = false;
    int nextHandle = 0x100;

    void VisitorOverlap(const float*, const float*, const float*, void*) override {}
    bool DescribeCollider(Collider*, PhysicsColliderDescription&) override { return false; }
    void GetCollidersInHierarchy(GameObject&, bool, bool, void*) override {}
    void SetBodyState(Rigidbody&, const PhysicsBodyState&) override {}
    void GetBodyState(Rigidbody&, PhysicsBodyState&) override {}
    void GetBodyVelocity(Rigidbody&, float out[3]) override { out[0] = out[1] = out[2] = 0; }
    void GetGravity(float out[3]) override { out[0] = out[1] = out[2] = 0; }
    bool IsBodyKinematic(Rigidbody&) override { return false; }
    void SetCapsuleHeight(CapsuleCollider&, float) override {}
    void* MakeScriptingCollision(void*) override { return nullptr; }
    int32_t GetColliderMaterial(Collider&) override { return 0; }
    int32_t GetMeshColliderMesh(Collider&) override { return 0; }
    void* CreateKitMesh(void* mesh, bool convex, bool inflate, const float* matrix, int transformType,
                        float skinWidth) override
    {
        bool identity = matrix != nullptr;
        for (int i = 0; identity && i < 16; ++i)
            identity = matrix[i] == ((i % 5 == 0) ? 1.0f : 0.0f);
        calls.push_back(std::string(convex ? "cook convex" : "cook triangles") +
                        (mesh != nullptr && !inflate && identity && transformType == 0 && skinWidth == 0.0f
                             ? ""
                             : " (unexpected arguments)"));
        if (failCooking)
            return nullptr;
        return reinterpret_cast<void*>(intptr_t(nextHandle++));
    }
    bool CookMeshToBytes(void*, bool, bool, int, void*) override { return false; }
    void ReleaseKitObject14(void* object) override
    {
        calls.push_back("release triangles " + std::to_string(reinterpret_cast<intptr_t>(object)));
    }
    void* CreateHeightField(const void*) override { return nullptr; }
    void ReleaseKitObject16(void*) override { calls.push_back("release height field"); }
    void ReleaseKitObject17(void* object) override
    {
        calls.push_back("release convex " + std::to_string(reinterpret_cast<intptr_t>(object)));
    }
    void* CreateKitMeshFromBytes(bool, const void*, uint32_t) override { return nullptr; }
    void Free(void*) override {}
};

class MeshCollisionDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Previous = GetIPhysics();
        SetIPhysics(&m_Physics);
    }
    void TearDown() override { SetIPhysics(m_Previous); }

    RecordingPhysics m_Physics;
    IPhysics* m_Previous = nullptr;
};

typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> CollisionMeshPtr;

TEST_F(MeshCollisionDataTest, ChangedOnlyOnceAShapeExistsAndTheSharedShapeStays)
{
    CollisionMeshPtr mesh(mesh_helpers::NewMesh());
    mesh_helpers::MakeQuad(*mesh, 0, 0, 1, 1);
    // No shape yet: new vertices leave the flag clear.
    mesh_helpers::MakeQuad(*mesh, 0, 0, 2, 2);
    EXPECT_FALSE(mesh->IsCollisionDataChanged());

    void* triangles = mesh->GetBakedTriangleCollisionMesh();
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(mesh->GetBakedTriangleCollisionMesh(), triangles); // cooked once
    EXPECT_EQ(m_Physics.calls, (std::vector<std::string>{"cook triangles"}));
    const int32_t indices[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndicesFrom32(indices, 6, 0, kMeshTopologyTriangles, true);
    EXPECT_TRUE(mesh->IsCollisionDataChanged());
    EXPECT_EQ(mesh->GetBakedTriangleCollisionMesh(), triangles);
    EXPECT_EQ(m_Physics.calls.size(), 1u);

    // The flag stays set for the mesh's life, through a release too.
    mesh->GetCollisionData().Release();
    EXPECT_TRUE(mesh->IsCollisionDataChanged());
}

TEST_F(MeshCollisionDataTest, VertexChannelsMarkTheShapesChanged)
{
    CollisionMeshPtr mesh(mesh_helpers::NewMesh());
    mesh_helpers::MakeQuad(*mesh, 0, 0, 1, 1);
    ASSERT_NE(mesh->GetBakedConvexCollisionMesh(), nullptr);
    mesh->SetChannelsDirty(1u << kShaderChannelNormal, false);
    EXPECT_FALSE(mesh->IsCollisionDataChanged()); // normals do not shape a collider
    mesh->SetChannelsDirty(1u << kShaderChannelVertex, false);
    EXPECT_TRUE(mesh->IsCollisionDataChanged());
}

TEST_F(MeshCollisionDataTest, UsageFlagsCookOnReadTrianglesFirst)
{
    struct Case
    {
        int32_t flags;
        std::vector<std::string> calls;
    };
    const Case cases[] = {{6, {"cook triangles", "cook convex"}},
                          {4, {"cook triangles"}},
                          {2, {"cook convex"}},
                          {0, {}}};
    for (const Case& c : cases)
    {
        m_Physics.calls.clear();
        CollisionMeshPtr mesh(mesh_helpers::NewMesh());
        mesh_helpers::MakeQuad(*mesh, 0, 0, 1, 1);
        mesh->SetMeshUsageFlags(c.flags);
        mesh->PostLoadThreaded();
        mesh->PostLoadThreaded(); // cooked shapes are kept
        EXPECT_EQ(m_Physics.calls, c.calls) << c.flags;
    }
}

TEST_F(MeshCollisionDataTest, ReleasedOnceEachTrianglesFirst)
{
    CollisionMeshPtr mesh(mesh_helpers::NewMesh());
    mesh_helpers::MakeQuad(*mesh, 0, 0, 1, 1);
    void* convex = mesh->GetBakedConvexCollisionMesh();
    void* triangles = mesh->GetBakedTriangleCollisionMesh();
    m_Physics.calls.clear();
    mesh->GetCollisionData().Release();
    mesh->GetCollisionData().Release();
    EXPECT_EQ(m_Physics.calls,
              (std::vector<std::string>{"release triangles " + std::to_string(reinterpret_cast<intptr_t>(triangles)),
                                        "release convex " + std::to_string(reinterpret_cast<intptr_t>(convex))}));
    // Destroying the mesh (clean-up, then destructor) finds nothing more to release.
    mesh->GetBakedTriangleCollisionMesh();
    m_Physics.calls.clear();
    mesh.reset();
    EXPECT_EQ(m_Physics.calls.size(), 1u);
}

TEST_F(MeshCollisionDataTest, FailedCookingIsTriedAgainAndNoPhysicsCooksNothing)
{
    CollisionMeshPtr mesh(mesh_helpers::NewMesh());
    mesh_helpers::MakeQuad(*mesh, 0, 0, 1, 1);
    m_Physics.failCooking = true;
    EXPECT_EQ(mesh->GetBakedConvexCollisionMesh(), nullptr);
    m_Physics.failCooking = false;
    EXPECT_NE(mesh->GetBakedConvexCollisionMesh(), nullptr);
    EXPECT_EQ(m_Physics.calls, (std::vector<std::string>{"cook convex", "cook convex"}));
    mesh->GetCollisionData().Release();

    SetIPhysics(nullptr);
    m_Physics.calls.clear();
    mesh->SetMeshUsageFlags(6);
    mesh->PostLoadThreaded();
    EXPECT_EQ(mesh->GetBakedTriangleCollisionMesh(), nullptr);
    EXPECT_EQ(mesh->GetBakedConvexCollisionMesh(), nullptr);
    EXPECT_TRUE(m_Physics.calls.empty());
}
} // namespace meshcollisiondatatests
