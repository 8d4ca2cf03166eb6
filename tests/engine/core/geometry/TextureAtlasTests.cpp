#include "engine/core/geometry/TextureAtlas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "tests/engine/core/log/LogTestSupport.h"

namespace texture_atlas_tests_ns {

namespace
{
bool IsBlockFormat(int f) { return f == 10 || f == 12; }
int BlockBytes(int f) { return f == 10 ? 8 : 16; }

// A texture with CPU levels in RGBA32 (4 bytes a pixel) or DXT blocks.
class FakeTexture : public PackTextureAccess
{
public:
    FakeTexture(std::string n, int w, int h, int f = 4, int mips = 1, bool cpu = true)
        : name(std::move(n)), width(w), height(h), format(f), mipCount(mips), cpuData(cpu)
    {
        Allocate(0x11);
    }

    std::string name;
    int width, height, format, mipCount;
    bool cpuData;
    bool readable = true;
    bool failInit = false;
    int rebuilds = 0, uploads = 0;
    std::vector<std::vector<uint8_t>> levels;
    struct Blit
    {
        int level, x, y, w, h, srcW, srcH;
    };
    std::vector<Blit> blits;

    int LevelWidth(int l) const { return std::max(width >> l, IsBlockFormat(format) ? 4 : 1); }
    int LevelHeight(int l) const { return std::max(height >> l, IsBlockFormat(format) ? 4 : 1); }
    int RowBytes(int l) const
    {
        return IsBlockFormat(format) ? (LevelWidth(l) + 3) / 4 * BlockBytes(format) : LevelWidth(l) * 4;
    }
    int Rows(int l) const { return IsBlockFormat(format) ? (LevelHeight(l) + 3) / 4 : LevelHeight(l); }
    void Allocate(uint8_t fill)
    {
        levels.clear();
        for (int l = 0; l < mipCount; ++l)
            levels.emplace_back(static_cast<size_t>(RowBytes(l)) * Rows(l), fill);
    }

    const char* GetName() const override { return name.c_str(); }
    int GetDataWidth() const override { return width; }
    int GetDataHeight() const override { return height; }
    int GetFormat() const override { return format; }
    bool HasCPUData() const override { return cpuData; }
    bool HasMipMap() const override { return mipCount > 1; }
    int GetMipCount() const override { return mipCount; }
    bool GetLevelImage(int level, PackImage& out) override
    {
        if (!cpuData || level >= mipCount)
            return false;
        out = PackImage{levels[level].data(), LevelWidth(level), LevelHeight(level), format, RowBytes(level)};
        return true;
    }
    bool ReadPixels(int, PackImage& destination) override
    {
        std::fill(destination.data, destination.data + destination.rowBytes * destination.height, 0x22);
        return true;
    }
    bool InitTexture(int w, int h, int f, bool mipmaps) override
    {
        if (failInit)
            return false;
        width = w;
        height = h;
        format = f;
        mipCount = mipmaps ? 1 + static_cast<int>(std::log2(std::max(w, h))) : 1;
        cpuData = true;
        Allocate(0x77);
        return true;
    }
    void UnshareAndClearData() override { Allocate(0); }
    void BlitImage(int level, int x, int y, int w, int h, const PackImage& src) override
    {
        blits.push_back(Blit{level, x, y, w, h, src.width, src.height});
    }
    void RebuildMipMap() override { ++rebuilds; }
    void SetReadable(bool r) override { readable = r; }
    void UploadAfterPacking() override { ++uploads; }
};

bool Overlap(const PackRect& a, const PackRect& b)
{
    const float eps = 1e-6f;
    return a.x + a.width > b.x + eps && b.x + b.width > a.x + eps && a.y + a.height > b.y + eps &&
           b.y + b.height > a.y + eps;
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
} // namespace

TEST(PackNode, SplitsAndPaddingAtHighBorders)
{
    PackNode root;
    root.width = 64;
    root.height = 64;
    root.edges = PackNode::kEdgeAll;
    float w = 64, h = 64;
    // Padding 2 would not fit, but the high borders need no padding.
    PackNode* leaf = root.Insert(w, h, false, false, 2, 2);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf, &root);
    w = 1;
    h = 1;
    EXPECT_EQ(root.Insert(w, h, false, false, 0, 0), nullptr);  // used

    root.Reset();
    root.edges = PackNode::kEdgeAll;
    w = 40;
    h = 10;
    leaf = root.Insert(w, h, false, false, 1, 1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->x, 0.0f);
    EXPECT_EQ(leaf->y, 0.0f);
    w = 40;
    h = 10;
    PackNode* second = root.Insert(w, h, false, false, 1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->y, 11.0f);  // padding lies on the high side of the first item

    // Alignment to 4 rounds the cut up.
    root.Reset();
    root.edges = PackNode::kEdgeAll;
    w = 5;
    h = 64;
    ASSERT_NE(root.Insert(w, h, true, false, 0, 0), nullptr);
    ASSERT_NE(root.right, nullptr);
    EXPECT_EQ(root.right->x, 8.0f);
}

TEST(PackRectsIntoPages, OnePageSeveralPagesAndOversize)
{
    dynamic_array<Vector2f> sizes{Vector2f(64, 64), Vector2f(64, 64), Vector2f(64, 64), Vector2f(64, 64), Vector2f(10, 10)};
    dynamic_array<Vector2f> positions;
    dynamic_array<int> pages;
    int pageCount = -1;
    ASSERT_TRUE(PackRectsIntoPages(sizes, 128, 128, positions, pages, pageCount, nullptr, 0.0f));
    EXPECT_EQ(pageCount, 2);
    ASSERT_EQ(positions.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pages[i], 0);
    EXPECT_EQ(pages[4], 1);
    EXPECT_EQ(positions[4], Vector2f(0, 0));

    dynamic_array<Vector2f> big{Vector2f(400, 200)};
    ASSERT_TRUE(PackRectsIntoPages(big, 100, 100, positions, pages, pageCount, nullptr, 3.0f));
    EXPECT_EQ(pageCount, 1);
    EXPECT_EQ(positions[0], Vector2f(0, 0));
    EXPECT_EQ(pages[0], 0);
    EXPECT_FLOAT_EQ(big[0].x, 100.0f);  // scaled in place, aspect kept
    EXPECT_FLOAT_EQ(big[0].y, 50.0f);
}

struct PagesRefusalCase
{
    const char* name;
    Vector2f size;
    int width, height;
    float padding;
    bool cancel;
};

class PackRectsRefusal : public testing::TestWithParam<PagesRefusalCase>
{
};

TEST_P(PackRectsRefusal, ReturnsFalseWithNoPages)
{
    const PagesRefusalCase& c = GetParam();
    dynamic_array<Vector2f> sizes{Vector2f(4, 4), c.size};
    dynamic_array<Vector2f> positions;
    dynamic_array<int> pages;
    int pageCount = -1;
    const volatile uint8_t cancel = c.cancel ? 1 : 0;
    EXPECT_FALSE(PackRectsIntoPages(sizes, c.width, c.height, positions, pages, pageCount, &cancel, c.padding));
    EXPECT_EQ(pageCount, 0);
}

const float kInf = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Cases, PackRectsRefusal,
    testing::Values(PagesRefusalCase{"Cancelled", Vector2f(4, 4), 64, 64, 0.0f, true},
                    PagesRefusalCase{"NegativePadding", Vector2f(4, 4), 64, 64, -1.0f, false},
                    PagesRefusalCase{"NegativeWidth", Vector2f(4, 4), -64, 64, 0.0f, false},
                    PagesRefusalCase{"NegativeSize", Vector2f(-4, 4), 64, 64, 0.0f, false},
                    PagesRefusalCase{"InfiniteSize", Vector2f(kInf, 4), 64, 64, 0.0f, false},
                    PagesRefusalCase{"NaNSize", Vector2f(std::nanf(""), 4), 64, 64, 0.0f, false}),
    [](const testing::TestParamInfo<PagesRefusalCase>& info) { return std::string(info.param.name); });

TEST(PackRectsIntoPages, EmptyInputSucceeds)
{
    dynamic_array<Vector2f> sizes, positions;
    dynamic_array<int> pages;
    int pageCount = -1;
    EXPECT_TRUE(PackRectsIntoPages(sizes, 64, 64, positions, pages, pageCount, nullptr, 0.0f));
    EXPECT_EQ(pageCount, 0);
}

TEST(PackTextures, SharedAndNullEntries)
{
    FakeTexture atlas("atlas", 1, 1), a("a", 32, 32), b("b", 16, 16);
    PackTextureAccess* textures[4] = {&a, nullptr, &b, &a};
    PackRect rects[4];
    ASSERT_TRUE(PackTextures(atlas, 2048, 4, textures, rects, 0, true, true));
    EXPECT_EQ(rects[1].width, 0.0f);
    EXPECT_EQ(rects[1].x, 0.0f);
    EXPECT_EQ(rects[0].x, rects[3].x);
    EXPECT_EQ(rects[0].width, rects[3].width);
    EXPECT_FALSE(Overlap(rects[0], rects[2]));
    EXPECT_EQ(atlas.blits.size(), 2u);  // a packed once
    EXPECT_TRUE(IsPowerOfTwo(atlas.width));
    EXPECT_TRUE(IsPowerOfTwo(atlas.height));
    EXPECT_EQ(atlas.rebuilds, 1);
    EXPECT_EQ(atlas.uploads, 1);
    EXPECT_FALSE(atlas.readable);

    PackTextureAccess* onlyNull[1] = {nullptr};
    FakeTexture atlas2("atlas2", 1, 1);
    EXPECT_TRUE(PackTextures(atlas2, 2048, 1, onlyNull, rects, 0, true, false));
    EXPECT_EQ(atlas2.uploads, 1);  // applied even when every input was null
}

struct SingleTextureCase
{
    const char* name;
    int size, padding, maximum;
    int atlasSize;
};

class PackSingleTexture : public testing::TestWithParam<SingleTextureCase>
{
};

TEST_P(PackSingleTexture, AtlasSizeAndRectangle)
{
    const SingleTextureCase& c = GetParam();
    FakeTexture atlas("atlas", 1, 1), t("t", c.size, c.size);
    PackTextureAccess* textures[1] = {&t};
    PackRect rect;
    ASSERT_TRUE(PackTextures(atlas, c.maximum, 1, textures, &rect, c.padding, false, false));
    EXPECT_EQ(atlas.width, c.atlasSize);
    EXPECT_EQ(atlas.height, c.atlasSize);
    EXPECT_EQ(rect.x, 0.0f);
    EXPECT_EQ(rect.y, 0.0f);
    EXPECT_LE(rect.width, 1.0f);
    if (c.size <= c.atlasSize)
    {
        EXPECT_EQ(rect.width, 1.0f * c.size / c.atlasSize);
    }
    EXPECT_EQ(atlas.rebuilds, 0);  // not applied
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackSingleTexture,
                         testing::Values(SingleTextureCase{"Exact", 64, 0, 2048, 64},
                                         SingleTextureCase{"PaddingDroppedAtBorder", 64, 2, 2048, 64},
                                         SingleTextureCase{"NonPowerOfTwo", 50, 0, 2048, 64},
                                         SingleTextureCase{"LargerThanLimitIsHalved", 256, 0, 64, 64},
                                         SingleTextureCase{"LimitRoundsUpToPowerOfTwo", 100, 0, 100, 128}),
                         [](const testing::TestParamInfo<SingleTextureCase>& info) { return std::string(info.param.name); });

TEST(PackTextures, DeviceCapLowersTheLimit)
{
    PackingGraphicsCaps caps;
    caps.maxTextureSize = 32;
    SetPackingGraphicsCaps(caps);
    FakeTexture atlas("atlas", 1, 1), t("t", 128, 128);
    PackTextureAccess* textures[1] = {&t};
    PackRect rect;
    EXPECT_TRUE(PackTextures(atlas, 4096, 1, textures, &rect, 0, false, false));
    SetPackingGraphicsCaps(PackingGraphicsCaps());
    EXPECT_EQ(atlas.width, 32);
}

TEST(PackTextures, ManyRectanglesShrinkAtLimitWithoutOverlap)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> side(4, 60);
    std::vector<FakeTexture> textures;
    textures.reserve(60);
    for (int i = 0; i < 60; ++i)
        textures.emplace_back("t" + std::to_string(i), side(rng), side(rng));
    std::vector<PackTextureAccess*> pointers;
    for (FakeTexture& t : textures)
        pointers.push_back(&t);
    std::vector<PackRect> rects(pointers.size());
    FakeTexture atlas("atlas", 1, 1);
    // 128 x 128 cannot hold them all: sizes shrink to 3/4 until they fit.
    ASSERT_TRUE(PackTexturesIntoAtlas(atlas, 128, 60, pointers.data(), rects.data(), 1, false));
    EXPECT_EQ(atlas.width, 128);
    EXPECT_EQ(atlas.height, 128);
    int shrunk = 0;
    for (size_t i = 0; i < rects.size(); ++i)
    {
        // Sizes below 5 pixels on either side keep their size.
        EXPECT_LE(rects[i].width * 128, textures[i].width);
        shrunk += rects[i].width * 128 < textures[i].width;
        EXPECT_LE(rects[i].x + rects[i].width, 1.0f);
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(Overlap(rects[i], rects[j])) << i << " " << j;
    }
    EXPECT_GT(shrunk, 50);
}

TEST(PackTextures, CompressedFormatsCombine)
{
    FakeTexture dxt1("dxt1", 8, 8, 10), dxt5("dxt5", 8, 8, 12), rgba("rgba", 8, 8, 4);
    PackRect rects[2];
    {
        FakeTexture atlas("atlas", 1, 1);
        PackTextureAccess* textures[2] = {&dxt1, &dxt5};
        ASSERT_TRUE(PackTextures(atlas, 2048, 2, textures, rects, 0, true, false));
        EXPECT_EQ(atlas.format, 12);
        EXPECT_EQ(atlas.rebuilds, 0);  // block-compressed atlases keep their levels
        // The DXT1 blocks sit under an opaque alpha block: 8 bytes of 0xFF, then the colour block.
        const int x = static_cast<int>(rects[0].x * atlas.width) / 4;
        const int y = static_cast<int>(rects[0].y * atlas.height) / 4;
        const uint8_t* block = atlas.levels[0].data() + (y * ((atlas.width + 3) / 4) + x) * 16;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(block[i], 0xFF);
            EXPECT_EQ(block[8 + i], 0x11);
        }
    }
    {
        FakeTexture atlas("atlas", 1, 1);
        PackTextureAccess* textures[2] = {&dxt1, &rgba};
        ASSERT_TRUE(PackTextures(atlas, 2048, 2, textures, rects, 0, true, false));
        EXPECT_EQ(atlas.format, 5);
        EXPECT_EQ(atlas.blits.size(), 2u);
    }
}

TEST(PackTextures, ErrorsAreLogged)
{
    ConsoleCapture console;
    FakeTexture failing("atlas", 1, 1), t("t", 8, 8);
    failing.failInit = true;
    PackTextureAccess* textures[2] = {&t, nullptr};
    PackRect rects[2];
    EXPECT_FALSE(PackTextures(failing, 2048, 1, textures, rects, 0, true, false));
    EXPECT_NE(console.Text().find("Unable to init atlas texture"), std::string::npos);
    EXPECT_EQ(failing.uploads, 0);

    console.Clear();
    FakeTexture atlas("atlas", 1, 1), noCpu("locked", 8, 8, 10, 1, false), ok("ok", 8, 8, 10);
    PackTextureAccess* compressed[2] = {&noCpu, &ok};
    EXPECT_TRUE(PackTextures(atlas, 2048, 2, compressed, rects, 0, false, false));
    EXPECT_NE(console.Text().find("Could not read texture data for texture 'locked'. Make sure that Read/Write access "
                                  "is enabled in the texture importer advanced settings"),
              std::string::npos);
}

TEST(PackTextures, SortPredicates)
{
    const int a[2] = {10, 4}, b[2] = {8, 8}, c[2] = {10, 5};
    EXPECT_FALSE(CompareTextureSizes(a, b, 0));
    EXPECT_TRUE(CompareTextureSizes(b, a, 0));
    EXPECT_TRUE(CompareTextureSizes(a, b, 1));
    EXPECT_TRUE(CompareTextureSizes(c, a, 1));
    EXPECT_TRUE(CompareTextureSizes(b, a, 2));
    EXPECT_FALSE(CompareTextureSizes(a, a, 1));
    EXPECT_FALSE(CompareTextureSizes(b, a, 3));
}

}  // namespace texture_atlas_tests_ns
