// The serialized shader form: byte sizes, values before filling, round trips through every
// reader, render-state property names, tag maps, the pass name table and its rebuild, the
// first version of the state record and counts the data cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/graphics/shaders/ShaderFormTestSupport.h"

namespace serializedshader_tests
{
using namespace shaderform_tests;

core::string S(const char* text)
{
    return core::string(text);
}

VectorParameter Vector(const char* name, int32_t index, int8_t dim)
{
    VectorParameter p;
    p.m_Name = name;
    p.m_Index = index;
    p.m_ArraySize = 0;
    p.m_Type = -2;
    p.m_Dim = dim;
    return p;
}

// A shader with one subshader, one pass and two used program slots holding every kind of
// parameter; two parameters of different sub-programs share a name.
SerializedShader MakeShader(int32_t cullProperty)
{
    SerializedShader s;
    s.m_Name = "Test/Shader";
    s.m_CustomEditorName = "Editor";
    s.m_FallbackName = "Fallback/Shader";
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Tint";
    color.m_Attributes.push_back(S("HDR"));
    color.m_Type = 0;
    color.m_Flags = 0x20;
    color.m_DefValue[0] = 1.0f;
    color.m_DefValue[1] = 0.5f;
    color.m_DefValue[2] = 0.25f;
    color.m_DefValue[3] = 1.0f;
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = 4;
    texture.m_DefTexture.m_DefaultName = "white";
    texture.m_DefTexture.m_TexDim = 2;
    s.m_PropInfo.m_Props.push_back(color);
    s.m_PropInfo.m_Props.push_back(texture);

    SerializedPass pass;
    pass.m_Name = "FORWARD";
    pass.m_UseName = "Other/Shader/PASS";
    pass.m_TextureName = "_GrabTexture";
    pass.m_HasInstancingVariant = true;
    pass.m_ProgramMask = 0x6;
    pass.m_Tags.tags[kShaderTagLightMode] = gLightModeTagIDs[kPassLightModeForwardBase];
    pass.m_State.m_Name = "state";
    pass.m_State.zWrite.val = 1.0f;
    pass.m_State.culling.name = cullProperty;
    pass.m_State.rtBlend[1].srcBlend.val = 5.0f;
    pass.m_State.fogColor.z.val = 0.5f;
    pass.m_State.fogMode = 2;
    pass.m_State.lighting = true;

    SerializedSubProgram vs;
    vs.m_BlobIndex = 0;
    vs.m_ShaderHardwareTier = 1;
    vs.m_GpuProgramType = -3;
    vs.m_Channels.Bind(0, 0);
    vs.m_Channels.Bind(-1, 5);
    vs.m_Channels.Bind(5, -1);
    vs.m_VectorParams.push_back(Vector("_Color", 0, 4));
    MatrixParameter world;
    world.m_Name = "quarn_ObjectToWorld";
    world.m_Index = 16;
    world.m_RowCount = 4;
    vs.m_MatrixParams.push_back(world);
    vs.m_KeywordSet.Enable(ShaderKeywords::GetKeywordIndex("FOG_LINEAR"));
    pass.m_Programs[1].m_SubPrograms.push_back(vs);

    SerializedSubProgram fs;
    fs.m_BlobIndex = 1;
    fs.m_VectorParams.push_back(Vector("_Color", 4, 4));
    TextureParameter tex;
    tex.m_Name = "_MainTex";
    tex.m_Index = 0;
    tex.m_SamplerIndex = -1;
    tex.m_Dim = 2;
    fs.m_TextureParams.push_back(tex);
    UAVParameter uav;
    uav.m_Name = "_Out";
    uav.m_Index = 1;
    uav.m_OriginalIndex = 7;
    fs.m_UAVParams.push_back(uav);
    ConstantBuffer cb;
    cb.m_Name = "PerDraw";
    cb.m_Size = 64;
    cb.m_VectorParams.push_back(Vector("_Tint", 0, 3));
    fs.m_ConstantBuffers.push_back(cb);
    BufferBinding binding;
    binding.m_Name = "PerDraw";
    binding.m_Index = 2;
    fs.m_ConstantBufferBindings.push_back(binding);
    BufferBinding data;
    data.m_Name = "_Data";
    data.m_Index = 3;
    fs.m_BufferParams.push_back(data);
    SamplerParameter sampler;
    sampler.sampler = 3;
    sampler.bindPoint = 4;
    fs.m_Samplers.push_back(sampler);
    pass.m_Programs[2].m_SubPrograms.push_back(fs);

    SerializedSubShader sub;
    sub.m_LOD = 100;
    sub.m_Tags.tags[GetShaderTagID(S("RenderType"))] = GetShaderTagID(S("Opaque"));
    sub.m_Passes.push_back(pass);
    s.m_SubShaders.push_back(sub);
    SerializedShaderDependency dependency;
    dependency.from = "BaseShader";
    dependency.to = "Other/Shader";
    s.m_Dependencies.push_back(dependency);
    s.m_DisableNoSubshadersMessage = true;
    return s;
}

template <typename T>
size_t WrittenSize(T value)
{
    return WriteValue<BinaryWriteTransfer>(value).size();
}

class SerializedShaderTest : public ShaderFormTest
{
};
class SerializedShaderReaders : public ShaderFormTest, public ::testing::WithParamInterface<Reader>
{
};

// A stored tag map with texts chosen by the test.
struct StoredTagMap
{
    SerializedStoredMap<SerializedStringPair> tags;
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(tags, "tags");
    }
    void Add(const char* a, const char* b)
    {
        SerializedStringPair p;
        p.first = a;
        p.second = b;
        tags.push_back(p);
    }
};

// The state record as its first version stored it: one blend state in the state itself.
struct StateVersion1
{
    core::string m_Name;
    SerializedShaderFloatValue srcBlend{5.0f}, destBlend{6.0f}, srcBlendAlpha{7.0f}, destBlendAlpha{8.0f},
        blendOp{2.0f}, blendOpAlpha{3.0f}, colMask{7.0f};
    SerializedShaderFloatValue zTest{4.0f};
    int32_t fogMode = 1;
    static const char* GetTypeString() { return "SerializedShaderState"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(srcBlend, "srcBlend");
        transfer.Transfer(destBlend, "destBlend");
        transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
        transfer.Transfer(destBlendAlpha, "destBlendAlpha");
        transfer.Transfer(blendOp, "blendOp");
        transfer.Transfer(blendOpAlpha, "blendOpAlpha");
        transfer.Transfer(colMask, "colMask");
        transfer.Transfer(zTest, "zTest");
        transfer.Transfer(fogMode, "fogMode");
    }
};

void ExpectDefaultBlend(const SerializedShaderRTBlendState& b)
{
    EXPECT_EQ(b.srcBlend.val, 1.0f);
    EXPECT_EQ(b.destBlend.val, 0.0f);
    EXPECT_EQ(b.srcBlendAlpha.val, 1.0f);
    EXPECT_EQ(b.destBlendAlpha.val, 0.0f);
    EXPECT_EQ(b.blendOp.val, 0.0f);
    EXPECT_EQ(b.blendOpAlpha.val, 0.0f);
    EXPECT_EQ(b.colMask.val, 15.0f);
    EXPECT_EQ(b.srcBlend.name, -1);
}
} // namespace serializedshader_tests

namespace serializedshader_tests
{

TEST_F(SerializedShaderTest, ByteSizesOfEmptyAndUnboundRecords)
{
    // An unbound value: the float, the count 9, "<noninit>" and three zero bytes.
    SerializedShaderFloatValue unbound(2.0f);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(unbound);
    ASSERT_EQ(bytes.size(), 20u);
    const uint8_t expected[20] = {0, 0, 0, 0x40, 9, 0, 0, 0, '<', 'n', 'o', 'n', 'i', 'n', 'i', 't', '>', 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 20), 0);

    const struct
    {
        const char* record;
        size_t written;
        size_t expected;
    } sizes[] = {
        {"SerializedShaderRTBlendState", WrittenSize(SerializedShaderRTBlendState()), 140},
        {"SerializedStencilOp", WrittenSize(SerializedStencilOp()), 80},
        {"VectorParameter", WrittenSize(VectorParameter()), 16},
        {"MatrixParameter", WrittenSize(MatrixParameter()), 16},
        {"TextureParameter", WrittenSize(TextureParameter()), 16},
        {"SerializedSubProgram", WrittenSize(SerializedSubProgram()), 52},
        {"SerializedShader", WrittenSize(SerializedShader()), 28},
        // Name, eight blend states, the flag, 12 values, 3 stencil operations, the fog colour
        // (4 values and a name), fog mode, program id, tags, LOD and the lighting flag.
        {"SerializedShaderState", WrittenSize(SerializedShaderState()),
         4 + 8 * 140 + 4 + 12 * 20 + 3 * 80 + (4 * 20 + 16) + 4 + 4 + 4 + 4 + 4},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(s.written, s.expected) << s.record;
    EXPECT_EQ(WrittenSize(SerializedShaderState()), 1724u);
}

TEST_F(SerializedShaderTest, ValuesBeforeFilling)
{
    SerializedShaderState state;
    for (const SerializedShaderRTBlendState& b : state.rtBlend)
        ExpectDefaultBlend(b);
    EXPECT_EQ(state.fogMode, -1);
    EXPECT_EQ(state.gpuProgramID, -1);
    EXPECT_EQ(state.fogColor.name, -1);
    EXPECT_EQ(state.fogColor.w.name, -1);
    EXPECT_FALSE(state.rtSeparateBlend);
    SerializedSubProgram sub;
    EXPECT_EQ(sub.m_BlobIndex, 0xFFFFFFFFu);
    EXPECT_EQ(sub.m_ShaderHardwareTier, 3);
    EXPECT_EQ(sub.m_GpuProgramType, 0);
    EXPECT_EQ(sub.m_Channels.m_SourceMap, 0);
    EXPECT_TRUE(sub.m_KeywordSet.IsEmpty());
    EXPECT_TRUE(sub.m_Code.empty());
    EXPECT_EQ(SerializedTextureProperty().m_TexDim, 1);
    EXPECT_EQ(VectorParameter().m_NameIndex, -1);
    EXPECT_EQ(SamplerParameter().sampler, 0u);
    // Tier 3 serves every tier, tier 1 only its own.
    sub.m_ShaderHardwareTier = 3;
    EXPECT_TRUE(sub.ServesTier(0) && sub.ServesTier(1) && sub.ServesTier(2));
    sub.m_ShaderHardwareTier = 1;
    EXPECT_TRUE(sub.ServesTier(1));
    EXPECT_FALSE(sub.ServesTier(0) || sub.ServesTier(2));
}

TEST_F(SerializedShaderTest, WritingAPassIndexesNamesInVisitOrder)
{
    SerializedShader s = MakeShader(PropertyId("_Cull"));
    SerializedPass& pass = s.m_SubShaders[0].m_Passes[0];
    IndexPassNames(pass);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"_Color", 0}, {"quarn_ObjectToWorld", 1}, {"FOG_LINEAR", 2}, {"_MainTex", 3},
        {"_Out", 4},   {"PerDraw", 5},             {"_Tint", 6},      {"_Data", 7}};
    ASSERT_EQ(pass.m_NameIndices.size(), expected.size());
    for (const auto& e : expected)
        EXPECT_EQ(pass.m_NameIndices[core::string(e.first.c_str())], e.second) << e.first;
    const SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms[0];
    const SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms[0];
    EXPECT_EQ(vs.m_VectorParams[0].m_NameIndex, fs.m_VectorParams[0].m_NameIndex) << "same name, same index";
    ASSERT_EQ(vs.m_KeywordIndices.size(), 1u);
    EXPECT_EQ(vs.m_KeywordIndices[0], 2);
    EXPECT_EQ(fs.m_ConstantBufferBindings[0].m_NameIndex, 5);
    // An unused slot is not indexed.
    pass.m_ProgramMask = 0x4;
    IndexPassNames(pass);
    EXPECT_EQ(pass.m_NameIndices.count(core::string("quarn_ObjectToWorld")), 0u);
}

TEST_P(SerializedShaderReaders, WholeShaderRoundTrips)
{
    const int32_t cull = PropertyId("_Cull");
    SerializedShader source = MakeShader(cull);
    IndexPassNames(source.m_SubShaders[0].m_Passes[0]);
    SerializedShader read;
    ASSERT_TRUE(RoundTrip(source, GetParam(), read)) << ReaderName(GetParam());

    EXPECT_STREQ(read.m_Name.c_str(), "Test/Shader");
    EXPECT_STREQ(read.m_CustomEditorName.c_str(), "Editor");
    EXPECT_STREQ(read.m_FallbackName.c_str(), "Fallback/Shader");
    EXPECT_TRUE(read.m_DisableNoSubshadersMessage);
    ASSERT_EQ(read.m_Dependencies.size(), 1u);
    EXPECT_STREQ(read.m_Dependencies[0].to.c_str(), "Other/Shader");
    ASSERT_EQ(read.m_PropInfo.m_Props.size(), 2u);
    const SerializedProperty& color = read.m_PropInfo.m_Props[0];
    EXPECT_STREQ(color.m_Description.c_str(), "Tint");
    ASSERT_EQ(color.m_Attributes.size(), 1u);
    EXPECT_STREQ(color.m_Attributes[0].c_str(), "HDR");
    EXPECT_EQ(color.m_Flags, 0x20u);
    EXPECT_EQ(color.m_DefValue[2], 0.25f);
    EXPECT_STREQ(read.m_PropInfo.m_Props[1].m_DefTexture.m_DefaultName.c_str(), "white");
    EXPECT_EQ(read.m_PropInfo.m_Props[1].m_DefTexture.m_TexDim, 2);

    ASSERT_EQ(read.m_SubShaders.size(), 1u);
    const SerializedSubShader& sub = read.m_SubShaders[0];
    EXPECT_EQ(sub.m_LOD, 100);
    EXPECT_EQ(sub.m_Tags.tags.at(kShaderTagRenderType), GetShaderTagID(S("Opaque")));
    ASSERT_EQ(sub.m_Passes.size(), 1u);
    const SerializedPass& pass = sub.m_Passes[0];
    EXPECT_STREQ(pass.m_Name.c_str(), "FORWARD");
    EXPECT_STREQ(pass.m_UseName.c_str(), "Other/Shader/PASS");
    EXPECT_STREQ(pass.m_TextureName.c_str(), "_GrabTexture");
    EXPECT_TRUE(pass.m_HasInstancingVariant);
    EXPECT_EQ(pass.m_ProgramMask, 0x6u);
    EXPECT_EQ(pass.m_Tags.tags.at(kShaderTagLightMode), gLightModeTagIDs[kPassLightModeForwardBase]);
    EXPECT_EQ(pass.m_NameIndices.size(), 8u);

    const SerializedShaderState& st = pass.m_State;
    EXPECT_STREQ(st.m_Name.c_str(), "state");
    EXPECT_EQ(st.zWrite.val, 1.0f);
    EXPECT_EQ(st.zWrite.name, -1);
    EXPECT_EQ(st.culling.name, cull);
    EXPECT_EQ(st.rtBlend[1].srcBlend.val, 5.0f);
    ExpectDefaultBlend(st.rtBlend[7]);
    EXPECT_EQ(st.fogColor.z.val, 0.5f);
    EXPECT_EQ(st.fogMode, 2);
    EXPECT_EQ(st.gpuProgramID, -1);
    EXPECT_TRUE(st.lighting);

    const SerializedSubProgram& vs = pass.m_Programs[1].m_SubPrograms[0];
    EXPECT_EQ(vs.m_BlobIndex, 0u);
    EXPECT_EQ(vs.m_ShaderHardwareTier, 1);
    EXPECT_EQ(vs.m_GpuProgramType, -3) << "a signed byte, sign-extended";
    ASSERT_EQ(vs.m_Channels.m_Channels.size(), 2u) << "target -1 adds no binding";
    EXPECT_EQ(vs.m_Channels.m_Channels[1].source, -1);
    EXPECT_EQ(vs.m_Channels.m_Channels[1].target, 5);
    // Every source's bit, the one without a target's too.
    EXPECT_EQ(vs.m_Channels.m_SourceMap, int32_t(0x80000021u));
    EXPECT_STREQ(vs.m_MatrixParams[0].m_Name.c_str(), "quarn_ObjectToWorld");
    EXPECT_EQ(vs.m_MatrixParams[0].m_RowCount, 4);
    EXPECT_EQ(vs.m_VectorParams[0].m_Type, -2);
    EXPECT_TRUE(vs.m_KeywordSet.IsEnabled(ShaderKeywords::GetKeywordIndex("FOG_LINEAR")));
    EXPECT_EQ(vs.m_KeywordSet.Count(), 1);
    const SerializedSubProgram& fs = pass.m_Programs[2].m_SubPrograms[0];
    EXPECT_STREQ(fs.m_VectorParams[0].m_Name.c_str(), "_Color");
    EXPECT_EQ(fs.m_TextureParams[0].m_SamplerIndex, -1);
    EXPECT_EQ(fs.m_TextureParams[0].m_Dim, 2);
    EXPECT_EQ(fs.m_UAVParams[0].m_OriginalIndex, 7);
    ASSERT_EQ(fs.m_ConstantBuffers.size(), 1u);
    EXPECT_STREQ(fs.m_ConstantBuffers[0].m_Name.c_str(), "PerDraw");
    EXPECT_STREQ(fs.m_ConstantBuffers[0].m_VectorParams[0].m_Name.c_str(), "_Tint");
    EXPECT_EQ(fs.m_ConstantBuffers[0].m_Size, 64);
    EXPECT_STREQ(fs.m_ConstantBufferBindings[0].m_Name.c_str(), "PerDraw");
    EXPECT_STREQ(fs.m_BufferParams[0].m_Name.c_str(), "_Data");
    EXPECT_EQ(fs.m_Samplers[0].bindPoint, 4);
    EXPECT_TRUE(pass.m_Programs[3].m_SubPrograms.empty());
}

INSTANTIATE_TEST_SUITE_P(AllReaders, SerializedShaderReaders, ::testing::Values(kBinary, kSwapped, kTypeTree),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(ReaderName(info.param)); });

TEST_F(SerializedShaderTest, BindChannelBytesAreSignedAndUnpadded)
{
    // Count 2, then (0xFF, 0x05) and (0x03, 0x80), then the alignment.
    dynamic_array<uint8_t> bytes;
    const uint8_t stored[] = {2, 0, 0, 0, 0xFF, 0x05, 0x03, 0x80, 0x21, 0, 0, 0};
    bytes.assign(stored, stored + sizeof(stored));
    ParserBindChannels channels;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, channels));
    ASSERT_EQ(channels.m_Channels.size(), 2u);
    EXPECT_EQ(channels.m_Channels[0].source, -1);
    EXPECT_EQ(channels.m_Channels[0].target, 5);
    EXPECT_EQ(channels.m_Channels[1].target, -128);
    EXPECT_EQ(channels.m_SourceMap, 0x21);
}

TEST_F(SerializedShaderTest, RenderStateNamesAreStoredAsTexts)
{
    SerializedShaderFloatValue bound(1.0f);
    bound.name = PropertyId("_SrcBlend");
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(bound);
    ASSERT_EQ(bytes.size(), 4u + 4u + 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 9), "_SrcBlend");
    SerializedShaderFloatValue read;
    read.name = 77;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
    EXPECT_EQ(read.name, bound.name);
    // Unbound: written as "<noninit>", read back unbound.
    SerializedShaderFloatValue unbound;
    bytes = WriteValue<BinaryWriteTransfer>(unbound);
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
    EXPECT_EQ(read.name, -1);
}

TEST_F(SerializedShaderTest, TagMapsMergeOnReadAndWriteTheirTexts)
{
    // Reading into a record that holds tags: kept where the stored map lacks them, replaced
    // where it has them (in any case), new texts registered.
    SerializedTagMap record;
    record.tags[kShaderTagRenderType] = GetShaderTagID(S("Opaque"));
    record.tags[kShaderTagQueue] = GetShaderTagID(S("Geometry"));
    StoredTagMap stored;
    stored.Add("renderType", "Transparent");
    stored.Add("lightmode", "forwardbase");
    stored.Add("NewTag", "");
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, record));
    EXPECT_EQ(record.tags.size(), 4u);
    EXPECT_EQ(record.tags[kShaderTagRenderType], GetShaderTagID(S("TRANSPARENT")));
    EXPECT_EQ(record.tags[kShaderTagQueue], GetShaderTagID(S("Geometry")));
    EXPECT_EQ(record.tags[kShaderTagLightMode], gLightModeTagIDs[kPassLightModeForwardBase]);
    EXPECT_EQ(record.tags[GetShaderTagID(S("newtag"))], 0);

    // Written back with the first registered letters, in name order; an id never handed out
    // is written as "<unknown tag>", and reading that registers it.
    record.tags[5000] = kShaderTagTrue;
    StoredTagMap written;
    bytes = WriteValue<BinaryWriteTransfer>(record);
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, written));
    std::vector<std::string> texts;
    for (const SerializedStringPair& p : written.tags)
        texts.push_back(std::string(p.first.c_str()) + "=" + p.second.c_str());
    const std::vector<std::string> expectedTexts = {"<unknown tag>=true", "LIGHTMODE=FORWARDBASE", "NewTag=",
                                                    "QUEUE=Geometry", "RenderType=Transparent"};
    EXPECT_EQ(texts, expectedTexts);
    const int before = GetShaderTagCount();
    SerializedTagMap again;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, again));
    EXPECT_EQ(GetShaderTagCount(), before + 1);
    EXPECT_EQ(again.tags[GetShaderTagID(S("<unknown tag>"))], kShaderTagTrue);
}

TEST_F(SerializedShaderTest, StoredNameTableKeepsTheFirstIndexOfANameAndNamesParameters)
{
    SerializedPass pass;
    pass.m_ProgramMask = 0x2;
    SerializedSubProgram sub;
    sub.m_VectorParams.push_back(Vector("_A", 0, 4));
    sub.m_TextureParams.push_back(TextureParameter());
    sub.m_TextureParams[0].m_Name = "_KeepsItsName";
    sub.m_KeywordSet.Enable(ShaderKeywords::GetKeywordIndex("SPOT"));
    pass.m_Programs[1].m_SubPrograms.push_back(sub);
    dynamic_array<uint8_t> written = WriteValue<BinaryWriteTransfer>(pass);
    // After the write: _A 0, _KeepsItsName 1, SPOT 2. Replace the stored table.
    SerializedStoredMap<SerializedNameIndexPair> original, replaced;
    for (const auto& e : pass.m_NameIndices)
    {
        SerializedNameIndexPair p;
        p.first = e.first;
        p.second = e.second;
        original.push_back(p);
    }
    const size_t tableSize = WriteValue<BinaryWriteTransfer>(original).size();
    const struct
    {
        const char* name;
        int32_t index;
    } entries[] = {{"_B", 0}, {"_A", 9}, {"_B", 5}, {"SPOT", 2}, {"POINT", 2}};
    for (const auto& e : entries)
    {
        SerializedNameIndexPair p;
        p.first = e.name;
        p.second = e.index;
        replaced.push_back(p);
    }
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(replaced);
    bytes.insert(bytes.end(), written.begin() + tableSize, written.end());
    SerializedPass read;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
    ASSERT_EQ(read.m_NameIndices.size(), 4u);
    EXPECT_EQ(read.m_NameIndices[S("_B")], 0) << "the first index of a name wins";
    EXPECT_EQ(read.m_NameIndices[S("_A")], 9);
    const SerializedSubProgram& r = read.m_Programs[1].m_SubPrograms[0];
    EXPECT_STREQ(r.m_VectorParams[0].m_Name.c_str(), "_B");
    EXPECT_STREQ(r.m_TextureParams[0].m_Name.c_str(), "") << "index 1 has no entry: the name stays as it was";
    // Index 2 names "POINT" and "SPOT"; the first in table order gives the keyword.
    EXPECT_TRUE(r.m_KeywordSet.IsEnabled(ShaderKeywords::GetKeywordIndex("POINT")));
    EXPECT_EQ(r.m_KeywordSet.Count(), 1);
}

TEST_F(SerializedShaderTest, FirstVersionStateReadsItsBlendIntoRenderTargetZero)
{
    StateVersion1 stored;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    SerializedShaderState state;
    state.rtSeparateBlend = true;
    ASSERT_TRUE(ReadWithTypeTree(bytes, state, stored));
    EXPECT_EQ(state.rtBlend[0].srcBlend.val, 5.0f);
    EXPECT_EQ(state.rtBlend[0].destBlend.val, 6.0f);
    EXPECT_EQ(state.rtBlend[0].srcBlendAlpha.val, 7.0f);
    EXPECT_EQ(state.rtBlend[0].destBlendAlpha.val, 8.0f);
    EXPECT_EQ(state.rtBlend[0].blendOp.val, 2.0f);
    EXPECT_EQ(state.rtBlend[0].blendOpAlpha.val, 3.0f);
    EXPECT_EQ(state.rtBlend[0].colMask.val, 7.0f);
    for (int i = 1; i < kSerializedRenderTargetCount; ++i)
        ExpectDefaultBlend(state.rtBlend[i]);
    EXPECT_FALSE(state.rtSeparateBlend);
    EXPECT_EQ(state.zTest.val, 4.0f);
    EXPECT_EQ(state.fogMode, 1);
    EXPECT_EQ(state.gpuProgramID, -1) << "absent fields keep their values";
}

TEST_F(SerializedShaderTest, TypeTreeVersionsAndNodeSizes)
{
    TypeTree subTree;
    SerializedSubProgram sub;
    BuildTree(subTree, sub);
    EXPECT_EQ(subTree.Root().GetNode().m_Version, 2);
    EXPECT_EQ(subTree.Root().FindChild("m_ShaderHardwareTier").GetNode().m_ByteSize, 1);
    EXPECT_EQ(subTree.Root().FindChild("m_BlobIndex").GetNode().m_ByteSize, 4);
    EXPECT_EQ(subTree.Root().FindChild("m_KeywordIndices").GetNode().m_ByteSize, -1);
    EXPECT_STREQ(subTree.Root().FindChild("m_KeywordIndices").Type(), "vector");
    TypeTree stateTree;
    SerializedShaderState state;
    BuildTree(stateTree, state);
    EXPECT_EQ(stateTree.Root().GetNode().m_Version, 2);
    EXPECT_STREQ(stateTree.Root().FindChild("rtBlend7").Type(), "SerializedShaderRTBlendState");
    EXPECT_EQ(stateTree.Root().FindChild("lighting").GetNode().m_ByteSize, 1);
    TypeTree passTree;
    SerializedPass pass;
    BuildTree(passTree, pass);
    EXPECT_EQ(passTree.Root().GetNode().m_Version, 1);
    EXPECT_STREQ(passTree.Root().FindChild("m_NameIndices").Type(), "map");
    EXPECT_STREQ(passTree.Root().FindChild("progDomain").Type(), "SerializedProgram");
}

TEST_F(SerializedShaderTest, CountsTheDataCannotHoldAreRefused)
{
    // No properties, then 0x10000000 subshaders and nothing more.
    const uint8_t stored[] = {0, 0, 0, 0, 0, 0, 0, 0x10};
    dynamic_array<uint8_t> bytes;
    bytes.assign(stored, stored + sizeof(stored));
    SerializedShader read;
    EXPECT_FALSE(ReadValue<BinaryReadTransfer>(bytes, read));
    EXPECT_TRUE(read.m_SubShaders.empty());
    // The same for a swapped count and for a negative one.
    const uint8_t swapped[] = {0, 0, 0, 0, 0x10, 0, 0, 0};
    bytes.assign(swapped, swapped + sizeof(swapped));
    SerializedShader readSwapped;
    EXPECT_FALSE(ReadValue<SwappedBinaryReadTransfer>(bytes, readSwapped, kSwapEndianess));
    EXPECT_TRUE(readSwapped.m_SubShaders.empty());
    const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
    bytes.assign(negative, negative + sizeof(negative));
    SerializedProgram program;
    EXPECT_FALSE(ReadValue<BinaryReadTransfer>(bytes, program));
    EXPECT_TRUE(program.m_SubPrograms.empty());
}
} // namespace serializedshader_tests
