// The shader tag registry: built-in ids, case folding, the empty and unknown ids, and
// registration from several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/graphics/shaders/ShaderTags.h"

namespace shadertags_tests
{
class ShaderTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanupShaderTags();
        InitShaderTags();
    }
    void TearDown() override { CleanupShaderTags(); }
};

ShaderTagID Id(const char* text)
{
    return GetShaderTagID(core::string(text));
}
} // namespace shadertags_tests

using shadertags_tests::Id;
using shadertags_tests::ShaderTagsTest;

TEST_F(ShaderTagsTest, BuiltinTextsGetTheirIdsInRegistrationOrder)
{
    const struct
    {
        ShaderTagID* global;
        ShaderTagID expected;
    } builtins[] = {
        {&kShaderTagLightMode, 1},        {&kShaderTagShadowCaster, 2},     {&kShaderTagShadowCollector, 3},
        {&kShaderTagVertex, 4},           {&kShaderTagVertexLM, 5},         {&kShaderTagVertexLMRGBM, 6},
        {&kShaderTagTrue, 7},             {&kShaderTagQueue, 8},            {&kShaderTagRequireOptions, 9},
        {&kShaderTagForceNoShadowCasting, 10}, {&kShaderTagIgnoreProjector, 11}, {&kShaderTagShadowSupport, 12},
        {&kShaderTagPassFlags, 13},       {&kShaderTagRenderType, 14},      {&kShaderTagDisableBatching, 15},
        {&kShaderTagLodFading, 16},       {&kShaderTagRenderPipeline, 17},
    };
    for (const auto& b : builtins)
        EXPECT_EQ(*b.global, b.expected);
    // Light-mode texts already registered under another case keep their earlier ids.
    const ShaderTagID lightModes[kPassLightModeCount] = {18, 4, 5, 6, 19, 20, 21, 22, 2, 3, 23, 24, 25, 26};
    for (int i = 0; i < kPassLightModeCount; ++i)
        EXPECT_EQ(gLightModeTagIDs[i], lightModes[i]) << "light mode " << i;
    EXPECT_EQ(GetShaderTagCount(), 27);
    EXPECT_EQ(std::string(GetShaderTagName(gLightModeTagIDs[kPassLightModeForwardBase]).c_str()), "FORWARDBASE");
}

TEST_F(ShaderTagsTest, TextsDifferingOnlyInCaseShareTheFirstRegisteredText)
{
    EXPECT_EQ(Id("lightmode"), kShaderTagLightMode);
    EXPECT_EQ(Id("LightMode"), kShaderTagLightMode);
    EXPECT_EQ(Id("LIGHTMODE"), kShaderTagLightMode);
    EXPECT_STREQ(GetShaderTagName(kShaderTagLightMode).c_str(), "LIGHTMODE");
    EXPECT_EQ(Id("VERTEX"), kShaderTagVertex);
    EXPECT_STREQ(GetShaderTagName(kShaderTagVertex).c_str(), "Vertex");
    // A new text: the next id, its own letters kept.
    const ShaderTagID opaque = Id("Opaque");
    EXPECT_EQ(opaque, 27);
    EXPECT_EQ(Id("OPAQUE"), opaque);
    EXPECT_STREQ(GetShaderTagName(opaque).c_str(), "Opaque");
    // Only ASCII letters fold: other bytes compare by value.
    EXPECT_NE(Id("a_b"), Id("a-b"));
}

TEST_F(ShaderTagsTest, EmptyTextAndUnknownIds)
{
    EXPECT_EQ(Id(""), 0);
    for (int i = 0; i < 50; ++i)
        Id(("tag" + std::to_string(i)).c_str());
    EXPECT_EQ(Id(""), 0);
    EXPECT_STREQ(GetShaderTagName(0).c_str(), "");
    EXPECT_STREQ(GetShaderTagName(5000).c_str(), "<unknown tag>");
    EXPECT_STREQ(GetShaderTagName(-3).c_str(), "<unknown tag>");
    // "<invalid>" holds id 0 in the registry, but the empty text still answers 0 and the name
    // of 0 stays empty.
    EXPECT_EQ(Id("<INVALID>"), 0);
}

TEST_F(ShaderTagsTest, CleanupEmptiesTheRegistryAndInitStartsAfresh)
{
    Id("Transient");
    CleanupShaderTags();
    EXPECT_EQ(GetShaderTagCount(), 0);
    EXPECT_EQ(Id("Transient"), 0) << "no registry, no id";
    InitShaderTags();
    EXPECT_EQ(GetShaderTagCount(), 27);
    EXPECT_EQ(Id("Transient"), 27);
}

TEST_F(ShaderTagsTest, ThreadsRegisteringAtOnceGetDistinctIdsForDistinctTexts)
{
    const int kThreads = 4;
    const int kTexts = 200;
    std::vector<std::vector<ShaderTagID>> ids(kThreads, std::vector<ShaderTagID>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ids] {
            for (int i = 0; i < kTexts; ++i)
            {
                // Every thread registers the shared texts (in its own case) and its own.
                const std::string shared = (t % 2 ? "SHARED" : "shared") + std::to_string(i);
                ids[t][i] = GetShaderTagID(core::string(shared.c_str()));
                GetShaderTagID(core::string(("own" + std::to_string(t) + "_" + std::to_string(i)).c_str()));
                GetShaderTagName(ids[t][i]);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    EXPECT_EQ(GetShaderTagCount(), 27 + kTexts + kThreads * kTexts);
    // Every id names a text that maps back to it.
    for (ShaderTagID id = 1; id < GetShaderTagCount(); ++id)
        EXPECT_EQ(GetShaderTagID(GetShaderTagName(id)), id);
}
