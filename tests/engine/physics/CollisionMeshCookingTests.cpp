#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/physics/CollisionMeshCooking.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQuery.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace collisionmeshcookingtests
{
namespace s = physicstestsupport;

struct MeshHolder
{
    Mesh* mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    ~MeshHolder() { QUARN_DELETE(mesh, kMemGeometry); }
};

// A unit cube of 24 vertices (four per face, as a renderer's cube: positions repeat).
void MakeCube(Mesh& mesh, float half = 0.5f)
{
    std::vector<Vector3f> v;
    std::vector<int32_t> t;
    const Vector3f normals[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (const Vector3f& n : normals)
    {
        const Vector3f u = std::abs(n.y) > 0.5f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
        const Vector3f w = Cross(n, u);
        const int32_t base = int32_t(v.size());
        v.push_back((n + u + w) * half);
        v.push_back((n - u + w) * half);
        v.push_back((n - u - w) * half);
        v.push_back((n + u - w) * half);
        const int32_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (int32_t q : quad)
            t.push_back(base + q);
    }
    mesh.SetVertices(v.data(), v.size());
    mesh.SetIndicesFrom32(t.data(), uint32_t(t.size()), 0, kMeshTopologyTriangles, true);
}

int CountErrorsStartingWith(const std::string& prefix)
{
    int n = 0;
    for (const s::LoggedMessage& m : s::Logged())
        n += m.text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

TEST(CollisionMeshExtraction, StripsBecomeListsKeepingTheirWindingAndEqualPositionsAreWelded)
{
    MeshHolder h;
    const Vector3f v[5] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(2, 1, 0)};
    h.mesh->SetVertices(v, 5);
    const int32_t strip[6] = {0, 1, 2, 2, 3, 4};
    h.mesh->SetIndicesFrom32(strip, 6, 0, kMeshTopologyTriangleStrip, true);
    CollisionMeshData data;
    ASSERT_TRUE(ExtractCollisionMesh(*h.mesh, data));
    // The degenerate windows are skipped; the window at odd position 3 swaps its first two.
    const std::vector<uint32_t> expected = {0, 1, 2, 3, 2, 4};
    EXPECT_EQ(std::vector<uint32_t>(data.indices.begin(), data.indices.end()), expected);

    MeshHolder cube;
    MakeCube(*cube.mesh);
    ASSERT_TRUE(ExtractCollisionMesh(*cube.mesh, data));
    EXPECT_EQ(data.positions.size(), 8u) << "24 face vertices share 8 corners";
    EXPECT_EQ(data.remap.size(), 24u);
    EXPECT_EQ(data.indices.size(), 36u);
    for (uint32_t i : data.indices)
        EXPECT_LT(i, 8u);
}

TEST(CollisionMeshExtraction, WeldedPositionsAndIndicesNameTheSourceVerticesOnEveryShape)
{
    // Meshes of separate quads (each quad's four corners its own vertices), up to 64,516 vertices
    // (a mesh holds at most 65,000): every survivor is the first vertex of its position, in order, and the remap and the
    // rewritten triangles name a survivor of the source vertex's position (signed zeros alike).
    struct Case
    {
        const char* name;
        int side;
        float step;
        bool signedZeros;
    };
    const Case cases[] = {
        {"whole-number grid of 127 x 127 quads", 127, 1.0f, false},
        {"grid of 127 x 127 quarter-unit quads, heights +0 and -0", 127, 0.25f, true},
        {"grid of 2 x 2 quads", 2, 0.5f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Vector3f> v;
        std::vector<int32_t> t;
        for (int z = 0; z < c.side; ++z)
            for (int x = 0; x < c.side; ++x)
            {
                const int32_t base = int32_t(v.size());
                for (int corner = 0; corner < 4; ++corner)
                {
                    const float y = c.signedZeros && ((x + z + corner) & 1) != 0 ? -0.0f : 0.0f;
                    v.push_back(Vector3f(float(x + (corner & 1)) * c.step, y, float(z + (corner >> 1)) * c.step));
                }
                const int32_t quad[6] = {0, 1, 2, 2, 1, 3};
                for (int32_t q : quad)
                    t.push_back(base + q);
            }
        MeshHolder h;
        h.mesh->SetVertices(v.data(), v.size());
        h.mesh->SetIndicesFrom32(t.data(), uint32_t(t.size()), 0, kMeshTopologyTriangles, true);
        CollisionMeshData data;
        ASSERT_TRUE(ExtractCollisionMesh(*h.mesh, data));
        const size_t corners = size_t(c.side + 1) * size_t(c.side + 1);
        ASSERT_EQ(data.positions.size(), corners);
        ASSERT_EQ(data.remap.size(), v.size());
        ASSERT_EQ(data.indices.size(), t.size());
        auto same = [](const Vector3f& a, const Vector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        uint32_t firstUnseen = 0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            const uint32_t r = data.remap[i];
            ASSERT_LT(r, corners) << i;
            ASSERT_TRUE(same(data.positions[r], v[i])) << i;
            // Survivors in order: a vertex names a survivor made before it or the next one.
            ASSERT_LE(r, firstUnseen) << i;
            if (r == firstUnseen)
            {
                ASSERT_EQ(std::memcmp(&data.positions[r], &v[i], sizeof(Vector3f)), 0) << i;
                ++firstUnseen;
            }
        }
        for (size_t k = 0; k < t.size(); ++k)
            ASSERT_EQ(data.indices[k], data.remap[size_t(t[k])]) << k;
    }
}

TEST(CollisionMeshExtraction, RefusedMeshesLogTheirErrorWithTheMeshIdentification)
{
    s::ClearLogged();
    MeshHolder empty;
    CollisionMeshData data;
    EXPECT_FALSE(ExtractCollisionMesh(*empty.mesh, data));
    EXPECT_TRUE(s::Logged().empty()) << "a mesh without vertices fails silently";

    MeshHolder quads;
    quads.mesh->SetName("QuadMesh");
    const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    quads.mesh->SetVertices(v, 4);
    const int32_t quad[4] = {0, 1, 2, 3};
    quads.mesh->SetIndicesFrom32(quad, 4, 0, kMeshTopologyQuads, true);
    EXPECT_FALSE(ExtractCollisionMesh(*quads.mesh, data));
    ASSERT_EQ(s::Logged().size(), 1u);
    EXPECT_EQ(s::Logged()[0].text,
              "Failed to extract collision data: Submesh 0 uses unsupported primitive type \"Quads\". Please use either "
              "\"TriangleStrip\" or \"Triangles\". Please make sure you have unchecked \"Keep Quads\" on your model's "
              "Import Settings. , Mesh asset path \"\" Mesh name \"QuadMesh\"");

    s::ClearLogged();
    MeshHolder bad;
    const Vector3f nan[3] = {Vector3f(0, 0, 0), Vector3f(1, std::numeric_limits<float>::quiet_NaN(), 0), Vector3f(0, 1, 0)};
    bad.mesh->SetVertices(nan, 3);
    const int32_t tri[3] = {0, 1, 2};
    bad.mesh->SetIndicesFrom32(tri, 3, 0, kMeshTopologyTriangles, false);
    EXPECT_FALSE(ExtractCollisionMesh(*bad.mesh, data));
    EXPECT_EQ(CountErrorsStartingWith("Failed extracting collision mesh because vertex at index 1 contains a non-finite "
                                      "value"),
              1);
}

TEST(CollisionMeshStream, GrowthAndReadBounds)
{
    std::vector<uint8_t> bytes(5000, 7);
    {
        MemoryStream stream(nullptr, 0, kMemTempAlloc);
        EXPECT_EQ(stream.write(bytes.data(), 5000), 5000u);
        EXPECT_EQ(stream.Capacity(), 10000u);
    }
    {
        MemoryStream stream(nullptr, 0, kMemTempAlloc);
        stream.write(bytes.data(), 10);
        EXPECT_EQ(stream.Capacity(), 4096u);
        // Exactly the remaining room still grows (the in-place test is strict).
        stream.write(bytes.data(), 4086);
        EXPECT_EQ(stream.Capacity(), 8192u);
        EXPECT_EQ(stream.WrittenSize(), 4096u);
    }
    {
        uint8_t wrapped[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        MemoryStream stream(wrapped, 8, kMemTempAlloc);
        uint8_t out[16] = {};
        EXPECT_EQ(stream.read(out, 5), 5u);
        EXPECT_EQ(stream.read(out, 16), 3u) << "reads stop at the wrapped length";
        EXPECT_EQ(out[2], 8);
        EXPECT_EQ(stream.read(out, 1), 0u);
    }
}

class CollisionMeshCookingTest : public ::testing::Test
{
protected:
    void SetUp() override { s::ClearLogged(); }
};

TEST_F(CollisionMeshCookingTest, ACookedHullWrittenAndReadBackIsTheSameHull)
{
    MeshHolder cube;
    MakeCube(*cube.mesh, 0.5f);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ASSERT_TRUE(CookMeshToBytes(*cube.mesh, true, false, false, bytes));
    ASSERT_FALSE(bytes.empty());
    void* fromBytes = CreateKitMeshFromBytes(true, bytes.data(), uint32_t(bytes.size()));
    Matrix4x4f identity;
    identity.SetIdentity();
    void* direct = CreateKitMeshFromMesh(*cube.mesh, true, false, identity, 0, 0.01f);
    physx::PxConvexMesh* a = AsConvexMesh(fromBytes);
    physx::PxConvexMesh* b = AsConvexMesh(direct);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->getNbVertices(), 8u);
    ASSERT_EQ(a->getNbVertices(), b->getNbVertices());
    for (physx::PxU32 i = 0; i < a->getNbVertices(); ++i)
    {
        EXPECT_EQ(a->getVertices()[i].x, b->getVertices()[i].x);
        EXPECT_EQ(a->getVertices()[i].y, b->getVertices()[i].y);
        EXPECT_EQ(a->getVertices()[i].z, b->getVertices()[i].z);
        EXPECT_NEAR(std::abs(a->getVertices()[i].x), 0.5f, 1e-6f);
    }
    EXPECT_EQ(AsTriangleMesh(fromBytes), nullptr);
    ReleaseKitMesh(fromBytes);
    ReleaseKitMesh(direct);

    // A transform type other than 0 bakes the matrix into the positions.
    Matrix4x4f twice;
    twice.SetIdentity();
    twice.m_Data[0] = twice.m_Data[5] = twice.m_Data[10] = 2.0f;
    void* scaled = CreateKitMeshFromMesh(*cube.mesh, true, false, twice, 1, 0.01f);
    ASSERT_NE(AsConvexMesh(scaled), nullptr);
    EXPECT_NEAR(std::abs(AsConvexMesh(scaled)->getVertices()[0].x), 1.0f, 1e-6f);
    ReleaseKitMesh(scaled);
}

TEST_F(CollisionMeshCookingTest, StoredBytesThatAreNotTheKitsFormatGiveNoMesh)
{
    MeshHolder cube;
    MakeCube(*cube.mesh);
    dynamic_array<uint8_t> good(kMemTempAlloc);
    ASSERT_TRUE(CookMeshToBytes(*cube.mesh, false, false, false, good));
    void* mesh = CreateKitMeshFromBytes(false, good.data(), uint32_t(good.size()));
    ASSERT_NE(AsTriangleMesh(mesh), nullptr);
    EXPECT_EQ(AsTriangleMesh(mesh)->getNbTriangles(), 12u);
    ReleaseKitMesh(mesh);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)});
    std::vector<uint8_t> magic(good.begin(), good.end());
    magic[0] ^= 0xFF;
    cases.push_back({"wrong magic", magic});
    std::vector<uint8_t> huge(good.begin(), good.end());
    const uint32_t many = 0x7FFFFFFFu;
    std::memcpy(huge.data() + 8, &many, 4);
    cases.push_back({"vertex count past the data", huge});
    std::vector<uint8_t> index(good.begin(), good.end());
    const uint32_t vertexCount = 8, outside = 99;
    std::memcpy(index.data() + 16 + vertexCount * 12, &outside, 4);
    cases.push_back({"index past the vertices", index});
    for (const Case& c : cases)
    {
        EXPECT_EQ(CreateKitMeshFromBytes(false, c.bytes.data(), uint32_t(c.bytes.size())), nullptr) << c.name;
        EXPECT_EQ(CreateKitMeshFromBytes(true, c.bytes.data(), uint32_t(c.bytes.size())), nullptr) << c.name;
    }
    // No bytes: no mesh, never a stream over memory nobody wrote.
    EXPECT_EQ(CreateKitMeshFromBytes(false, nullptr, 64), nullptr);
}

TEST_F(CollisionMeshCookingTest, ATriangleMeshShapeAnswersRaysWithItsSourceTriangleAndOverlaps)
{
    MeshHolder cube;
    MakeCube(*cube.mesh, 1.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    physx::PxTriangleMesh* mesh = AsTriangleMesh(CreateKitMeshFromMesh(*cube.mesh, false, false, identity, 0, 0.01f));
    ASSERT_NE(mesh, nullptr);
    physx::PxRigidStatic* actor = GetPhysicsSDK()->createRigidStatic(physx::PxTransform(physx::PxVec3(0, 0, 0)));
    physx::PxShape* shape =
        actor->createShape(physx::PxTriangleMeshGeometry(mesh, physx::PxMeshScale(physx::PxVec3(2, 1, 1))),
                           *GetKitDefaultMaterial(), physx::PxShapeFlag::eSIMULATION_SHAPE | physx::PxShapeFlag::eSCENE_QUERY_SHAPE);
    ASSERT_NE(shape, nullptr);
    mesh->release(); // the shape keeps its own reference
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    GetPhysicsScene()->addActor(*actor);

    physx::PxRaycastBuffer ray;
    ASSERT_TRUE(GetPhysicsScene()->raycast(physx::PxVec3(10, 0.2f, 0.3f), physx::PxVec3(-1, 0, 0), 100.0f, ray));
    ASSERT_TRUE(ray.hasBlock);
    // The mesh is scaled by 2 along x: its +x face lies at x = 2 (triangles 0 and 1 of the cube).
    EXPECT_NEAR(ray.block.position.x, 2.0f, 1e-4f);
    EXPECT_LE(ray.block.faceIndex, 1u);
    EXPECT_GE(ray.block.u, 0.0f);
    EXPECT_GE(ray.block.v, 0.0f);
    EXPECT_LE(ray.block.u + ray.block.v, 1.0f + 1e-5f);

    physx::PxOverlapBuffer touching;
    EXPECT_TRUE(GetPhysicsScene()->overlap(physx::PxSphereGeometry(0.3f), physx::PxTransform(physx::PxVec3(2.1f, 0, 0)),
                                           touching));
    physx::PxOverlapBuffer inside;
    // The middle of the hollow mesh is far from every triangle.
    EXPECT_FALSE(GetPhysicsScene()->overlap(physx::PxSphereGeometry(0.3f), physx::PxTransform(physx::PxVec3(0, 0, 0)), inside));
    physx::PxSweepBuffer sweep;
    ASSERT_TRUE(GetPhysicsScene()->sweep(physx::PxSphereGeometry(0.5f), physx::PxTransform(physx::PxVec3(0, 5, 0)),
                                         physx::PxVec3(0, -1, 0), 10.0f, sweep));
    EXPECT_NEAR(sweep.block.distance, 3.5f, 2e-3f);

    GetPhysicsScene()->removeActor(*actor);
    actor->release();
}
} // namespace collisionmeshcookingtests
