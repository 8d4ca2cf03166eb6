#include <gtest/gtest.h>
#include <algorithm>
#include <utility>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/meshshape/ParticleMeshShapeProvider.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/skinning/SkinningTestSupport.h"

namespace particlemeshshapejobtests
{
class MeshShapeEnvironment : public ::testing::Environment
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
        RegisterParticleSystemClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MeshShapeEnvironment);

Object* Produce(const Type& type)
{
    Object* o = Object::Produce(&type, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    return o;
}

// A quad from (0, 0) to (2, 2) in the xy plane.
Mesh* MakeQuad()
{
    Mesh* mesh = static_cast<Mesh*>(Produce(TypeStorage::Mesh));
    const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 2, 0)};
    mesh->SetVertices(v, 4);
    const int32_t quad[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetSubMeshCount(1, false);
    EXPECT_TRUE(mesh->SetIndicesFrom32(quad, 6, 0, kMeshTopologyTriangles, true));
    return mesh;
}

struct Made
{
    GameObject* go;
    ParticleSystem* system;
};
Made MakeSystem(Mesh& mesh)
{
    GameObject* go = static_cast<GameObject*>(Produce(TypeStorage::GameObject));
    go->AddComponentInternal(static_cast<Transform*>(Produce(TypeStorage::Transform)));
    ParticleSystem* s = static_cast<ParticleSystem*>(Produce(TypeStorage::ParticleSystem));
    go->AddComponentInternal(s);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    s->Stop(kParticleSystemStopAndClear);
    ParticleSystemModules& m = s->GetModules();
    m.shape.enabled = true;
    m.shape.type = 6;
    m.shape.placementMode = 2;
    m.shape.m_Mesh.instanceID = mesh.GetInstanceID();
    m.emission.rateOverTime.Set(kMinMaxCurveConstant, 20000.0f);
    m.initial.maxNumParticles = 100000;
    m.initial.startSpeed.Set(kMinMaxCurveConstant, 0.0f);
    m.initial.gravityModifier.Set(kMinMaxCurveConstant, 0.0f);
    m.initial.startLifetime.Set(kMinMaxCurveConstant, 100.0f);
    s->GetPlayback().needRestart = true;
    s->Play(false);
    return {go, s};
}

// `count` births on the main thread outside an update (the batch resolves the mesh for itself).
// Answers the index of the first of them.
size_t Spawn(ParticleSystem& s, uint64_t count)
{
    const size_t first = s.GetParticles().GetCount();
    PrepareOnMainThread(s);
    ParticleUpdateContext context(s);
    ParticleSpawnRequest request;
    MakeOwnSpawnRequest(context, count, count, 0.0f, 0.0f, 0.0f, request);
    SpawnParticles(context, request);
    EXPECT_EQ(s.GetParticles().GetCount(), first + count);
    return first;
}

// How many of the births from `first` lie above the quad's diagonal (y > x) and how many at the
// emitter (the main module's place).
struct Places
{
    size_t aboveDiagonal = 0, atEmitter = 0, total = 0;
};
Places Count(const ParticleSystem& s, size_t first)
{
    const ParticleBuffer& b = s.GetParticles();
    Places p;
    for (size_t i = first; i < b.GetCount(); ++i, ++p.total)
    {
        p.aboveDiagonal += b.position[1][i] > b.position[0][i] + 1e-4f ? 1 : 0;
        p.atEmitter += b.position[0][i] == 0.0f && b.position[1][i] == 0.0f ? 1 : 0;
    }
    return p;
}

// Deliveries of mesh notifications by owner, for checking who is in a mesh's user list.
std::vector<std::pair<Object*, const MessageIdentifier*>> g_Receivers;
void RecordReceiver(Object* owner, const MessageIdentifier& message, Mesh& mesh)
{
    g_Receivers.push_back({owner, &message});
    MessageData data;
    data.pointer = &mesh;
    if (&message == &Messages::kOnDidModifyMeshDelete)
        data.type = &TypeStorage::Mesh;
    SendMessageToObject(owner, message, data);
}
size_t Deliveries(Object* owner, const MessageIdentifier& message)
{
    return size_t(std::count(g_Receivers.begin(), g_Receivers.end(), std::make_pair(owner, &message)));
}

class UsersFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallParticleMeshShapeProvider();
        SetMeshUserMessageDelivery(&RecordReceiver);
        g_Receivers.clear();
    }
    void TearDown() override
    {
        SetMeshUserMessageDelivery(nullptr);
        GetParticleMeshShapeServices() = ParticleMeshShapeServices();
    }
};
} // namespace particlemeshshapejobtests
using ParticleMeshShapeUsers = particlemeshshapejobtests::UsersFixture;

// The system hears its mesh's changes through the mesh's user list: a mesh changed in place
// (same vertex data, new triangles) rebuilds the shape's tables before the next births; the
// system is in the list once however often it emits, follows the shape to another mesh and
// leaves the list when it is destroyed.
TEST_F(ParticleMeshShapeUsers, ModifiedMeshRebuildsTheTables)
{
    namespace d = particlemeshshapejobtests;
    Mesh* mesh = d::MakeQuad();
    d::Made made = d::MakeSystem(*mesh);
    ParticleSystem& s = *made.system;
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    // Joining the mesh brings the stored sub-mesh choice inside its one sub-mesh.
    s.GetModules().shape.m_MeshMaterialIndex = 4;
    d::Places whole = d::Count(s, d::Spawn(s, 400));
    EXPECT_GT(whole.aboveDiagonal, 100u);
    EXPECT_EQ(s.GetModules().shape.m_MeshMaterialIndex, 0);
    EXPECT_EQ(s.GetModules().shape.meshTables.triangles.size(), 2u);
    d::Spawn(s, 4);

    // Only the lower-right half is left; vertices untouched.
    const int32_t half[3] = {0, 1, 2};
    d::g_Receivers.clear();
    ASSERT_TRUE(mesh->SetIndicesFrom32(half, 3, 0, kMeshTopologyTriangles, true));
    EXPECT_EQ(d::Deliveries(&s, Messages::kOnDidModifyMesh), 1u);
    d::Places lower = d::Count(s, d::Spawn(s, 400));
    EXPECT_EQ(lower.aboveDiagonal, 0u);
    EXPECT_EQ(lower.atEmitter, 0u);
    EXPECT_EQ(s.GetModules().shape.meshTables.triangles.size(), 1u);
    EXPECT_FLOAT_EQ(s.GetModules().shape.meshTables.totalArea, 2.0f);

    // Another mesh: the system moves to its list, the old one no longer reaches it.
    Mesh* other = d::MakeQuad();
    s.GetModules().shape.m_Mesh.instanceID = other->GetInstanceID();
    s.GetModules().shape.m_MeshMaterialIndex = -3;
    d::Places again = d::Count(s, d::Spawn(s, 400));
    EXPECT_GT(again.aboveDiagonal, 100u);
    EXPECT_EQ(s.GetModules().shape.m_MeshMaterialIndex, 0);
    d::g_Receivers.clear();
    mesh->NotifyUsers(Messages::kOnDidModifyMesh);
    EXPECT_EQ(d::Deliveries(&s, Messages::kOnDidModifyMesh), 0u);
    other->NotifyUsers(Messages::kOnDidModifyMesh);
    EXPECT_EQ(d::Deliveries(&s, Messages::kOnDidModifyMesh), 1u);

    // A destroyed system is out of the list: the mesh's later notices reach no one.
    Object* gone = &s;
    DestroyObjectImmediate(made.go, true);
    d::g_Receivers.clear();
    other->NotifyUsers(Messages::kOnDidModifyMesh);
    DestroyObjectImmediate(other, true);
    EXPECT_EQ(d::Deliveries(gone, Messages::kOnDidModifyMesh), 0u);
    EXPECT_TRUE(d::g_Receivers.empty());
    DestroyObjectImmediate(mesh, true);
}

// A mesh destroyed while the shape uses it: the system hears "OnDidModifyMeshDelete", lets the
// mesh go (births keep the main module's place, nothing is held) and emits again once the shape
// names a live mesh; for a renderer shape the same when the renderer's mesh is destroyed.
TEST_F(ParticleMeshShapeUsers, DestroyedMeshIsLetGo)
{
    namespace d = particlemeshshapejobtests;
    Mesh* mesh = d::MakeQuad();
    d::Made made = d::MakeSystem(*mesh);
    ParticleSystem& s = *made.system;
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    EXPECT_EQ(d::Count(s, d::Spawn(s, 64)).atEmitter, 0u);
    EXPECT_NE(s.GetModules().shape.meshTablesSource, nullptr);

    d::g_Receivers.clear();
    DestroyObjectImmediate(mesh, true);
    EXPECT_EQ(d::Deliveries(&s, Messages::kOnDidModifyMeshDelete), 1u);
    EXPECT_EQ(s.GetModules().shape.meshTablesSource, nullptr);
    d::Places none = d::Count(s, d::Spawn(s, 64));
    EXPECT_EQ(none.atEmitter, 64u);
    EXPECT_EQ(s.GetModules().shape.meshTables.held, nullptr);

    Mesh* next = d::MakeQuad();
    s.GetModules().shape.m_Mesh.instanceID = next->GetInstanceID();
    EXPECT_EQ(d::Count(s, d::Spawn(s, 64)).atEmitter, 0u);

    // A mesh renderer's shape, its mesh destroyed between updates.
    GameObject* holder = static_cast<GameObject*>(d::Produce(TypeStorage::GameObject));
    holder->AddComponentInternal(static_cast<Transform*>(d::Produce(TypeStorage::Transform)));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(d::Produce(TypeStorage::MeshRenderer));
    holder->AddComponentInternal(renderer);
    Mesh* shown = d::MakeQuad();
    renderer->SetSharedMesh(shown->GetInstanceID());
    s.GetModules().shape.type = 13;
    s.GetModules().shape.m_MeshRenderer.instanceID = renderer->GetInstanceID();
    EXPECT_EQ(d::Count(s, d::Spawn(s, 64)).atEmitter, 0u);
    d::g_Receivers.clear();
    DestroyObjectImmediate(shown, true);
    EXPECT_EQ(d::Deliveries(&s, Messages::kOnDidModifyMeshDelete), 1u);
    EXPECT_EQ(d::Count(s, d::Spawn(s, 64)).atEmitter, 64u);

    DestroyObjectImmediate(made.go, true);
    DestroyObjectImmediate(holder, true);
    DestroyObjectImmediate(next, true);
}

// Update jobs emit from a mesh the main thread deletes while they run: the hold taken before the
// jobs keeps the mesh data alive until the updates end, and is given back then.
TEST(ParticleMeshShapeJobs, MeshDeletedWhileUpdatesHoldItsData)
{
    namespace d = particlemeshshapejobtests;
    InstallParticleMeshShapeProvider();
    if (GetJobQueueThreadCount() == 0)
        CreateJobQueue("Mesh shape test", "Worker", 3);
    ParticleSystemManager& manager = *GetParticleSystemManager();
    for (int round = 0; round < 3; ++round)
    {
        Mesh* mesh = d::MakeQuad();
        d::Made made[4] = {d::MakeSystem(*mesh), d::MakeSystem(*mesh), d::MakeSystem(*mesh), d::MakeSystem(*mesh)};
        manager.SetDeltaTimes(0.1f, 0.1f);
        manager.UpdateAllSystems();
        DestroyObjectImmediate(mesh, true);
        manager.CompleteAllSystems();
        for (d::Made& m : made)
        {
            const ParticleSystem& s = *m.system;
            const ParticleBuffer& b = s.GetParticles();
            EXPECT_GT(b.GetCount(), 1000u) << round;
            for (size_t i = 0; i < b.GetCount(); i += 97)
            {
                EXPECT_GE(b.position[0][i], -1e-4f);
                EXPECT_LE(b.position[0][i], 2.0f + 1e-4f);
                EXPECT_LE(b.position[1][i], 2.0f + 1e-4f);
            }
            EXPECT_EQ(s.GetModules().shape.meshTables.held, nullptr);
            EXPECT_FALSE(s.GetModules().shape.meshTables.prepared);
        }
        // The mesh is gone: the next births keep the main module's place (the emitter) and
        // nothing is held.
        const size_t before = made[0].system->GetParticles().GetCount();
        manager.UpdateAllSystems();
        manager.CompleteAllSystems();
        const ParticleBuffer& b = made[0].system->GetParticles();
        ASSERT_GT(b.GetCount(), before);
        size_t atEmitter = 0;
        for (size_t i = 0; i < b.GetCount(); ++i)
            atEmitter += b.position[0][i] == 0.0f && b.position[1][i] == 0.0f ? 1 : 0;
        EXPECT_GE(atEmitter, b.GetCount() - before);
        EXPECT_EQ(made[0].system->GetModules().shape.meshTables.held, nullptr);
        for (d::Made& m : made)
            DestroyObjectImmediate(m.go, true);
    }
    GetParticleMeshShapeServices() = ParticleMeshShapeServices();
}

// A skinned renderer's shape: particles start on the mesh as its bones hold it, in the system's
// space (the bar follows its bone 5 units along x; the system sits at the origin).
TEST(ParticleMeshShapeJobs, SkinnedRendererEmitsFromTheBakedSkin)
{
    namespace d = particlemeshshapejobtests;
    InstallParticleMeshShapeProvider();
    skinning_support::SkinnedWorld world;
    skinning_support::SkinnedWorld::Rig rig = world.MakeRig();
    rig.bone0->QueryComponent<Transform>()->SetPosition(Vector3f(5, 0, 0));
    Mesh* unused = d::MakeQuad();
    d::Made made = d::MakeSystem(*unused);
    ParticleSystem& s = *made.system;
    s.GetModules().shape.type = 14;
    s.GetModules().shape.m_SkinnedMeshRenderer.instanceID = rig.renderer->GetInstanceID();
    PrepareOnMainThread(s);
    {
        ParticleUpdateContext context(s);
        PrepareModulesOnMainThread(context);
        EXPECT_NE(s.GetModules().shape.meshTables.heldSkin, nullptr);
        UpdateSystem(context, 0, 0, 0.02f);
    }
    const ParticleBuffer& b = s.GetParticles();
    ASSERT_GT(b.GetCount(), 100u);
    for (size_t i = 0; i < b.GetCount(); ++i)
    {
        EXPECT_NEAR(b.position[0][i], 5.0f, 0.1f + 1e-4f) << i;
        EXPECT_GE(b.position[1][i], -0.8f - 1e-4f);
        EXPECT_LE(b.position[1][i], 0.8f + 1e-4f);
    }
    EXPECT_EQ(s.GetModules().shape.meshTables.heldSkin, nullptr);
    EXPECT_EQ(s.GetModules().shape.meshTables.held, nullptr);

    // Without the main thread's preparation (an emission from script) the batch bakes for itself.
    s.GetModules().emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
    rig.bone0->QueryComponent<Transform>()->SetPosition(Vector3f(-3, 0, 0));
    const size_t before = b.GetCount();
    PrepareOnMainThread(s);
    ParticleSpawnRequest request;
    ParticleUpdateContext context(s);
    MakeOwnSpawnRequest(context, 8, 8, 0.0f, 0.0f, 0.0f, request);
    SpawnParticles(context, request);
    ASSERT_EQ(b.GetCount(), before + 8);
    for (size_t i = before; i < b.GetCount(); ++i)
        EXPECT_NEAR(b.position[0][i], -3.0f, 0.1f + 1e-4f) << i;
    EXPECT_EQ(s.GetModules().shape.meshTables.heldSkin, nullptr);

    // Blend shapes: the top row lifted by 1 along z at full weight; the bones still apply.
    BlendShapeData& shapes = rig.mesh->GetBlendShapeDataForWrite();
    for (uint32_t v : {4u, 5u})
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), v});
    shapes.shapes.push_back(MeshBlendShape{0, 2, false, false});
    shapes.fullWeights.push_back(100);
    MeshBlendShapeChannel channel;
    channel.frameIndex = 0;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    rig.renderer->SetMesh(rig.mesh);
    rig.renderer->SetBlendShapeWeight(0, 100.0f);
    const size_t lifted = b.GetCount();
    PrepareOnMainThread(s);
    {
        ParticleUpdateContext again(s);
        MakeOwnSpawnRequest(again, 64, 64, 0.0f, 0.0f, 0.0f, request);
        SpawnParticles(again, request);
    }
    ASSERT_EQ(b.GetCount(), lifted + 64);
    float highest = 0.0f;
    for (size_t i = lifted; i < b.GetCount(); ++i)
    {
        EXPECT_NEAR(b.position[0][i], -3.0f, 0.1f + 1e-4f) << i;
        EXPECT_GE(b.position[2][i], -1e-5f);
        EXPECT_LE(b.position[2][i], 1.0f + 1e-5f);
        // The lift grows with the height above the middle row, as the blended triangles do.
        EXPECT_NEAR(b.position[2][i], std::max(0.0f, b.position[1][i] / 0.8f), 1e-3f) << i;
        highest = std::max(highest, b.position[2][i]);
    }
    EXPECT_GT(highest, 0.2f);
    DestroyObjectImmediate(made.go, true);
    DestroyObjectImmediate(unused, true);
    GetParticleMeshShapeServices() = ParticleMeshShapeServices();
}
