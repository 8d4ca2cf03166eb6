// ImageResampler::Resize: weight normalisation, clamped edges, ringing of the two Mitchell
// kernels, sRGB encoding, many channels, strides, the allocator and the refused calls.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/graphics/textures/ImageResampler.h"

namespace imageresampler_tests
{
struct CountingAllocator
{
    int allocations = 0;
    int frees = 0;
    size_t lastSize = 0;
    bool fail = false;
    static void* Allocate(size_t size, void* user)
    {
        CountingAllocator& self = *static_cast<CountingAllocator*>(user);
        ++self.allocations;
        self.lastSize = size;
        return self.fail ? nullptr : std::malloc(size);
    }
    static void Free(void* p, void* user)
    {
        ++static_cast<CountingAllocator*>(user)->frees;
        std::free(p);
    }
    ImageResamplerAllocator Get()
    {
        ImageResamplerAllocator a;
        a.allocate = &Allocate;
        a.free = &Free;
        a.userData = this;
        return a;
    }
};

bool Resize8(const std::vector<uint8_t>& in, int iw, int ih, std::vector<uint8_t>& out, int ow, int oh, int ch,
             int alpha, int space, int kh, int kv, CountingAllocator* counting = nullptr)
{
    CountingAllocator local;
    CountingAllocator& a = counting != nullptr ? *counting : local;
    out.assign(size_t(ow) * oh * ch, 0xEE);
    return ImageResampler::Resize(in.data(), iw, ih, 0, out.data(), ow, oh, 0, ch, alpha, ImageResampler::kPixelUInt8,
                                  space, kh, kv, 1, 1, a.Get());
}

TEST(ImageResamplerTest, ConstantImagesStayConstantWithEveryKernelAndDirection)
{
    const std::vector<uint8_t> constant(16, 200);
    std::vector<uint8_t> out;
    for (int kernel = 0; kernel <= 6; ++kernel)
        for (const auto& size : {std::pair<int, int>{2, 2}, std::pair<int, int>{9, 7}, std::pair<int, int>{4, 4},
                                 std::pair<int, int>{1, 11}})
        {
            SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " " << size.first << "x" << size.second);
            ASSERT_TRUE(Resize8(constant, 4, 4, out, size.first, size.second, 1, -1, 0, kernel, kernel));
            for (uint8_t v : out)
                ASSERT_EQ(200, v);
        }
    // Float pixels, two channels, enlarged with the B-spline: edges included.
    std::vector<float> in(3 * 3 * 2), fout(8 * 5 * 2, -1.0f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = i % 2 == 0 ? 0.25f : 3.5f;
    CountingAllocator a;
    ASSERT_TRUE(ImageResampler::Resize(in.data(), 3, 3, 0, fout.data(), 8, 5, 0, 2, 1, ImageResampler::kPixelFloat, 0, 3,
                                       3, 1, 1, a.Get()));
    for (size_t i = 0; i < fout.size(); ++i)
        ASSERT_NEAR(i % 2 == 0 ? 0.25f : 3.5f, fout[i], 1e-5f) << i;
    EXPECT_EQ(1, a.allocations) << "one block per call";
    EXPECT_EQ(1, a.frees);
}

TEST(ImageResamplerTest, RaisedMitchellNeverRingsWhileMitchellUndershoots)
{
    // A hard vertical edge 40 | 220 reduced by two horizontally.
    const int w = 16, h = 4;
    std::vector<uint8_t> edge(size_t(w) * h), out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            edge[size_t(y) * w + x] = x < 8 ? 40 : 220;
    ASSERT_TRUE(Resize8(edge, w, h, out, 8, 4, 1, -1, 0, 6, 6));
    for (uint8_t v : out)
    {
        EXPECT_GE(v, 40);
        EXPECT_LE(v, 220);
    }
    ASSERT_TRUE(Resize8(edge, w, h, out, 8, 4, 1, -1, 0, 5, 5));
    int lowest = 255;
    for (uint8_t v : out)
        lowest = std::min<int>(lowest, v);
    EXPECT_LT(lowest, 40) << "the Mitchell kernel's negative lobe undershoots next to the edge";
    // The edge stays in place: left half dark, right half bright.
    EXPECT_LT(out[2], 60);
    EXPECT_GT(out[5], 200);
}

TEST(ImageResamplerTest, KernelTableValues)
{
    struct Case
    {
        int kernel;
        float x, scale, value;
    };
    const Case cases[] = {
        {1, 0.2f, 0.5f, 1.0f},  {1, 0.5f, 0.5f, 0.5f},  {1, 0.75f, 0.5f, 0.0f},   {2, 0.25f, 1, 0.75f},
        {2, -1.5f, 1, 0.0f},    {3, 0.0f, 1, 4.0f / 6}, {3, 1.0f, 1, 1.0f / 6},   {3, 2.0f, 1, 0.0f},
        {4, 0.0f, 1, 1.0f},     {4, 1.0f, 1, 0.0f},     {4, 1.5f, 1, -0.0625f},   {5, 0.0f, 1, 16.0f / 18},
        {5, -1.0f, 1, 1.0f / 18}, {6, 0.0f, 1, 26.0f / 35}, {6, 1.999f, 1, 2.0f / 35}, {6, 2.0f, 1, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, ImageResampler::KernelValue(c.kernel, c.x, c.scale), 2e-4f) << c.kernel << " " << c.x;
    EXPECT_FLOAT_EQ(0.75f, ImageResampler::KernelSupport(1, 0.5f));
    EXPECT_FLOAT_EQ(2.0f, ImageResampler::KernelSupport(6, 0.5f));
    EXPECT_FLOAT_EQ(0.0f, ImageResampler::KernelSupport(0, 1.0f));
}

TEST(ImageResamplerTest, SRGBTableRoundTripsEveryByteAndFollowsTheCurve)
{
    for (int i = 0; i < 256; ++i)
    {
        const double c = i / 255.0;
        const float linear = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        ASSERT_EQ(i, ImageResampler::EncodeSRGB8(linear)) << i;
    }
    for (int k = 0; k <= 4000; ++k)
    {
        const double l = k / 4000.0;
        const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
        ASSERT_NEAR(s * 255.0, ImageResampler::EncodeSRGB8(float(l)), 0.75) << l;
    }
    EXPECT_EQ(0, ImageResampler::EncodeSRGB8(-3.0f));
    EXPECT_EQ(0, ImageResampler::EncodeSRGB8(std::nanf("")));
    EXPECT_EQ(255, ImageResampler::EncodeSRGB8(7.0f));

    // Averaging black and white in linear light gives a brighter sRGB grey; alpha stays linear.
    const std::vector<uint8_t> px = {0, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> lin, srgb;
    ASSERT_TRUE(Resize8(px, 2, 1, lin, 1, 1, 4, 3, 0, 1, 1));
    ASSERT_TRUE(Resize8(px, 2, 1, srgb, 1, 1, 4, 3, 1, 1, 1));
    EXPECT_NEAR(128, lin[0], 1);
    EXPECT_NEAR(188, srgb[0], 1);
    EXPECT_NEAR(128, srgb[3], 1) << "alpha is decoded and encoded as linear";

    // Float sRGB: a constant is preserved through decode and encode; alpha copied unchanged.
    const std::vector<float> fin = {0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<float> fout(3 * 2, 0.0f);
    CountingAllocator a;
    ASSERT_TRUE(ImageResampler::Resize(fin.data(), 2, 1, 0, fout.data(), 3, 1, 0, 2, 1, ImageResampler::kPixelFloat, 1, 3,
                                       3, 1, 1, a.Get()));
    for (float v : fout)
        EXPECT_NEAR(0.5f, v, 1e-4f);
}

TEST(ImageResamplerTest, ManyChannelsAlphaIndexAndStridesMatchThePackedSingleChannelResult)
{
    // Channel c of a 7-channel image holds the single-channel ramp plus 20 * c: every channel
    // resizes like the one-channel image (the general loop gives the specialised loop's sums).
    const int iw = 9, ih = 5, ow = 4, oh = 12, ch = 7;
    std::vector<uint8_t> mono(size_t(iw) * ih);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x)
            mono[size_t(y) * iw + x] = uint8_t(10 + x * 10 + y * 7);
    std::vector<uint8_t> monoOut;
    ASSERT_TRUE(Resize8(mono, iw, ih, monoOut, ow, oh, 1, -1, 0, 5, 3));
    const int inStride = iw * ch + 5, outStride = ow * ch + 3;
    std::vector<uint8_t> multi(size_t(inStride) * ih, 0), multiOut(size_t(outStride) * oh, 0xAB);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x)
            for (int c = 0; c < ch; ++c)
                multi[size_t(y) * inStride + x * ch + c] = uint8_t(mono[size_t(y) * iw + x] + 20 * c);
    CountingAllocator a;
    ASSERT_TRUE(ImageResampler::Resize(multi.data(), iw, ih, inStride, multiOut.data(), ow, oh, outStride, ch, 6,
                                       ImageResampler::kPixelUInt8, 0, 5, 3, 1, 1, a.Get()));
    for (int y = 0; y < oh; ++y)
    {
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < ch; ++c)
                ASSERT_NEAR(monoOut[size_t(y) * ow + x] + 20 * c, multiOut[size_t(y) * outStride + x * ch + c], 1)
                    << x << "," << y << " channel " << c;
        for (int p = ow * ch; p < outStride; ++p)
            ASSERT_EQ(0xAB, multiOut[size_t(y) * outStride + p]) << "row padding is not written";
    }
    // 64 channels are accepted.
    std::vector<uint8_t> wide(2 * 2 * 64, 90), wideOut;
    EXPECT_TRUE(Resize8(wide, 2, 2, wideOut, 3, 1, 64, 63, 1, 6, 6));
    EXPECT_EQ(90, wideOut[100]);
}

TEST(ImageResamplerTest, InvalidCallsAnswerFalseAndWriteNothing)
{
    const std::vector<uint8_t> in(4 * 4 * 4, 100);
    std::vector<uint8_t> out;
    struct Case
    {
        const char* what;
        int ch, alpha, kh, kv;
        bool allocates;
    };
    const Case cases[] = {
        {"65 channels", 65, -1, 3, 3, true}, {"kernel 7", 4, -1, 7, 3, true},     {"vertical kernel 7", 4, -1, 3, 7, true},
        {"alpha at count", 4, 4, 3, 3, true}, {"negative kernel", 4, -1, -1, 3, true}, {"zero channels", 0, -1, 3, 3, false},
    };
    for (const Case& c : cases)
    {
        CountingAllocator a;
        EXPECT_FALSE(Resize8(in, 4, 4, out, 2, 2, c.ch, c.alpha, 0, c.kh, c.kv, &a)) << c.what;
        for (uint8_t v : out)
            ASSERT_EQ(0xEE, v) << c.what;
        EXPECT_EQ(c.allocates ? 1 : 0, a.allocations) << c.what;
        EXPECT_EQ(a.allocations, a.frees) << c.what << ": the block is freed";
    }
    CountingAllocator a;
    std::vector<uint8_t> small(4, 0xEE);
    // Zero sizes, overflowing sizes, short strides, unknown pixel types, colour spaces and edges.
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 0, 4, 0, small.data(), 2, 2, 0, 1, -1, 0, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 2, 0, 0, 1, -1, 0, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 0x7FFFFFFF, 0x7FFFFFFF, 0, 64, -1, 3, 0, 3, 3,
                                        1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 3, small.data(), 2, 2, 0, 1, -1, 0, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 2, 2, 0, 1, -1, 1, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 2, 2, 0, 1, -1, 0, 2, 3, 3, 1, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 2, 2, 0, 1, -1, 0, 0, 3, 3, 0, 1, a.Get()));
    EXPECT_FALSE(ImageResampler::Resize(nullptr, 4, 4, 0, small.data(), 2, 2, 0, 1, -1, 0, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_EQ(0, a.allocations);
    // A failed allocation.
    a.fail = true;
    EXPECT_FALSE(ImageResampler::Resize(in.data(), 4, 4, 0, small.data(), 2, 2, 0, 1, -1, 0, 0, 3, 3, 1, 1, a.Get()));
    EXPECT_EQ(1, a.allocations);
    EXPECT_EQ(0, a.frees);
    for (uint8_t v : small)
        EXPECT_EQ(0xEE, v);
}

TEST(ImageResamplerTest, MemoryGrowsWithWidthNotHeight)
{
    const std::vector<uint8_t> tall(size_t(8) * 4096, 50);
    std::vector<uint8_t> out;
    CountingAllocator shortCall, tallCall;
    ASSERT_TRUE(Resize8(std::vector<uint8_t>(8 * 64, 50), 8, 64, out, 4, 32, 1, -1, 0, 6, 6, &shortCall));
    ASSERT_TRUE(Resize8(tall, 8, 4096, out, 4, 2048, 1, -1, 0, 6, 6, &tallCall));
    EXPECT_EQ(50, out[1000]);
    // Only the per-row contributor tables and normalisation sums grow with the height.
    EXPECT_LT(tallCall.lastSize - shortCall.lastSize, size_t(4096 + 128) * 28 + 2048 * 4 + 64);
}
} // namespace imageresampler_tests
