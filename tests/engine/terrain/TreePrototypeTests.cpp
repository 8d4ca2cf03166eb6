// Tree prototypes prepared from real prefabs: mesh trees with their sizes, scale and material
// copies (billboard twins on the shader's billboard dependency), LOD group trees with their
// bounds and billboard, every refusal with its warning, instance matrices, and the tree store's
// refresh with missing prefabs and the users' notification.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treeprototypetests
{
using Prototype = TreeDatabase::Prototype;

int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

std::vector<std::pair<GameObject*, int32_t>>& Notified()
{
    static std::vector<std::pair<GameObject*, int32_t>> calls;
    return calls;
}
void RecordNotification(GameObject& user, int32_t flags)
{
    Notified().push_back({&user, flags});
}

class TreePrototypeTest : public ::testing::Test
{
protected:
    // The handler installed before the test (the terrain component's), put back afterwards.
    TerrainData::TerrainChangedHandler savedHandler = TerrainData::GetTerrainChangedHandler();
    void SetUp() override
    {
        Object* produced = Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault);
        mapper = static_cast<ScriptMapper*>(produced);
        SetManagerPtr(kScriptMapperSlot, mapper);
        terraintestsupport::LogCapture::Clear();
        Notified().clear();
    }
    void TearDown() override
    {
        TerrainData::SetTerrainChangedHandler(savedHandler);
        terraintestsupport::DestroyObjects(objects);
        objects.clear();
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(mapper);
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }

    GameObject* MakeObject(const char* name, Transform* parent = nullptr)
    {
        return Keep(terraintestsupport::MakeGameObject(name, parent));
    }
    template <class T>
    T* Add(GameObject& go)
    {
        return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
    }
    // A box mesh from `low` to `high`.
    Mesh* MakeMesh(const Vector3f& low, const Vector3f& high)
    {
        return Keep(terraintestsupport::MakeBoundsMesh(low, high));
    }
    // A shader with "_Color" and "_Cutoff" properties when `withProperties`, and a
    // "BillboardShader" dependency naming `billboard` when given.
    Shader* MakeShader(const char* name, bool withProperties, const char* billboard)
    {
        Shader* shader = Keep(static_cast<Shader*>(
            Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault)));
        shader->SetName(name);
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = name;
        if (withProperties)
        {
            SerializedProperty color;
            color.m_Name = "_Color";
            color.m_Type = 0;
            for (float& v : color.m_DefValue)
                v = 1.0f;
            form.m_PropInfo.m_Props.push_back(color);
            SerializedProperty cutoff;
            cutoff.m_Name = "_Cutoff";
            cutoff.m_Type = 2;
            cutoff.m_DefValue[0] = 0.5f;
            form.m_PropInfo.m_Props.push_back(cutoff);
        }
        if (billboard != nullptr)
        {
            SerializedShaderDependency dependency;
            dependency.from = "BillboardShader";
            dependency.to = billboard;
            form.m_Dependencies.push_back(dependency);
        }
        terraintestsupport::AddPlainPass(form);
        shader->PostLoad(0);
        mapper->AddShader(shader);
        return shader;
    }
    Material* MakeMaterial(Shader* shader, const char* name)
    {
        Material* material = Keep(Material::CreateMaterial(shader, 0));
        material->SetName(name);
        return material;
    }
    // A mesh tree: a mesh filter with a box mesh and a mesh renderer with the given materials.
    GameObject* MakeMeshTree(const char* name, const std::vector<Material*>& materials,
                             const Vector3f& low = Vector3f(-1.0f, 0.0f, -3.0f),
                             const Vector3f& high = Vector3f(1.0f, 4.0f, 3.0f))
    {
        GameObject* go = MakeObject(name);
        Add<MeshFilter>(*go)->SetSharedMesh(MakeMesh(low, high)->GetInstanceID());
        MeshRenderer* renderer = Add<MeshRenderer>(*go);
        renderer->SetMaterialCount(int(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            renderer->SetMaterial(materials[i] != nullptr ? materials[i]->GetInstanceID() : 0, int(i));
        return go;
    }
    // A child of `parent` with a mesh renderer of a box mesh and one material.
    MeshRenderer* MakeMeshChild(GameObject& parent, const char* name, Material* material, const Vector3f& low,
                                const Vector3f& high)
    {
        GameObject* child = MakeObject(name, parent.QueryTransform());
        Add<MeshFilter>(*child)->SetSharedMesh(MakeMesh(low, high)->GetInstanceID());
        MeshRenderer* renderer = Add<MeshRenderer>(*child);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        return renderer;
    }
    void SetLODs(LODGroup& group, const std::vector<std::vector<int32_t>>& renderers)
    {
        std::vector<LOD> lods(renderers.size());
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            lods[i].screenRelativeHeight = 0.5f / float(i + 1);
            for (int32_t id : renderers[i])
            {
                LODRenderer entry;
                entry.renderer = id;
                lods[i].renderers.push_back(entry);
            }
        }
        group.SetLODs(lods.data(), int(lods.size()));
    }
    static std::vector<std::string> Messages() { return terraintestsupport::LogCapture::Messages(); }

    ScriptMapper* mapper = nullptr;
    std::vector<int32_t> objects;
    terraintestsupport::LogCapture log;
};

TEST_F(TreePrototypeTest, AMeshTreeGetsItsSizesScaleAndMaterialCopies)
{
    Shader* billboardShader = MakeShader("Test/TreeBillboard", true, nullptr);
    Shader* barkShader = MakeShader("Test/Bark", true, "Test/TreeBillboard");
    Shader* plainShader = MakeShader("Test/Plain", false, nullptr);
    Material* bark = MakeMaterial(barkShader, "bark");
    bark->SetFloat(Id("_Cutoff"), 0.25f);
    bark->SetColor(Id("_Color"), Vector4f(0.5f, 0.25f, 1.0f, 0.75f));
    Material* plain = MakeMaterial(plainShader, "plain");
    GameObject* tree = MakeMeshTree("Oak", {bark, plain});
    tree->QueryTransform()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));

    Prototype prototype;
    prototype.Set(PPtr<GameObject>(tree), false, 0.75f);
    ASSERT_EQ(prototype.kind, Prototype::kMeshTree);
    EXPECT_EQ(prototype.mesh.GetInstanceID(), tree->QueryComponent<MeshFilter>()->GetSharedMesh());
    // Sizes come from the unscaled mesh bounds (centre (0, 2, 0), extent (1, 2, 3)).
    EXPECT_FLOAT_EQ(prototype.treeHeight, 4.0f);
    EXPECT_FLOAT_EQ(prototype.treeVisibleHeight, 4.0f);
    EXPECT_FLOAT_EQ(prototype.treeWidth, 5.7f);
    EXPECT_FLOAT_EQ(prototype.treeAspectRatio, 1.425f);
    EXPECT_FLOAT_EQ(prototype.bendFactor, 0.75f);
    // The bounds carry the root's scale.
    EXPECT_EQ(prototype.scale, Vector3f(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(prototype.bounds.center, Vector3f(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(prototype.bounds.extent, Vector3f(2.0f, 4.0f, 6.0f));

    ASSERT_EQ(prototype.materials.size(), 2u);
    ASSERT_EQ(prototype.billboardShadedMaterials.size(), 2u);
    ASSERT_EQ(prototype.materialColors.size(), 2u);
    ASSERT_EQ(prototype.inverseAlphaCutoff.size(), 2u);
    EXPECT_FLOAT_EQ(prototype.inverseAlphaCutoff[0], 2.0f);
    EXPECT_FLOAT_EQ(prototype.inverseAlphaCutoff[1], 1.0f) << "no _Cutoff";
    EXPECT_EQ(prototype.materialColors[0].g, 0.25f);
    EXPECT_EQ(prototype.materialColors[0].a, 0.75f);
    EXPECT_EQ(prototype.materialColors[1].r, 1.0f);
    EXPECT_EQ(prototype.materialColors[1].a, 1.0f) << "no _Color: white";
    for (size_t i = 0; i < 2; ++i)
    {
        for (Material* copy : {prototype.materials[i], prototype.billboardShadedMaterials[i]})
        {
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, bark);
            EXPECT_NE(copy, plain);
            EXPECT_EQ(copy->GetHideFlags(), 61u);
        }
        EXPECT_NE(prototype.materials[i], prototype.billboardShadedMaterials[i]);
    }
    EXPECT_EQ(prototype.materials[0]->GetShader(), barkShader);
    Material* billboard = prototype.billboardShadedMaterials[0];
    EXPECT_EQ(billboard->GetShader(), billboardShader);
    EXPECT_FLOAT_EQ(billboard->GetFloat(Id("_HalfOverCutoff")), 2.0f);
    EXPECT_EQ(billboard->GetColor(Id("_Color")), Vector4f(0.5f, 0.25f, 1.0f, 0.75f));
    EXPECT_TRUE(billboard->GetMatrix(Id("_TerrainEngineBendTree")).IsIdentity(0.0f));
    // The slot without a billboard dependency keeps its own shader and says so once.
    EXPECT_EQ(prototype.billboardShadedMaterials[1]->GetShader(), plainShader);
    EXPECT_EQ(Messages(), std::vector<std::string>{"The tree Oak must use the Nature/Soft Occlusion shader. "
                                                   "Otherwise billboarding/lighting will not work correctly."});
    EXPECT_EQ(log.Entries()[0].instanceID, tree->GetInstanceID());

    // Re-preparing a slot destroys both of its copies first; releasing empties the slots.
    const int32_t oldCopy = prototype.materials[0]->GetInstanceID();
    const int32_t oldBillboard = prototype.billboardShadedMaterials[0]->GetInstanceID();
    EXPECT_TRUE(prototype.SetMaterial(0, *bark));
    EXPECT_EQ(FindObjectInInstanceIDMap(oldCopy), nullptr);
    EXPECT_EQ(FindObjectInInstanceIDMap(oldBillboard), nullptr);
    EXPECT_TRUE(prototype.SetMaterial(5, *bark)) << "a slot outside the arrays is passed over";
    const int32_t copies[4] = {prototype.materials[0]->GetInstanceID(), prototype.materials[1]->GetInstanceID(),
                               prototype.billboardShadedMaterials[0]->GetInstanceID(),
                               prototype.billboardShadedMaterials[1]->GetInstanceID()};
    prototype.ReleaseMaterials();
    ASSERT_EQ(prototype.materials.size(), 2u);
    EXPECT_EQ(prototype.materials[0], nullptr);
    EXPECT_EQ(prototype.billboardShadedMaterials[1], nullptr);
    for (int32_t id : copies)
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    EXPECT_NE(FindObjectInInstanceIDMap(bark->GetInstanceID()), nullptr) << "the prefab's own material stays";
}

TEST_F(TreePrototypeTest, LegacyTreeDataIgnoresTheRootScale)
{
    Material* material = MakeMaterial(MakeShader("Test/Leaves", true, "Test/LeavesBillboard"), "leaves");
    MakeShader("Test/LeavesBillboard", true, nullptr);
    GameObject* tree = MakeMeshTree("Pine", {material});
    tree->QueryTransform()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    Prototype prototype;
    prototype.Set(PPtr<GameObject>(tree), true, 1.0f);
    ASSERT_EQ(prototype.kind, Prototype::kMeshTree);
    EXPECT_EQ(prototype.scale, Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(prototype.bounds.center, Vector3f(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(prototype.bounds.extent, Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(Messages().empty());
    prototype.ReleaseMaterials();
}

TEST_F(TreePrototypeTest, ALODGroupTreeTakesItsGroupBoundsAndLastBillboard)
{
    Material* material = MakeMaterial(MakeShader("Test/LODBark", true, nullptr), "lod bark");
    GameObject* tree = MakeObject("Birch");
    // A mesh filter on the root does not make it a mesh tree.
    Add<MeshFilter>(*tree)->SetSharedMesh(MakeMesh(Vector3f(-9, -9, -9), Vector3f(9, 9, 9))->GetInstanceID());
    LODGroup* group = Add<LODGroup>(*tree);
    MeshRenderer* near = MakeMeshChild(*tree, "near", material, Vector3f(-1, 0, -1), Vector3f(1, 6, 1));
    MeshRenderer* far = MakeMeshChild(*tree, "far", material, Vector3f(-2, 0, -0.5f), Vector3f(2, 3, 0.5f));
    GameObject* billboardObject = MakeObject("billboard", tree->QueryTransform());
    BillboardRenderer* billboard = Add<BillboardRenderer>(*billboardObject);
    ASSERT_NE(billboard, nullptr);
    SetLODs(*group, {{near->GetInstanceID()}, {}, {far->GetInstanceID(), billboard->GetInstanceID()}});
    tree->QueryTransform()->SetLocalScale(Vector3f(1.0f, 3.0f, 1.0f));

    Prototype prototype;
    prototype.Set(PPtr<GameObject>(tree), false, 0.5f);
    ASSERT_EQ(prototype.kind, Prototype::kLODGroupTree);
    EXPECT_EQ(prototype.lodGroup.GetInstanceID(), group->GetInstanceID());
    EXPECT_EQ(prototype.billboardRenderer.GetInstanceID(), billboard->GetInstanceID());
    EXPECT_EQ(prototype.scale, Vector3f(1.0f, 3.0f, 1.0f));
    // Bounds (-2, 0, -1)..(2, 6, 1) in the group's space, then scaled.
    EXPECT_EQ(prototype.bounds.center, Vector3f(0.0f, 9.0f, 0.0f));
    EXPECT_EQ(prototype.bounds.extent, Vector3f(2.0f, 9.0f, 1.0f));
    EXPECT_TRUE(prototype.materials.empty()) << "no copies for a LOD group tree";
    EXPECT_EQ(prototype.treeHeight, 1.0f);
    EXPECT_EQ(prototype.bendFactor, 0.0f);
    EXPECT_TRUE(Messages().empty());

    // Without a billboard the tree is still usable.
    SetLODs(*group, {{near->GetInstanceID()}, {far->GetInstanceID()}});
    Prototype plain;
    plain.Set(PPtr<GameObject>(tree), false, 0.5f);
    EXPECT_EQ(plain.kind, Prototype::kLODGroupTree);
    EXPECT_EQ(plain.billboardRenderer.GetInstanceID(), 0);
}

TEST_F(TreePrototypeTest, PrefabsThatCannotServeAsTreesAreRefusedWithTheirWarning)
{
    Material* material = MakeMaterial(MakeShader("Test/Refused", true, nullptr), "refused");
    struct Case
    {
        const char* name;
        std::function<GameObject*()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"Bare", [&] { return MakeObject("Bare"); }, "the prefab contains no valid mesh renderer."},
        {"NoMesh",
         [&] {
             GameObject* go = MakeMeshTree("NoMesh", {material});
             go->QueryComponent<MeshFilter>()->SetSharedMesh(0);
             return go;
         },
         "the prefab contains no valid mesh renderer."},
        {"NoMaterial", [&] { return MakeMeshTree("NoMaterial", {}); }, "it has no material."},
        {"LostMaterial", [&] { return MakeMeshTree("LostMaterial", {material, nullptr}); },
         "one of the materials is missing."},
        {"EmptySlot",
         [&] {
             GameObject* go = MakeObject("EmptySlot");
             LODGroup* group = Add<LODGroup>(*go);
             MeshRenderer* r = MakeMeshChild(*go, "lod0", material, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
             SetLODs(*group, {{r->GetInstanceID(), 0}});
             return go;
         },
         "one of its LODs contains renderer of type other than MeshRenderer and BillboardRenderer."},
        {"LODMaterialLost",
         [&] {
             GameObject* go = MakeObject("LODMaterialLost");
             LODGroup* group = Add<LODGroup>(*go);
             MeshRenderer* r = MakeMeshChild(*go, "lod0", material, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
             r->SetMaterial(0, 0);
             SetLODs(*group, {{r->GetInstanceID()}});
             return go;
         },
         "one of the materials is missing."},
        {"EarlyBillboard",
         [&] {
             GameObject* go = MakeObject("EarlyBillboard");
             LODGroup* group = Add<LODGroup>(*go);
             MeshRenderer* r = MakeMeshChild(*go, "lod1", material, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
             BillboardRenderer* b = Add<BillboardRenderer>(*MakeObject("bb", go->QueryTransform()));
             SetLODs(*group, {{b->GetInstanceID()}, {r->GetInstanceID()}});
             return go;
         },
         "billboard can only appear as the last LOD."},
        // Without height a mesh tree has no billboard aspect.
        {"Point", [&] { return MakeMeshTree("Point", {material}, Vector3f(0, 2, 0), Vector3f(0, 2, 0)); },
         "its mesh has no height."},
        {"Flat", [&] { return MakeMeshTree("Flat", {material}, Vector3f(-1, 1, -1), Vector3f(1, 1, 1)); },
         "its mesh has no height."},
        {"NoLODs",
         [&] {
             GameObject* go = MakeObject("NoLODs");
             SetLODs(*Add<LODGroup>(*go), {});
             return go;
         },
         "bounds could not be determined."},
        {"BillboardOnly",
         [&] {
             GameObject* go = MakeObject("BillboardOnly");
             LODGroup* group = Add<LODGroup>(*go);
             BillboardRenderer* b = Add<BillboardRenderer>(*MakeObject("bb", go->QueryTransform()));
             SetLODs(*group, {{b->GetInstanceID()}});
             return go;
         },
         "bounds could not be determined."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = c.make();
        log.Clear();
        Prototype prototype;
        prototype.Set(PPtr<GameObject>(go), false, 0.5f);
        EXPECT_EQ(prototype.kind, Prototype::kNotUsable);
        EXPECT_EQ(prototype.prefab.GetInstanceID(), go->GetInstanceID());
        EXPECT_TRUE(prototype.materials.empty());
        EXPECT_EQ(prototype.bendFactor, 0.0f);
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, std::string("The tree ") + c.name + " couldn't be instanced because " + c.reason);
        EXPECT_EQ(entries[0].instanceID, go->GetInstanceID());
    }
}

TEST_F(TreePrototypeTest, InstanceMatricesTurnOnlyLODGroupTrees)
{
    TreeInstance instance;
    instance.widthScale = 2.0f;
    instance.heightScale = 3.0f;
    instance.rotation = float(M_PI);
    const Vector3f position(10.0f, 1.0f, -4.0f);
    Prototype prototype;
    prototype.scale = Vector3f(1.0f, 2.0f, 0.5f);
    for (int32_t kind : {Prototype::kMeshTree, Prototype::kLODGroupTree})
    {
        SCOPED_TRACE(kind);
        prototype.kind = kind;
        Matrix4x4f m, unrotated;
        Prototype::GetInstanceMatrix(prototype, m, position, instance);
        Prototype::GetUnrotatedInstanceMatrix(prototype, unrotated, position, instance);
        const Vector3f p = m.MultiplyPoint3(Vector3f(1.0f, 1.0f, 1.0f));
        const Vector3f u = unrotated.MultiplyPoint3(Vector3f(1.0f, 1.0f, 1.0f));
        // Scale (2, 6, 1), then for a LOD group tree half a turn about +Y.
        const float turn = kind == Prototype::kLODGroupTree ? -1.0f : 1.0f;
        EXPECT_NEAR(p.x, 10.0f + turn * 2.0f, 1e-5f);
        EXPECT_NEAR(p.y, 7.0f, 1e-5f);
        EXPECT_NEAR(p.z, -4.0f + turn * 1.0f, 1e-5f);
        EXPECT_NEAR(u.x, 12.0f, 1e-5f);
        EXPECT_NEAR(u.y, 7.0f, 1e-5f);
        EXPECT_NEAR(u.z, -3.0f, 1e-5f);
    }
}

TEST_F(TreePrototypeTest, RefreshPreparesEveryPrototypeAndTellsTheUsers)
{
    TerrainData::SetTerrainChangedHandler(&RecordNotification);
    TerrainData* data = Keep(static_cast<TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
    GameObject* user = MakeObject("terrain");
    data->AddUser(user->GetInstanceID());
    TreeDatabase& store = data->GetTreeStore();
    // An empty store refreshes to nothing and still tells the users.
    store.RefreshPrototypes();
    EXPECT_TRUE(store.m_PreparedPrototypes.empty());
    ASSERT_EQ(Notified().size(), 1u);
    EXPECT_EQ(Notified()[0].first, user);
    EXPECT_EQ(Notified()[0].second, 8);

    MakeShader("Test/StoreBillboard", true, nullptr);
    Material* material = MakeMaterial(MakeShader("Test/StoreBark", true, "Test/StoreBillboard"), "store bark");
    GameObject* first = MakeMeshTree("First", {material});
    GameObject* gone = MakeMeshTree("Gone", {material});
    GameObject* third = MakeMeshTree("Third", {material});
    first->QueryTransform()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    for (GameObject* go : {first, gone, third})
    {
        TreePrototypeData p;
        p.prefab = go->GetInstanceID();
        p.bendFactor = go == third ? 0.25f : 1.0f;
        store.m_TreePrototypes.push_back(p);
    }
    DestroyObjectImmediate(gone, true);
    store.m_LegacyTreeData = true;
    log.Clear();
    Notified().clear();
    store.RefreshPrototypes();
    ASSERT_EQ(store.m_PreparedPrototypes.size(), 3u);
    EXPECT_EQ(store.m_PreparedPrototypes[0].kind, Prototype::kMeshTree);
    EXPECT_EQ(store.m_PreparedPrototypes[0].scale, Vector3f(1.0f, 1.0f, 1.0f)) << "legacy data";
    EXPECT_EQ(store.m_PreparedPrototypes[1].kind, Prototype::kNotUsable);
    EXPECT_EQ(store.m_PreparedPrototypes[1].prefab.GetInstanceID(), 0);
    EXPECT_EQ(store.m_PreparedPrototypes[2].kind, Prototype::kMeshTree);
    EXPECT_FLOAT_EQ(store.m_PreparedPrototypes[2].bendFactor, 0.25f);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "A tree couldn't be loaded because the prefab is missing.");
    EXPECT_EQ(entries[0].instanceID, data->GetInstanceID());
    ASSERT_EQ(Notified().size(), 1u);
    EXPECT_EQ(Notified()[0].second, 8);

    // A second refresh releases the first one's copies; so does destroying the data.
    const int32_t firstCopy = store.m_PreparedPrototypes[0].materials[0]->GetInstanceID();
    store.m_LegacyTreeData = false;
    store.RefreshPrototypes();
    EXPECT_EQ(FindObjectInInstanceIDMap(firstCopy), nullptr);
    EXPECT_EQ(store.m_PreparedPrototypes[0].scale, Vector3f(2.0f, 2.0f, 2.0f));
    const int32_t secondCopy = store.m_PreparedPrototypes[2].billboardShadedMaterials[0]->GetInstanceID();
    ASSERT_NE(FindObjectInInstanceIDMap(secondCopy), nullptr);
    Notified().clear();
    DeleteObject(data);
    EXPECT_EQ(FindObjectInInstanceIDMap(secondCopy), nullptr);
    ASSERT_EQ(Notified().size(), 1u);
    EXPECT_EQ(Notified()[0].second, 256) << "the users hear of the destruction";
}
} // namespace treeprototypetests

namespace treeprototypetests
{
// A stored list of tree prototypes chooses how many are broken, not how many lines are logged:
// missing prefabs and each kind of unusable prefab go through the repeat counter.
TEST_F(TreePrototypeTest, BrokenTreePrototypesAreLoggedThroughARepeatCounter)
{
    TerrainData* data = Keep(static_cast<TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
    TreeDatabase& store = data->GetTreeStore();
    const std::string missing = "A tree couldn't be loaded because the prefab is missing.";
    struct Case
    {
        size_t prototypes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {100000,
         {missing, missing + ", 10 times so far", missing + ", 100 times so far", missing + ", 1000 times so far",
          missing + ", 10000 times so far", missing + ", 100000 times so far"}},
        {25, {missing, missing + ", 10 times so far", missing + " (25 tree prototypes in all)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.prototypes);
        store.m_TreePrototypes.clear();
        store.m_TreePrototypes.resize_initialized(c.prototypes, TreePrototypeData());
        log.Clear();
        store.RefreshPrototypes();
        std::vector<std::string> lines;
        for (const auto& e : log.Entries())
            lines.push_back(e.message);
        EXPECT_EQ(lines, c.lines);
    }
    // Prefabs without a material: one kind of warning, counted across the prototypes.
    store.m_TreePrototypes.clear();
    for (int i = 0; i < 12; ++i)
    {
        TreePrototypeData p;
        p.prefab = MakeMeshTree(("Bare" + std::to_string(i)).c_str(), {})->GetInstanceID();
        store.m_TreePrototypes.push_back(p);
    }
    log.Clear();
    store.RefreshPrototypes();
    std::vector<std::string> lines;
    for (const auto& e : log.Entries())
        lines.push_back(e.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "The tree Bare0 couldn't be instanced because it has no material.",
                         "The tree Bare9 couldn't be instanced because it has no material., 10 times so far",
                         "The tree Bare11 couldn't be instanced because it has no material. (12 tree prototypes in all)"}));
}
} // namespace treeprototypetests
