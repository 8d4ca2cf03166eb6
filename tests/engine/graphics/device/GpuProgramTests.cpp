// GPU program creation by type, the shader-text helpers, parameter records with their values
// blobs, and the vertex declaration cache.
#include <thread>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/VertexDeclarationCache.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace gpuprogram_tests
{
using graphics_tests::GfxLogCapture;

const char* const kUnrecognised = "GpuProgram creation error: shader program type is unrecognised. You might have a "
                                  "precompiled shader asset from an old Quarn version.";

class FakeProgram : public GpuProgram
{
public:
    explicit FakeProgram(int32_t type) : type(type) {}
    int32_t type;
};

int g_GlslCalls = 0;
int g_MetalCalls = 0;
GpuProgram* MakeGlsl(int32_t type, const char*, GpuProgramCreateOutput&)
{
    ++g_GlslCalls;
    return QUARN_NEW(FakeProgram, kMemGfxDevice)(type);
}
GpuProgram* MakeMetal(int32_t type, const char*, GpuProgramCreateOutput&)
{
    ++g_MetalCalls;
    return QUARN_NEW(FakeProgram, kMemGfxDevice)(type);
}

int32_t NameId(const char* name)
{
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

class GpuProgramTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        g_GlslCalls = g_MetalCalls = 0;
        GpuProgramFactories f;
        f.createGlsl = MakeGlsl;
        f.createMetal = MakeMetal;
        SetGpuProgramFactories(f);
        GLESCapsData& gles = GetGLESCapsData(GetGraphicsCaps());
        gles.supportedGpuProgramTypes[0] = 4;
        gles.supportedGpuProgramTypes[1] = 3;
        gles.supportedGpuProgramTypeCount = 2;
        NameId("_Color");
    }
    void TearDown() override
    {
        SetGpuProgramFactories(GpuProgramFactories());
        GfxTest::TearDown();
    }
};

TEST_F(GpuProgramTest, CreationDispatchesByTypeAndRenderer)
{
    struct Case
    {
        int32_t renderer;
        int32_t type;
        bool created;
        bool warning;
    };
    const Case cases[] = {
        {kGfxRendererGLES3, 1, false, false},  {kGfxRendererGLES3, 4, true, false},
        {kGfxRendererGLES2, 3, true, false},   {kGfxRendererGLCore, 4, true, false},
        {kGfxRendererGLES3, 5, false, false}, // not among the caps' types
        {kGfxRendererMetal, 4, false, false},  {kGfxRendererNone, 4, false, false},
        {kGfxRendererGLES3, 9, false, false},  {kGfxRendererGLES3, 22, false, false},
        {kGfxRendererMetal, 23, true, false},  {kGfxRendererMetal, 24, true, false},
        {kGfxRendererGLES3, 23, false, false}, {kGfxRendererMetal, 25, false, false},
        {kGfxRendererMetal, 30, false, true},  {kGfxRendererGLES3, 0, false, true},
        {kGfxRendererGLES3, -7, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " type " << c.type);
        GfxLogCapture log;
        RecordingGfxDevice device(c.renderer);
        GpuProgramCreateOutput output;
        output.bindingGroups[1][2] = 7;
        GpuProgram* program = device.CreateGpuProgram(c.type, "src", &output);
        EXPECT_EQ(program != nullptr, c.created);
        EXPECT_EQ(GfxLogCapture::Count(kUnrecognised), c.warning ? 1 : 0);
        if (program != nullptr)
        {
            EXPECT_EQ(static_cast<FakeProgram*>(program)->type, c.type);
            // Metal programs take the output record's binding groups.
            EXPECT_EQ(program->m_BindingGroups[1][2], c.type >= 23 ? 7 : -1);
            EXPECT_TRUE(program->IsSupported());
            device.DestroyGpuProgram(program);
        }
    }
    EXPECT_EQ(g_GlslCalls, 3);
    EXPECT_EQ(g_MetalCalls, 2);
}

TEST_F(GpuProgramTest, ProgramBaseDefaultsAndMissingFactories)
{
    FakeProgram p(2);
    EXPECT_EQ(p.m_ID, -1);
    EXPECT_FALSE(p.m_NotSupported);
    EXPECT_FALSE(p.m_SecondFlag);
    EXPECT_EQ(p.m_Value, 1);
    EXPECT_EQ(p.m_BindingGroups[0][0], -1);
    p.m_NotSupported = true;
    EXPECT_FALSE(p.IsSupported());
    // Without a registered back end the supported types still yield no program, silently.
    SetGpuProgramFactories(GpuProgramFactories());
    GfxLogCapture log;
    EXPECT_EQ(CreateGpuProgramForRenderer(kGfxRendererGLES3, 4, "", nullptr), nullptr);
    EXPECT_EQ(CreateGpuProgramForRenderer(kGfxRendererMetal, 23, "", nullptr), nullptr);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

TEST_F(GpuProgramTest, SkippedTypesFollowTheRenderer)
{
    struct Case
    {
        int32_t renderer;
        int32_t type;
        bool skipped;
    };
    const Case cases[] = {
        {kGfxRendererNone, 1, false},   {kGfxRendererNone, 23, false},  {kGfxRendererNone, 9, false},
        {kGfxRendererGLES3, 1, true},   {kGfxRendererGLES3, 4, false},  {kGfxRendererGLES3, 5, true},
        {kGfxRendererMetal, 4, true},   {kGfxRendererGLES3, 12, true},  {kGfxRendererGLES3, 23, true},
        {kGfxRendererMetal, 23, false}, {kGfxRendererMetal, 24, false}, {kGfxRendererMetal, 25, true},
        {kGfxRendererMetal, 40, false}, {kGfxRendererGLES3, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGpuProgramTypeSkippedOnRenderer(c.renderer, c.type), c.skipped)
            << "renderer " << c.renderer << " type " << c.type;
    // Without a device the renderer counts as 4: nothing is skipped.
    EXPECT_FALSE(IsGpuProgramTypeSkipped(1));
}

TEST(ShaderSectionTest, NestedBlocksAndTheRest)
{
    const core::string source("head\n#ifdef VERTEX\nA\n#if X\nB\n#endif\nC\n#endif\nmid\n#ifdef FRAGMENT\nF\n#endif\n"
                              "tail\n");
    core::string rest;
    EXPECT_STREQ(ExtractShaderSection("VERTEX", source, &rest).c_str(), "\nA\n#if X\nB\n#endif\nC\n");
    EXPECT_STREQ(rest.c_str(), "head\nmid\n#ifdef FRAGMENT\nF\n#endif\ntail\n");
    EXPECT_STREQ(ExtractShaderSection("FRAGMENT", source, nullptr).c_str(), "\nF\n");
}

TEST(ShaderSectionTest, SectionsAreFoundByWholeNameAndAppended)
{
    core::string rest("stale");
    // VERTEXLIGHT is not VERTEX: the character after the marker is not white space.
    const core::string onlyLight("#ifdef VERTEXLIGHT\nx\n#endif\n");
    EXPECT_TRUE(ExtractShaderSection("VERTEX", onlyLight, &rest).empty());
    EXPECT_STREQ(rest.c_str(), onlyLight.c_str());
    // Two sections of one name are joined; the rest keeps what lies between them.
    const core::string two("a#ifdef V\tone#endif\nb#ifdef V two#endif!c");
    EXPECT_STREQ(ExtractShaderSection("V", two, &rest).c_str(), "\tone two");
    EXPECT_STREQ(rest.c_str(), "abc");
}

TEST(ShaderSectionTest, UnterminatedAndTruncatedTextsStayInside)
{
    struct Case
    {
        const char* text;
        const char* section;
        const char* rest;
    };
    const Case cases[] = {
        {"#ifdef VERTEX", "", "#ifdef VERTEX"},                                   // marker at the very end
        {"x#ifdef VERTEX\nbody", "", "x#ifdef VERTEX\nbody"},                     // unterminated
        {"#ifdef VERTEX\n#if A\n#endif\n", "", "#ifdef VERTEX\n#if A\n#endif\n"}, // depth never 0
        {"#ifdef VERTEX x#endif", " x", ""},                                      // nothing after #endif
        {"#ifdef VERTEX x#endif\n", " x", ""},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        core::string rest;
        // Copy to a buffer of exactly the text's length, so a read past it is caught.
        const size_t n = std::strlen(c.text);
        std::vector<char> exact(c.text, c.text + n);
        EXPECT_STREQ(ExtractShaderSection("VERTEX", exact.data(), n, &rest).c_str(), c.section) << c.text;
        EXPECT_STREQ(rest.c_str(), c.rest) << c.text;
    }
    EXPECT_TRUE(ExtractShaderSection("VERTEX", nullptr, 10, nullptr).empty());
}

TEST(ShaderSectionTest, TextsOfMarkerPiecesStayInsideAndSplitCleanly)
{
    // Texts glued from marker pieces, cut at every length: whatever the nesting, the sections
    // and the rest are disjoint pieces of the text, and no section means the rest is the text.
    const char* const pieces[] = {"#ifdef VERTEX", "#ifdef VERTEX\n", "#if", "#endif", "\n", " ", "x", "#ifdef V"};
    uint32_t seed = 12345;
    for (int round = 0; round < 400; ++round)
    {
        std::string text;
        const int n = int(seed % 12);
        for (int i = 0; i < n; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % 8];
        }
        seed = seed * 1103515245u + 12345u;
        for (size_t cut = 0; cut <= text.size(); ++cut)
        {
            std::vector<char> exact(text.begin(), text.begin() + std::ptrdiff_t(cut));
            core::string rest;
            const core::string section = ExtractShaderSection("VERTEX", exact.data(), cut, &rest);
            ASSERT_LE(section.size() + rest.size(), cut) << text.substr(0, cut);
            if (section.empty())
            {
                ASSERT_EQ(std::string(rest.c_str(), rest.size()), text.substr(0, cut));
            }
        }
    }
}

TEST(ShaderSectionTest, ArrayParameterNames)
{
    struct Case
    {
        const char* name;
        int arraySize;
        bool array;
        bool endsWithIndex;
    };
    const Case cases[] = {
        {"_Lights[0]", 1, true, true}, {"_Lights", 1, false, false}, {"_Lights", 4, true, false},
        {"a[0]", 1, true, true},       {"[0]", 1, false, false},     {"", 2, true, false},
        {"x[1]", 1, false, false},     {"[0", 0, false, false},
    };
    for (const Case& c : cases)
    {
        bool ends = !c.endsWithIndex;
        EXPECT_EQ(IsArrayParameterName(c.name, std::strlen(c.name), c.arraySize, &ends), c.array) << c.name;
        EXPECT_EQ(ends, c.endsWithIndex) << c.name;
    }
    EXPECT_FALSE(IsArrayParameterName(nullptr, 8, 1, nullptr));
}

// --- Parameter records and blobs -------------------------------------------------------------

struct BlobReader
{
    const uint8_t* p;
    const uint8_t* end;
    uint32_t Word()
    {
        EXPECT_LE(p + 4, end);
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    float Float()
    {
        uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

TEST_F(GpuProgramTest, FinishSortsByKindAndSizesTheBlob)
{
    GpuProgramCreateOutput output;
    GpuProgramUsedNames used;
    GpuProgramParameters* params = CreateGpuProgramParameters(output);
    ASSERT_EQ(output.parameters, params);
    AddMatrixParam(*params, "_M", 0, 2, 0, 4, 4, -1, &used);
    AddVectorParam(*params, "_V", 1, 0, 0, 4, -1, &used);
    AddVectorParam(*params, "_S", 2, 3, 0, 1, -1, &used);
    const int32_t cb = AddConstantBuffer(*params, "CB", 64, 0, &used);
    AddVectorParam(*params, "_InCB", 0, 1, 0, 4, cb, &used);
    AddVectorParam(*params, "_Lost", 0, 1, 0, 4, 9, &used); // no such buffer: refused
    AddBufferParamToConstantBuffer(*params, "Bound", 3, 0, 0, &used);
    AddTextureParam(*params, "_MainTex", 0, 1, &used);
    AddBufferParam(*params, "_Buf", 5, 0, 0, &used);
    // Per-draw built-ins: object-to-world only in its slot, the view matrix in both.
    AddMatrixParam(*params, "_Object2World", 8, 1, 0, 4, 4, -1, &used);
    AddMatrixParam(*params, "quarn_MatrixV", 9, 1, 0, 4, 4, -1, &used);
    FinishParams(*params);

    const dynamic_array<GpuProgramValueParam>& values = params->GetValueParams();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].nameId, NameId("_S"));
    EXPECT_EQ(values[1].nameId, NameId("_V"));
    EXPECT_EQ(values[2].nameId, NameId("_M"));
    EXPECT_EQ(values[3].nameId, NameId("quarn_MatrixV"));
    EXPECT_EQ(values[3].flags, kGpuParamMatrix | kGpuParamBuiltinMatrixSlot);
    EXPECT_EQ(params->GetKindCount(kGpuParamKindScalar), 1);
    EXPECT_EQ(params->GetKindCount(kGpuParamKindVector), 1);
    EXPECT_EQ(params->GetKindCount(kGpuParamKindMatrix), 2);
    EXPECT_EQ(params->GetBuiltinMatrixSlot(0).location, 8);
    EXPECT_EQ(params->GetBuiltinMatrixSlot(2).location, 9);
    EXPECT_EQ(params->GetBuiltinMatrixSlot(1).location, -1);
    ASSERT_EQ(params->GetConstantBuffers().size(), 2u);
    EXPECT_EQ(params->GetConstantBuffers()[0].values.size(), 1u);
    EXPECT_EQ(params->GetConstantBuffers()[1].boundBuffer, 2);

    // Globals: (4+12) + (4+16) + (4+128) + (4+64) + 4; CB: 4+16+4; bound CB 4; two slots
    // 40; one texture 12; one buffer... two buffer params 16; counts 12.
    EXPECT_EQ(params->GetValuesSize(), 16 + 20 + 132 + 68 + 4 + 24 + 4 + 40 + 12 + 16 + 12);

    // Used names: ordinary and unresolved names, never the built-ins.
    EXPECT_TRUE(used.Contains(NameId("_M")));
    EXPECT_TRUE(used.Contains(NameId("CB")));
    EXPECT_TRUE(used.Contains(NameId("_MainTex")));
    EXPECT_FALSE(used.Contains(NameId("quarn_MatrixV")));
    DestroyGpuProgramParameters(params);
}

TEST_F(GpuProgramTest, PrepareValuesWritesTheBlobAndPatches)
{
    // Built-ins resolve from the global device.
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(2); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                              { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    device->GetStateForWrite().builtinVectors[38][0] = 5.0f;

    GpuProgramParameters params;
    AddVectorParam(params, "_Color", 0, 1, 0, 4, -1, nullptr);
    AddVectorParam(params, "_Arr", 1, 3, 0, 4, -1, nullptr);
    AddVectorParam(params, "_Missing", 2, 1, 0, 4, -1, nullptr);
    AddVectorParam(params, "_ProjectionParams", 3, 1, 0, 4, -1, nullptr);
    AddVectorParam(params, "_Glossiness", 4, 1, 0, 1, -1, nullptr);
    const int32_t cb = AddConstantBuffer(params, "Bound", 0, 1, nullptr);
    (void)cb;
    AddTextureParam(params, "_MainTex", 2, 3, nullptr);
    AddTextureParam(params, "_Absent", 4, 5, nullptr);
    AddBufferParam(params, "_Data", 6, 0, 0, nullptr);
    params.GetSlotParamsForWrite().push_back(0x1122334455667788ull);
    FinishParams(params);

    ShaderPropertySheet a(kMemDefault), b(kMemDefault);
    const float color[4] = {1, 2, 3, 4};
    a.SetVector(NameId("_Color"), color);
    const float arr[8] = {10, 11, 12, 13, 20, 21, 22, 23};
    b.SetArray(NameId("_Arr"), kShaderPropVector, arr, 2); // two of three elements
    b.SetFloat(NameId("_Glossiness"), 0.5f);
    b.SetTexture(NameId("_MainTex"), 77, 2, 0);
    b.SetBuffer(NameId("_Data"), 99);

    dynamic_array<uint8_t> blob;
    blob.push_back(0xAB); // the blob is appended to
    GpuProgramPatchLists patches;
    bool missing = false;
    PrepareValues(params, &a, &b, blob, &patches, &missing);
    EXPECT_TRUE(missing);
    EXPECT_EQ(blob[0], 0xAB);

    BlobReader r{blob.data() + 1, blob.data() + blob.size()};
    EXPECT_EQ(r.Word(), 1u << 16 | 0u); // scalar first
    EXPECT_EQ(r.Float(), 0.5f);
    EXPECT_EQ(r.Word(), 1u << 16 | 1u);
    for (float f : color)
        EXPECT_EQ(r.Float(), f);
    EXPECT_EQ(r.Word(), 3u << 16 | 2u);
    for (float f : arr)
        EXPECT_EQ(r.Float(), f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.Float(), 0.0f); // the third element nobody supplies
    EXPECT_EQ(r.Word(), 1u << 16 | 3u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.Float(), 0.0f); // missing
    EXPECT_EQ(r.Word(), 1u << 16 | 4u);
    EXPECT_EQ(r.Float(), 5.0f); // built-in vector 38
    r.p += 12;
    EXPECT_EQ(r.Word(), 0xFFFFu);
    EXPECT_EQ(r.Word(), 0xFFFFu); // the bound constant buffer
    const uint8_t* textures = r.p;
    EXPECT_EQ(r.Word(), 2u);
    EXPECT_EQ(r.Word(), 77u);
    EXPECT_EQ(r.Word(), 2u);
    EXPECT_EQ(r.Word(), 3u);
    EXPECT_EQ(r.Word(), 0u); // absent: the missing-texture record
    EXPECT_EQ(r.Word(), 4u);
    EXPECT_EQ(r.Word(), 5u);
    EXPECT_EQ(r.Word(), 6u);
    EXPECT_EQ(r.Word(), 99u);
    EXPECT_EQ(r.Word(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Word(), 0u);
    EXPECT_EQ(r.Word(), 1u);
    EXPECT_EQ(r.Word(), 0x55667788u);
    EXPECT_EQ(r.Word(), 0x11223344u);
    EXPECT_EQ(r.p, r.end);

    // Patches: sheet B, built-in and missing values; sheet A's colour has none; the absent
    // texture none either.
    EXPECT_EQ(patches.patches[kGpuPatchScalar].size(), 1u);
    ASSERT_EQ(patches.patches[kGpuPatchVector].size(), 3u);
    EXPECT_EQ(patches.patches[kGpuPatchVector][0].sourceKind, 1);
    EXPECT_EQ(patches.patches[kGpuPatchVector][0].availableCount, 2);
    EXPECT_EQ(patches.patches[kGpuPatchVector][0].arraySize, 3);
    EXPECT_EQ(patches.patches[kGpuPatchVector][1].sourceKind, 4);
    EXPECT_EQ(patches.patches[kGpuPatchVector][2].sourceKind, 2);
    EXPECT_EQ(patches.elementCounts[kGpuPatchVector], 5);
    ASSERT_EQ(patches.patches[kGpuPatchTexture].size(), 1u);
    EXPECT_EQ(patches.patches[kGpuPatchTexture][0].unit, 2);
    EXPECT_EQ(patches.patches[kGpuPatchTexture][0].sampler, 3);
    EXPECT_EQ(patches.patches[kGpuPatchTexture][0].blobOffset, size_t(textures - blob.data()) + 4);
    EXPECT_EQ(patches.patches[kGpuPatchBuffer].size(), 1u);
    // The patch offsets point at the values.
    const GpuProgramPatch& arrPatch = patches.patches[kGpuPatchVector][0];
    float first;
    std::memcpy(&first, blob.data() + arrPatch.blobOffset, 4);
    EXPECT_EQ(first, 10.0f);
}

TEST_F(GpuProgramTest, ConstantBufferValuesAndBuiltinTexturesInTheBlob)
{
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(2); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                              { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    int32_t* black = device->GetStateForWrite().builtinTextures[1];
    black[0] = 55; // texture id
    black[1] = kTexDim2D;

    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "PerDraw", 128, 0, nullptr);
    AddMatrixParam(params, "_Tint", 64, 1, 0, 4, 4, cb, nullptr);
    AddVectorParam(params, "_Scale", 0, 1, 0, 1, cb, nullptr);
    AddMatrixParam(params, "quarn_ObjectToWorld", 0, 1, 0, 4, 4, cb, nullptr);
    AddTextureParam(params, "black", 3, 0, nullptr, kTexDim2D);
    FinishParams(params);
    EXPECT_EQ(params.GetBuiltinMatrixSlot(0).location, 0);
    EXPECT_EQ(params.GetBuiltinMatrixSlot(0).constantBufferBinding,
              int32_t(uint32_t(cb) | uint32_t(NameId("PerDraw")) << 16));
    ASSERT_EQ(params.GetConstantBuffers()[0].values.size(), 2u); // object-to-world only in its slot
    EXPECT_EQ(params.GetConstantBuffers()[0].kindCounts[kGpuParamKindScalar], 1);
    EXPECT_EQ(params.GetConstantBuffers()[0].kindCounts[kGpuParamKindMatrix], 1);

    ShaderPropertySheet sheet(kMemDefault);
    float tint[16];
    for (int i = 0; i < 16; ++i)
        tint[i] = float(i);
    sheet.SetMatrix(NameId("_Tint"), tint);
    sheet.SetFloat(NameId("_Scale"), 3.0f);
    dynamic_array<uint8_t> blob;
    GpuProgramPatchLists patches;
    bool missing = false;
    PrepareValues(params, &sheet, nullptr, blob, &patches, &missing);
    EXPECT_FALSE(missing);
    BlobReader r{blob.data(), blob.data() + blob.size()};
    EXPECT_EQ(r.Word(), 0xFFFFu); // no global values
    EXPECT_EQ(r.Word(), 1u << 16 | 0u);
    EXPECT_EQ(r.Float(), 3.0f);
    EXPECT_EQ(r.Word(), 1u << 16 | 1u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.Float(), float(i));
    EXPECT_EQ(r.Word(), 0xFFFFu);
    EXPECT_EQ(r.Word(), 1u);
    EXPECT_EQ(r.Word(), 55u);
    EXPECT_EQ(r.Word(), 3u);
    // Sheet A's values have no patches; the built-in texture has one naming its index.
    EXPECT_TRUE(patches.patches[kGpuPatchScalar].empty());
    EXPECT_TRUE(patches.patches[kGpuPatchMatrix].empty());
    ASSERT_EQ(patches.patches[kGpuPatchTexture].size(), 1u);
    EXPECT_EQ(patches.patches[kGpuPatchTexture][0].sourceKind, 2);
    EXPECT_EQ(uint32_t(patches.patches[kGpuPatchTexture][0].nameId), 0xC0000001u);
}

// Captures what the blob readers hand to the device.
class BlobDevice : public GfxDeviceNull
{
public:
    void SetTextures(ShaderStage stage, int count, const GfxTextureParam* t) override
    {
        textureStage = stage;
        textures.assign(t, t + count);
    }
    void SetTextureSlotParams(ShaderStage stage, int count, const uint64_t* items) override
    {
        slotStage = stage;
        slots.assign(items, items + count);
    }
    ShaderStage textureStage = -1, slotStage = -1;
    std::vector<GfxTextureParam> textures;
    std::vector<uint64_t> slots;
};

TEST_F(GpuProgramTest, SheetFormWritesOnlyWhatTheSheetHoldsAndReadersWalkIt)
{
    GpuProgramParameters params;
    AddVectorParam(params, "_Color", 0, 1, 0, 4, -1, nullptr);
    AddVectorParam(params, "_Other", 1, 1, 0, 4, -1, nullptr);
    const int32_t cb = AddConstantBuffer(params, "CB", 16, 0, nullptr);
    AddVectorParam(params, "_InCB", 0, 1, 0, 4, cb, nullptr);
    AddBufferParamToConstantBuffer(params, "Bound", 1, 0, 0, nullptr);
    AddTextureParam(params, "_Cube", 0, 0, nullptr, kTexDimCUBE);
    AddTextureParam(params, "_Tex", 1, 1, nullptr, kTexDim2D);
    AddTextureParam(params, "_Any", 2, 2, nullptr, kTexDimAny);
    params.GetSlotParamsForWrite().push_back(42);
    FinishParams(params);

    ShaderPropertySheet sheet(kMemDefault);
    const float v[4] = {9, 8, 7, 6};
    sheet.SetVector(NameId("_Other"), v);
    sheet.SetTexture(NameId("_Cube"), 50, kTexDim2D, 0); // wrong dimension: left out
    sheet.SetTexture(NameId("_Tex"), 51, kTexDim2D, 0);
    sheet.SetTexture(NameId("_Any"), 52, kTexDim3D, 0);
    dynamic_array<uint8_t> blob;
    PrepareValuesFromSheet(params, sheet, blob);

    BlobReader r{blob.data(), blob.data() + blob.size()};
    EXPECT_EQ(r.Word(), 1u << 16 | 1u);
    EXPECT_EQ(r.Float(), 9.0f);
    r.p += 12;
    EXPECT_EQ(r.Word(), 0xFFFFu);
    EXPECT_EQ(r.Word(), 0xFFFFu); // CB: nothing of it in the sheet
    EXPECT_EQ(r.Word(), 0xFFFFu); // bound through a buffer parameter

    const uint8_t* end = blob.data() + blob.size();
    const uint8_t* cursor = SkipBlobValueSections(blob.data(), end, params);
    ASSERT_EQ(cursor, r.p);
    BlobDevice device;
    cursor = ApplyBlobTextures(cursor, end, device, 2);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(device.textures.size(), 2u);
    EXPECT_EQ(device.textureStage, 2);
    EXPECT_EQ(device.textures[0].textureID, 51u);
    EXPECT_EQ(device.textures[0].unit, 1);
    EXPECT_EQ(device.textures[1].textureID, 52u);
    cursor = SkipBlobBuffers(cursor, end);
    ASSERT_NE(cursor, nullptr);
    cursor = ApplyBlobSlotParams(cursor, end, device, 1);
    EXPECT_EQ(cursor, end);
    ASSERT_EQ(device.slots.size(), 1u);
    EXPECT_EQ(device.slots[0], 42u);

    // Truncated blobs are refused by the readers instead of read past.
    for (size_t cut = 0; cut < blob.size(); cut += 4)
    {
        const uint8_t* e = blob.data() + cut;
        const uint8_t* c = SkipBlobValueSections(blob.data(), e, params);
        if (c != nullptr)
            c = ApplyBlobTextures(c, e, device, 0);
        if (c != nullptr)
            c = SkipBlobBuffers(c, e);
        if (c != nullptr)
            c = ApplyBlobSlotParams(c, e, device, 0);
        EXPECT_EQ(c, nullptr) << cut;
    }
}

TEST_F(GpuProgramTest, UniformCacheLayoutIsQuietNaN)
{
    GpuProgramParameters params;
    AddVectorParam(params, "_A", 0, 0, 0, 4, -1, nullptr);    // 4
    AddMatrixParam(params, "_B", 1, 2, 0, 4, 4, -1, nullptr); // 32
    AddVectorParam(params, "_C", 2, -3, 0, 1, -1, nullptr);   // 1
    const int32_t cb = AddConstantBuffer(params, "CB", 0, 0, nullptr);
    AddVectorParam(params, "_D", 0, 3, 0, 2, cb, nullptr); // 6
    FinishParams(params);
    dynamic_array<int32_t> offsets;
    dynamic_array<uint32_t> values;
    LayoutUniformCache(params, offsets, values);
    ASSERT_EQ(offsets.size(), 4u);
    // Sorted: _C (scalar), _A, _B; then the buffer's _D.
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 1);
    EXPECT_EQ(offsets[2], 5);
    EXPECT_EQ(offsets[3], 37);
    ASSERT_EQ(values.size(), 43u);
    for (uint32_t v : values)
        EXPECT_EQ(v, 0x7FC00000u);
}

// --- Vertex declaration cache --------------------------------------------------------------

class CountingDeclarationCache : public VertexDeclarationCache
{
public:
    ~CountingDeclarationCache() override { ClearVertexDeclarations(); }
    VertexDeclaration* CreateVertexDeclaration(const ChannelLayout&) override
    {
        created.fetch_add(1);
        // A window for a second thread to race the creation.
        std::this_thread::yield();
        return reinterpret_cast<VertexDeclaration*>(QUARN_MALLOC(kMemVertexData, 16));
    }
    void DestroyVertexDeclaration(VertexDeclaration* d) override
    {
        ++destroyed;
        QUARN_FREE(kMemVertexData, d);
    }
    std::atomic<int> created{0};
    int destroyed = 0;
};

ChannelLayout LayoutWith(uint8_t offset)
{
    ChannelLayout l;
    std::memset(&l, 0, sizeof(l));
    l.channels[0].dimension = 3;
    l.channels[1].offset = offset;
    return l;
}

TEST(VertexDeclarationCacheTest, PendingThenPublishedThenCleared)
{
    CountingDeclarationCache cache;
    VertexDeclaration* a = cache.GetVertexDeclaration(LayoutWith(1));
    EXPECT_EQ(cache.GetVertexDeclaration(LayoutWith(1)), a);
    VertexDeclaration* b = cache.GetVertexDeclaration(LayoutWith(2));
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.created.load(), 2);
    EXPECT_EQ(cache.GetPendingCount(), 2u);
    EXPECT_EQ(cache.GetPublishedCount(), 0u);
    cache.CommitPendingVertexDeclarations();
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    EXPECT_EQ(cache.GetPublishedCount(), 2u);
    EXPECT_EQ(cache.GetVertexDeclaration(LayoutWith(2)), b);
    cache.GetVertexDeclaration(LayoutWith(3));
    cache.ClearVertexDeclarations();
    EXPECT_EQ(cache.destroyed, 3);
    EXPECT_EQ(cache.GetPublishedCount(), 0u);
    EXPECT_EQ(cache.GetPendingCount(), 0u);
}

TEST(VertexDeclarationCacheTest, ThreadsAskingForOneNewDescriptionShareOneDeclaration)
{
    for (int round = 0; round < 20; ++round)
    {
        CountingDeclarationCache cache;
        cache.GetVertexDeclaration(LayoutWith(200));
        cache.CommitPendingVertexDeclarations(); // some published entries to read lock-free
        const int kThreads = 4;
        std::vector<VertexDeclaration*> got(kThreads * 8, nullptr);
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t]
                {
                    while (!go.load())
                        std::this_thread::yield();
                    for (int k = 0; k < 8; ++k)
                        got[size_t(t * 8 + k)] = cache.GetVertexDeclaration(LayoutWith(uint8_t(k % 2 ? 7 : 200)));
                });
        go.store(true);
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(cache.created.load(), 2);
        for (int i = 0; i < kThreads * 8; ++i)
            EXPECT_EQ(got[size_t(i)], got[size_t(i % 2)]);
    }
}
} // namespace gpuprogram_tests
