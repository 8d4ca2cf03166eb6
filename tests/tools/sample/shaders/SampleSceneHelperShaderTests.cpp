// The shadow and footprint shaders as the generator writes them, read back and run on the headless
// OpenGL ES device: a footprint quad whose second texture channel holds (expiry, fade-out) as the
// footprint mesh writes it is drawn whole before its expiry, half transparent half-way through
// its fade-out and not at all after it, by the engine's built-in time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/ShaderTimeValues.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tools/sample/SampleSceneHelpers.h"

namespace samplescenehelpershader_tests
{
namespace sc = samplecontent;

// The generated file in a folder of its own, removed at the end.
struct HelperFile
{
    std::string folder;
    std::string path;
    bool ok = false;
    HelperFile()
    {
        char pattern[] = "/tmp/samplehelpersXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        // The materials name their textures and shaders through the persistent manager.
        if (GetPersistentManagerPtr() == nullptr)
            CreatePersistentManager();
        ok = sc::WriteSampleSceneHelperAssets(folder);
        path = folder + "/" + sc::kSampleSceneHelpersFile;
    }
    ~HelperFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

HelperFile& Helpers()
{
    static HelperFile file;
    return file;
}

struct HelperShaderDeleter
{
    void operator()(Shader* s) const { QUARN_DELETE(s, kMemBaseObject); }
};
typedef std::unique_ptr<Shader, HelperShaderDeleter> HelperShaderPtr;

HelperShaderPtr ReadHelperShader(long long localID)
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    HelperShaderPtr shader(QUARN_NEW(Shader, kMemBaseObject)(kMemBaseObject));
    bool read = false;
    if (file->InitializeRead(Helpers().path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID) &&
        file->GetTypeOfObject(localID) == &TypeStorage::Shader)
    {
        file->ReadObject(localID, false, *shader);
        read = true;
    }
    file->Release();
    return read ? std::move(shader) : HelperShaderPtr();
}

struct HelperSubProgramDeleter
{
    void operator()(SerializedSubProgram* p) const { QUARN_DELETE(p, kMemShader); }
};

// Position, first and second texture coordinates.
struct FootprintVertex
{
    float x, y, z;
    float u, v;
    float expiry, fadeOut;
};

TEST(SampleSceneHelperAssets, TheFileHoldsTheShadersTexturesAndMaterialsInOrder)
{
    ASSERT_TRUE(Helpers().ok);
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->InitializeRead(Helpers().path.c_str(), kSerializedFileCacheSize, 0), 0);
    const struct
    {
        long long local;
        const Type* type;
    } kObjects[] = {{sc::kSampleBlobShadowShaderLocalID, &TypeStorage::Shader},
                    {sc::kSampleFootprintShaderLocalID, &TypeStorage::Shader},
                    {sc::kSampleBlobShadowTextureLocalID, &TypeStorage::Texture2D},
                    {sc::kSampleFootprintTextureLocalID, &TypeStorage::Texture2D},
                    {sc::kSampleBlobShadowMaterialLocalID, &TypeStorage::Material},
                    {sc::kSampleFootprintMaterialLocalID, &TypeStorage::Material}};
    for (const auto& o : kObjects)
    {
        EXPECT_TRUE(file->IsAvailable(o.local)) << o.local;
        EXPECT_EQ(file->GetTypeOfObject(o.local), o.type) << o.local;
    }
    file->Release();
    // Both shaders blend over the ground in the transparent queue without writing depth.
    for (long long id : {sc::kSampleBlobShadowShaderLocalID, sc::kSampleFootprintShaderLocalID})
    {
        HelperShaderPtr shader = ReadHelperShader(id);
        ASSERT_NE(shader, nullptr);
        const SerializedShader& form = *shader->GetParsedForm();
        EXPECT_EQ(form.m_Name, id == sc::kSampleFootprintShaderLocalID ? "Sample/Footprint Fade" : "Sample/Blob Shadow");
        ASSERT_EQ(form.m_SubShaders.size(), 1u);
        const SerializedPass& pass = form.m_SubShaders[0].m_Passes[0];
        EXPECT_EQ(pass.m_State.rtBlend[0].srcBlend.val, 5.0f);
        EXPECT_EQ(pass.m_State.rtBlend[0].destBlend.val, 10.0f);
        EXPECT_EQ(pass.m_State.zWrite.val, 0.0f);
        const auto queue = form.m_SubShaders[0].m_Tags.tags.find(GetShaderTagID(core::string("Queue")));
        ASSERT_NE(queue, form.m_SubShaders[0].m_Tags.tags.end());
        EXPECT_EQ(queue->second, GetShaderTagID(core::string("Transparent")));
    }
    // The textures carry their shapes in alpha: the shadow darkest in its middle and clear at its
    // corners, the footprint's sole covered and the gap between sole and heel open.
    int32_t size = 0;
    const std::vector<uint8_t> shadow = sc::SampleSceneHelperTexels(sc::kSampleBlobShadowTextureLocalID, size);
    ASSERT_EQ(size, 32);
    EXPECT_GT(shadow[(16 * 32 + 16) * 4 + 3], 250);
    EXPECT_EQ(shadow[3], 0);
    const std::vector<uint8_t> print = sc::SampleSceneHelperTexels(sc::kSampleFootprintTextureLocalID, size);
    EXPECT_EQ(print[(9 * 32 + 16) * 4 + 3], 255);
    EXPECT_EQ(print[(19 * 32 + 16) * 4 + 3], 0);
    EXPECT_EQ(print[(25 * 32 + 16) * 4 + 3], 255);
}

class FootprintShaderDraw : public graphics_tests::GfxTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    static const int kSize = 16;
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Helpers().ok) << "the scene helper assets were not written";
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(GetParam()));
        ASSERT_NE(device, nullptr);
        SetRealGfxDevice(device);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
    }
    void TearDown() override
    {
        if (device)
        {
            if (texture != 0)
                device->DeleteTexture(texture);
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            SetRealGfxDevice(nullptr);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    // The footprint shader's variant for this device, from the generated file.
    void CreateProgram()
    {
        HelperShaderPtr shader = ReadHelperShader(sc::kSampleFootprintShaderLocalID);
        ASSERT_NE(shader, nullptr);
        const SerializedPass& pass = shader->GetParsedForm()->m_SubShaders[0].m_Passes[0];
        const int32_t type = sc::SampleShaderProgramType(Shader::GetCompilerPlatform(device->GetRenderer()));
        const SerializedSubProgram* variant = nullptr;
        for (const SerializedSubProgram& sub : pass.m_Programs[1].m_SubPrograms)
            if (sub.m_GpuProgramType == type)
                variant = &sub;
        ASSERT_NE(variant, nullptr);
        // The second texture channel reaches the vertex stage.
        EXPECT_EQ(variant->m_Channels.m_Channels.size(), 3u);
        const uint8_t* entry = nullptr;
        size_t size = 0;
        ASSERT_TRUE(shader->GetProgramDataEntry(variant->m_BlobIndex, entry, size));
        std::unique_ptr<SerializedSubProgram, HelperSubProgramDeleter> parsed(ParseSubProgramBlob(entry, entry + size));
        ASSERT_NE(parsed, nullptr);
        const std::string code(parsed->m_Code.begin(), parsed->m_Code.end());
        EXPECT_EQ(code, sc::SampleSceneHelperShaderSource(sc::kSampleFootprintShaderLocalID,
                                                          Shader::GetCompilerPlatform(device->GetRenderer())));
        GpuProgramCreateOutput output;
        output.shaderName = "Sample/Footprint Fade";
        program = device->CreateGpuProgram(parsed->m_GpuProgramType, code.c_str(), &output);
        params = output.parameters;
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsSupported()) << code;
    }

    // One footprint quad over the middle of the target (half of it), laid with this expiry.
    void MakeQuad(float expiry, float fadeOut)
    {
        const FootprintVertex v[4] = {{-0.5f, 0.5f, 0, 0, 0, expiry, fadeOut},
                                      {0.5f, 0.5f, 0, 1, 0, expiry, fadeOut},
                                      {-0.5f, -0.5f, 0, 0, 1, expiry, fadeOut},
                                      {0.5f, -0.5f, 0, 1, 1, expiry, fadeOut}};
        // The footprint mesh's two triangles of a quad.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[3] = {0, 12, 0, 2};
        channels[4] = {0, 20, 0, 2};
        declaration = device->GetVertexDeclaration(channels);
    }

    // The material's texture: the generated footprint, white where it covers.
    void MakeTexture()
    {
        texture = device->CreateTextureID();
        int32_t size = 0;
        const std::vector<uint8_t> texels = sc::SampleSceneHelperTexels(sc::kSampleFootprintTextureLocalID, size);
        device->UploadTexture2D(texture, 2, texels.data(), int(texels.size()), size, size, kTexFormatRGBA32, 1, 0, 0);
        GfxTextureSamplingParams sampling;
        std::memset(&sampling, 0, sizeof(sampling));
        sampling.dimension = 2;
        sampling.filterMode = 0;
        sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
        sampling.anisoLevel = 1;
        sampling.hasMipmaps = false;
        sampling.shadowCompare = 1;
        device->SetTextureSamplingParams(texture, sampling);
    }

    // The alpha written at the sole's middle and beside the quad, with the level time at `now`
    // (the built-in time goes into the values with the material's colour and texture).
    std::pair<int, int> DrawAt(float now)
    {
        SetShaderTimeValuesOn(*device, now, 0.02f, 0.02f);
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        ShaderPropertySheet sheet(kMemGfxDevice);
        const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        sheet.SetVector(FastPropertyName::FromName("_Color"), color);
        sheet.SetTexture(FastPropertyName::FromName("_MainTex"), int32_t(texture), 2, 0);
        PrepareValues(*params, &sheet, nullptr, blob, nullptr, nullptr);
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, blob.data());
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        glesdraw_tests::SetIdentityViewProjection(*device);
        const VertexStreamSource stream = {vertexBuffer, sizeof(FootprintVertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x19);
        const std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
        // Texture v runs down the quad: the sole (v about 0.33) lies in the upper rows.
        const size_t sole = (size_t(10) * kSize + size_t(kSize / 2)) * 4;
        const size_t outside = (size_t(1) * kSize + size_t(1)) * 4;
        return {int(pixels[sole + 3]), int(pixels[outside + 3])};
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    TextureID texture = 0;
};

TEST_P(FootprintShaderDraw, AFootprintIsDrawnThenFadesByItsSecondChannelAndIsGone)
{
    CreateProgram();
    // Laid at t = 2 with a duration of 5 and a fade-out of 1: the mesh writes (7, 1).
    MakeQuad(7.0f, 1.0f);
    MakeTexture();
    const std::pair<int, int> drawn = DrawAt(2.5f);
    EXPECT_NEAR(drawn.first, 255, 2);
    EXPECT_EQ(drawn.second, 0);
    // Still whole up to its expiry.
    EXPECT_NEAR(DrawAt(6.9f).first, 255, 2);
    // Half-way through the fade-out.
    EXPECT_NEAR(DrawAt(7.5f).first, 128, 3);
    // Gone once the fade-out is over, and later still.
    EXPECT_EQ(DrawAt(8.0f).first, 0);
    EXPECT_EQ(DrawAt(40.0f).first, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FootprintShaderDraw, ::testing::Values(8, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Renderer" + std::to_string(info.param);
                         });
} // namespace samplescenehelpershader_tests
