#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace shaderkeywords_tests
{
const char* const kBuiltins[32] = {"SPOT",
                                   "DIRECTIONAL",
                                   "DIRECTIONAL_COOKIE",
                                   "POINT",
                                   "POINT_COOKIE",
                                   "SHADOWS_DEPTH",
                                   "SHADOWS_SCREEN",
                                   "SHADOWS_CUBE",
                                   "SHADOWS_SOFT",
                                   "SHADOWS_SPLIT_SPHERES",
                                   "SHADOWS_SINGLE_CASCADE",
                                   "LIGHTMAP_ON",
                                   "DIRLIGHTMAP_COMBINED",
                                   "DYNAMICLIGHTMAP_ON",
                                   "LIGHTMAP_SHADOW_MIXING",
                                   "SHADOWS_SHADOWMASK",
                                   "FOG_LINEAR",
                                   "FOG_EXP",
                                   "FOG_EXP2",
                                   "_EMISSION",
                                   "VERTEXLIGHT_ON",
                                   "SOFTPARTICLES_ON",
                                   "QUARN_HDR_ON",
                                   "LOD_FADE_PERCENTAGE",
                                   "LOD_FADE_CROSSFADE",
                                   "INSTANCING_ON",
                                   "PROCEDURAL_INSTANCING_ON",
                                   "QUARN_SINGLE_PASS_STEREO",
                                   "ETC1_EXTERNAL_ALPHA",
                                   "STEREO_INSTANCING_ON",
                                   "STEREO_MULTIVIEW_ON",
                                   "EDITOR_VISUALIZATION"};

const char kLimitHead[] = "Maximum number (256) of shader keywords exceeded, keyword ";
const char kLimitMiddle[] = " will be ignored.\nYou will have to delete some shaders or make them use less "
                            "keywords.\nKeywords used in project now:";

// The limit tests log hundreds of long listings: kept off the console, still captured.
bool SwallowConsole(int, const char*, va_list)
{
    return false;
}
struct QuietConsole
{
    QuietConsole() { SetConsoleHook(&SwallowConsole); }
    ~QuietConsole() { SetConsoleHook(nullptr); }
};

// Every test starts from a registry holding only the built-ins, with no once-only text seen.
class ShaderKeywordsTest : public ::testing::Test
{
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Fresh(); }
    static void Fresh()
    {
        ShaderKeywords::Cleanup();
        ShaderKeywords::Initialize();
        ClearLogOnceMessages();
        graphics_tests::GfxLogCapture::Clear();
    }
    static ShaderKeywordSet Set(std::initializer_list<int> indices)
    {
        ShaderKeywordSet s;
        for (int i : indices)
            s.Enable(i);
        return s;
    }
    static std::vector<std::string> Names(const ShaderKeywordSet& set)
    {
        dynamic_array<const char*> names;
        ShaderKeywordSet::GetNames(set, names);
        return std::vector<std::string>(names.begin(), names.end());
    }
};

TEST_F(ShaderKeywordsTest, BuiltinsHaveFixedIndicesAndTheFirstUserKeywordGets32)
{
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 32);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(ShaderKeywords::GetKeywordIndex(kBuiltins[i]), i) << kBuiltins[i];
        EXPECT_STREQ(ShaderKeywords::GetKeywordName(i), kBuiltins[i]);
    }
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("_NORMALMAP"), 32);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("_ALPHATEST_ON"), 33);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("_NORMALMAP"), 32);
    EXPECT_STREQ(ShaderKeywords::GetKeywordName(33), "_ALPHATEST_ON");
    // Names are case-sensitive, and the empty name is a name like any other.
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("spot"), 34);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex(""), 35);
    for (int index : {34 + 2, 255, 256, 300, -1})
        EXPECT_STREQ(ShaderKeywords::GetKeywordName(index), "") << index;
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex(nullptr), -1);
}

TEST_F(ShaderKeywordsTest, NoRegistryAnswersTheAbsentPath)
{
    ShaderKeywords::Cleanup();
    EXPECT_FALSE(ShaderKeywords::IsInitialized());
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("SPOT"), -1);
    EXPECT_STREQ(ShaderKeywords::GetKeywordName(0), "");
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString("SPOT POINT", set);
    EXPECT_TRUE(set.IsEmpty());
    ShaderKeywords::Initialize();
    ShaderKeywords::Initialize(); // a second call keeps the registry
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("MY_KEYWORD"), 32);
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 33);
}

TEST_F(ShaderKeywordsTest, FromStringIgnoresEmptyPieces)
{
    ShaderKeywordSet reference;
    ShaderKeywordSet::FromString("LIGHTMAP_ON _NORMALMAP", reference);
    EXPECT_EQ(reference, Set({11, 32}));
    for (const char* text : {"LIGHTMAP_ON  _NORMALMAP", " LIGHTMAP_ON _NORMALMAP ", "   _NORMALMAP LIGHTMAP_ON   ",
                             "_NORMALMAP LIGHTMAP_ON _NORMALMAP"})
    {
        ShaderKeywordSet set = Set({200});
        ShaderKeywordSet::FromString(text, set);
        EXPECT_EQ(set, reference) << '"' << text << '"';
    }
    for (const char* text : {"", " ", "     "})
    {
        ShaderKeywordSet set = Set({5, 70});
        ShaderKeywordSet::FromString(text, set);
        EXPECT_TRUE(set.IsEmpty()) << '"' << text << '"';
    }
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 33); // no empty name was registered

    // A name longer than any stack copy, and the length form that stops inside a string.
    const std::string longName(300, 'K');
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString(("SPOT " + longName).c_str(), set);
    EXPECT_EQ(set, Set({0, 33}));
    EXPECT_EQ(ShaderKeywords::GetKeywordName(33), longName);
    ShaderKeywordSet::FromString("POINT SPOT", 5, set);
    EXPECT_EQ(set, Set({3}));
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex(longName.c_str(), 4), 34); // "KKKK"
}

TEST_F(ShaderKeywordsTest, NamesComeBackByteWiseSortedAndJoin)
{
    EXPECT_EQ(Names(Set({3, 0, 11})), (std::vector<std::string>{"LIGHTMAP_ON", "POINT", "SPOT"}));
    // The shorter name first on a common prefix; '_' (0x5F) after capitals, before lower case.
    const int lower = ShaderKeywords::GetKeywordIndex("a_lower");
    EXPECT_EQ(Names(Set({4, 3, 19, lower})),
              (std::vector<std::string>{"POINT", "POINT_COOKIE", "_EMISSION", "a_lower"}));

    dynamic_array<const char*> names;
    ShaderKeywordSet::GetNames(Set({3, 0, 11}), names);
    core::string joined("stale text");
    ShaderKeywordSet::JoinNames(names, joined);
    EXPECT_STREQ(joined.c_str(), "LIGHTMAP_ON POINT SPOT");
    ShaderKeywordSet back;
    ShaderKeywordSet::FromString(joined.c_str(), back);
    EXPECT_EQ(back, Set({0, 3, 11}));

    ShaderKeywordSet::GetNames(ShaderKeywordSet(), names);
    EXPECT_EQ(names.size(), 0u);
    ShaderKeywordSet::JoinNames(names, joined);
    EXPECT_STREQ(joined.c_str(), "");
}

TEST_F(ShaderKeywordsTest, SetOperationsAcrossWordsAndOutOfRangeIndices)
{
    ShaderKeywordSet a;
    for (int i : {0, 63, 64, 127, 128, 255})
        a.Enable(i);
    for (int i : {-1, 256, 1000})
        a.Enable(i); // ignored
    EXPECT_EQ(a.Count(), 6);
    EXPECT_EQ(a.m_Bits[0], 0x8000000000000001ull);
    EXPECT_EQ(a.m_Bits[1], 0x8000000000000001ull);
    EXPECT_EQ(a.m_Bits[2], 1ull);
    EXPECT_EQ(a.m_Bits[3], 0x8000000000000000ull);
    EXPECT_TRUE(a.IsEnabled(255));
    EXPECT_FALSE(a.IsEnabled(1));
    EXPECT_FALSE(a.IsEnabled(256));
    EXPECT_FALSE(a.IsEnabled(-1));
    a.Disable(63);
    a.Disable(-5);
    EXPECT_FALSE(a.IsEnabled(63));
    EXPECT_EQ(a.Count(), 5);

    ShaderKeywordSet b = Set({1, 64, 200});
    ShaderKeywordSet both = a | b;
    EXPECT_EQ(both, Set({0, 1, 64, 127, 128, 200, 255}));
    EXPECT_NE(both, a);
    EXPECT_TRUE(a.Intersects(b));
    EXPECT_FALSE(Set({2}).Intersects(Set({66})));
    b |= a;
    EXPECT_EQ(b, both);
    b.Reset();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Count(), 0);
}

TEST_F(ShaderKeywordsTest, TheRegistryStopsAt256NamesAndListsThemOncePerName)
{
    for (int i = 32; i < 256; ++i)
        ASSERT_EQ(ShaderKeywords::GetKeywordIndex(("FILL_" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 256);

    QuietConsole quiet;
    graphics_tests::GfxLogCapture capture;
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("ONE_TOO_MANY"), 255);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("ONE_TOO_MANY"), 255);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("TWO_TOO_MANY"), 255);
    // Registered names keep answering, the built-ins and the last one included.
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("SPOT"), 0);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("FILL_255"), 255);
    EXPECT_EQ(ShaderKeywords::GetKeywordIndex("FILL_100"), 100);
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 256);
    EXPECT_STREQ(ShaderKeywords::GetKeywordName(255), "FILL_255");

    const std::vector<graphics_tests::LoggedEntry> entries = graphics_tests::GfxLogCapture::Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (size_t e = 0; e < 2; ++e)
    {
        const std::string name = e == 0 ? "ONE_TOO_MANY" : "TWO_TOO_MANY";
        const std::string& message = entries[e].message;
        EXPECT_EQ(entries[e].mode, kLogModeError);
        const std::string head = kLimitHead + name + kLimitMiddle;
        ASSERT_EQ(message.compare(0, head.size(), head), 0) << message.substr(0, 200);
        // Then every registered name in byte-wise order, each after one space.
        std::vector<std::string> expected(kBuiltins, kBuiltins + 32);
        for (int i = 32; i < 256; ++i)
            expected.push_back("FILL_" + std::to_string(i));
        std::sort(expected.begin(), expected.end());
        std::string list;
        for (const std::string& n : expected)
            list += " " + n;
        EXPECT_EQ(message.substr(head.size()), list);
    }

    // A full set of the names above survives a round trip through the string form.
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString("FILL_40 SPOT ONE_TOO_MANY", set);
    EXPECT_EQ(set, Set({0, 40, 255}));
}

TEST_F(ShaderKeywordsTest, ThreadsAgreeOnIndicesWhileRegistering)
{
    const int kThreads = 8;
    const int kNames = 120;
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kNames, -1));
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int k = 0; k < kNames; ++k)
                {
                    // Each thread walks the names from a different start, so first
                    // registrations happen on every thread.
                    const int n = (k + t * 17) % kNames;
                    seen[t][n] = ShaderKeywords::GetKeywordIndex(("MT_" + std::to_string(n)).c_str());
                    ShaderKeywords::GetKeywordName(seen[t][n]);
                }
            });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    std::set<int> distinct;
    for (int n = 0; n < kNames; ++n)
    {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][n], seen[0][n]) << n;
        distinct.insert(seen[0][n]);
        EXPECT_EQ(ShaderKeywords::GetKeywordName(seen[0][n]), "MT_" + std::to_string(n));
    }
    EXPECT_EQ(distinct.size(), size_t(kNames));
    EXPECT_EQ(*distinct.begin(), 32);
    EXPECT_EQ(*distinct.rbegin(), 32 + kNames - 1);
    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 32 + kNames);
}

TEST_F(ShaderKeywordsTest, RacingForTheLastFreeIndicesNeverPassesTheLimit)
{
    for (int i = 32; i < 250; ++i)
        ASSERT_EQ(ShaderKeywords::GetKeywordIndex(("PRE_" + std::to_string(i)).c_str()), i);
    QuietConsole quiet;
    graphics_tests::GfxLogCapture capture;
    const int kThreads = 8;
    const int kEach = 10;
    std::vector<std::vector<int>> got(kThreads);
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int k = 0; k < kEach; ++k)
                    got[t].push_back(ShaderKeywords::GetKeywordIndex(
                        ("RACE_" + std::to_string(t) + "_" + std::to_string(k)).c_str()));
            });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(ShaderKeywords::GetKeywordCount(), 256);
    std::multiset<int> all;
    for (const std::vector<int>& indices : got)
        all.insert(indices.begin(), indices.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    for (int index : all)
    {
        EXPECT_GE(index, 250);
        EXPECT_LE(index, 255);
    }
    // Indices 250..254 went to exactly one name each; 255 to its owner and every refused name.
    for (int index = 250; index < 255; ++index)
        EXPECT_EQ(all.count(index), 1u) << index;
    EXPECT_EQ(all.count(255), size_t(kThreads * kEach - 5));
    EXPECT_EQ(graphics_tests::GfxLogCapture::Entries().size(), size_t(kThreads * kEach - 6));
}
} // namespace shaderkeywords_tests
