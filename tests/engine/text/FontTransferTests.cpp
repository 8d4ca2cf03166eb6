#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/text/fonts/Font.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fonttransfertests
{
using TextRendering::CharacterInfo;
using TextRendering::Font;

dynamic_array<uint8_t> Write(Object& source)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    source.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

void Read(const dynamic_array<uint8_t>& buffer, Object& target)
{
    MemoryCacheReader cacher(const_cast<dynamic_array<uint8_t>&>(buffer));
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    target.Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    EXPECT_EQ(read.GetCachedReader().End(), buffer.size());
}

// Older stored data: only what the upgrades look at, in the stored order.
struct OldRect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

// The type tree describes array elements from a default one: the version is per test.
int32_t g_OldCharacterVersion = 1;
struct OldCharacter
{
    int32_t version = g_OldCharacterVersion;
    uint32_t index = 0;
    float width = 0.0f;
    OldRect vert;
    static const char* GetTypeString() { return "CharacterInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(index, "index");
        transfer.Transfer(vert, "vert");
        transfer.Transfer(width, "width");
    }
};

struct OldKerning
{
    int32_t first = 0;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct OldFont
{
    int32_t version = 4;
    float lineSpacing = 15.0f;
    float fontSize = 12.75f;
    int32_t asciiStartOffset = 0;
    std::vector<OldCharacter> rects;
    float ascent = 12.0f;
    bool grid = false;
    int32_t countX = 0;
    int32_t countY = 0;
    std::vector<OldKerning> kerning;
    static const char* GetTypeString() { return "Font"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(asciiStartOffset, "m_AsciiStartOffset");
        transfer.Transfer(rects, "m_CharacterRects");
        transfer.Transfer(ascent, "m_Ascent");
        if (version <= 3)
        {
            transfer.Transfer(grid, "m_GridFont");
            transfer.Transfer(countX, "m_FontCountX");
            transfer.Transfer(countY, "m_FontCountY");
            transfer.Transfer(kerning, "m_PerCharacterKerning");
        }
    }
};

void ReadOld(OldFont& old, Object& target)
{
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "Font", nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

class FontTransferTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Font* f : m_Fonts)
            fonttestsupport::DestroyFont(f);
    }
    Font* Make(bool dynamic)
    {
        Font* f = fonttestsupport::MakeFont(dynamic, 0, false);
        m_Fonts.push_back(f);
        return f;
    }
    std::vector<Font*> m_Fonts;
};
} // namespace fonttransfertests

using fonttransfertests::FontTransferTest;

TEST_F(FontTransferTest, BinaryRoundTripKeepsEveryStoredField)
{
    TextRendering::Font* source = Make(false);
    source->SetName("Round");
    source->SetLineSpacing(17.5f);
    source->SetFontSize(21);
    source->SetMaterial(PPtr<Material>(1234));
    source->SetTexture(PPtr<Texture>(5678));
    auto& s = source->Impl();
    s.m_AsciiStartOffset = 32;
    s.m_Tracking = 1.25f;
    s.m_CharacterSpacing = 2;
    s.m_CharacterPadding = 3;
    s.m_ConvertCase = 1;
    TextRendering::CharacterInfo c;
    c.index = 33;
    c.uv = Rectf(0.25f, 0.5f, 0.125f, -0.0625f);
    c.vert = Rectf(1.0f, 12.0f, 9.0f, -13.0f);
    c.advance = 10.0f;
    c.flipped = true;
    s.m_CharacterRects.push_back(c);
    s.m_KerningValues.push_back(TextRendering::KerningPair{65, 86, -1.5f});
    s.m_KerningValues.push_back(TextRendering::KerningPair{84, 111, -2.0f});
    s.m_PixelScale = 0.05f;
    const char data[] = {1, 2, 3, 4, 5};
    s.m_FontData.assign(data, data + 5);
    s.m_Ascent = 16.0f;
    s.m_Descent = -4.0f;
    s.m_DefaultStyle = 3;
    s.m_FontNames = {core::string("Alpha"), core::string("Beta Gamma")};
    s.m_FallbackFonts = {PPtr<TextRendering::Font>(42), PPtr<TextRendering::Font>(43)};
    s.m_FontRenderingMode = 2;
    s.m_UseLegacyBoundsCalculation = true;

    dynamic_array<uint8_t> bytes = fonttransfertests::Write(*source);
    // The last field is one byte with no padding after it.
    EXPECT_EQ(bytes[bytes.size() - 1], 1);
    TextRendering::Font* target = Make(false);
    fonttransfertests::Read(bytes, *target);
    EXPECT_STREQ(target->GetName(), "Round");
    EXPECT_EQ(target->GetLineSpacing(), 17.5f);
    EXPECT_EQ(target->GetFontSize(), 21);
    EXPECT_EQ(target->GetMaterial().GetInstanceID(), 1234);
    EXPECT_EQ(target->GetTextureReference().GetInstanceID(), 5678);
    auto& t = target->Impl();
    EXPECT_EQ(t.m_AsciiStartOffset, 32);
    EXPECT_EQ(t.m_Tracking, 1.25f);
    EXPECT_EQ(t.m_CharacterSpacing, 2);
    EXPECT_EQ(t.m_CharacterPadding, 3);
    EXPECT_EQ(t.m_ConvertCase, 1);
    ASSERT_EQ(t.m_CharacterRects.size(), 1u);
    EXPECT_EQ(t.m_CharacterRects[0].index, 33);
    EXPECT_EQ(t.m_CharacterRects[0].uv, c.uv);
    EXPECT_EQ(t.m_CharacterRects[0].vert, c.vert);
    EXPECT_EQ(t.m_CharacterRects[0].advance, 10.0f);
    EXPECT_TRUE(t.m_CharacterRects[0].flipped);
    EXPECT_EQ(t.m_CharacterRects[0].scale, 1.0f);
    ASSERT_EQ(t.m_KerningValues.size(), 2u);
    EXPECT_EQ(t.m_KerningValues[1].left, 84);
    EXPECT_EQ(t.m_KerningValues[1].right, 111);
    EXPECT_EQ(t.m_KerningValues[1].amount, -2.0f);
    EXPECT_EQ(t.m_PixelScale, 0.05f);
    ASSERT_EQ(t.m_FontData.size(), 5u);
    EXPECT_EQ(t.m_FontData[4], 5);
    EXPECT_EQ(t.m_Ascent, 16.0f);
    EXPECT_EQ(t.m_Descent, -4.0f);
    EXPECT_EQ(t.m_DefaultStyle, 3u);
    EXPECT_EQ(t.m_FontNames, s.m_FontNames);
    ASSERT_EQ(t.m_FallbackFonts.size(), 2u);
    EXPECT_EQ(t.m_FallbackFonts[1].GetInstanceID(), 43);
    EXPECT_EQ(t.m_FontRenderingMode, 2);
    EXPECT_TRUE(t.m_UseLegacyBoundsCalculation);
    // Writing the copy gives the same bytes.
    dynamic_array<uint8_t> again = fonttransfertests::Write(*target);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
}

TEST_F(FontTransferTest, CharacterRecordsTake44BytesAndDynamicFontsStoreNone)
{
    TextRendering::Font* a = Make(false);
    TextRendering::Font* b = Make(false);
    b->Impl().m_CharacterRects.push_back(TextRendering::CharacterInfo());
    b->Impl().m_CharacterRects.push_back(TextRendering::CharacterInfo());
    EXPECT_EQ(fonttransfertests::Write(*b).size() - fonttransfertests::Write(*a).size(), 88u);

    TextRendering::Font* dynamic = Make(true);
    dynamic->Impl().m_CharacterRects.push_back(TextRendering::CharacterInfo());
    dynamic_array<uint8_t> bytes = fonttransfertests::Write(*dynamic);
    EXPECT_EQ(bytes.size(), fonttransfertests::Write(*a).size());
    // Stored glyphs of a dynamic font are dropped on reading.
    TextRendering::Font* target = Make(false);
    b->Impl().m_ConvertCase = -2;
    fonttransfertests::Read(fonttransfertests::Write(*b), *target);
    EXPECT_TRUE(target->Impl().m_CharacterRects.empty());
}

TEST_F(FontTransferTest, ShortOrOversizedBinaryDataIsRefused)
{
    TextRendering::Font* source = Make(false);
    source->Impl().m_FontNames = {core::string("Name")};
    dynamic_array<uint8_t> bytes = fonttransfertests::Write(*source);
    // Claim a huge character table: the count is refused without allocating it.
    const size_t countAt = 4 + 4 + 4 + 12 + 4 + 12 + 4 * 5; // name, spacing, material, size, texture, 5 ints
    bytes[countAt] = 0xFF;
    bytes[countAt + 1] = 0xFF;
    bytes[countAt + 2] = 0xFF;
    bytes[countAt + 3] = 0x0F;
    TextRendering::Font* target = Make(false);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, bytes.size());
    target->Transfer(read);
    EXPECT_TRUE(read.GetCachedReader().IsOutOfBounds());
    EXPECT_TRUE(target->Impl().m_CharacterRects.empty());
    read.GetCachedReader().End();
}

TEST_F(FontTransferTest, OlderVersionsAreUpgradedWhenReadByTypeTree)
{
    // Version 4: no descent stored; it becomes ascent - line spacing. Sizes truncate.
    fonttransfertests::OldFont v4;
    TextRendering::Font* a = Make(false);
    fonttransfertests::ReadOld(v4, *a);
    EXPECT_EQ(a->Impl().m_Descent, -3.0f);
    EXPECT_EQ(a->GetFontSize(), 12);

    // Version 1: a line's spacing gains 1. CharacterInfo of version 1: "width" is the advance,
    // then replaced by the quad's width.
    fonttransfertests::OldFont v1;
    v1.version = 1;
    v1.lineSpacing = 9.0f;
    fonttransfertests::OldCharacter old;
    old.index = 7;
    old.width = 6.0f;
    old.vert.width = 4.0f;
    v1.rects.push_back(old);
    TextRendering::Font* b = Make(false);
    fonttransfertests::ReadOld(v1, *b);
    EXPECT_EQ(b->GetLineSpacing(), 10.0f);
    ASSERT_EQ(b->Impl().m_CharacterRects.size(), 1u);
    EXPECT_EQ(b->Impl().m_CharacterRects[0].index, 7);
    EXPECT_EQ(b->Impl().m_CharacterRects[0].vert.width, 4.0f);
    EXPECT_EQ(b->Impl().m_CharacterRects[0].advance, 4.0f);
    // A record of the current version keeps the advance it stored under the former name.
    fonttransfertests::OldFont v5;
    v5.version = 5;
    fonttransfertests::g_OldCharacterVersion = 2;
    old.version = 2;
    v5.rects.push_back(old);
    TextRendering::Font* e = Make(false);
    fonttransfertests::ReadOld(v5, *e);
    fonttransfertests::g_OldCharacterVersion = 1;
    ASSERT_EQ(e->Impl().m_CharacterRects.size(), 1u);
    EXPECT_EQ(e->Impl().m_CharacterRects[0].advance, 6.0f);

    // Version 3 grid font: 2 x 2 cells, offset 32, one kerning pair.
    fonttransfertests::OldFont v3;
    v3.version = 3;
    v3.asciiStartOffset = 32;
    v3.grid = true;
    v3.countX = 2;
    v3.countY = 2;
    v3.kerning = {{35, 0.75f}, {40, 0.5f}};
    TextRendering::Font* c = Make(false);
    fonttransfertests::ReadOld(v3, *c);
    EXPECT_EQ(c->Impl().m_PixelScale, -2.0f);
    ASSERT_EQ(c->Impl().m_CharacterRects.size(), 4u);
    const TextRendering::CharacterInfo& r3 = c->Impl().m_CharacterRects[3];
    EXPECT_EQ(r3.uv, Rectf(0.5f, 0.0f, 0.5f, 0.5f));
    EXPECT_EQ(r3.vert, Rectf(0.0f, 0.0f, 1.0f, -1.0f));
    EXPECT_EQ(r3.advance, 0.75f);
    EXPECT_EQ(r3.index, 3);
    EXPECT_EQ(c->Impl().m_CharacterRects[0].advance, 1.0f);
    EXPECT_EQ(c->Impl().m_CharacterRects[0].uv, Rectf(0.0f, 0.5f, 0.5f, 0.5f));

    // A grid whose cell count no texture could hold is refused.
    v3.countX = 100000;
    v3.countY = 100000;
    TextRendering::Font* d = Make(false);
    fonttransfertests::ReadOld(v3, *d);
    EXPECT_TRUE(d->Impl().m_CharacterRects.empty());
}

TEST_F(FontTransferTest, RemapVisitsTheThreeKindsOfReference)
{
    struct Doubler : GenerateIDFunctor
    {
        std::vector<std::pair<int32_t, uint32_t>> seen;
        int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
        {
            seen.push_back({id, flags});
            return id * 2;
        }
    } doubler;
    TextRendering::Font* font = Make(false);
    font->SetMaterial(PPtr<Material>(10));
    font->SetTexture(PPtr<Texture>(20));
    font->Impl().m_FallbackFonts = {PPtr<TextRendering::Font>(30)};
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&doubler);
    font->Transfer(remap);
    ASSERT_EQ(doubler.seen.size(), 3u);
    EXPECT_EQ(doubler.seen[0].first, 10);
    EXPECT_EQ(doubler.seen[1].first, 20);
    EXPECT_EQ(doubler.seen[1].second & 1u, 1u);
    EXPECT_EQ(doubler.seen[2].first, 30);
    EXPECT_EQ(doubler.seen[2].second & 1u, 1u);
    EXPECT_EQ(font->GetMaterial().GetInstanceID(), 20);
    EXPECT_EQ(font->Impl().m_FallbackFonts[0].GetInstanceID(), 60);
}

TEST_F(FontTransferTest, AHandLaidRecordReadsAndRasterises)
{
    // The fuzz seed is laid out byte by byte from the stored form's table, independently of the
    // writer; its font file is a small TrueType font of block glyphs.
    std::vector<char> seed = fonttestsupport::ReadFile(QUARN_FONTDATA_SEEDS "/font-full");
    ASSERT_GT(seed.size(), 1u);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(reinterpret_cast<const uint8_t*>(seed.data()) + 1, reinterpret_cast<const uint8_t*>(seed.data()) + seed.size());
    TextRendering::Font* font = Make(true);
    fonttransfertests::Read(bytes, *font);
    EXPECT_STREQ(font->GetName(), "Seed Sans");
    EXPECT_EQ(font->GetFontSize(), 16);
    auto& impl = font->Impl();
    EXPECT_TRUE(impl.IsDynamic());
    ASSERT_EQ(impl.m_KerningValues.size(), 1u);
    EXPECT_EQ(impl.m_KerningValues[0].right, 86);
    ASSERT_EQ(impl.m_FontNames.size(), 2u);
    EXPECT_EQ(impl.m_FontNames[1], core::string("Missing Family Bold"));

    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    font->SetTexture(PPtr<Texture>(texture));
    font->PostLoad(kDidLoadFromDisk);
    EXPECT_FLOAT_EQ(impl.m_Ascent, 800.0f * 16.0f / 1000.0f);
    const uint16_t text[] = {'W', 'i'};
    ASSERT_TRUE(impl.RequestCharactersInTexture(text, 2, 0, 0, nullptr, 1.0f));
    Rectf vert, uv;
    bool flipped = false;
    impl.GetCharacterInfo('W', 0, 0, 1.0f, vert, uv, flipped);
    EXPECT_TRUE(flipped); // the wide block is stored turned
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance('W', 0, 0, 1.0f), std::floor(900.0f * 16.0f / 1000.0f + 0.5f));
    EXPECT_GT(vert.width, 10.0f);
    DestroyObjectImmediate(texture, true);
}

TEST_F(FontTransferTest, TypeTreeNamesTypesAndMetaFlags)
{
    TextRendering::Font* font = Make(false);
    TypeTree tree;
    GenerateTypeTree(*font, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Type(), "Font");
    EXPECT_EQ(root.GetNode().m_Version, 5);
    struct Field
    {
        const char* name;
        const char* type;
        bool meta;
    };
    const Field expected[] = {
        {"m_Name", "string", true}, // the named object's own flags
        {"m_LineSpacing", "float", false},
        {"m_DefaultMaterial", "PPtr<Material>", false}, {"m_FontSize", "float", true},
        {"m_Texture", "PPtr<Texture>", true}, {"m_AsciiStartOffset", "int", false},
        {"m_Tracking", "float", false},       {"m_CharacterSpacing", "int", false},
        {"m_CharacterPadding", "int", false}, {"m_ConvertCase", "int", false},
        {"m_CharacterRects", "vector", false}, {"m_KerningValues", "map", true},
        {"m_PixelScale", "float", true},      {"m_FontData", "vector", true},
        {"m_Ascent", "float", true},          {"m_Descent", "float", true},
        {"m_DefaultStyle", "unsigned int", true}, {"m_FontNames", "vector", true},
        {"m_FallbackFonts", "vector", true},  {"m_FontRenderingMode", "int", false},
        {"m_UseLegacyBoundsCalculation", "bool", true},
    };
    TypeTreeIterator child = root.Children();
    for (const Field& f : expected)
    {
        ASSERT_FALSE(child.IsNull()) << f.name;
        EXPECT_STREQ(child.Name(), f.name);
        EXPECT_STREQ(child.Type(), f.type) << f.name;
        EXPECT_EQ((child.GetNode().m_MetaFlag & 1u) != 0, f.meta) << f.name;
        if (std::strcmp(f.name, "m_CharacterRects") == 0)
        {
            TypeTreeIterator data = child.Children().Children().Next();
            EXPECT_STREQ(data.Type(), "CharacterInfo");
            EXPECT_EQ(data.GetNode().m_Version, 2);
        }
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());
}
