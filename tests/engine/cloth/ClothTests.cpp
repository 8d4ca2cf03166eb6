// The cloth module and component on the object model: a flag of 16 x 16 vertices on a skinned
// mesh renderer pinned along its top row, stepped through the module's frame hooks (start, job,
// sync) with a manual clock; blend output, settings clamps, coefficients, failures, the scene's
// life and the random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/cloth/Cloth.h"
#include "engine/cloth/ClothModule.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/ComponentRules.h"
#include "platform/physkit/PhysKitCloth.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace clothtests
{
struct Logged
{
    std::string text;
    int mode;
};
std::vector<Logged>& Log()
{
    static std::vector<Logged> entries;
    return entries;
}
bool Quiet(int, const char*, va_list)
{
    return false;
}
void Record(const LogEntry& entry, LogType, bool)
{
    Log().push_back({entry.message.c_str(), entry.mode});
}
bool WasLogged(const std::string& text)
{
    for (const Logged& l : Log())
        if (l.text == text)
            return true;
    return false;
}

double g_Now = 10.0;
double Clock()
{
    return g_Now;
}

class ClothEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterSkinnedMeshRendererClass();
        RegisterMeshClass();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        Cloth::RegisterClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        EngineCallbacks::Get().logEntry().Register(&Record);
        SetConsoleHook(Quiet);
        // The cloth module first, so the physics start-up finds it.
        RegisterClothModule(callbacks);
        RegisterPhysicsModule(callbacks);
        callbacks.initialize.Invoke<>();
        manager = static_cast<PhysicsManager*>(Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->Reset();
        SetManagerPtr(kPhysicsManagerSlot, manager);
        manager->PostLoad(0);
        GetClothModule()->Initialize();
        time = QUARN_NEW(TimeManager, kMemDefault)(kMemDefault, &Clock);
        time->Reset();
        time->ResetTime(true);
        SetManagerPtr(kTimeManagerSlot, time);
    }
    void TearDown() override
    {
        GetClothModule()->ReleaseScene();
        SetManagerPtr(kTimeManagerSlot, nullptr);
        QUARN_DELETE(time, kMemDefault);
        callbacks.cleanup.Invoke<>();
        SetManagerPtr(kPhysicsManagerSlot, nullptr);
        manager->CleanupBeforeDestroy();
        DeleteObject(manager);
        EngineCallbacks::Get().logEntry().Unregister(&Record);
        DestroyJobSystem();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
    ModuleCallbacks callbacks;
    PhysicsManager* manager = nullptr;
    TimeManager* time = nullptr;
};
ClothEnvironment* const gEnvironment =
    static_cast<ClothEnvironment*>(::testing::AddGlobalTestEnvironment(new ClothEnvironment));

// A flag of n x n vertices `spacing` apart hanging in the XY plane from y = 0 down, with
// normals; `duplicateCorner` adds a copy of vertex 0 (a seam) used by the first triangle.
Mesh* MakeFlagMesh(int n, float spacing, bool duplicateCorner = false, bool degenerate = false)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName("flag");
    std::vector<Vector3f> v, normals;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            v.push_back(Vector3f(col * spacing, -row * spacing, 0.0f));
            normals.push_back(Vector3f(0.0f, 0.0f, 1.0f));
        }
    std::vector<int32_t> tris;
    for (int row = 0; row + 1 < n; ++row)
        for (int col = 0; col + 1 < n; ++col)
        {
            const int i = row * n + col;
            const int cell[6] = {i, i + n, i + 1, i + 1, i + n, i + n + 1};
            tris.insert(tris.end(), cell, cell + 6);
        }
    if (duplicateCorner)
    {
        v.push_back(v[0]);
        normals.push_back(normals[0]);
        tris[0] = int32_t(v.size() - 1);
    }
    if (degenerate)
    {
        const int32_t extra[6] = {0, 0, 1, 2, 3, 3};
        tris.insert(tris.end(), extra, extra + 6);
    }
    mesh->SetVertices(v.data(), v.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetIndicesFrom32(tris.data(), int32_t(tris.size()), 0, kMeshTopologyTriangles, true);
    mesh->RecalculateBounds();
    return mesh;
}

class ClothTest : public ::testing::Test
{
protected:
    void SetUp() override { Log().clear(); }
    void TearDown() override
    {
        for (int32_t id : renderers)
            if (auto* r = static_cast<SkinnedMeshRenderer*>(FindObjectInInstanceIDMap(id)))
                SkinnedMeshRendererManager::Get()->UnregisterRenderer(*r);
        for (size_t i = ids.size(); i > 0; --i)
            if (Object* o = FindObjectInInstanceIDMap(ids[i - 1]))
                DestroyObjectImmediate(o, true);
        for (Object* m : meshes)
            DestroyObjectImmediate(m, true);
        // Frames with no cloth left drop the scene.
        GetClothModule()->ReleaseScene();
    }
    GameObject* MakeObject(const char* name)
    {
        GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName(name);
        Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        ids.push_back(go->GetInstanceID());
        return go;
    }
    struct Flag
    {
        GameObject* go;
        SkinnedMeshRenderer* renderer;
        Cloth* cloth;
        Mesh* mesh;
    };
    // A flag whose particles at y >= pinnedAbove are pinned (maxDistance 0), its transform placed
    // at `position` turned by `rotation` before the cloth is added.
    Flag MakeFlag(int n, float spacing, float pinnedAbove, bool duplicateCorner = false, bool degenerate = false,
                  const Quaternionf& rotation = Quaternionf::identity(), const Vector3f& position = Vector3f(0, 0, 0))
    {
        Flag f;
        f.go = MakeObject("flag");
        f.go->GetTransform().SetPositionAndRotation(position, rotation);
        f.mesh = MakeFlagMesh(n, spacing, duplicateCorner, degenerate);
        meshes.push_back(f.mesh);
        f.renderer = static_cast<SkinnedMeshRenderer*>(AddComponent(*f.go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
        f.renderer->SetMesh(f.mesh);
        SkinnedMeshRendererManager::Get()->RegisterRenderer(*f.renderer);
        SkinnedMeshRendererManager::Get()->SetVisible(*f.renderer, true);
        renderers.push_back(f.renderer->GetInstanceID());
        f.cloth = static_cast<Cloth*>(AddComponent(*f.go, Cloth::GetTypeStatic(), nullptr, nullptr));
        EXPECT_NE(f.cloth->GetKitCloth(), nullptr);
        if (pinnedAbove < FLT_MAX)
        {
            const dynamic_array<Vector3f>& p = f.cloth->GetParticlePositions();
            for (size_t i = 0; i < p.size(); ++i)
                if (p[i].y >= pinnedAbove)
                    f.cloth->m_Coefficients[i].maxDistance = 0.0f;
            f.cloth->ReleaseKitCloth();
            f.cloth->Initialize();
        }
        return f;
    }
    static void Frame(bool late = true)
    {
        g_Now += 1.0 / 60.0;
        gEnvironment->time->Update();
        if (late)
            GetLateBehaviourManager().Update();
        ClothModule::StartFrame();
        ClothModule::SyncFrame();
    }
    // The renderer's output positions (the cloth buffer holds one stride per vertex).
    static std::vector<Vector3f> Output(SkinnedMeshRenderer& r)
    {
        const dynamic_array<uint8_t>& buffer = r.GetClothBuffer();
        const uint32_t count = r.GetSharedMesh()->GetVertexCount();
        std::vector<Vector3f> out;
        if (count == 0 || buffer.size() < count * 12)
            return out;
        const size_t stride = buffer.size() / count;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3f v;
            std::memcpy(&v, buffer.data() + i * stride, sizeof v);
            out.push_back(v);
        }
        return out;
    }

    std::vector<int32_t> ids, renderers;
    std::vector<Object*> meshes;
};

TEST(ClothTransfer, TheSettingsAndArraysRoundTripThroughBothReadersInTheirOrder)
{
    auto make = [] {
        Cloth* c = static_cast<Cloth*>(Object::Produce(&TypeStorage::Cloth, 0, kMemBaseObject, kCreateObjectDefault));
        c->Reset();
        return c;
    };
    Cloth* source = make();
    source->m_StretchingStiffness = 0.7f;
    source->m_BendingStiffness = 0.3f;
    source->m_UseTethers = false;
    source->m_Damping = 0.2f;
    source->m_ExternalAcceleration = Vector3f(1.0f, 2.0f, 3.0f);
    source->m_RandomAcceleration = Vector3f(4.0f, 5.0f, 6.0f);
    source->m_Friction = 0.9f;
    source->m_UseVirtualParticles = false;
    source->m_SolverFrequency = 240.0f;
    source->m_SleepThreshold = 0.25f;
    source->m_Coefficients.resize_initialized(3);
    source->m_Coefficients[1].maxDistance = 0.0f;
    source->m_Coefficients[2].collisionSphereDistance = 0.5f;

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        source->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, source, int32_t(sizeof(Cloth)));
        build.BeginTransfer("Base", "Cloth", nullptr, 0);
        source->Transfer(build);
        build.EndTransfer();
    }
    std::vector<std::string> names;
    for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    const std::vector<std::string> expected = {
        "m_GameObject", "m_Enabled", "m_StretchingStiffness", "m_BendingStiffness", "m_UseTethers", "m_UseGravity",
        "m_Damping", "m_ExternalAcceleration", "m_RandomAcceleration", "m_WorldVelocityScale",
        "m_WorldAccelerationScale", "m_Friction", "m_CollisionMassScale", "m_UseContinuousCollision",
        "m_UseVirtualParticles", "m_SolverFrequency", "m_SleepThreshold", "m_Coefficients", "m_CapsuleColliders",
        "m_SphereColliders"};
    EXPECT_EQ(names, expected);

    for (int byTree = 0; byTree < 2; ++byTree)
    {
        Cloth* target = make();
        if (byTree != 0)
            ReadObjectWithTree(*target, tree, buffer);
        else
        {
            MemoryCacheReader cacher(buffer);
            BinaryReadTransfer read(0);
            read.GetCachedReader().InitRead(cacher, 0, buffer.size());
            target->Transfer(read);
            EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
            read.GetCachedReader().End();
        }
        EXPECT_FLOAT_EQ(target->m_StretchingStiffness, 0.7f);
        EXPECT_FLOAT_EQ(target->m_BendingStiffness, 0.3f);
        EXPECT_FALSE(target->m_UseTethers);
        EXPECT_TRUE(target->m_UseGravity);
        EXPECT_FLOAT_EQ(target->m_Damping, 0.2f);
        EXPECT_FLOAT_EQ(target->m_ExternalAcceleration.z, 3.0f);
        EXPECT_FLOAT_EQ(target->m_RandomAcceleration.x, 4.0f);
        EXPECT_FLOAT_EQ(target->m_Friction, 0.9f);
        EXPECT_FALSE(target->m_UseVirtualParticles);
        EXPECT_FLOAT_EQ(target->m_SolverFrequency, 240.0f);
        EXPECT_FLOAT_EQ(target->m_SleepThreshold, 0.25f);
        ASSERT_EQ(target->m_Coefficients.size(), 3u);
        EXPECT_EQ(target->m_Coefficients[0].maxDistance, 3.4028235e38f);
        EXPECT_EQ(target->m_Coefficients[1].maxDistance, 0.0f);
        EXPECT_EQ(target->m_Coefficients[2].collisionSphereDistance, 0.5f);
        DestroyObjectImmediate(target, true);
    }
    DestroyObjectImmediate(source, true);
}

TEST_F(ClothTest, TheRandomGeneratorIsXorshiftSeededWithOne)
{
    SeedClothRandom(1);
    EXPECT_EQ(DrawClothRandomWord(), 3690984874u);
    EXPECT_EQ(DrawClothRandomWord(), 2346916618u);
    EXPECT_NEAR(DrawClothRandomFloat(), 0.68098386f, 1e-6f);
    SeedClothRandom(1);
}

TEST_F(ClothTest, AFlagPinnedAlongItsTopRowHangsBelowItAndTheRendererGetsTheResult)
{
    EXPECT_EQ(GetExistingClothScene(), nullptr); // no cloth yet, no scene
    Flag f = MakeFlag(16, 0.1f, -1e-4f);
    ASSERT_NE(f.cloth->GetKitCloth(), nullptr);
    ASSERT_NE(GetExistingClothScene(), nullptr);
    EXPECT_TRUE(f.cloth->HasFixedParticles());
    EXPECT_EQ(f.cloth->GetParticleCount(), 256u);
    // The flag lies in the XY plane: push it a little off the plane so it can swing.
    f.cloth->m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 0.5f);
    for (int frame = 0; frame < 120; ++frame)
        Frame();
    EXPECT_GT(GetClothSmoothedTimeStep(), 0.0f);
    const std::vector<Vector3f> out = Output(*f.renderer);
    ASSERT_EQ(out.size(), 256u);
    float lowest = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(out[i].x) && std::isfinite(out[i].y) && std::isfinite(out[i].z));
        if (i < 16)
            EXPECT_NEAR(out[i].y, 0.0f, 1e-4f) << "pinned particle " << i;
        else
            EXPECT_LT(out[i].y, 0.0f) << i;
        lowest = std::min(lowest, out[i].y);
    }
    // Hanging from its top row: the bottom row is about the flag's height (1.5) down.
    EXPECT_LT(lowest, -1.2f);
    EXPECT_GT(lowest, -1.5f * 1.3f);
    // The renderer's bounds follow the cloth.
    EXPECT_NEAR(f.cloth->GetBoundsCenter().y - f.cloth->GetBoundsExtents().y, lowest, 1e-3f);
}

TEST_F(ClothTest, AReactivatedFlagIsAttachedToItsRendererAgainAndKeepsSimulating)
{
    Flag f = MakeFlag(8, 0.1f, -1e-4f);
    for (int i = 0; i < 30; ++i)
        Frame();
    f.go->Deactivate(kNormalDeactivate);
    EXPECT_EQ(f.renderer->GetCloth(), nullptr);
    f.go->Activate();
    ASSERT_EQ(f.renderer->GetCloth(), f.cloth);
    // A push across the flag's plane after the activation moves its free edge out of the plane.
    f.cloth->m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 3.0f);
    for (int i = 0; i < 60; ++i)
        Frame();
    const std::vector<Vector3f> out = Output(*f.renderer);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_GT(out[63].z, 0.05f);
    EXPECT_NEAR(out[0].z, 0.0f, 1e-4f);
}

TEST_F(ClothTest, BlendWeightHalfGivesTheMidpointsOfParticleAndSkinnedTarget)
{
    Flag f = MakeFlag(4, 0.25f, FLT_MAX);
    ASSERT_NE(f.cloth->GetKitCloth(), nullptr);
    EXPECT_FALSE(f.cloth->HasFixedParticles());
    Frame(); // the first frame teleports onto the skinned pose
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    f.cloth->SetBlendWeight(0.5f);
    Frame(false); // no late update: the weight stays at 0.5
    const std::vector<Vector3f> out = Output(*f.renderer);
    ASSERT_EQ(out.size(), 16u);
    physx::PxClothParticleData* data = f.cloth->GetKitCloth()->lockParticleData();
    ASSERT_NE(data, nullptr);
    const dynamic_array<uint16_t>& remap = f.cloth->GetRemap();
    std::vector<Vector3f> skinned(f.mesh->GetVertexCount());
    f.mesh->ExtractVertexArray(skinned.data());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const physx::PxVec3 p = data->particles[remap[i]].pos;
        EXPECT_NEAR(out[i].x, (p.x + skinned[i].x) * 0.5f, 1e-4f);
        EXPECT_NEAR(out[i].y, (p.y + skinned[i].y) * 0.5f, 1e-4f);
        EXPECT_NEAR(out[i].z, (p.z + skinned[i].z) * 0.5f, 1e-4f);
    }
    EXPECT_LT(data->particles[remap[15]].pos.y, skinned[15].y - 0.1f); // it did fall
    data->unlock();
}

TEST_F(ClothTest, SettingsAreClampedAndReachTheKitCloth)
{
    Flag f = MakeFlag(4, 0.25f, FLT_MAX);
    physx::PxCloth* kit = f.cloth->GetKitCloth();
    ASSERT_NE(kit, nullptr);
    Cloth& c = *f.cloth;
    c.m_StretchingStiffness = 2.0f;
    c.m_BendingStiffness = -1.0f;
    c.m_Damping = std::nanf("");
    c.m_Friction = INFINITY;
    c.m_CollisionMassScale = -3.0f;
    c.m_SolverFrequency = 0.0f;
    c.m_SleepThreshold = -INFINITY;
    c.m_UseGravity = false;
    c.m_UseContinuousCollision = false;
    c.ApplySettings();
    EXPECT_EQ(c.m_StretchingStiffness, 1.0f);
    EXPECT_EQ(c.m_BendingStiffness, 0.0f);
    EXPECT_EQ(c.m_Damping, 0.0f);
    EXPECT_EQ(c.m_Friction, 1.0f);
    EXPECT_EQ(c.m_CollisionMassScale, 0.0f);
    EXPECT_EQ(c.m_SolverFrequency, 1.0f);
    EXPECT_EQ(c.m_SleepThreshold, 0.0f);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eVERTICAL).stiffness, 1.0f);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eHORIZONTAL).stiffness, 1.0f);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eBENDING).stiffness, 0.0f);
    EXPECT_EQ(kit->getFrictionCoefficient(), 1.0f);
    EXPECT_EQ(kit->getSolverFrequency(), 1.0f);
    EXPECT_NE(kit->getActorFlags() & physx::PxClothActorFlag::eDISABLE_GRAVITY, 0u);
    EXPECT_EQ(kit->getClothFlags() & physx::PxClothFlag::eSWEPT_CONTACT, 0u);
    // No fixed particles: tethers are off even when asked for.
    EXPECT_EQ(kit->getTetherConfig().stiffness, 0.0f);
    // Virtual particles: one per (non-degenerate) triangle.
    EXPECT_EQ(kit->getNbVirtualParticles(), 18u);
    c.SetUseVirtualParticles(false);
    EXPECT_EQ(kit->getNbVirtualParticles(), 0u);
}

// Outside values of the solver frequency: the kit keeps it within its range, and one step's
// iterations stay between 1 and the cap whatever frequency and step length meet (no float to int
// conversion out of range, no step of unbounded cost).
TEST_F(ClothTest, SolverFrequencyAndIterationsStayInTheirRanges)
{
    Flag f = MakeFlag(4, 0.25f, FLT_MAX);
    physx::PxCloth* kit = f.cloth->GetKitCloth();
    ASSERT_NE(kit, nullptr);
    const float cap = physx::kMaxClothSolverFrequency;
    const struct
    {
        float given, kept;
    } frequencies[] = {
        {std::nanf(""), 1.0f}, {-INFINITY, 1.0f},   {-5.0f, 1.0f},       {0.0f, 1.0f},
        {1e-30f, 1.0f},        {1.0f, 1.0f},        {120.0f, 120.0f},    {cap, cap},
        {cap * 1.001f, cap},   {1e5f, cap},         {1.3e11f, cap},      {FLT_MAX, cap},
        {INFINITY, cap},
    };
    for (const auto& c : frequencies)
    {
        kit->setSolverFrequency(c.given);
        EXPECT_EQ(kit->getSolverFrequency(), c.kept) << c.given;
    }
    const int most = physx::kMaxClothSolverIterations;
    const struct
    {
        float frequency, dt;
        int iterations;
    } steps[] = {
        {120.0f, 1.0f / 60.0f, 2},     {60.0f, 1.0f / 60.0f, 1}, {1.0f, 1.0f / 60.0f, 1},
        {1000.0f, 0.02f, 20},          {1000.0f, 0.0f, 1},       {1000.0f, -1.0f, 1},
        {1000.0f, 1.0f, most},         {1e5f, 1.0f / 60.0f, most}, {1.3e11f, 1.0f / 60.0f, most},
        {2e11f, 1.0f / 60.0f, most},   {FLT_MAX, 1.0f, most},    {INFINITY, 1.0f / 60.0f, most},
        {std::nanf(""), 0.02f, 1},     {120.0f, std::nanf(""), 1}, {120.0f, INFINITY, most},
        {-INFINITY, 0.02f, 1},         {float(most), 1.0f, most}, {float(most) - 1.0f, 1.0f, most - 1},
    };
    for (const auto& c : steps)
        EXPECT_EQ(physx::ClothSolverIterations(c.frequency, c.dt), c.iterations) << c.frequency << " Hz, " << c.dt << " s";
    // A step at a huge frequency still runs, and the cloth stays finite.
    f.cloth->m_SolverFrequency = 1e12f;
    f.cloth->ApplySettings();
    EXPECT_EQ(kit->getSolverFrequency(), cap);
    for (int i = 0; i < 4; ++i)
        Frame();
    physx::PxClothParticleData* data = kit->lockParticleData();
    ASSERT_NE(data, nullptr);
    for (physx::PxU32 i = 0; i < kit->getNbParticles(); ++i)
        EXPECT_TRUE(std::isfinite(data->particles[i].pos.y)) << i;
    data->unlock();
}

TEST_F(ClothTest, CoefficientsArePaddedOrCutToTheParticlesAndSeamsWeldDegenerateTrianglesGo)
{
    Flag f = MakeFlag(3, 0.5f, FLT_MAX, true, true);
    Cloth& c = *f.cloth;
    ASSERT_NE(c.GetKitCloth(), nullptr);
    // Ten vertices, nine positions: the seam copy of vertex 0 is particle 0.
    EXPECT_EQ(c.GetParticleCount(), 9u);
    EXPECT_EQ(c.GetMeshVertexCount(), 10u);
    EXPECT_EQ(c.GetRemap()[9], c.GetRemap()[0]);
    EXPECT_EQ(c.GetTriangles().size(), 8u * 3u);
    ASSERT_EQ(c.m_Coefficients.size(), 9u);
    EXPECT_EQ(c.m_Coefficients[8].maxDistance, FLT_MAX);
    for (size_t n : {size_t(4), size_t(20)})
    {
        c.m_Coefficients.clear();
        c.m_Coefficients.resize_initialized(n, ClothConstrainCoefficients{0.5f, 0.25f});
        c.ReleaseKitCloth();
        c.Initialize();
        ASSERT_EQ(c.m_Coefficients.size(), 9u);
        EXPECT_EQ(c.m_Coefficients[3].maxDistance, 0.5f);
        EXPECT_EQ(c.m_Coefficients[8].maxDistance, n == 4 ? FLT_MAX : 0.5f);
        c.m_Coefficients.clear();
    }
    // Normals of the flat flag point along +z or -z, all of unit length.
    for (const Vector3f& nrm : c.GetParticleNormals())
        EXPECT_NEAR(std::fabs(nrm.z), 1.0f, 1e-5f);
}

TEST_F(ClothTest, FailuresLogTheirMessagesAndLeaveNoKitCloth)
{
    // Without a renderer.
    GameObject* bare = MakeObject("bare");
    Cloth* lone = static_cast<Cloth*>(Object::Produce(&TypeStorage::Cloth, 0, kMemBaseObject, kCreateObjectDefault));
    lone->Reset();
    bare->AddComponentInternal(lone);
    lone->Initialize();
    EXPECT_TRUE(WasLogged("Cannot initialize Cloth: Missing SkinnedMeshRenderer component"));
    EXPECT_EQ(lone->GetKitCloth(), nullptr);

    // Every particle fixed: logged, the renderer keeps the cloth, and the frame job drops the
    // scene that holds no cloth.
    Flag f = MakeFlag(3, 0.5f, -1e9f);
    EXPECT_TRUE(WasLogged("All cloth particles are fixed so the Cloth component is not initialized"));
    EXPECT_EQ(f.cloth->GetKitCloth(), nullptr);
    EXPECT_EQ(f.renderer->GetCloth(), f.cloth);
    ASSERT_NE(GetExistingClothScene(), nullptr);
    Frame();
    EXPECT_EQ(GetExistingClothScene(), nullptr);

    // A zero scale.
    Flag g = MakeFlag(3, 0.5f, FLT_MAX);
    g.go->GetTransform().SetLocalScale(Vector3f(0.0f, 0.0f, 0.0f));
    g.cloth->ReleaseKitCloth();
    g.cloth->Initialize();
    EXPECT_TRUE(WasLogged("Cannot initialise Cloth: scale is zero!"));
    EXPECT_EQ(g.cloth->GetKitCloth(), nullptr);
}

// A grid of rows x cols distinct positions, two triangles per cell.
Mesh* MakeGridMesh(int rows, int cols)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName("grid");
    std::vector<Vector3f> v;
    v.reserve(size_t(rows) * size_t(cols));
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            v.push_back(Vector3f(col * 0.01f, -row * 0.01f, 0.0f));
    std::vector<int32_t> tris;
    for (int row = 0; row + 1 < rows; ++row)
        for (int col = 0; col + 1 < cols; ++col)
        {
            const int i = row * cols + col;
            const int cell[6] = {i, i + cols, i + 1, i + 1, i + cols, i + cols + 1};
            tris.insert(tris.end(), cell, cell + 6);
        }
    mesh->SetVertices(v.data(), v.size());
    mesh->SetIndicesFrom32(tris.data(), int32_t(tris.size()), 0, kMeshTopologyTriangles, true);
    mesh->RecalculateBounds();
    return mesh;
}

TEST_F(ClothTest, AMeshOfMoreWeldedPositionsThanSixteenBitIndicesReachIsRefused)
{
    // 65,535 positions still fit the 16-bit particle indices; one more would wrap onto particle 0.
    struct Case
    {
        int rows, cols;
        bool built;
    };
    for (const Case& c : {Case{255, 257, true}, Case{256, 256, false}})
    {
        SCOPED_TRACE(c.rows * c.cols);
        Log().clear();
        GameObject* go = MakeObject("big");
        Mesh* mesh = MakeGridMesh(c.rows, c.cols);
        meshes.push_back(mesh);
        auto* renderer = static_cast<SkinnedMeshRenderer*>(AddComponent(*go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
        renderer->SetMesh(mesh);
        SkinnedMeshRendererManager::Get()->RegisterRenderer(*renderer);
        renderers.push_back(renderer->GetInstanceID());
        auto* cloth = static_cast<Cloth*>(AddComponent(*go, Cloth::GetTypeStatic(), nullptr, nullptr));
        EXPECT_EQ(WasLogged("Cannot initialize Cloth: Unable to extract collision mesh"), !c.built);
        if (c.built)
        {
            ASSERT_NE(cloth->GetKitCloth(), nullptr);
            EXPECT_EQ(cloth->GetParticleCount(), 65535u);
            // The last particle keeps its own index (no wrap onto the first).
            EXPECT_EQ(cloth->GetRemap()[65534], 65534u);
            EXPECT_EQ(cloth->GetKitCloth()->getNbParticles(), 65535u);
        }
        else
        {
            EXPECT_EQ(cloth->GetKitCloth(), nullptr);
            EXPECT_EQ(cloth->GetParticleCount(), 0u);
        }
        DestroyObjectImmediate(go, true);
    }
}

// Rotations that keep the flag's top row level: about the vertical axis, tilted about the row's
// own axis, and both.
Quaternionf ClothTestRotation(int which)
{
    const float pi = 3.14159265f;
    const Quaternionf aboutY = EulerToQuaternion(Vector3f(0.0f, pi * 0.5f, 0.0f));
    const Quaternionf aboutX = EulerToQuaternion(Vector3f(pi / 6.0f, 0.0f, 0.0f));
    switch (which)
    {
    case 0: return aboutY;
    case 1: return aboutX;
    default: return aboutY * aboutX;
    }
}

TEST_F(ClothTest, ATurnedAndMovedFlagHangsBelowItsPinnedRowInTheWorld)
{
    const Vector3f place(1.0f, 2.0f, 3.0f);
    for (int which = 0; which < 3; ++which)
    {
        SCOPED_TRACE(which);
        const Quaternionf q = ClothTestRotation(which);
        Flag f = MakeFlag(16, 0.1f, FLT_MAX, false, false, q, place);
        ASSERT_NE(f.cloth->GetKitCloth(), nullptr);
        // The particles are kept in the transform's rigid local frame: the mesh's own positions.
        std::vector<Vector3f> rest(f.mesh->GetVertexCount());
        f.mesh->ExtractVertexArray(rest.data());
        const dynamic_array<uint16_t>& remap = f.cloth->GetRemap();
        for (size_t i = 0; i < rest.size(); ++i)
            EXPECT_LT(Magnitude(f.cloth->GetParticlePositions()[remap[i]] - rest[i]), 1e-5f) << i;
        // Pin the mesh's top row.
        for (int i = 0; i < 16; ++i)
            f.cloth->m_Coefficients[remap[i]].maxDistance = 0.0f;
        f.cloth->ReleaseKitCloth();
        f.cloth->Initialize();
        ASSERT_TRUE(f.cloth->HasFixedParticles());
        for (int frame = 0; frame < 120; ++frame)
            Frame();
        const std::vector<Vector3f> out = Output(*f.renderer);
        ASSERT_EQ(out.size(), 256u);
        float lowest = place.y;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const Vector3f world = place + RotateVectorByQuat(q, out[i]);
            ASSERT_TRUE(std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z)) << i;
            if (i < 16)
                EXPECT_LT(Magnitude(world - (place + RotateVectorByQuat(q, rest[i]))), 1e-3f) << "pinned " << i;
            else
                EXPECT_LT(world.y, place.y - 0.01f) << i;
            lowest = std::min(lowest, world.y);
        }
        EXPECT_LT(lowest, place.y - 1.2f);
        EXPECT_GT(lowest, place.y - 1.5f * 1.3f);
        Vector3f mn, mx;
        ASSERT_TRUE(f.cloth->GetWorldBounds(mn, mx));
        EXPECT_NEAR(mn.y, lowest, 0.05f);

        // A new mesh rebuilds the kit cloth mid-play (no teleport): it starts where the mesh
        // lies in the world, not turned twice nor left at the origin.
        Mesh* second = MakeFlagMesh(16, 0.1f);
        meshes.push_back(second);
        f.renderer->SetMesh(second);
        Frame();
        ASSERT_NE(f.cloth->GetKitCloth(), nullptr);
        const std::vector<Vector3f> rebuilt = Output(*f.renderer);
        ASSERT_EQ(rebuilt.size(), 256u);
        for (size_t i = 0; i < rebuilt.size(); ++i)
            EXPECT_LT(Magnitude(place + RotateVectorByQuat(q, rebuilt[i]) - (place + RotateVectorByQuat(q, rest[i]))), 0.02f)
                << "rebuilt " << i;
        DestroyObjectImmediate(f.go, true);
    }
}

TEST_F(ClothTest, SleepRequestsCountAndDisablingReleasesTheKitCloth)
{
    Flag f = MakeFlag(4, 0.25f, FLT_MAX);
    Cloth& c = *f.cloth;
    ASSERT_NE(c.GetKitCloth(), nullptr);
    c.RequestSleep(true);
    c.RequestSleep(true);
    EXPECT_TRUE(c.GetKitCloth()->isSleeping());
    c.RequestSleep(false);
    EXPECT_TRUE(c.GetKitCloth()->isSleeping());
    c.RequestSleep(false);
    EXPECT_FALSE(c.GetKitCloth()->isSleeping());
    c.SetEnabled(false);
    EXPECT_EQ(c.GetKitCloth(), nullptr);
    EXPECT_EQ(f.renderer->GetCloth(), nullptr);
    // Enabling again rebuilds it and fades in from the skinned pose.
    c.SetEnabled(true);
    ASSERT_NE(c.GetKitCloth(), nullptr);
    EXPECT_EQ(c.GetBlendWeight(), 0.0f);
    EXPECT_TRUE(c.GetTeleport());
    EXPECT_EQ(c.GetKitCloth()->getNbMotionConstraints(), 0u);
    Frame();
    // Not yet blended in: the motion constraints hold the targets.
    EXPECT_GT(c.GetBlendWeight(), 0.0f);
    EXPECT_EQ(c.GetKitCloth()->getNbMotionConstraints(), 16u);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(c.GetBlendWeight(), 1.0f);
    Frame();
    EXPECT_EQ(c.GetKitCloth()->getNbMotionConstraints(), 0u);
}

TEST_F(ClothTest, GravityChangesReachTheClothSceneAtOnce)
{
    // A cloth makes the cloth scene exist.
    [[maybe_unused]] Flag f = MakeFlag(3, 0.5f, FLT_MAX);
    ASSERT_NE(GetExistingClothScene(), nullptr);
    gEnvironment->manager->SetGravity(Vector3f(0.0f, -3.0f, 1.0f));
    const physx::PxVec3 g = GetExistingClothScene()->getGravity();
    EXPECT_EQ(g.y, -3.0f);
    EXPECT_EQ(g.z, 1.0f);
    gEnvironment->manager->SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
}

TEST_F(ClothTest, SphereCollidersCollideAndCapsulesJoinTwoSpheres)
{
    Flag f = MakeFlag(4, 0.25f, FLT_MAX);
    GameObject* ball = MakeObject("ball");
    ball->GetTransform().SetPosition(Vector3f(0.4f, -2.0f, 0.0f));
    SphereCollider* sphere = static_cast<SphereCollider*>(AddComponent(*ball, SphereCollider::GetTypeStatic(), nullptr, nullptr));
    GameObject* other = MakeObject("other");
    SphereCollider* sphere2 = static_cast<SphereCollider*>(AddComponent(*other, SphereCollider::GetTypeStatic(), nullptr, nullptr));
    Cloth& c = *f.cloth;
    // The same sphere twice: one sphere, no capsule; then a real pair: a capsule of two.
    c.m_SphereColliders.push_back(ClothSphereColliderPair{PPtr<SphereCollider>(sphere), PPtr<SphereCollider>(sphere)});
    c.ReleaseKitCloth();
    c.Initialize();
    ASSERT_NE(c.GetKitCloth(), nullptr);
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionSpheres(), 1u);
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionCapsules(), 0u);
    c.m_SphereColliders.push_back(ClothSphereColliderPair{PPtr<SphereCollider>(sphere), PPtr<SphereCollider>(sphere2)});
    c.m_SphereColliders.push_back(ClothSphereColliderPair{PPtr<SphereCollider>(sphere2), PPtr<SphereCollider>(int32_t(987654))});
    c.ReleaseKitCloth();
    c.Initialize();
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionSpheres(), 2u);
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionCapsules(), 1u);
    // A capsule collider adds two spheres joined as a capsule; one naming no collider is skipped.
    GameObject* pole = MakeObject("pole");
    CapsuleCollider* capsule = static_cast<CapsuleCollider*>(AddComponent(*pole, CapsuleCollider::GetTypeStatic(), nullptr, nullptr));
    c.m_CapsuleColliders.push_back(PPtr<CapsuleCollider>(int32_t(987655)));
    c.m_CapsuleColliders.push_back(PPtr<CapsuleCollider>(capsule));
    c.ReleaseKitCloth();
    c.Initialize();
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionSpheres(), 4u);
    EXPECT_EQ(c.GetKitCloth()->getNbCollisionCapsules(), 2u);
}
} // namespace clothtests

namespace clothtests
{
struct JobLatch
{
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, go = false;
};
void HoldJob(void* userData)
{
    JobLatch& l = *static_cast<JobLatch*>(userData);
    std::unique_lock<std::mutex> hold(l.m);
    l.entered = true;
    l.cv.notify_all();
    l.cv.wait(hold, [&] { return l.go; });
}

TEST_F(ClothTest, ARendererDestroyedWhileTheFrameJobRunsWaitsForItFirst)
{
    Flag doomed = MakeFlag(4, 0.25f, FLT_MAX);
    Flag witness = MakeFlag(4, 0.25f, FLT_MAX);
    ASSERT_TRUE(Output(*witness.renderer).empty());
    JobLatch latch;
    SetClothJobProbe(&HoldJob, &latch);
    g_Now += 1.0 / 60.0;
    gEnvironment->time->Update();
    ClothModule::StartFrame();
    // The job is held at its start; a helper lets it go once it is there.
    std::thread helper([&] {
        std::unique_lock<std::mutex> hold(latch.m);
        latch.cv.wait(hold, [&] { return latch.entered; });
        latch.go = true;
        latch.cv.notify_all();
    });
    DestroyObjectImmediate(doomed.go, true);
    // The clean-up waited for the whole job: the other cloth has been read back already.
    EXPECT_EQ(Output(*witness.renderer).size(), 16u);
    helper.join();
    SetClothJobProbe(nullptr, nullptr);
    ClothModule::SyncFrame();
    Frame();
    EXPECT_EQ(Output(*witness.renderer).size(), 16u);
}
// ---- the walk: a cape of a character's size and the values a damaged scene stores --------------

class ClothWalk : public ClothTest
{
protected:
    static bool AllFinite(const std::vector<Vector3f>& out)
    {
        for (const Vector3f& v : out)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                return false;
        return !out.empty();
    }
};

TEST_F(ClothWalk, ACapeOfACharactersSizeHoldsItsPinsAndItsEdgeLengths)
{
    // 48 x 48 vertices 2.5 cm apart (a cape 1.2 m square, 2304 particles), pinned along its top
    // row, pushed off its plane. The mass-spring rule the fabric keeps at full stretching
    // stiffness: every edge of the mesh near its rest length, the pins on their targets, and the
    // cape hanging its own length below them.
    const int n = 48;
    const float spacing = 0.025f;
    Flag f = MakeFlag(n, spacing, -1e-4f);
    ASSERT_NE(f.cloth->GetKitCloth(), nullptr);
    EXPECT_EQ(f.cloth->GetParticleCount(), uint32_t(n * n));
    f.cloth->m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 1.0f);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 150; ++frame)
        Frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Vector3f> out = Output(*f.renderer);
    ASSERT_EQ(out.size(), size_t(n * n));
    ASSERT_TRUE(AllFinite(out));
    double worst = 0.0, sum = 0.0;
    int edges = 0;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            const int i = row * n + col;
            if (row == 0)
            {
                EXPECT_NEAR(out[size_t(i)].x, col * spacing, 1e-4f) << "pin " << col;
                EXPECT_NEAR(out[size_t(i)].y, 0.0f, 1e-4f) << "pin " << col;
                EXPECT_NEAR(out[size_t(i)].z, 0.0f, 1e-4f) << "pin " << col;
            }
            for (const int other : {col + 1 < n ? i + 1 : -1, row + 1 < n ? i + n : -1})
            {
                if (other < 0)
                    continue;
                const double stretch = double(Magnitude(out[size_t(i)] - out[size_t(other)])) / spacing - 1.0;
                worst = std::max(worst, std::fabs(stretch));
                sum += std::fabs(stretch);
                ++edges;
            }
        }
    const double mean = sum / edges;
    std::printf("[ cape ] %d particles, 150 frames in %.3f s; edge stretch mean %.4f, worst %.4f\n", n * n, seconds, mean, worst);
    EXPECT_LT(mean, 0.01);
    EXPECT_LT(worst, 0.05);
    float lowest = 0.0f;
    for (const Vector3f& v : out)
        lowest = std::min(lowest, v.y);
    const float length = (n - 1) * spacing;
    EXPECT_LT(lowest, -0.8f * length);
    EXPECT_GT(lowest, -1.15f * length);
}

TEST_F(ClothWalk, SettingsMadeWhileDisabledReachTheRebuiltClothAndNeighboursStayApart)
{
    // Three cloths at once; the script's order: settings changed on one while it is disabled,
    // then enabling it; another given a damaged acceleration. The rebuilt kit cloth takes the
    // settings, the damaged one stays finite, and each cloth's particles stay its own.
    Flag a = MakeFlag(8, 0.1f, -1e-4f);
    Flag b = MakeFlag(8, 0.1f, -1e-4f, false, false, Quaternionf::identity(), Vector3f(5.0f, 0.0f, 0.0f));
    Flag c = MakeFlag(8, 0.1f, -1e-4f, false, false, Quaternionf::identity(), Vector3f(-5.0f, 0.0f, 0.0f));
    a.cloth->SetEnabled(false);
    EXPECT_EQ(a.cloth->GetKitCloth(), nullptr);
    a.cloth->SetBendingStiffness(0.25f);
    a.cloth->SetStretchingStiffness(0.75f);
    a.cloth->SetDamping(0.4f);
    a.cloth->m_Friction = 0.6f;
    a.cloth->m_SolverFrequency = 240.0f;
    a.cloth->SetEnabled(true);
    physx::PxCloth* kit = a.cloth->GetKitCloth();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eBENDING).stiffness, 0.25f);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eVERTICAL).stiffness, 0.75f);
    EXPECT_EQ(kit->getStretchConfig(physx::PxClothFabricPhaseType::eHORIZONTAL).stiffness, 0.75f);
    EXPECT_EQ(kit->getFrictionCoefficient(), 0.6f);
    EXPECT_EQ(kit->getSolverFrequency(), 240.0f);
    b.cloth->m_ExternalAcceleration = Vector3f(std::nanf(""), 0.0f, 0.0f);
    b.cloth->ApplySettings();
    for (int frame = 0; frame < 60; ++frame)
        Frame();
    const std::vector<Vector3f> outA = Output(*a.renderer), outB = Output(*b.renderer), outC = Output(*c.renderer);
    ASSERT_TRUE(AllFinite(outA));
    ASSERT_TRUE(AllFinite(outB));
    ASSERT_TRUE(AllFinite(outC));
    // Each cloth's output is in its own renderer's space and hangs from its own pins.
    for (const std::vector<Vector3f>* out : {&outA, &outB, &outC})
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_NEAR((*out)[i].y, 0.0f, 1e-4f);
            EXPECT_NEAR((*out)[i].x, 0.1f * float(i), 1e-4f);
        }
    EXPECT_TRUE(Log().empty()) << Log().size() << " messages, the first: " << (Log().empty() ? "" : Log()[0].text);
}

TEST_F(ClothWalk, HostileStoredSettingsKeepTheClothFinite)
{
    // The values a damaged scene or a script's arithmetic leaves in the stored settings, applied
    // as a load applies them; the cloth then moves with its transform for a second and what the
    // renderer gets stays finite.
    const float inf = INFINITY, nan = std::nanf("");
    struct Case
    {
        const char* name;
        void (*apply)(Cloth&, float);
        bool rebuild; // the coefficients reach the kit cloth when it is built
    };
    const Case cases[] = {
        {"external acceleration", [](Cloth& c, float v) { c.m_ExternalAcceleration = Vector3f(0.0f, v, 0.0f); }, false},
        {"random acceleration", [](Cloth& c, float v) { c.m_RandomAcceleration = Vector3f(v, 0.0f, 0.0f); }, false},
        {"world velocity scale", [](Cloth& c, float v) { c.m_WorldVelocityScale = v; }, false},
        {"world acceleration scale", [](Cloth& c, float v) { c.m_WorldAccelerationScale = v; }, false},
        {"damping", [](Cloth& c, float v) { c.m_Damping = v; }, false},
        {"collision mass scale", [](Cloth& c, float v) { c.m_CollisionMassScale = v; }, false},
        {"sleep threshold", [](Cloth& c, float v) { c.m_SleepThreshold = v; }, false},
        {"max distance",
         [](Cloth& c, float v) {
             for (size_t i = 8; i < c.m_Coefficients.size(); ++i)
                 c.m_Coefficients[i].maxDistance = v;
         },
         true},
        {"collision sphere distance",
         [](Cloth& c, float v) {
             for (size_t i = 8; i < c.m_Coefficients.size(); ++i)
                 c.m_Coefficients[i].collisionSphereDistance = v;
         },
         true},
    };
    const float values[] = {nan, inf, -inf, 3e38f, -3e38f, -1.0f};
    int faults = 0;
    for (const Case& c : cases)
        for (float v : values)
        {
            Flag f = MakeFlag(8, 0.1f, -1e-4f);
            c.apply(*f.cloth, v);
            if (c.rebuild)
            {
                f.cloth->ReleaseKitCloth();
                f.cloth->Initialize();
            }
            f.cloth->ApplySettings();
            for (int frame = 0; frame < 60; ++frame)
            {
                f.go->GetTransform().SetPosition(Vector3f(0.05f * float(frame), 0.0f, 0.0f));
                Frame();
            }
            const std::vector<Vector3f> out = Output(*f.renderer);
            const bool finite = AllFinite(out);
            EXPECT_TRUE(finite) << c.name << " = " << v;
            float reach = 0.0f;
            for (const Vector3f& p : out)
                reach = std::max(reach, Magnitude(p));
            // At most the one message of a cloth left unbuilt, never one a frame.
            EXPECT_LE(Log().size(), 1u) << c.name << " = " << v;
            EXPECT_LT(reach, 10.0f) << c.name << " = " << v;
            faults += int(Log().size() > 1u || !(reach < 10.0f));
            Log().clear();
            faults += int(!finite);
            DestroyObjectImmediate(f.go, true);
        }
    EXPECT_EQ(faults, 0);
}
} // namespace clothtests
