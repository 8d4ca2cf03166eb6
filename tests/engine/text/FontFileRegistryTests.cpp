// The font file registry: every scalable face of a file under its family and style with its own
// face index, the first registration of a key winning, the font code's own entries kept, entries
// naming no face replaced, faces that fail or lack a name skipped, and the face cache's clean-up.
// Collections of real faces are assembled from the packaged fonts.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontFileRegistry.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fontfileregistrytests
{
using TextRendering::FontFaceKey;
using TextRendering::FontFileLocation;

const char kDejaVuSansBoldOblique[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf";
const char kMicroHeiCollection[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char kBitmapFont[] = "/usr/share/fonts/X11/misc/10x20-ISO8859-1.pcf.gz";

uint32_t ReadU32(const std::vector<char>& d, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t ReadU16(const std::vector<char>& d, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
    return uint16_t((p[0] << 8) | p[1]);
}
void WriteU32(std::vector<char>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}
void WriteU16(std::vector<char>& d, size_t at, uint16_t v)
{
    d[at] = char(v >> 8);
    d[at + 1] = char(v & 0xFF);
}

// The font's family names (ids 1, 16 and 21) renumbered out of the way: a face without a family.
std::vector<char> WithoutFamilyName(std::vector<char> font)
{
    const uint16_t tables = ReadU16(font, 4);
    for (uint16_t t = 0; t < tables; ++t)
    {
        const size_t record = 12 + size_t(t) * 16;
        if (std::memcmp(font.data() + record, "name", 4) != 0)
            continue;
        const size_t name = ReadU32(font, record + 8);
        const uint16_t count = ReadU16(font, name + 2);
        for (uint16_t i = 0; i < count; ++i)
        {
            const size_t id = name + 6 + size_t(i) * 12 + 6;
            const uint16_t nameID = ReadU16(font, id);
            if (nameID == 1 || nameID == 16 || nameID == 21)
                WriteU16(font, id, 255);
        }
    }
    return font;
}

// A collection file of the given fonts; a face whose offset is `brokenFace` points at no font.
std::string WriteCollection(const char* fileName, const std::vector<std::vector<char>>& fonts, int brokenFace = -1)
{
    const size_t header = 12 + 4 * fonts.size();
    std::vector<char> out(header, 0);
    std::memcpy(out.data(), "ttcf", 4);
    WriteU32(out, 4, 0x00010000u);
    WriteU32(out, 8, uint32_t(fonts.size()));
    for (size_t f = 0; f < fonts.size(); ++f)
    {
        while (out.size() % 4 != 0)
            out.push_back(0);
        const size_t base = out.size();
        WriteU32(out, 12 + 4 * f, int(f) == brokenFace ? uint32_t(header - 4) : uint32_t(base));
        std::vector<char> font = fonts[f];
        // Table offsets of a collection count from the start of the file.
        const uint16_t tables = ReadU16(font, 4);
        for (uint16_t t = 0; t < tables; ++t)
            WriteU32(font, 12 + size_t(t) * 16 + 8, ReadU32(font, 12 + size_t(t) * 16 + 8) + uint32_t(base));
        out.insert(out.end(), font.begin(), font.end());
    }
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + fileName;
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    return path;
}

class FontFileRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextRendering::DestroyFontFileRegistry();
        TextRendering::CreateFontFileRegistry();
        ASSERT_NE(TextRendering::GetFreeTypeLibrary(), nullptr);
    }
    void TearDown() override
    {
        TextRendering::DestroyFontFileRegistry();
        for (const std::string& path : m_Files)
            std::remove(path.c_str());
    }
    std::string Keep(const std::string& path)
    {
        m_Files.push_back(path);
        return path;
    }
    static TextRendering::FontFileRegistry& Registry() { return *TextRendering::GetFontFileRegistry(); }
    static bool Find(const char* family, int32_t style, FontFileLocation& out)
    {
        auto it = Registry().find(FontFaceKey{core::string(family), style});
        if (it == Registry().end())
            return false;
        out = it->second;
        return true;
    }
    std::vector<std::string> m_Files;
};

TEST_F(FontFileRegistryTest, CreateAndDestroyLeaveNothingBehind)
{
    EXPECT_TRUE(Registry().empty());
    ASSERT_NE(TextRendering::GetScannedFontFiles(), nullptr);
    EXPECT_TRUE(TextRendering::GetScannedFontFiles()->empty());
    TextRendering::AddFontFileEntry(FontFaceKey{core::string("Some"), 0}, FontFileLocation{core::string("/x"), 0});
    TextRendering::GetScannedFontFiles()->insert(core::string("/x"));
    TextRendering::DestroyFontFileRegistry();
    EXPECT_EQ(TextRendering::GetFontFileRegistry(), nullptr);
    EXPECT_EQ(TextRendering::GetScannedFontFiles(), nullptr);
    // Without a registry there is nothing to destroy or to add to.
    TextRendering::DestroyFontFileRegistry();
    TextRendering::AddFontFileEntry(FontFaceKey{core::string("Some"), 0}, FontFileLocation{core::string("/x"), 0});
    EXPECT_EQ(TextRendering::GetFontFileRegistry(), nullptr);
}

TEST_F(FontFileRegistryTest, ReadingAFaceReportsItsNamesFlagsAndCount)
{
    core::string family("unchanged");
    uint32_t style = 77, flags = 77;
    int32_t count = 77;
    EXPECT_FALSE(TextRendering::ReadFontFaceInfo(core::string("/no/such/font.ttf"), 0, family, style, flags, count));
    EXPECT_EQ(family, core::string("unchanged"));
    EXPECT_EQ(count, 77) << "outputs are not written when the face does not open";
    ASSERT_TRUE(TextRendering::ReadFontFaceInfo(core::string(kDejaVuSansBoldOblique), 0, family, style, flags, count));
    EXPECT_EQ(family, core::string("DejaVu Sans"));
    EXPECT_EQ(style, uint32_t(FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC));
    EXPECT_NE(flags & uint32_t(FT_FACE_FLAG_SCALABLE), 0u);
    EXPECT_EQ(count, 1);
    // A face without a family name opens (the count is written) and is not reported.
    const std::string nameless = Keep(WriteCollection(
        "registry_nameless.ttc", {WithoutFamilyName(fonttestsupport::ReadFile(fonttestsupport::kDejaVuSans))}));
    count = 0;
    family = core::string("unchanged");
    EXPECT_FALSE(TextRendering::ReadFontFaceInfo(core::string(nameless.c_str()), 0, family, style, flags, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(family, core::string("unchanged"));
}

TEST_F(FontFileRegistryTest, EveryScalableFaceOfAFileIsEnteredUnderItsFamilyAndStyle)
{
    // The packaged two-face collection: one entry per face, with its own index.
    TextRendering::RegisterFontFile(core::string(kMicroHeiCollection));
    ASSERT_EQ(Registry().size(), 2u);
    std::vector<int32_t> indices;
    for (const auto& entry : Registry())
    {
        EXPECT_EQ(entry.second.path, core::string(kMicroHeiCollection));
        EXPECT_EQ(entry.first.style, 0);
        indices.push_back(entry.second.faceIndex);
    }
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1}));

    // Bold and italic together give style 3.
    TextRendering::RegisterFontFile(core::string(kDejaVuSansBoldOblique));
    FontFileLocation found;
    ASSERT_TRUE(Find("DejaVu Sans", 3, found));
    EXPECT_EQ(found.path, core::string(kDejaVuSansBoldOblique));
    EXPECT_EQ(found.faceIndex, 0);

    // Three faces whose middle one has no family name: faces 0 and 2 are entered.
    const std::vector<char> regular = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSans);
    const std::vector<char> bold = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSansBold);
    const std::string three =
        Keep(WriteCollection("registry_three.ttc", {regular, WithoutFamilyName(regular), bold}));
    TextRendering::DestroyFontFileRegistry();
    TextRendering::CreateFontFileRegistry();
    TextRendering::RegisterFontFile(core::string(three.c_str()));
    ASSERT_EQ(Registry().size(), 2u);
    ASSERT_TRUE(Find("DejaVu Sans", 0, found));
    EXPECT_EQ(found.faceIndex, 0);
    EXPECT_EQ(found.path, core::string(three.c_str()));
    ASSERT_TRUE(Find("DejaVu Sans", 1, found));
    EXPECT_EQ(found.faceIndex, 2);
}

TEST_F(FontFileRegistryTest, FilesThatCannotBeReadRegisterNothing)
{
    const std::vector<char> regular = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSans);
    const std::vector<char> bold = fonttestsupport::ReadFile(fonttestsupport::kDejaVuSansBold);
    // Face 0 does not open: the count stays 1 and the later faces are never read.
    const std::string broken = Keep(WriteCollection("registry_broken.ttc", {regular, bold}, 0));
    const std::string junk = Keep(::testing::TempDir() + std::to_string(getpid()) + "_registry_junk.ttf");
    {
        std::ofstream file(junk, std::ios::binary);
        file << "no font here at all";
    }
    for (const std::string& path : {broken, junk, std::string("/no/such/font.ttf")})
    {
        SCOPED_TRACE(path);
        TextRendering::RegisterFontFile(core::string(path.c_str()));
        EXPECT_TRUE(Registry().empty());
    }
    // A face with bitmaps only opens but is not scalable.
    std::ifstream bitmap(kBitmapFont);
    if (bitmap.good())
    {
        core::string family;
        uint32_t style = 0, flags = 0;
        int32_t count = 0;
        ASSERT_TRUE(TextRendering::ReadFontFaceInfo(core::string(kBitmapFont), 0, family, style, flags, count));
        EXPECT_EQ(flags & uint32_t(FT_FACE_FLAG_SCALABLE), 0u);
        TextRendering::RegisterFontFile(core::string(kBitmapFont));
        EXPECT_TRUE(Registry().empty());
    }
}

TEST_F(FontFileRegistryTest, TheFirstEntryOfAKeyWinsUnlessItNamesNoFace)
{
    const std::string copy = Keep(WriteCollection("registry_copy.ttc", {fonttestsupport::ReadFile(fonttestsupport::kDejaVuSansBold)}));
    TextRendering::RegisterFontFile(core::string(fonttestsupport::kDejaVuSansBold));
    TextRendering::RegisterFontFile(core::string(copy.c_str()));
    TextRendering::RegisterFontFile(core::string(fonttestsupport::kDejaVuSansBold));
    ASSERT_EQ(Registry().size(), 1u);
    FontFileLocation found;
    ASSERT_TRUE(Find("DejaVu Sans", 1, found));
    EXPECT_EQ(found.path, core::string(fonttestsupport::kDejaVuSansBold));

    // The font code's empty-path entry (no file serves the key) is kept.
    Registry()[FontFaceKey{core::string("DejaVu Sans"), 0}] = FontFileLocation();
    // An entry naming no face yields to the next registration with another location.
    Registry()[FontFaceKey{core::string("DejaVu Sans"), 3}] = FontFileLocation{core::string("/old.ttf"), -1};
    TextRendering::RegisterFontFile(core::string(fonttestsupport::kDejaVuSans));
    TextRendering::RegisterFontFile(core::string(kDejaVuSansBoldOblique));
    ASSERT_TRUE(Find("DejaVu Sans", 0, found));
    EXPECT_TRUE(found.path.empty());
    EXPECT_EQ(found.faceIndex, 0);
    ASSERT_TRUE(Find("DejaVu Sans", 3, found));
    EXPECT_EQ(found.path, core::string(kDejaVuSansBoldOblique));
    EXPECT_EQ(found.faceIndex, 0);
    // The same location as a no-face entry changes nothing.
    const FontFileLocation none{core::string("/same.ttf"), -1};
    Registry()[FontFaceKey{core::string("Same"), 0}] = none;
    TextRendering::AddFontFileEntry(FontFaceKey{core::string("Same"), 0}, none);
    ASSERT_TRUE(Find("Same", 0, found));
    EXPECT_EQ(found, none);
}

TEST_F(FontFileRegistryTest, KeysOrderByUnsignedBytesThenUnsignedStyle)
{
    const char* names[] = {"dejavu sans", "DejaVu Sans", "DejaVu", "\xC3\x89tude", "Zed"};
    for (const char* name : names)
        TextRendering::AddFontFileEntry(FontFaceKey{core::string(name), 0}, FontFileLocation{core::string(name), 0});
    TextRendering::AddFontFileEntry(FontFaceKey{core::string("Zed"), -1}, FontFileLocation{core::string("neg"), 0});
    TextRendering::AddFontFileEntry(FontFaceKey{core::string("Zed"), 3}, FontFileLocation{core::string("three"), 0});
    std::vector<std::string> order;
    for (const auto& entry : Registry())
        order.push_back(std::string(entry.first.name.c_str()) + "/" + std::to_string(uint32_t(entry.first.style)));
    EXPECT_EQ(order, (std::vector<std::string>{"DejaVu/0", "DejaVu Sans/0", "Zed/0", "Zed/3", "Zed/4294967295",
                                               "dejavu sans/0", "\xC3\x89tude/0"}));
}

TEST_F(FontFileRegistryTest, AFaceCacheClosesItsFacesAndPassesOverEmptyOnes)
{
    auto* cache = new TextRendering::FontFaceCache();
    cache->libraryGeneration = TextRendering::GetFreeTypeLibraryGeneration();
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(TextRendering::GetFreeTypeLibrary(), fonttestsupport::kDejaVuSans, 0, &face), 0);
    cache->faces[FontFaceKey{core::string("DejaVu Sans"), 0}] = face;
    cache->faces[FontFaceKey{core::string("Missing"), 0}] = nullptr;
    // The face's size list shows it open until the cache goes (the leak check sees the rest).
    EXPECT_NE(face->size, nullptr);
    delete cache;
}
} // namespace fontfileregistrytests
