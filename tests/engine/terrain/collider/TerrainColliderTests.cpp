// The terrain collider on the physics module: the height-field shape against the heightmap's own
// sampling (rays and a resting ball), its links and messages, pose rules, and tree colliders from
// prefab colliders grouped on a grid of static actors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terraincollidertests
{
using terraintestsupport::LogCapture;

// 65 x 65 samples over 64 x 64 m, 10 m high: a round hill with a flat top at 6 m and ripples.
int16_t HillSample(int x, int z)
{
    const float dx = (float(x) - 32.0f) / 28.0f, dz = (float(z) - 32.0f) / 28.0f;
    const float hill = std::max(0.0f, 1.0f - (dx * dx + dz * dz)) + 0.05f * std::sin(float(x) * 0.9f + float(z) * 0.4f);
    return int16_t(std::clamp(hill, 0.0f, 0.6f) * 32766.0f);
}

class TerrainColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayMode(true);
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        Heightmap& h = data->GetHeightmap();
        h.m_Levels = 2;
        h.m_Heights.clear_dealloc();
        h.EnsureResolution();
        h.m_Scale = Vector3f(1.0f, 10.0f, 1.0f);
        for (int x = 0; x < h.m_Width; ++x)
            for (int z = 0; z < h.m_Height; ++z)
                h.SetSample(x, z, HillSample(x, z));
        h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
        ids.push_back(data->GetInstanceID());
    }
    void TearDown() override
    {
        SetPlayMode(true);
        terraintestsupport::DestroyObjects(ids);
    }
    GameObject* MakeObject(const char* name, const Vector3f& position, Transform* parent = nullptr)
    {
        GameObject* go = terraintestsupport::MakeGameObject(name, parent);
        go->Activate();
        go->GetTransform().SetPosition(position);
        if (parent == nullptr)
            ids.push_back(go->GetInstanceID());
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
    TerrainCollider* MakeTerrain(const Vector3f& position)
    {
        terrain = MakeObject("Terrain", position);
        TerrainCollider* collider = Add<TerrainCollider>(*terrain);
        collider->SetTerrainData(data->GetInstanceID());
        return collider;
    }
    float Sample(const Vector3f& terrainPosition, const Vector3f& world)
    {
        float h = 0.0f;
        EXPECT_TRUE(GetITerrainManager()->SampleHeight(data, terrainPosition, world, h));
        return h;
    }
    // A tree prefab far above the terrain with a capsule trunk (and what else a test adds).
    GameObject* MakePrefab()
    {
        GameObject* prefab = MakeObject("SampleTree", Vector3f(0.0f, 5000.0f, 0.0f));
        CapsuleCollider* trunk = Add<CapsuleCollider>(*prefab);
        trunk->SetRadius(0.4f);
        trunk->SetHeight(4.0f);
        trunk->SetCenter(Vector3f(0.0f, 2.0f, 0.0f));
        return prefab;
    }
    void AddTrees(GameObject& prefab, int count)
    {
        TreeDatabase& trees = data->GetTreeStore();
        TreePrototypeData prototype;
        prototype.prefab = prefab.GetInstanceID();
        trees.m_TreePrototypes.push_back(prototype);
        for (int i = 0; i < count; ++i)
        {
            TreeInstance t;
            t.position = Vector3f(float(i % 10) / 10.0f + 0.03f, 0.2f, float(i / 10 % 10) / 10.0f + 0.04f);
            t.widthScale = 1.0f;
            t.heightScale = 1.0f;
            t.index = 0;
            trees.m_TreeInstances.push_back(t);
        }
    }
    static size_t ShapeCount(const physx::PxRigidActor* actor) { return actor != nullptr ? actor->getNbShapes() : 0; }

    TerrainData* data = nullptr;
    GameObject* terrain = nullptr;
    std::vector<int32_t> ids;
};

TEST_F(TerrainColliderTest, DownwardRaysHitTheHeightmapsOwnSurface)
{
    const Vector3f origin(-20.0f, 3.0f, 7.5f);
    TerrainCollider* collider = MakeTerrain(origin);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetShape()->getGeometryType(), physx::PxGeometryType::eHEIGHTFIELD);
    EXPECT_NEAR(collider->GetInverseTerrainSize().x, 1.0f / 64.0f, 1e-7f);
    EXPECT_NEAR(collider->GetInverseTerrainSize().y, 0.1f, 1e-7f);
    physx::PxScene* scene = GetPhysicsScene();
    for (int i = 0; i < 50; ++i)
    {
        const Vector3f world(origin.x + std::fmod(0.31f + float(i) * 5.77f, 63.9f), 100.0f,
                             origin.z + std::fmod(0.67f + float(i) * 3.19f, 63.9f));
        physx::PxRaycastBuffer hit;
        ASSERT_TRUE(scene->raycast(physx::PxVec3(world.x, world.y, world.z), physx::PxVec3(0.0f, -1.0f, 0.0f), 200.0f, hit));
        EXPECT_NEAR(hit.block.position.y, Sample(origin, world), 0.001f) << world.x << " " << world.z;
        EXPECT_EQ(hit.block.shape->userData, collider);
        // The hit's texture coordinate spans the terrain.
        float u = 0.0f, v = 0.0f;
        ASSERT_TRUE(collider->GetRaycastTexCoord(Vector3f(hit.block.position.x, hit.block.position.y, hit.block.position.z), u, v));
        EXPECT_NEAR(u, (world.x - origin.x) / 64.0f, 1e-4f);
        EXPECT_NEAR(v, (world.z - origin.z) / 64.0f, 1e-4f);
    }
    // Geometry set again (samples changed in place): the shape stays and still answers.
    collider->RefreshGeometry();
    physx::PxRaycastBuffer again;
    EXPECT_TRUE(GetPhysicsScene()->raycast(physx::PxVec3(origin.x + 10.0f, 100.0f, origin.z + 10.0f),
                                           physx::PxVec3(0.0f, -1.0f, 0.0f), 200.0f, again));
}

// Terrains of 8193 x 8193 samples and more once got no height field from the physics; a level-9
// terrain is struck at its far corner where its own sampling says.
TEST_F(TerrainColliderTest, ALevelNineTerrainGetsItsCollider)
{
    LogCapture log;
    terraintestsupport::FillHeightmap(
        data->GetHeightmap(), 9, [](int x, int z) { return (x * 5 + z * 3) % 20000; }, 10.0f);
    ASSERT_EQ(data->GetHeightmap().m_Width, 8193);
    const Vector3f origin(-4.0f, 1.0f, 2.0f);
    TerrainCollider* collider = MakeTerrain(origin);
    ASSERT_NE(collider->GetShape(), nullptr);
    for (const Vector3f& at : {Vector3f(8191.6f, 0.0f, 8191.3f), Vector3f(0.4f, 0.0f, 8190.8f), Vector3f(4096.2f, 0.0f, 3.7f)})
    {
        const Vector3f world = origin + Vector3f(at.x, 100.0f, at.z);
        physx::PxRaycastBuffer hit;
        ASSERT_TRUE(GetPhysicsScene()->raycast(physx::PxVec3(world.x, world.y, world.z), physx::PxVec3(0.0f, -1.0f, 0.0f),
                                               200.0f, hit))
            << at.x << " " << at.z;
        EXPECT_NEAR(hit.block.position.y, Sample(origin, world), 0.002f) << at.x << " " << at.z;
        EXPECT_EQ(hit.block.shape->userData, collider);
    }
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
}

TEST_F(TerrainColliderTest, BallDroppedOnTheHillRestsOnIt)
{
    const Vector3f origin(5.0f, -2.0f, 3.0f);
    ASSERT_NE(MakeTerrain(origin)->GetShape(), nullptr);
    GameObject* ball = MakeObject("Ball", origin + Vector3f(32.3f, 15.0f, 31.7f));
    Add<SphereCollider>(*ball)->SetRadius(0.5f);
    Rigidbody* body = Add<Rigidbody>(*ball);
    body->SetAngularDrag(2.0f);
    for (int i = 0; i < 300; ++i)
        GetPhysicsManager().Simulate(0.02f);
    const Vector3f p = ball->GetTransform().GetPosition();
    EXPECT_NEAR(p.y, Sample(origin, p) + 0.5f, 0.02f);
}

TEST_F(TerrainColliderTest, RebuiltHeightFieldRebuildsTheLinkedShape)
{
    TerrainCollider* collider = MakeTerrain(Vector3f());
    ASSERT_NE(collider->GetShape(), nullptr);
    // Lower the plateau to 1 m: the heightmap rebuilds its field and tells the collider.
    Heightmap& h = data->GetHeightmap();
    for (int x = 0; x < h.m_Width; ++x)
        for (int z = 0; z < h.m_Height; ++z)
            h.SetSample(x, z, int16_t(3276));
    h.RebuildPhysicsHeightField();
    ASSERT_NE(collider->GetShape(), nullptr);
    physx::PxRaycastBuffer hit;
    ASSERT_TRUE(GetPhysicsScene()->raycast(physx::PxVec3(30.2f, 50.0f, 30.7f), physx::PxVec3(0.0f, -1.0f, 0.0f), 100.0f, hit));
    EXPECT_NEAR(hit.block.position.y, 3276.0f * 10.0f / 32766.0f, 0.001f);
    // Destroying the collider takes it off the heightmap's list: a later rebuild reaches nobody.
    DestroyObjectImmediate(terrain, true);
    h.RebuildPhysicsHeightField();
}

TEST_F(TerrainColliderTest, TriggerRequestsWarnAndChangeMessagesCleanUpOnlyOnDataLoss)
{
    TerrainCollider* collider = MakeTerrain(Vector3f());
    LogCapture log;
    collider->SetIsTrigger(false);
    EXPECT_TRUE(LogCapture::Messages().empty());
    collider->SetIsTrigger(true);
    ASSERT_EQ(LogCapture::Entries().size(), 1u);
    EXPECT_EQ(LogCapture::Entries()[0].message, "TerrainColliders can no longer act as triggers since Quarn 5.0");
    EXPECT_EQ(LogCapture::Entries()[0].instanceID, collider->GetInstanceID());
    EXPECT_FALSE(collider->GetIsTrigger());
    EXPECT_EQ(collider->GetShape()->getFlags() & physx::PxShapeFlag::eTRIGGER_SHAPE, 0u);

    for (int64_t flags : {int64_t(257), int64_t(8), int64_t(1)})
    {
        MessageData message;
        message.type = Messages::kOnTerrainChanged.parameterType;
        message.intValue = flags;
        terrain->SendMessage(Messages::kOnTerrainChanged, message);
        EXPECT_NE(collider->GetShape(), nullptr) << flags;
    }
    MessageData message;
    message.type = Messages::kOnTerrainChanged.parameterType;
    message.intValue = 256;
    terrain->SendMessage(Messages::kOnTerrainChanged, message);
    EXPECT_EQ(collider->GetShape(), nullptr);
}

TEST_F(TerrainColliderTest, ShapesFollowThePositionOnly)
{
    GameObject* prefab = MakePrefab();
    AddTrees(*prefab, 10);
    TerrainCollider* collider = MakeTerrain(Vector3f(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(collider->GetTreeActors().size(), 1u);
    terrain->GetTransform().SetRotation(Quaternionf(0.0f, 0.38268343f, 0.0f, 0.92387953f));
    terrain->GetTransform().SetPosition(Vector3f(4.0f, 5.0f, 6.0f));
    for (const physx::PxRigidActor* actor : {collider->GetShape()->getActor(), collider->GetTreeActors()[0]})
    {
        const physx::PxTransform pose = actor->getGlobalPose();
        EXPECT_NEAR(pose.p.x, 4.0f, 1e-5f);
        EXPECT_NEAR(pose.p.y, 5.0f, 1e-5f);
        EXPECT_NEAR(pose.p.z, 6.0f, 1e-5f);
        EXPECT_NEAR(pose.q.w, 1.0f, 1e-6f);
    }
}

TEST_F(TerrainColliderTest, TreeCollidersGoOnAGridOfStaticActors)
{
    struct Case
    {
        int trees;
        size_t actors;
    } cases[] = {{64, 1}, {65, 4}, {100, 4}, {257, 9}};
    for (const Case& c : cases)
    {
        data->GetTreeStore().m_TreePrototypes.clear();
        data->GetTreeStore().m_TreeInstances.clear();
        GameObject* prefab = MakePrefab();
        AddTrees(*prefab, c.trees);
        TerrainCollider* collider = MakeTerrain(Vector3f());
        ASSERT_EQ(collider->GetTreeActors().size(), c.actors) << c.trees;
        size_t shapes = 0;
        for (const physx::PxRigidActor* actor : collider->GetTreeActors())
            shapes += ShapeCount(actor);
        EXPECT_EQ(shapes, size_t(c.trees));
        collider->Cleanup();
        EXPECT_TRUE(collider->GetTreeActors().empty());
    }
}

// Scales from the data that are not numbers, infinite or absurd are settled by the read's check:
// one such tree would make a shape the physics refuses, and with it every tree collider would go.
TEST_F(TerrainColliderTest, TreesWithScalesThatAreNotNumbersKeepEveryTreeCollider)
{
    LogCapture log;
    GameObject* prefab = MakePrefab();
    AddTrees(*prefab, 10);
    dynamic_array<TreeInstance>& trees = data->GetTreeStore().m_TreeInstances;
    trees[2].widthScale = std::numeric_limits<float>::quiet_NaN();
    trees[4].heightScale = std::numeric_limits<float>::infinity();
    trees[6].widthScale = -std::numeric_limits<float>::infinity();
    trees[8].heightScale = 3e38f;
    data->GetTreeStore().ValidateTrees();
    TerrainCollider* collider = MakeTerrain(Vector3f());
    ASSERT_EQ(collider->GetTreeActors().size(), 1u);
    EXPECT_EQ(ShapeCount(collider->GetTreeActors()[0]), 10u);
    for (const std::string& message : log.Messages())
        EXPECT_EQ(message.find("Could not create"), std::string::npos) << message;
}

TEST_F(TerrainColliderTest, ATreeAtTheFarCornerLandsInTheLastCellAndItsCapsuleIsHit)
{
    GameObject* prefab = MakePrefab();
    prefab->SetLayer(9);
    AddTrees(*prefab, 99);
    TreeInstance corner;
    corner.position = Vector3f(1.0f, 0.5f, 1.0f);
    corner.widthScale = 2.0f;
    corner.heightScale = 1.5f;
    data->GetTreeStore().m_TreeInstances.push_back(corner);
    TerrainCollider* collider = MakeTerrain(Vector3f(10.0f, 0.0f, 10.0f));
    ASSERT_EQ(collider->GetTreeActors().size(), 4u);
    const physx::PxRigidActor* last = collider->GetTreeActors()[3];
    ASSERT_NE(last, nullptr);
    std::vector<physx::PxShape*> shapes(last->getNbShapes());
    last->getShapes(shapes.data(), physx::PxU32(shapes.size()));
    bool found = false;
    for (physx::PxShape* s : shapes)
    {
        const physx::PxVec3 p = s->getLocalPose().p;
        if (std::fabs(p.x - 64.0f) > 1e-3f || std::fabs(p.z - 64.0f) > 1e-3f)
            continue;
        found = true;
        // Terrain height times y plus the centre times the height scale; the width scales the radius.
        EXPECT_NEAR(p.y, 10.0f * 0.5f + 2.0f * 1.5f, 1e-4f);
        physx::PxCapsuleGeometry capsule;
        ASSERT_TRUE(s->getCapsuleGeometry(capsule));
        EXPECT_NEAR(capsule.radius, 0.8f, 1e-5f);
        EXPECT_NEAR(capsule.halfHeight, (4.0f * 1.5f - 1.6f) * 0.5f, 1e-4f);
        EXPECT_EQ(s->userData, collider);
        EXPECT_EQ(s->getQueryFilterData().word0 & 0xFFu, 9u);
        EXPECT_EQ(s->getFlags(), collider->GetShape()->getFlags());
    }
    EXPECT_TRUE(found);
    // A horizontal ray at a trunk's height meets the capsule, reported as the terrain collider.
    const TreeInstance& first = data->GetTreeStore().m_TreeInstances[0];
    const Vector3f trunk(10.0f + 64.0f * first.position.x, 64.0f * 0.0f + 10.0f * first.position.y + 2.0f,
                         10.0f + 64.0f * first.position.z);
    physx::PxRaycastBuffer hit;
    ASSERT_TRUE(GetPhysicsScene()->raycast(physx::PxVec3(trunk.x - 5.0f, trunk.y, trunk.z), physx::PxVec3(1.0f, 0.0f, 0.0f),
                                           10.0f, hit));
    EXPECT_NEAR(hit.block.distance, 5.0f - 0.4f, 1e-3f);
    EXPECT_EQ(hit.block.shape->userData, collider);
    EXPECT_EQ(hit.block.shape->getGeometryType(), physx::PxGeometryType::eCAPSULE);
}

TEST_F(TerrainColliderTest, UnsupportedPrefabCollidersWarnAndTheRestIsBuilt)
{
    GameObject* prefab = MakePrefab();
    GameObject* child = MakeObject("Branch", Vector3f(1.0f, 5003.0f, 0.0f), &prefab->GetTransform());
    Add<MeshCollider>(*child);
    BoxCollider* box = Add<BoxCollider>(*child);
    box->SetSize(Vector3f(1.0f, 0.5f, 2.0f));
    AddTrees(*prefab, 3);
    LogCapture log;
    TerrainCollider* collider = MakeTerrain(Vector3f());
    int warnings = 0;
    for (const LogCapture::Entry& e : LogCapture::Entries())
        if (e.message == "TerrainCollider: MeshCollider is not supported on terrain at the moment.")
        {
            ++warnings;
            EXPECT_EQ(e.instanceID, prefab->GetInstanceID());
        }
    EXPECT_EQ(warnings, 1);
    ASSERT_EQ(collider->GetTreeActors().size(), 1u);
    // A capsule and a box per tree; the box sits 1 right and 3 up of the root.
    EXPECT_EQ(ShapeCount(collider->GetTreeActors()[0]), 6u);
    std::vector<physx::PxShape*> shapes(6);
    collider->GetTreeActors()[0]->getShapes(shapes.data(), 6);
    physx::PxBoxGeometry geometry;
    ASSERT_TRUE(shapes[1]->getBoxGeometry(geometry));
    EXPECT_NEAR(geometry.halfExtents.z, 1.0f, 1e-6f);
    const TreeInstance& t = data->GetTreeStore().m_TreeInstances[0];
    EXPECT_NEAR(shapes[1]->getLocalPose().p.x, 64.0f * t.position.x + 1.0f, 1e-4f);
    EXPECT_NEAR(shapes[1]->getLocalPose().p.y, 10.0f * t.position.y + 3.0f, 1e-3f);
}

TEST_F(TerrainColliderTest, EditModeBuildsOnlyTheHeightField)
{
    GameObject* prefab = MakePrefab();
    AddTrees(*prefab, 20);
    SetPlayMode(false);
    TerrainCollider* collider = MakeTerrain(Vector3f());
    EXPECT_NE(collider->GetShape(), nullptr);
    EXPECT_TRUE(collider->GetTreeActors().empty());
    SetPlayMode(true);
    collider->SetEnableTreeColliders(false);
    EXPECT_TRUE(collider->GetTreeActors().empty());
    collider->SetEnableTreeColliders(true);
    EXPECT_EQ(collider->GetTreeActors().size(), 1u);
}

TEST_F(TerrainColliderTest, TheServiceAddsACollider)
{
    ASSERT_NE(GetITerrainPhysics(), nullptr);
    GameObject* go = MakeObject("Made", Vector3f());
    GetITerrainPhysics()->AddTerrainCollider(*go, data);
    TerrainCollider* collider = go->QueryComponent<TerrainCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->GetTerrainDataID(), data->GetInstanceID());
    EXPECT_NE(collider->GetShape(), nullptr);
    // Without data or without an active object: no shape and nothing logged.
    GameObject* empty = MakeObject("Empty", Vector3f());
    LogCapture log;
    GetITerrainPhysics()->AddTerrainCollider(*empty, nullptr);
    ASSERT_NE(empty->QueryComponent<TerrainCollider>(), nullptr);
    EXPECT_EQ(empty->QueryComponent<TerrainCollider>()->GetShape(), nullptr);
    EXPECT_TRUE(LogCapture::Messages().empty());
}

TEST_F(TerrainColliderTest, StoredFormKeepsItsKeysAndReadsTheFormerTreeFlag)
{
    TerrainCollider* collider =
        static_cast<TerrainCollider*>(Object::Produce(&TypeStorage::TerrainCollider, 0, kMemBaseObject, kCreateObjectDefault));
    collider->Reset();
    ids.push_back(collider->GetInstanceID());
    TypeTree tree;
    GenerateTypeTree(*collider, tree, 0);
    std::vector<std::string> keys;
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        keys.push_back(it.Name());
    EXPECT_EQ(keys, (std::vector<std::string>{"m_GameObject", "m_Material", "m_Enabled", "m_TerrainData",
                                              "m_EnableTreeColliders"}));

    // Data stored under the former name, tree colliders off, reads into the new field.
    collider->SetEnableTreeColliders(false);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*collider, bytes);
    EXPECT_EQ(bytes.size(), 12u + 12u + 4u + 12u + 1u);
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        if (std::string(it.Name()) == "m_EnableTreeColliders")
            tree.SetFieldName(it, "m_CreateTreeColliders");
    TerrainCollider* read =
        static_cast<TerrainCollider*>(Object::Produce(&TypeStorage::TerrainCollider, 0, kMemBaseObject, kCreateObjectDefault));
    read->Reset();
    ids.push_back(read->GetInstanceID());
    ASSERT_TRUE(read->GetEnableTreeColliders());
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", "TerrainCollider", nullptr, 0);
    read->Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
    EXPECT_FALSE(read->GetEnableTreeColliders());
}
} // namespace terraincollidertests
