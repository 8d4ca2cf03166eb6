// The shader runtime without a real back end: queue texts, light-mode classification and the
// removal of unsupported passes, subshader selection, variant scoring with its cache (also
// from several threads), exclusion of variants the device cannot run, state value clamps and
// the render-target helper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTimeValues.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "tests/engine/core/log/LogTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace shaderruntime_tests
{
using ShaderKit::Pass;
using ShaderKit::Program;
using ShaderKit::RuntimeShader;
using ShaderKit::SubShader;

ShaderTagID Tag(const char* text)
{
    return GetShaderTagID(core::string(text));
}

class ShaderRuntimeTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        CleanupShaderTags();
        InitShaderTags();
        GlobalMaximumShaderLOD = 2147483647;
        SetGlobalRenderPipelineName("");
    }
    void TearDown() override
    {
        for (RuntimeShader* s : shaders)
            QUARN_DELETE(s, kMemShader);
        CleanupShaderTags();
        GfxTest::TearDown();
    }

    // A normal pass with one vertex and one fragment variant (supported everywhere without a
    // back end), tagged with the given light mode ("" for none).
    Pass* MakePass(const char* lightMode, const char* name = "P")
    {
        Pass* pass = QUARN_NEW(Pass, kMemShader)();
        pass->m_Name = name;
        if (lightMode[0] != 0)
            pass->m_Tags[kShaderTagLightMode] = Tag(lightMode);
        for (int stage = 1; stage <= 2; ++stage)
        {
            Program* program = QUARN_NEW(Program, kMemShader)(kMemShader, 1, stage);
            ShaderSubProgram* variant = QUARN_NEW(ShaderSubProgram, kMemShader)();
            variant->m_VertexChannelMask = 9;
            program->AddSubProgram(variant);
            pass->m_State.SetProgram(stage, program);
            program->Release();
        }
        return pass;
    }
    // A pass without a fragment program: unsupported.
    Pass* MakeBrokenPass(const char* lightMode)
    {
        Pass* pass = MakePass(lightMode, "Broken");
        pass->m_State.m_Programs[2]->Release();
        pass->m_State.m_Programs[2] = nullptr;
        return pass;
    }
    RuntimeShader* MakeShader(const char* name)
    {
        RuntimeShader* shader = QUARN_NEW(RuntimeShader, kMemShader)();
        shader->m_Name = name;
        shaders.push_back(shader);
        return shader;
    }
    SubShader* AddSubShader(RuntimeShader& shader, std::vector<Pass*> passes, int lod = 0)
    {
        SubShader* sub = QUARN_NEW(SubShader, kMemShader)();
        for (Pass* p : passes)
            sub->AddPass(p);
        sub->m_LOD = lod;
        shader.m_SubShaders.push_back(sub);
        return sub;
    }

    std::vector<RuntimeShader*> shaders;
};

TEST(ShaderRuntimeQueues, QueueTextsParseWithNameOffsetsAndRangeChecks)
{
    const struct
    {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"GEOMETRY+1", true, 2001},    {"Transparent-100", true, 2900}, {"geometry", true, 2000},
        {"OVERLAY 5", true, 4005},     {"Background", true, 1000},      {"AlphaTest+50", true, 2500},
        {"GEOMETRYX", false, 7},       {"3000", false, 7},              {"", false, 7},
        {"GEOMETRY+99999999999999999999", false, 7}, {"Geometry-2147483648", false, 7},
    };
    for (const auto& c : cases)
    {
        int32_t value = 7;
        EXPECT_EQ(ParseRenderQueue(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ShaderRuntimeStates, FloatsSaturateToIntAndNaNGivesZero)
{
    EXPECT_EQ(SaturateFloatToInt(3.7f), 3);
    EXPECT_EQ(SaturateFloatToInt(-3.7f), -3);
    EXPECT_EQ(SaturateFloatToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(SaturateFloatToInt(1e20f), 2147483647);
    EXPECT_EQ(SaturateFloatToInt(-1e20f), int32_t(-2147483647 - 1));
    EXPECT_EQ(SaturateFloatToInt(std::numeric_limits<float>::infinity()), 2147483647);
}

TEST_F(ShaderRuntimeTest, ClassifyTakesTheLightModeTableAndOptionFlags)
{
    Pass* pass = MakePass("");
    pass->Classify();
    EXPECT_EQ(pass->m_State.m_LightMode, kPassLightModeAlways);
    pass->m_Tags[kShaderTagLightMode] = Tag("forwardadd");
    pass->m_Tags[kShaderTagPassFlags] = Tag("OnlyDirectional");
    pass->m_Tags[kShaderTagRequireOptions] = Tag("softvegetation");
    pass->Classify();
    EXPECT_EQ(pass->m_State.m_LightMode, kPassLightModeForwardAdd);
    EXPECT_EQ(pass->m_OptionFlags, 3u);
    pass->m_Tags[kShaderTagLightMode] = Tag("SomethingElse");
    pass->Classify();
    EXPECT_EQ(pass->m_State.m_LightMode, kPassLightModeNeverExecuted);
    pass->Release();
}

TEST_F(ShaderRuntimeTest, AnUnsupportedForwardAddRemovesTheWholeForwardFamily)
{
    RuntimeShader* shader = MakeShader("Test/Family");
    AddSubShader(*shader, {MakePass("ForwardBase"), MakeBrokenPass("ForwardAdd"), MakePass("ForwardAdd"),
                           MakePass("ShadowCaster"), MakePass("")});
    ConsoleCapture console;
    shader->FinishSetup("Test/Family", nullptr, false);
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    const SubShader& sub = shader->GetSubShader(0);
    ASSERT_EQ(sub.GetPassCount(), 2);
    EXPECT_EQ(sub.GetPass(0)->m_State.m_LightMode, kPassLightModeShadowCaster);
    EXPECT_EQ(sub.GetPass(1)->m_State.m_LightMode, kPassLightModeAlways);
    EXPECT_EQ(console.Text(), "WARNING: Shader Unsupported: 'Test/Family' - Pass 'Broken' has no fragment shader\n");
}

TEST_F(ShaderRuntimeTest, UnsupportedPassesWithoutLightModeOrVertexModesRejectTheSubShaderSilently)
{
    for (const char* mode : {"", "Vertex", "VertexLM"})
    {
        RuntimeShader* shader = MakeShader("Test/Silent");
        Pass* grab = QUARN_NEW(Pass, kMemShader)();
        grab->m_Kind = ShaderKit::kPassGrab;
        if (mode[0] != 0)
            grab->m_Tags[kShaderTagLightMode] = Tag(mode);
        AddSubShader(*shader, {MakePass(""), grab});
        AddSubShader(*shader, {MakePass("")});
        GetGraphicsCaps().npotRenderTextureSupport = 0;
        ConsoleCapture console;
        shader->FinishSetup("Test/Silent", nullptr, false);
        GetGraphicsCaps().npotRenderTextureSupport = 2;
        EXPECT_EQ(shader->GetSubShaderCount(), 1) << mode;
        EXPECT_EQ(console.Text(), "") << mode;
    }
    RuntimeShader* empty = MakeShader("Test/Empty");
    AddSubShader(*empty, {MakeBrokenPass("ForwardBase")});
    ConsoleCapture console;
    empty->FinishSetup("Test/Empty", nullptr, false);
    EXPECT_EQ(empty->GetSubShaderCount(), 0);
    EXPECT_NE(console.Text().find("WARNING: Shader Unsupported: 'Test/Empty' - All passes removed\n"), std::string::npos);
}

TEST_F(ShaderRuntimeTest, SelectionPicksPathsLodsAndQueues)
{
    // Subshader 0 serves Forward only, subshader 1 Forward and Deferred: Deferred is cleared by
    // step 5 because Forward has the earlier subshader.
    RuntimeShader* shader = MakeShader("Test/Paths");
    AddSubShader(*shader, {MakePass("ForwardBase")});
    SubShader* second = AddSubShader(*shader, {MakePass("ForwardBase"), MakePass("Deferred")});
    second->m_Tags[kShaderTagQueue] = Tag("Transparent+1");
    shader->FinishSetup("Test/Paths", nullptr, false);
    shader->UpdateSelection(nullptr);
    EXPECT_EQ(shader->m_ActiveSubShader, 0);
    EXPECT_EQ(shader->m_RenderPathSubShader[2], 0);
    EXPECT_EQ(shader->m_RenderPathSubShader[4], -1);
    EXPECT_EQ(shader->m_Queue, 2000);
    EXPECT_EQ(shader->GetSubShaderQueue(1), 3001);
    EXPECT_TRUE(shader->m_LitPath);

    RuntimeShader* always = MakeShader("Test/Always");
    AddSubShader(*always, {MakePass("")});
    always->UpdateSelection(nullptr);
    EXPECT_EQ(always->GetSubShader(0).m_RenderPathMask, 5);
    EXPECT_EQ(always->m_RenderPathSubShader[0], 0);
    EXPECT_EQ(always->m_RenderPathSubShader[2], 0);
    EXPECT_FALSE(always->m_LitPath);

    RuntimeShader* lods = MakeShader("Test/Lod");
    SubShader* high = AddSubShader(*lods, {MakePass("")}, 300);
    high->m_Tags[kShaderTagQueue] = Tag("Overlay");
    SubShader* low = AddSubShader(*lods, {MakePass("")}, 100);
    low->m_Tags[kShaderTagQueue] = Tag("GeometryX");
    low->m_Tags[kShaderTagIgnoreProjector] = Tag("true");
    low->m_Tags[kShaderTagDisableBatching] = Tag("LodFading");
    lods->UpdateSelection(nullptr);
    EXPECT_EQ(lods->m_ActiveSubShader, 0);
    EXPECT_EQ(lods->m_Queue, 4000);
    ConsoleCapture console;
    lods->SetMaximumLOD(nullptr, 100);
    EXPECT_EQ(lods->m_ActiveSubShader, 1);
    EXPECT_EQ(lods->m_Queue, 2000);
    EXPECT_TRUE(lods->m_IgnoreProjector);
    EXPECT_EQ(lods->m_DisableBatching, 2u);
    EXPECT_NE(console.Text().find("Shader Unknown uses undefined Queue: 'GeometryX'"), std::string::npos);
    lods->SetMaximumLOD(nullptr, 50);
    EXPECT_EQ(lods->m_ActiveSubShader, 0);
    for (int j = 0; j < ShaderKit::kRenderPathCount; ++j)
        EXPECT_EQ(lods->m_RenderPathSubShader[j], -1);

    // A render-pipeline tag must equal the global name byte for byte.
    RuntimeShader* pipeline = MakeShader("Test/Pipeline");
    SubShader* tagged = AddSubShader(*pipeline, {MakePass("")});
    tagged->m_Tags[kShaderTagRenderPipeline] = Tag("MyPipe");
    AddSubShader(*pipeline, {MakePass("")});
    pipeline->UpdateSelection(nullptr);
    EXPECT_EQ(pipeline->m_ActiveSubShader, 1);
    SetGlobalRenderPipelineName("MyPipe");
    pipeline->UpdateSelection(nullptr);
    EXPECT_EQ(pipeline->m_ActiveSubShader, 0);
    SetGlobalRenderPipelineName("");
}

TEST_F(ShaderRuntimeTest, FallbackSubShadersShareTheirPassesAndMissingShadersArePrinted)
{
    static RuntimeShader* fallback = nullptr;
    fallback = MakeShader("Test/Fallback");
    AddSubShader(*fallback, {MakePass("ForwardBase")});
    ShaderKit::SetFindShaderForLinkingHook([](const char* name, void*, bool, RuntimeShader** out) {
        if (std::strcmp(name, "Test/Fallback") == 0)
        {
            *out = fallback;
            return true;
        }
        return false;
    });
    RuntimeShader* shader = MakeShader("Test/Main");
    AddSubShader(*shader, {MakePass("")});
    shader->m_FallbackName = "Test/Fallback";
    shader->m_Dependencies.push_back({core::string("Base"), core::string("Test/Missing")});
    ConsoleCapture console;
    shader->ResolveFallback("Test/Main", nullptr, false);
    shader->FinishSetup("Test/Main", nullptr, false);
    ASSERT_EQ(shader->GetSubShaderCount(), 2);
    EXPECT_EQ(shader->GetSubShader(1).GetPass(0), fallback->GetSubShader(0).GetPass(0));
    EXPECT_EQ(fallback->GetSubShader(0).GetPass(0)->m_RefCount, 2);
    EXPECT_EQ(console.Text(), "Shader 'Test/Main': dependency 'Base' shader 'Test/Missing' not found\n");
    EXPECT_STREQ(shader->FindDependency("Base"), "Test/Missing");
    shader->m_FallbackName = "Test/Nowhere";
    console.Clear();
    shader->ResolveFallback("Test/Main", nullptr, false);
    EXPECT_EQ(console.Text(), "Shader 'Test/Main': fallback shader 'Test/Nowhere' not found\n");
    ShaderKit::SetFindShaderForLinkingHook(nullptr);
}

// Variants with keyword sets and the scores of the requested set.
TEST_F(ShaderRuntimeTest, TheBestScoringVariantWinsAndIsCachedPerKeywordSet)
{
    const int a = ShaderKeywords::GetKeywordIndex("RT_A");
    const int b = ShaderKeywords::GetKeywordIndex("RT_B");
    const int c = ShaderKeywords::GetKeywordIndex("RT_C");
    Program* program = QUARN_NEW(Program, kMemShader)(kMemShader, 5, 1);
    const std::vector<std::vector<int>> sets = {{}, {a}, {a, b}, {a, b, c}, {a, b}};
    for (const std::vector<int>& keywords : sets)
    {
        ShaderSubProgram* sub = QUARN_NEW(ShaderSubProgram, kMemShader)();
        for (int k : keywords)
            sub->m_KeywordSet.Enable(k);
        program->AddSubProgram(sub);
    }
    ShaderKeywordSet ab;
    ab.Enable(a);
    ab.Enable(b);
    EXPECT_EQ(program->FindBestVariant(ab), 2); // ties keep the earlier one
    EXPECT_EQ(program->FindBestVariant(ShaderKeywordSet()), 0);
    program->AddExcluded(ab);
    EXPECT_EQ(program->FindBestVariant(ab), 1);
    EXPECT_EQ(ShaderKit::ScoreVariant(program->GetVariant(3)->m_KeywordSet, ab), 2 - 16);

    ShaderKeywordSet requested;
    requested.Enable(c);
    int status = -1;
    ShaderSubProgram* first = program->FindSubProgram(requested, nullptr, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first, program->GetVariant(0));
    EXPECT_EQ(program->FindSubProgram(requested, nullptr, status), first);
    EXPECT_EQ(program->GetCacheEntryCount(), 1);
    // Growing keeps every entry below half the buckets.
    for (int i = 0; i < 40; ++i)
    {
        ShaderKeywordSet set;
        set.Enable(100 + i);
        program->FindSubProgram(set, nullptr, status);
    }
    EXPECT_EQ(program->GetCacheEntryCount(), 41);
    EXPECT_EQ(program->GetCacheBucketCount(), 128);
    program->Release();
}

// Selection on several render jobs at once: finds and inserts of one cache interleave.
TEST_F(ShaderRuntimeTest, ConcurrentSelectionsOfOnePassAgree)
{
    Pass* pass = MakePass("");
    for (int stage = 1; stage <= 2; ++stage)
        for (int k = 0; k < 8; ++k)
        {
            ShaderSubProgram* sub = QUARN_NEW(ShaderSubProgram, kMemShader)();
            sub->m_KeywordSet.Enable(200 + k);
            pass->m_State.m_Programs[stage]->AddSubProgram(sub);
        }
    std::vector<std::thread> jobs;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        jobs.emplace_back([&, t]() {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 256; ++i)
                {
                    ShaderPassContext context;
                    context.jobifiedRendering = true;
                    context.keywords.Enable(200 + (i % 8));
                    context.keywords.Enable(i);
                    ShaderSubProgram* out[6];
                    pass->m_State.SelectSubPrograms(nullptr, out, context);
                    if (out[1] == nullptr || !out[1]->m_KeywordSet.IsEnabled(200 + (i % 8)))
                        ++mismatches[t];
                }
        });
    for (std::thread& j : jobs)
        j.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
    EXPECT_EQ(pass->m_State.m_Programs[1]->GetCacheEntryCount(), 256);
    pass->Release();
}

// The state's memo of its last selection answers a repeat, follows a change of keywords and
// forgets variants that removal deletes (a stale answer would name a deleted variant).
TEST_F(ShaderRuntimeTest, TheLastSelectionIsRememberedAndForgottenOnRemoval)
{
    Pass* pass = MakePass("");
    const int k = ShaderKeywords::GetKeywordIndex("RT_MEMO");
    for (int stage = 1; stage <= 2; ++stage)
    {
        ShaderSubProgram* keyed = QUARN_NEW(ShaderSubProgram, kMemShader)();
        keyed->m_KeywordSet.Enable(k);
        pass->m_State.m_Programs[stage]->AddSubProgram(keyed);
    }
    ShaderPassContext plain, keyed;
    keyed.keywords.Enable(k);
    ShaderSubProgram* out[6];
    const int order[] = {1, 1, 0, 1, 0, 0};
    for (int which : order)
    {
        pass->m_State.SelectSubPrograms(nullptr, out, which ? keyed : plain);
        for (int stage = 1; stage <= 2; ++stage)
            EXPECT_EQ(out[stage], pass->m_State.m_Programs[stage]->GetVariant(which));
    }
    pass->m_State.SelectSubPrograms(nullptr, out, keyed);
    for (int stage = 1; stage <= 2; ++stage)
        pass->m_State.m_Programs[stage]->AddExcluded(keyed.keywords);
    pass->m_State.GatherProgramExclusions();
    pass->m_State.RemoveExcludedVariants();
    ASSERT_EQ(pass->m_State.m_Programs[1]->GetVariantCount(), 1);
    pass->m_State.SelectSubPrograms(nullptr, out, keyed);
    EXPECT_EQ(out[1], pass->m_State.m_Programs[1]->GetVariant(0));
    EXPECT_EQ(out[2], pass->m_State.m_Programs[2]->GetVariant(0));
    pass->Release();
}

// The shader module's start-up (registered before the property-name registry) brings the
// built-in tags and keywords; its shutdown frees them again.
TEST_F(ShaderRuntimeTest, ShaderModuleStartUpAndShutdown)
{
    bool registered = false;
    const RuntimeInitializeTable& table = RegisterRuntimeInitializeAndCleanup::GetTable();
    for (int32_t i = 0; i < table.GetCount(); ++i)
        registered = registered || table.GetRecord(i).order == kShaderModuleRuntimeOrder;
    EXPECT_TRUE(registered);

    CleanupShaderModule();
    EXPECT_EQ(GetShaderTagCount(), 0);
    EXPECT_FALSE(ShaderKeywords::IsInitialized());
    InitializeShaderModule();
    EXPECT_GT(GetShaderTagCount(), 0);
    EXPECT_NE(kShaderTagLightMode, 0);
    EXPECT_TRUE(ShaderKeywords::IsInitialized());
    EXPECT_EQ(GrabPass::GetDefaultGrabNameId(), FastPropertyName::FromName("_GrabTexture"));
    EXPECT_NE(GrabPass::GetDefaultGrabNameId(), -1);
}

// A device with a back end that refuses programs whose text is "bad".
class PickyDevice : public GfxDeviceNull
{
public:
    GpuProgram* CreateGpuProgram(int32_t, const char* source, void*) override
    {
        GpuProgram* program = QUARN_NEW(GpuProgram, kMemGfxDevice)();
        program->m_NotSupported = std::strcmp(source, "bad") == 0;
        ++created;
        return program;
    }
    int created = 0;
};

// A device that takes gathered values and counts the passes handed to it.
class PassCountingDevice : public GfxDeviceNull
{
public:
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override
    {
        ++passes;
        GfxDeviceNull::SetGpuProgramsForPass(programs, parameters, valueBlobs);
    }
    int passes = 0;
};

TEST_F(ShaderRuntimeTest, ADeviceMadeAtAGoneDevicesAddressIsAskedWhatItTakesAfresh)
{
    // Both devices in one place, as an allocator may hand a destroyed device's memory to the next.
    constexpr size_t kBytes = sizeof(GfxDeviceClient) > sizeof(PassCountingDevice) ? sizeof(GfxDeviceClient)
                                                                                     : sizeof(PassCountingDevice);
    alignas(64) static unsigned char storage[kBytes];
    Pass* pass = MakePass("");
    ShaderPassContext context;
    // First a recording client (no real device behind it): it takes the sub programs themselves.
    GfxDeviceClient* client = new (storage) GfxDeviceClient(kMemGfxDevice, true, kGfxCreateNoRealDevice);
    pass->m_State.ApplyOn(client, 0, nullptr, context, nullptr, nullptr);
    client->~GfxDeviceClient();
    PassCountingDevice* counting = new (storage) PassCountingDevice();
    ASSERT_EQ(static_cast<void*>(counting), static_cast<void*>(client));
    pass->m_State.ApplyOn(counting, 0, nullptr, context, nullptr, nullptr);
    EXPECT_EQ(counting->passes, 1) << "the new device was taken for the old one";
    counting->~PassCountingDevice();
    pass->Release();
}

TEST_F(ShaderRuntimeTest, AnUnsupportedVariantIsExcludedInEveryStage)
{
    PickyDevice* device = QUARN_NEW(PickyDevice, kMemGfxDevice)();
    device->SetRenderer(17);
    SetRealGfxDevice(device);
    const int k = ShaderKeywords::GetKeywordIndex("RT_PICKY");
    auto makePass = [k]() {
        Pass* pass = QUARN_NEW(Pass, kMemShader)();
        for (int stage = 1; stage <= 2; ++stage)
        {
            Program* program = QUARN_NEW(Program, kMemShader)(kMemShader, 2, stage);
            ShaderSubProgram* plain = QUARN_NEW(ShaderSubProgram, kMemShader)();
            plain->m_Source = "good";
            ShaderSubProgram* picky = QUARN_NEW(ShaderSubProgram, kMemShader)();
            picky->m_Source = stage == 1 ? "bad" : "good";
            picky->m_KeywordSet.Enable(k);
            program->AddSubProgram(plain);
            program->AddSubProgram(picky);
            pass->m_State.SetProgram(stage, program);
            program->Release();
        }
        return pass;
    };
    Pass* pass = makePass();
    ShaderPassContext context;
    context.keywords.Enable(k);
    context.jobifiedRendering = true; // removal refused: the warning, variants stay excluded
    ShaderSubProgram* out[6];
    ConsoleCapture console;
    pass->m_State.SelectSubPrograms(nullptr, out, context);
    EXPECT_EQ(out[1], pass->m_State.m_Programs[1]->GetVariant(0));
    EXPECT_EQ(out[2], pass->m_State.m_Programs[2]->GetVariant(0));
    EXPECT_TRUE(pass->m_State.m_Programs[2]->IsExcluded(context.keywords));
    EXPECT_EQ(pass->m_State.m_Programs[1]->GetVariantCount(), 2);
    EXPECT_NE(console.Text().find("ShaderProgram is unsupported, but because jobified rendering is enabled the "
                                  "ShaderProgram can not be removed."),
              std::string::npos);
    pass->Release();
    // Not jobified: the excluded variants are deleted from both stages.
    pass = makePass();
    context.jobifiedRendering = false;
    pass->m_State.SelectSubPrograms(nullptr, out, context);
    EXPECT_EQ(pass->m_State.m_Programs[1]->GetVariantCount(), 1);
    EXPECT_EQ(pass->m_State.m_Programs[2]->GetVariantCount(), 1);
    EXPECT_EQ(out[1], pass->m_State.m_Programs[1]->GetVariant(0));
    EXPECT_FALSE(pass->m_State.m_Unsupported);
    pass->Release();
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}

TEST_F(ShaderRuntimeTest, StateValuesFromMaterialsAreTruncatedSaturatedAndClamped)
{
    Pass* pass = MakePass("");
    ShaderKit::ShaderState& s = pass->m_State;
    const int32_t src = FastPropertyName::FromName("_RtSrc");
    const int32_t dst = FastPropertyName::FromName("_RtDst");
    const int32_t op = FastPropertyName::FromName("_RtOp");
    const int32_t cull = FastPropertyName::FromName("_RtCull");
    s.m_Blend[0].srcBlend.name = src;
    s.m_Blend[0].destBlend.name = dst;
    s.m_Blend[0].blendOp.name = op;
    s.m_Cull.name = cull;
    s.m_Stencil[0].comp.val = 3.0f; // general set not default
    s.m_Stencil[1].comp.val = 5.0f;
    s.m_Stencil[1].pass.val = 9.0f; // clamped to 7
    s.m_ZTest.val = 42.0f;
    ShaderPropertySheet material(kMemShader);
    const struct
    {
        float src, dst, op, cull;
        int eSrc, eDst, eOp, eCull;
    } cases[] = {
        {3.7f, 12.0f, -1.0f, 1.0f, 3, 10, 0, 1},
        {std::numeric_limits<float>::quiet_NaN(), 1e30f, 1e30f, 2.0f, 0, 10, 35, 2},
        {-1e30f, 0.0f, 20.5f, 7.0f, 0, 0, 20, 2},
    };
    for (const auto& c : cases)
    {
        material.SetFloat(src, c.src);
        material.SetFloat(dst, c.dst);
        material.SetFloat(op, c.op);
        material.SetFloat(cull, c.cull);
        GfxBlendState blend;
        GfxDepthState depth;
        GfxRasterState raster;
        GfxStencilState stencil;
        s.BuildDescriptions(&material, nullptr, blend, depth, raster, stencil);
        EXPECT_EQ(blend.renderTarget[0].srcBlend, c.eSrc);
        EXPECT_EQ(blend.renderTarget[0].dstBlend, c.eDst);
        EXPECT_EQ(blend.renderTarget[0].blendOp, c.eOp);
        EXPECT_EQ(blend.renderTarget[1].writeMask, 15);
        EXPECT_EQ(raster.cullMode, c.eCull);
        EXPECT_EQ(depth.depthFunc, 8);
        EXPECT_EQ(stencil.stencilEnable, 1);
        if (c.eCull == 1) // front faces the front set, back faces the general set
        {
            EXPECT_EQ(stencil.stencilFuncFront, 5);
            EXPECT_EQ(stencil.stencilPassOpFront, 7);
            EXPECT_EQ(stencil.stencilFuncBack, 3);
        }
        else // cull 2: the general set in front, the (default) back set not written
        {
            EXPECT_EQ(stencil.stencilFuncFront, 3);
            EXPECT_EQ(stencil.stencilFuncBack, 8);
        }
    }
    // A state without a cached entry for the key uses entry 0.
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    SetRealGfxDevice(device);
    s.m_StencilRef.name = FastPropertyName::FromName("_RtRef");
    material.SetFloat(s.m_StencilRef.name, 255.9f);
    s.m_StatePropertyIds.push_back(src);
    EXPECT_TRUE(s.EnsureStateSet(0, nullptr, nullptr));
    EXPECT_FALSE(s.EnsureStateSet(0, &material, nullptr));
    ShaderPassContext context;
    EXPECT_EQ(pass->ApplyPass(12345, &material, context, nullptr, 0, nullptr, nullptr), 9);
    EXPECT_EQ(s.m_StateSets.size(), 1u);
    EXPECT_EQ(device->GetFrameStats().appliedPasses, 1);
    pass->Release();
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}

TEST_F(ShaderRuntimeTest, RenderTargetCountsAboveEightAreRefusedAndActionsAreTakenOnce)
{
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    SetRealGfxDevice(device);
    RenderSurfaceBase* colors[9] = {};
    ConsoleCapture console;
    EXPECT_FALSE(GraphicsHelper::SetRenderTargets(*device, 9, colors, nullptr, 0, -1, 0, 0));
    EXPECT_NE(console.Text().find("Invalid render target count 9"), std::string::npos);
    EXPECT_FALSE(GraphicsHelper::SetRenderTargets(*device, -1, colors, nullptr, 0, -1, 0, 0));
    RenderSurfaceBase* surface = device->AllocRenderSurface(true);
    surface->loadAction = 1;
    surface->storeAction = 2;
    colors[0] = surface;
    EXPECT_TRUE(GraphicsHelper::SetRenderTargets(*device, 1, colors, nullptr, 0, -1, 0, 0));
    EXPECT_EQ(surface->loadAction, 0);
    EXPECT_EQ(surface->storeAction, 0);
    device->DeallocRenderSurface(surface);
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}
} // namespace shaderruntime_tests

namespace shaderruntime_tests
{
TEST(ShaderTimeValues, VectorsFollowTheTimeAndDeltasAreClamped)
{
    // The name table is built at start-up; alone in its process this test builds it itself.
    if (!AreBuiltinShaderParamNamesInitialized())
        InitBuiltinShaderParamNames();
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_Time", &index));
    ASSERT_EQ(index, 73);
    ASSERT_TRUE(FindBuiltinVector("quarn_DeltaTime", &index));
    ASSERT_EQ(index, 77);
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    const float(*v)[4] = device->GetState().builtinVectors;
    SetShaderTimeValuesOn(*device, 10.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(v[73][0], 0.5f);
    EXPECT_FLOAT_EQ(v[73][3], 30.0f);
    EXPECT_NEAR(v[76][0], 10.0f - 3.0f * 3.1415927f, 1e-4);
    EXPECT_FLOAT_EQ(v[77][0], 0.005f);
    EXPECT_FLOAT_EQ(v[77][1], 200.0f);
    EXPECT_FLOAT_EQ(v[77][2], 0.2f);
    EXPECT_FLOAT_EQ(v[77][3], 5.0f);
    EXPECT_TRUE(device->GetState().builtinParamsDirty);
    SetShaderTimeValuesOn(*device, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.05f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[74][i], 0.0f);
        EXPECT_FLOAT_EQ(v[75][i], 1.0f);
    }
    EXPECT_FLOAT_EQ(v[77][0], 0.005f);
    EXPECT_FLOAT_EQ(v[77][2], 0.05f);
    QUARN_DELETE(device, kMemGfxDevice);
}
} // namespace shaderruntime_tests

namespace shaderruntime_tests
{
// The pool and camera through a table of the test's own: named grabs share one texture, a
// default grab takes a fresh one each time, the null table makes a grab do nothing.
struct GrabRecord
{
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static int& Next()
    {
        static int next = 1;
        return next;
    }
};

TEST_F(ShaderRuntimeTest, GrabPassesTakePooledTexturesOrDoNothingWithoutThePool)
{
    Pass* grab = QUARN_NEW(Pass, kMemShader)();
    grab->m_Kind = ShaderKit::kPassGrab;
    ShaderPassContext context;
    ShaderSubProgram* out[6] = {};
    EXPECT_EQ(grab->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, out), -1); // null table: nothing
    EXPECT_EQ(out[1], nullptr);

    GrabRecord::Calls().clear();
    GrabPassServices services;
    services.getCurrentCamera = []() -> void* { return &GrabRecord::Next(); };
    services.getCameraPixelRect = [](void*) { return RectInt{0, 0, 32, 16}; };
    services.getTempBuffer = [](int32_t w, int32_t h, int32_t, int32_t, uint32_t, int32_t, int32_t) {
        GrabRecord::Calls().push_back("get " + std::to_string(w) + "x" + std::to_string(h));
        return reinterpret_cast<RenderTexture*>(intptr_t(GrabRecord::Next()++));
    };
    services.releaseTempBuffer = [](RenderTexture* t) {
        GrabRecord::Calls().push_back("release " + std::to_string(intptr_t(t)));
    };
    services.setName = [](RenderTexture*, const char* name) { GrabRecord::Calls().push_back(name); };
    services.grabInto = [](RenderTexture* t, const RectInt&) {
        GrabRecord::Calls().push_back("grab " + std::to_string(intptr_t(t)));
    };
    services.setShaderProperty = [](RenderTexture* t, ShaderPropertySheet*, int32_t) {
        GrabRecord::Calls().push_back("set " + std::to_string(intptr_t(t)));
    };
    SetGrabPassServices(services);
    grab->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, out);
    grab->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, out);
    grab->m_GrabName = FastPropertyName::FromName("_RtNamedGrab");
    grab->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, out);
    grab->ApplyPass(0, nullptr, context, nullptr, 0, nullptr, out);
    GrabPass::ReleaseTextures();
    const std::vector<std::string> expected = {
        "get 32x16", "GrabPass Temp", "grab 1", "set 1",                                  // default
        "release 1", "get 32x16", "GrabPass Temp", "grab 2", "set 2",                     // default again
        "get 32x16", "GrabPass Temp", "grab 3", "set 3",                                  // named
        "set 3",                                                                          // reused
        "release 2", "release 3"};
    EXPECT_EQ(GrabRecord::Calls(), expected);
    SetGrabPassServices(GrabPassServices());
    grab->Release();
}

TEST_F(ShaderRuntimeTest, BlitQuadsSwapOnlyTheVCoordinatesWhenFlipped)
{
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    SetRealGfxDevice(device);
    for (bool flip : {false, true})
    {
        DynamicVBOChunkHandle chunk;
        std::memset(&chunk, 0, sizeof(chunk));
        ASSERT_TRUE(GraphicsHelper::FillBlitQuad(*device, flip, {0.25f, 0.5f, 0.5f, 0.25f}, chunk));
        const float* v = static_cast<const float*>(chunk.vbPtr);
        const float ta = flip ? 0.75f : 0.5f;
        const float tb = flip ? 0.5f : 0.75f;
        const float expected[20] = {0, 0, 0.1f, 0.25f, ta, 0, 1, 0.1f, 0.25f, tb,
                                    1, 1, 0.1f, 0.75f, tb, 1, 0, 0.1f, 0.75f, ta};
        for (int i = 0; i < 20; ++i)
            EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
        GraphicsHelper::DrawBlitQuad(*device, 9u, chunk);
    }
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}
} // namespace shaderruntime_tests
