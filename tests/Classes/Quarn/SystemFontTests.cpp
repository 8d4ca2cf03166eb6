#include "Classes/Quarn/SystemFont.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(QuarnFindSystemFont, FillsTheRecordFromTheMatchedFont)
{
    QuarnSystemFontMatch match = QuarnFindSystemFont(core::string("DejaVu Sans"), true, 0);
    EXPECT_STREQ(match.family.c_str(), "DejaVu Sans");
    EXPECT_STREQ(match.name.c_str(), "DejaVuSans-Bold");
    EXPECT_STREQ(match.style.c_str(), "Bold");
    EXPECT_NE(std::string(match.path.c_str()).find("DejaVuSans-Bold.ttf"), std::string::npos);
    EXPECT_EQ(match.bold, 1);
    EXPECT_EQ(match.italic, 0);
}

TEST(QuarnFindSystemFont, AFamilyThatIsNotInstalledGivesTheEmptyRecord)
{
    QuarnSystemFontMatch match = QuarnFindSystemFont(core::string("No Such Family For Quarn"), false, 1);
    EXPECT_TRUE(match.name.empty());
    EXPECT_TRUE(match.family.empty());
    EXPECT_TRUE(match.style.empty());
    EXPECT_TRUE(match.path.empty());
    EXPECT_EQ(match.bold, 0);
    EXPECT_EQ(match.italic, 0);
}

TEST(QuarnCJKFallbackFonts, OrderFollowsTheLanguage)
{
    struct Case
    {
        const char* language;
        const char* first;
        const char* last;
    } cases[] = {
        {"zh-Hans", "Heiti TC", "Apple SD Gothic Neo"},
        {"zh", "Heiti TC", "Apple SD Gothic Neo"},
        {"ko-KR", "Apple SD Gothic Neo", "Heiti SC"},
        {"en", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"},
        {"k", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"},
        {nullptr, "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"},
    };
    for (const Case& c : cases)
    {
        const char* order[4] = {};
        QuarnCJKFallbackOrderForLanguage(c.language, order);
        EXPECT_STREQ(order[0], c.first) << (c.language ? c.language : "(null)");
        EXPECT_STREQ(order[3], c.last) << (c.language ? c.language : "(null)");
    }
}

TEST(QuarnCJKFallbackFonts, OneArrayMadeOnceEvenWhenThreadsAskTogether)
{
    std::vector<const char**> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = QuarnCJKFallbackFonts(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const char** array : seen)
        EXPECT_EQ(array, seen[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(seen[0][i], nullptr);
    // Callers walk the list to its end: a null follows the four names.
    EXPECT_EQ(seen[0][4], nullptr);
}

TEST(QuarnPlatformFallbackFontNames, TheWholeChainWithTheEastAsianFamiliesInTheLanguagesOrder)
{
    const std::vector<std::string> rest = {".Sukhumvit Set UI", "AppleGothic",    "Noto Sans Yi",
                                           "Helvetica",         "Helvetica Neue", "Arial Hebrew",
                                           "Kohinoor Devanagari", "Kohinoor Bangla", "Kohinoor Telugu",
                                           "Lao Sangam MN",     "Geeza Pro",      "Kailasa",
                                           ".PhoneFallback",    ".LastResort"};
    struct Case
    {
        const char* language;
        std::vector<std::string> first;
    } cases[] = {
        {"en", {"Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "Apple SD Gothic Neo"}},
        {"ko-KR", {"Apple SD Gothic Neo", "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC"}},
        {"zh-Hant", {"Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        const char* names[kQuarnPlatformFallbackFontCount + 1];
        QuarnPlatformFallbackFontNamesForLanguage(c.language, names);
        std::vector<std::string> want = c.first;
        want.insert(want.end(), rest.begin(), rest.end());
        std::vector<std::string> got;
        for (int i = 0; i < kQuarnPlatformFallbackFontCount && names[i] != nullptr; ++i)
            got.push_back(names[i]);
        EXPECT_EQ(got, want);
        EXPECT_EQ(names[kQuarnPlatformFallbackFontCount], nullptr);
    }
    // The kept chain is the one of the preferred language, made once, and ends in a null.
    const char* const* kept = QuarnPlatformFallbackFontNames();
    EXPECT_EQ(kept, QuarnPlatformFallbackFontNames());
    int count = 0;
    while (kept[count] != nullptr)
        ++count;
    EXPECT_EQ(count, kQuarnPlatformFallbackFontCount);
    EXPECT_STREQ(kept[0], QuarnCJKFallbackFonts()[0]);
}
