#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/textures/PixelLayout.h"

namespace pixellayout_tests
{
// Reads channel `c` of a packed pixel through the layout.
uint32_t ReadChannel(const PixelLayout& layout, const uint8_t* pixel, int c)
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < layout.bytesPerPixel && i < 4; ++i)
        word |= uint32_t(pixel[i]) << (8 * i);
    const PixelLayoutChannel& ch = layout.channels[c];
    return (word & ch.mask) >> ch.shift;
}

struct Row
{
    int format;
    int kind; // 0 packed, 1 float32, 2 float16
    uint32_t bytes;
    uint32_t a[2], r[2], g[2], b[2]; // (bits, shift); bits 0 = absent
};

TEST(PixelLayoutTable, EveryRecord)
{
    const Row rows[] = {
        {1, 0, 1, {8, 0}, {0, 0}, {0, 0}, {0, 0}},
        {2, 0, 2, {4, 12}, {4, 8}, {4, 4}, {4, 0}},
        {3, 0, 3, {0, 0}, {8, 0}, {8, 8}, {8, 16}},
        {5, 0, 4, {8, 0}, {8, 8}, {8, 16}, {8, 24}},
        {6, 1, 16, {1, 0}, {1, 1}, {1, 2}, {1, 3}},
        {7, 0, 2, {0, 0}, {5, 11}, {6, 5}, {5, 0}},
        {8, 0, 3, {0, 0}, {8, 16}, {8, 8}, {8, 0}},
        {13, 0, 2, {4, 0}, {4, 12}, {4, 8}, {4, 4}},
        {14, 0, 4, {8, 24}, {8, 16}, {8, 8}, {8, 0}},
        {15, 2, 2, {0, 0}, {1, 0}, {0, 0}, {0, 0}},
        {16, 2, 4, {0, 0}, {1, 0}, {1, 1}, {0, 0}},
        {17, 2, 8, {1, 3}, {1, 0}, {1, 1}, {1, 2}},
        {18, 1, 4, {0, 0}, {1, 0}, {0, 0}, {0, 0}},
        {19, 1, 8, {0, 0}, {1, 0}, {1, 1}, {0, 0}},
        {20, 1, 16, {1, 3}, {1, 0}, {1, 1}, {1, 2}},
        {21, 0, 2, {0, 0}, {8, 8}, {8, 0}, {0, 0}},
        {62, 0, 2, {0, 0}, {8, 8}, {8, 0}, {0, 0}},
        {23, 1, 12, {0, 0}, {1, 0}, {1, 1}, {1, 2}},
        {63, 0, 1, {0, 0}, {8, 0}, {0, 0}, {0, 0}},
        {1000, 0, 4, {8, 0}, {8, 24}, {8, 16}, {8, 8}},
        {1002, 0, 2, {1, 15}, {5, 10}, {5, 5}, {5, 0}},
        {4, 0, 4, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
        {9, 0, 4, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
        {22, 0, 4, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
        {-1, 0, 4, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
        {1001, 0, 4, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.format);
        const PixelLayout& l = GetPixelLayout(row.format);
        EXPECT_EQ(&l, &GetPixelLayoutDescriptor(row.format));
        EXPECT_EQ(l.packed, row.kind == 0 ? 1 : 0);
        EXPECT_EQ(l.float32, row.kind == 1 ? 1 : 0);
        EXPECT_EQ(l.float16, row.kind == 2 ? 1 : 0);
        EXPECT_EQ(l.bytesPerPixel, row.bytes);
        EXPECT_EQ(l.channels[0].bits, 0u);
        EXPECT_EQ(l.channels[0].mask, 0u);
        const uint32_t* expected[4] = {row.a, row.r, row.g, row.b};
        for (int c = 0; c < 4; ++c)
        {
            const PixelLayoutChannel& ch = l.channels[c + 1];
            const uint32_t bits = expected[c][0], shift = expected[c][1];
            EXPECT_EQ(ch.bits, bits) << c;
            EXPECT_EQ(ch.shift, bits ? shift : 0) << c;
            const uint32_t mask = bits == 0 ? 0 : row.kind == 0 ? ((1u << bits) - 1) << shift : 1u << shift;
            EXPECT_EQ(ch.mask, mask) << c;
        }
    }
}

TEST(PixelLayoutTable, SharedRecordsAndReadingPixels)
{
    EXPECT_EQ(&GetPixelLayout(4), &GetPixelLayout(9));
    EXPECT_EQ(&GetPixelLayout(21), &GetPixelLayout(62));
    EXPECT_NE(&GetPixelLayout(21), &GetPixelLayout(4));

    const uint8_t rgb565[2] = {0x00, 0xF8};
    const PixelLayout& l565 = GetPixelLayout(7);
    EXPECT_EQ(ReadChannel(l565, rgb565, kPixelLayoutRed), 31u);
    EXPECT_EQ(ReadChannel(l565, rgb565, kPixelLayoutGreen), 0u);
    EXPECT_EQ(ReadChannel(l565, rgb565, kPixelLayoutBlue), 0u);

    const uint8_t argb1555[2] = {0x00, 0x80};
    const PixelLayout& l1555 = GetPixelLayout(1002);
    EXPECT_EQ(ReadChannel(l1555, argb1555, kPixelLayoutAlpha), 1u);
    EXPECT_EQ(ReadChannel(l1555, argb1555, kPixelLayoutRed) + ReadChannel(l1555, argb1555, kPixelLayoutGreen) +
                  ReadChannel(l1555, argb1555, kPixelLayoutBlue),
              0u);

    const uint8_t rgba[4] = {10, 20, 30, 40};
    const PixelLayout& l4 = GetPixelLayout(4);
    EXPECT_EQ(ReadChannel(l4, rgba, kPixelLayoutRed), 10u);
    EXPECT_EQ(ReadChannel(l4, rgba, kPixelLayoutGreen), 20u);
    EXPECT_EQ(ReadChannel(l4, rgba, kPixelLayoutBlue), 30u);
    EXPECT_EQ(ReadChannel(l4, rgba, kPixelLayoutAlpha), 40u);
}
} // namespace pixellayout_tests
