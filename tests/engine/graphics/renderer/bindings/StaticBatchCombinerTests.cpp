// The static batching combiner on real meshes and renderers: batch cuts at 64000 vertices,
// lone objects left alone, names numbered from 2, trimmed materials, ordering and skips.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/StaticBatchCombiner.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GameObject.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace staticbatchcombiner_tests
{
class StaticBatchCombinerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterMeshClass();
            RegisterRendererClasses();
            RegisterMeshRendererClasses();
            behaviourtest::EnsureStarted();
            RegisterMeshScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override { behaviourtest::Logged().clear(); }
    void TearDown() override
    {
        // Combined meshes are owned by nobody: they go with the test.
        for (Object* o : m_Objects)
            DestroyObjectImmediate(o, true);
        for (int32_t id : m_Combined)
            if (Object* o = PPtr<Mesh>(id).Dereference())
                DestroyObjectImmediate(o, true);
    }
    template <class T> T* Produce()
    {
        T* object = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        object->Reset();
        return object;
    }
    // A mesh of `vertices` points in `subMeshes` sub-meshes (one triangle each).
    Mesh* MakeMesh(int vertices, int subMeshes = 1)
    {
        Mesh* mesh = Produce<Mesh>();
        mesh->SetName("Prop");
        std::vector<Vector3f> v(static_cast<size_t>(vertices));
        for (int i = 0; i < vertices; ++i)
            v[size_t(i)] = Vector3f(float(i % 7), float(i % 5), 0.0f);
        mesh->SetVertices(v.data(), v.size());
        mesh->SetSubMeshCount(subMeshes, false);
        for (int s = 0; s < subMeshes; ++s)
        {
            const int32_t tri[3] = {0, 1 % vertices, 2 % vertices};
            mesh->SetIndicesFrom32(tri, 3, s, 0, false);
        }
        m_Objects.push_back(mesh);
        return mesh;
    }
    Material* MakeMaterial()
    {
        Material* m = static_cast<Material*>(Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
        m_Objects.push_back(m);
        return m;
    }
    GameObject* MakeObject(Mesh* mesh, std::vector<Material*> materials)
    {
        GameObject* go = CreateGameObjectWithComponents("prop", "Transform", nullptr);
        m_Objects.push_back(go);
        MeshFilter* filter = Produce<MeshFilter>();
        go->AddComponentInternal(filter);
        MeshRenderer* renderer = Produce<MeshRenderer>();
        go->AddComponentInternal(renderer);
        go->Activate();
        filter->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
        std::vector<int32_t> ids;
        for (Material* m : materials)
            ids.push_back(m != nullptr ? m->GetInstanceID() : 0);
        renderer->SetSharedMaterials(ids.data(), int(ids.size()));
        return go;
    }
    static MeshFilter* Filter(GameObject* go) { return go->QueryComponent<MeshFilter>(); }
    static Renderer* RendererOf(GameObject* go) { return go->QueryComponent<Renderer>(); }
    Mesh* SharedMesh(GameObject* go)
    {
        Mesh* m = Filter(go)->GetSharedMeshPtr();
        if (m != nullptr)
            m_Combined.push_back(m->GetInstanceID());
        return m;
    }

    behaviourtest::World m_World;
    std::vector<Object*> m_Objects;
    std::vector<int32_t> m_Combined;
};

TEST_F(StaticBatchCombinerTest, BatchesAreCutAboveTheVertexLimitAndNumberedFromTwo)
{
    Material* material = MakeMaterial();
    Mesh* big = MakeMesh(40000);
    Mesh* small = MakeMesh(20000);
    GameObject* gos[4] = {MakeObject(big, {material}), MakeObject(small, {material}), MakeObject(big, {material}),
                          MakeObject(small, {material})};
    StaticBatchCombiner::CombineGameObjects(gos, 4, nullptr, false);
    std::vector<Mesh*> combined;
    for (GameObject* go : gos)
    {
        Mesh* m = SharedMesh(go);
        EXPECT_NE(m, big);
        EXPECT_NE(m, small);
        if (std::find(combined.begin(), combined.end(), m) == combined.end())
            combined.push_back(m);
        EXPECT_TRUE(RendererOf(go)->GetEnabled());
        EXPECT_EQ(RendererOf(go)->GetRendererData().staticBatchSubMeshCount, 1);
    }
    ASSERT_EQ(combined.size(), 2u);
    std::vector<std::string> names = {combined[0]->GetName(), combined[1]->GetName()};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names[0], "Combined Mesh (root: scene)");
    EXPECT_EQ(names[1], "Combined Mesh (root: scene) 2");
    for (Mesh* m : combined)
    {
        EXPECT_EQ(m->GetVertexCount(), 60000u);
        EXPECT_EQ(m->GetSubMeshCount(), 2);
        EXPECT_FALSE(m->IsReadable());
    }
}

TEST_F(StaticBatchCombinerTest, ExactlyTheLimitSharesABatchAndALoneRemainderIsUntouched)
{
    Material* material = MakeMaterial();
    Mesh* a = MakeMesh(30000);
    Mesh* b = MakeMesh(34000);
    Mesh* c = MakeMesh(1);
    GameObject* gos[3] = {MakeObject(a, {material}), MakeObject(b, {material}), MakeObject(c, {material})};
    GameObject* lone = gos[2];
    StaticBatchCombiner::CombineGameObjects(gos, 3, nullptr, false);
    EXPECT_EQ(Filter(lone)->GetSharedMeshPtr(), c);
    EXPECT_EQ(RendererOf(lone)->GetRendererData().staticBatchSubMeshCount, 0);
    Mesh* first = nullptr;
    for (GameObject* go : gos)
        if (go != lone)
        {
            Mesh* m = SharedMesh(go);
            if (first == nullptr)
                first = m;
            EXPECT_EQ(m, first);
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetVertexCount(), 64000u);
    // A lone object alone is never combined either.
    GameObject* single[1] = {MakeObject(a, {material})};
    StaticBatchCombiner::CombineGameObjects(single, 1, nullptr, false);
    EXPECT_EQ(Filter(single[0])->GetSharedMeshPtr(), a);
}

TEST_F(StaticBatchCombinerTest, MaterialCountsAgainstSubMeshes)
{
    Material* m1 = MakeMaterial();
    Material* m2 = MakeMaterial();
    Material* m3 = MakeMaterial();
    GameObject* extra = MakeObject(MakeMesh(10, 2), {m1, m2, m3});
    GameObject* fewer = MakeObject(MakeMesh(12, 3), {m1});
    GameObject* gos[2] = {extra, fewer};
    StaticBatchCombiner::CombineGameObjects(gos, 2, nullptr, false);
    int warnings = 0;
    for (const behaviourtest::LoggedEntry& e : behaviourtest::Logged())
        warnings += e.message.find("has more materials (3) than subsets (2)") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(RendererOf(extra)->GetMaterialCount(), 2);
    EXPECT_EQ(RendererOf(extra)->GetRendererData().staticBatchSubMeshCount, 2);
    EXPECT_EQ(RendererOf(fewer)->GetRendererData().staticBatchSubMeshCount, 1);
    Mesh* combined = SharedMesh(extra);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->GetVertexCount(), 22u); // every vertex of the one-material object too
    EXPECT_EQ(combined->GetSubMeshCount(), 3);
    // Batched renderers are skipped by a later run.
    StaticBatchCombiner::CombineGameObjects(gos, 2, nullptr, false);
    EXPECT_EQ(Filter(extra)->GetSharedMeshPtr(), combined);
}

TEST_F(StaticBatchCombinerTest, UnreadableMeshesOnlyInEditorPostprocessAndDisabledRenderersSkipped)
{
    Material* material = MakeMaterial();
    Mesh* locked = MakeMesh(5);
    locked->SetIsReadable(false);
    GameObject* gos[2] = {MakeObject(locked, {material}), MakeObject(locked, {material})};
    StaticBatchCombiner::CombineGameObjects(gos, 2, nullptr, false);
    EXPECT_EQ(Filter(gos[0])->GetSharedMeshPtr(), locked);
    RendererOf(gos[1])->SetEnabled(false);
    StaticBatchCombiner::CombineGameObjects(gos, 2, nullptr, true);
    EXPECT_EQ(Filter(gos[0])->GetSharedMeshPtr(), locked); // one qualifying object is left alone
    RendererOf(gos[1])->SetEnabled(true);
    StaticBatchCombiner::CombineGameObjects(gos, 2, nullptr, true);
    EXPECT_NE(SharedMesh(gos[0]), locked);
}

TEST_F(StaticBatchCombinerTest, OrderByMaterialIdThenLightmapIndex)
{
    Material* runtime = MakeMaterial(); // made at run time: a negative instance id
    ASSERT_LT(runtime->GetInstanceID(), 0);
    Mesh* mesh = MakeMesh(3);
    GameObject* negative = MakeObject(mesh, {runtime});
    GameObject* bare = CreateGameObjectWithComponents("bare", "Transform", nullptr);
    m_Objects.push_back(bare);
    EXPECT_LT(BatchOrderComparer::Compare(negative, bare), 0);
    EXPECT_GT(BatchOrderComparer::Compare(bare, negative), 0);
    EXPECT_EQ(BatchOrderComparer::Compare(bare, bare), 0);
    GameObject* lit = MakeObject(mesh, {runtime});
    RendererOf(lit)->SetLightmapIndex(2, 0);
    RendererOf(negative)->SetLightmapIndex(5, 0);
    EXPECT_LT(BatchOrderComparer::Compare(lit, negative), 0);
    GameObject* gos[3] = {bare, negative, lit};
    std::sort(gos, gos + 3, BatchOrderComparer());
    EXPECT_EQ(gos[0], lit);
    EXPECT_EQ(gos[1], negative);
    EXPECT_EQ(gos[2], bare);
}
// The combiner takes each object's order key once; its order must be the one sorting with the
// comparer gives, ties (same material and lightmap), repeated and empty entries included.
TEST_F(StaticBatchCombinerTest, CombiningOrdersTheArrayAsTheComparerSortsIt)
{
    Material* materials[3] = {MakeMaterial(), MakeMaterial(), MakeMaterial()};
    Mesh* mesh = MakeMesh(4);
    std::vector<GameObject*> gos;
    for (int i = 0; i < 40; ++i)
    {
        GameObject* go = MakeObject(mesh, {materials[(i * 7) % 3]});
        RendererOf(go)->SetLightmapIndex((i * 5) % 4 - 1, 0);
        gos.push_back(go);
    }
    GameObject* bare = CreateGameObjectWithComponents("bare", "Transform", nullptr);
    m_Objects.push_back(bare);
    gos.insert(gos.begin() + 3, bare);
    gos.insert(gos.begin() + 17, gos[9]);
    gos.insert(gos.begin() + 25, nullptr);
    std::vector<GameObject*> expected(gos);
    std::sort(expected.begin(), expected.end(), BatchOrderComparer());
    StaticBatchCombiner::CombineGameObjects(gos.data(), int(gos.size()), nullptr, false);
    EXPECT_EQ(gos, expected);
    EXPECT_NE(SharedMesh(gos.front()), mesh);
}

// The combiner remembers the last material's batching verdict while it walks the objects; a
// different material must be asked afresh, whichever order the objects come in.
TEST_F(StaticBatchCombinerTest, EveryMaterialIsAskedWhetherItDisablesBatching)
{
    if (kShaderTagDisableBatching == 0)
        InitShaderTags(); // the tag names the stored form uses
    Shader* shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    m_Objects.push_back(shader);
    SerializedShader& form = *shader->GetParsedForm();
    form.m_Name = "Test/NoBatching";
    SerializedPass pass;
    pass.m_ProgramMask = 6;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[2].m_SubPrograms.resize(1);
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    sub.m_Tags.tags[kShaderTagDisableBatching] = kShaderTagTrue;
    form.m_SubShaders.push_back(sub);
    shader->PostLoad(0);
    Material* refusing = MakeMaterial();
    refusing->SetShader(shader);
    ASSERT_TRUE(StaticBatchCombiner::MaterialDisablesBatching(refusing));
    Material* plain = MakeMaterial();
    ASSERT_FALSE(StaticBatchCombiner::MaterialDisablesBatching(plain));

    Mesh* mesh = MakeMesh(4);
    // The objects share their first material (one run after sorting) and alternate between a
    // plain and a refusing second one; one more object's only material refuses.
    std::vector<GameObject*> gos;
    for (int i = 0; i < 6; ++i)
        gos.push_back(MakeObject(mesh, {plain, (i % 2) == 0 ? plain : refusing}));
    GameObject* refusingFirst = MakeObject(mesh, {refusing});
    gos.push_back(refusingFirst);
    Mesh* twoSubsets = MakeMesh(4, 2);
    for (GameObject* go : gos)
        if (go != refusingFirst)
            Filter(go)->SetSharedMesh(twoSubsets->GetInstanceID());
    StaticBatchCombiner::CombineGameObjects(gos.data(), int(gos.size()), nullptr, false);
    int batched = 0;
    for (GameObject* go : gos)
    {
        const bool refuses = go == refusingFirst || RendererOf(go)->GetMaterial(1) == refusing->GetInstanceID();
        Mesh* now = Filter(go)->GetSharedMeshPtr();
        if (refuses)
            EXPECT_EQ(now, go == refusingFirst ? mesh : twoSubsets); // left as it was
        else
        {
            EXPECT_NE(now, twoSubsets);
            SharedMesh(go);
            ++batched;
        }
    }
    EXPECT_EQ(batched, 3);
}

TEST_F(StaticBatchCombinerTest, ScriptEntryPointSortsTheCallersArray)
{
    typedef void (*CombineArray)(managed::Array*, managed::Object*);
    CombineArray call = reinterpret_cast<CombineArray>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.StaticBatchingUtility::CombineGameObjects", managed::InternalCallSignatureOf<CombineArray>())));
    ASSERT_NE(call, nullptr);
    Material* material = MakeMaterial();
    Mesh* mesh = MakeMesh(4);
    GameObject* lit = MakeObject(mesh, {material});
    GameObject* plain = MakeObject(mesh, {material});
    RendererOf(lit)->SetLightmapIndex(3, 0);
    ScriptingObjectPtr elements[3] = {GetScriptingWrapperForObject(lit), nullptr, GetScriptingWrapperForObject(plain)};
    managed::Array* array = static_cast<managed::Array*>(
        ScriptingArrayFromObjects(elements, 3, QuarnEngine::RegisterGameObjectClass()));
    call(array, nullptr);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(ScriptingArrayGetRef(array, 0)), plain);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(ScriptingArrayGetRef(array, 1)), lit);
    EXPECT_EQ(ScriptingArrayGetRef(array, 2), nullptr);
    EXPECT_NE(SharedMesh(lit), mesh);
    EXPECT_EQ(SharedMesh(lit), SharedMesh(plain));
}
} // namespace staticbatchcombiner_tests
