// Shader objects built into run-time shaders without a device (the null renderer): the error
// shader fallback with its console lines and message, fallbacks and their cycles, legacy
// names, the name map's hidden rule, baked dependency lists, use passes, tier filtering,
// constant buffers, shadow-caster offsets, program data entries that leave the data, the
// global LOD and the pending lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderBuild.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"

namespace shaderbuild_tests
{
using namespace shaderobject_tests;

class ShaderBuild : public ShaderObjectTest
{
protected:
    Shader* MakeSimple(const char* name, const char* fallback = "")
    {
        return MakeShader(name, [name, fallback](SerializedShader& form) {
            FillSimpleForm(form, name, MakePass("P"));
            form.m_FallbackName = fallback;
        });
    }
    // A shader whose only pass has no fragment program.
    static SerializedPass VertexOnlyPass()
    {
        SerializedPass pass = MakePass("P");
        pass.m_ProgramMask = 1u << 1;
        return pass;
    }
    Shader* MakeUnsupported(const char* name, const char* fallback = "")
    {
        return MakeShader(name, [name, fallback](SerializedShader& form) {
            FillSimpleForm(form, name, VertexOnlyPass());
            form.m_FallbackName = fallback;
        });
    }
};

TEST_F(ShaderBuild, BuildsSubshadersPassesAndDefaultProperties)
{
    Shader* shader = MakeShader("Test/Props", [](SerializedShader& form) {
        FillSimpleForm(form, "Test/Props", MakePass("FORWARD"));
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Type = 0;
        color.m_DefValue[0] = 0.5f;
        color.m_DefValue[3] = 1.0f;
        SerializedProperty glossy;
        glossy.m_Name = "_Glossiness";
        glossy.m_Type = 3;
        glossy.m_DefValue[0] = 0.25f;
        SerializedProperty tex;
        tex.m_Name = "_MainTex";
        tex.m_Type = 4;
        tex.m_DefTexture.m_TexDim = 2;
        SerializedProperty odd;
        odd.m_Name = "_Odd";
        odd.m_Type = 9;
        form.m_PropInfo.m_Props = {color, glossy, tex, odd};
    });
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetParsedForm(), nullptr);
    ShaderKit::RuntimeShader* runtime = shader->GetRuntimeShader();
    ASSERT_EQ(runtime->GetSubShaderCount(), 1);
    ASSERT_EQ(runtime->GetSubShader(0).GetPassCount(), 1);
    EXPECT_EQ(runtime->GetSubShader(0).GetPass(0)->m_Name, "FORWARD");
    const ShaderPropertySheet* defaults = runtime->GetDefaultProperties();
    ASSERT_NE(defaults, nullptr);
    const int32_t colorIndex = defaults->FindPropertyIndex(Id("_Color"), kShaderPropVector);
    ASSERT_GE(colorIndex, 0);
    EXPECT_FLOAT_EQ(defaults->GetVectorAsSet(colorIndex).x, 0.5f);
    EXPECT_NE(defaults->GetDescriptor(colorIndex) & kShaderPropGammaFlag, 0u);
    EXPECT_FLOAT_EQ(defaults->GetFloatAsSet(defaults->FindPropertyIndex(Id("_Glossiness"), kShaderPropFloat)), 0.25f);
    EXPECT_GE(defaults->FindTexture(Id("_MainTex")), 0);
    EXPECT_FALSE(defaults->HasProperty(Id("_Odd")));
    EXPECT_TRUE(console.Text().empty()) << console.Text();
}

TEST_F(ShaderBuild, UnsupportedShaderUsesTheErrorRuntimeShaderWithItsConsoleLines)
{
    Shader* shader = MakeUnsupported("Test/Bad");
    shader->PostLoad(0);
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(shader->GetRuntimeShader(), Shader::GetErrorRuntimeShader());
    const std::string text = console.Text();
    const size_t gpu = text.find("ERROR: Shader Shader is not supported on this GPU (none of subshaders/fallbacks are "
                                 "suitable)");
    const size_t unsupported = text.find("WARNING: Shader Unsupported: 'Test/Bad' - Setting to default shader.\n");
    ASSERT_NE(gpu, std::string::npos) << text;
    ASSERT_NE(unsupported, std::string::npos) << text;
    EXPECT_LT(gpu, unsupported);

    // Back to unbuilt, and built again on the next load.
    shader->ResetIfError();
    EXPECT_EQ(shader->GetRuntimeShader(), nullptr);
    EXPECT_TRUE(shader->NeedsBuild());
    shader->ResetIfError();
    EXPECT_TRUE(shader->NeedsBuild());
}

TEST_F(ShaderBuild, SilencedFormPrintsNoGpuLine)
{
    Shader* shader = MakeShader("Test/Quiet", [](SerializedShader& form) {
        FillSimpleForm(form, "Test/Quiet", VertexOnlyPass());
        form.m_DisableNoSubshadersMessage = true;
    });
    shader->PostLoad(0);
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(console.Text().find("not supported on this GPU"), std::string::npos);
}

TEST_F(ShaderBuild, FallbackAppendsSubshadersAndMissingFallbackIsReported)
{
    Shader* target = MakeSimple("Test/Target");
    Shader* shader = MakeUnsupported("Test/Main", "Test/Target");
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetRuntimeShader()->GetSubShaderCount(), 1);
    ASSERT_EQ(shader->GetDependencies().size(), 1u);
    EXPECT_EQ(shader->GetDependencies()[0].GetInstanceID(), target->GetInstanceID());

    Shader* lonely = MakeUnsupported("Test/Lonely", "Test/Nowhere");
    lonely->PostLoad(0);
    EXPECT_FALSE(lonely->IsSupported());
    EXPECT_NE(console.Text().find("Shader 'Test/Lonely': fallback shader 'Test/Nowhere' not found\n"), std::string::npos)
        << console.Text();
}

TEST_F(ShaderBuild, FallbackToItselfIsIgnoredAndFallbackToFailedShaderIsReported)
{
    Shader* self = MakeUnsupported("Test/Self", "Test/Self");
    self->PostLoad(0);
    EXPECT_EQ(console.Text().find("fallback shader"), std::string::npos) << console.Text();

    Shader* broken = MakeUnsupported("Test/Broken");
    broken->PostLoad(0);
    console.Clear();
    Shader* user = MakeUnsupported("Test/User", "Test/Broken");
    user->PostLoad(0);
    EXPECT_FALSE(user->IsSupported());
    EXPECT_NE(console.Text().find("Shader 'Test/User': failed to set fallback shader 'Test/Broken'\n"), std::string::npos)
        << console.Text();
}

// A cycle of fallbacks ends at the shader being built: it is "not found" from within.
TEST_F(ShaderBuild, FallbackCycleEndsWithoutRecursion)
{
    Shader* a = MakeUnsupported("Test/A", "Test/B");
    MakeUnsupported("Test/B", "Test/A");
    a->PostLoad(0);
    EXPECT_FALSE(a->IsSupported());
    EXPECT_NE(console.Text().find("Shader 'Test/B': fallback shader 'Test/A' not found\n"), std::string::npos)
        << console.Text();
}

TEST_F(ShaderBuild, LegacyNamesAndHiddenShadersInTheNameMap)
{
    EXPECT_STREQ(LookupLegacyShaderName("Diffuse"), "Legacy Shaders/Diffuse");
    EXPECT_STREQ(LookupLegacyShaderName("Transparent/Cutout/Soft Edge Unlit"),
                 "Legacy Shaders/Transparent/Cutout/Soft Edge Unlit");
    EXPECT_STREQ(LookupLegacyShaderName(" Diffuse (fast)"), "Legacy Shaders/Diffuse Fast");
    EXPECT_STREQ(LookupLegacyShaderName("RenderFX/Skybox"), "Skybox/6 Sided");
    EXPECT_STREQ(LookupLegacyShaderName("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"),
                 "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass");
    EXPECT_EQ(LookupLegacyShaderName("diffuse"), nullptr);
    EXPECT_EQ(LookupLegacyShaderName("Standard"), nullptr);

    Shader* legacy = MakeSimple("Legacy Shaders/Diffuse");
    EXPECT_EQ(mapper->FindShader("Diffuse"), legacy);

    // The visible one wins whatever the order; all hidden: the first.
    Shader* hidden = MakeSimple("Test/Twin");
    hidden->SetHideFlags(61);
    Shader* visible = MakeSimple("Test/Twin");
    EXPECT_EQ(mapper->FindShader("Test/Twin"), visible);
    // All hidden: the first in the map's order (by instance id).
    visible->SetHideFlags(61);
    EXPECT_EQ(mapper->FindShader("Test/Twin"),
              hidden->GetInstanceID() < visible->GetInstanceID() ? hidden : visible);
    EXPECT_EQ(mapper->FindShader("Test/None"), nullptr);

    // A fallback named by its legacy name.
    Shader* user = MakeUnsupported("Test/Old", "Diffuse");
    user->PostLoad(0);
    EXPECT_TRUE(user->IsSupported());
}

TEST_F(ShaderBuild, BakedShadersSearchOnlyTheirDependencies)
{
    Shader* loaded = MakeSimple("Test/Loaded");
    Shader* baked = MakeUnsupported("Test/Baked", "Test/Loaded");
    baked->SetBaked(true);
    baked->PostLoad(0);
    EXPECT_FALSE(baked->IsSupported());

    Shader* listed = MakeUnsupported("Test/Listed", "Test/Loaded");
    listed->SetBaked(true);
    listed->GetDependencies().push_back(PPtr<Shader>(loaded));
    listed->PostLoad(0);
    EXPECT_TRUE(listed->IsSupported());
    EXPECT_EQ(listed->GetDependencies().size(), 1u);
}

TEST_F(ShaderBuild, UsePassesAddNamedPassesOnceListedAndDropSubshadersWithoutTarget)
{
    MakeShader("Test/Lib", [](SerializedShader& form) {
        FillSimpleForm(form, "Test/Lib", MakePass("SHADOW"));
        form.m_SubShaders[0].m_Passes.push_back(MakePass("OTHER"));
    });
    auto usePass = [](const char* target) {
        SerializedPass p;
        p.m_Type = 1;
        p.m_UseName = target;
        return p;
    };
    Shader* user = MakeShader("Test/User", [&](SerializedShader& form) {
        FillSimpleForm(form, "Test/User", MakePass("MAIN"));
        form.m_SubShaders[0].m_Passes.push_back(usePass("Test/Lib/SHADOW"));
        form.m_SubShaders[0].m_Passes.push_back(usePass("Test/Lib/SHADOW"));
        SerializedSubShader dropped;
        dropped.m_Passes.push_back(usePass("NoSlash"));
        form.m_SubShaders.push_back(dropped);
        SerializedSubShader leading;
        leading.m_Passes.push_back(usePass("/SHADOW"));
        form.m_SubShaders.push_back(leading);
    });
    user->PostLoad(0);
    ASSERT_TRUE(user->IsSupported());
    ShaderKit::RuntimeShader* runtime = user->GetRuntimeShader();
    ASSERT_EQ(runtime->GetSubShaderCount(), 1);
    ASSERT_EQ(runtime->GetSubShader(0).GetPassCount(), 3);
    EXPECT_EQ(runtime->GetSubShader(0).GetPass(1)->m_Name, "SHADOW");
    EXPECT_EQ(user->GetDependencies().size(), 1u);
}

TEST_F(ShaderBuild, TierFilteringConstantBuffersAndLimits)
{
    GetGraphicsCaps().activeTier = 2;
    GetGraphicsCaps().maxTexUnits = 1;
    GetGraphicsCaps().maxRandomWrite = 0;
    auto makeSub = [](int32_t tier) {
        SerializedSubProgram sub;
        sub.m_ShaderHardwareTier = tier;
        return sub;
    };
    dynamic_array<PPtr<Shader>> deps(kMemTempAlloc);
    ShaderSubProgram* tier1 = ShaderKit::CreateSubProgram(makeSub(1), deps, nullptr);
    EXPECT_EQ(tier1, nullptr);
    ShaderSubProgram* tier2 = ShaderKit::CreateSubProgram(makeSub(2), deps, nullptr);
    ShaderSubProgram* tier3 = ShaderKit::CreateSubProgram(makeSub(3), deps, nullptr);
    EXPECT_NE(tier2, nullptr);
    EXPECT_NE(tier3, nullptr);
    QUARN_DELETE(tier2, kMemShader);
    QUARN_DELETE(tier3, kMemShader);

    SerializedSubProgram buffers = makeSub(3);
    ConstantBuffer cb;
    cb.m_Name = "Params";
    cb.m_Size = 20;
    buffers.m_ConstantBuffers.push_back(cb);
    ConstantBuffer instancing;
    instancing.m_Name = "QuarnInstancing_Props";
    instancing.m_Size = 64;
    buffers.m_ConstantBuffers.push_back(instancing);
    BufferBinding binding;
    binding.m_Name = "Params";
    binding.m_Index = 3;
    buffers.m_ConstantBufferBindings.push_back(binding);
    ShaderSubProgram* sub = ShaderKit::CreateSubProgram(buffers, deps, nullptr);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->m_ConstantBufferInfo.size(), 2u);
    EXPECT_EQ(sub->m_ConstantBufferInfo[0].size, 32);
    EXPECT_EQ(sub->m_ConstantBufferInfo[0].bindIndex, 3);
    EXPECT_EQ(sub->m_ConstantBufferInfo[0].usage, ShaderKit::kConstantBufferOrdinary);
    EXPECT_EQ(sub->m_ConstantBufferInfo[1].bindIndex, -1);
    EXPECT_EQ(sub->m_ConstantBufferInfo[1].usage, ShaderKit::kConstantBufferInstancing);
    QUARN_DELETE(sub, kMemShader);

    // Resource limits: logged once per distinct text.
    SerializedSubProgram textures = makeSub(3);
    textures.m_TextureParams.resize(2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ShaderKit::CreateSubProgram(textures, deps, nullptr), nullptr);
    EXPECT_EQ(log.Count("Shader '<unknown shader>' uses 2 texture parameters, more than the 1 supported by the "
                        "current graphics device."),
              1);
    SerializedSubProgram writes = makeSub(3);
    writes.m_UAVParams.resize(1);
    EXPECT_EQ(ShaderKit::CreateSubProgram(writes, deps, nullptr), nullptr);
    EXPECT_EQ(log.Count("Shader '<unknown shader>' uses 1 random write textures, more than the 0 supported by the "
                        "current graphics device."),
              1);
}

TEST_F(ShaderBuild, ChannelBindingRules)
{
    struct Case
    {
        int32_t source, target;
        bool valid;
    };
    const Case cases[] = {{0, 0, true},  {5, -1, true},  {3, 12, true}, {9, 27, true},  {1, 2, true},
                          {2, 1, true},  {3, 11, true},  {7, 3, true},  {0, 1, false}, {8, 3, false},
                          {3, 28, false}, {1, 1, false}, {2, 2, false}};
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        EXPECT_EQ(ShaderKit::IsValidChannelBinding(c.source, c.target, &errors), c.valid)
            << c.source << " to " << c.target;
        EXPECT_EQ(errors.GetErrors().empty(), c.valid);
        if (!c.valid)
        {
            const std::string expected =
                "Invalid channel binding (" + std::to_string(c.source) + " to " + std::to_string(c.target) + ")";
            EXPECT_STREQ(errors.GetErrors().begin()->message.c_str(), expected.c_str());
        }
    }
    ParserBindChannels bindings;
    ShaderKit::AddChannelBinding(bindings, 3, 12, true, nullptr);
    ShaderKit::AddChannelBinding(bindings, 4, 12, true, nullptr);
    ShaderKit::AddChannelBinding(bindings, 6, -1, true, nullptr);
    ShaderKit::AddChannelBinding(bindings, 0, 5, true, nullptr);
    ASSERT_EQ(bindings.m_Channels.size(), 1u);
    EXPECT_EQ(bindings.m_Channels[0].source, 4);
    EXPECT_EQ(bindings.m_SourceMap, (1 << 3) | (1 << 4) | (1 << 6));
}

TEST_F(ShaderBuild, ShadowCasterUnitOffsetsBecomeZero)
{
    auto build = [this](const char* name, float units) {
        return MakeShader(name, [name, units](SerializedShader& form) {
            SerializedPass pass = MakePass("CASTER");
            pass.m_Tags.tags[kShaderTagLightMode] = kShaderTagShadowCaster;
            pass.m_State.offsetFactor.val = 1.0f;
            pass.m_State.offsetUnits.val = units;
            FillSimpleForm(form, name, pass);
        });
    };
    Shader* unit = build("Test/Unit", 1.0f);
    Shader* kept = build("Test/Kept", 2.0f);
    unit->PostLoad(0);
    kept->PostLoad(0);
    int index = -1;
    ShaderKit::Pass* caster = unit->GetShadowCasterPass(0, index);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(caster->m_State.m_OffsetFactor.val, 0.0f);
    EXPECT_EQ(caster->m_State.m_OffsetUnits.val, 0.0f);
    ShaderKit::Pass* keptCaster = kept->GetShadowCasterPass();
    ASSERT_NE(keptCaster, nullptr);
    EXPECT_EQ(keptCaster->m_State.m_OffsetFactor.val, 1.0f);
    EXPECT_EQ(keptCaster->m_State.m_OffsetUnits.val, 2.0f);
}

// Program data whose entries leave the data are missing entries: the record is used as it is.
TEST_F(ShaderBuild, ProgramDataEntriesOutsideTheDataAreMissing)
{
    Shader* shader = MakeShader("Test/Blob", [](SerializedShader& form) {
        SerializedPass pass = MakePass("P");
        for (int stage = 1; stage <= 2; ++stage)
            pass.m_Programs[stage].m_SubPrograms[0].m_BlobIndex = uint32_t(stage - 1);
        FillSimpleForm(form, "Test/Blob", pass);
    });
    // Two entries: the first runs past the end, the second's offset lies beyond the data.
    dynamic_array<uint8_t>& data = shader->GetProgramData();
    const uint32_t words[] = {2, 20, 1000, 0xFFFFFF00u, 4};
    data.resize_uninitialized(sizeof(words) + 4);
    std::memcpy(data.data(), words, sizeof(words));
    const uint8_t* entry = nullptr;
    size_t size = 0;
    EXPECT_FALSE(shader->GetProgramDataEntry(0, entry, size));
    EXPECT_FALSE(shader->GetProgramDataEntry(1, entry, size));
    EXPECT_FALSE(shader->GetProgramDataEntry(2, entry, size));
    shader->PostLoad(0);
    // On the null renderer a missing entry is not reported; the record's own code is kept.
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_FALSE(log.Contains("Failed to find expected binary shader data"));
    EXPECT_TRUE(shader->GetProgramData().empty());
}

TEST_F(ShaderBuild, NoSubshaderMessageIsCutToItsBuffer)
{
    // A very long name still gives a bounded message.
    const std::string name(600, 'n');
    Shader* shader = MakeShader(name.c_str(), [&name](SerializedShader& form) { form.m_Name = name.c_str(); });
    shader->PostLoad(0);
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_NE(console.Text().find("Unsupported: '" + name + "' - Setting to default shader.\n"), std::string::npos);
}

TEST_F(ShaderBuild, GlobalLodChoosesSubshadersAgainOnlyOnChange)
{
    Shader* shader = MakeShader("Test/Lod", [](SerializedShader& form) {
        FillSimpleForm(form, "Test/Lod", MakePass("HIGH"));
        form.m_SubShaders[0].m_LOD = 300;
        SerializedSubShader low;
        low.m_Passes.push_back(MakePass("LOW"));
        low.m_LOD = 100;
        form.m_SubShaders.push_back(low);
    });
    shader->PostLoad(0);
    EXPECT_EQ(shader->GetActiveSubShader(), 0);
    Shader::SetGlobalMaximumLOD(200);
    EXPECT_EQ(Shader::GetGlobalMaximumLOD(), 200);
    EXPECT_EQ(shader->GetActiveSubShader(), 1);
    // The same value changes nothing (a forced selection would be visible here).
    shader->GetRuntimeShader()->m_ActiveSubShader = 0;
    Shader::SetGlobalMaximumLOD(200);
    EXPECT_EQ(shader->GetActiveSubShader(), 0);
    shader->SetMaximumLOD(50);
    EXPECT_EQ(shader->GetMaximumLOD(), 50);
    EXPECT_EQ(shader->FindSubShaderWithTag(kShaderTagQueue, 5), -1);
}

TEST_F(ShaderBuild, PendingRecheckAndReleasePointShadersAtTheErrorShader)
{
    Shader* shader = MakeSimple("Test/Pending");
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported());
    Material* material = MakeMaterial(shader);
    ASSERT_TRUE(material->IsPropertiesValid());
    // The pass becomes unsupported: the re-check removes the subshader, then the release.
    shader->GetRuntimeShader()->GetSubShader(0).GetPass(0)->m_Kind = ShaderKit::kPassUse;
    Shader::QueueForRecheck(shader);
    Shader::QueueForRelease(nullptr);
    Shader::ProcessPendingShaders();
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_TRUE(GetShaderDeferredList(kShaderDeferredListFirst).empty());
    EXPECT_TRUE(GetShaderDeferredList(kShaderDeferredListSecond).empty());
    Shader::ProcessPendingShaders();
}

TEST_F(ShaderBuild, ShaderPlatformTableAndGlobalState)
{
    const int expected[23] = {20, 1, 4, 20, 20, 20, 20, 20, 5, 20, 20, 9, 10, 11, 12, 20, 14, 15, 4, 16, 17, 18, 19};
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(GetShaderPlatformForRenderer(r), expected[r]) << r;
    EXPECT_EQ(GetShaderPlatformForRenderer(99), 20);

    GlobalShaderState::Create();
    GlobalShaderState* state = GlobalShaderState::Get();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->m_FlagA, 1);
    EXPECT_EQ(state->m_FlagB, 0);
    GlobalShaderState other;
    other.m_Properties = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    other.m_Properties->SetFloat(Id("_GlobalValue"), 3.0f);
    other.m_Keywords.Enable(5);
    other.m_Value = 7;
    other.m_FlagA = 0;
    other.m_FlagB = 1;
    state->CopyFrom(other);
    EXPECT_EQ(state->m_Value, 7);
    EXPECT_TRUE(state->m_Keywords.IsEnabled(5));
    EXPECT_TRUE(state->m_Properties->HasProperty(Id("_GlobalValue")));
    other.m_Properties->Release();
    GlobalShaderState::Destroy();
    EXPECT_EQ(GlobalShaderState::Get(), nullptr);
}
} // namespace shaderbuild_tests

namespace shaderbuild_tests
{
// Stored name and keyword indices that the pass's name table does not hold name nothing.
TEST_F(ShaderBuild, IndicesBeyondTheNameTableResolveToNothing)
{
    SerializedPass pass = MakePass("P");
    pass.m_NameIndices.insert(SerializedNameIndexMap::value_type(core::string("_Known", kMemShader), 0));
    SerializedSubProgram& sub = pass.m_Programs[1].m_SubPrograms[0];
    VectorParameter known, unknown;
    known.m_NameIndex = 0;
    unknown.m_Name = "stale";
    unknown.m_NameIndex = 1000;
    sub.m_VectorParams.push_back(known);
    sub.m_VectorParams.push_back(unknown);
    sub.m_KeywordIndices.push_back(0);
    sub.m_KeywordIndices.push_back(65535);
    ResolvePassNames(pass);
    EXPECT_STREQ(sub.m_VectorParams[0].m_Name.c_str(), "_Known");
    EXPECT_STREQ(sub.m_VectorParams[1].m_Name.c_str(), "");
    EXPECT_EQ(sub.m_KeywordSet.Count(), 1);
}
} // namespace shaderbuild_tests

namespace shaderbuild_tests
{
// Parameter array sizes size the device's value blobs: one no property can have drops the
// variant (with one warning) instead of overflowing them.
TEST_F(ShaderBuild, VariantsWithImpossibleArraySizesAreRefused)
{
    dynamic_array<PPtr<Shader>> deps(kMemTempAlloc);
    for (int32_t size : {-1, 1024, 2037972993})
    {
        SerializedSubProgram sub;
        ConstantBuffer buffer;
        buffer.m_Name = "Params";
        VectorParameter v;
        v.m_Name = "_Values";
        v.m_ArraySize = size;
        buffer.m_VectorParams.push_back(v);
        sub.m_ConstantBuffers.push_back(buffer);
        EXPECT_EQ(ShaderKit::CreateSubProgram(sub, deps, nullptr), nullptr) << size;
    }
    EXPECT_EQ(log.Count("Shader '<unknown shader>' has a program parameter with an invalid array size"), 1);
    SerializedSubProgram fits;
    VectorParameter v;
    v.m_Name = "_Values";
    v.m_ArraySize = 1023;
    fits.m_VectorParams.push_back(v);
    ShaderSubProgram* sub = ShaderKit::CreateSubProgram(fits, deps, nullptr);
    ASSERT_NE(sub, nullptr);
    QUARN_DELETE(sub, kMemShader);
}

// With a device: every constant buffer is registered with it at its rounded size, and each
// stage's first variant gets its GPU program while the shader builds; the others wait for
// their first selection.
TEST_F(ShaderBuild, ConstantBuffersAreRegisteredAndFirstVariantsPrepared)
{
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return 3; };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(); });
    RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);

    dynamic_array<PPtr<Shader>> deps(kMemTempAlloc);
    SerializedSubProgram buffers;
    ConstantBuffer cb;
    cb.m_Name = "Params";
    cb.m_Size = 20;
    buffers.m_ConstantBuffers.push_back(cb);
    device->ClearCalls();
    ShaderSubProgram* sub = ShaderKit::CreateSubProgram(buffers, deps, nullptr);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(device->CountCalls("UpdateConstantBuffer"), 1);
    EXPECT_EQ(std::string(device->LastCallOf("UpdateConstantBuffer").c_str()),
              "UpdateConstantBuffer(" + std::to_string(Id("Params")) + ", 32, null)");
    QUARN_DELETE(sub, kMemShader);

    Shader* shader = MakeShader("Test/Variants", [](SerializedShader& form) {
        SerializedPass pass = MakePass("P");
        for (int stage = 1; stage <= 2; ++stage)
        {
            SerializedSubProgram second = pass.m_Programs[stage].m_SubPrograms[0];
            second.m_Code.push_back(uint8_t('y'));
            pass.m_Programs[stage].m_SubPrograms.push_back(second);
        }
        FillSimpleForm(form, "Test/Variants", pass);
    });
    device->ClearCalls();
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported());
    // One creation per stage, of the first variant's text.
    EXPECT_EQ(device->CountCalls("CreateGpuProgram"), 2);
    ShaderKit::Pass* pass = shader->GetRuntimeShader()->GetSubShader(0).GetPass(0);
    ASSERT_NE(pass, nullptr);
    for (int stage = 1; stage <= 2; ++stage)
    {
        const ShaderKit::Program* program = pass->m_State.m_Programs[stage];
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->GetVariantCount(), 2);
        // The variants of the default stage keep the pass's used-property list.
        EXPECT_EQ(program->GetVariant(0)->m_TargetList, &pass->m_UsedPropertyIds);
        EXPECT_EQ(program->GetVariant(1)->m_TargetList, &pass->m_UsedPropertyIds);
    }
}
} // namespace shaderbuild_tests
