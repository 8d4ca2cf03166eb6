// The sample's shader assets as the generator writes them, loaded back headless: the file is
// read with the engine's serialized-file reader, the program data of the running OpenGL ES
// renderer unpacked, the variant's entry parsed, the program created on the real device and a
// triangle drawn whose pixels come back in the expected colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleStandardMeta.h"
#include "tools/sample/SampleGIDebugShaders.h"

namespace sampleshaders_tests
{
// The object model numbered once per program: the file records the shader class by number.
class SampleShadersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_OwnFileSystem = GetFileSystemPointer() == nullptr;
        if (m_OwnFileSystem)
            CreateFileSystem();
        CreateAsyncReadManager();
        InitializeObjectModelRuntime();
        // The scene helpers' file also holds textures and materials.
        RegisterTextureClasses();
        RegisterMaterialClass();
        RegisterAndNumberNativeClasses();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        InitShaderTags();
    }
    void TearDown() override
    {
        CleanupShaderTags();
        CleanupObjectModelRuntime();
        DestroyAsyncReadManager();
        if (m_OwnFileSystem)
            DestroyFileSystem();
    }

private:
    bool m_OwnFileSystem = false;
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SampleShadersEnvironment);

// The generated file in a folder of its own, removed at the end.
struct GeneratedFile
{
    std::string folder;
    std::string path;
    bool ok = false;
    GeneratedFile()
    {
        char pattern[] = "/tmp/sampleshadersXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
        path = folder + "/" + samplecontent::kSampleShadersFile;
    }
    ~GeneratedFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

GeneratedFile& Generated()
{
    static GeneratedFile file;
    return file;
}

struct ShaderDeleter
{
    void operator()(Shader* s) const { QUARN_DELETE(s, kMemBaseObject); }
};
typedef std::unique_ptr<Shader, ShaderDeleter> ShaderPtr;

// The shader at `localID`, read from the generated file (program data for the renderer that
// GetRealGfxDevice reports at that moment).
ShaderPtr LoadShader(long long localID)
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    ShaderPtr shader(QUARN_NEW(Shader, kMemBaseObject)(kMemBaseObject));
    bool read = false;
    const int opened = file->InitializeRead(Generated().path.c_str(), kSerializedFileCacheSize, 0);
    EXPECT_EQ(opened, 0) << Generated().path;
    EXPECT_TRUE(opened != 0 || file->IsAvailable(localID)) << localID;
    EXPECT_TRUE(opened != 0 || file->GetTypeOfObject(localID) == &TypeStorage::Shader);
    if (opened == 0 && file->IsAvailable(localID) && file->GetTypeOfObject(localID) == &TypeStorage::Shader)
    {
        // Answers whether the stored type tree was used (the file's tree matches the class's).
        EXPECT_FALSE(file->ReadObject(localID, false, *shader));
        read = true;
    }
    file->Release();
    return read ? std::move(shader) : ShaderPtr();
}

struct SubProgramDeleter
{
    void operator()(SerializedSubProgram* p) const { QUARN_DELETE(p, kMemShader); }
};
typedef std::unique_ptr<SerializedSubProgram, SubProgramDeleter> SubProgramPtr;

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};

class SampleShaderDraw : public graphics_tests::GfxTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    static const int kSize = 16;
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Generated().ok) << "the sample shaders were not written";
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

        // One triangle over the whole target: red vertices, texture coordinates 0.5.
        const Vertex v[3] = {{-1, -1, 0, 255, 0, 0, 255, 0.5f, 0.5f},
                             {3, -1, 0, 255, 0, 0, 255, 0.5f, 0.5f},
                             {-1, 3, 0, 255, 0, 0, 255, 0.5f, 0.5f}};
        const uint16_t indices[3] = {0, 1, 2};
        glesdraw_tests::CreateDrawBuffers(*device, v, sizeof(v), indices, sizeof(indices), vertexBuffer, indexBuffer);
        declaration = glesdraw_tests::DeclareVertex(*device, true, true);
    }
    void TearDown() override
    {
        if (device)
        {
            glesdraw_tests::ReleaseDrawObjects(*device, program, params, vertexBuffer, indexBuffer, backBuffer);
            SetRealGfxDevice(nullptr);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    // Loads the shader, finds the vertex variant the device runs, parses its entry and creates
    // its program; the parsed record is kept for the checks.
    void CreateProgram(long long localID)
    {
        ShaderPtr shader = LoadShader(localID);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->GetParsedForm(), nullptr);
        const SerializedShader& form = *shader->GetParsedForm();
        ASSERT_EQ(form.m_SubShaders.size(), 1u);
        ASSERT_EQ(form.m_SubShaders[0].m_Passes.size(), localID == samplecontent::kSampleStandardLocalID ? 2u : 1u);
        const SerializedPass& pass = form.m_SubShaders[0].m_Passes[0];
        ASSERT_TRUE(pass.IsSlotUsed(1) && pass.IsSlotUsed(2));
        const int32_t type = samplecontent::SampleShaderProgramType(Shader::GetCompilerPlatform(device->GetRenderer()));
        const SerializedSubProgram* variant = nullptr;
        for (const SerializedSubProgram& sub : pass.m_Programs[1].m_SubPrograms)
            if (sub.m_GpuProgramType == type && !IsGpuProgramTypeSkipped(sub.m_GpuProgramType))
                variant = &sub;
        ASSERT_NE(variant, nullptr) << "no vertex variant of type " << type;
        const uint8_t* entry = nullptr;
        size_t size = 0;
        // The lit shader has two more stages, its additive pass's.
        ASSERT_EQ(shader->GetProgramDataEntryCount(), localID == samplecontent::kSampleStandardLocalID ? 4u : 2u);
        ASSERT_TRUE(shader->GetProgramDataEntry(variant->m_BlobIndex, entry, size));
        EXPECT_EQ(GetSubProgramBlobType(entry, entry + size), type);
        parsed.reset(ParseSubProgramBlob(entry, entry + size));
        ASSERT_NE(parsed, nullptr);
        const std::string code(parsed->m_Code.begin(), parsed->m_Code.end());
        EXPECT_EQ(code, samplecontent::SampleShaderSource(localID, Shader::GetCompilerPlatform(device->GetRenderer())));
        GpuProgramCreateOutput output;
        output.shaderName = form.m_Name.c_str();
        program = device->CreateGpuProgram(parsed->m_GpuProgramType, code.c_str(), &output);
        params = output.parameters;
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsSupported());
    }

    void Draw(const uint8_t* blob)
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, blob);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        glesdraw_tests::SetIdentityViewProjection(*device);
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0xD);
    }
    std::vector<uint8_t> Pixel(int x, int y) { return glesdraw_tests::ReadPixel(*device, kSize, x, y); }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    SubProgramPtr parsed;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
};

void ExpectNear(const std::vector<uint8_t>& pixel, const std::vector<int>& expected)
{
    ASSERT_EQ(pixel.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(int(pixel[i]), expected[i], 2) << "component " << i;
}
} // namespace sampleshaders_tests

namespace sampleshaders_tests
{

TEST(SampleShaders, TheFileHoldsBothShadersWithEveryPlatform)
{
    ASSERT_TRUE(Generated().ok);
    for (const samplecontent::SampleShader& s : samplecontent::SampleShaders())
    {
        // No device: the first platform's data (GLSL ES 1.00) is unpacked.
        ShaderPtr shader = LoadShader(s.localID);
        ASSERT_NE(shader, nullptr) << s.name;
        EXPECT_STREQ(shader->GetName(), s.name);
        EXPECT_STREQ(shader->GetParsedForm()->m_Name.c_str(), s.name);
        EXPECT_TRUE(shader->IsBaked());
        const SerializedPass& pass = shader->GetParsedForm()->m_SubShaders[0].m_Passes[0];
        // The lit shader's base pass also has its SHADOWS_SCREEN, HIT_FLASH_ON and combined
        // variants per platform.
        const bool litBase = s.localID == samplecontent::kSampleStandardLocalID;
        EXPECT_EQ(pass.m_Programs[1].m_SubPrograms.size(), litBase ? 12u : 3u);
        EXPECT_EQ(pass.m_Programs[2].m_SubPrograms.size(), litBase ? 12u : 3u);
        EXPECT_EQ(shader->GetParsedForm()->m_SubShaders[0].m_Tags.tags.at(kShaderTagRenderType),
                  GetShaderTagID(core::string("Opaque")));
        // A vertex and a fragment entry per pass; the lit shader's additive and base passes have
        // a second pair each, their SHADOWS_DEPTH and SHADOWS_SCREEN variants, and the additive
        // and caster passes a third, their SHADOWS_CUBE variants.
        const auto& passes = shader->GetParsedForm()->m_SubShaders[0].m_Passes;
        const bool lit = s.localID == samplecontent::kSampleStandardLocalID;
        ASSERT_EQ(shader->GetProgramDataEntryCount(), 2u * passes.size() + (lit ? 12u : 0u));
        if (s.localID == samplecontent::kSampleStandardLocalID)
        {
            // The lit shader: its additive pass, its shadow caster from entries 4 and 5, its
            // deferred pass into the G-buffer from entries 6 and 7, then the legacy deferred
            // base and final passes from entries 12 to 15.
            ASSERT_EQ(passes.size(), 7u);
            // Last, the GI meta pass from entries 20 and 21.
            EXPECT_EQ(passes[6].m_Tags.tags.at(kShaderTagLightMode), GetShaderTagID(core::string("Meta")));
            EXPECT_EQ(passes[6].m_Programs[1].m_SubPrograms[0].m_BlobIndex, 20);
            EXPECT_EQ(passes[6].m_Programs[2].m_SubPrograms[0].m_BlobIndex, 21);
            EXPECT_EQ(passes[4].m_Tags.tags.at(kShaderTagLightMode), GetShaderTagID(core::string("PrepassBase")));
            EXPECT_EQ(passes[4].m_Programs[1].m_SubPrograms[0].m_BlobIndex, 12);
            EXPECT_EQ(passes[4].m_Programs[2].m_SubPrograms[0].m_BlobIndex, 13);
            EXPECT_EQ(passes[5].m_Tags.tags.at(kShaderTagLightMode), GetShaderTagID(core::string("PrepassFinal")));
            EXPECT_EQ(passes[5].m_Programs[1].m_SubPrograms[0].m_BlobIndex, 14);
            EXPECT_EQ(passes[5].m_Programs[2].m_SubPrograms[0].m_BlobIndex, 15);
            EXPECT_EQ(passes[2].m_Tags.tags.at(kShaderTagLightMode), GetShaderTagID(core::string("ShadowCaster")));
            EXPECT_EQ(passes[2].m_Programs[1].m_SubPrograms[0].m_BlobIndex, 4);
            EXPECT_EQ(passes[2].m_Programs[2].m_SubPrograms[0].m_BlobIndex, 5);
            EXPECT_EQ(passes[3].m_Tags.tags.at(kShaderTagLightMode), GetShaderTagID(core::string("Deferred")));
            EXPECT_EQ(passes[3].m_Programs[1].m_SubPrograms[0].m_BlobIndex, 6);
            EXPECT_EQ(passes[3].m_Programs[2].m_SubPrograms[0].m_BlobIndex, 7);
            // The additive pass's shadow variants: two more vertex and fragment programs per
            // platform, the spot light's from entries 9 and 8, the point light's from 22 and 23.
            ASSERT_EQ(passes[1].m_Programs[1].m_SubPrograms.size(), 3u * passes[3].m_Programs[1].m_SubPrograms.size());
            EXPECT_EQ(passes[1].m_Programs[1].m_SubPrograms[1].m_BlobIndex, 9);
            EXPECT_EQ(passes[1].m_Programs[2].m_SubPrograms[1].m_BlobIndex, 8);
            EXPECT_EQ(passes[1].m_Programs[1].m_SubPrograms[2].m_BlobIndex, 22);
            EXPECT_EQ(passes[1].m_Programs[2].m_SubPrograms[2].m_BlobIndex, 23);
            // The caster's point-light variant from entries 24 and 25.
            ASSERT_EQ(passes[2].m_Programs[1].m_SubPrograms.size(), 2u * passes[3].m_Programs[1].m_SubPrograms.size());
            EXPECT_EQ(passes[2].m_Programs[1].m_SubPrograms[1].m_BlobIndex, 24);
            EXPECT_EQ(passes[2].m_Programs[2].m_SubPrograms[1].m_BlobIndex, 25);
            // The base pass's screen-space shadow variant from entries 10 and 11.
            const size_t platforms = passes[1].m_Programs[1].m_SubPrograms.size() / 3u;
            EXPECT_EQ(passes[0].m_Programs[1].m_SubPrograms[platforms].m_BlobIndex, 10);
            EXPECT_EQ(passes[0].m_Programs[2].m_SubPrograms[platforms].m_BlobIndex, 11);
            // Then its hit-flash variants, alone (16, 17) and with the screen-space mask (18, 19).
            EXPECT_EQ(passes[0].m_Programs[1].m_SubPrograms[platforms + 1].m_BlobIndex, 16);
            EXPECT_EQ(passes[0].m_Programs[2].m_SubPrograms[platforms + 1].m_BlobIndex, 17);
            EXPECT_EQ(passes[0].m_Programs[1].m_SubPrograms[platforms + 2].m_BlobIndex, 18);
            EXPECT_EQ(passes[0].m_Programs[2].m_SubPrograms[platforms + 2].m_BlobIndex, 19);
        }
        else
            EXPECT_EQ(passes.size(), 1u);
        const uint8_t* entry = nullptr;
        size_t size = 0;
        ASSERT_TRUE(shader->GetProgramDataEntry(1, entry, size));
        EXPECT_EQ(GetSubProgramBlobType(entry, entry + size), 5);
        SubProgramPtr fragment(ParseSubProgramBlob(entry, entry + size));
        ASSERT_NE(fragment, nullptr);
        if (s.localID == 1)
        {
            ASSERT_EQ(fragment->m_TextureParams.size(), 1u);
            EXPECT_STREQ(fragment->m_TextureParams[0].m_Name.c_str(), "_MainTex");
            EXPECT_EQ(fragment->m_TextureParams[0].m_SamplerIndex, -1);
            EXPECT_EQ(shader->GetParsedForm()->m_PropInfo.m_Props.size(), 2u);
        }
    }
}

TEST_P(SampleShaderDraw, VertexColorDrawsTheVertexColour)
{
    CreateProgram(2);
    EXPECT_EQ(parsed->m_Channels.m_Channels.size(), 2u);
    EXPECT_EQ(parsed->m_MatrixParams.size(), 2u);
    Draw(nullptr);
    ExpectNear(Pixel(kSize / 2, kSize / 2), {255, 0, 0, 255});
    ExpectNear(Pixel(1, 1), {255, 0, 0, 255});
}

TEST_P(SampleShaderDraw, UnlitTextureDrawsTheTextureTimesTheColour)
{
    CreateProgram(1);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        texels[i] = 20;
        texels[i + 1] = 200;
        texels[i + 2] = 100;
        texels[i + 3] = 255;
    }
    device->UploadTexture2D(texture, 2, texels.data(), int(texels.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    // One level, no mipmaps: complete at every level of the API.
    GfxTextureSamplingParams sampling;
    std::memset(&sampling, 0, sizeof(sampling));
    sampling.dimension = 2;
    sampling.filterMode = 0;
    sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
    sampling.anisoLevel = 1;
    sampling.hasMipmaps = false;
    sampling.shadowCompare = 1;
    device->SetTextureSamplingParams(texture, sampling);
    // The material's values through the engine's own blob builder.
    ShaderPropertySheet sheet(kMemGfxDevice);
    const float color[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    sheet.SetVector(FastPropertyName::FromName("_Color"), color);
    sheet.SetTexture(FastPropertyName::FromName("_MainTex"), int32_t(texture), 2, 0);
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    bool missing = false;
    PrepareValues(*params, &sheet, nullptr, blob, nullptr, &missing);
    EXPECT_FALSE(missing);
    Draw(blob.data());
    ExpectNear(Pixel(kSize / 2, kSize / 2), {20, 100, 100, 255});
    device->DeleteTexture(texture);
}

TEST_P(SampleShaderDraw, ProjectorMultiplyShowsTheTexelAtTheProjectorsCoordinates)
{
    CreateProgram(samplecontent::kSampleProjectorShaderLocalID);
    EXPECT_EQ(parsed->m_MatrixParams.size(), 3u);
    // Four texels, one per quadrant of the projector's coordinates, point-sampled and clamped.
    const TextureID texture = device->CreateTextureID();
    const uint8_t texels[16] = {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255, 200, 200, 200, 255};
    device->UploadTexture2D(texture, 2, texels, int(sizeof(texels)), 2, 2, kTexFormatRGBA32, 1, 0, 0);
    GfxTextureSamplingParams sampling;
    std::memset(&sampling, 0, sizeof(sampling));
    sampling.dimension = 2;
    sampling.filterMode = 0;
    sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
    sampling.anisoLevel = 1;
    sampling.hasMipmaps = false;
    sampling.shadowCompare = 1;
    device->SetTextureSamplingParams(texture, sampling);
    ShaderPropertySheet sheet(kMemGfxDevice);
    sheet.SetTexture(FastPropertyName::FromName("_ShadowTex"), int32_t(texture), 2, 0);
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    bool missing = false;
    PrepareValues(*params, &sheet, nullptr, blob, nullptr, &missing);
    EXPECT_FALSE(missing);
    // The projector node's matrix: object space -1..1 onto texture coordinates 0..1. The node
    // puts it among the engine device's built-ins; this program has no engine device, so it is
    // applied over the bound values under the built-in's own id.
    Matrix4x4f projector;
    projector.SetIdentity();
    projector.Get(0, 0) = projector.Get(1, 1) = 0.5f;
    projector.Get(0, 3) = projector.Get(1, 3) = 0.5f;
    ShaderPropertySheet builtins(kMemGfxDevice);
    builtins.SetMatrix(FastPropertyName::FromName("quarn_Projector"), projector.m_Data);
    glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
    glesdraw_tests::SetPassProgram(*device, program, params, blob.data());
    device->SetShaderPropertiesCopied(builtins);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    glesdraw_tests::SetIdentityViewProjection(*device);
    const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
    const DrawBuffersRange range = glesdraw_tests::TriangleRange(3, 3);
    device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0xD);
    ExpectNear(Pixel(4, 4), {200, 0, 0, 255});
    ExpectNear(Pixel(12, 4), {0, 200, 0, 255});
    ExpectNear(Pixel(4, 12), {0, 0, 200, 255});
    ExpectNear(Pixel(12, 12), {200, 200, 200, 255});
    device->DeleteTexture(texture);

    // The pass multiplies what is drawn (destination colour times the texel) without writing depth.
    ShaderPtr shader = LoadShader(samplecontent::kSampleProjectorShaderLocalID);
    ASSERT_NE(shader, nullptr);
    const SerializedPass& pass = shader->GetParsedForm()->m_SubShaders[0].m_Passes[0];
    EXPECT_EQ(pass.m_State.rtBlend[0].srcBlend.val, 2.0f);
    EXPECT_EQ(pass.m_State.rtBlend[0].destBlend.val, 0.0f);
    EXPECT_EQ(pass.m_State.zWrite.val, 0.0f);
}

// The shadow programs: the lit shader (it reads the shadow map), its shadow-caster pass from the
// file's third and fourth entries, and the built-in screen-space shadow collector.
TEST_P(SampleShaderDraw, ShadowProgramsCompile)
{
    const uint32_t platform = Shader::GetCompilerPlatform(device->GetRenderer());
    const int32_t type = samplecontent::SampleShaderProgramType(platform);
    std::vector<std::string> sources;
    for (long long id : {samplecontent::kSampleStandardLocalID, samplecontent::kSampleScreenSpaceShadowsLocalID})
        sources.push_back(samplecontent::SampleShaderSource(id, platform));
    // The GI meta pass's programs and the GI debug view's shaders as well.
    sources.push_back(samplecontent::SampleStandardMetaSource(platform));
    for (const samplecontent::SampleShader& debug : samplecontent::SampleGIDebugShaders())
        sources.push_back(samplecontent::SampleGIDebugSource(debug.localID, platform));
    ShaderPtr standard = LoadShader(samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    const SerializedPass& caster = standard->GetParsedForm()->m_SubShaders[0].m_Passes[2];
    const SerializedSubProgram* variant = nullptr;
    for (const SerializedSubProgram& sub : caster.m_Programs[1].m_SubPrograms)
        if (sub.m_GpuProgramType == type)
            variant = &sub;
    ASSERT_NE(variant, nullptr);
    const uint8_t* entry = nullptr;
    size_t size = 0;
    ASSERT_TRUE(standard->GetProgramDataEntry(variant->m_BlobIndex, entry, size));
    SubProgramPtr parsedCaster(ParseSubProgramBlob(entry, entry + size));
    ASSERT_NE(parsedCaster, nullptr);
    sources.emplace_back(parsedCaster->m_Code.begin(), parsedCaster->m_Code.end());
    for (const std::string& code : sources)
    {
        GpuProgramCreateOutput output;
        output.shaderName = "ShadowProgram";
        GpuProgram* p = device->CreateGpuProgram(type, code.c_str(), &output);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsSupported()) << code;
        device->DestroyGpuProgram(p);
        if (output.parameters)
            DestroyGpuProgramParameters(output.parameters);
    }
}

// The OpenGL ES 2.0 and 3.0 renderer kinds, each with its own compiler platform and GLSL flavour
// (the headless context makes renderer 17 a desktop level, whose program types the sample
// does not carry).
INSTANTIATE_TEST_SUITE_P(Renderers, SampleShaderDraw, ::testing::Values(8, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Renderer" + std::to_string(info.param);
                         });
} // namespace sampleshaders_tests
