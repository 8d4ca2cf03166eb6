// Texture2D's pixel calls as a script makes them, over every format it writes and the sizes games
// use (1 x 1, odd sides whose rows are no multiple of four bytes, 257 wide, 8192 wide), against a
// model of each format: the precision of each channel it stores and 1 for the channels it lacks.
// Orders: written, read, applied (mips rebuilt), read again; made no longer readable.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texturesurfacewalk_tests
{
struct FormatModel
{
    int32_t format;
    const char* name;
    float step[4];   // the largest rounding of each channel (absolute), 0: exact; < 0: relative
    bool stored[4];  // channels the format holds; the others read as 1
};

const FormatModel kFormats[] = {
    {kTexFormatAlpha8, "Alpha8", {0, 0, 0, 0.5f / 255}, {false, false, false, true}},
    {kTexFormatRGB24, "RGB24", {0.5f / 255, 0.5f / 255, 0.5f / 255, 0}, {true, true, true, false}},
    {kTexFormatRGBA32, "RGBA32", {0.5f / 255, 0.5f / 255, 0.5f / 255, 0.5f / 255}, {true, true, true, true}},
    {kTexFormatARGB32, "ARGB32", {0.5f / 255, 0.5f / 255, 0.5f / 255, 0.5f / 255}, {true, true, true, true}},
    {kTexFormatRGB565, "RGB565", {0.5f / 31, 0.5f / 63, 0.5f / 31, 0}, {true, true, true, false}},
    {kTexFormatRHalf, "RHalf", {-1e-3f, 0, 0, 0}, {true, false, false, false}},
    {kTexFormatRGHalf, "RGHalf", {-1e-3f, -1e-3f, 0, 0}, {true, true, false, false}},
    {kTexFormatRGBAHalf, "RGBAHalf", {-1e-3f, -1e-3f, -1e-3f, -1e-3f}, {true, true, true, true}},
    {kTexFormatRFloat, "RFloat", {0, 0, 0, 0}, {true, false, false, false}},
    {kTexFormatRGFloat, "RGFloat", {0, 0, 0, 0}, {true, true, false, false}},
    {kTexFormatRGBAFloat, "RGBAFloat", {0, 0, 0, 0}, {true, true, true, true}},
    // A shared exponent: each channel within the largest's 1/512.
    {kTexFormatRGB9e5Float, "RGB9e5", {-2.0f, -2.0f, -2.0f, 0}, {true, true, true, false}},
};

ColorRGBAf Pattern(int32_t x, int32_t y)
{
    return ColorRGBAf(float((x * 37 + y * 11) % 256) / 255.0f, float((x * 5 + y * 91 + 40) % 256) / 255.0f,
                      float((x ^ y) & 0xFF) / 255.0f, float((x + y * 3 + 7) % 256) / 255.0f);
}

bool Holds(const FormatModel& m, const ColorRGBAf& want, const ColorRGBAf& got, std::string& why)
{
    const float w[4] = {want.r, want.g, want.b, want.a};
    const float g[4] = {got.r, got.g, got.b, got.a};
    const float largest = std::max(w[0], std::max(w[1], w[2]));
    for (int c = 0; c < 4; ++c)
    {
        const float expected = m.stored[c] ? w[c] : 1.0f;
        float tolerance = 1e-6f;
        if (m.stored[c] && m.step[c] > 0)
            tolerance = m.step[c] + 1e-5f;
        else if (m.stored[c] && m.step[c] == -2.0f)
            tolerance = largest / 512.0f + 1e-5f;
        else if (m.stored[c] && m.step[c] < 0)
            tolerance = -m.step[c] * std::max(std::fabs(expected), 1e-3f);
        if (!(std::fabs(g[c] - expected) <= tolerance))
        {
            why = "channel " + std::to_string(c) + ": " + std::to_string(g[c]) + " against " + std::to_string(expected);
            return false;
        }
    }
    return true;
}

class TextureSurfaceWalk : public texture_tests::TextureTest
{
};

TEST_F(TextureSurfaceWalk, EveryWritableFormatKeepsWhatItsChannelsHold)
{
    struct Size
    {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {3, 5}, {257, 3}, {6, 4}, {8192, 1}};
    for (const FormatModel& m : kFormats)
    {
        // A device that samples every format walked here (the recording device starts with few).
        const bool supported = GetGraphicsCaps().supportsTextureFormat[m.format];
        GetGraphicsCaps().supportsTextureFormat[m.format] = true;
        for (const Size& s : sizes)
            for (const bool mips : {false, true})
            {
                SCOPED_TRACE(std::string(m.name) + " " + std::to_string(s.w) + " x " + std::to_string(s.h) +
                             (mips ? " with mips" : ""));
                Texture2D* t = Make();
                ASSERT_TRUE(t->InitTexture(s.w, s.h, m.format, mips ? kTextureCreateMipMaps : 0, 1, -1, 0));
                std::vector<ColorRGBAf> colors;
                for (int32_t y = 0; y < s.h; ++y)
                    for (int32_t x = 0; x < s.w; ++x)
                        colors.push_back(Pattern(x, y));
                log.Clear();
                t->SetPixels(0, 0, s.w, s.h, int32_t(colors.size()), colors.data(), 0, 0);
                EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
                // Read before and after the upload (mips rebuilt): the level written is unchanged.
                for (const bool applied : {false, true})
                {
                    if (applied)
                        t->Apply(true, false);
                    int bad = 0;
                    std::string why, first;
                    for (int32_t y = 0; y < s.h; ++y)
                        for (int32_t x = 0; x < s.w; x += (s.w > 300 ? 61 : 1))
                            if (!Holds(m, Pattern(x, y), t->GetPixel(0, x, y), why) && bad++ == 0)
                                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + why;
                    EXPECT_EQ(bad, 0) << (applied ? "after Apply: " : "") << first;
                }
                const bool blockReads = m.format == kTexFormatAlpha8 || m.format == kTexFormatRGB24 ||
                                        m.format == kTexFormatRGBA32 || m.format == kTexFormatARGB32 ||
                                        m.format == kTexFormatRGB565 || m.format == kTexFormatRGBAHalf ||
                                        m.format == kTexFormatRGBAFloat || m.format == kTexFormatRGB9e5Float;
                if (mips && s.w % 2 == 0 && s.h % 2 == 0 && blockReads)
                {
                    // The second level of even sides is the box average of each 2 x 2 block, as
                    // precise as the format (twice its rounding: the level is rounded again).
                    EXPECT_TRUE(log.Entries().empty()) << "Apply: " << log.Entries().front().message;
                    ColorRGBAf mip[1];
                    ASSERT_TRUE(t->GetPixels(0, 0, 1, 1, 1, mip, 0));
                    const ColorRGBAf a = Pattern(0, 0), b = Pattern(1, 0), c = Pattern(0, 1), d = Pattern(1, 1);
                    const ColorRGBAf mean((a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4,
                                          (a.b + b.b + c.b + d.b) / 4, (a.a + b.a + c.a + d.a) / 4);
                    FormatModel twice = m;
                    for (float& step : twice.step)
                        step = step > 0 ? 2 * step + 0.5f / 255 : step == 0 ? 0.5f / 255 : step;
                    std::string why;
                    EXPECT_TRUE(Holds(twice, mean, mip[0], why)) << "level 1: " << why;
                }
                // Made no longer readable: reads give white and one error, the pixels are gone.
                t->Apply(false, true);
                log.Clear();
                const ColorRGBAf white = t->GetPixel(0, 0, 0);
                EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
                EXPECT_EQ(log.Entries().size(), 1u);
                const auto at = std::find(made.begin(), made.end(), t);
                texture_tests::DestroyTexture(*at);
                made.erase(at);
            }
        GetGraphicsCaps().supportsTextureFormat[m.format] = supported;
    }
}
} // namespace texturesurfacewalk_tests
