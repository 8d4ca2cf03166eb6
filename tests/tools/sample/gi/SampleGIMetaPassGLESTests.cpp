// The sample's "Standard" shader in the GI meta pass on the OpenGL ES device (surfaceless Mesa):
// a sample material's albedo is its colour, its emission the emission colour, and a material of
// a shader without a meta pass falls back to "Standard"'s (white by default), read back.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/files/AsyncReadManager.h"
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
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/lighting/gi/GIMetaPass.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleGIDebugShaders.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/GIDebugDraw.h"

namespace samplegimeta_tests
{
class SampleGIMetaEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_OwnFileSystem = GetFileSystemPointer() == nullptr;
        if (m_OwnFileSystem)
            CreateFileSystem();
        CreateAsyncReadManager();
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterMeshClass();
        RegisterLightmapSettingsClass();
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
    void TearDown() override
    {
        DestroyAsyncReadManager();
        if (m_OwnFileSystem)
            DestroyFileSystem();
    }

private:
    bool m_OwnFileSystem = false;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SampleGIMetaEnvironment);

// The sample's shaders file in a folder of its own, removed at the end.
struct ShadersFile
{
    std::string folder, path;
    bool ok = false;
    ShadersFile()
    {
        char pattern[] = "/tmp/samplegimetaXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
        path = folder + "/" + samplecontent::kSampleShadersFile;
    }
    ~ShadersFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};
ShadersFile& Written()
{
    static ShadersFile file;
    return file;
}

// The GI debug view's shaders file.
struct DebugShadersFile
{
    std::string folder, path;
    bool ok = false;
    DebugShadersFile()
    {
        char pattern[] = "/tmp/samplegidebugXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleGIDebugShaders(folder);
        path = folder + "/" + samplecontent::kSampleGIDebugFile;
    }
    ~DebugShadersFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};
DebugShadersFile& WrittenDebug()
{
    static DebugShadersFile file;
    return file;
}

// The error shader's one pass: magenta wherever it draws.
const char* const kErrorProgram =
    "#ifdef VERTEX\n#version 300 es\nin highp vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n"
    "#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nlayout(location = 0) out mediump vec4 "
    "SV_Target0;\nvoid main() { SV_Target0 = vec4(1.0, 0.0, 1.0, 1.0); }\n#endif\n";

class SampleGIMetaPassTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 8;
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Written().ok) << "the sample shaders were not written";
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
        errorShader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        errorShader->SetName("Hidden/InternalErrorShader");
        SerializedShader& form = *errorShader->GetParsedForm();
        form.m_Name = "Hidden/InternalErrorShader";
        SerializedPass pass;
        pass.m_ProgramMask = (1u << 1) | (1u << 2);
        for (int stage = 1; stage <= 2; ++stage)
        {
            SerializedSubProgram sub;
            sub.m_GpuProgramType = 4;
            if (stage == 1)
                sub.m_Channels.Bind(0, 0);
            const std::string text(kErrorProgram);
            sub.m_Code.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + text.size());
            pass.m_Programs[stage].m_SubPrograms.push_back(sub);
        }
        SerializedSubShader errorSub;
        errorSub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(errorSub);
        errorShader->PostLoad(0);
        SetErrorShaderForTesting(errorShader);
        // Read with the running renderer's program data: "Standard" and the unlit texture shader
        // (which has no meta pass).
        standard = ReadSampleShader(samplecontent::kSampleStandardLocalID);
        unlit = ReadSampleShader(samplecontent::kSampleUnlitTextureLocalID);
        ASSERT_NE(standard, nullptr);
        ASSERT_NE(unlit, nullptr);
        ASSERT_TRUE(standard->IsSupported());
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
    Shader* ReadSampleShader(long long localID, const std::string& path = Written().path)
    {
        Shader* shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(shader);
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *shader);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        shader->PostLoad(0);
        mapper->AddShader(shader);
        return shader;
    }
    Material* MakeMaterial(Shader* shader, const Vector4f& color)
    {
        Material* m = Material::CreateMaterial(shader, 0);
        m->SetName("SampleGIMaterial");
        m->SetColor(FastPropertyName::FromName("_Color"), color);
        made.push_back(m);
        return m;
    }
    // A quad over the left half of the lightmap (its second UV set), far from the origin in
    // world space: only the real-time lightmap layout places it.
    MeshRenderer* MakeRenderer(Material* material)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("quad");
        const Vector3f v[4] = {Vector3f(5, -3, 0), Vector3f(6, -3, 0), Vector3f(6, -3, 1), Vector3f(5, -3, 1)};
        const float uv[8] = {0, 0, 0.5f, 0, 0.5f, 1, 0, 1};
        const Vector3f n[4] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(v, 4);
        mesh->SetNormals(n, 4);
        mesh->SetUVs(1, uv, 2, 4);
        const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        mesh->RecalculateBounds();
        made.push_back(mesh);
        GameObject* go = static_cast<GameObject*>(
            Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        go->Reset();
        go->SetName("SampleGIQuad");
        Transform* t =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        go->AddComponentInternal(t);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        objects.push_back(go);
        MeshRenderer* renderer =
            static_cast<MeshRenderer*>(AddComponent(*go, MeshRenderer::GetTypeStatic(), nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material->GetInstanceID(), 0);
        renderer->SetSharedMesh(mesh->GetInstanceID());
        return renderer;
    }
    std::vector<uint8_t> Render(int32_t kind, int32_t flags, MeshRenderer& renderer)
    {
        dynamic_array<GIMetaObject> list(kMemTempAlloc);
        list.push_back(GIMetaObject{renderer.GetInstanceID(), {1, 1, 0, 0}, {1, 1}, {0, 0}});
        std::vector<uint8_t> image(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(RenderMetaPass(kind, list, flags, kSize, kSize, image.data(), true));
        return image;
    }
    // The left half holds `rgba`, the right half nothing.
    static void ExpectLeftHalf(const std::vector<uint8_t>& image, const std::vector<int>& rgba)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(int(image[(size_t(y) * kSize + x) * 4 + c]), x < kSize / 2 ? rgba[c] : 0, 2)
                        << x << "," << y << " channel " << c;
    }

    GfxDeviceGLES* device = nullptr;
    bool ownGlobals = false;
    ScriptMapper* mapper = nullptr;
    Shader* errorShader = nullptr;
    Shader* standard = nullptr;
    Shader* unlit = nullptr;
    std::vector<::Object*> made;
    std::vector<GameObject*> objects;
};

TEST_F(SampleGIMetaPassTest, TheStandardShaderHasAMetaPassLast)
{
    const int32_t pass = FindGIMetaPass(MakeMaterial(standard, Vector4f(1, 1, 1, 1)));
    ASSERT_GE(pass, 0);
    EXPECT_EQ(pass, standard->GetRuntimeShader()->GetActiveSubShader()->GetPassCount() - 1);
    EXPECT_EQ(FindGIMetaPass(MakeMaterial(unlit, Vector4f(1, 1, 1, 1))), -1);
}

TEST_F(SampleGIMetaPassTest, ASampleMaterialsAlbedoIsItsColour)
{
    const float* c = samplecontent::kSampleMaterialColor;
    MeshRenderer* renderer = MakeRenderer(MakeMaterial(standard, Vector4f(c[0], c[1], c[2], 1)));
    const std::vector<uint8_t> image = Render(0, kGIMetaAlbedo, *renderer);
    ExpectLeftHalf(image, {int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f), 255});
    // Not the emission: the albedo pass never draws it.
    Material* red = MakeMaterial(standard, Vector4f(1, 0, 0, 1));
    red->SetColor(FastPropertyName::FromName("_EmissionColor"), Vector4f(0, 1, 0, 1));
    ExpectLeftHalf(Render(0, kGIMetaAlbedo, *MakeRenderer(red)), {255, 0, 0, 255});
}

TEST_F(SampleGIMetaPassTest, TheEmissivePassDrawsTheEmissionColour)
{
    Material* m = MakeMaterial(standard, Vector4f(1, 1, 1, 1));
    m->SetColor(FastPropertyName::FromName("_EmissionColor"), Vector4f(1.0f, 0.5f, 0.0f, 1));
    m->SetLightmapFlags(1); // real-time emission
    ExpectLeftHalf(Render(1, kGIMetaRealtimeEmissive, *MakeRenderer(m)), {255, 128, 0, 255});
}

TEST_F(SampleGIMetaPassTest, AMaterialWithoutAMetaPassTakesTheStandardDefault)
{
    // The unlit material is red, but its shader has no meta pass: "Standard"'s default material
    // (white) stands in.
    MeshRenderer* renderer = MakeRenderer(MakeMaterial(unlit, Vector4f(1, 0, 0, 1)));
    ExpectLeftHalf(Render(0, kGIMetaAlbedo, *renderer), {255, 255, 255, 255});
}
} // namespace samplegimeta_tests

namespace samplegimeta_tests
{
// The sample's debug shaders draw the GI debug view: the frame, the texture and the UV layout of
// a renderer whose second UV set covers the left half of its lightmap.
TEST_F(SampleGIMetaPassTest, TheSampleDebugShadersDrawTheGIDebugView)
{
    ASSERT_TRUE(WrittenDebug().ok);
    for (const samplecontent::SampleShader& s : samplecontent::SampleGIDebugShaders())
    {
        Shader* shader = ReadSampleShader(s.localID, WrittenDebug().path);
        ASSERT_NE(shader, nullptr) << s.name;
        ASSERT_TRUE(shader->IsSupported()) << s.name;
        EXPECT_STREQ(shader->GetName(), s.name);
    }
    Texture2D* texture = BuildSystemTexture(4, 4, kGITextureAlbedo);
    ASSERT_NE(texture, nullptr);
    made.push_back(texture);
    uint8_t* texels = texture->GetImageData()->GetLevelData(0, 0);
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t c[4] = {200, 60, 30, 255};
        std::memcpy(texels + i * 4, c, 4);
    }
    texture->UpdateImageData(false);
    MeshRenderer* renderer = MakeRenderer(MakeMaterial(standard, Vector4f(1, 1, 1, 1)));
    const int size = 32;
    RenderTexture* target = GetRenderBufferManagerPtr()->GetTempBuffer(size, size, 0, 0, 0, 1, 1, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->IsCreated() || target->Create());
    device->BeginFrame();
    RenderTexture::SetActive(target);
    device->SetViewport(RectInt(0, 0, size, size));
    const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->Clear(7, clear, 1.0f, 0);
    DrawDebugTexture(*texture, kGITextureAlbedo, renderer, 1, 1.0f);
    std::vector<uint8_t> image(size_t(size) * size * 4, 0);
    ImageReference reference(size, size, size * 4, kTexFormatARGB32, image.data());
    EXPECT_TRUE(device->ReadbackImage(reference, 0, 0, size, size, 0, 0));
    RenderTexture::SetActive(nullptr);
    device->EndFrame();
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(target);
    RemoveGIDebugDraw();
    // ARGB texels, rows from the bottom: the 22 x 22 texture from (5, 5) in a frame from (4, 4).
    auto expect = [&](int x, int y, const float rgb[3], const char* what) {
        const uint8_t* t = image.data() + (size_t(y) * size + x) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(t[1 + c]), int(rgb[c] * 255.0f + 0.5f), 3) << what << " at " << x << "," << y;
    };
    const float texel[3] = {200 / 255.0f, 60 / 255.0f, 30 / 255.0f}, outside[3] = {0, 0, 1};
    expect(4, 20, kGIDebugFrameColour, "frame");
    expect(8, 16, kGIDebugUVLayoutColour, "UV layout over the left half");
    expect(22, 16, texel, "texture on the right half");
    expect(29, 29, outside, "outside");
}
} // namespace samplegimeta_tests
