// Texture2D's write and read calls as scripts mix them: a texel written by SetPixel, SetPixels,
// SetPixels32 or the 32-bit block call reads the same through GetPixel, GetPixels, GetPixels32,
// the 32-bit block read and a bilinear sample at the texel's corner, in every format the calls
// take, on level 0 and on a mip level, before and after Resize. The reference is the format
// model: each channel rounded to what the format stores, missing colour channels 1, a missing
// alpha 1; the 32-bit calls round that to bytes. Two rules of the pixel blitter the whole-level
// 32-bit calls go through: narrowing takes the top bits (a 32-bit write to RGB565 truncates, one
// step at most), and Alpha8 widened to 32 bits has black colour channels.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <iterator>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texturecallagreement_tests
{
struct Format
{
    int32_t format;
    const char* name;
    float tolerance;  // absolute, per channel, of the float reads
    bool stored[4];
    bool blockReads;  // the block reads convert it; else they refuse (false, one error)
};

const Format kFormats[] = {
    {kTexFormatAlpha8, "Alpha8", 0.5f / 255, {false, false, false, true}, true},
    {kTexFormatRGB24, "RGB24", 0.5f / 255, {true, true, true, false}, true},
    {kTexFormatRGBA32, "RGBA32", 0.5f / 255, {true, true, true, true}, true},
    {kTexFormatARGB32, "ARGB32", 0.5f / 255, {true, true, true, true}, true},
    {kTexFormatRGB565, "RGB565", 0.5f / 31, {true, true, true, false}, true},
    {kTexFormatRHalf, "RHalf", 1e-3f, {true, false, false, false}, false},
    {kTexFormatRGHalf, "RGHalf", 1e-3f, {true, true, false, false}, false},
    {kTexFormatRGBAHalf, "RGBAHalf", 1e-3f, {true, true, true, true}, true},
    {kTexFormatRFloat, "RFloat", 1e-6f, {true, false, false, false}, false},
    {kTexFormatRGFloat, "RGFloat", 1e-6f, {true, true, false, false}, false},
    {kTexFormatRGBAFloat, "RGBAFloat", 1e-6f, {true, true, true, true}, true},
    {kTexFormatRGB9e5Float, "RGB9e5", 4.0f / 512, {true, true, true, false}, true},
};

// Byte-exact values, so the 32-bit writes carry the same colour as the float ones.
ColorRGBA32 Pattern32(int32_t x, int32_t y, int32_t salt)
{
    return ColorRGBA32(uint8_t((x * 37 + y * 11 + salt) % 256), uint8_t((x * 5 + y * 91 + 40 + salt) % 256),
                       uint8_t(((x ^ y) + salt * 3) & 0xFF), uint8_t((x + y * 3 + 7 + salt) % 256));
}

ColorRGBAf ToFloat(const ColorRGBA32& c)
{
    return ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

ColorRGBAf Model(const Format& f, const ColorRGBAf& written)
{
    const float w[4] = {written.r, written.g, written.b, written.a};
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = f.stored[c] ? w[c] : 1.0f;
    return ColorRGBAf(out[0], out[1], out[2], out[3]);
}

std::string Differs(const ColorRGBAf& want, const ColorRGBAf& got, float tolerance)
{
    const float w[4] = {want.r, want.g, want.b, want.a};
    const float g[4] = {got.r, got.g, got.b, got.a};
    for (int c = 0; c < 4; ++c)
        if (!(std::fabs(w[c] - g[c]) <= tolerance + 1e-6f))
            return "channel " + std::to_string(c) + ": " + std::to_string(g[c]) + " against " + std::to_string(w[c]);
    return "";
}

std::string Differs32(const ColorRGBAf& want, const ColorRGBA32& got, float tolerance)
{
    // Rounded to a byte after the format's own rounding.
    return Differs(want, ToFloat(got), tolerance + 0.5f / 255);
}

class TextureCallAgreementWalk : public texture_tests::TextureTest
{
};

enum Writer
{
    kSetPixel,
    kSetPixels,
    kSetPixels32,
    kSetBlock32
};
const char* const kWriterNames[] = {"SetPixel", "SetPixels", "SetPixels32", "SetPixels32 block"};

TEST_F(TextureCallAgreementWalk, EveryWriteReadsBackTheSameThroughEveryRead)
{
    struct Case
    {
        int32_t w, h;
        bool mips;
        int32_t mip;    // the level written and read
        int32_t resizeW, resizeH;  // 0: no Resize first
    };
    const Case cases[] = {
        {5, 3, false, 0, 0, 0},      // odd sides, rows no multiple of four bytes
        {8, 8, true, 1, 0, 0},       // a mip level
        {16, 4, true, 2, 0, 0},
        {4, 4, false, 0, 7, 9},      // Resize to larger, odd sides
        {9, 9, true, 0, 3, 2},       // Resize smaller, the mips kept asked for
        {64, 64, false, 0, 32, 16},
    };
    for (const Format& f : kFormats)
    {
        const bool supported = GetGraphicsCaps().supportsTextureFormat[f.format];
        GetGraphicsCaps().supportsTextureFormat[f.format] = true;
        for (const Case& k : cases)
            for (const Writer writer : {kSetPixel, kSetPixels, kSetPixels32, kSetBlock32})
            {
                if (writer == kSetPixel && k.mip != 0)
                    continue;  // SetPixel writes level 0 only
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(k.w) + " x " + std::to_string(k.h) +
                             (k.mips ? " mips" : "") + " level " + std::to_string(k.mip) +
                             (k.resizeW ? " resized to " + std::to_string(k.resizeW) + " x " + std::to_string(k.resizeH)
                                        : "") +
                             " by " + kWriterNames[writer]);
                Texture2D* t = Make();
                ASSERT_TRUE(t->InitTexture(k.w, k.h, f.format, k.mips ? kTextureCreateMipMaps : 0, 1, -1, 0));
                int32_t w = k.w, h = k.h;
                if (k.resizeW != 0)
                {
                    // Written and applied before, as a script reusing its texture does.
                    std::vector<ColorRGBAf> old(size_t(w) * h, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
                    t->SetPixels(0, 0, w, h, int32_t(old.size()), old.data(), 0, 0);
                    t->Apply(true, false);
                    ASSERT_TRUE(t->ResizeWithFormat(k.resizeW, k.resizeH, f.format, k.mips));
                    w = k.resizeW;
                    h = k.resizeH;
                    EXPECT_EQ(t->GetDataWidth(), w);
                    EXPECT_EQ(t->GetDataHeight(), h);
                }
                const int32_t lw = std::max(1, w >> k.mip), lh = std::max(1, h >> k.mip);
                std::vector<ColorRGBA32> bytes;
                for (int32_t y = 0; y < lh; ++y)
                    for (int32_t x = 0; x < lw; ++x)
                        bytes.push_back(Pattern32(x, y, int32_t(writer)));
                std::vector<ColorRGBAf> floats;
                for (const ColorRGBA32& c : bytes)
                    floats.push_back(ToFloat(c));
                log.Clear();
                switch (writer)
                {
                case kSetPixel:
                    for (int32_t y = 0; y < lh; ++y)
                        for (int32_t x = 0; x < lw; ++x)
                            t->SetPixel(0, x, y, floats[size_t(y) * lw + x]);
                    break;
                case kSetPixels:
                    t->SetPixels(0, 0, lw, lh, int32_t(floats.size()), floats.data(), k.mip, 0);
                    break;
                case kSetPixels32:
                    t->SetPixels32(k.mip, bytes.data(), int32_t(bytes.size()));
                    break;
                case kSetBlock32:
                    t->SetPixelBlock32(0, 0, lw, lh, k.mip, bytes.data());
                    break;
                }
                EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
                const bool truncated = f.format == kTexFormatRGB565 && (writer == kSetPixels32 || writer == kSetBlock32);
                const float tolerance = truncated ? 1.0f / 31 : f.tolerance;
                for (const bool applied : {false, true})
                {
                    if (applied)
                        t->Apply(false, false);  // the level written stays as written
                    std::vector<ColorRGBAf> block(size_t(lw) * lh);
                    std::vector<ColorRGBA32> all32(size_t(lw) * lh), block32(size_t(lw) * lh);
                    log.Clear();
                    ASSERT_EQ(t->GetPixels(0, 0, lw, lh, k.mip, block.data(), 0), f.blockReads);
                    ASSERT_EQ(t->GetPixelBlock32(0, 0, lw, lh, k.mip, block32.data(), 0), f.blockReads);
                    EXPECT_EQ(log.Entries().size(), f.blockReads ? 0u : 2u);
                    ASSERT_TRUE(t->GetPixels32(k.mip, all32.data(), int32_t(all32.size())));
                    int bad = 0;
                    std::string first;
                    auto note = [&](const char* call, int32_t x, int32_t y, const std::string& why) {
                        if (!why.empty() && bad++ == 0)
                            first = std::string(call) + " (" + std::to_string(x) + ", " + std::to_string(y) + ") " + why;
                    };
                    for (int32_t y = 0; y < lh; ++y)
                        for (int32_t x = 0; x < lw; ++x)
                        {
                            const size_t i = size_t(y) * lw + x;
                            const ColorRGBAf want = Model(f, floats[i]);
                            if (f.blockReads)
                                note("GetPixels", x, y, Differs(want, block[i], tolerance));
                            ColorRGBAf blitted = want;
                            if (f.format == kTexFormatAlpha8)
                                blitted.r = blitted.g = blitted.b = 0.0f;
                            note("GetPixels32", x, y, Differs32(blitted, all32[i], tolerance));
                            if (f.blockReads)
                                note("GetPixels32 block", x, y, Differs32(want, block32[i], tolerance));
                            if (k.mip == 0)
                            {
                                note("GetPixel", x, y, Differs(want, t->GetPixel(0, x, y), tolerance));
                                // At a texel's own corner the bilinear weights are all on it.
                                note("GetPixelBilinear", x, y,
                                     Differs(want, t->GetPixelBilinear(0, float(x) / float(w), float(y) / float(h)),
                                             tolerance));
                            }
                        }
                    EXPECT_EQ(bad, 0) << (applied ? "after Apply: " : "") << first;
                }
                const auto at = std::find(made.begin(), made.end(), t);
                texture_tests::DestroyTexture(*at);
                made.erase(at);
            }
        GetGraphicsCaps().supportsTextureFormat[f.format] = supported;
    }
}

// The image extraction the PNG export, the atlas packer and the resamplers read a texture by:
// a level extracted into RGBA32 or RGB24 holds what GetPixels32 reads (the format model), from
// every format, never the destination's old bytes.
TEST_F(TextureCallAgreementWalk, AnExtractedLevelHoldsWhatGetPixels32Reads)
{
    for (const Format& f : kFormats)
    {
        const bool supported = GetGraphicsCaps().supportsTextureFormat[f.format];
        GetGraphicsCaps().supportsTextureFormat[f.format] = true;
        for (const int32_t into : {kTexFormatRGBA32, kTexFormatRGB24})
        {
            SCOPED_TRACE(std::string(f.name) + (into == kTexFormatRGB24 ? " into RGB24" : " into RGBA32"));
            const int32_t w = 7, h = 5;
            Texture2D* t = Make();
            ASSERT_TRUE(t->InitTexture(w, h, f.format, kTextureCreateMipMaps, 1, -1, 0));
            std::vector<ColorRGBAf> floats;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    floats.push_back(ToFloat(Pattern32(x, y, 5)));
            t->SetPixels(0, 0, w, h, int32_t(floats.size()), floats.data(), 0, 0);
            t->Apply(true, false);
            Image out(w, h, into);
            ASSERT_NE(out.GetImageData(), nullptr);
            std::memset(out.GetImageData(), 0x5A, size_t(out.GetRowBytes()) * h);  // marks an untouched image
            log.Clear();
            ASSERT_TRUE(t->ExtractImage(out, 0, false, 0));
            EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
            int bad = 0;
            std::string first;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                {
                    const uint8_t* p = out.GetImageData() + size_t(y) * out.GetRowBytes() + size_t(x) * (into == kTexFormatRGB24 ? 3 : 4);
                    const ColorRGBA32 got(p[0], p[1], p[2], into == kTexFormatRGB24 ? 255 : p[3]);
                    ColorRGBAf want = Model(f, floats[size_t(y) * w + x]);
                    if (f.format == kTexFormatAlpha8)
                        want.r = want.g = want.b = 0.0f;
                    if (into == kTexFormatRGB24)
                        want.a = 1.0f;
                    const std::string why = Differs32(want, got, f.tolerance);
                    if (!why.empty() && bad++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + why;
                }
            EXPECT_EQ(bad, 0) << first;
            const auto at = std::find(made.begin(), made.end(), t);
            texture_tests::DestroyTexture(*at);
            made.erase(at);
        }
        GetGraphicsCaps().supportsTextureFormat[f.format] = supported;
    }
}

// The formats the pixel writes refuse (R16, RG16, R8, YUY2: filled by loads and raw data only):
// GetPixels32 and the extraction either convert them or fail; neither answers success over the
// caller's untouched pixels.
TEST_F(TextureCallAgreementWalk, ReadsOfFormatsWithoutAWriterNeverAnswerOverUntouchedPixels)
{
    for (const int32_t format : {kTexFormatR16, kTexFormatRG16, kTexFormatR8, kTexFormatYUY2})
    {
        SCOPED_TRACE("format " + std::to_string(format));
        const bool supported = GetGraphicsCaps().supportsTextureFormat[format];
        GetGraphicsCaps().supportsTextureFormat[format] = true;
        const int32_t w = 6, h = 2;
        Texture2D* t = Make();
        ASSERT_TRUE(t->InitTexture(w, h, format, 0, 1, -1, 0));
        // Raw bytes 0x80 in every texel: half intensity in whatever channels the format has.
        std::vector<uint8_t> raw(size_t(GetBytesFromTextureFormat(format)) * w * h, 0x80);
        ASSERT_TRUE(t->LoadRawTextureData(raw.data(), raw.size()));
        std::vector<ColorRGBA32> out(size_t(w) * h, ColorRGBA32(0x5A, 0x5A, 0x5A, 0x5A));
        if (t->GetPixels32(0, out.data(), int32_t(out.size())))
        {
            EXPECT_NE(out[0].r, 0x5A) << "GetPixels32 answered true over the untouched array";
        }
        Image image(w, h, kTexFormatRGBA32);
        std::memset(image.GetImageData(), 0x5A, size_t(image.GetRowBytes()) * h);
        if (t->ExtractImage(image, 0, false, 0))
        {
            EXPECT_NE(image.GetImageData()[0], 0x5A) << "ExtractImage answered true over the untouched image";
        }
        const auto at = std::find(made.begin(), made.end(), t);
        texture_tests::DestroyTexture(*at);
        made.erase(at);
        GetGraphicsCaps().supportsTextureFormat[format] = supported;
    }
}

// GetPixelBilinear as a script samples a heightmap or a gradient: between texels, on borders and
// past them, under each wrap mode, against a model in doubles of the sampling rule (u x width with
// no half-texel offset, the four neighbours blended; outside the image repeat wraps, the other
// modes clamp).
TEST_F(TextureCallAgreementWalk, BilinearSamplesAreTheBlendOfTheFourNeighbours)
{
    const int32_t w = 5, h = 3;
    auto address = [](int64_t c, int32_t n, int32_t wrap) {
        if (wrap != 0)
            return int32_t(std::clamp<int64_t>(c, 0, n - 1));
        return int32_t(((c % n) + n) % n);
    };
    const float us[] = {0.0f, 0.1f, 0.5f, 0.77f, 0.95f, 1.0f, -0.3f, 1.7f, -5.25f, 3.1f};
    const float vs[] = {0.0f, 0.2f, 0.5f, 0.9f, 1.0f, -0.6f, 2.4f};
    for (const int32_t format : {kTexFormatRGBA32, kTexFormatRGBAFloat, kTexFormatRGB24})
        for (const int32_t wrap : {0, 1, 2})
        {
            SCOPED_TRACE("format " + std::to_string(format) + ", wrap " + std::to_string(wrap));
            const bool supported = GetGraphicsCaps().supportsTextureFormat[format];
            GetGraphicsCaps().supportsTextureFormat[format] = true;
            Texture2D* t = Make();
            ASSERT_TRUE(t->InitTexture(w, h, format, 0, 1, -1, 0));
            t->SetWrapMode(wrap);
            std::vector<ColorRGBAf> texels;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    texels.push_back(ToFloat(Pattern32(x, y, 9)));
            t->SetPixels(0, 0, w, h, int32_t(texels.size()), texels.data(), 0, 0);
            int bad = 0;
            std::string first;
            for (const float u : us)
                for (const float v : vs)
                {
                    const double fx = double(w) * u, fy = double(h) * v;
                    const int64_t x0 = int64_t(std::floor(fx)), y0 = int64_t(std::floor(fy));
                    const double dx = fx - double(x0), dy = fy - double(y0);
                    double want[4] = {0, 0, 0, 0};
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i)
                        {
                            const ColorRGBAf& c = texels[size_t(address(y0 + j, h, wrap)) * w + address(x0 + i, w, wrap)];
                            const double weight = (i ? dx : 1 - dx) * (j ? dy : 1 - dy);
                            const float ch[4] = {c.r, c.g, c.b, format == kTexFormatRGB24 ? 1.0f : c.a};
                            for (int k = 0; k < 4; ++k)
                                want[k] += weight * ch[k];
                        }
                    const ColorRGBAf got = t->GetPixelBilinear(0, u, v);
                    const std::string why = Differs(ColorRGBAf(float(want[0]), float(want[1]), float(want[2]), float(want[3])),
                                                    got, 1e-4f);
                    if (!why.empty() && bad++ == 0)
                        first = "(" + std::to_string(u) + ", " + std::to_string(v) + ") " + why;
                }
            EXPECT_EQ(bad, 0) << first;
            GetGraphicsCaps().supportsTextureFormat[format] = supported;
        }
}
// Every format the engine lists, filled from raw bytes, read back whole through GetPixels32,
// GetPixels and the level extraction (into RGBA32, RGB24 and RGBAFloat, unscaled and scaled by
// both filtering modes), on non-square, one-pixel and mip-level shapes. The rule: a read either
// converts or fails; one answering true converts every pixel it covers, so running it over two
// different markers gives the same answer and the same pixels.
TEST_F(TextureCallAgreementWalk, WholeReadsOfEveryFormatNeverDependOnWhatTheDestinationHeld)
{
    struct Shape
    {
        int32_t w, h;
        bool mips;
        int32_t mip;
    };
    const Shape shapes[] = {{6, 2, false, 0}, {1, 1, false, 0}, {12, 5, true, 2}, {8, 8, true, 3}};
    std::vector<int32_t> formats;
    for (int32_t f = kTexFormatAlpha8; f <= kTexFormatRGBFloat; ++f)
        formats.push_back(f);
    for (const int32_t f : {int32_t(kTexFormatRG16), int32_t(kTexFormatR8), int32_t(kTexFormatABGR32),
                            int32_t(kTexFormatLuminance8), int32_t(kTexFormatARGB1555)})
        formats.push_back(f);
    enum Read
    {
        kGetPixels32,
        kGetPixels,
        kExtractRGBA32,
        kExtractRGB24,
        kExtractRGBAFloat,
        kExtractScaledRGBA32,
        kExtractScaledRGBAFloat,
        kExtractScaledRGBAHalf,
        kReadCount
    };
    const char* const readNames[] = {"GetPixels32", "GetPixels", "ExtractImage RGBA32", "ExtractImage RGB24",
                                     "ExtractImage RGBAFloat", "ExtractImage RGBA32 scaled",
                                     "ExtractImage RGBAFloat scaled", "ExtractImage RGBAHalf scaled"};
    int tried = 0;
    for (const int32_t format : formats)
        for (const Shape& shape : shapes)
        {
            // The caps table covers the device formats only; the raw formats (numbered past it)
            // need no entry.
            bool* const caps = size_t(format) < std::size(GetGraphicsCaps().supportsTextureFormat)
                                   ? &GetGraphicsCaps().supportsTextureFormat[format]
                                   : nullptr;
            const bool supported = caps != nullptr && *caps;
            if (caps != nullptr)
                *caps = true;
            Texture2D* t = Make();
            const bool made = t->InitTexture(shape.w, shape.h, format, shape.mips ? kTextureCreateMipMaps : 0, 1, -1, 0);
            if (caps != nullptr)
                *caps = supported;
            if (!made)
                continue;
            // Bytes below 0x40: every half and float is finite, every other format takes any byte.
            std::vector<uint8_t> raw(size_t(ComputeTextureSize(shape.w, shape.h, format)) * 2 + 64);
            for (size_t i = 0; i < raw.size(); ++i)
                raw[i] = uint8_t((i * 37 + 11) & 0x3F);
            ASSERT_TRUE(t->LoadRawTextureData(raw.data(), raw.size()));
            const int32_t mw = std::max(1, shape.w >> shape.mip), mh = std::max(1, shape.h >> shape.mip);
            for (int read = 0; read < kReadCount; ++read)
            {
                SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(shape.w) + " x " +
                             std::to_string(shape.h) + " level " + std::to_string(shape.mip) + ", " + readNames[read]);
                bool answer[2] = {false, false};
                std::vector<uint8_t> bytes[2];
                for (int m = 0; m < 2; ++m)
                {
                    const uint8_t marker = m == 0 ? 0x5A : 0xA5;
                    if (read == kGetPixels32 || read == kGetPixels)
                    {
                        // Wider than the level: only the level's pixels are compared.
                        const int32_t n = 64 * 64;
                        if (read == kGetPixels32)
                        {
                            std::vector<ColorRGBA32> out(size_t(n), ColorRGBA32(marker, marker, marker, marker));
                            answer[m] = t->GetPixels32(shape.mip, out.data(), n);
                            bytes[m].assign(reinterpret_cast<uint8_t*>(out.data()),
                                            reinterpret_cast<uint8_t*>(out.data() + size_t(mw) * mh));
                        }
                        else
                        {
                            const float v = marker / 255.0f;
                            std::vector<ColorRGBAf> out(size_t(mw) * mh, ColorRGBAf(v, v, v, v));
                            answer[m] = t->GetPixels(0, 0, mw, mh, shape.mip, out.data(), 0);
                            bytes[m].assign(reinterpret_cast<uint8_t*>(out.data()),
                                            reinterpret_cast<uint8_t*>(out.data() + out.size()));
                        }
                        continue;
                    }
                    const bool scaled = read >= kExtractScaledRGBA32;
                    const int32_t destFormat = read == kExtractRGB24                                 ? kTexFormatRGB24
                                               : read == kExtractRGBAFloat || read == kExtractScaledRGBAFloat ? kTexFormatRGBAFloat
                                               : read == kExtractScaledRGBAHalf                      ? kTexFormatRGBAHalf
                                                                                                     : kTexFormatRGBA32;
                    // Scaled: to a size of its own, larger on one side and smaller on the other.
                    const int32_t dw = scaled ? mw * 2 + 1 : mw, dh = scaled ? std::max(1, mh / 2) : mh;
                    Image image(dw, dh, destFormat);
                    ASSERT_NE(image.GetImageData(), nullptr);
                    std::memset(image.GetImageData(), marker, size_t(image.GetRowBytes()) * dh);
                    for (const int32_t blitMode : {scaled ? 1 : 0, scaled ? 2 : 0})
                    {
                        std::memset(image.GetImageData(), marker, size_t(image.GetRowBytes()) * dh);
                        // The level the mip pick finds for the destination's size.
                        const bool answered = t->ExtractImage(image, blitMode, scaled ? false : shape.mip != 0, 0);
                        answer[m] = blitMode == (scaled ? 1 : 0) ? answered : answer[m] && answered;
                        bytes[m].insert(bytes[m].end(), image.GetImageData(),
                                        image.GetImageData() + size_t(image.GetRowBytes()) * dh);
                    }
                }
                ++tried;
                EXPECT_EQ(answer[0], answer[1]);
                if (answer[0] && answer[1])
                {
                    EXPECT_TRUE(bytes[0] == bytes[1]) << "answered true, yet some pixels are the destination's own";
                }
            }
        }
    EXPECT_GT(tried, 8 * 20 * 4) << "the formats were made";
}

// The scaled extraction between two float formats: a level of one colour scaled by either
// filtering mode, larger and smaller, reads everywhere the colour its unscaled extraction gives
// (the blend of equal texels is that texel, the format change that of the unscaled path).
TEST_F(TextureCallAgreementWalk, ScaledExtractionBetweenFloatFormatsKeepsAUniformColour)
{
    const int32_t floats[] = {kTexFormatRHalf,  kTexFormatRGHalf,   kTexFormatRGBAHalf, kTexFormatRFloat,
                              kTexFormatRGFloat, kTexFormatRGBAFloat, kTexFormatARGBFloat, kTexFormatRGBFloat};
    const int32_t w = 5, h = 3;
    for (const int32_t from : floats)
    {
        const bool supported = GetGraphicsCaps().supportsTextureFormat[from];
        GetGraphicsCaps().supportsTextureFormat[from] = true;
        Texture2D* t = Make();
        ASSERT_TRUE(t->InitTexture(w, h, from, 0, 1, -1, 0));
        GetGraphicsCaps().supportsTextureFormat[from] = supported;
        ImageReference level;
        ASSERT_TRUE(t->GetWriteImageReference(level, 0, 0));
        // One colour in the source format: converted from RGBAFloat by the unscaled blit.
        Image one(w, h, kTexFormatRGBAFloat);
        const float colour[4] = {0.5f, 0.25f, 1.5f, 0.75f};
        for (int32_t i = 0; i < w * h; ++i)
            std::memcpy(one.GetImageData() + size_t(i) * 16, colour, 16);
        level.BlitImage(one, 0);
        for (const int32_t to : {int32_t(kTexFormatRGBAFloat), int32_t(kTexFormatRGBAHalf)})
        {
            if (to == from)
                continue;
            Image unscaled(w, h, to);
            ASSERT_TRUE(t->ExtractImage(unscaled, 0, false, 0));
            const size_t bpp = size_t(GetBytesFromTextureFormat(to));
            for (const int32_t mode : {1, 2})
                for (const int32_t side : {2, 11})
                {
                    SCOPED_TRACE("format " + std::to_string(from) + " to " + std::to_string(to) + ", mode " +
                                 std::to_string(mode) + ", " + std::to_string(side) + " x " + std::to_string(side - 1));
                    Image scaled(side, side - 1, to);
                    std::memset(scaled.GetImageData(), 0x5A, size_t(scaled.GetRowBytes()) * (side - 1));
                    ASSERT_TRUE(t->ExtractImage(scaled, mode, false, 0));
                    int differing = 0;
                    for (int32_t y = 0; y < side - 1; ++y)
                        for (int32_t x = 0; x < side; ++x)
                            if (std::memcmp(scaled.GetImageData() + size_t(y) * scaled.GetRowBytes() + size_t(x) * bpp,
                                            unscaled.GetImageData(), bpp) != 0)
                                ++differing;
                    EXPECT_EQ(differing, 0) << "pixels other than the unscaled colour";
                }
        }
    }
}

} // namespace texturecallagreement_tests
