// The skinned mesh renderer on the object model: skinning a two-bone bar through PrepareSkin, the
// bone-weight check, blend-shape weights, the quality clamp and transform type, bounds, the
// manager's cached hierarchy records (and their loss when the key object moves), the renderer
// update hooks with and without a record, and the GPU path on the recording device.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/utility/CRC32.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/BlendshapePropertyBinding.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/skinning/SkinningTestSupport.h"

namespace skinnedmeshrenderer_tests
{
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new skinning_support::SkinningEnvironment);

class SkinnedMeshRendererTest : public ::testing::Test
{
protected:
    skinning_support::SkinnedWorld world;

    // Skins the renderer into a local array of positions.
    static std::vector<Vector3f> SkinPositions(SkinnedMeshRenderer& renderer)
    {
        SkinMeshInfo* info = PrepareSkin(renderer, kSkinPrepareNoVertexBuffer, nullptr);
        if (info == nullptr)
            return {};
        EXPECT_EQ(info->inStride, 12); // position only: the skinned stream holds nothing else
        std::vector<Vector3f> out(size_t(info->vertexCount));
        info->outVertices = out.data();
        DeformSkinnedMesh(*info);
        info->releaseAfterDeform = 0;
        info->Release();
        return out;
    }
};

void ExpectNear(const Vector3f& a, float x, float y, float z)
{
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}
} // namespace skinnedmeshrenderer_tests

using skinnedmeshrenderer_tests::SkinnedMeshRendererTest;

TEST_F(SkinnedMeshRendererTest, TurningTheUpperBoneBendsTheTopOfTheBar)
{
    namespace t = skinnedmeshrenderer_tests;
    auto rig = world.MakeRig();
    std::vector<Vector3f> rest = SkinPositions(*rig.renderer);
    ASSERT_EQ(rest.size(), 6u);
    t::ExpectNear(rest[4], -0.1f, 0.8f, 0);

    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    std::vector<Vector3f> bent = SkinPositions(*rig.renderer);
    ASSERT_EQ(bent.size(), 6u);
    t::ExpectNear(bent[0], -0.1f, -0.8f, 0);
    t::ExpectNear(bent[3], 0.1f, 0, 0);
    t::ExpectNear(bent[4], 0.8f, 0.1f, 0);
    t::ExpectNear(bent[5], 0.8f, -0.1f, 0);

    // Moving the whole rig leaves the skin in the rig's space (the drawing matrix moves it).
    rig.root->QueryComponent<Transform>()->SetPosition(Vector3f(5, 0, 0));
    std::vector<Vector3f> moved = SkinPositions(*rig.renderer);
    t::ExpectNear(moved[4], 0.8f, 0.1f, 0);
    Matrix4x4f drawing;
    AABB worldBounds, localBounds;
    uint32_t type = 0;
    rig.renderer->ComputeTransformInfo(drawing, worldBounds, localBounds, type);
    EXPECT_FLOAT_EQ(drawing.Get(0, 3), 5.0f);
    EXPECT_NEAR(localBounds.center.x + localBounds.extent.x, 0.8f, 1e-5f);
    EXPECT_NEAR(worldBounds.center.x + worldBounds.extent.x, 5.8f, 1e-5f);
}

TEST_F(SkinnedMeshRendererTest, WeightsNamingMissingBonesAreRefusedWithTheMessage)
{
    auto rig = world.MakeRig();
    BoneWeights4 w[6];
    for (int i = 0; i < 6; ++i)
        w[i] = BoneWeights4{{1, 0, 0, 0}, {i == 5 ? 2 : 0, 0, 0, 0}};
    rig.mesh->SetBoneWeights(w, 6);
    graphics_tests::GfxLogCapture log;
    EXPECT_EQ(PrepareSkin(*rig.renderer, kSkinPrepareNoVertexBuffer, nullptr), nullptr);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Bone weights do not match bones.");
    EXPECT_EQ(entries[0].mode & kLogModeError, kLogModeError);
}

TEST_F(SkinnedMeshRendererTest, BlendShapeWeightsGrowToTheChannelCountAndRefuseOthers)
{
    auto rig = world.MakeRig();
    BlendShapeData& shapes = rig.mesh->GetBlendShapeDataForWrite();
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 4});
    shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
    shapes.fullWeights.push_back(100);
    shapes.fullWeights.push_back(100);
    MeshBlendShapeChannel c;
    c.frameIndex = 0;
    c.frameCount = 1;
    shapes.channels.push_back(c);
    c.frameIndex = 1;
    shapes.channels.push_back(c);
    rig.renderer->SetMesh(rig.mesh);

    graphics_tests::GfxLogCapture log;
    rig.renderer->SetBlendShapeWeight(5, 1.0f);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Array index (5) is out of bounds (size=2)");
    EXPECT_TRUE(rig.renderer->GetBlendShapeWeights().empty());

    rig.renderer->SetBlendShapeWeight(0, 50.0f);
    EXPECT_EQ(rig.renderer->GetBlendShapeWeights().size(), 2u);
    EXPECT_EQ(rig.renderer->GetBlendShapeWeight(0), 50.0f);
    EXPECT_EQ(rig.renderer->GetBlendShapeWeight(1), 0.0f);
    EXPECT_EQ(rig.renderer->GetBlendShapeWeight(9), 0.0f);

    // The blend is applied before the bones: vertex 4 moves half its delta in z.
    SkinMeshInfo* info = PrepareSkin(*rig.renderer, kSkinPrepareNoVertexBuffer, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->blendShapeCount, 1);
    std::vector<Vector3f> out(6);
    info->outVertices = out.data();
    DeformSkinnedMesh(*info);
    info->releaseAfterDeform = 0;
    info->Release();
    skinnedmeshrenderer_tests::ExpectNear(out[4], -0.1f, 0.8f, 0.5f);
}

// The blend-shape animation binding reaches a skinned renderer's mesh channels and weights
// through the hooks the renderer class fills; other targets have none.
TEST_F(SkinnedMeshRendererTest, TheBlendShapeBindingDrivesTheRenderersWeights)
{
    auto rig = world.MakeRig();
    BlendShapeData& shapes = rig.mesh->GetBlendShapeDataForWrite();
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 4});
    shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
    shapes.fullWeights.push_back(100);
    for (const char* name : {"smile", "blink"})
    {
        MeshBlendShapeChannel c;
        c.name = name;
        c.nameHash = AttributeNameHash(name, std::strlen(name));
        c.frameIndex = 0;
        c.frameCount = 1;
        shapes.channels.push_back(c);
    }
    rig.renderer->SetMesh(rig.mesh);
    ASSERT_NE(GetBlendshapeBindingHooks().getWeight, nullptr);
    BlendshapePropertyBinding binding;
    GenericBinding generic;
    ASSERT_TRUE(binding.GenerateBinding("blendShape.blink", false, generic));
    BoundCurve bound;
    ASSERT_EQ(binding.GetBindingType(rig.renderer, generic, bound.boundIndex), &TypeStorage::Float);
    EXPECT_EQ(bound.boundIndex, 1u);
    bound.targetObject = rig.renderer;
    binding.SetFloatValue(bound, 40.0f);
    EXPECT_EQ(rig.renderer->GetBlendShapeWeight(1), 40.0f);
    EXPECT_EQ(binding.GetFloatValue(bound), 40.0f);
    // The mesh itself is no skinned renderer: nothing binds and nothing is read.
    uint32_t index = 7;
    EXPECT_EQ(binding.GetBindingType(rig.mesh, generic, index), nullptr);
    bound.targetObject = rig.mesh;
    EXPECT_EQ(binding.GetFloatValue(bound), 0.0f);
}

TEST_F(SkinnedMeshRendererTest, QualityIsClampedAndSetsTheNonUniformFlag)
{
    auto rig = world.MakeRig();
    const int32_t cases[][2] = {{3, 2}, {9, 4}, {-2, 0}, {1, 1}, {4, 4}};
    for (const auto& c : cases)
    {
        rig.renderer->SetQuality(c[0]);
        EXPECT_EQ(rig.renderer->GetQuality(), c[1]) << c[0];
    }
    Matrix4x4f drawing;
    AABB worldBounds, localBounds;
    uint32_t type = 0;
    rig.renderer->SetQuality(1);
    rig.renderer->ComputeTransformInfo(drawing, worldBounds, localBounds, type);
    EXPECT_EQ(type & 2u, 0u);
    rig.renderer->SetQuality(2);
    rig.renderer->ComputeTransformInfo(drawing, worldBounds, localBounds, type);
    EXPECT_EQ(type & 2u, 2u);
    // Two bones per vertex renormalise the first two weights.
    BoneWeights4 w[6];
    for (int i = 0; i < 6; ++i)
        w[i] = BoneWeights4{{0.25f, 0.25f, 0.5f, 0}, {0, 1, 0, 0}};
    rig.mesh->SetBoneWeights(w, 6);
    rig.bone1->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0, 0, 2));
    std::vector<Vector3f> out = SkinPositions(*rig.renderer);
    ASSERT_EQ(out.size(), 6u);
    skinnedmeshrenderer_tests::ExpectNear(out[0], -0.1f, -0.8f, 1.0f);
}

TEST_F(SkinnedMeshRendererTest, LocalBoundsSetterAndOffscreenBounds)
{
    auto rig = world.MakeRig();
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    EXPECT_TRUE(rig.renderer->IsAABBDirty());
    const AABB set(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    rig.renderer->SetLocalBounds(set);
    EXPECT_FALSE(rig.renderer->IsAABBDirty());
    EXPECT_EQ(rig.renderer->GetLocalBounds().center.y, 2.0f);
    // Offscreen updating computes the bounds from the bones instead.
    rig.renderer->SetUpdateWhenOffscreen(true);
    const AABB computed = rig.renderer->GetLocalBounds();
    EXPECT_NEAR(computed.center.x + computed.extent.x, 0.8f, 1e-5f);
    EXPECT_NEAR(computed.center.y - computed.extent.y, -0.8f, 1e-5f);
    EXPECT_NEAR(computed.center.y + computed.extent.y, 0.1f, 1e-5f);
}

TEST_F(SkinnedMeshRendererTest, RecordsGiveTheSameMatricesAndGoWhenTheKeyObjectMoves)
{
    auto rig = world.MakeRig();
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    ASSERT_NE(manager, nullptr);
    manager->RegisterRenderer(*rig.renderer);
    const int32_t index = rig.renderer->GetManagerIndex();
    ASSERT_GE(index, 0);
    EXPECT_TRUE(manager->GetBit(SkinnedMeshRendererManager::kDirty, index));
    // Dirty bounds keep the renderer on the main thread first.
    EXPECT_FALSE(manager->BuildRecord(index));
    rig.bone0->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.25f, 0, 0));
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    Matrix4x4f slow[2], fast[2], base;
    base.SetIdentity();
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetTranslate(Vector3f(0, -0.5f, 0));
    ASSERT_TRUE(CalculateSkinningMatrices(*rig.renderer, base, poses, slow, 2));
    rig.renderer->SetLocalBounds(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    ASSERT_TRUE(manager->BuildRecord(index));
    const SkinHierarchyRecord* record = manager->GetRecord(*rig.renderer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->key, rig.root->GetInstanceID());
    EXPECT_EQ(record->boneCount, 2u);
    EXPECT_EQ(record->nodeCount, 4u); // world, rig, bone0, bone1
    EXPECT_FALSE(manager->GetBit(SkinnedMeshRendererManager::kDirty, index));
    ASSERT_TRUE(CalculateSkinningMatrices(*rig.renderer, base, poses, fast, 2));
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(fast[b][i], slow[b][i], 1e-5f) << b << " " << i;

    // Re-parenting the key object drops the record.
    GameObject* holder = world.MakeObject("holder");
    rig.root->QueryComponent<Transform>()->SetParent(holder->QueryComponent<Transform>());
    EXPECT_EQ(manager->GetRecord(*rig.renderer), nullptr);
    EXPECT_TRUE(manager->GetBit(SkinnedMeshRendererManager::kDirty, index));

    // Bones in another hierarchy never give a record.
    GameObject* stranger = world.MakeObject("stranger");
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(rig.bone0->QueryComponent<Transform>()));
    bones.push_back(PPtr<Transform>(stranger->QueryComponent<Transform>()));
    rig.renderer->SetBones(bones);
    EXPECT_FALSE(manager->BuildRecord(index));
    manager->UnregisterRenderer(*rig.renderer);
    EXPECT_EQ(rig.renderer->GetManagerIndex(), -1);
}

TEST_F(SkinnedMeshRendererTest, UpdateHooksRefreshWithAndWithoutARecordAlike)
{
    auto rig = world.MakeRig();
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    manager->RegisterRenderer(*rig.renderer);
    rig.root->QueryComponent<Transform>()->SetPosition(Vector3f(2, 1, 0));
    rig.root->QueryComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    const RendererUpdateEntry& entry = RendererUpdateTable::Get()->GetEntry(kRendererSkinnedMesh);
    ASSERT_NE(entry.update, nullptr);
    const TransformAccess access = rig.root->QueryComponent<Transform>()->GetTransformAccess();
    auto refresh = [&](int32_t frame)
    {
        RendererUpdateContext* context = entry.createContext(nullptr, kMemRenderer);
        context->frame = frame;
        entry.update(context, 0, &access, 1);
        entry.destroyContext(context, kMemRenderer);
    };
    AABB results[3];
    Matrix4x4f matrices[3];
    for (int pass = 0; pass < 3; ++pass)
    {
        // Pass 2 updates offscreen: exact bounds from the bones, through a new record.
        if (pass == 2)
            rig.renderer->SetUpdateWhenOffscreen(true);
        refresh(10 + pass);
        results[pass] = rig.renderer->GetTransformInfo().worldAABB;
        matrices[pass] = rig.renderer->GetTransformInfo().worldMatrix;
        // The first pass had no record (dirty bounds); its refresh computed them, so later
        // passes build a record and refresh from it.
        EXPECT_EQ(manager->GetRecord(*rig.renderer) != nullptr, pass >= 1) << pass;
    }
    Matrix4x4f mainMatrix;
    AABB mainWorld, mainLocal;
    uint32_t mainType;
    rig.renderer->ComputeTransformInfo(mainMatrix, mainWorld, mainLocal, mainType);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(results[0].center[k], results[1].center[k], 1e-4f);
        EXPECT_NEAR(results[0].extent[k], results[1].extent[k], 1e-4f);
        EXPECT_NEAR(results[2].center[k], mainWorld.center[k], 1e-4f);
        EXPECT_NEAR(results[2].extent[k], mainWorld.extent[k], 1e-4f);
        EXPECT_NEAR(rig.renderer->GetTransformInfo().localAABB.center[k], mainLocal.center[k], 1e-4f);
    }
    // The bent top reaches x = 0.8 in the rig's space, scaled by 2 and moved by 2.
    EXPECT_NEAR(results[2].center.x + results[2].extent.x, 2 + 2 * 0.8f, 1e-4f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(matrices[0][i], matrices[2][i], 1e-5f);
    EXPECT_FLOAT_EQ(matrices[1].Get(0, 0), 1.0f); // the drawing matrix drops the root's scale
    EXPECT_EQ(rig.renderer->GetLastTransformUpdateFrame(), 12);
    manager->UnregisterRenderer(*rig.renderer);
}

TEST_F(SkinnedMeshRendererTest, GPUSkinHandsMatricesAndStreamsToTheDevice)
{
    auto rig = world.MakeRig();
    RecordingGfxDevice device;
    SkinMeshInfo* info = PrepareSkin(*rig.renderer, kSkinPrepareNoVertexBuffer, nullptr);
    ASSERT_NE(info, nullptr);
    info->skinOnGPU = 1;
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = 72;
    desc.target = kGfxBufferTargetVertex;
    rig.renderer->SetSkinnedBuffer(SkinnedVertexBuffer::Create(kMemGeometry, device.CreateBuffer(desc, nullptr, 0)));
    device.ClearCalls();
    GfxDeviceStats& stats = device.GetFrameStats();
    const uint32_t batches = stats.batches;
    const uint32_t meshes = stats.furtherCounters[kStatsSkinnedMeshes];
    const uint32_t vertices = stats.furtherCounters[kStatsSkinnedVertices + 2];
    const uint32_t skinned = uint32_t(info->vertexCount);
    ASSERT_GT(skinned, 0u);
    int count = 0;
    DispatchSkin(*rig.renderer, info, true, device, nullptr, count);
    EXPECT_EQ(count, 0); // no CPU write record
    EXPECT_EQ(device.CountCalls("UpdateSkinPoseBuffer"), 1);
    const core::string upload = device.LastCallOf("UpdateSkinPoseBuffer");
    EXPECT_NE(upload.find(", 2)"), core::string::npos) << upload.c_str();
    // The pass is counted (the rig's mesh has no device streams here, so the device skins
    // nothing; the threaded recorder's script carries the last-skin flag to the device).
    EXPECT_EQ(device.CountCalls("SkinOnGPU"), 0);
    EXPECT_EQ(stats.batches, batches + 1);
    EXPECT_EQ(stats.furtherCounters[kStatsSkinnedMeshes], meshes + 1);
    EXPECT_EQ(stats.furtherCounters[kStatsSkinnedMeshesGPU], meshes + 1);
    EXPECT_EQ(stats.furtherCounters[kStatsSkinnedVertices + 2], vertices + skinned);
    SkinnedVertexBuffer* holder = rig.renderer->GetSkinnedBuffer();
    device.DeleteBuffer(holder->buffer);
    holder->buffer = nullptr;
    holder->Release();
    rig.renderer->SetSkinnedBuffer(nullptr);
}

namespace skinnedmeshrenderer_tests
{
// Data stored before the mesh field's rename, with a quality no weight format has.
struct OldSkinnedMeshRenderer
{
    int32_t quality = 3;
    PPtr<Mesh> mesh;
    static const char* GetTypeString() { return "SkinnedMeshRenderer"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(quality, "m_Quality");
        transfer.Transfer(mesh, "m_LodMesh");
    }
};
} // namespace skinnedmeshrenderer_tests

TEST_F(SkinnedMeshRendererTest, StoredFormReadsTheOldMeshNameAndClampsTheQuality)
{
    auto rig = world.MakeRig();
    skinnedmeshrenderer_tests::OldSkinnedMeshRenderer old;
    old.mesh = PPtr<Mesh>(rig.mesh);
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    GameObject* go = world.MakeObject("loaded");
    auto* loaded = static_cast<SkinnedMeshRenderer*>(AddComponent(*go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, nullptr));
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.SetRenameTable(&GetFieldRenames());
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "SkinnedMeshRenderer", nullptr, 0);
    loaded->Transfer(read);
    read.EndTransfer();
    read.GetCachedReader().End();
    loaded->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(loaded->GetSharedMesh(), rig.mesh);
    EXPECT_EQ(loaded->GetQuality(), 2);

    // The whole stored state survives a copy.
    rig.renderer->SetQuality(4);
    rig.renderer->SetUpdateWhenOffscreen(true);
    rig.renderer->SetSkinnedMotionVectors(false);
    rig.renderer->SetRootBone(rig.bone0->QueryComponent<Transform>());
    rig.renderer->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    CopySerializedState(*rig.renderer, *loaded);
    loaded->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(loaded->GetQuality(), 4);
    EXPECT_TRUE(loaded->GetUpdateWhenOffscreen());
    EXPECT_FALSE(loaded->GetSkinnedMotionVectors());
    EXPECT_EQ(loaded->GetRootBone(), rig.bone0->QueryComponent<Transform>());
    ASSERT_EQ(loaded->GetBones().size(), 2u);
    EXPECT_EQ(loaded->GetBones()[1].GetInstanceID(), rig.bone1->QueryComponent<Transform>()->GetInstanceID());
    EXPECT_FALSE(loaded->IsAABBDirty());
    EXPECT_EQ(loaded->GetStoredAABB().extent.z, 6.0f);
}

TEST_F(SkinnedMeshRendererTest, WithoutBonesOrAnimatorTheMeshIsCopiedUnskinned)
{
    auto rig = world.MakeRig();
    rig.renderer->SetBones(dynamic_array<PPtr<Transform>>(kMemTempAlloc));
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    graphics_tests::GfxLogCapture log;
    // The mesh names no bones for an animator's skeleton: the binding is refused with the message.
    std::vector<Vector3f> out = SkinPositions(*rig.renderer);
    ASSERT_EQ(out.size(), 6u);
    skinnedmeshrenderer_tests::ExpectNear(out[4], -0.1f, 0.8f, 0);
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries()[0].message, "Bones do not match bindpose.");
}

TEST_F(SkinnedMeshRendererTest, BakeMeshWritesThePoseIntoAnotherMesh)
{
    auto rig = world.MakeRig();
    rig.bone1->QueryComponent<Transform>()->SetLocalRotation(skinning_support::TurnClockwise());
    Mesh* target = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    world.assets.push_back(target);
    rig.renderer->BakeMesh(*target);
    ASSERT_EQ(target->GetVertexCount(), 6u);
    EXPECT_FALSE(target->HasBoneWeights());
    std::vector<Vector3f> v(6);
    target->ExtractVertexArray(v.data());
    skinnedmeshrenderer_tests::ExpectNear(v[4], 0.8f, 0.1f, 0);
    skinnedmeshrenderer_tests::ExpectNear(v[0], -0.1f, -0.8f, 0);
    EXPECT_EQ(target->GetSharedData().GetIndexCount(), 12u);
    const AABB& bounds = target->GetLocalAABB();
    EXPECT_NEAR(bounds.center.x + bounds.extent.x, 0.8f, 1e-5f);
    // Its own mesh is never a target.
    rig.renderer->BakeMesh(*rig.mesh);
    EXPECT_TRUE(rig.mesh->HasBoneWeights());
}

namespace skinnedmeshrenderer_tests
{
// A stand-in animation module: one skeleton whose node i is bone i; node 1 turned clockwise.
struct FakeAnimator
{
    GameObject* object = nullptr;
    uint32_t rootHash = 0;
    int events = 0;
};
FakeAnimator g_Fake;
Animator* AsAnimator()
{
    return reinterpret_cast<Animator*>(&g_Fake);
}
class FakeAnimation : public IAnimation
{
public:
    bool MapBonesToSkeleton(Animator&, const int32_t*, int32_t count, uint16_t* out) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = uint16_t(i);
        return true;
    }
};
FakeAnimation g_FakeAnimation;

void InstallFakeAnimator(GameObject* animatorObject)
{
    g_Fake = FakeAnimator();
    g_Fake.object = animatorObject;
    SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
    hooks.findAnimator = [](GameObject&) { return AsAnimator(); };
    hooks.animatorGameObject = [](Animator&) { return g_Fake.object; };
    hooks.skeletonIndexFromHash = [](Animator&, uint32_t hash, int32_t& index)
    {
        g_Fake.rootHash = hash;
        index = 0;
        return true;
    };
    hooks.registerAnimatorEvent = [](Animator&, SkinnedMeshRenderer&) { ++g_Fake.events; };
    hooks.unregisterAnimatorEvent = [](Animator&, SkinnedMeshRenderer&) { --g_Fake.events; };
    hooks.computeSkinMatrices = [](Animator&, const uint16_t* indices, int32_t, int32_t count, const Matrix4x4f* bindPoses,
                                   bool worldOnly, Matrix4x4f* out)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            Matrix4x4f world;
            world.SetIdentity();
            if (indices[i] == 1)
                world.SetTR(Vector3f(0, 0, 0), skinning_support::TurnClockwise());
            if (worldOnly)
                out[i] = world;
            else
                MultiplyMatrices4x4(world, bindPoses[i], out[i]);
        }
        return true;
    };
    SetIAnimation(&g_FakeAnimation);
}

void RemoveFakeAnimator()
{
    GetSkinnedMeshModuleHooks() = SkinnedMeshModuleHooks();
    SetIAnimation(nullptr);
}
} // namespace skinnedmeshrenderer_tests

TEST_F(SkinnedMeshRendererTest, WithoutBonesTheAnimatorsSkeletonDrivesTheSkin)
{
    namespace t = skinnedmeshrenderer_tests;
    GameObject* character = world.MakeObject("character");
    auto rig = world.MakeRig();
    rig.root->QueryComponent<Transform>()->SetParent(character->QueryComponent<Transform>());
    rig.mesh->GetBoneNameHashesForWrite().push_back(11);
    rig.mesh->GetBoneNameHashesForWrite().push_back(22);
    rig.renderer->SetBones(dynamic_array<PPtr<Transform>>(kMemTempAlloc));
    t::InstallFakeAnimator(character);

    std::vector<Vector3f> out = SkinPositions(*rig.renderer);
    ASSERT_EQ(out.size(), 6u);
    t::ExpectNear(out[4], 0.8f, 0.1f, 0);
    t::ExpectNear(out[0], -0.1f, -0.8f, 0);
    EXPECT_TRUE(rig.renderer->HasAnimatorBinding());
    EXPECT_EQ(t::g_Fake.events, 1);
    // The mesh names no root: the root is found by the path below the animator ("rig").
    EXPECT_EQ(t::g_Fake.rootHash, CRC32End(CRC32Update(CRC32Begin(), "rig", 3)));
    // Bone bounds come from the skeleton too.
    Matrix4x4f matrices[2];
    ASSERT_TRUE(CalculateBoneWorldMatrices(*rig.renderer, matrices, 2));
    EXPECT_NEAR(matrices[1].Get(0, 1), 1.0f, 1e-6f);

    // Bones given later end the binding.
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    bones.push_back(PPtr<Transform>(rig.bone0->QueryComponent<Transform>()));
    bones.push_back(PPtr<Transform>(rig.bone1->QueryComponent<Transform>()));
    rig.renderer->SetBones(bones);
    EXPECT_FALSE(rig.renderer->HasAnimatorBinding());
    EXPECT_EQ(t::g_Fake.events, 0);
    t::RemoveFakeAnimator();
}

TEST_F(SkinnedMeshRendererTest, TheBatchTakesVisibleAndOffscreenRenderersInIndexOrder)
{
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    auto visible = world.MakeRig();
    auto hidden = world.MakeRig();
    auto offscreen = world.MakeRig();
    for (auto* r : {visible.renderer, hidden.renderer, offscreen.renderer})
        manager->RegisterRenderer(*r);
    manager->SetVisible(*visible.renderer, true);
    offscreen.renderer->SetUpdateWhenOffscreen(true);
    EXPECT_TRUE(manager->GetBit(SkinnedMeshRendererManager::kInterested, visible.renderer->GetManagerIndex()));
    EXPECT_FALSE(manager->GetBit(SkinnedMeshRendererManager::kInterested, hidden.renderer->GetManagerIndex()));
    // A root bone makes a renderer interested in every frame's refresh too.
    hidden.renderer->SetRootBone(hidden.bone0->QueryComponent<Transform>());
    EXPECT_TRUE(manager->GetBit(SkinnedMeshRendererManager::kInterested, hidden.renderer->GetManagerIndex()));
    dynamic_array<SkinnedMeshRenderer*> list(kMemTempAlloc);
    CreateJobSystem(); // the batch schedules through the job system, as in the player
    SkinRenderers(*manager, true, &list);
    ASSERT_EQ(list.size(), 2u);
    // Which indices the three got depends on what earlier renderers freed: the order is the
    // indices' order.
    EXPECT_LT(list[0]->GetManagerIndex(), list[1]->GetManagerIndex());
    const bool visibleFirst = visible.renderer->GetManagerIndex() < offscreen.renderer->GetManagerIndex();
    EXPECT_EQ(list[0], visibleFirst ? visible.renderer : offscreen.renderer);
    EXPECT_EQ(list[1], visibleFirst ? offscreen.renderer : visible.renderer);
    // Renderers with cloth are the cloth batch's: none here.
    SkinRenderers(*manager, false, &list);
    EXPECT_TRUE(list.empty());
    DestroyJobSystem();
    const int32_t lastFreed = offscreen.renderer->GetManagerIndex();
    for (auto* r : {visible.renderer, hidden.renderer, offscreen.renderer})
        manager->UnregisterRenderer(*r);
    EXPECT_FALSE(manager->GetBit(SkinnedMeshRendererManager::kOffscreen, lastFreed)); // freed indices keep no bits
    // Freed indices are reused newest first.
    manager->RegisterRenderer(*hidden.renderer);
    EXPECT_EQ(hidden.renderer->GetManagerIndex(), lastFreed);
    manager->UnregisterRenderer(*hidden.renderer);
}
