// The mesh filter and the mesh renderer on the object model: pushing the mesh, the per-filter
// copy behind MeshFilter.mesh, mesh deletion, static-batch bounds, node preparation in both
// forms and the transform-change update.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/BlendshapePropertyBinding.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/services/ComponentRules.h"

namespace meshfilter_tests
{
class MeshComponentsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
    }
    void TearDown() override
    {
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MeshComponentsEnvironment);

class MeshFilterTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        for (Object* o : assets)
            DestroyObjectImmediate(o, true);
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
        objects.push_back(go);
        return go;
    }
    // A mesh of `subMeshes` unit quads, sub-mesh k centred at x = 2k.
    Mesh* MakeMesh(int subMeshes, const char* name = "quads")
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName(name);
        std::vector<Vector3f> v;
        for (int k = 0; k < subMeshes; ++k)
        {
            const float x = 2.0f * float(k);
            v.push_back(Vector3f(x - 0.5f, -0.5f, 0));
            v.push_back(Vector3f(x + 0.5f, -0.5f, 0));
            v.push_back(Vector3f(x + 0.5f, 0.5f, 0));
            v.push_back(Vector3f(x - 0.5f, 0.5f, 0));
        }
        mesh->SetVertices(v.data(), v.size());
        mesh->SetSubMeshCount(subMeshes, false);
        for (int k = 0; k < subMeshes; ++k)
        {
            const int32_t b = 4 * k;
            const int32_t tris[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            mesh->SetIndicesFrom32(tris, 6, k, kMeshTopologyTriangles, true);
        }
        mesh->RecalculateBounds();
        assets.push_back(mesh);
        return mesh;
    }
    template <class T> T* Add(GameObject& go)
    {
        return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
    }

    std::vector<GameObject*> objects;
    std::vector<Object*> assets;
};

TEST_F(MeshFilterTest, ARendererAddedAfterTheFilterPicksUpItsMeshAndDeletionEmptiesIt)
{
    GameObject* go = MakeObject("cube");
    Mesh* mesh = MakeMesh(1);
    MeshFilter* filter = Add<MeshFilter>(*go);
    ASSERT_NE(filter, nullptr);
    filter->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = Add<MeshRenderer>(*go);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetSharedMeshID(), mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_FLOAT_EQ(renderer->GetTransformInfo().localAABB.extent.x, 0.5f);

    // Setting the filter's mesh reaches the renderer at once.
    Mesh* other = MakeMesh(2);
    filter->SetSharedMesh(other->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), other);
    EXPECT_FLOAT_EQ(renderer->GetTransformInfo().localAABB.center.x, 1.0f);

    // Destroying the mesh the renderer draws leaves no mesh and a zero box.
    assets.erase(std::find(assets.begin(), assets.end(), other));
    DestroyObjectImmediate(other, true);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_FLOAT_EQ(renderer->GetTransformInfo().localAABB.extent.x, 0.0f);
    EXPECT_EQ(renderer->GetStaticBatchIndex(), 0u);
}

TEST_F(MeshFilterTest, StaticBatchRangesChooseTheLocalBox)
{
    GameObject* go = MakeObject("batched");
    Mesh* mesh = MakeMesh(4);
    MeshFilter* filter = Add<MeshFilter>(*go);
    MeshRenderer* renderer = Add<MeshRenderer>(*go);
    filter->SetSharedMesh(mesh->GetInstanceID());
    renderer->GetRendererData().staticBatchFirstSubMesh = 1;
    renderer->GetRendererData().staticBatchSubMeshCount = 2;
    renderer->UpdateLocalAABB();
    // Sub-meshes 1 and 2: x from 1.5 to 4.5.
    const AABB& box = renderer->GetTransformInfo().localAABB;
    EXPECT_FLOAT_EQ(box.center.x - box.extent.x, 1.5f);
    EXPECT_FLOAT_EQ(box.center.x + box.extent.x, 4.5f);
    EXPECT_EQ(renderer->GetStaticBatchIndex(), uint32_t(mesh->GetInstanceID()));
    // Sub-meshes past the mesh's last one are not read.
    renderer->GetRendererData().staticBatchFirstSubMesh = 3;
    renderer->GetRendererData().staticBatchSubMeshCount = 5;
    renderer->UpdateLocalAABB();
    EXPECT_FLOAT_EQ(renderer->GetTransformInfo().localAABB.center.x, 6.0f);
    // A new mesh clears the static batch placement.
    filter->SetSharedMesh(MakeMesh(1)->GetInstanceID());
    EXPECT_EQ(renderer->GetRendererData().staticBatchSubMeshCount, 0);
}

TEST_F(MeshFilterTest, MeshAccessorCopiesTheSharedMeshOnce)
{
    GameObject* go = MakeObject("thing");
    Mesh* shared = MakeMesh(1, "Rock");
    MeshFilter* filter = Add<MeshFilter>(*go);
    MeshRenderer* renderer = Add<MeshRenderer>(*go);
    filter->SetSharedMesh(shared->GetInstanceID());
    Mesh* first = filter->GetInstantiatedMesh();
    ASSERT_NE(first, nullptr);
    assets.push_back(first);
    EXPECT_NE(first, shared);
    EXPECT_EQ(std::string(first->GetName()), "Rock Instance");
    EXPECT_EQ(first->GetOwnerInstanceID(), filter->GetInstanceID());
    EXPECT_EQ(first->GetVertexCount(), shared->GetVertexCount());
    EXPECT_EQ(filter->GetInstantiatedMesh(), first);
    EXPECT_EQ(renderer->GetCachedMesh(), first);

    // Without a mesh: an empty mesh named after the object.
    GameObject* bare = MakeObject("Empty");
    MeshFilter* bareFilter = Add<MeshFilter>(*bare);
    Mesh* made = bareFilter->GetInstantiatedMesh();
    ASSERT_NE(made, nullptr);
    assets.push_back(made);
    EXPECT_EQ(std::string(made->GetName()), "Empty");
    EXPECT_EQ(made->GetVertexCount(), 0u);
    EXPECT_EQ(bareFilter->GetSharedMesh(), made->GetInstanceID());
}

TEST_F(MeshFilterTest, NodePreparationFillsMeshNodesAndTheJobFormHandsBackUploads)
{
    GameObject* go = MakeObject("drawn");
    Mesh* mesh = MakeMesh(1);
    MeshFilter* filter = Add<MeshFilter>(*go);
    MeshRenderer* renderer = Add<MeshRenderer>(*go);
    filter->SetSharedMesh(mesh->GetInstanceID());
    ASSERT_TRUE(GetRendererTypeCallbacks(kRendererMesh).jobFlatten != nullptr);

    RendererSceneNode sceneNode{};
    sceneNode.renderer = renderer;
    const int32_t visible[1] = {0};
    LinearPageAllocator allocator(kMemRenderer);
    RenderNode nodes[1];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    RendererCullContext context;
    context.nodes = nodes;
    context.allocator = &allocator;
    context.visibleIndices = visible;
    context.visibleCount = 1;
    context.sceneNodes = &sceneNode;

    // The mesh has unuploaded changes: the job form hands the renderer back.
    ASSERT_NE(mesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged), 0);
    GetRendererTypeCallbacks(kRendererMesh).jobFlatten(context, nullptr);
    EXPECT_EQ(context.nodeIndex, 0u);
    EXPECT_EQ(context.handBackCount, 1u);
    context.FreeHandBack();

    // The main-thread form uploads (a no-op without a device here) and fills the node.
    GetRendererTypeCallbacks(kRendererMesh).mainThreadFlatten(context, nullptr);
    ASSERT_EQ(context.nodeIndex, 1u);
    const RenderNode& node = nodes[0];
    EXPECT_EQ(node.meshID, mesh->GetMeshID());
    EXPECT_EQ(node.drawBatch, &DrawMeshRenderNodes);
    EXPECT_EQ(node.drawSingle, &DrawMeshRenderNode);
    EXPECT_EQ(node.batchMode, 3u); // draw option 0 inverted, plus "not static-batched"
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->instanceID, renderer->GetInstanceID());
    EXPECT_EQ(data->sharedData, &mesh->GetSharedData());
    BaseRenderer::ReleaseRenderNode(nodes[0]);
    if (nodes[0].cleanupCustomData != nullptr)
        nodes[0].cleanupCustomData(nodes[0]);

    // A renderer without a mesh gives no node.
    filter->SetSharedMesh(0);
    context.nodeIndex = 0;
    GetRendererTypeCallbacks(kRendererMesh).mainThreadFlatten(context, nullptr);
    EXPECT_EQ(context.nodeIndex, 0u);
}

TEST_F(MeshFilterTest, TransformChangesMoveTheWorldBox)
{
    GameObject* go = MakeObject("moved");
    Mesh* mesh = MakeMesh(1);
    MeshFilter* filter = Add<MeshFilter>(*go);
    MeshRenderer* renderer = Add<MeshRenderer>(*go);
    filter->SetSharedMesh(mesh->GetInstanceID());
    Transform* t = go->QueryComponent<Transform>();
    t->SetPosition(Vector3f(3, 0, 0));
    t->SetLocalScale(Vector3f(2, 2, 2));
    const TransformAccess access = t->GetTransformAccess();
    RendererUpdateContext context{nullptr, 7, nullptr};
    AABB local;
    context.localBounds = &local;
    MeshRenderer::TransformChanged(&context, 0, &access, 1);
    const AABB& world = renderer->GetTransformInfo().worldAABB;
    EXPECT_FLOAT_EQ(world.center.x, 3.0f);
    EXPECT_FLOAT_EQ(world.extent.x, 1.0f);
    EXPECT_FLOAT_EQ(local.center.x, 3.0f);
    EXPECT_EQ(renderer->GetLastTransformUpdateFrame(), 7);
    EXPECT_FLOAT_EQ(renderer->GetTransformInfo().worldMatrix.Get(0, 3), 3.0f);
}
} // namespace meshfilter_tests

namespace meshfilter_tests
{
Mesh* g_BoundMesh = nullptr;
Mesh* BoundMesh(Object&)
{
    return g_BoundMesh;
}

TEST_F(MeshFilterTest, BlendShapeCurvesBindToChannelsByNameHash)
{
    Mesh* mesh = MakeMesh(1);
    const char* names[4] = {"smile", "blink", "frown", "jaw"};
    for (const char* name : names)
    {
        MeshBlendShapeChannel channel;
        channel.name = name;
        channel.nameHash = AttributeNameHash(name, std::strlen(name));
        channel.frameIndex = 0;
        channel.frameCount = 0;
        mesh->GetBlendShapeDataForWrite().channels.push_back(channel);
    }
    g_BoundMesh = mesh;
    GetBlendshapeBindingHooks().sharedMesh = BoundMesh;
    BlendshapePropertyBinding binding;
    GenericBinding generic;
    EXPECT_FALSE(binding.GenerateBinding("m_Intensity", false, generic));
    EXPECT_FALSE(binding.GenerateBinding("blendShape.frown", true, generic));
    ASSERT_TRUE(binding.GenerateBinding("blendShape.frown", false, generic));
    EXPECT_EQ(generic.attribute, 0x98993294u); // CRC-32 of "frown"
    uint32_t index = 99;
    EXPECT_EQ(binding.GetBindingType(mesh, generic, index), &TypeStorage::Float);
    EXPECT_EQ(index, 2u);
    ASSERT_TRUE(binding.GenerateBinding("blendShape.nose", false, generic));
    EXPECT_EQ(binding.GetBindingType(mesh, generic, index), nullptr);

    EXPECT_EQ(std::string(BlendshapePropertyBinding::SerializedPropertyPathToCurveAttribute(*mesh, "m_BlendShapeWeights.Array.data[3]").c_str()),
              "blendShape.jaw");
    EXPECT_EQ(std::string(BlendshapePropertyBinding::SerializedPropertyPathToCurveAttribute(*mesh, "m_BlendShapeWeights.Array.data[4]").c_str()),
              "");
    EXPECT_EQ(std::string(BlendshapePropertyBinding::SerializedPropertyPathToCurveAttribute(*mesh, "m_Other").c_str()), "");
    GenericBinding numbered;
    numbered.path = 3;
    EXPECT_EQ(std::string(BlendshapePropertyBinding::CurveAttributeToSerializedPath(numbered).c_str()),
              "m_BlendShapeWeights.Array.data[3]");
    GetBlendshapeBindingHooks() = BlendshapeBindingHooks();
    g_BoundMesh = nullptr;
}
} // namespace meshfilter_tests
