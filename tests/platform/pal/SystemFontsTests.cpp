#include "platform/pal/SystemFonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

// The DejaVu fonts (fonts-dejavu-core) are among the project's dependencies.
TEST(SystemFonts, FindsTheFamilyAskedFor)
{
    pal::SystemFontMatch regular;
    ASSERT_TRUE(pal::FindSystemFont("DejaVu Sans", false, false, &regular));
    EXPECT_EQ(regular.family, "DejaVu Sans");
    EXPECT_EQ(regular.name, "DejaVuSans");
    EXPECT_FALSE(regular.bold);
    EXPECT_FALSE(regular.italic);
    EXPECT_EQ(access(regular.path.c_str(), R_OK), 0) << regular.path;

    pal::SystemFontMatch bold;
    ASSERT_TRUE(pal::FindSystemFont("dejavu sans", true, false, &bold)); // case does not matter
    EXPECT_EQ(bold.family, "DejaVu Sans");
    EXPECT_EQ(bold.name, "DejaVuSans-Bold");
    EXPECT_EQ(bold.style, "Bold");
    EXPECT_TRUE(bold.bold);

    pal::SystemFontMatch oblique;
    ASSERT_TRUE(pal::FindSystemFont("DejaVu Sans Mono", false, true, &oblique));
    // Oblique counts as italic; the face is fonts-dejavu-extra's (a synthesized slant does not count).
    EXPECT_TRUE(oblique.italic) << oblique.path;
    EXPECT_FALSE(oblique.bold);
}

TEST(SystemFonts, StyleFlagsAreTheMatchedFontsOwn)
{
    // Whether or not an oblique face is installed, the flag tells what was found.
    pal::SystemFontMatch match;
    ASSERT_TRUE(pal::FindSystemFont("DejaVu Serif", true, true, &match));
    bool styleSaysItalic = match.style.find("Italic") != std::string::npos || match.style.find("Oblique") != std::string::npos;
    EXPECT_EQ(match.italic, styleSaysItalic) << match.style;
    EXPECT_EQ(match.bold, match.style.find("Bold") != std::string::npos) << match.style;
}

TEST(SystemFonts, OtherFamiliesAndPatternSyntaxFindNothing)
{
    const char* names[] = {"No Such Family For Quarn", "DejaVu Sans:weight=200", "DejaVu Sans,DejaVu Serif",
                           "DejaVu Sans-12", ""};
    for (const char* name : names)
    {
        pal::SystemFontMatch match;
        match.name = "untouched";
        EXPECT_FALSE(pal::FindSystemFont(name, false, false, &match)) << name;
        EXPECT_EQ(match.name, "untouched");
    }
    pal::SystemFontMatch match;
    EXPECT_FALSE(pal::FindSystemFont(std::string("DejaVu Sans\0Bold", 16), false, false, &match));
}

// fontconfig's substitutions: a family its configuration has rules for reaches the installed
// font those rules lead to; another platform's family for a script reaches an installed font
// covering it (fonts-wqy-microhei is among the project's dependencies for the CJK ones).
TEST(SystemFonts, SubstitutedAndFallbackFamiliesReachInstalledFonts)
{
    pal::SystemFontMatch arial;
    ASSERT_TRUE(pal::FindSystemFont("Arial", false, false, &arial));
    EXPECT_EQ(access(arial.path.c_str(), R_OK), 0) << arial.path;
    EXPECT_FALSE(arial.family.empty());

    struct Case
    {
        const char* family;
        bool bold;
    } cases[] = {{"Heiti SC", false},      {"Heiti TC", true},         {"Hiragino Kaku Gothic ProN", false},
                 {"apple sd gothic neo", false}, {"Microsoft YaHei", false}, {"Gulim", false}};
    for (const Case& c : cases)
    {
        pal::SystemFontMatch match;
        ASSERT_TRUE(pal::FindSystemFont(c.family, c.bold, false, &match)) << c.family;
        EXPECT_EQ(access(match.path.c_str(), R_OK), 0) << c.family << " " << match.path;
        EXPECT_NE(match.family.find("DejaVu"), 0u) << c.family << " answered " << match.family;
    }
}

TEST(SystemFonts, ThreadsMayAskAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([t, &found] {
            for (int i = 0; i < 10; ++i)
            {
                pal::SystemFontMatch match;
                if (pal::FindSystemFont(i % 2 ? "DejaVu Sans" : "DejaVu Serif", i % 3 == 0, false, &match))
                    ++found[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : found)
        EXPECT_EQ(count, 10);
}

// The families the chain names ahead of the language-ordered East Asian ones are asked for in
// the user's region (a font file serving every region then gives that region's Han forms); the
// ordered ones, and other scripts' families, keep their own language.
TEST(SystemFonts, FallbackFamiliesAheadOfTheOrderedOnesTakeTheUsersRegion)
{
    struct Case
    {
        const char* family;
        const char* preferred;
        const char* language;
    } cases[] = {
        {"Microsoft YaHei", "ja-JP", "ja"},   {"Microsoft YaHei", "ko-KR", "ko"},
        {"microsoft yahei", "zh-Hans", "zh-cn"}, {"Microsoft YaHei", "zh-Hant", "zh-tw"},
        {"Microsoft YaHei", "zh_TW", "zh-tw"}, {"Microsoft YaHei", "zh-Hant-HK", "zh-hk"},
        {"Microsoft YaHei", "zh", "zh-cn"},    {"Microsoft YaHei", "en-US", "ja"},
        {"Microsoft YaHei", "", "ja"},         {"Microsoft YaHei", "kok", "ja"},
        {"Gulim", "ja", "ja"},                 {"Malgun Gothic", "zh-CN", "zh-cn"},
        {"MS Gothic", "ko", "ko"},             {"Heiti SC", "ja-JP", "zh-cn"},
        {"Heiti TC", "ko-KR", "zh-tw"},        {"Hiragino Kaku Gothic ProN", "zh-Hans", "ja"},
        {"Apple SD Gothic Neo", "ja", "ko"},   {"Geeza Pro", "ja", "ar"},
        {"DejaVu Sans", "ja", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pal::FallbackLanguageForFamily(c.family, c.preferred), c.language)
            << c.family << " for " << c.preferred;
}
