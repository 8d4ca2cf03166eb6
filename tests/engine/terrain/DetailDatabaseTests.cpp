// Detail prototypes at run time on real prefabs and textures: each reason a prototype cannot serve,
// mesh prototypes with their defaults, grass quads, the atlas with the uvs moved into it (shared
// textures packed once), the atlas packed from the preload list while loading and finished by the
// refresh, layer removal, and the repair of damaged patches.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace detaildatabasetests
{
class DetailDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = Keep(static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
        log.Clear();
    }
    void TearDown() override
    {
        terraintestsupport::DestroyObjects(objects);
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    DetailDatabase& details() { return data->GetDetailDatabase(); }

    GameObject* MakeObject(const char* name)
    {
        return Keep(terraintestsupport::MakeGameObject(name));
    }
    template <class T>
    T* Add(GameObject& go)
    {
        return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
    }
    Texture2D* MakeTexture(int32_t size, ColorRGBA32 color, const char* name = "tex")
    {
        return Keep(terraintestsupport::MakeFilledTexture(size, size, color, name));
    }
    // A quad mesh; uvs only when asked.
    Mesh* MakeMesh(bool withUVs)
    {
        Mesh* mesh = Keep(static_cast<Mesh*>(
            Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault)));
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(v, 4);
        if (withUVs)
        {
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            mesh->SetUVs(0, uv, 2, 4);
        }
        mesh->SetSubMeshCount(1, false);
        const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        return mesh;
    }
    Material* MakeMaterial(Texture2D* mainTexture)
    {
        Shader* shader = Keep(static_cast<Shader*>(
            Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault)));
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = "Test/Detail";
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Type = 4;
        form.m_PropInfo.m_Props.push_back(texture);
        terraintestsupport::AddPlainPass(form);
        shader->PostLoad(0);
        Material* material = Keep(Material::CreateMaterial(shader, 0));
        if (mainTexture != nullptr)
        {
            int32_t id = -1;
            FastPropertyName::Init(id, "_MainTex");
            material->SetTexture(id, mainTexture);
        }
        return material;
    }
    // A prefab with a mesh filter and a mesh renderer of the given materials.
    GameObject* MakeMeshPrefab(const char* name, Mesh* mesh, const std::vector<Material*>& materials)
    {
        GameObject* go = MakeObject(name);
        Add<MeshFilter>(*go)->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
        MeshRenderer* renderer = Add<MeshRenderer>(*go);
        renderer->SetMaterialCount(int(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            renderer->SetMaterial(materials[i] != nullptr ? materials[i]->GetInstanceID() : 0, int(i));
        return go;
    }
    DetailPrototype& AddPrototype(GameObject* prefab, Texture2D* texture, bool mesh)
    {
        DetailPrototype prototype;
        prototype.prototype = prefab != nullptr ? prefab->GetInstanceID() : 0;
        prototype.prototypeTexture = texture != nullptr ? texture->GetInstanceID() : 0;
        prototype.usePrototypeMesh = mesh ? 1 : 0;
        details().m_DetailPrototypes.push_back(prototype);
        return details().m_DetailPrototypes.back();
    }
    static std::vector<std::string> Messages() { return terraintestsupport::LogCapture::Messages(); }

    TerrainData* data = nullptr;
    std::vector<int32_t> objects;
    terraintestsupport::LogCapture log;
};

TEST_F(DetailDatabaseTest, PrototypesThatCannotServeGiveTheirReasonAndNoGeometry)
{
    Texture2D* texture = MakeTexture(4, ColorRGBA32(1, 2, 3, 255));
    Material* material = MakeMaterial(texture);
    GameObject* bare = MakeObject("Bare");
    GameObject* twoMaterials = MakeMeshPrefab("Twice", MakeMesh(true), {material, material});
    GameObject* lostMaterial = MakeMeshPrefab("Lost", MakeMesh(true), {nullptr});
    GameObject* noFilter = MakeObject("NoFilter");
    Add<MeshRenderer>(*noFilter)->SetMaterialCount(1);
    noFilter->QueryComponent<MeshRenderer>()->SetMaterial(material->GetInstanceID(), 0);
    GameObject* noMesh = MakeMeshPrefab("NoMesh", nullptr, {material});
    GameObject* noUVs = MakeMeshPrefab("NoUVs", MakeMesh(false), {material});
    struct Case
    {
        GameObject* prefab;
        bool mesh;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {nullptr, false, "Missing prototype"},
        {bare, false, "Missing prototype Bare"},
        {bare, true, "Missing renderer Bare"},
        {twoMaterials, true, "Twice must have exactly one material."},
        {lostMaterial, true, "Missing material Lost"},
        {noFilter, true, "Missing mesh filter NoFilter"},
        {noMesh, true, "Missing mesh NoMesh"},
        {noUVs, true, "No uvs available NoUVs"},
    };
    for (const Case& c : cases)
    {
        DetailPrototype& p = AddPrototype(c.prefab, nullptr, c.mesh);
        // Normals survive a failed set-up.
        p.normals.push_back(Vector3f(7, 8, 9));
    }
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    details().SetupPrototypes(textures);
    ASSERT_EQ(textures.size(), cases.size());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(entries[i].message, cases[i].reason);
        EXPECT_EQ(entries[i].instanceID, cases[i].prefab != nullptr ? cases[i].prefab->GetInstanceID() : 0);
        EXPECT_EQ(textures[i], nullptr);
        const DetailPrototype& p = details().m_DetailPrototypes[i];
        EXPECT_TRUE(p.vertices.empty());
        EXPECT_TRUE(p.uvs.empty());
        EXPECT_TRUE(p.triangles.empty());
        EXPECT_TRUE(p.colors.empty());
        // The normals are left as they were (the mesh without uvs had its normals read already).
        ASSERT_FALSE(p.normals.empty());
        EXPECT_EQ(p.normals[0], c.prefab == noUVs ? Vector3f(0, 1, 0) : Vector3f(7, 8, 9));
    }
}

TEST_F(DetailDatabaseTest, MeshAndGrassPrototypesGetTheirGeometryAndTexture)
{
    Texture2D* bark = MakeTexture(4, ColorRGBA32(90, 60, 30, 255), "bark");
    Texture2D* grass = MakeTexture(8, ColorRGBA32(20, 200, 20, 255), "grass");
    GameObject* rock = MakeMeshPrefab("Rock", MakeMesh(true), {MakeMaterial(bark)});
    AddPrototype(rock, nullptr, true);
    AddPrototype(nullptr, grass, false);
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    details().SetupPrototypes(textures);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0], bark);
    EXPECT_EQ(textures[1], grass);
    const DetailPrototype& mesh = details().m_DetailPrototypes[0];
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[2], Vector3f(1, 1, 0));
    ASSERT_EQ(mesh.colors.size(), 4u);
    EXPECT_EQ(mesh.colors[3].a, 255) << "no colours: opaque white";
    EXPECT_EQ(mesh.colors[3].r, 255);
    ASSERT_EQ(mesh.normals.size(), 4u);
    EXPECT_EQ(mesh.normals[1], Vector3f(0, 1, 0)) << "no normals: up";
    EXPECT_EQ(mesh.uvs[2], Vector2f(1, 1));
    EXPECT_EQ(std::vector<uint16_t>(mesh.triangles.begin(), mesh.triangles.end()),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const DetailPrototype& quad = details().m_DetailPrototypes[1];
    ASSERT_EQ(quad.vertices.size(), 4u);
    EXPECT_EQ(quad.vertices[0], Vector3f(-0.5f, 0, 0));
    EXPECT_EQ(quad.vertices[2], Vector3f(0.5f, 1, 0));
    EXPECT_EQ(quad.colors[0].r, 160);
    EXPECT_EQ(quad.colors[0].a, 0);
    EXPECT_EQ(quad.colors[1].a, 255);
    EXPECT_EQ(quad.uvs[3], Vector2f(1, 0));
    EXPECT_EQ(std::vector<uint16_t>(quad.triangles.begin(), quad.triangles.end()),
              (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));

    // Clearing keeps the storage and the normals.
    DetailPrototype& cleared = details().m_DetailPrototypes[0];
    const size_t capacity = cleared.vertices.capacity();
    ClearDetailPrototypeMesh(cleared);
    EXPECT_TRUE(cleared.vertices.empty());
    EXPECT_TRUE(cleared.triangles.empty());
    EXPECT_EQ(cleared.vertices.capacity(), capacity);
    EXPECT_EQ(cleared.normals.size(), 4u);
}

TEST_F(DetailDatabaseTest, TheAtlasPacksEachTextureOnceAndMovesTheUVsIntoIt)
{
    Texture2D* grass = MakeTexture(8, ColorRGBA32(20, 200, 20, 255), "grass");
    Texture2D* flower = MakeTexture(8, ColorRGBA32(200, 20, 200, 255), "flower");
    flower->SetStoredColorSpaceNoApply(1);
    AddPrototype(nullptr, grass, false);
    AddPrototype(nullptr, flower, false);
    AddPrototype(nullptr, grass, false);
    AddPrototype(nullptr, nullptr, false);
    EXPECT_TRUE(details().IsDirty());
    details().RefreshPrototypes();
    EXPECT_FALSE(details().IsDirty());
    Texture2D* atlas = details().GetAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    EXPECT_NE(atlas->GetInstanceID(), 0);
    EXPECT_EQ(atlas->GetHideFlags(), 61u);
    EXPECT_EQ(atlas->GetWrapModeU(), 1);
    EXPECT_EQ(atlas->GetStoredColorSpace(), 1) << "a source texture is sRGB";
    EXPECT_TRUE(atlas->IsReadable());
    EXPECT_EQ(atlas->GetDataWidth(), 16);
    const auto& p = details().m_DetailPrototypes;
    // The shared texture's prototypes get the same rectangle; the two rectangles differ.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(p[0].uvs[k], p[2].uvs[k]);
    EXPECT_NE(p[0].uvs[2], p[1].uvs[2]);
    // Each rectangle holds its texture's pixels.
    std::vector<ColorRGBA32> pixels(size_t(atlas->GetDataWidth()) * atlas->GetDataHeight());
    ASSERT_TRUE(atlas->GetPixels32(0, pixels.data(), int32_t(pixels.size())));
    for (size_t i = 0; i < 2; ++i)
    {
        const Vector2f centre = (p[i].uvs[0] + p[i].uvs[2]) * 0.5f;
        const ColorRGBA32 texel = pixels[size_t(centre.y * atlas->GetDataHeight()) * atlas->GetDataWidth() +
                                         size_t(centre.x * atlas->GetDataWidth())];
        EXPECT_EQ(texel.g, i == 0 ? 200 : 20) << i;
    }
    EXPECT_TRUE(p[3].uvs.empty());
    // A second refresh reuses the atlas.
    details().SetDirty();
    details().RefreshPrototypes();
    EXPECT_EQ(details().GetAtlasTexture(), atlas);
}

TEST_F(DetailDatabaseTest, ThePreloadListIsPackedWhileLoadingAndFinishedByTheRefresh)
{
    // Nothing to preload: nothing is made.
    details().PrepareTextureAtlas();
    EXPECT_EQ(details().GetAtlasTexture(), nullptr);
    EXPECT_FALSE(details().HasPreloadedRects());

    Texture2D* grass = MakeTexture(8, ColorRGBA32(20, 200, 20, 255), "grass");
    Texture2D* flower = MakeTexture(8, ColorRGBA32(200, 20, 200, 255), "flower");
    for (Object* entry : std::vector<Object*>{grass, flower, MakeMaterial(nullptr)})
    {
        terrainfields::Texture2DReference reference;
        reference.instanceID = entry->GetInstanceID();
        details().m_PreloadTextureAtlasData.push_back(reference);
    }
    // A list whose third entry is a material: nothing is made.
    details().PrepareTextureAtlas();
    EXPECT_EQ(details().GetAtlasTexture(), nullptr);

    details().m_PreloadTextureAtlasData.resize_uninitialized(2);
    AddPrototype(nullptr, grass, false);
    AddPrototype(nullptr, flower, false);
    details().PrepareTextureAtlas();
    Texture2D* atlas = details().GetAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetInstanceID(), 0) << "no instance id while loading";
    EXPECT_EQ(atlas->GetHideFlags(), 61u);
    EXPECT_TRUE(details().HasPreloadedRects());

    details().RefreshPrototypes();
    EXPECT_EQ(details().GetAtlasTexture(), atlas);
    ASSERT_NE(atlas->GetInstanceID(), 0);
    EXPECT_EQ(FindObjectInInstanceIDMap(atlas->GetInstanceID()), atlas);
    EXPECT_EQ(atlas->GetWrapModeU(), 1);
    EXPECT_FALSE(details().HasPreloadedRects());
    EXPECT_FALSE(details().IsDirty());
    const auto& p = details().m_DetailPrototypes;
    EXPECT_NE(p[0].uvs[2], p[1].uvs[2]) << "the preloaded rectangles moved the uvs";
    EXPECT_LE(p[0].uvs[2].x, 1.0f);
}

TEST_F(DetailDatabaseTest, LayersOfMissingPrototypesAreRemovedOncePerIndex)
{
    details().m_DetailPrototypes.resize(3);
    details().m_PatchSamples = 2;
    details().m_PatchCount = 1;
    DetailPatch patch;
    for (uint8_t layer : {0, 5, 5, 1})
    {
        patch.layerIndices.push_back(layer);
        for (int c = 0; c < 4; ++c)
            patch.numberOfObjects.push_back(uint8_t(layer * 10 + c));
    }
    details().m_Patches.push_back(patch);
    details().RemoveInvalidLayers();
    const DetailPatch& kept = details().m_Patches[0];
    EXPECT_EQ(std::vector<uint8_t>(kept.layerIndices.begin(), kept.layerIndices.end()),
              (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(kept.numberOfObjects.begin(), kept.numberOfObjects.end()),
              (std::vector<uint8_t>{0, 1, 2, 3, 10, 11, 12, 13}));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Detail removed: invalid detail layer 5"});
    EXPECT_EQ(log.Entries()[0].instanceID, data->GetInstanceID());
}

TEST_F(DetailDatabaseTest, DamagedPatchesAreRepairedSoNoReaderLeavesTheirArrays)
{
    details().m_PatchSamples = 2;
    details().m_PatchCount = 1;
    DetailPatch patch;
    patch.layerIndices.push_back(0);
    patch.layerIndices.push_back(0);
    for (int c = 0; c < 5; ++c)
        patch.numberOfObjects.push_back(uint8_t(c));
    details().m_Patches.push_back(patch);
    details().RepairPatches();
    EXPECT_EQ(details().m_Patches[0].layerIndices.size(), 1u) << "the layer without its counts goes";
    EXPECT_EQ(details().m_Patches[0].numberOfObjects.size(), 4u);
    EXPECT_EQ(log.Entries().size(), 1u);

    // A patch list that does not match the count, and samples beyond the limit.
    log.Clear();
    details().m_PatchCount = 3;
    details().m_PatchSamples = 1 << 20;
    details().RepairPatches();
    EXPECT_TRUE(details().m_Patches.empty());
    EXPECT_EQ(details().m_PatchCount, 0);
    EXPECT_EQ(details().m_PatchSamples, 1000);
    EXPECT_EQ(log.Entries().size(), 2u);
}
} // namespace detaildatabasetests

namespace detaildatabasetests
{
// How many broken prototypes a stored list holds does not choose how many lines are logged: each
// kind of line goes through the repeat counter the network lines use (the first, then each
// power of ten with its count, then the total when it was not the last written).
TEST_F(DetailDatabaseTest, BrokenPrototypesAreLoggedThroughARepeatCounter)
{
    struct Case
    {
        size_t prototypes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {100000,
         {"Missing prototype", "Missing prototype, 10 times so far", "Missing prototype, 100 times so far",
          "Missing prototype, 1000 times so far", "Missing prototype, 10000 times so far",
          "Missing prototype, 100000 times so far"}},
        {12,
         {"Missing prototype", "Missing prototype, 10 times so far", "Missing prototype (12 detail prototypes in all)"}},
        {1, {"Missing prototype"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.prototypes);
        details().m_DetailPrototypes.clear();
        for (size_t i = 0; i < c.prototypes; ++i)
            AddPrototype(nullptr, nullptr, false);
        log.Clear();
        dynamic_array<Texture2D*> textures(kMemTempAlloc);
        details().SetupPrototypes(textures);
        std::vector<std::string> lines;
        for (const auto& e : log.Entries())
            lines.push_back(e.message);
        EXPECT_EQ(lines, c.lines);
    }
    // Named prototypes of one kind count together; the total names the kind.
    details().m_DetailPrototypes.clear();
    for (int i = 0; i < 11; ++i)
        AddPrototype(MakeObject(("Bare" + std::to_string(i)).c_str()), nullptr, false);
    log.Clear();
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    details().SetupPrototypes(textures);
    std::vector<std::string> lines;
    for (const auto& e : log.Entries())
        lines.push_back(e.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"Missing prototype Bare0", "Missing prototype Bare9, 10 times so far",
                                               "Missing prototype Bare10 (11 detail prototypes in all)"}));
}
} // namespace detaildatabasetests
