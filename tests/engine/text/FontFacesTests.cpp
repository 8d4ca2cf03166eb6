#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontServices.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fontfacestests
{
using TextRendering::Font;
using TextRendering::FontFaceKey;

std::vector<std::string>& Asked()
{
    static std::vector<std::string> asked;
    return asked;
}

// A platform that knows no fonts, recording every question.
TextRendering::PlatformFontMatch NoFonts(const core::string& family, bool bold, bool italic)
{
    Asked().push_back(std::string(family.c_str()) + "/" + std::to_string((bold ? 1 : 0) | (italic ? 2 : 0)));
    return TextRendering::PlatformFontMatch();
}

// A platform whose every family is DejaVu Sans.
TextRendering::PlatformFontMatch AlwaysDejaVu(const core::string& family, bool, bool)
{
    Asked().push_back(family.c_str());
    TextRendering::PlatformFontMatch match;
    match.family = core::string("DejaVu Sans");
    match.path = core::string(fonttestsupport::kDejaVuSans);
    return match;
}

class FontFacesTest : public ::testing::Test
{
protected:
    void SetUp() override { Asked().clear(); }
    void TearDown() override
    {
        TextRendering::GetFontServices().findPlatformFontFile = nullptr;
        for (Font* f : m_Fonts)
            fonttestsupport::DestroyFont(f);
    }
    Font* Keep(Font* f)
    {
        m_Fonts.push_back(f);
        return f;
    }
    std::vector<Font*> m_Fonts;
};
} // namespace fontfacestests

using fontfacestests::FontFacesTest;

TEST_F(FontFacesTest, OwnDataGivesTheFamilyFaceNamesAndMetrics)
{
    TextRendering::Font* font = Keep(fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 20));
    auto& impl = font->Impl();
    ASSERT_EQ(impl.m_FontNames.size(), 2u);
    EXPECT_EQ(impl.m_FontNames[0], core::string("DejaVu Sans"));
    EXPECT_EQ(impl.m_FontNames[1], core::string("Test Family"));
    auto& faces = impl.GetFaceCache().faces;
    ASSERT_EQ(faces.count(TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0}), 1u);
    FT_Face face = faces[TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0}];
    ASSERT_NE(face, nullptr);
    // Metrics at 20 pixels per em from the face's own design units.
    EXPECT_FLOAT_EQ(impl.m_Ascent, float(face->ascender) * 20.0f / float(face->units_per_EM));
    EXPECT_FLOAT_EQ(font->GetLineSpacing(), float(face->height) * 20.0f / float(face->units_per_EM));

    // The same data again under its own family name keeps one name.
    TextRendering::Font* again = Keep(fonttestsupport::MakeFont(true, 12));
    std::vector<char> bytes = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSans);
    again->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    again->Impl().m_FontNames = {core::string("DejaVu Sans")};
    again->Impl().m_Ascent = 7.0f;
    again->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(again->Impl().m_FontNames.size(), 1u);
    EXPECT_EQ(again->Impl().m_Ascent, 7.0f); // a stored ascent is kept
}

TEST_F(FontFacesTest, BoldDataIsCachedUnderItsStyleAndPlain)
{
    TextRendering::Font* font = Keep(fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSansBold, 16));
    auto& faces = font->Impl().GetFaceCache().faces;
    FT_Face bold = faces[TextRendering::FontFaceKey{core::string("DejaVu Sans"), 1}];
    FT_Face plain = faces[TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0}];
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(bold, plain);
    EXPECT_TRUE((plain->style_flags & FT_STYLE_FLAG_BOLD) != 0);
    // A plain request finds the bold data's face.
    EXPECT_EQ(TextRendering::FindFaceForCharacter(font->Impl().GetFaceCache(), font->Impl().m_FontNames,
                                                  font->Impl().m_FallbackFonts, 0, 'A'),
              plain);
}

TEST_F(FontFacesTest, RejectedDataIsReportedAndLeavesNoFace)
{
    TextRendering::GetFontServices().findPlatformFontFile = &fontfacestests::NoFonts;
    const char junk[] = "not a font file at all, not even close";
    const std::vector<char> real = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSans);
    ASSERT_GT(real.size(), 1000u);
    // Junk, a font file cut short, and an empty (0-byte) font file: each says so once.
    const std::vector<char> cases[] = {std::vector<char>(junk, junk + sizeof(junk)),
                                       std::vector<char>(real.begin(), real.begin() + 100), std::vector<char>()};
    for (const std::vector<char>& data : cases)
    {
        SCOPED_TRACE(data.size());
        graphics_tests::GfxLogCapture log;
        TextRendering::Font* font = Keep(fonttestsupport::MakeFont(true, 16));
        font->Impl().m_FontData.assign(data.data(), data.data() + data.size());
        font->Impl().m_FontNames = {core::string("Junk Family")};
        font->PostLoad(kDidLoadFromDisk);
        EXPECT_EQ(log.Count("Failed to load font from memory"), 1);
        EXPECT_TRUE(font->Impl().GetFaceCache().faces.empty());
    }
}

TEST_F(FontFacesTest, AFontOfInstalledFamiliesWithoutDataLoadsWithoutAnError)
{
    // Data-less fonts that name families: an installed one (through the system's lookup and
    // through a platform answering with a file), and none at all (what a 0-byte file leaves).
    struct Case
    {
        const char* label;
        TextRendering::PlatformFontMatch (*platform)(const core::string&, bool, bool);
        std::vector<core::string> names;
        int errors;
    } cases[] = {
        {"installed family", nullptr, {core::string("DejaVu Sans")}, 0},
        {"an uninstalled name before an installed one", nullptr,
         {core::string("No Such Family For Quarn"), core::string("DejaVu Sans")}, 0},
        {"the platform's file", &fontfacestests::AlwaysDejaVu, {core::string("DejaVu Sans")}, 0},
        {"no names", &fontfacestests::NoFonts, {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        TextRendering::GetFontServices().findPlatformFontFile = c.platform;
        graphics_tests::GfxLogCapture log;
        TextRendering::Font* font = Keep(fonttestsupport::MakeFont(true, 16));
        font->Impl().m_FontNames = c.names;
        font->PostLoad(kDidLoadFromDisk);
        EXPECT_EQ(log.Count("Failed to load font from memory"), c.errors);
        if (c.errors == 0)
        {
            EXPECT_GT(font->Impl().m_Ascent, 0.0f) << "the named family gave the metrics";
            EXPECT_NE(TextRendering::FindFaceForCharacter(font->Impl().GetFaceCache(), font->Impl().m_FontNames,
                                                          font->Impl().m_FallbackFonts, 0, 'A'),
                      nullptr);
        }
    }
}

TEST_F(FontFacesTest, StyleSuffixesAreRetriedWithTheirBits)
{
    TextRendering::GetFontServices().findPlatformFontFile = &fontfacestests::NoFonts;
    TextRendering::Font* font = Keep(fonttestsupport::MakeFont(true, 16));
    auto& impl = font->Impl();
    const std::vector<core::string> names = {core::string("Helvetica Bold Italic"), core::string("Sans Italic Bold")};
    EXPECT_EQ(TextRendering::FindFaceForCharacter(impl.GetFaceCache(), names, impl.m_FallbackFonts, 0, 'A'), nullptr);
    const std::vector<std::string> expected = {"Helvetica Bold Italic/0", "Helvetica/3", "Helvetica/0",
                                               "Sans Italic Bold/0",      "Sans/3",      "Sans/0"};
    ASSERT_GE(fontfacestests::Asked().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(fontfacestests::Asked().begin(), fontfacestests::Asked().begin() + 6),
              expected);

    // Asked again, the registry's empty entries answer without the platform.
    fontfacestests::Asked().clear();
    EXPECT_EQ(TextRendering::FindFaceForCharacter(impl.GetFaceCache(), names, impl.m_FallbackFonts, 0, 'A'), nullptr);
    EXPECT_TRUE(fontfacestests::Asked().empty());
    TextRendering::FontFileLocation entry;
    ASSERT_TRUE(TextRendering::FindOSFontEntry(TextRendering::FontFaceKey{core::string("Sans"), 3}, entry));
    EXPECT_TRUE(entry.path.empty());
}

TEST_F(FontFacesTest, OperatingSystemFontsAreFoundThroughTheRegistry)
{
    // The platform answers another family: the asked key shares its registry entry.
    TextRendering::GetFontServices().findPlatformFontFile = &fontfacestests::AlwaysDejaVu;
    TextRendering::Font* font = Keep(fonttestsupport::MakeFont(true, 16));
    auto& impl = font->Impl();
    FT_Face face = TextRendering::GetOSFontFace(impl.GetFaceCache(), TextRendering::FontFaceKey{core::string("Some Sans"), 0});
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    TextRendering::FontFileLocation entry;
    ASSERT_TRUE(TextRendering::FindOSFontEntry(TextRendering::FontFaceKey{core::string("Some Sans"), 0}, entry));
    EXPECT_EQ(entry.path, core::string(fonttestsupport::kDejaVuSans));
    EXPECT_EQ(fontfacestests::Asked().size(), 1u);
    // The face is cached in the font: the next search neither asks nor opens again.
    EXPECT_EQ(TextRendering::FindFace(impl.GetFaceCache(), TextRendering::FontFaceKey{core::string("Some Sans"), 0},
                                      impl.m_FallbackFonts),
              face);
    EXPECT_EQ(fontfacestests::Asked().size(), 1u);

    // The real platform (fontconfig) knows the packaged family.
    TextRendering::GetFontServices().findPlatformFontFile = nullptr;
    TextRendering::Font* other = Keep(fonttestsupport::MakeFont(true, 16));
    FT_Face real = TextRendering::GetOSFontFace(other->Impl().GetFaceCache(), TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0});
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(real->family_name, "DejaVu Sans");
}

TEST_F(FontFacesTest, ScanningKeepsTheFirstEntryOfAKey)
{
    const std::string copy = ::testing::TempDir() + std::to_string(getpid()) + "_fontfaces_copy.ttf";
    {
        std::vector<char> bytes = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSansBold);
        std::ofstream out(copy, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    if (TextRendering::GetFontFileRegistry() == nullptr)
        TextRendering::CreateFontFileRegistry();
    TextRendering::RegisterFontFile(core::string(fonttestsupport::kDejaVuSansBold));
    TextRendering::RegisterFontFile(core::string(copy.c_str()));
    TextRendering::FontFileLocation entry;
    ASSERT_TRUE(TextRendering::FindOSFontEntry(TextRendering::FontFaceKey{core::string("DejaVu Sans"), 1}, entry));
    EXPECT_EQ(entry.path, core::string(fonttestsupport::kDejaVuSansBold));
    EXPECT_EQ(entry.faceIndex, 0);
    std::remove(copy.c_str());
}

TEST_F(FontFacesTest, FallbackFontsLendTheirFacesAndTheChainEndsInLastResort)
{
    TextRendering::GetFontServices().findPlatformFontFile = &fontfacestests::NoFonts;
    TextRendering::Font* lender = Keep(fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16));
    TextRendering::Font* font = Keep(fonttestsupport::MakeFont(true, 16));
    font->Impl().m_FontNames = {core::string("DejaVu Sans")};
    font->Impl().m_FallbackFonts = {PPtr<TextRendering::Font>(lender)};
    FT_Face lent = lender->Impl().GetFaceCache().faces[TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0}];
    EXPECT_EQ(TextRendering::FindFaceForCharacter(font->Impl().GetFaceCache(), font->Impl().m_FontNames,
                                                  font->Impl().m_FallbackFonts, 0, 'A'),
              lent);
    // A character the face lacks is not answered by it.
    EXPECT_EQ(TextRendering::FindFaceWithCharacter(font->Impl().GetFaceCache(), TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0},
                                                   font->Impl().m_FallbackFonts, 0xF8FF0),
              nullptr);

    const std::vector<core::string>& names = TextRendering::GetOSFallbackFontNames();
    ASSERT_GE(names.size(), 10u);
    EXPECT_EQ(names.front(), core::string("Arial"));
    EXPECT_EQ(names[8], core::string("Nirmala UI"));
    EXPECT_EQ(names.back(), core::string("LastResort"));
}

TEST_F(FontFacesTest, FacesOfADestroyedLibraryAreNotClosedAgain)
{
    TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16);
    ASSERT_FALSE(font->Impl().GetFaceCache().faces.empty());
    // Module clean-up destroys the library with every face; a font that outlives it forgets them.
    TextRendering::CleanupFontModule();
    TextRendering::InitializeFontModule();
    ASSERT_NE(TextRendering::GetFreeTypeLibrary(), nullptr);
    fonttestsupport::DestroyFont(font);
    // The new library serves new fonts.
    TextRendering::Font* again = Keep(fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16));
    const TextRendering::FontFaceKey key{core::string("DejaVu Sans"), 0};
    EXPECT_NE(again->Impl().GetFaceCache().faces[key], nullptr);
}
