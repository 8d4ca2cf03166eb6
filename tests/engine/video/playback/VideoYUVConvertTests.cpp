// The CPU colour converter: the reference colours, pairs sharing chroma and an odd last pixel,
// flipped pictures through negative strides, split and separate alpha, refused planes.
#include <gtest/gtest.h>

#include <vector>
#include "engine/video/playback/VideoYUVConvert.h"

namespace videoyuvconverttests
{
struct Colour
{
    uint8_t y, u, v;
    uint8_t r, g, b;
};

TEST(ConvertYUVToRGBA, TheReferenceColoursComeOutAsLimitedRangeBT601)
{
    const Colour colours[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 253, 253, 253}, {81, 90, 240, 253, 0, 0}};
    for (const Colour& c : colours)
    {
        const uint8_t y[2] = {c.y, c.y}, u[1] = {c.u}, v[1] = {c.v};
        uint8_t out[8] = {};
        VideoYUVPlanes p;
        p.y = y;
        p.u = u;
        p.v = v;
        p.yStride = 2;
        p.uStride = p.vStride = 1;
        p.width = 2;
        p.height = 1;
        ASSERT_TRUE(ConvertYUVToRGBA(p, VideoRGBATarget{out, 8}));
        for (int px = 0; px < 2; ++px)
        {
            EXPECT_EQ(out[4 * px + 0], c.r) << int(c.y);
            EXPECT_EQ(out[4 * px + 1], c.g) << int(c.y);
            EXPECT_EQ(out[4 * px + 2], c.b) << int(c.y);
            EXPECT_EQ(out[4 * px + 3], 255);
        }
    }
}

// A 3 x 4 picture: luma 16 + 15 * index, chroma per 2 x 2 block (an even height, so that a
// flipped picture keeps its rows' chroma).
struct Picture
{
    std::vector<uint8_t> y, u, v, alpha;
    VideoYUVPlanes planes;
    Picture(bool flipped, int alphaKind)
    {
        const int w = 3, h = 4;
        const int yw = alphaKind == 1 ? 2 * w : w;
        y.resize(size_t(yw * h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
            {
                y[size_t(r * yw + c)] = uint8_t(16 + 15 * (r * w + c));
                if (alphaKind == 1)
                    y[size_t(r * yw + w + c)] = uint8_t(100 + r * w + c);
            }
        u = {100, 110, 120, 130};
        v = {140, 150, 160, 170};
        alpha.resize(12);
        for (int i = 0; i < 12; ++i)
            alpha[size_t(i)] = uint8_t(200 + i);
        planes.width = w;
        planes.height = h;
        planes.hasAlpha = alphaKind != 0;
        planes.separateAlpha = alphaKind == 2;
        if (!flipped)
        {
            planes.y = y.data();
            planes.u = u.data();
            planes.v = v.data();
            planes.alpha = alpha.data();
            planes.yStride = yw;
            planes.uStride = planes.vStride = 2;
            planes.alphaStride = 3;
        }
        else
        {
            planes.y = y.data() + yw * (h - 1);
            planes.u = u.data() + 2;
            planes.v = v.data() + 2;
            planes.alpha = alpha.data() + 9;
            planes.yStride = -yw;
            planes.uStride = planes.vStride = -2;
            planes.alphaStride = -3;
        }
    }
};

void Expected(uint8_t y, uint8_t u, uint8_t v, uint8_t out[3])
{
    uint8_t yy[2] = {y, y}, uu[1] = {u}, vv[1] = {v}, px[8];
    VideoYUVPlanes p;
    p.y = yy;
    p.u = uu;
    p.v = vv;
    p.yStride = 2;
    p.uStride = p.vStride = 1;
    p.width = 2;
    p.height = 1;
    ConvertYUVToRGBA(p, VideoRGBATarget{px, 8});
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
}

TEST(ConvertYUVToRGBA, PairsShareChromaAnOddLastPixelTakesTheNextAndNegativeStridesFlip)
{
    for (int alphaKind = 0; alphaKind < 3; ++alphaKind)
        for (bool flipped : {false, true})
        {
            Picture pic(flipped, alphaKind);
            std::vector<uint8_t> out(3 * 4 * 4, 0);
            ASSERT_TRUE(ConvertYUVToRGBA(pic.planes, VideoRGBATarget{out.data(), 12}));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                {
                    // Source row of output row r: flipped pictures read from the bottom up.
                    const int sr = flipped ? 3 - r : r;
                    const int block = (sr / 2) * 2 + c / 2;
                    uint8_t want[3];
                    Expected(uint8_t(16 + 15 * (sr * 3 + c)), pic.u[size_t(block)], pic.v[size_t(block)], want);
                    const uint8_t* got = &out[size_t((r * 3 + c) * 4)];
                    EXPECT_EQ(got[0], want[0]) << "alpha " << alphaKind << " flipped " << flipped << " at " << r << "," << c;
                    EXPECT_EQ(got[1], want[1]);
                    EXPECT_EQ(got[2], want[2]);
                    const uint8_t a = alphaKind == 0 ? 255 : (alphaKind == 1 ? uint8_t(100 + sr * 3 + c) : uint8_t(200 + sr * 3 + c));
                    EXPECT_EQ(got[3], a);
                }
        }
}

TEST(ConvertYUVToRGBA, AFlippedOddHeightGivesEachRowItsOwnChromaRow)
{
    // Heights 1 to 7, two columns, each chroma row its own colour: read bottom-up from the last
    // row, output row r shows source row h - 1 - r and so chroma row (h - 1 - r) / 2.
    const uint8_t us[4] = {90, 128, 160, 200}, vs[4] = {240, 128, 60, 100};
    for (int h = 1; h <= 7; ++h)
    {
        std::vector<uint8_t> y(size_t(2 * h), 120);
        const int rows = (h + 1) / 2;
        VideoYUVPlanes p;
        p.width = 2;
        p.height = h;
        p.y = y.data() + 2 * (h - 1);
        p.yStride = -2;
        p.u = us + (rows - 1);
        p.v = vs + (rows - 1);
        p.uStride = p.vStride = -1;
        std::vector<uint8_t> out(size_t(8 * h), 0);
        ASSERT_TRUE(ConvertYUVToRGBA(p, VideoRGBATarget{out.data(), 8}));
        for (int r = 0; r < h; ++r)
        {
            const int c = (h - 1 - r) / 2;
            uint8_t want[3];
            Expected(120, us[c], vs[c], want);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[size_t(8 * r + k)], want[k]) << "height " << h << " row " << r << " channel " << k;
        }
    }
}

TEST(ConvertYUVToRGBA, PlanesTooSmallForTheirRowsAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* what;
        int yStride, uStride, targetStride, width, height;
        bool split;
    };
    const Case cases[] = {{"luma stride below the width", 2, 2, 12, 3, 3, false},
                          {"luma stride below the split width", 4, 2, 12, 3, 3, true},
                          {"chroma stride below half the width", 3, 1, 12, 3, 3, false},
                          {"target stride below four bytes a pixel", 3, 2, 8, 3, 3, false},
                          {"no pixels", 3, 2, 12, 0, 3, false}};
    std::vector<uint8_t> plane(64, 128);
    for (const Case& c : cases)
    {
        VideoYUVPlanes p;
        p.y = p.u = p.v = plane.data();
        p.yStride = c.yStride;
        p.uStride = p.vStride = c.uStride;
        p.width = c.width;
        p.height = c.height;
        p.hasAlpha = c.split;
        std::vector<uint8_t> out(64, 7);
        EXPECT_FALSE(ConvertYUVToRGBA(p, VideoRGBATarget{out.data(), c.targetStride})) << c.what;
        EXPECT_EQ(out[0], 7) << c.what;
    }
    VideoYUVPlanes separate;
    separate.y = separate.u = separate.v = plane.data();
    separate.yStride = 2;
    separate.uStride = separate.vStride = 1;
    separate.width = 2;
    separate.height = 1;
    separate.hasAlpha = separate.separateAlpha = true;
    uint8_t out[8];
    EXPECT_FALSE(ConvertYUVToRGBA(separate, VideoRGBATarget{out, 8})) << "a separate alpha plane that is missing";
}
} // namespace videoyuvconverttests
