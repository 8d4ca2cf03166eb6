// Run-time shaders built from the sample's "Sample/Vertex Color" asset, applied with
// Pass::ApplyPass on the real OpenGL ES device (surfaceless Mesa) and read back: blend states,
// a depth write read from the material, keyword-selected variants and the error shader's
// programs for a variant that does not compile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/SubProgramBlob.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace shaderruntimedraw_tests
{
struct TempFile
{
    std::string folder, path;
    bool ok = false;
    TempFile()
    {
        char pattern[] = "/tmp/shaderruntimeXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
        path = folder + "/" + samplecontent::kSampleShadersFile;
    }
    ~TempFile()
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};
TempFile& Written()
{
    static TempFile file;
    return file;
}

// The shader asset with local identifier 2 ("Sample/Vertex Color"), program data of the
// running renderer.
Shader* ReadVertexColor()
{
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    Shader* shader = QUARN_NEW(Shader, kMemBaseObject)(kMemBaseObject);
    bool read = false;
    if (file->InitializeRead(Written().path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(2))
    {
        file->ReadObject(2, false, *shader);
        read = true;
    }
    file->Release();
    if (!read)
    {
        QUARN_DELETE(shader, kMemBaseObject);
        return nullptr;
    }
    return shader;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A variant of the device's program type with the given text and keywords.
ShaderSubProgram* MakeVariant(const std::string& source, int32_t type, const ShaderKeywordSet& keywords,
                              ShaderKit::Pass& pass)
{
    ShaderSubProgram* sub = QUARN_NEW(ShaderSubProgram, kMemShader)();
    sub->m_Source = source.c_str();
    sub->m_ShaderName = "Sample/Vertex Color";
    sub->m_GpuProgramType = type;
    sub->m_KeywordSet = keywords;
    sub->m_VertexChannelMask = 1;
    sub->m_TargetList = &pass.m_UsedPropertyIds;
    return sub;
}

struct Vertex
{
    float x, y, z;
    uint8_t r, g, b, a;
};

class ShaderRuntimeDraw : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 8;
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Written().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        SetRealGfxDevice(device);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        const Vertex v[3] = {{-1, -1, 0, 100, 60, 20, 255}, {3, -1, 0, 100, 60, 20, 255}, {-1, 3, 0, 100, 60, 20, 255}};
        GfxBufferDesc vd;
        std::memset(&vd, 0, sizeof(vd));
        vd.size = sizeof(v);
        vd.target = kGfxBufferTargetVertex;
        vertexBuffer = device->CreateBuffer(vd, v, 0);
        const uint16_t indices[3] = {0, 1, 2};
        GfxBufferDesc id = vd;
        id.size = sizeof(indices);
        id.target = kGfxBufferTargetIndex;
        indexBuffer = device->CreateBuffer(id, indices, 0);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[2] = {0, 12, 2, 4};
        declaration = device->GetVertexDeclaration(channels);

        Shader* asset = ReadVertexColor();
        ASSERT_NE(asset, nullptr);
        const SerializedPass& pass = asset->GetParsedForm()->m_SubShaders[0].m_Passes[0];
        const int32_t type = samplecontent::SampleShaderProgramType(Shader::GetCompilerPlatform(device->GetRenderer()));
        programType = type;
        for (const SerializedSubProgram& sub : pass.m_Programs[1].m_SubPrograms)
            if (sub.m_GpuProgramType == type)
            {
                const uint8_t* entry = nullptr;
                size_t size = 0;
                if (asset->GetProgramDataEntry(sub.m_BlobIndex, entry, size))
                {
                    std::unique_ptr<SerializedSubProgram, void (*)(SerializedSubProgram*)> parsed(
                        ParseSubProgramBlob(entry, entry + size),
                        [](SerializedSubProgram* p) { QUARN_DELETE(p, kMemShader); });
                    if (parsed)
                        source.assign(parsed->m_Code.begin(), parsed->m_Code.end());
                }
            }
        QUARN_DELETE(asset, kMemBaseObject);
        ASSERT_FALSE(source.empty());
    }
    void TearDown() override
    {
        shaders.clear();
        SetShaderRuntimeServices(ShaderRuntimeServices());
        if (device)
        {
            device->DeleteBuffer(vertexBuffer);
            device->DeleteBuffer(indexBuffer);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            SetRealGfxDevice(nullptr);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    struct RuntimeDeleter
    {
        void operator()(ShaderKit::RuntimeShader* s) const { QUARN_DELETE(s, kMemShader); }
    };

    // A shader of one subshader with `passCount` passes sharing a vertex and a fragment program
    // made of the given (keywords, text) variants.
    ShaderKit::RuntimeShader* MakeShader(int passCount, const std::vector<std::pair<const char*, std::string>>& variants)
    {
        ShaderKit::RuntimeShader* shader = QUARN_NEW(ShaderKit::RuntimeShader, kMemShader)();
        shader->m_Name = "Sample/Vertex Color";
        shaders.emplace_back(shader);
        ShaderKit::SubShader* sub = QUARN_NEW(ShaderKit::SubShader, kMemShader)();
        ShaderKit::Program* stages[2] = {QUARN_NEW(ShaderKit::Program, kMemShader)(kMemShader, 4, 1),
                                         QUARN_NEW(ShaderKit::Program, kMemShader)(kMemShader, 4, 2)};
        for (int p = 0; p < passCount; ++p)
        {
            ShaderKit::Pass* pass = QUARN_NEW(ShaderKit::Pass, kMemShader)();
            pass->m_Name = "P";
            if (p == 0)
                for (int s = 0; s < 2; ++s)
                    for (const auto& v : variants)
                    {
                        ShaderKeywordSet set;
                        ShaderKeywordSet::FromString(v.first, set);
                        stages[s]->AddSubProgram(MakeVariant(v.second, programType, set, *pass));
                    }
            pass->m_State.SetProgram(1, stages[0]);
            pass->m_State.SetProgram(2, stages[1]);
            pass->m_State.m_ZTest.val = 8.0f;
            pass->m_State.m_Blend[0].srcBlend.val = 1.0f; // one / zero: the colour as drawn
            pass->m_State.m_Blend[0].srcBlendAlpha.val = 1.0f;
            pass->m_State.m_Blend[0].writeMask.val = 15.0f;
            sub->AddPass(pass);
        }
        stages[0]->Release();
        stages[1]->Release();
        shader->m_SubShaders.push_back(sub);
        return shader;
    }

    void BeginFrame()
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        const float clear[4] = {0, 0, 0, 0};
        GfxDepthState depthWrite = {1, 8};
        device->SetDepthState(device->CreateDepthState(depthWrite));
        device->Clear(7, clear, 1.0f, 0);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->UpdateViewProjectionMatrix();
    }

    int32_t ApplyAndDraw(ShaderKit::Pass& pass, const ShaderPropertySheet* material, const ShaderPassContext& context,
                         int32_t stateKey = 0)
    {
        ShaderSubProgram* chosen[6];
        const int32_t channels = pass.ApplyPass(stateKey, material, context, nullptr, 0, nullptr, chosen);
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        range.indexCount = 3;
        range.vertexCount = 3;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x5);
        lastVertex = chosen[1];
        return channels;
    }

    std::vector<int> Pixel()
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        const size_t i = (size_t(kSize / 2) * kSize + size_t(kSize / 2)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 2) << "component " << i;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    std::string source;
    int32_t programType = 0;
    ShaderSubProgram* lastVertex = nullptr;
    std::vector<std::unique_ptr<ShaderKit::RuntimeShader, RuntimeDeleter>> shaders;
};

void SetAdditive(ShaderKit::Pass& pass)
{
    pass.m_State.m_Blend[0].srcBlend.val = 1.0f;
    pass.m_State.m_Blend[0].destBlend.val = 1.0f;
    pass.m_State.m_Blend[0].srcBlendAlpha.val = 1.0f;
    pass.m_State.m_Blend[0].destBlendAlpha.val = 1.0f;
    pass.m_State.m_Blend[0].writeMask.val = 15.0f;
}

// Two additive passes: the second passes the depth test only where the first did not write
// depth, and the first writes depth as the material's "_ZWrite" says.
TEST_F(ShaderRuntimeDraw, TwoAdditivePassesSumAndMaterialDepthWriteChangesKeyAndState)
{
    ShaderKit::RuntimeShader* shader = MakeShader(2, {{"", source}});
    ShaderKit::SubShader& sub = shader->GetSubShader(0);
    const int32_t zwrite = FastPropertyName::FromName("_ZWrite");
    ShaderKit::Pass& first = *sub.GetPass(0);
    ShaderKit::Pass& second = *sub.GetPass(1);
    SetAdditive(first);
    SetAdditive(second);
    first.m_State.m_ZWrite.name = zwrite;
    second.m_State.m_ZTest.val = 2.0f; // less
    // The shader takes the sheet's reference and outlives this scope (released in TearDown).
    ShaderPropertySheet* defaults = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    defaults->SetFloat(zwrite, 0.0f);
    shader->SetDefaultProperties(defaults);
    shader->FinishSetup("Sample/Vertex Color", nullptr, false);
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    ASSERT_EQ(shader->m_StatePropertyIds.size(), 1u);
    EXPECT_FALSE(first.m_State.m_ReadsUndeclaredProperties);
    shader->UpdateSelection(nullptr);

    ShaderPropertySheet noWrite(kMemShader), write(kMemShader);
    noWrite.SetFloat(zwrite, 0.0f);
    write.SetFloat(zwrite, 1.0f);
    const int32_t keyOff = ComputeStateKey(shader->m_StatePropertyIds, &noWrite, nullptr);
    const int32_t keyOn = ComputeStateKey(shader->m_StatePropertyIds, &write, nullptr);
    EXPECT_NE(keyOff, keyOn);
    shader->PrepareStateSets(keyOff, &noWrite, nullptr);
    shader->PrepareStateSets(keyOn, &write, nullptr);
    ASSERT_EQ(first.m_State.m_StateSets.size(), 2u);
    EXPECT_EQ(first.m_State.m_StateSets[0].depth->sourceState.depthWrite, 0);
    EXPECT_EQ(first.m_State.m_StateSets[1].depth->sourceState.depthWrite, 1);
    EXPECT_FALSE(shader->GetSubShader(0).GetPass(1)->m_State.EnsureStateSet(keyOn, &write, nullptr));

    ShaderPassContext context;
    BeginFrame();
    const int32_t channels = ApplyAndDraw(first, &noWrite, context, keyOff);
    EXPECT_NE(channels, -1);
    ApplyAndDraw(second, &noWrite, context, keyOff);
    ExpectColour(Pixel(), {200, 120, 40, 255});

    BeginFrame();
    ApplyAndDraw(first, &write, context, keyOn);
    ApplyAndDraw(second, &write, context, keyOn);
    ExpectColour(Pixel(), {100, 60, 20, 255});
    EXPECT_GE(device->GetFrameStats().appliedPasses, 4);
}

TEST_F(ShaderRuntimeDraw, KeywordsSelectTheMatchingVariant)
{
    const std::string green = Replace(source, "vs_COLOR0 = in_COLOR0;", "vs_COLOR0 = vec4(0.0, 1.0, 0.0, 1.0);");
    const std::string blue = Replace(source, "vs_COLOR0 = in_COLOR0;", "vs_COLOR0 = vec4(0.0, 0.0, 1.0, 1.0);");
    ASSERT_NE(green, source);
    ShaderKit::RuntimeShader* shader =
        MakeShader(1, {{"", source}, {"RT_GREEN", green}, {"RT_GREEN RT_BLUE", blue}});
    shader->FinishSetup("Sample/Vertex Color", nullptr, false);
    ShaderKit::Pass& pass = *shader->GetSubShader(0).GetPass(0);
    ShaderKit::Program& vertex = *pass.m_State.m_Programs[1];
    EXPECT_EQ(vertex.GetVariant(0)->GetGpuProgram(), nullptr); // created on first use

    struct Case
    {
        const char* keywords;
        std::vector<int> colour;
    };
    const Case cases[] = {{"", {100, 60, 20, 255}},
                          {"RT_GREEN", {0, 255, 0, 255}},
                          {"RT_GREEN RT_BLUE", {0, 0, 255, 255}},
                          {"RT_GREEN RT_OTHER", {0, 255, 0, 255}},
                          {"RT_BLUE", {100, 60, 20, 255}}};
    for (const Case& c : cases)
    {
        ShaderPassContext context;
        ShaderKeywordSet::FromString(c.keywords, context.keywords);
        BeginFrame();
        ApplyAndDraw(pass, nullptr, context);
        ExpectColour(Pixel(), c.colour);
        SCOPED_TRACE(c.keywords);
    }
    EXPECT_EQ(vertex.GetCacheEntryCount(), 5);
    EXPECT_NE(vertex.GetVariant(1)->GetGpuProgram(), nullptr);
}

struct RepairLog
{
    static std::vector<int32_t>& Kinds()
    {
        static std::vector<int32_t> kinds;
        return kinds;
    }
    static ShaderKit::RuntimeShader*& Error()
    {
        static ShaderKit::RuntimeShader* shader = nullptr;
        return shader;
    }
};

// A keyword variant that does not compile is excluded and the next best draws; a stage whose
// only variant fails leaves the pass unsupported and the error shader's programs draw.
TEST_F(ShaderRuntimeDraw, VariantsThatFailToCompileAreExcludedAndTheErrorShaderDraws)
{
    const std::string broken = Replace(source, "vs_COLOR0 = in_COLOR0;", "vs_COLOR0 = in_COLOR0 +;");
    const std::string magenta = Replace(source, "vs_COLOR0 = in_COLOR0;", "vs_COLOR0 = vec4(1.0, 0.0, 1.0, 1.0);");
    RepairLog::Kinds().clear();
    RepairLog::Error() = MakeShader(1, {{"", magenta}});
    RepairLog::Error()->UpdateSelection(nullptr);
    ShaderRuntimeServices services;
    services.getErrorShader = []() { return RepairLog::Error(); };
    services.queueRepair = [](Shader*, int32_t kind) { RepairLog::Kinds().push_back(kind); };
    SetShaderRuntimeServices(services);

    ShaderKit::RuntimeShader* partly = MakeShader(1, {{"", source}, {"RT_BROKEN", broken}});
    ShaderKit::Pass& pass = *partly->GetSubShader(0).GetPass(0);
    ShaderPassContext context;
    ShaderKeywordSet::FromString("RT_BROKEN", context.keywords);
    BeginFrame();
    ApplyAndDraw(pass, nullptr, context);
    ExpectColour(Pixel(), {100, 60, 20, 255});
    EXPECT_EQ(pass.m_State.m_Programs[1]->GetVariantCount(), 1); // removed
    EXPECT_TRUE(pass.m_State.HasExcludedSet(context.keywords));
    EXPECT_FALSE(pass.m_State.m_Unsupported);
    EXPECT_TRUE(RepairLog::Kinds().empty());

    ShaderKit::RuntimeShader* failing = MakeShader(1, {{"", broken}});
    ShaderKit::Pass& bad = *failing->GetSubShader(0).GetPass(0);
    BeginFrame();
    ApplyAndDraw(bad, nullptr, ShaderPassContext());
    ExpectColour(Pixel(), {255, 0, 255, 255});
    EXPECT_TRUE(bad.m_State.m_Unsupported);
    EXPECT_EQ(lastVertex, RepairLog::Error()->GetSubShader(0).GetPass(0)->m_State.m_Programs[1]->GetVariant(0));
    ASSERT_EQ(RepairLog::Kinds().size(), 1u);
    EXPECT_EQ(RepairLog::Kinds()[0], kShaderRepairRecheck);
    // The recheck repair then removes the subshader with its warning.
    failing->RemoveUnsupportedSubShaders();
    EXPECT_EQ(failing->GetSubShaderCount(), 0);
    failing->DeleteRemovedSubShaders();
}
} // namespace shaderruntimedraw_tests
