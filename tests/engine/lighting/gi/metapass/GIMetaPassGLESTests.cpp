// The GI meta pass on the OpenGL ES device (surfaceless Mesa): mesh renderers drawn in their
// real-time lightmap layout into a temporary render texture and read back; a material without a
// meta pass falls back to the "Standard" shader's; the emissive pass skips black-emission
// materials; the dilated, downsampled albedo image; the meta objects of a system, chunked
// terrains included, and the refusal of renderer ranges outside the mapping.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector3f.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "engine/lighting/gi/GIKitGlue.h"
#include "engine/lighting/gi/GIMetaPass.h"
#include "engine/lighting/gi/GISkyboxFaces.h"
#include "engine/lighting/gi/GIDebugDraw.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "platform/gikit/GiBuild.h"
#include "platform/gikit/GiSolver.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace gimetapass_tests
{
class MetaPassEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterMeshClass();
        RegisterLightmapSettingsClass();
        RegisterRenderSettingsClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MetaPassEnvironment);

// In lightmap space: the vertex's second UV set placed by quarn_DynamicLightmapST, projected by
// the pass's view-projection. Albedo writes _Color, emission _EmissionColor, as the controls ask.
const char* const kMetaProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD1;\n"
    "uniform highp vec4 quarn_DynamicLightmapST;\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "void main() {\n  highp vec2 p = in_TEXCOORD1 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
    "  gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * p.x + hlslcc_mtx4x4quarn_MatrixVP[1] * p.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[3];\n}\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform mediump vec4 _Color;\n"
    "uniform mediump vec4 _EmissionColor;\nuniform mediump vec4 quarn_MetaFragmentControl;\n"
    "layout(location = 0) out mediump vec4 SV_Target0;\n"
    "void main() {\n  if (quarn_MetaFragmentControl.x > 0.5) SV_Target0 = vec4(_Color.rgb, 1.0);\n"
    "  else if (quarn_MetaFragmentControl.y > 0.5) SV_Target0 = vec4(_EmissionColor.rgb, 1.0);\n"
    "  else SV_Target0 = vec4(0.0);\n}\n#endif\n";
// The default material's meta pass: green albedo whatever the material says.
const char* const kDefaultMetaProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD1;\n"
    "uniform highp vec4 quarn_DynamicLightmapST;\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "void main() {\n  highp vec2 p = in_TEXCOORD1 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
    "  gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * p.x + hlslcc_mtx4x4quarn_MatrixVP[1] * p.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[3];\n}\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nlayout(location = 0) out mediump vec4 SV_Target0;\n"
    "void main() { SV_Target0 = vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n";

SerializedPass MakeProgramPass(const char* name, const char* code, bool meta)
{
    SerializedPass pass;
    pass.m_Name = name;
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f; // always
    pass.m_State.zWrite.val = 0.0f;
    if (meta)
        pass.m_Tags.tags[kShaderTagLightMode] = ShaderTagID(GetShaderTagID("META"));
    const std::string text(code);
    // OpenGL ES 3 programs.
    for (int stage = 1; stage <= 2; ++stage)
    {
        SerializedSubProgram sub;
        sub.m_GpuProgramType = 4;
        // Declared inputs and parameters: the position and the second UV set; the vertex
        // stage's matrix and placement, the fragment stage's colours and control.
        const char* const vectors[2][3] = {{"quarn_DynamicLightmapST", nullptr, nullptr},
                                           {"_Color", "_EmissionColor", "quarn_MetaFragmentControl"}};
        if (stage == 1)
        {
            sub.m_Channels.Bind(0, 0);
            sub.m_Channels.Bind(4, 4);
            MatrixParameter m;
            m.m_Name = "quarn_MatrixVP";
            m.m_Index = 0;
            m.m_ArraySize = 1;
            m.m_RowCount = 4;
            sub.m_MatrixParams.push_back(m);
        }
        for (int i = 0; i < 3; ++i)
            if (const char* name = vectors[stage - 1][i])
            {
                VectorParameter v;
                v.m_Name = name;
                v.m_Index = (stage == 1 ? 64 : 0) + 16 * i;
                v.m_ArraySize = 1;
                v.m_Dim = 4;
                sub.m_VectorParams.push_back(v);
            }
        sub.m_Code.assign(reinterpret_cast<const uint8_t*>(text.data()),
                          reinterpret_cast<const uint8_t*>(text.data()) + text.size());
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    return pass;
}

std::string g_Console;
bool OnConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return false;
}

class GIMetaPassGLESTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 8;
    void SetUp() override
    {
        GfxTest::SetUp();
        setenv("LP_NUM_THREADS", "0", 0);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        if (GlobalShaderState::Get() == nullptr)
        {
            GlobalShaderState::Create();
            ownGlobals = true;
        }
        CreateRenderBufferManager();
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerPtr(kScriptMapperSlot, mapper);
        errorShader =
            MakeShader("Hidden/InternalErrorShader", MakeProgramPass("ERROR", kDefaultMetaProgram, false), false);
        SetErrorShaderForTesting(errorShader);
        metaShader = MakeShader("Test/Meta", MakeProgramPass("META", kMetaProgram, true));
        plainShader = MakeShader("Test/Plain", MakeProgramPass("BASE", kMetaProgram, false));
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            ForgetGIMetaDefaultMaterial();
            for (GameObject* go : objects)
                DestroyObjectImmediate(go, true);
            for (size_t i = made.size(); i-- > 0;)
                DeleteObject(made[i]);
            Shader::ReleaseErrorShader();
            SetErrorShaderForTesting(nullptr);
            DeleteObject(errorShader);
            SetManagerPtr(kScriptMapperSlot, nullptr);
            DeleteObject(mapper);
            ReleaseRenderBufferManager();
            if (ownGlobals)
                GlobalShaderState::Destroy();
        }
        GfxTest::TearDown();
    }
    Shader* MakeShader(const char* name, const SerializedPass& pass, bool listed = true)
    {
        Shader* shader =
            static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetName(name);
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = name;
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        shader->PostLoad(0);
        if (listed)
        {
            mapper->AddShader(shader);
            made.push_back(shader);
        }
        return shader;
    }
    Material* MakeMaterial(Shader* shader, float r, float g, float b)
    {
        Material* m = Material::CreateMaterial(shader, 0);
        m->SetColor(FastPropertyName::FromName("_Color"), Vector4f(r, g, b, 1.0f));
        made.push_back(m);
        return m;
    }
    // One quad per sub-mesh: sub-mesh k covers lightmap x from k/n to (k+1)/n over the whole height.
    MeshRenderer* MakeRenderer(const std::vector<Material*>& materials)
    {
        const int n = int(materials.size());
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("quads");
        std::vector<Vector3f> v;
        std::vector<float> uv;
        for (int k = 0; k < n; ++k)
        {
            const float x0 = float(k) / float(n), x1 = float(k + 1) / float(n);
            const float corners[4][2] = {{x0, 0}, {x1, 0}, {x1, 1}, {x0, 1}};
            for (const auto& c : corners)
            {
                v.push_back(Vector3f(5.0f + c[0], -3.0f, c[1]));
                uv.push_back(c[0]);
                uv.push_back(c[1]);
            }
        }
        mesh->SetVertices(v.data(), v.size());
        mesh->SetUVs(1, uv.data(), 2, v.size());
        mesh->SetSubMeshCount(n, false);
        for (int k = 0; k < n; ++k)
        {
            const int32_t b = 4 * k;
            const int32_t tris[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            mesh->SetIndicesFrom32(tris, 6, k, kMeshTopologyTriangles, true);
        }
        mesh->RecalculateBounds();
        made.push_back(mesh);
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("MetaQuad");
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        objects.push_back(go);
        MeshRenderer* renderer =
            static_cast<MeshRenderer*>(AddComponent(*go, MeshRenderer::GetTypeStatic(), nullptr, nullptr));
        renderer->SetMaterialCount(n);
        for (int k = 0; k < n; ++k)
            renderer->SetMaterial(materials[size_t(k)] != nullptr ? materials[size_t(k)]->GetInstanceID() : 0, k);
        renderer->SetSharedMesh(mesh->GetInstanceID());
        return renderer;
    }
    static GIMetaObject Object(const MeshRenderer& renderer)
    {
        return GIMetaObject{renderer.GetInstanceID(), {1, 1, 0, 0}, {1, 1}, {0, 0}};
    }
    std::vector<uint8_t> Render(int32_t kind, int32_t flags, const dynamic_array<GIMetaObject>& list)
    {
        std::vector<uint8_t> image(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(RenderMetaPass(kind, list, flags, kSize, kSize, image.data(), true));
        return image;
    }
    static void ExpectTexel(const std::vector<uint8_t>& image, int width, int x, int y, const std::vector<int>& rgba)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int(image[(size_t(y) * width + x) * 4 + c]), rgba[c], 2) << x << "," << y << " channel " << c;
    }

    GfxDeviceGLES* device = nullptr;
    bool ownGlobals = false;
    ScriptMapper* mapper = nullptr;
    Shader* errorShader = nullptr;
    Shader* metaShader = nullptr;
    Shader* plainShader = nullptr;
    std::vector<::Object*> made;
    std::vector<GameObject*> objects;
};

TEST_F(GIMetaPassGLESTest, ARedQuadsMetaPassFillsItsAlbedoTexelsWithRed)
{
    MeshRenderer* renderer = MakeRenderer({MakeMaterial(metaShader, 1, 0, 0)});
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    // Scaled into the left half of the system's texture.
    GIMetaObject o = Object(*renderer);
    o.lightmapST[0] = 0.5f;
    list.push_back(o);
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, list);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ExpectTexel(image, kSize, x, y,
                        x < kSize / 2 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 0, 0});
    // The albedo image: one dilation pass grows the red by a texel, then the 2 x 2 box filter.
    std::vector<uint8_t> albedo(size_t(kSize / 2) * (kSize / 2) * 4, 0xCD);
    ASSERT_TRUE(RenderAlbedo(kSize, kSize, list, albedo.data(), nullptr));
    for (int y = 0; y < kSize / 2; ++y)
    {
        ExpectTexel(albedo, kSize / 2, 0, y, {255, 0, 0, 255});
        ExpectTexel(albedo, kSize / 2, 1, y, {255, 0, 0, 255});
        ExpectTexel(albedo, kSize / 2, 2, y, {127, 0, 0, 127});
        ExpectTexel(albedo, kSize / 2, 3, y, {0, 0, 0, 0});
    }
    // The control vectors are reset after the pass; the output limits stay.
    ShaderPropertySheet* globals = GlobalShaderState::GetProperties();
    ASSERT_NE(globals, nullptr);
    const int32_t control =
        globals->FindPropertyIndex(FastPropertyName::FromName("quarn_MetaFragmentControl"), kShaderPropVector);
    ASSERT_GE(control, 0);
    const Vector4f v = globals->GetVectorAsSet(control);
    EXPECT_EQ(v.x + v.y + v.z + v.w, 0.0f);
    const int32_t limit =
        globals->FindPropertyIndex(FastPropertyName::FromName("quarn_MaxOutputValue"), kShaderPropFloat);
    ASSERT_GE(limit, 0);
    EXPECT_FLOAT_EQ(globals->GetFloatAsSet(limit), 0.97f);
}

TEST_F(GIMetaPassGLESTest, AMaterialWithoutAMetaPassDrawsWithTheDefaultMaterialsMetaPass)
{
    MakeShader("Standard", MakeProgramPass("META", kDefaultMetaProgram, true));
    MeshRenderer* renderer = MakeRenderer({MakeMaterial(plainShader, 1, 0, 0), MakeMaterial(metaShader, 0, 0, 1)});
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    list.push_back(Object(*renderer));
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, list);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ExpectTexel(image, kSize, x, y,
                        x < kSize / 2 ? std::vector<int>{0, 255, 0, 255} : std::vector<int>{0, 0, 255, 255});
}

TEST_F(GIMetaPassGLESTest, WithoutAnyMetaPassTheObjectIsLeftOutWithAConsoleLine)
{
    Material* material = MakeMaterial(plainShader, 1, 0, 0);
    material->SetName("Plain");
    MeshRenderer* renderer = MakeRenderer({material});
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    list.push_back(Object(*renderer));
    g_Console.clear();
    SetConsoleHook(&OnConsole);
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, list);
    SetConsoleHook(nullptr);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ExpectTexel(image, kSize, x, y, {0, 0, 0, 0});
    // Once per face.
    const std::string line =
        "GI: material 'Plain' does not have Meta pass, and could not find default material. Object 'MetaQuad' "
        "will not be affecting GI.\n";
    EXPECT_EQ(g_Console, line + line);
}

TEST_F(GIMetaPassGLESTest, TheEmissivePassDrawsOnlyMaterialsWhoseEmissionIsRealtimeAndNotBlack)
{
    struct Case
    {
        uint32_t giFlags;
        int32_t passFlags;
        bool drawn;
    };
    const Case cases[] = {
        {1, kGIMetaRealtimeEmissive, true},  // real-time emission
        {5, kGIMetaRealtimeEmissive, false}, // emission marked black
        {2, kGIMetaRealtimeEmissive, false}, // baked emission in a real-time pass
        {2, kGIMetaBakedEmissive, true},     {6, kGIMetaBakedEmissive, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "GI flags " << c.giFlags << " pass flags " << c.passFlags);
        Material* m = MakeMaterial(metaShader, 1, 0, 0);
        m->SetColor(FastPropertyName::FromName("_EmissionColor"), Vector4f(0, 1, 1, 1));
        m->SetLightmapFlags(c.giFlags);
        MeshRenderer* renderer = MakeRenderer({m});
        dynamic_array<GIMetaObject> list(kMemTempAlloc);
        list.push_back(Object(*renderer));
        const std::vector<uint8_t> image = Render(1, c.passFlags, list);
        ExpectTexel(image, kSize, kSize / 2, kSize / 2,
                    c.drawn ? std::vector<int>{0, 255, 255, 255} : std::vector<int>{0, 0, 0, 0});
    }
}

TEST_F(GIMetaPassGLESTest, AnObjectThatNoLongerExistsIsSkipped)
{
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    list.push_back(GIMetaObject{123456789, {1, 1, 0, 0}, {1, 1}, {0, 0}});
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, list);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ExpectTexel(image, kSize, x, y, {0, 0, 0, 0});
}

// Meta objects come from the scene mapping alone (no device needed).
class GIMetaObjectsTest : public ::testing::Test
{
protected:
    void TearDown() override { GetGIMetaPassHooks() = GIMetaPassHooks(); }
};

bool TerrainST(int32_t, Vector4f& out)
{
    out = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    return true;
}

TEST_F(GIMetaObjectsTest, ASystemsRenderersBecomeMetaObjectsAndChunkedTerrainsTakeTheirChunk)
{
    EnlightenSceneMapping m;
    for (int i = 0; i < 3; ++i)
    {
        EnlightenRendererInformation r;
        r.renderer = 1000 + i;
        r.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.5f, 0.25f * float(i), 0.0f);
        m.m_Renderers.push_back(r);
    }
    EnlightenSystemInformation a;
    a.rendererIndex = 0;
    a.rendererSize = 2;
    a.inputSystemHash = Hash128(uint64_t(1), uint64_t(1));
    m.m_Systems.push_back(a);
    // A 2 x 2 chunked terrain: renderer 1002 owns systems 1..4, the fourth chunk is system 4.
    for (int j = 0; j < 4; ++j)
    {
        EnlightenSystemInformation s;
        s.rendererIndex = 2;
        s.rendererSize = 1;
        s.inputSystemHash = Hash128(uint64_t(2), uint64_t(j));
        m.m_Systems.push_back(s);
    }
    EnlightenTerrainChunksInformation chunks;
    chunks.firstSystemId = 1;
    chunks.numChunksInX = 2;
    chunks.numChunksInY = 2;
    m.m_TerrainChunks.push_back(chunks);
    m.RebuildRendererMap();

    dynamic_array<GIMetaObject> out(kMemTempAlloc);
    ASSERT_TRUE(BuildGIMetaObjects(m, a.inputSystemHash, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].instanceId, 1001);
    EXPECT_FLOAT_EQ(out[1].lightmapST[2], 0.25f);
    EXPECT_FLOAT_EQ(out[1].terrainScale[0], 1.0f);

    GetGIMetaPassHooks().terrainDynamicLightmapST = &TerrainST;
    ASSERT_TRUE(BuildGIMetaObjects(m, Hash128(uint64_t(2), uint64_t(3)), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].terrainScale[0], 0.5f);
    EXPECT_FLOAT_EQ(out[0].terrainScale[1], 0.5f);
    EXPECT_FLOAT_EQ(out[0].terrainOffset[0], 0.5f);
    EXPECT_FLOAT_EQ(out[0].terrainOffset[1], 0.5f);
    // (x sx, y sy, z + x ox, w + y oy) of the record's (0.5, 0.5, 0.5, 0) and the terrain's ST.
    EXPECT_FLOAT_EQ(out[0].lightmapST[0], 0.25f);
    EXPECT_FLOAT_EQ(out[0].lightmapST[1], 0.125f);
    EXPECT_FLOAT_EQ(out[0].lightmapST[2], 0.55f);
    EXPECT_FLOAT_EQ(out[0].lightmapST[3], 0.1f);

    // Refused: an unknown system, and a renderer range past the mapping's renderers.
    EXPECT_FALSE(BuildGIMetaObjects(m, Hash128(uint64_t(9), uint64_t(9)), out));
    m.m_Systems[0].rendererSize = 4;
    EXPECT_FALSE(BuildGIMetaObjects(m, a.inputSystemHash, out));
    m.m_Systems[0].rendererIndex = 0xFFFFFFFFu;
    m.m_Systems[0].rendererSize = 2;
    EXPECT_FALSE(BuildGIMetaObjects(m, a.inputSystemHash, out));
}
} // namespace gimetapass_tests

namespace gimetapass_tests
{
// A system's albedo render from its radiosity data: two quads of a 4 x 2 output (A lights
// x 0..1, B x 2..3); the red mesh renderer covers the left half of the system's texture.
TEST_F(GIMetaPassGLESTest, ASystemsAlbedoImageAndBufferComeFromItsRenderersMetaPass)
{
    GIKitAllocator allocator;
    InstallGIKit(&allocator);
    Enlighten::QuadDesc quads[2] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 2, 2, 0, 0},
        {{0, 1, 1}, {1, 0, 0}, {0, -1, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 2, 2, 2, 0},
    };
    Enlighten::BuiltSystem built;
    ASSERT_TRUE(Enlighten::BuildQuadSystem(Geo::GeoGuid{3, 4}, quads, 2, 4, 2, built));
    RadiosityData r;
    r.inputWorkspace = built.workspace;
    r.visibilityData = built.visibility;
    r.radSystemCore = built.core;
    r.materialData = built.material;
    built = Enlighten::BuiltSystem();

    LightmapSettings* settings = static_cast<LightmapSettings*>(
        Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
    settings->Reset();
    SetManagerPtr(kLightmapSettingsSlot, settings);
    MeshRenderer* renderer = MakeRenderer({MakeMaterial(metaShader, 1, 0, 0)});
    Material* emissive = static_cast<Material*>(FindObjectInInstanceIDMap(renderer->GetMaterial(0)));
    emissive->SetColor(FastPropertyName::FromName("_EmissionColor"), Vector4f(0, 0, 1, 1));
    emissive->SetLightmapFlags(1);
    EnlightenSceneMapping& m = settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation info;
    info.renderer = renderer->GetInstanceID();
    info.dynamicLightmapSTInSystem = Vector4f(0.5f, 1.0f, 0.0f, 0.0f);
    m.m_Renderers.push_back(info);
    EnlightenSystemInformation s;
    s.rendererIndex = 0;
    s.rendererSize = 1;
    s.inputSystemHash = Hash128(uint64_t(5), uint64_t(6));
    m.m_Systems.push_back(s);
    m.RebuildRendererMap();

    ASSERT_TRUE(RenderSystemAlbedoAndEmissive(s.inputSystemHash, r, false));
    ASSERT_NE(r.albedoTextureData, nullptr);
    const std::vector<uint8_t> albedo(r.albedoTextureData, r.albedoTextureData + 4 * 2 * 4);
    for (int y = 0; y < 2; ++y)
    {
        ExpectTexel(albedo, 4, 0, y, {255, 0, 0, 255});
        ExpectTexel(albedo, 4, 1, y, {255, 0, 0, 255});
        ExpectTexel(albedo, 4, 3, y, {0, 0, 0, 0});
    }
    // Emission off: the emissive image is all zeros.
    for (int i = 0; i < 4 * 2 * 4; ++i)
        ASSERT_EQ(r.emissiveTextureData[i], 0) << i;
    // The kit's albedo buffer takes the rendered texels: quad A red; of quad B's points the two
    // on the column next to the quad take the dilated half (127), the two beyond it black.
    ASSERT_TRUE(Enlighten::UpdateAlbedoBuffer(r.dynamicMaterialWorkspace, r.albedoTextureData, 4, 2, r.albedoBuffer));
    const float* colours = r.albedoBuffer->Colours();
    ASSERT_EQ(r.albedoBuffer->numPoints, 8u);
    EXPECT_NEAR(colours[0], 1.0f, 2.0f / 255.0f);
    EXPECT_NEAR(colours[1], 0.0f, 2.0f / 255.0f);
    float quadB = 0.0f;
    for (int p = 4; p < 8; ++p)
        quadB += colours[p * 4 + 0];
    EXPECT_NEAR(quadB, 2.0f * 127.0f / 255.0f, 2.0f / 255.0f);

    // With emission on, the emissive image holds the material's emission where the quad lies.
    ASSERT_TRUE(RenderSystemAlbedoAndEmissive(s.inputSystemHash, r, true));
    const std::vector<uint8_t> emission(r.emissiveTextureData, r.emissiveTextureData + 4 * 2 * 4);
    ExpectTexel(emission, 4, 0, 0, {0, 0, 255, 255});
    ExpectTexel(emission, 4, 3, 1, {0, 0, 0, 0});

    // A system the mapping does not list is not rendered.
    EXPECT_FALSE(RenderSystemAlbedoAndEmissive(Hash128(uint64_t(7), uint64_t(7)), r, true));
    ReleaseRadiosityData(r);
    SetManagerPtr(kLightmapSettingsSlot, nullptr);
    DeleteObject(settings);
    RemoveGIKit();
}
} // namespace gimetapass_tests

namespace gimetapass_tests
{
// The renderer's additional vertex streams carry its real-time lightmap UVs: the main mesh has
// positions alone, the meta pass still lays the quad out by the second UV set.
TEST_F(GIMetaPassGLESTest, TheAdditionalVertexStreamsSupplyTheLightmapUVs)
{
    MeshRenderer* renderer = MakeRenderer({MakeMaterial(metaShader, 1, 0, 0)});
    Mesh* main = renderer->GetCachedMesh();
    ASSERT_NE(main, nullptr);
    // The main mesh's UVs point outside the target; the additional mesh's cover the left half.
    std::vector<float> away(8, 3.0f);
    main->SetUVs(1, away.data(), 2, 4);
    Mesh* extra = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(extra);
    const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    extra->SetVertices(v, 4);
    const float uv[8] = {0, 0, 0.5f, 0, 0.5f, 1, 0, 1};
    extra->SetUVs(1, uv, 2, 4);
    renderer->SetAdditionalVertexStreams(extra);
    ASSERT_EQ(renderer->GetCachedAdditionalMesh(), extra);
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    list.push_back(Object(*renderer));
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, list);
    ExpectTexel(image, kSize, 1, 4, {255, 0, 0, 255});
    ExpectTexel(image, kSize, 6, 4, {0, 0, 0, 0});
}
} // namespace gimetapass_tests

namespace gimetapass_tests
{
TEST_F(GIMetaObjectsTest, WithoutAGraphicsDeviceNoAlbedoIsRendered)
{
    ASSERT_EQ(GetGfxDevice(), nullptr);
    dynamic_array<GIMetaObject> list(kMemTempAlloc);
    std::vector<uint8_t> out(4 * 4 * 4, 0xAB);
    EXPECT_FALSE(RenderAlbedo(4, 4, list, out.data(), nullptr));
    EXPECT_FALSE(RenderMetaPass(1, list, kGIMetaRealtimeEmissive, 4, 4, out.data(), true));
    // The destination keeps what it held.
    EXPECT_EQ(out[0], 0xAB);
}
} // namespace gimetapass_tests

namespace gimetapass_tests
{
// A sky whose colour is its direction's positive part: +X red, +Y green, +Z blue, the negative
// directions black.
const char* const kDirectionSkyProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n"
    "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "out highp vec3 vs_TEXCOORD0;\n"
    "void main() {\n  highp vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "  gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n  vs_TEXCOORD0 = in_POSITION0.xyz;\n}\n"
    "#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nin highp vec3 vs_TEXCOORD0;\n"
    "layout(location = 0) out mediump vec4 SV_Target0;\n"
    "void main() { SV_Target0 = vec4(max(normalize(vs_TEXCOORD0), vec3(0.0)), 1.0); }\n#endif\n";

SerializedPass MakeDebugPass(const std::string& text, const std::vector<int>& channels, bool texture,
                             const std::vector<const char*>& vectors);

TEST_F(GIMetaPassGLESTest, TheSkyboxEnvironmentCubeHoldsEachFacesView)
{
    RenderSettings* render = static_cast<RenderSettings*>(
        Object::Produce(&TypeStorage::RenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
    render->Reset();
    SetManagerPtr(kRenderSettingsSlot, render);
    const uint32_t res = 8;
    std::vector<float> cube(6 * res * res * 4, -1.0f);
    // No skybox material: nothing is drawn, the buffer is untouched.
    EXPECT_FALSE(RenderGISkyboxFaces(res, cube.data()));
    EXPECT_EQ(cube[0], -1.0f);
    Material* sky = Material::CreateMaterial(MakeShader("Test/DirectionSky", MakeDebugPass(kDirectionSkyProgram, {0}, false, {})), 0);
    made.push_back(sky);
    render->SetSkyboxMaterial(sky);
    render->SetAmbientIntensity(1.0f);
    ASSERT_TRUE(RenderGISkyboxFaces(res, cube.data()));
    auto texel = [&](int face, int x, int y, int c) { return cube[((size_t(face) * res + y) * res + x) * 4 + c]; };
    // Each face's centre looks along its axis (+X, -X, +Y, -Y, +Z, -Z).
    const float expected[6][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int face = 0; face < 6; ++face)
        for (int c = 0; c < 3; ++c)
        {
            float centre = 0.0f;
            for (int y = 3; y <= 4; ++y)
                for (int x = 3; x <= 4; ++x)
                    centre += texel(face, x, y, c) / 4.0f;
            EXPECT_NEAR(centre, expected[face][c], 0.12f) << "face " << face << " channel " << c;
        }
    for (size_t i = 3; i < cube.size(); i += 4)
        ASSERT_EQ(cube[i], 1.0f) << i;
    // Rows run from the face's top: on +X that is world -Y (the cube-face views' up), so the
    // green of +Y shows in the last rows only.
    EXPECT_LT(texel(0, 4, 0, 1), 0.05f);
    EXPECT_GT(texel(0, 4, int(res) - 1, 1), 0.2f);
    // The ambient intensity scales the sky.
    render->SetAmbientIntensity(0.5f);
    ASSERT_TRUE(RenderGISkyboxFaces(res, cube.data()));
    EXPECT_NEAR(texel(0, 4, 4, 0), 0.214f, 0.05f);
    SetManagerPtr(kRenderSettingsSlot, nullptr);
    DeleteObject(render);
}
} // namespace gimetapass_tests

namespace gimetapass_tests
{
// The debug shaders: a flat colour, a texture at the first UV set, the second UV set placed by
// quarn_DynamicLightmapST as positions; each through the object's and the view-projection matrix.
std::string DebugProgram(const char* vertexInputs, const char* position, const char* fragmentDeclarations,
                         const char* colour, const char* varyings, const char* passOn)
{
    std::string s = "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\n";
    s += vertexInputs;
    s += "uniform highp vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform highp vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
         "uniform highp vec4 quarn_DynamicLightmapST;\n";
    s += std::string("out ") + varyings;
    s += "void main() {\n  highp vec4 p = ";
    s += position;
    s += ";\n  highp vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * p.x + hlslcc_mtx4x4quarn_ObjectToWorld[1] * p.y + "
         "hlslcc_mtx4x4quarn_ObjectToWorld[2] * p.z + hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
         "  gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
         "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3];\n  ";
    s += passOn;
    s += "\n}\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n";
    s += fragmentDeclarations;
    s += std::string("in ") + varyings;
    s += "layout(location = 0) out mediump vec4 SV_Target0;\nvoid main() { SV_Target0 = ";
    s += colour;
    s += "; }\n#endif\n";
    return s;
}

SerializedPass MakeDebugPass(const std::string& text, const std::vector<int>& channels, bool texture,
                             const std::vector<const char*>& vectors)
{
    SerializedPass pass;
    pass.m_Name = "DEBUG";
    pass.m_ProgramMask = (1u << 1) | (1u << 2);
    pass.m_State.zTest.val = 8.0f;
    pass.m_State.zWrite.val = 0.0f;
    pass.m_State.culling.val = 0.0f;
    for (int stage = 1; stage <= 2; ++stage)
    {
        SerializedSubProgram sub;
        sub.m_GpuProgramType = 4;
        if (stage == 1)
        {
            for (int c : channels)
                sub.m_Channels.Bind(c, c);
            const char* const names[2] = {"quarn_ObjectToWorld", "quarn_MatrixVP"};
            for (int i = 0; i < 2; ++i)
            {
                MatrixParameter m;
                m.m_Name = names[i];
                m.m_Index = 64 * i;
                m.m_ArraySize = 1;
                m.m_RowCount = 4;
                sub.m_MatrixParams.push_back(m);
            }
            VectorParameter st;
            st.m_Name = "quarn_DynamicLightmapST";
            st.m_Index = 128;
            st.m_ArraySize = 1;
            st.m_Dim = 4;
            sub.m_VectorParams.push_back(st);
        }
        else
        {
            for (size_t i = 0; i < vectors.size(); ++i)
            {
                VectorParameter v;
                v.m_Name = vectors[i];
                v.m_Index = int32_t(16 * i);
                v.m_ArraySize = 1;
                v.m_Dim = 4;
                sub.m_VectorParams.push_back(v);
            }
            if (texture)
            {
                TextureParameter t;
                t.m_Name = "_MainTex";
                t.m_SamplerIndex = -1;
                t.m_Dim = 2;
                sub.m_TextureParams.push_back(t);
            }
        }
        sub.m_Code.assign(reinterpret_cast<const uint8_t*>(text.data()),
                          reinterpret_cast<const uint8_t*>(text.data()) + text.size());
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    return pass;
}

TEST_F(GIMetaPassGLESTest, TheDebugTextureIsDrawnFramedWithItsObjectsUVLayout)
{
    MakeShader("Unlit/Color",
               MakeDebugPass(DebugProgram("", "in_POSITION0", "uniform mediump vec4 _Color;\n", "_Color",
                                          "highp float vs_UNUSED;\n", "vs_UNUSED = 0.0;"),
                             {0}, false, {"_Color"}));
    MakeShader("Hidden/GIDebug/TextureUV",
               MakeDebugPass(DebugProgram("in highp vec2 in_TEXCOORD0;\n", "in_POSITION0",
                                          "uniform mediump sampler2D _MainTex;\n",
                                          "vec4(texture(_MainTex, vs_TEXCOORD0).rgb, 1.0)", "highp vec2 vs_TEXCOORD0;\n",
                                          "vs_TEXCOORD0 = in_TEXCOORD0;"),
                             {0, 3}, true, {}));
    MakeShader("Hidden/GIDebug/UV1sAsPositions",
               MakeDebugPass(DebugProgram("in highp vec2 in_TEXCOORD1;\n",
                                          "vec4(in_TEXCOORD1 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw, "
                                          "0.0, 1.0)",
                                          "uniform mediump vec4 _Color;\n", "_Color", "highp float vs_UNUSED;\n",
                                          "vs_UNUSED = 0.0;"),
                             {0, 4}, false, {"_Color"}));
    // A 4 x 4 albedo texture: one colour.
    Texture2D* texture = BuildSystemTexture(4, 4, kGITextureAlbedo);
    ASSERT_NE(texture, nullptr);
    made.push_back(texture);
    uint8_t* texels = texture->GetImageData()->GetLevelData(0, 0);
    for (int i = 0; i < 16; ++i)
    {
        texels[i * 4 + 0] = 40;
        texels[i * 4 + 1] = 200;
        texels[i * 4 + 2] = 120;
        texels[i * 4 + 3] = 255;
    }
    texture->UpdateImageData(false);

    const int size = 32;
    RenderTexture* target = GetRenderBufferManagerPtr()->GetTempBuffer(size, size, 0, 0, 0, 1, 1, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->IsCreated() || target->Create());
    auto frame = [&](::Object* object, float scale) {
        device->BeginFrame();
        RenderTexture::SetActive(target);
        device->SetViewport(RectInt(0, 0, size, size));
        const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device->Clear(7, clear, 1.0f, 0);
        DrawDebugTexture(*texture, kGITextureAlbedo, object, 1, scale);
        std::vector<uint8_t> image(size_t(size) * size * 4, 0);
        ImageReference reference(size, size, size * 4, kTexFormatARGB32, image.data());
        EXPECT_TRUE(device->ReadbackImage(reference, 0, 0, size, size, 0, 0));
        RenderTexture::SetActive(nullptr);
        device->EndFrame();
        return image;
    };
    // ARGB texels, rows from the bottom.
    auto expect = [&](const std::vector<uint8_t>& image, int x, int y, int r, int g, int b, const char* what) {
        const uint8_t* t = image.data() + (size_t(y) * size + x) * 4;
        EXPECT_NEAR(int(t[1]), r, 3) << what << " at " << x << "," << y;
        EXPECT_NEAR(int(t[2]), g, 3) << what << " at " << x << "," << y;
        EXPECT_NEAR(int(t[3]), b, 3) << what << " at " << x << "," << y;
    };
    const int frameGrey = int(kGIDebugFrameColour[0] * 255.0f + 0.5f);
    // At its own size: the texture at (5, 5) to (9, 9) inside a one-pixel frame from (4, 4).
    std::vector<uint8_t> image = frame(nullptr, 0.0f);
    expect(image, 4, 4, frameGrey, frameGrey, frameGrey, "frame corner");
    expect(image, 9, 6, frameGrey, frameGrey, frameGrey, "frame's right edge");
    expect(image, 6, 6, 40, 200, 120, "texture");
    expect(image, 8, 8, 40, 200, 120, "texture");
    expect(image, 20, 20, 0, 0, 255, "outside");
    // Fitted into the viewport (22 x 22 from (5, 5)), with the UV layout of a renderer whose
    // second UV set covers the left half of its lightmap.
    MeshRenderer* renderer = MakeRenderer({MakeMaterial(metaShader, 1, 0, 0), MakeMaterial(metaShader, 1, 0, 0)});
    Mesh* mesh = renderer->GetCachedMesh();
    ASSERT_NE(mesh, nullptr);
    mesh->SetSubMeshCount(1, false);
    const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
    image = frame(renderer, 1.0f);
    const int layout[3] = {int(kGIDebugUVLayoutColour[0] * 255.0f + 0.5f), int(kGIDebugUVLayoutColour[1] * 255.0f + 0.5f),
                           int(kGIDebugUVLayoutColour[2] * 255.0f + 0.5f)};
    expect(image, 8, 16, layout[0], layout[1], layout[2], "UV layout over the left half");
    expect(image, 22, 16, 40, 200, 120, "texture on the right half");
    expect(image, 4, 26, frameGrey, frameGrey, frameGrey, "frame's left edge");
    expect(image, 29, 29, 0, 0, 255, "outside");
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(target);
    RemoveGIDebugDraw();
}
} // namespace gimetapass_tests
