// The splat material set: shaders chosen through the first pass's dependencies, the terrain's
// names and the "Diffuse" fallback, one pass material per alphamap with its four splats, the
// base-map material, properties set only where declared, template properties copied when the
// template changes, and the legacy lighting values.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/terrain/SplatMaterials.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainMaterialOps.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace splatmaterialstests
{
int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

std::vector<std::string> SplatProperties()
{
    std::vector<std::string> names = {"_MainTex", "_Control", "_SpecColor", "_Shininess"};
    for (const char* base : {"_Splat", "_Normal", "_Specular", "_Metallic", "_Smoothness"})
        for (int j = 0; j < 4; ++j)
            names.push_back(std::string(base) + char('0' + j));
    return names;
}

class SplatMaterialsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
        data = Keep(static_cast<TerrainData*>(
            Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
        data->GetHeightmap().m_Levels = 0;
        data->GetHeightmap().m_Scale = Vector3f(2, 1, 4); // 32 x 64
        data->GetHeightmap().EnsureResolution();
        data->GetSplatDatabase().m_AlphamapResolution = 16;
        data->GetSplatDatabase().m_BaseMapResolution = 16;
        names.firstPass = "Test/Terrain";
        names.addPass = "Test/TerrainAddByName";
        names.baseMap = "Test/TerrainBaseByName";
        log.Clear();
    }
    void TearDown() override
    {
        materials.Reset();
        terraintestsupport::DestroyObjects(objects);
        SetManagerPtr(kScriptMapperSlot, nullptr);
        DeleteObject(mapper);
    }
    template <class T>
    T* Keep(T* object)
    {
        objects.push_back(object->GetInstanceID());
        return object;
    }
    // A listed shader declaring the given properties (names starting "_Splat", "_Normal",
    // "_MainTex", "_Control", "_MetallicTex" or "_SpecularTex" are textures), with dependencies.
    Shader* MakeShader(const char* name, const std::vector<std::string>& properties,
                       const std::map<std::string, std::string>& dependencies = {})
    {
        Shader* shader = Keep(static_cast<Shader*>(
            Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault)));
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = name;
        for (const std::string& p : properties)
        {
            SerializedProperty property;
            property.m_Name = p.c_str();
            const bool texture = p.rfind("_Splat", 0) == 0 || p.rfind("_Normal", 0) == 0 || p == "_MainTex" ||
                                 p == "_Control" || p == "_MetallicTex" || p == "_SpecularTex";
            property.m_Type = texture ? 4 : (p.rfind("_Specular", 0) == 0 || p == "_SpecColor" ? 0 : 2);
            form.m_PropInfo.m_Props.push_back(property);
        }
        for (const auto& dep : dependencies)
        {
            SerializedShaderDependency d;
            d.from = dep.first.c_str();
            d.to = dep.second.c_str();
            form.m_Dependencies.push_back(d);
        }
        terraintestsupport::AddPlainPass(form);
        shader->PostLoad(0);
        mapper->AddShader(shader);
        return shader;
    }
    // The first-pass shader with its add-pass and base-map dependencies, all declaring every
    // splat property.
    void MakeTerrainShaders()
    {
        first = MakeShader("Test/Terrain", SplatProperties(),
                           {{"AddPassShader", "Test/TerrainAdd"}, {"BaseMapShader", "Test/TerrainBase"}});
        add = MakeShader("Test/TerrainAdd", SplatProperties());
        base = MakeShader("Test/TerrainBase", {"_MainTex", "_MetallicTex", "_SpecularTex", "_SpecColor", "_Shininess"});
    }
    Texture2D* MakeTexture(int32_t format = kTexFormatRGBA32)
    {
        Texture2D* texture = Keep(static_cast<Texture2D*>(
            Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault)));
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(4, 4, format, 0, 1, -1, 0));
        return texture;
    }
    void AddSplats(int count)
    {
        for (int s = 0; s < count; ++s)
        {
            SplatPrototype splat;
            splat.texture = MakeTexture()->GetInstanceID();
            splat.tileSize = Vector2f(8, 16);
            splat.tileOffset = Vector2f(2, 4);
            splat.smoothness = 0.25f;
            splat.specularMetallic = Vector4f(0.5f, 0.25f, 0.125f, float(s) / 10.0f);
            data->GetSplatDatabase().m_Splats.push_back(splat);
        }
        for (int a = 0; a < (count + 3) / 4; ++a)
        {
            terrainfields::Texture2DReference reference;
            reference.instanceID = MakeTexture()->GetInstanceID();
            data->GetSplatDatabase().m_AlphaTextures.push_back(reference);
        }
    }
    static std::vector<std::string> Messages() { return terraintestsupport::LogCapture::Messages(); }

    ScriptMapper* mapper = nullptr;
    TerrainData* data = nullptr;
    Shader* first = nullptr;
    Shader* add = nullptr;
    Shader* base = nullptr;
    TerrainShaderNames names;
    SplatMaterials materials;
    std::vector<int32_t> objects;
    terraintestsupport::LogCapture log;
};

TEST_F(SplatMaterialsTest, EachAlphamapGetsAPassWithItsFourSplats)
{
    MakeTerrainShaders();
    AddSplats(6);
    materials.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(materials.GetFirstPassShader(), first);
    EXPECT_EQ(materials.GetAddPassShader(), add);
    EXPECT_EQ(materials.GetBaseMapShader(), base);
    dynamic_array<Material*> passes(kMemTempAlloc);
    materials.CollectPassMaterials(passes);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->GetShader(), first);
    EXPECT_EQ(passes[1]->GetShader(), add);
    EXPECT_EQ(passes[0]->GetHideFlags(), 61u);
    EXPECT_EQ(passes[1]->GetCustomRenderQueue(), passes[0]->GetCustomRenderQueue() + 1);
    const SplatDatabase& splats = data->GetSplatDatabase();
    for (int i = 0; i < 2; ++i)
    {
        Material& pass = *passes[i];
        EXPECT_EQ(pass.GetTexture(Id("_Control"))->GetInstanceID(), splats.m_AlphaTextures[i].instanceID);
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE(4 * i + j);
            const std::string k(1, char('0' + j));
            Texture* splat = pass.GetTexture(Id(("_Splat" + k).c_str()));
            if (4 * i + j < 6)
            {
                ASSERT_NE(splat, nullptr);
                EXPECT_EQ(splat->GetInstanceID(), splats.m_Splats[4 * i + j].texture);
                // Tiles across the 32 x 64 terrain and the offset in tiles.
                EXPECT_EQ(pass.GetTextureScaleAndOffset(Id(("_Splat" + k).c_str())), Vector4f(4, 4, 0.25f, 0.25f));
                EXPECT_FLOAT_EQ(pass.GetFloat(Id(("_Metallic" + k).c_str())), float(4 * i + j) / 10.0f);
                EXPECT_EQ(pass.GetColor(Id(("_Specular" + k).c_str())), Vector4f(0.5f, 0.25f, 0.125f, 0));
                EXPECT_FLOAT_EQ(pass.GetFloat(Id(("_Smoothness" + k).c_str())), 1.0f) << "an alpha channel";
            }
            else
            {
                EXPECT_EQ(splat, nullptr);
                EXPECT_EQ(pass.GetColor(Id(("_Specular" + k).c_str())), Vector4f(0, 0, 0, 0));
                EXPECT_FLOAT_EQ(pass.GetFloat(Id(("_Metallic" + k).c_str())), 0.0f);
                EXPECT_FLOAT_EQ(pass.GetFloat(Id(("_Smoothness" + k).c_str())), 1.0f);
            }
        }
        // Legacy lighting without a template.
        EXPECT_FLOAT_EQ(pass.GetFloat(Id("_Shininess")), 0.5f);
    }
    Material* baseMap = materials.GetBaseMapMaterial();
    ASSERT_NE(baseMap, nullptr);
    EXPECT_EQ(baseMap->GetShader(), base);
    EXPECT_EQ(baseMap->GetTexture(Id("_MainTex")), nullptr) << "no base map computed yet";
    EXPECT_FLOAT_EQ(baseMap->GetFloat(Id("_Shininess")), 0.5f);

    // Fewer alphamaps delete the surplus pass.
    data->GetSplatDatabase().m_AlphaTextures.resize_uninitialized(1);
    materials.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    passes.clear();
    materials.CollectPassMaterials(passes);
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SplatMaterialsTest, SmoothnessNormalMapsAndUndeclaredProperties)
{
    // A first pass that declares no metallic values: the base map takes the specular map.
    std::vector<std::string> properties = SplatProperties();
    properties.erase(std::remove_if(properties.begin(), properties.end(),
                                    [](const std::string& p) { return p.rfind("_Metallic", 0) == 0; }),
                     properties.end());
    first = MakeShader("Test/Terrain", properties,
                       {{"AddPassShader", "Test/TerrainAdd"}, {"BaseMapShader", "Test/TerrainBase"}});
    MakeShader("Test/TerrainAdd", properties);
    MakeShader("Test/TerrainBase", {"_MainTex", "_MetallicTex", "_SpecularTex"});
    AddSplats(2);
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.m_Splats[1].texture = MakeTexture(kTexFormatRGB24)->GetInstanceID();
    splats.m_Splats[1].normalMap = MakeTexture()->GetInstanceID();
    data->PostLoad(0);
    materials.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    Material& pass = *materials.GetPassMaterial(0);
    EXPECT_FLOAT_EQ(pass.GetFloat(Id("_Smoothness0")), 1.0f);
    EXPECT_FLOAT_EQ(pass.GetFloat(Id("_Smoothness1")), 0.25f) << "no alpha channel: the prototype's value";
    EXPECT_TRUE(pass.IsKeywordEnabled(core::string("_TERRAIN_NORMAL_MAP")));
    EXPECT_EQ(pass.GetTexture(Id("_Normal1"))->GetInstanceID(), splats.m_Splats[1].normalMap);
    EXPECT_FALSE(pass.HasProperty(Id("_Metallic0")));
    Material& baseMap = *materials.GetBaseMapMaterial();
    EXPECT_EQ(baseMap.GetTexture(Id("_MainTex")), splats.GetBasemap());
    EXPECT_EQ(baseMap.GetTexture(Id("_SpecularTex")), splats.GetMetallicBasemap());
    EXPECT_EQ(baseMap.GetTexture(Id("_MetallicTex")), nullptr);

    // Without the normal map the keyword goes.
    splats.m_Splats[1].normalMap = 0;
    materials.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_FALSE(materials.GetPassMaterial(0)->IsKeywordEnabled(core::string("_TERRAIN_NORMAL_MAP")));
}

TEST_F(SplatMaterialsTest, MissingShadersComeFromTheNamesOrDiffuseWithOneError)
{
    Shader* diffuse = MakeShader("Diffuse", {"_MainTex"});
    Shader* byName = MakeShader("Test/TerrainAddByName", SplatProperties());
    // A template whose shader has no add-pass dependency: the add pass comes by name, the base
    // map shader (no name match) falls back to "Diffuse".
    Shader* templateShader = MakeShader("Test/Template", SplatProperties());
    Material* templateMaterial = Keep(Material::CreateMaterial(templateShader, 0));
    names.baseMap = "Test/Nowhere";
    materials.Update(data, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(materials.GetFirstPassShader(), templateShader);
    EXPECT_EQ(materials.GetAddPassShader(), byName);
    EXPECT_EQ(materials.GetBaseMapShader(), diffuse);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unable to find shaders used for the terrain engine. Please "
                                                   "include Nature/Terrain/Diffuse shader in Graphics settings."});

    // Without terrain data: one pass material and no base-map material.
    log.Clear();
    materials.Update(nullptr, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    dynamic_array<Material*> passes(kMemTempAlloc);
    materials.CollectPassMaterials(passes);
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(materials.GetBaseMapMaterial(), nullptr);
    EXPECT_TRUE(Messages().empty()) << "the shaders are chosen again only when they may change";
}

TEST_F(SplatMaterialsTest, TemplatePropertiesAreCopiedWhenTheTemplateChanges)
{
    MakeTerrainShaders();
    AddSplats(1);
    Material* templateMaterial = Keep(Material::CreateMaterial(first, 0));
    templateMaterial->SetFloat(Id("_Shininess"), 0.2f);
    materials.Update(data, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.9f);
    Material* pass = materials.GetPassMaterial(0);
    ASSERT_NE(pass, nullptr);
    EXPECT_FLOAT_EQ(pass->GetFloat(Id("_Shininess")), 0.2f) << "copied, and no legacy value with a template";
    const int32_t queue = pass->GetCustomRenderQueue();

    // An unchanged template leaves the pass alone; a changed one is copied again.
    pass->SetFloat(Id("_Shininess"), 0.7f);
    materials.Update(data, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.9f);
    EXPECT_FLOAT_EQ(pass->GetFloat(Id("_Shininess")), 0.7f);
    templateMaterial->SetFloat(Id("_Shininess"), 0.3f);
    materials.Update(data, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.9f);
    EXPECT_EQ(materials.GetPassMaterial(0), pass);
    EXPECT_FLOAT_EQ(pass->GetFloat(Id("_Shininess")), 0.3f);
    EXPECT_EQ(pass->GetCustomRenderQueue(), queue) << "the copy keeps the pass's queue";

    // Other shader names start over.
    const int32_t old = pass->GetInstanceID();
    TerrainShaderNames other = names;
    materials.Update(data, templateMaterial, &other, ColorRGBAf(1, 1, 1, 1), 0.9f);
    EXPECT_EQ(FindObjectInInstanceIDMap(old), nullptr);
    EXPECT_NE(materials.GetPassMaterial(0), nullptr);
}
TEST_F(SplatMaterialsTest, LayerResetsTouchOnlyTheirOwnLayersProperty)
{
    // Each property of a layer has a bit of its own: smoothness of layer i is not the texture of
    // layer i + 1 (with 4i + k bits, resetting layer 0's smoothness cleared "_Splat1").
    EXPECT_EQ(kSplatLayerSmoothnessMask, 0x84210u);
    EXPECT_EQ(kSplatLayerMetallicMask, 0x42108u);
    EXPECT_EQ(kSplatLayerSmoothnessMask & SplatLayerPropertyMask(kSplatLayerTexture), 0u);
    MakeTerrainShaders();
    Material* material = Keep(Material::CreateMaterial(first, 0));
    Texture2D* texture = MakeTexture();
    auto fill = [&] {
        for (int j = 0; j < 4; ++j)
        {
            const std::string k(1, char('0' + j));
            material->SetTexture(Id(("_Splat" + k).c_str()), texture);
            material->SetTexture(Id(("_Normal" + k).c_str()), texture);
            material->SetColor(Id(("_Specular" + k).c_str()), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
            material->SetFloat(Id(("_Metallic" + k).c_str()), 0.5f);
            material->SetFloat(Id(("_Smoothness" + k).c_str()), 0.5f);
        }
    };
    // Which properties of every layer still hold their filled values, as "TNSMG" letters.
    auto kept = [&](int j) {
        const std::string k(1, char('0' + j));
        std::string out;
        out += material->GetTexture(Id(("_Splat" + k).c_str())) == texture ? 'T' : '-';
        out += material->GetTexture(Id(("_Normal" + k).c_str())) == texture ? 'N' : '-';
        out += material->GetColor(Id(("_Specular" + k).c_str())) == Vector4f(0.5f, 0.5f, 0.5f, 0.5f) ? 'S' : '-';
        out += material->GetFloat(Id(("_Metallic" + k).c_str())) == 0.5f ? 'M' : '-';
        out += material->GetFloat(Id(("_Smoothness" + k).c_str())) == 0.5f ? 'G' : '-';
        return out;
    };
    struct Case
    {
        uint32_t flags;
        int layer;
        const char* expected[4];
    };
    const Case cases[] = {
        {SplatLayerBit(0, kSplatLayerSmoothness), 0, {"TNSM-", "TNSMG", "TNSMG", "TNSMG"}},
        {SplatLayerBit(2, kSplatLayerTexture), 2, {"TNSMG", "TNSMG", "-NSMG", "TNSMG"}},
        {SplatLayerBit(3, kSplatLayerNormal) | SplatLayerBit(3, kSplatLayerSpecular), 3,
         {"TNSMG", "TNSMG", "TNSMG", "T--MG"}},
        {kSplatLayerMetallicMask, 1, {"TNSMG", "TNS-G", "TNSMG", "TNSMG"}},
        {0xFFFFFu, 1, {"TNSMG", "-----", "TNSMG", "TNSMG"}},
        {SplatLayerBit(1, kSplatLayerTexture), 0, {"TNSMG", "TNSMG", "TNSMG", "TNSMG"}},
        {0xFFFFFu, 4, {"TNSMG", "TNSMG", "TNSMG", "TNSMG"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags << " layer " << c.layer);
        fill();
        ResetSplatLayerProperties(*material, c.flags, c.layer);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(kept(j), c.expected[j]) << "layer " << j;
    }
    // The defaults themselves.
    ResetSplatLayerProperties(*material, 0xFFFFFu, 0);
    EXPECT_EQ(material->GetTexture(Id("_Splat0")), nullptr);
    EXPECT_EQ(material->GetColor(Id("_Specular0")), Vector4f(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Metallic0")), 0.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Smoothness0")), 1.0f);

    // A saved float is found by its property id; an absent one is none.
    const float* smoothness = MaterialFloatLookup(material->GetSavedProperties(), Id("_Smoothness0"));
    ASSERT_NE(smoothness, nullptr);
    EXPECT_FLOAT_EQ(*smoothness, 1.0f);
    EXPECT_EQ(MaterialFloatLookup(material->GetSavedProperties(), Id("_NotAFloatAnywhere")), nullptr);
}

TEST_F(SplatMaterialsTest, DeclaringASplatTextureDoesNotCountAsNeedingSmoothness)
{
    // Textures only: neither smoothness nor metallic is needed.
    const std::vector<std::string> textures = {"_Splat0", "_Splat1", "_Splat2", "_Splat3", "_Control"};
    first = MakeShader("Test/Terrain", textures,
                       {{"AddPassShader", "Test/TerrainAdd"}, {"BaseMapShader", "Test/TerrainBase"}});
    MakeShader("Test/TerrainAdd", textures);
    MakeShader("Test/TerrainBase", {"_MainTex"});
    materials.Update(data, nullptr, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(materials.GetLayerFlags(), SplatLayerPropertyMask(kSplatLayerTexture));
    EXPECT_FALSE(materials.UsesSmoothness());
    EXPECT_FALSE(materials.UsesMetallic());

    // One layer's smoothness and another's metallic (declared by the template) do count.
    Material* templateMaterial = Keep(Material::CreateMaterial(
        MakeShader("Test/Template", {"_Splat0", "_Smoothness2", "_Metallic3"},
                   {{"AddPassShader", "Test/TerrainAdd"}, {"BaseMapShader", "Test/TerrainBase"}}),
        0));
    materials.Update(data, templateMaterial, &names, ColorRGBAf(1, 1, 1, 1), 0.5f);
    EXPECT_EQ(materials.GetLayerFlags() & ~SplatLayerPropertyMask(kSplatLayerTexture),
              SplatLayerBit(2, kSplatLayerSmoothness) | SplatLayerBit(3, kSplatLayerMetallic));
    EXPECT_TRUE(materials.UsesSmoothness());
    EXPECT_TRUE(materials.UsesMetallic());
}
} // namespace splatmaterialstests
