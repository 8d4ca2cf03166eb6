// The tree component: "_Wind" from the zones for a tree without a wind asset, one master tree per
// LOD group asking the wind manager once per time value (mesh levels share its sheet, the
// billboard takes the reduced set), wind quality turning wind off, the visibility restart and
// the local wind returned when the tree's game object goes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/SpeedTreeWindManager.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treecomponenttests
{
class TreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeWindPropertyIds();
        CreateWindZoneList();
        InitializeSpeedTreeWindRuntime();
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
    }
    void TearDown() override
    {
        for (WindZone* zone : zones)
            zone->RemoveFromManager();
        terraintestsupport::DestroyObjects(objects);
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(mapper);
        CleanupSpeedTreeWindRuntime();
        DestroyWindZoneList();
        SetPlayMode(true);
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    template <class T>
    T* Add(GameObject& go)
    {
        return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
    }
    GameObject* MakeObject(const char* name, Transform* parent = nullptr)
    {
        return Keep(terraintestsupport::MakeGameObject(name, parent));
    }
    WindZone* AddZone(int32_t mode, const Vector3f& position, float main, const Vector3f& euler = Vector3f())
    {
        GameObject* go = MakeObject("Wind");
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<Transform>()->SetRotation(EulerToQuaternion(euler));
        WindZone* zone = Add<WindZone>(*go);
        zone->SetMode(mode);
        zone->SetWindMain(main);
        zone->SetWindPulseMagnitude(0.0f);
        zone->AddToManager();
        zones.push_back(zone);
        return zone;
    }
    Material* MakeMaterial(bool windQuality)
    {
        Shader* shader = Keep(static_cast<Shader*>(
            Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault)));
        shader->SetName("Test/TreeWind");
        shader->GetParsedForm()->m_Name = "Test/TreeWind";
        terraintestsupport::AddPlainPass(*shader->GetParsedForm());
        shader->PostLoad(0);
        Material* material = Keep(Material::CreateMaterial(shader, 0));
        if (windQuality)
            material->GetSavedProperties().InsertFloat(terrainids::kTreeWindQuality.index, 1.0f);
        return material;
    }
    SpeedTreeWindAsset* MakeAsset()
    {
        SpeedTreeWindAsset* asset = Keep(static_cast<SpeedTreeWindAsset*>(
            Object::Produce(&TypeStorage::SpeedTreeWindAsset, 0, kMemBaseObject, kCreateObjectDefault)));
        asset->GetWind().m_sParams.m_fStrengthResponse = 0.0f;
        asset->PostLoad(0);
        return asset;
    }
    Mesh* MakeMesh(const Vector3f& low, const Vector3f& high)
    {
        return Keep(terraintestsupport::MakeBoundsMesh(low, high));
    }
    // A game object with a mesh renderer of one material and a tree component.
    MeshRenderer* MakeMeshTree(const char* name, Material* material, SpeedTreeWindAsset* asset,
                               Transform* parent = nullptr)
    {
        GameObject* go = MakeObject(name, parent);
        Add<MeshFilter>(*go)->SetSharedMesh(MakeMesh(Vector3f(-1, 0, -1), Vector3f(1, 4, 1))->GetInstanceID());
        MeshRenderer* renderer = Add<MeshRenderer>(*go);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        Add<Tree>(*go)->SetWindAssetID(asset != nullptr ? asset->GetInstanceID() : 0);
        return renderer;
    }
    static Tree& TreeOf(Renderer& r) { return *r.GetGameObject().QueryComponent<Tree>(); }
    static const float* Vector(const ShaderPropertySheet* sheet, int32_t id)
    {
        const int32_t offset = sheet != nullptr ? sheet->FindVector(id) : -1;
        return offset < 0 ? nullptr : sheet->GetFloatAt(offset);
    }

    ScriptMapper* mapper = nullptr;
    std::vector<int32_t> objects;
    std::vector<WindZone*> zones;
};

TEST_F(TreeFixture, WithoutAssetAndZonesTheWindIsZero)
{
    MeshRenderer* renderer = MakeMeshTree("plain", MakeMaterial(false), nullptr);
    renderer->SetWindEnabled(true);
    TreeOf(*renderer).OnWillRenderObject();
    const float* wind = Vector(renderer->GetCustomProperties(), terrainids::kTreeWind.index);
    ASSERT_NE(wind, nullptr);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(wind[c], 0.0f);
    EXPECT_FALSE(renderer->GetWindEnabled());
}

TEST_F(TreeFixture, WithoutAssetTheZoneForceIsInTheTreesLocalSpace)
{
    // The zone blows along +x; the tree is turned a quarter about +y, so +x is its local +z.
    WindZone* zone = AddZone(WindZone::kDirectional, Vector3f(), 2.0f, Vector3f(0.0f, 1.5707964f, 0.0f));
    zone->SetWindTurbulence(0.25f);
    MeshRenderer* renderer = MakeMeshTree("plain", MakeMaterial(false), nullptr);
    renderer->GetGameObject().QueryTransform()->SetRotation(EulerToQuaternion(Vector3f(0.0f, 1.5707964f, 0.0f)));
    TreeOf(*renderer).OnWillRenderObject();
    const float* wind = Vector(renderer->GetCustomProperties(), terrainids::kTreeWind.index);
    ASSERT_NE(wind, nullptr);
    EXPECT_NEAR(wind[0], 0.0f, 1e-5f);
    EXPECT_NEAR(wind[1], 0.0f, 1e-5f);
    EXPECT_NEAR(wind[2], 2.0f, 1e-5f);
    EXPECT_NEAR(wind[3], 0.25f, 1e-6f);
}

TEST_F(TreeFixture, LODGroupAsksOncePerTimeAndSharesTheMastersSheet)
{
    AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    SpeedTreeWindAsset* asset = MakeAsset();
    Material* material = MakeMaterial(true);
    GameObject* root = MakeObject("tree");
    LODGroup* group = Add<LODGroup>(*root);
    // The billboard is listed first: the master is still the first mesh renderer.
    GameObject* billboardObject = MakeObject("billboard", root->QueryTransform());
    BillboardRenderer* billboard = Add<BillboardRenderer>(*billboardObject);
    BillboardAsset* billboardAsset = Keep(static_cast<BillboardAsset*>(
        Object::Produce(&TypeStorage::BillboardAsset, 0, kMemBaseObject, kCreateObjectDefault)));
    billboardAsset->SetMaterialID(material->GetInstanceID());
    billboard->SetBillboard(billboardAsset->GetInstanceID());
    Add<Tree>(*billboardObject)->SetWindAssetID(asset->GetInstanceID());
    std::vector<MeshRenderer*> meshes;
    for (const char* name : {"lod0", "lod1", "lod2"})
        meshes.push_back(MakeMeshTree(name, material, asset, root->QueryTransform()));
    std::vector<LOD> lods(4);
    const int32_t order[4] = {billboard->GetInstanceID(), meshes[0]->GetInstanceID(), meshes[1]->GetInstanceID(),
                              meshes[2]->GetInstanceID()};
    for (int i = 0; i < 4; ++i)
    {
        LODRenderer entry;
        entry.renderer = order[i];
        lods[i].renderers.push_back(entry);
        lods[i].screenRelativeHeight = 0.5f / float(i + 1);
    }
    group->SetLODs(lods.data(), 4);
    for (Renderer* r : std::vector<Renderer*>{billboard, meshes[0], meshes[1], meshes[2]})
        if (r->GetLODGroup() == nullptr)
            r->SetLODGroup(group);

    SpeedTreeWindManager& manager = *GetSpeedTreeWindManager();
    const uint32_t before = manager.GetTreeWindRequestCount();
    TreeOf(*billboard).OnWillRenderObject();
    for (MeshRenderer* m : meshes)
        TreeOf(*m).OnWillRenderObject();
    // Without a time manager the time is 0: one request for the whole group.
    EXPECT_EQ(manager.GetTreeWindRequestCount(), before + 1);
    ShaderPropertySheet* master = meshes[0]->GetCustomProperties();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->GetPropertyCount(), 16);
    EXPECT_EQ(meshes[1]->GetCustomProperties(), master);
    EXPECT_EQ(meshes[2]->GetCustomProperties(), master);
    ASSERT_NE(billboard->GetCustomProperties(), nullptr);
    EXPECT_NE(billboard->GetCustomProperties(), master);
    EXPECT_EQ(billboard->GetCustomProperties()->GetPropertyCount(), 4);
    for (MeshRenderer* m : meshes)
        EXPECT_TRUE(m->GetWindEnabled());
    EXPECT_EQ(*master->GetFloatAt(master->FindFloat(speedtreewindids::kWindEnabled.index)), 1.0f);
    // The master's sheet carries the shared wind's direction; the billboard its reduced copy.
    const float* vector = Vector(master, speedtreewindids::kVectors[kWindVector].index);
    const float* reduced = Vector(billboard->GetCustomProperties(), speedtreewindids::kVectors[kWindVector].index);
    ASSERT_NE(vector, nullptr);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(std::memcmp(vector, reduced, 16), 0);
    EXPECT_EQ(TreeOf(*meshes[0]).GetLastWindTime(), 0.0f);
    EXPECT_EQ(billboard->GetWindValue(), TreeOf(*meshes[0]).GetWindPhase().times[0]);

    // The same time again asks nothing.
    for (MeshRenderer* m : meshes)
        TreeOf(*m).OnWillRenderObject();
    EXPECT_EQ(manager.GetTreeWindRequestCount(), before + 1);
}

TEST_F(TreeFixture, MaterialWithoutWindQualityTurnsWindOff)
{
    AddZone(WindZone::kDirectional, Vector3f(), 1.0f);
    MeshRenderer* renderer = MakeMeshTree("quiet", MakeMaterial(false), MakeAsset());
    renderer->GetWritablePropertySheet().SetFloat(speedtreewindids::kWindEnabled.index, 1.0f);
    renderer->SetWindEnabled(true);
    TreeOf(*renderer).OnWillRenderObject();
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    EXPECT_FALSE(renderer->GetWindEnabled());
    EXPECT_EQ(TreeOf(*renderer).GetLastWindTime(), -1.0f);
}

TEST_F(TreeFixture, BecameVisibleRestartsThePhaseOnlyInPlayMode)
{
    MeshRenderer* renderer = MakeMeshTree("tree", MakeMaterial(true), MakeAsset());
    Tree& tree = TreeOf(*renderer);
    SetPlayMode(false);
    tree.OnBecameVisible();
    EXPECT_EQ(tree.GetWindPhase().restart, 0);
    SetPlayMode(true);
    tree.OnBecameVisible();
    EXPECT_EQ(tree.GetWindPhase().restart, 1);
}

TEST_F(TreeFixture, DestroyingTheTreeReturnsItsLocalWind)
{
    WindZone* breeze = AddZone(WindZone::kSpherical, Vector3f(0.0f, 1.0f, 0.0f), 1.0f);
    breeze->SetRadius(8.0f);
    SpeedTreeWindAsset* asset = MakeAsset();
    MeshRenderer* renderer = MakeMeshTree("tree", MakeMaterial(true), asset);
    TreeOf(*renderer).OnWillRenderObject();
    ASSERT_NE(TreeOf(*renderer).GetLocalWind(), nullptr);
    EXPECT_TRUE(renderer->GetWindEnabled());
    EXPECT_EQ(GetSpeedTreeWindManager()->GetLocalWinds().size(), 1u);
    GameObject* go = &renderer->GetGameObject();
    objects.erase(std::find(objects.begin(), objects.end(), go->GetInstanceID()));
    DestroyObjectImmediate(go, true);
    EXPECT_TRUE(GetSpeedTreeWindManager()->GetLocalWinds().empty());
}
} // namespace treecomponenttests
