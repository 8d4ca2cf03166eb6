// Pictures nobody here drew (the PNG and JPEG files the system ships in /usr/share), loaded into
// textures as a game loads them, against libpng and libjpeg-turbo called directly with the
// transformations a general image library applies (palette and grey expanded, 16-bit samples cut
// to their high byte, no display gamma applied, CMYK JPEGs read in the inverted Adobe convention).
// The JPEG rows re-encode a shipped picture's pixels with libjpeg in the layouts cameras and
// editors write (progressive, 4:4:4, greyscale, restart markers, an orientation tag, CMYK).
#include <gtest/gtest.h>
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <png.h>
#include <jpeglib.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/engine/graphics/textures/objects/MeasuredImageLoad.h"
#include "tests/support/ResidentMemory.h"

namespace imagecontentwalk_tests
{
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Picture
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels; // top row first
};

struct PngMemory
{
    const uint8_t* p;
    size_t left;
};

void ReadPngMemory(png_structp png, png_bytep out, size_t count)
{
    PngMemory* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (count > m->left)
        png_error(png, "short");
    std::memcpy(out, m->p, count);
    m->p += count;
    m->left -= count;
}

// libpng directly: RGBA, 8 bits a sample, no gamma.
Picture DecodePngReference(const std::vector<uint8_t>& bytes)
{
    Picture picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngMemory memory{bytes.data(), bytes.size()};
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return Picture();
    }
    png_set_read_fn(png, &memory, ReadPngMemory);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture.width = int32_t(png_get_image_width(png, info));
    picture.height = int32_t(png_get_image_height(png, info));
    picture.channels = 4;
    picture.pixels.resize(size_t(picture.width) * picture.height * 4);
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int32_t y = 0; y < picture.height; ++y)
        rows[size_t(y)] = picture.pixels.data() + size_t(y) * picture.width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

struct JpegErrorJump
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegJumpOut(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

// libjpeg directly, default (islow, fancy upsampling) decoding: RGB, or RGB from CMYK by the rule
// of an inverted (Adobe) CMYK file: each of R, G, B is (255 - K) less its ink's share of it.
Picture DecodeJpegReference(const std::vector<uint8_t>& bytes)
{
    Picture picture;
    jpeg_decompress_struct info;
    JpegErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegJumpOut;
    if (setjmp(error.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        return Picture();
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = int32_t(info.output_width);
    picture.height = int32_t(info.output_height);
    picture.channels = 3;
    const int32_t samples = cmyk ? 4 : 3;
    std::vector<uint8_t> row(size_t(picture.width) * samples);
    picture.pixels.resize(size_t(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height)
    {
        uint8_t* out = picture.pixels.data() + size_t(info.output_scanline) * picture.width * 3;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&info, &r, 1);
        for (int32_t x = 0; x < picture.width; ++x)
            for (int32_t c = 0; c < 3; ++c)
            {
                if (!cmyk)
                {
                    out[x * 3 + c] = row[size_t(x) * 3 + c];
                    continue;
                }
                // Stored inverted: the sample is 255 - ink.
                const int ink = 255 - row[size_t(x) * 4 + c];
                const int notBlack = row[size_t(x) * 4 + 3];
                const int product = ink * notBlack + 128;
                out[x * 3 + c] = uint8_t(notBlack - (((product >> 8) + product) >> 8));
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

// The encodings a JPEG writer may pick, made by libjpeg from a picture's RGB pixels.
enum JpegKind
{
    kBaseline420,
    kProgressive420,
    kBaseline444,
    kGreyscale,
    kRestartMarkers,
    kOrientationTag,
    kAdobeCmyk,
    kAdobeYcck,
};

std::vector<uint8_t> EncodeJpeg(const Picture& rgb, JpegKind kind)
{
    imagefile_tests::JpegOptions options;
    const bool cmyk = kind == kAdobeCmyk || kind == kAdobeYcck;
    options.components = kind == kGreyscale ? 1 : cmyk ? 4 : 3;
    options.quality = 88;
    options.ycck = kind == kAdobeYcck;
    options.progressive = kind == kProgressive420;
    options.fullChroma = kind == kBaseline444;
    options.restartRows = kind == kRestartMarkers ? 3 : 0;
    // Exif, big-endian TIFF header, one IFD entry: orientation 6 (turned a quarter).
    if (kind == kOrientationTag)
        options.app1 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> row(size_t(rgb.width) * 4);
    return imagefile_tests::WriteJpeg(rgb.width, rgb.height, options, [&](int32_t y) -> const uint8_t* {
        const uint8_t* in = rgb.pixels.data() + size_t(y) * rgb.width * 3;
        for (int32_t x = 0; x < rgb.width; ++x)
        {
            const uint8_t r = in[x * 3], g = in[x * 3 + 1], b = in[x * 3 + 2];
            if (kind == kGreyscale)
                row[size_t(x)] = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
            else if (cmyk)
            {
                // Inverted as the editors that write CMYK store it; some black where the picture is dark.
                const uint8_t darkest = std::max(r, std::max(g, b));
                const uint8_t k = uint8_t(255 - (255 - darkest) / 2);
                row[size_t(x) * 4 + 0] = uint8_t(k == 0 ? 0 : std::min(255, r * 255 / k));
                row[size_t(x) * 4 + 1] = uint8_t(k == 0 ? 0 : std::min(255, g * 255 / k));
                row[size_t(x) * 4 + 2] = uint8_t(k == 0 ? 0 : std::min(255, b * 255 / k));
                row[size_t(x) * 4 + 3] = k;
            }
            else
                std::memcpy(&row[size_t(x) * 3], in + x * 3, 3);
        }
        return row.data();
    });
}

Picture ToRgb(const Picture& rgba)
{
    Picture rgb;
    rgb.width = rgba.width;
    rgb.height = rgba.height;
    rgb.channels = 3;
    rgb.pixels.resize(size_t(rgb.width) * rgb.height * 3);
    for (size_t i = 0; i < size_t(rgb.width) * rgb.height; ++i)
        std::memcpy(&rgb.pixels[i * 3], &rgba.pixels[i * 4], 3);
    return rgb;
}

// Compares the texture (bottom row first; ARGB32 or RGB24) with a picture (top row first):
// the number of samples that differ, and the first one described.
size_t CountDifferences(Texture2D& t, const Picture& expected, std::string& first)
{
    const uint8_t* p = t.GetImageData()->pixels;
    const bool argb = t.GetEffectiveFormat() == kTexFormatARGB32;
    const int32_t stride = argb ? 4 : 3;
    size_t differ = 0;
    for (int32_t y = 0; y < expected.height; ++y)
        for (int32_t x = 0; x < expected.width; ++x)
        {
            const uint8_t* got = p + (size_t(expected.height - 1 - y) * expected.width + x) * stride;
            const uint8_t* want = &expected.pixels[(size_t(y) * expected.width + x) * expected.channels];
            for (int32_t c = 0; c < expected.channels; ++c)
            {
                // ARGB32 keeps alpha first.
                const uint8_t g = argb ? got[c == 3 ? 0 : c + 1] : got[c];
                if (g == want[c])
                    continue;
                if (differ++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(c) +
                            ": " + std::to_string(g) + " against " + std::to_string(want[c]);
            }
        }
    return differ;
}

class ImageContentWalk : public texture_tests::TextureTest
{
};

// Every PNG layout the system's files carry: RGB and RGBA with and without a gamma chunk, 16-bit
// RGB and RGBA, palettes of 2, 4 and 8 bits with and without transparency, grey, grey+alpha,
// an interlaced one (libpng's own test picture) and an ICC-tagged one; square, wide, odd sides.
TEST_F(ImageContentWalk, ShippedPngFilesLoadAsLibpngDecodesThem)
{
    const char* files[] = {
        "/usr/share/doc/libpng-dev/examples/pngtest.png",                    // RGBA, interlaced, gAMA + sRGB
        "/usr/share/doc/libogg-dev/html/white-ogg.png",                      // RGB, gAMA
        "/usr/share/doc/libsamplerate0-dev/SRC.png",                         // RGB, gAMA, 760 x 100
        "/usr/share/doc/lua-socket-dev/docs/luasocket.png",                  // RGB
        "/usr/share/icons/hicolor/8x8/apps/display-im6.q16.png",             // 16-bit RGB, gAMA
        "/usr/share/icons/hicolor/16x16/apps/display-im6.q16.png",           // 16-bit RGBA, gAMA
        "/usr/share/gitweb/static/git-favicon.png",                          // 2-bit palette
        "/usr/share/cmake-3.25/Templates/Windows/SplashScreen.png",          // 2-bit palette + tRNS
        "/usr/share/info/gnupg-card-architecture.png",                       // 4-bit palette, 914 x 508
        "/usr/share/icons/hicolor/48x48/apps/gvim.png",                      // 4-bit palette + tRNS, gAMA
        "/usr/share/gitweb/static/git-logo.png",                             // 8-bit palette, 72 x 27
        "/usr/share/icons/Adwaita/24x24/legacy/view-fullscreen.png",         // 8-bit palette + tRNS
        "/usr/share/doc/libogg-dev/html/white-xifish.png",                   // 8-bit palette, gAMA
        "/usr/share/doc/python3/_static/minus.png",                          // grey, 11 x 11
        "/usr/share/cmake-3.25/Templates/Windows/SmallLogo.png",             // grey + alpha
        "/usr/share/doc/libvorbis-dev/html/eightphase.png",                  // RGBA, gAMA
        "/usr/share/icons/hicolor/48x48/apps/openjdk-17.png",                // RGBA, gAMA, iCCP
        "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png",       // RGBA 512 x 512
    };
    int walked = 0;
    for (const char* path : files)
    {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFile(path);
        if (bytes.empty())
            continue;
        ++walked;
        const Picture expected = DecodePngReference(bytes);
        ASSERT_GT(expected.width, 0);
        Texture2D* t = Make();
        ASSERT_TRUE(LoadImageIntoTexture(*t, bytes.data(), bytes.size(), 0, false));
        ASSERT_EQ(t->GetDataWidth(), expected.width);
        ASSERT_EQ(t->GetDataHeight(), expected.height);
        ASSERT_EQ(t->GetEffectiveFormat(), kTexFormatARGB32);
        std::string first;
        EXPECT_EQ(CountDifferences(*t, expected, first), 0u) << first;

        // Written back out as a PNG and read by libpng: the same pixels.
        ImageReference view;
        ASSERT_TRUE(t->GetWriteImageReference(view, 0, 0));
        dynamic_array<uint8_t> encoded(kMemTempAlloc);
        ASSERT_TRUE(EncodeImageToPNG(view, encoded));
        const Picture back = DecodePngReference(std::vector<uint8_t>(encoded.begin(), encoded.end()));
        ASSERT_EQ(back.width, expected.width);
        ASSERT_EQ(back.height, expected.height);
        // The encoder writes the texture's rows last first, so the file is the picture upright.
        EXPECT_TRUE(back.pixels == expected.pixels);
    }
    EXPECT_GE(walked, 12) << "the shipped pictures are missing";
}

// The shipped JPEGs (progressive photos of the docs) and a shipped picture re-encoded in each
// layout: the decoder is the one libjpeg is, so the pixels are equal, not merely near.
TEST_F(ImageContentWalk, JpegLayoutsLoadAsLibjpegDecodesThem)
{
    struct Case
    {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const char* path : {"/usr/share/doc/nodejs/full-white-stripe.jpg", "/usr/share/doc/nodejs/thin-white-stripe.jpg"})
    {
        std::vector<uint8_t> bytes = ReadFile(path);
        if (!bytes.empty())
            cases.push_back({path, std::move(bytes)});
    }
    // A shipped picture of odd sides and real detail (760 x 100 of plots and lettering).
    const std::vector<uint8_t> source = ReadFile("/usr/share/doc/libsamplerate0-dev/SRC.png");
    ASSERT_FALSE(source.empty());
    const Picture rgb = ToRgb(DecodePngReference(source));
    const char* names[] = {"baseline 4:2:0", "progressive 4:2:0", "baseline 4:4:4", "greyscale",
                           "restart markers", "orientation tag", "Adobe CMYK", "Adobe YCCK"};
    for (int kind = kBaseline420; kind <= kAdobeYcck; ++kind)
        cases.push_back({names[kind], EncodeJpeg(rgb, JpegKind(kind))});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Picture expected = DecodeJpegReference(c.bytes);
        ASSERT_GT(expected.width, 0);
        Texture2D* t = Make();
        log.Clear();
        ASSERT_TRUE(LoadImageIntoTexture(*t, c.bytes.data(), c.bytes.size(), 0, false));
        ASSERT_EQ(t->GetDataWidth(), expected.width);
        ASSERT_EQ(t->GetDataHeight(), expected.height);
        ASSERT_EQ(t->GetEffectiveFormat(), kTexFormatRGB24);
        std::string first;
        EXPECT_EQ(CountDifferences(*t, expected, first), 0u) << first;
    }
}
// At the bound's own sides: a shipped figure tiled over 8192 x 8192 (a real picture's detail,
// not a flat one) and saved baseline loads, equal to the library's decode, holding its pixels and
// the decoder's rows.
TEST_F(ImageContentWalk, AnEightThousandSidedPictureAtTheBoundLoads)
{
    const std::vector<uint8_t> source = ReadFile("/usr/share/doc/libsamplerate0-dev/SRC.png");
    ASSERT_FALSE(source.empty());
    const Picture figure = ToRgb(DecodePngReference(source));
    Picture big;
    big.width = big.height = 8192;
    big.channels = 3;
    big.pixels.resize(size_t(8192) * 8192 * 3);
    for (int32_t y = 0; y < 8192; ++y)
        for (int32_t x = 0; x < 8192; x += figure.width)
        {
            const int32_t n = std::min(figure.width, 8192 - x);
            std::memcpy(&big.pixels[(size_t(y) * 8192 + size_t(x)) * 3],
                        &figure.pixels[size_t(y % figure.height) * figure.width * 3], size_t(n) * 3);
        }
    const std::vector<uint8_t> file = EncodeJpeg(big, kBaseline420);
    big.pixels = std::vector<uint8_t>();
    const Picture expected = DecodeJpegReference(file);
    ASSERT_EQ(expected.width, 8192);
    Texture2D* t = Make();
    const texture_tests::MeasuredLoad load = texture_tests::LoadImageMeasured(*t, file.data(), file.size());
    ASSERT_TRUE(load.loaded);
    std::printf("[ 8192 ] %zu bytes: %.2f s, peak +%.1f MB\n", file.size(), load.seconds,
                double(load.grown) / 1048576.0);
    ASSERT_EQ(t->GetDataWidth(), 8192);
    ASSERT_EQ(t->GetDataHeight(), 8192);
    std::string first;
    EXPECT_EQ(CountDifferences(*t, expected, first), 0u) << first;
    // The 192 MB of RGB pixels and the decoder's rows, no more.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(load.grown, size_t(192) * 1048576 + (size_t(32) << 20));
#endif
}

// Shipped files damaged as a hostile or broken download delivers them: cut short at many points,
// a chunk length lying (past the file, to the largest value), the header's sides raised to the
// limits libpng and the pixel bound draw, the CRCs broken, the JPEG's frame sides raised. Every
// load answers (the picture, a part of it, or the 8 x 8 error picture), quickly, holding little.
TEST_F(ImageContentWalk, DamagedShippedFilesAnswerQuicklyHoldingLittle)
{
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24);
        b[at + 1] = uint8_t(v >> 16);
        b[at + 2] = uint8_t(v >> 8);
        b[at + 3] = uint8_t(v);
    };
    // A chunk's CRC written again over its type and data (the lie then passes libpng's check).
    auto recrc = [](std::vector<uint8_t>& b, size_t at) {
        const uint32_t n = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = at + 4; i < at + 8 + n; ++i)
        {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        const size_t end = at + 8 + n;
        b[end] = uint8_t(crc >> 24);
        b[end + 1] = uint8_t(crc >> 16);
        b[end + 2] = uint8_t(crc >> 8);
        b[end + 3] = uint8_t(crc);
    };
    // The offset of the first chunk of the type (PNG), or 0.
    auto chunk = [](const std::vector<uint8_t>& b, const char* type) -> size_t {
        for (size_t at = 8; at + 8 <= b.size();)
        {
            const uint32_t n = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
            if (std::memcmp(&b[at + 4], type, 4) == 0)
                return at;
            at += size_t(n) + 12;
        }
        return 0;
    };
    struct Damaged
    {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damaged> cases;
    for (const char* path : {"/usr/share/doc/libpng-dev/examples/pngtest.png", "/usr/share/info/gnupg-card-architecture.png",
                             "/usr/share/icons/hicolor/16x16/apps/display-im6.q16.png", "/usr/share/doc/nodejs/full-white-stripe.jpg"})
    {
        const std::vector<uint8_t> file = ReadFile(path);
        if (file.empty())
            continue;
        for (int k = 1; k < 24; ++k)
        {
            const size_t cut = file.size() * size_t(k) / 24;
            cases.push_back({std::string(path) + " cut at " + std::to_string(cut), std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut))});
        }
        if (file[0] == 0xFF)
        {
            // The frame header's sides (SOF2 here) raised to 8192 and to 65535.
            for (uint32_t side : {8192u, 65535u})
            {
                std::vector<uint8_t> b = file;
                for (size_t at = 2; at + 9 < b.size(); ++at)
                    if (b[at] == 0xFF && (b[at + 1] == 0xC0 || b[at + 1] == 0xC2))
                    {
                        b[at + 5] = b[at + 7] = uint8_t(side >> 8);
                        b[at + 6] = b[at + 8] = uint8_t(side);
                        break;
                    }
                cases.push_back({std::string(path) + " stating " + std::to_string(side) + " a side", std::move(b)});
            }
            continue;
        }
        const size_t ihdr = chunk(file, "IHDR"), idat = chunk(file, "IDAT");
        ASSERT_NE(idat, 0u);
        for (uint32_t length : {uint32_t(file.size()), 0x7FFFFFFFu, 0xFFFFFFFFu, 0u})
        {
            std::vector<uint8_t> b = file;
            put32(b, idat, length);
            cases.push_back({std::string(path) + " IDAT length " + std::to_string(length), std::move(b)});
        }
        for (uint32_t side : {8192u, 8193u, 1000000u, 0x7FFFFFFFu})
        {
            std::vector<uint8_t> b = file;
            put32(b, ihdr + 8, side);
            put32(b, ihdr + 12, side);
            recrc(b, ihdr);
            cases.push_back({std::string(path) + " IHDR stating " + std::to_string(side) + " a side", std::move(b)});
        }
        std::vector<uint8_t> b = file;
        for (size_t at = 8; at + 12 <= b.size();)
        {
            const uint32_t n = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
            if (at + 12 + n > b.size())
                break;
            b[at + 8 + n] ^= 0x5A;
            at += size_t(n) + 12;
        }
        cases.push_back({std::string(path) + " every CRC broken", std::move(b)});
    }
    ASSERT_GE(cases.size(), 60u);
    double slowest = 0;
    size_t mostHeld = 0;
    for (const Damaged& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texture2D* t = Make();
        const texture_tests::MeasuredLoad load = texture_tests::LoadImageMeasured(*t, c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(load.loaded);
        slowest = std::max(slowest, load.seconds);
        mostHeld = std::max(mostHeld, load.grown);
        // Nothing past the bound of 8192 x 8192 is ever sized.
        EXPECT_LE(int64_t(t->GetDataWidth()) * t->GetDataHeight(), int64_t(8192) * 8192);
        const auto at = std::find(made.begin(), made.end(), t);
        texture_tests::DestroyTexture(*at);
        made.erase(at);
    }
    std::printf("[ damaged ] %zu files: slowest %.3f s, highest peak of a load %.1f MB\n", cases.size(), slowest,
                double(mostHeld) / 1048576.0);
    EXPECT_LT(slowest, 2.0);
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        EXPECT_LT(mostHeld, size_t(64) << 20);
    }
}
} // namespace imagecontentwalk_tests
