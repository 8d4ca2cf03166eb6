#include <gtest/gtest.h>
// The packaged codec exports C symbols; its header declares them so only with this set.
#ifndef ASTCENC_DYNAMIC_LIBRARY
#define ASTCENC_DYNAMIC_LIBRARY 1
#endif
#include <astcenc.h>
#include <dlfcn.h>
#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/TextureDecompression.h"

namespace texdecomp_tests
{
// The console output of the code under test.
struct ConsoleCapture
{
    ConsoleCapture()
    {
        Lines().clear();
        SetConsoleHook(&Hook);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static bool Hook(int, const char* format, va_list args)
    {
        char buf[1024];
        vsnprintf(buf, sizeof buf, format, args);
        Lines().push_back(buf);
        return false;
    }
};

// The ETC1 reference library, loaded at run time so only these tests depend on it.
struct Etc1Reference
{
    typedef int (*EncodeFn)(const unsigned char*, unsigned, unsigned, unsigned, unsigned, unsigned char*);
    typedef int (*DecodeFn)(const unsigned char*, unsigned char*, unsigned, unsigned, unsigned, unsigned);
    EncodeFn encode = nullptr;
    DecodeFn decode = nullptr;
    Etc1Reference()
    {
        void* lib = dlopen("/usr/lib/x86_64-linux-gnu/android/libETC1.so", RTLD_NOW);
        if (lib == nullptr)
            lib = dlopen("libETC1.so", RTLD_NOW);
        if (lib != nullptr)
        {
            encode = reinterpret_cast<EncodeFn>(dlsym(lib, "etc1_encode_image"));
            decode = reinterpret_cast<DecodeFn>(dlsym(lib, "etc1_decode_image"));
        }
    }
    bool Ok() const { return encode != nullptr && decode != nullptr; }
};

std::vector<uint8_t> MakeRGB(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 7 + (rng() & 15));
            p[1] = uint8_t(y * 5 + (rng() & 31));
            p[2] = uint8_t((x ^ y) * 3);
        }
    return rgb;
}

// Sets bits hi..lo of a block word.
uint64_t Put(uint64_t w, int hi, int lo, uint64_t v)
{
    const uint64_t mask = ((uint64_t(1) << (hi - lo + 1)) - 1) << lo;
    return (w & ~mask) | ((v << lo) & mask);
}

// Pixel (x, y) gets index idx (column-major bit order).
uint64_t PutIndex(uint64_t w, int x, int y, int idx)
{
    const int i = 4 * x + y;
    w = Put(w, i, i, idx & 1);
    return Put(w, 16 + i, 16 + i, idx >> 1);
}

struct Rgba
{
    int r, g, b, a;
};

Rgba At(const uint8_t* px, int x, int y)
{
    const uint8_t* p = px + (y * 4 + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

int Sat(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST(ETCDecodeTest, ETC1ImagesMatchTheReferenceDecoderIncludingClippedEdges)
{
    Etc1Reference ref;
    if (!ref.Ok())
        GTEST_SKIP() << "libETC1 (android-libetc1-dev) is not installed";
    for (int size : {4, 6, 16, 37})
    {
        const std::vector<uint8_t> rgb = MakeRGB(size, size, uint32_t(size));
        const int blocks = ((size + 3) / 4) * ((size + 3) / 4);
        std::vector<uint8_t> etc(size_t(blocks) * 8);
        ASSERT_EQ(0, ref.encode(rgb.data(), size, size, 3, size * 3, etc.data()));
        std::vector<uint8_t> expected(size_t(size) * size * 3);
        ASSERT_EQ(0, ref.decode(etc.data(), expected.data(), size, size, 3, size * 3));
        std::vector<uint8_t> out(size_t(size) * size * 4, 0xCD);
        DecodeETC2RGBImage(out.data(), etc.data(), size, size, size, size, etc.size());
        for (int i = 0; i < size * size; ++i)
        {
            ASSERT_EQ(expected[i * 3 + 0], out[i * 4 + 0]) << size << " texel " << i;
            ASSERT_EQ(expected[i * 3 + 1], out[i * 4 + 1]) << size << " texel " << i;
            ASSERT_EQ(expected[i * 3 + 2], out[i * 4 + 2]) << size << " texel " << i;
            ASSERT_EQ(255, out[i * 4 + 3]);
        }
    }
}

TEST(ETCDecodeTest, TModeTexelsFollowTheDistanceTable)
{
    uint64_t w = 0;
    w = Put(w, 63, 61, 7);  // red 30 + delta 2 overflows: T mode
    w = Put(w, 60, 59, 2);
    w = Put(w, 57, 56, 2);  // R1 = 1010
    w = Put(w, 55, 52, 3);
    w = Put(w, 51, 48, 12);
    w = Put(w, 47, 44, 5);
    w = Put(w, 43, 40, 6);
    w = Put(w, 39, 36, 7);
    w = Put(w, 35, 34, 2);
    w = Put(w, 33, 33, 1);
    w = Put(w, 32, 32, 1);  // distance index 5: 32
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            w = PutIndex(w, x, y, (4 * x + y) % 4);
    uint8_t px[64], rgbOnly[64];
    DecodeETC2RGBBlock(w, px, 16, 4, 4);
    memset(rgbOnly, 7, sizeof rgbOnly);
    DecodeETC2ColorBlockRGB(w, rgbOnly, 16, 3, 2); // clipped to 3 columns, 2 rows
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const bool inside = x < 3 && y < 2;
            EXPECT_EQ(inside ? At(px, x, y).g : 7, At(rgbOnly, x, y).g);
            EXPECT_EQ(7, At(rgbOnly, x, y).a) << "the colour decoder leaves alpha alone";
        }
    const Rgba paint[4] = {{170, 51, 204, 255}, {117, 134, 151, 255}, {85, 102, 119, 255}, {53, 70, 87, 255}};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const Rgba e = paint[(4 * x + y) % 4], g = At(px, x, y);
            EXPECT_EQ(e.r, g.r);
            EXPECT_EQ(e.g, g.g);
            EXPECT_EQ(e.b, g.b);
            EXPECT_EQ(255, g.a);
        }
}

TEST(ETCDecodeTest, HModeTexelsUseTheColourOrderBitAndClamp)
{
    uint64_t w = 0;
    w = Put(w, 62, 59, 5);   // R1
    w = Put(w, 58, 56, 4);   // G1 = 1001: red 5 - 4 stays in range
    w = Put(w, 55, 53, 7);   // green 30 + 3 overflows: H mode
    w = Put(w, 52, 52, 1);
    w = Put(w, 51, 51, 0);
    w = Put(w, 49, 47, 6);   // B1 = 0110
    w = Put(w, 46, 43, 3);
    w = Put(w, 42, 39, 8);
    w = Put(w, 38, 35, 15);
    w = Put(w, 34, 34, 1);
    w = Put(w, 33, 33, 1);
    w = Put(w, 32, 32, 0);   // distance index 1,0 and C1 >= C2: 5 -> 32
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            w = PutIndex(w, x, y, (x + y) % 4);
    uint8_t px[64];
    DecodeETC2RGBBlock(w, px, 16, 4, 4);
    const int c1[3] = {85, 153, 102}, c2[3] = {51, 136, 255};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int idx = (x + y) % 4;
            const int* c = idx < 2 ? c1 : c2;
            const int d = (idx % 2) == 0 ? 32 : -32;
            const Rgba g = At(px, x, y);
            EXPECT_EQ(Sat(c[0] + d), g.r);
            EXPECT_EQ(Sat(c[1] + d), g.g);
            EXPECT_EQ(Sat(c[2] + d), g.b);
        }
}

TEST(ETCDecodeTest, PlanarModeInterpolatesExpandedColours)
{
    uint64_t w = 0;
    w = Put(w, 62, 57, 32);  // RO
    w = Put(w, 56, 56, 1);   // GO = 1000000
    w = Put(w, 54, 49, 0);
    w = Put(w, 48, 48, 1);   // BO = 100000
    w = Put(w, 44, 43, 0);
    w = Put(w, 41, 39, 0);
    w = Put(w, 42, 42, 1);   // blue 0 - 4 underflows: planar
    w = Put(w, 38, 34, 24);  // RH = 110000
    w = Put(w, 33, 33, 1);
    w = Put(w, 32, 32, 0);
    w = Put(w, 31, 25, 32);  // GH
    w = Put(w, 24, 19, 63);  // BH
    w = Put(w, 18, 13, 0);   // RV
    w = Put(w, 12, 6, 127);  // GV
    w = Put(w, 5, 0, 16);    // BV
    const int o[3] = {130, 129, 130}, h[3] = {195, 64, 255}, v[3] = {0, 255, 65};
    uint8_t px[64];
    for (int punch = 0; punch < 2; ++punch)
    {
        if (punch)
            DecodeETC2PunchthroughBlock(Put(w, 33, 33, 0), px, 16, 4, 4); // planar is always opaque
        else
            DecodeETC2RGBBlock(w, px, 16, 4, 4);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
            {
                const Rgba g = At(px, x, y);
                const int got[3] = {g.r, g.g, g.b};
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(Sat((4 * o[c] + 2 + x * (h[c] - o[c]) + y * (v[c] - o[c])) >> 2), got[c])
                        << x << "," << y << " channel " << c;
                EXPECT_EQ(255, g.a);
            }
    }
}

TEST(ETCDecodeTest, PunchthroughTransparentTexelsAndZeroModifier)
{
    uint64_t w = 0;
    w = Put(w, 63, 59, 16);
    w = Put(w, 58, 56, 0);
    w = Put(w, 55, 51, 8);
    w = Put(w, 50, 48, 1);
    w = Put(w, 47, 43, 4);
    w = Put(w, 42, 40, 7);   // -1
    w = Put(w, 39, 37, 0);   // left half: table {2, 8}
    w = Put(w, 36, 34, 7);   // right half: table {47, 183}
    w = Put(w, 32, 32, 0);   // halves left and right
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            w = PutIndex(w, x, y, y);
    const int base[2][3] = {{132, 66, 33}, {132, 74, 24}};
    const int tables[2][4] = {{2, 8, -2, -8}, {47, 183, -47, -183}};
    uint8_t px[64];
    DecodeETC2PunchthroughBlock(w, px, 16, 4, 4); // opaque flag (bit 33) clear
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const Rgba g = At(px, x, y);
            const int* b = base[x >= 2];
            if (y == 2)
            {
                EXPECT_EQ(0, g.r + g.g + g.b + g.a) << "index 2 is transparent black";
                continue;
            }
            const int mod = (y & 1) == 0 ? 0 : tables[x >= 2][y];
            EXPECT_EQ(Sat(b[0] + mod), g.r);
            EXPECT_EQ(Sat(b[1] + mod), g.g);
            EXPECT_EQ(Sat(b[2] + mod), g.b);
            EXPECT_EQ(255, g.a);
        }
    // Opaque flag set: the ordinary differential block, the same as the RGB decoder's.
    uint8_t opaque[64], rgb[64];
    DecodeETC2PunchthroughBlock(Put(w, 33, 33, 1), opaque, 16, 4, 4);
    DecodeETC2RGBBlock(Put(w, 33, 33, 1), rgb, 16, 4, 4);
    EXPECT_EQ(0, memcmp(opaque, rgb, 64));
    EXPECT_EQ(Sat(132 - 2), At(opaque, 0, 2).r);
}

TEST(ETCDecodeTest, EACAlphaBlocks)
{
    const int kTable13[8] = {-1, -2, -3, -10, 0, 1, 2, 9};
    uint64_t w = 0;
    w = Put(w, 63, 56, 100);
    w = Put(w, 55, 52, 3);
    w = Put(w, 51, 48, 13);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            w = Put(w, 47 - 12 * x - 3 * y, 45 - 12 * x - 3 * y, uint64_t((x * 4 + y) % 8));
    uint8_t px[64];
    memset(px, 7, sizeof px);
    DecodeEACAlphaBlock(w, px + 3, 16, 4, 4);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            EXPECT_EQ(100 + 3 * kTable13[(x * 4 + y) % 8], At(px, x, y).a);
            EXPECT_EQ(7, At(px, x, y).r) << "only the alpha byte is written";
        }
    // Multiplier 0 gives the base value; large modifiers clamp.
    DecodeEACAlphaBlock(Put(w, 55, 52, 0), px + 3, 16, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(100, px[i * 4 + 3]);
    uint64_t hi = Put(Put(Put(0, 63, 56, 250), 55, 52, 15), 51, 48, 0);
    for (int i = 0; i < 16; ++i)
        hi = Put(hi, 47 - 3 * i, 45 - 3 * i, 7); // +14 x 15
    DecodeEACAlphaBlock(hi, px + 3, 16, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(255, px[i * 4 + 3]);
}

TEST(ETCDecodeTest, RGBA8ImageTakesColourFromTheSecondHalfAndAlphaFromTheFirst)
{
    Etc1Reference ref;
    if (!ref.Ok())
        GTEST_SKIP() << "libETC1 (android-libetc1-dev) is not installed";
    const std::vector<uint8_t> rgb = MakeRGB(8, 4, 3);
    std::vector<uint8_t> etc(16);
    ASSERT_EQ(0, ref.encode(rgb.data(), 8, 4, 3, 24, etc.data()));
    std::vector<uint8_t> blocks(32);
    for (int b = 0; b < 2; ++b)
    {
        blocks[b * 16 + 0] = uint8_t(40 + b); // base alpha, multiplier 0
        memcpy(&blocks[b * 16 + 8], &etc[b * 8], 8);
    }
    std::vector<uint8_t> expected(8 * 4 * 3), out(8 * 4 * 4);
    ref.decode(etc.data(), expected.data(), 8, 4, 3, 24);
    DecodeETC2RGBA8Image(out.data(), blocks.data(), 8, 4, 8, 4, blocks.size());
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(expected[i * 3], out[i * 4]);
        EXPECT_EQ(40 + (i % 8) / 4, out[i * 4 + 3]);
    }
}

TEST(ETCDecodeTest, DecodersReadOnlyTheBytesTheyAreGiven)
{
    // A 5 x 5 ETC level is stored as 13 bytes: only the first whole block may be read.
    std::vector<uint8_t> data(13, 0x5A);
    std::vector<uint8_t> out(5 * 5 * 4, 0xEE);
    DecodeETC2RGBImage(out.data(), data.data(), 5, 5, 5, 5, data.size());
    EXPECT_NE(0xEE, out[0]);
    EXPECT_EQ(0xEE, out[4 * 4]) << "texels of the unread second block stay unwritten";
    EXPECT_EQ(0xEE, out[(4 * 5) * 4]);
    // A destination smaller than the image clips every block.
    std::vector<uint8_t> blocks(4 * 16, 0x33), small(3 * 2 * 4, 0);
    DecodeETC2RGBA8Image(small.data(), blocks.data(), 8, 8, 3, 2, blocks.size());
    DecodeETC2PunchthroughImage(small.data(), blocks.data(), 8, 8, 3, 2, 32);
    DecodeETC2RGBImage(small.data(), blocks.data(), 8, 8, 3, 2, 0);
    DecodeETC2RGBImage(small.data(), nullptr, 8, 8, 3, 2, 100);
}

// PVRTC words: modulation then colour, little-endian.
void PutWord(std::vector<uint8_t>& data, size_t index, uint32_t modulation, uint32_t color)
{
    for (int i = 0; i < 4; ++i)
    {
        data[index * 8 + i] = uint8_t(modulation >> (8 * i));
        data[index * 8 + 4 + i] = uint8_t(color >> (8 * i));
    }
}

// Opaque colours: A (high half, 5-bit blue) and B (low half, 4-bit blue, bit 0 the mode flag).
uint32_t PvrColors(int ar, int ag, int ab, int br, int bg, int bb4, int mode)
{
    const uint32_t a = 0x8000u | uint32_t(ar) << 10 | uint32_t(ag) << 5 | uint32_t(ab);
    const uint32_t b = 0x8000u | uint32_t(br) << 10 | uint32_t(bg) << 5 | uint32_t(bb4) << 1 | uint32_t(mode);
    return a << 16 | b;
}

int Ext5(int v)
{
    return v << 3 | v >> 2;
}

// Every block the same colours: the interpolation is exact and only the modulation varies.
std::vector<uint8_t> DecodeUniformPvrtc(int w, int h, bool twoBit, uint32_t modulation, uint32_t color)
{
    const int blocks = std::max(w / (twoBit ? 8 : 4), 2) * std::max(h / 4, 2);
    std::vector<uint8_t> data(size_t(blocks) * 8);
    for (int i = 0; i < blocks; ++i)
        PutWord(data, size_t(i), modulation, color);
    std::vector<uint8_t> out(size_t(w) * h * 4, 0);
    EXPECT_TRUE(DecompressNativeTextureFormat(twoBit ? 31 : 33, 4, w, h, data.data(), w, h, out.data(), data.size()));
    return out;
}

TEST(PVRTCDecodeTest, FourBitModulationModes)
{
    const int ar = 31, ag = 0, ab = 16, br = 0, bg = 31, bb = 8;
    const int A[3] = {Ext5(ar), Ext5(ag), Ext5(ab)}, B[3] = {Ext5(br), Ext5(bg), Ext5(bb << 1 | bb >> 3)};
    // Index of texel (x, y): bits 2 (4y + x); the pattern 0, 1, 2, 3 along each row.
    uint32_t mod = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            mod |= uint32_t(x) << (2 * (4 * y + x));
    const int weights[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
    for (int mode = 0; mode < 2; ++mode)
    {
        const std::vector<uint8_t> out = DecodeUniformPvrtc(8, 8, false, mod, PvrColors(ar, ag, ab, br, bg, bb, mode));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const int idx = x % 4, wgt = weights[mode][idx];
                const uint8_t* p = &out[(size_t(y) * 8 + x) * 4];
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(((A[c] - B[c]) * wgt + B[c] * 8) / 8, p[c]) << mode << " " << x << "," << y;
                EXPECT_EQ(mode == 1 && idx == 2 ? 0 : 255, p[3]) << "punch-through only with the mode flag";
            }
    }
}

TEST(PVRTCDecodeTest, TwoBitDirectAndCheckerboardModes)
{
    const int A = Ext5(31), B = 0;
    auto colour = [&](int mode) { return PvrColors(31, 31, 31, 0, 0, 0, mode); };
    // Direct: one bit per texel, row-major, weights 0 and 8.
    uint32_t direct = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            direct |= uint32_t((x + y) & 1) << (8 * y + x);
    std::vector<uint8_t> out = DecodeUniformPvrtc(16, 8, true, direct, colour(0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(((x + y) & 1) ? A : B, out[(size_t(y) * 16 + x) * 4]) << x << "," << y;

    // Checkerboard: stored texels ((x ^ y) & 1) == 0 hold 2 bits, the others average.
    const int rep[4] = {0, 3, 5, 8};
    for (int variant = 0; variant < 3; ++variant) // 4-way, horizontal, vertical
    {
        int stored[4][8] = {};
        uint32_t bits = 0;
        int n = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                if (((x ^ y) & 1) == 0)
                {
                    int v = (x + 2 * y) % 4;
                    if (n == 0)
                        v = variant == 0 ? 2 : 3; // low bit: the interpolation kind flag
                    if (n == 10 && variant != 0)
                        v = variant == 2 ? 1 : 0; // centre low bit: vertical when set
                    bits |= uint32_t(v) << (2 * n);
                    ++n;
                    // After unpacking, a flag bit takes the value of its high bit.
                    stored[y][x] = (n == 1 || (n == 11 && variant != 0)) ? ((v >> 1) ? 3 : 0) : v;
                }
        out = DecodeUniformPvrtc(16, 8, true, bits, colour(1));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const int bx = x % 8, by = y % 4;
                int wgt;
                auto S = [&](int xx, int yy) { return rep[stored[(yy + 4) % 4][(xx + 8) % 8]]; };
                if (((bx ^ by) & 1) == 0)
                    wgt = rep[stored[by][bx]];
                else if (variant == 0)
                    wgt = (S(bx, by - 1) + S(bx, by + 1) + S(bx - 1, by) + S(bx + 1, by) + 2) / 4;
                else if (variant == 1)
                    wgt = (S(bx - 1, by) + S(bx + 1, by) + 1) / 2;
                else
                    wgt = (S(bx, by - 1) + S(bx, by + 1) + 1) / 2;
                EXPECT_EQ((A * wgt) / 8, out[(size_t(y) * 16 + x) * 4]) << variant << " " << x << "," << y;
            }
    }
}

TEST(PVRTCDecodeTest, ColoursAreInterpolatedBetweenBlockCentres)
{
    // 4 x 4 grid of 4-bit blocks; modulation 0 everywhere shows colour B alone. Block (1, 1)
    // is red, every other black: its centre texel (6, 6) is pure red, and (4, 6) halfway
    // towards the black block (0, 1) at (2, 6) carries half the red.
    std::vector<uint8_t> data(16 * 8);
    auto twiddle = [](int x, int y) {
        int out = 0;
        for (int b = 0; b < 2; ++b)
            out |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
        return out;
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            PutWord(data, size_t(twiddle(x, y)), 0, PvrColors(0, 0, 0, (x == 1 && y == 1) ? 31 : 0, 0, 0, 0));
    std::vector<uint8_t> out(16 * 16 * 4, 0);
    ASSERT_TRUE(DecompressNativeTextureFormat(32, 4, 16, 16, data.data(), 16, 16, out.data(), data.size()));
    EXPECT_EQ(255, out[(6 * 16 + 6) * 4]);
    EXPECT_EQ(0, out[(6 * 16 + 2) * 4]);
    const int half = out[(6 * 16 + 4) * 4];
    EXPECT_GE(half, 120);
    EXPECT_LE(half, 130);
    EXPECT_EQ(255, out[(6 * 16 + 6) * 4 + 3]);
}

TEST(PVRTCDecodeTest, SmallAndIrregularLevelsStayInsideTheirData)
{
    // A 4 x 4 level still reads a 2 x 2 grid (32 bytes); 8 x 8 likewise; 16 x 16 a 4 x 4 grid.
    for (int size : {4, 8, 16})
    {
        const int grid = std::max(size / 4, 2);
        std::vector<uint8_t> data(size_t(grid) * grid * 8, 0x77);
        std::vector<uint8_t> out(size_t(size) * size * 4, 0x01);
        EXPECT_TRUE(DecompressNativeTextureFormat(33, 4, size, size, data.data(), size, size, out.data(), data.size()));
        EXPECT_NE(0x01, out[out.size() - 1]);
    }
    // A 12 x 4 level has a 3 x 2 grid: twiddled indices reach past its 6 blocks. Those tiles
    // stay unwritten instead of reading past the data.
    std::vector<uint8_t> data(6 * 8, 0x55);
    std::vector<uint8_t> out(12 * 8 * 4, 0xEE);
    DecompressNativeTextureFormat(33, 4, 12, 8, data.data(), 12, 8, out.data(), data.size());
    EXPECT_NE(0xEE, out[(4 * 12 + 4) * 4]) << "the tile of blocks 0 to 3 is written";
    EXPECT_EQ(0xEE, out[0]) << "texel (0, 0) needs block (2, 1), twiddled to index 6";
    // Short data and a tiny destination.
    std::vector<uint8_t> tiny(2 * 2 * 4, 0);
    DecompressNativeTextureFormat(30, 4, 64, 64, data.data(), 2, 2, tiny.data(), 7);
    DecompressNativeTextureFormat(30, 4, 64, 64, data.data(), 2, 2, tiny.data(), data.size());
}

// ASTC images encoded by the codec in the test, decoded through the engine.
std::vector<uint8_t> AstcEncode(const std::vector<uint8_t>& rgba, int w, int h, int edge)
{
    astcenc_config config;
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_config_init(ASTCENC_PRF_LDR, edge, edge, 1, ASTCENC_PRE_FASTEST, 0, &config));
    astcenc_context* ctx = nullptr;
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_context_alloc(&config, 1, &ctx));
    astcenc_image image;
    void* slices[1] = {const_cast<uint8_t*>(rgba.data())};
    image.dim_x = unsigned(w);
    image.dim_y = unsigned(h);
    image.dim_z = 1;
    image.data_type = ASTCENC_TYPE_U8;
    image.data = slices;
    const astcenc_swizzle swz = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const size_t blocks = size_t((w + edge - 1) / edge) * ((h + edge - 1) / edge);
    std::vector<uint8_t> out(blocks * 16);
    EXPECT_EQ(ASTCENC_SUCCESS, astcenc_compress_image(ctx, &image, &swz, out.data(), out.size(), 0));
    astcenc_context_free(ctx);
    return out;
}

TEST(ASTCDecodeTest, EveryBlockSizeDecodesCodecEncodedImages)
{
    const int w = 10, h = 10;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(20 * x);
            p[1] = uint8_t(20 * y);
            p[2] = 128;
            p[3] = 255;
        }
    for (int format = 48; format <= 59; ++format)
    {
        const int edge = GetCompressedBlockEdge(format);
        const std::vector<uint8_t> blocks = AstcEncode(rgba, w, h, edge);
        // A destination wider than the level: only 10 columns of each row are written.
        std::vector<uint8_t> out(size_t(12) * 11 * 4, 0xEE);
        ASSERT_TRUE(DecompressNativeTextureFormat(format, 4, w, h, blocks.data(), 12, 11, out.data(), blocks.size()));
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(int(out[(size_t(y) * 12 + x) * 4 + c]) -
                                                     int(rgba[(size_t(y) * w + x) * 4 + c])));
        EXPECT_LE(worst, 48) << "format " << format;
        EXPECT_EQ(0xEE, out[(size_t(0) * 12 + 10) * 4]) << "columns past the level stay unwritten";
        EXPECT_EQ(0xEE, out[(size_t(10) * 12) * 4]) << "rows past the level stay unwritten";
    }
}

TEST(ASTCDecodeTest, ShortDataLeavesTheMissingBlocksUnwrittenAndThreadsShareContexts)
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 200);
    const std::vector<uint8_t> blocks = AstcEncode(rgba, 16, 16, 4);
    std::vector<uint8_t> out(16 * 16 * 4, 0xEE);
    DecompressNativeTextureFormat(54, 4, 16, 16, blocks.data(), 16, 16, out.data(), 5 * 16 + 3);
    EXPECT_EQ(200, out[0]);
    EXPECT_EQ(200, out[(4 * 16 + 3) * 4]) << "block 4 starts block row 1";
    EXPECT_EQ(0xEE, out[(4 * 16 + 4) * 4]) << "block 5 is past the data";
    EXPECT_EQ(0xEE, out[(15 * 16 + 15) * 4]);

    // Decoders of every family on several threads at once (the codec contexts are shared).
    std::vector<uint8_t> other(32 * 32, 0x6B);
    std::vector<uint8_t> etcOnce(16 * 16 * 4), pvrOnce(16 * 16 * 4);
    DecompressNativeTextureFormat(47, 4, 16, 16, other.data(), 16, 16, etcOnce.data(), 256);
    DecompressNativeTextureFormat(33, 4, 16, 16, other.data(), 16, 16, pvrOnce.data(), 128);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> o(16 * 16 * 4);
            for (int i = 0; i < 20; ++i)
            {
                DecompressNativeTextureFormat(48, 4, 16, 16, blocks.data(), 16, 16, o.data(), blocks.size());
                if (o[100] != 200)
                    ++bad;
                DecompressNativeTextureFormat(47, 4, 16, 16, other.data(), 16, 16, o.data(), 256);
                if (o != etcOnce)
                    ++bad;
                DecompressNativeTextureFormat(33, 4, 16, 16, other.data(), 16, 16, o.data(), 128);
                if (o != pvrOnce)
                    ++bad;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, bad.load());
}

TEST(SoftwareDecompressionTest, HugeClaimedSizesCostOnlyWhatTheDataAndDestinationHold)
{
    // An asset may claim a level of 2^20 x 2^20 texels with a few bytes of data: the decoders
    // visit only the blocks that reach a 4 x 4 destination and allocate accordingly.
    std::vector<uint8_t> data(256, 0x3C);
    for (int format : {33, 30, 34, 47, 48, 59})
    {
        std::vector<uint8_t> out(4 * 4 * 4, 0xEE);
        EXPECT_TRUE(DecompressNativeTextureFormat(format, 4, 1 << 20, 1 << 20, data.data(), 4, 4, out.data(),
                                                  data.size()))
            << format;
        if (format != 33 && format != 30) // PVRTC tiles there need blocks beyond the data
        {
            EXPECT_NE(0xEE, out[3]) << format;
        }
    }
}

TEST(SoftwareDecompressionTest, DispatchNeedsAndWarnings)
{
    GetGraphicsCaps().ResetToDefaults();
    for (int f = 0; f < kTextureFormatCount; ++f)
        GetGraphicsCaps().supportsTextureFormat[f] = false;
    EXPECT_FALSE(NeedsSoftwareDecompression(4)) << "uncompressed formats never need it";
    EXPECT_TRUE(NeedsSoftwareDecompression(34));
    EXPECT_TRUE(IsCompressedFormatUnsupported(59));
    GetGraphicsCaps().supportsTextureFormat[34] = true;
    EXPECT_FALSE(NeedsSoftwareDecompression(34));
    EXPECT_FALSE(NeedsSoftwareDecompression(-3));
    EXPECT_FALSE(NeedsSoftwareDecompression(5000));
    GetGraphicsCaps().ResetToDefaults();

    // Families the decoder does not handle: false, nothing written.
    std::vector<uint8_t> src(64, 0x11), out(16 * 4, 0xEE);
    for (int f : {10, 11, 12, 24, 25, 26, 27, 28, 29, 35, 36, 41, 42, 43, 44, 4, 60, -1})
    {
        EXPECT_FALSE(DecompressNativeTextureFormat(f, 4, 4, 4, src.data(), 4, 4, out.data(), src.size())) << f;
        EXPECT_FALSE(DecompressImage(f, 4, 4, 4, src.data(), 4, 4, out.data(), src.size()));
    }
    EXPECT_EQ(std::vector<uint8_t>(16 * 4, 0xEE), out);

    ConsoleCapture console;
    const std::pair<int, const char*> cases[] = {
        {10, "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {31, "WARNING: PVRTC texture format is not supported, decompressing texture\n"},
        {34, "WARNING: ETC texture format is not supported, decompressing texture\n"},
        {36, "WARNING: ATC texture format is not supported, decompressing texture\n"},
        {44, "WARNING: EAC texture format is not supported, decompressing texture\n"},
        {46, "WARNING: ETC2 texture format is not supported, decompressing texture\n"},
        {50, "WARNING: ASTC texture format is not supported, decompressing texture\n"},
        {25, "WARNING: BC6H/BC7 texture format is not supported, decompressing texture\n"},
        {26, "WARNING: BC4/BC5 texture format is not supported, decompressing texture\n"},
        {29, "WARNING: Crunch texture format is not supported, decompressing texture\n"},
        {60, "WARNING: Compressed texture format (60) is not supported, decompressing texture\n"},
    };
    for (const auto& c : cases)
        WarnSoftwareDecompression(c.first);
    ASSERT_EQ(std::size(cases), ConsoleCapture::Lines().size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].second, ConsoleCapture::Lines()[i]);
}

TEST(GfxFormatConversionTest, WarningAndSlices)
{
    {
        ConsoleCapture console;
        WarnDecompressingGfxFormat(kGfxFormatRGB_ETC2_UNorm);
        WarnDecompressingGfxFormat(kGfxFormatRGB_ETC2_UNorm);
        ASSERT_EQ(2u, ConsoleCapture::Lines().size());
        EXPECT_EQ("WARNING: " + std::string(GetGfxFormatDescription(kGfxFormatRGB_ETC2_UNorm).c_str()) +
                      " format is not supported, decompressing texture\n",
                  ConsoleCapture::Lines()[0]);
    }
    // Three RGBA8 slices into BGRA8 with wider rows passed (12 bytes for 8): destination slices
    // still advance by the format's slice size (16 bytes).
    std::vector<uint8_t> src(3 * 2 * 2 * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    std::vector<uint8_t> dst(3 * 2 * 2 * 4 + 64, 0);
    ConvertGfxFormatImageWithPitch(kGfxFormatR8G8B8A8_UNorm, src.data(), kGfxFormatB8G8R8A8_UNorm, dst.data(), 12, 2,
                                   2, 3);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(src[size_t(s) * 16 + 2], dst[size_t(s) * 16 + 0]) << "slice " << s;
    EXPECT_EQ(src[2 * 16 + 8 + 2], dst[2 * 16 + 12]) << "the last slice's second row is 12 bytes down";
    // R8 SNorm has no texture format: nothing written.
    std::vector<uint8_t> none(16, 0xEE);
    ConvertGfxFormatImage(kGfxFormatR8_SNorm, src.data(), kGfxFormatR8G8B8A8_UNorm, none.data(), 2, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), none);
    ConvertGfxFormatImage(kGfxFormatR8G8B8A8_UNorm, nullptr, kGfxFormatR8G8B8A8_UNorm, none.data(), 2, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), none);
    // A compressed volume decodes its first slice only, into RGBA8.
    std::vector<uint8_t> etc(2 * 8 * 2, 0);
    std::vector<uint8_t> out(4 * 4 * 4 * 2, 0xEE);
    ConvertGfxFormatImage(kGfxFormatRGB_ETC2_UNorm, etc.data(), kGfxFormatR8G8B8A8_UNorm, out.data(), 4, 4, 2,
                          etc.size());
    EXPECT_EQ(255, out[3]);
    EXPECT_EQ(0xEE, out[4 * 4 * 4]) << "the second slice is not decoded";
}
} // namespace texdecomp_tests
