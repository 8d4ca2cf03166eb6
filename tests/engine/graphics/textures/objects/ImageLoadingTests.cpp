// PNG and JPEG bytes loaded into Texture2D objects on the recording device: the format each
// file kind gets, storage reuse, the error picture, the compressed path, new textures from
// downloaded bytes, and PNG export.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/object/Object.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "tests/engine/graphics/textures/objects/MeasuredImageLoad.h"
#include "tests/support/ResidentMemory.h"

namespace imageloading_tests
{
using imagefile_tests::MakeJpeg;
using imagefile_tests::MakePng;
using imagefile_tests::PngRecipe;

// RGB pixel of a generated picture at (x, y) counted from the file's top row.
void PatternRgb(int32_t x, int32_t y, uint8_t* out)
{
    out[0] = uint8_t(x * 3 + 1);
    out[1] = uint8_t(y * 5 + 2);
    out[2] = uint8_t((x ^ y) & 0xFF);
}

std::vector<uint8_t> PatternPng(int32_t w, int32_t h)
{
    PngRecipe s;
    s.width = w;
    s.height = h;
    s.colorType = 2;
    s.rows.resize(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            PatternRgb(x, y, &s.rows[(size_t(y) * w + x) * 3]);
    return MakePng(s);
}

// The error picture as red-column masks per stored row (bottom first).
const uint8_t kErrorMask[8] = {0x18, 0x18, 0x00, 0x18, 0x30, 0x66, 0x66, 0x3C};

class ImageLoading : public texture_tests::TextureTest
{
protected:
    void ExpectErrorPicture(Texture2D& t)
    {
        ASSERT_NE(t.GetImageData(), nullptr);
        EXPECT_EQ(t.GetDataWidth(), 8);
        EXPECT_EQ(t.GetDataHeight(), 8);
        EXPECT_EQ(t.GetEffectiveFormat(), kTexFormatRGB24);
        EXPECT_FALSE(t.HasMipMap());
        const uint8_t* p = t.GetImageData()->pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const bool red = (kErrorMask[y] >> x & 1) != 0;
                const uint8_t* px = p + (y * 8 + x) * 3;
                EXPECT_EQ(px[0], 255);
                EXPECT_EQ(px[1], red ? 0 : 255) << x << "," << y;
                EXPECT_EQ(px[2], red ? 0 : 255) << x << "," << y;
            }
    }
};

TEST_F(ImageLoading, PngBecomesArgb32AtItsSizeKeepingTheMipSetting)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0));
    const std::vector<uint8_t> png = PatternPng(300, 200);
    ASSERT_TRUE(LoadImageIntoTexture(*t, png.data(), png.size(), 0, false));
    EXPECT_EQ(t->GetDataWidth(), 300);
    EXPECT_EQ(t->GetDataHeight(), 200);
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatARGB32);
    EXPECT_TRUE(t->HasMipMap());
    EXPECT_TRUE(t->IsReadable());
    // Stored bottom-up: the texture's row 0 is the file's last row.
    const uint8_t* p = t->GetImageData()->pixels;
    for (int32_t row : {0, 57, 199})
        for (int32_t x : {0, 150, 299})
        {
            uint8_t rgb[3];
            PatternRgb(x, 199 - row, rgb);
            const uint8_t* px = p + (size_t(row) * 300 + x) * 4;
            EXPECT_EQ(px[0], 255);
            EXPECT_EQ(px[1], rgb[0]);
            EXPECT_EQ(px[2], rgb[1]);
            EXPECT_EQ(px[3], rgb[2]);
        }

    // Same size and format: the storage is kept and overwritten.
    const uint8_t* before = t->GetImageData()->pixels;
    PngRecipe solid;
    solid.width = 300;
    solid.height = 200;
    solid.colorType = 2;
    solid.rows.assign(size_t(300) * 200 * 3, 9);
    const std::vector<uint8_t> second = MakePng(solid);
    ASSERT_TRUE(LoadImageIntoTexture(*t, second.data(), second.size(), 0, true));
    EXPECT_EQ(t->GetImageData()->pixels, before);
    EXPECT_EQ(before[1], 9);
    EXPECT_FALSE(t->IsReadable());
}

TEST_F(ImageLoading, JpegBecomesRgb24)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatARGB32, 0, 1, -1, 0));
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 8; ++i)
        rgb.insert(rgb.end(), {30, 160, 220});
    const std::vector<uint8_t> jpeg = MakeJpeg(16, 8, rgb, 95);
    ASSERT_EQ(jpeg[0], 0xFF);
    ASSERT_TRUE(LoadImageIntoTexture(*t, jpeg.data(), jpeg.size(), 0, false));
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatRGB24);
    EXPECT_EQ(t->GetDataWidth(), 16);
    EXPECT_EQ(t->GetDataHeight(), 8);
    const uint8_t* px = t->GetImageData()->pixels + (3 * 16 + 5) * 3;
    EXPECT_NEAR(px[0], 30, 4);
    EXPECT_NEAR(px[1], 160, 4);
    EXPECT_NEAR(px[2], 220, 4);
}

TEST_F(ImageLoading, UndecodableDataGivesTheErrorPicture)
{
    const std::vector<uint8_t> png = PatternPng(16, 16);
    const std::vector<uint8_t> truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() - 20));
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'};
    const std::vector<uint8_t> fakeJpeg = {0xFF, 0x89, 'P', 'N', 'G', 1, 2, 3};
    const std::vector<uint8_t> empty;
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool nullData;
    } cases[] = {{"text", &text, false},           {"truncated png", &truncated, false},
                 {"0xFF, no jpeg", &fakeJpeg, false}, {"empty", &empty, false},
                 {"null", &text, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texture2D* t = Make();
        ASSERT_TRUE(t->InitTexture(32, 32, kTexFormatARGB32, kTextureCreateMipMaps, 1, -1, 0));
        EXPECT_TRUE(LoadImageIntoTexture(*t, c.nullData ? nullptr : c.bytes->data(), c.bytes->size(), 0, true));
        ExpectErrorPicture(*t);
        EXPECT_FALSE(t->IsReadable());
    }
}

TEST_F(ImageLoading, OversizedPictureIsRefusedBeforeAllocating)
{
    PngRecipe wide;
    wide.width = 20000;
    wide.height = 1;
    wide.colorType = 0;
    wide.rows.assign(20000, 7);
    const std::vector<uint8_t> png = MakePng(wide);
    Texture2D* t = Make();
    EXPECT_TRUE(LoadImageIntoTexture(*t, png.data(), png.size(), 0, false));
    EXPECT_EQ(log.Count("Texture has out of range width / height"), 1);
    ExpectErrorPicture(*t);
}

TEST_F(ImageLoading, CompressedRequestLeavesTheTextureCompressedAndReportsFalse)
{
    GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5] = true;
    Texture2D* t = Make();
    const std::vector<uint8_t> png = PatternPng(64, 32);
    EXPECT_FALSE(LoadImageIntoTexture(*t, png.data(), png.size(), 2, false));
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatDXT5);
    EXPECT_EQ(t->GetDataWidth(), 64);
    // Without device support the request is ignored.
    GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5] = false;
    Texture2D* u = Make();
    EXPECT_TRUE(LoadImageIntoTexture(*u, png.data(), png.size(), 2, false));
    EXPECT_EQ(u->GetEffectiveFormat(), kTexFormatARGB32);
    // Undecodable data on the compressed path still gives the error picture.
    GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5] = true;
    const uint8_t junk[4] = {0x89, 0, 0, 0};
    Texture2D* v = Make();
    EXPECT_TRUE(LoadImageIntoTexture(*v, junk, sizeof(junk), 2, false));
    ExpectErrorPicture(*v);
}

TEST_F(ImageLoading, LoadImageAndApplyRebuildsMipsAndUploads)
{
    Texture2D* t = Make();
    ASSERT_TRUE(t->InitTexture(2, 2, kTexFormatARGB32, kTextureCreateMipMaps, 1, -1, 0));
    PngRecipe s;
    s.width = 2;
    s.height = 2;
    s.colorType = 0;
    s.rows = {0, 100, 200, 100};
    const std::vector<uint8_t> png = MakePng(s);
    ASSERT_TRUE(LoadImageAndApply(*t, png.data(), png.size(), 0, false));
    EXPECT_TRUE(t->IsUploaded());
    ASSERT_NE(t->GetImageData(), nullptr);
    const uint8_t* mip1 = t->GetImageData()->GetLevelData(0, 1);
    ASSERT_NE(mip1, nullptr);
    EXPECT_NEAR(mip1[1], 100, 1);
    EXPECT_EQ(mip1[0], 255);

    // Marked non-readable: the CPU copy goes after the upload.
    Texture2D* u = Make();
    ASSERT_TRUE(LoadImageAndApply(*u, png.data(), png.size(), 0, true));
    EXPECT_TRUE(u->IsUploaded());
    EXPECT_FALSE(u->IsReadable());
    EXPECT_EQ(u->GetImageData(), nullptr);
}

TEST_F(ImageLoading, CreateTextureFromImageDataMakesARegisteredTexture)
{
    const std::vector<uint8_t> png = PatternPng(5, 3);
    Texture2D* t = CreateTextureFromImageData(png.data(), png.size(), false);
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    EXPECT_EQ(FindObjectInInstanceIDMap(t->GetInstanceID()), t);
    EXPECT_EQ(t->GetStoredColorSpace(), 1);
    EXPECT_EQ(t->GetDataWidth(), 5);
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatARGB32);

    const uint8_t junk[3] = {1, 2, 3};
    Texture2D* e = CreateTextureFromImageData(junk, sizeof(junk), true);
    ASSERT_NE(e, nullptr);
    made.push_back(e);
    ExpectErrorPicture(*e);
    EXPECT_FALSE(e->IsReadable());
}

TEST_F(ImageLoading, PngExportRoundTrips)
{
    // RGB24 stays three channels; RGBA32 keeps its alpha; ARGB32 is converted first.
    Image rgb(3, 2, kTexFormatRGB24);
    for (int i = 0; i < 18; ++i)
        rgb.GetImageData()[i] = uint8_t(i * 13);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    ASSERT_TRUE(EncodeImageToPNG(rgb, out));
    EXPECT_GE(out.capacity(), 4096u);
    EXPECT_EQ(out[25], 2);
    PngDecoder decoder;
    decoder.OpenMemory(out.data(), out.size());
    ASSERT_EQ(decoder.GetWidth(), 3);
    std::vector<uint8_t> px(3 * 2 * 4);
    decoder.Decode(px.data(), 12, 1, kTexFormatRGBA32);
    ASSERT_FALSE(decoder.IsFailed());
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(px[size_t(i) * 4 + c], rgb.GetImageData()[i * 3 + c]);

    Image argb(1, 1, kTexFormatARGB32);
    const uint8_t value[4] = {40, 10, 20, 30};
    std::memcpy(argb.GetImageData(), value, 4);
    // Written into a folder of this process's own: two runs at once (a plain and a checked
    // build) would otherwise write and remove each other's file.
    std::string folder = (std::filesystem::temp_directory_path() / "imageloadingXXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/export.png";
    ASSERT_TRUE(WritePNGFile(argb, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[25], 6);
    PngDecoder back;
    back.OpenMemory(file.data(), file.size());
    uint8_t got[4] = {};
    back.Decode(got, 4, 0, kTexFormatRGBA32);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(got[2], 30);
    EXPECT_EQ(got[3], 40);
    EXPECT_FALSE(WritePNGFile(argb, "/nonexistent-folder/x/y.png"));
    EXPECT_FALSE(StoreScreenShotPNG(argb, "/nonexistent-folder/x/y.png"));
    EXPECT_EQ(log.Count("Failed to store screen shot (/nonexistent-folder/x/y.png)"), 1);
}

// PNG export of an image in each kind of format: a format the pixel blitter converts, one only the
// texel codec widens (RGB9e5) and those nothing converts. The file holds what the checked level
// blit gives (the reads' common rule), or the export fails; it never reports a file of pixels
// nobody converted.
TEST_F(ImageLoading, PngExportOfEveryKindOfFormatConvertsOrFails)
{
    const int32_t formats[] = {kTexFormatRGBA32,      kTexFormatRGB565, kTexFormatAlpha8, kTexFormatRGBAHalf,
                               kTexFormatRGB9e5Float, kTexFormatR16,    kTexFormatRG16,   kTexFormatR8,
                               kTexFormatYUY2};
    const int32_t w = 6;
    for (const int32_t format : formats)
    {
        SCOPED_TRACE("format " + std::to_string(format));
        // A view over bytes of its own, as a texture's level is seen (an Image of a format
        // without pixel writes has no data). Bytes below 0x40: finite halves; an RGB9e5 texel's
        // exponent byte is set high enough to give visible colour.
        const int32_t rowBytes = GetRowBytesFromWidthAndFormat(w, TextureFormat(format));
        std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes));
        for (int32_t i = 0; i < rowBytes; ++i)
            bytes[size_t(i)] = uint8_t((i * 37 + 11) & 0x3F);
        if (format == kTexFormatRGB9e5Float)
            for (int32_t x = 0; x < w; ++x)
                bytes[size_t(x) * 4 + 3] = uint8_t(0x80 + x * 3);
        const ImageReference image(w, 1, rowBytes, format, bytes.data());
        Image reference(w, 1, kTexFormatRGBA32);
        const bool converts = BlitLevelInto(reference, image, 0);
        dynamic_array<uint8_t> out(kMemTempAlloc);
        const bool encoded = EncodeImageToPNG(image, out);
        EXPECT_EQ(encoded, converts);
        if (!encoded || !converts)
            continue;
        PngDecoder decoder;
        decoder.OpenMemory(out.data(), out.size());
        ASSERT_EQ(decoder.GetWidth(), w);
        std::vector<uint8_t> px(size_t(w) * 4);
        decoder.Decode(px.data(), w * 4, 0, kTexFormatRGBA32);
        ASSERT_FALSE(decoder.IsFailed());
        const int channels = HasAlphaTextureFormat(format) ? 4 : 3;
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
            {
                EXPECT_EQ(px[size_t(x) * 4 + c], reference.GetImageData()[x * 4 + c]) << "pixel " << x << " channel " << c;
            }
    }
}

// A 1-bit grey PNG of the given sides (all black): a huge side compresses to KBs.
std::vector<uint8_t> OneBitPng(int32_t w, int32_t h)
{
    PngRecipe r;
    r.width = w;
    r.height = h;
    r.colorType = 0;
    r.bitDepth = 1;
    r.rows.assign(size_t((w + 7) / 8) * size_t(h), 0);
    return MakePng(r);
}

// A small JPEG whose frame header states other sides (the data then ends early).
std::vector<uint8_t> JpegStating(int32_t w, int32_t h)
{
    std::vector<uint8_t> rgb(16 * 16 * 3, 128);
    std::vector<uint8_t> jpeg = MakeJpeg(16, 16, rgb, 90);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            break;
        }
    return jpeg;
}

// Every picture a texture loads decodes within one bound of bytes, checked from the header: a
// 32 KB 1-bit PNG of 16384 x 16384 (within the texture's 16384 a side) peaked at 4.19 GB, kept
// 3.14 GB and held the main thread 5.7 s. Photos and pictures up to 8192 x 8192 still load.
TEST_F(ImageLoading, APictureIsBoundedByItsDecodedBytesFromItsHeader)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t width, height; // 0: refused (the error picture)
    };
    std::vector<uint8_t> photo = PatternPng(4096, 4096);
    const Case cases[] = {
        {"a 1-bit PNG of 16384 x 16384", OneBitPng(16384, 16384), 0, 0},
        {"a 1-bit PNG one column past 8192 x 8192", OneBitPng(8193, 8192), 0, 0},
        {"a 1-bit PNG of 16384 x 4097", OneBitPng(16384, 4097), 0, 0},
        {"a JPEG stating 16384 x 16384", JpegStating(16384, 16384), 0, 0},
        {"a JPEG stating 9000 x 8000", JpegStating(9000, 8000), 0, 0},
        {"a photo-sized PNG of 4096 x 4096", std::move(photo), 4096, 4096},
        {"a 1-bit PNG of 8192 x 8192", OneBitPng(8192, 8192), 8192, 8192},
        {"a 1-bit PNG of 16384 x 4096", OneBitPng(16384, 4096), 16384, 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        Texture2D* t = Make();
        const texture_tests::MeasuredLoad load = texture_tests::LoadImageMeasured(*t, c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(load.loaded);
        const size_t grown = load.grown;
        std::printf("[ pictures ] %s (%zu bytes): peak +%.1f MB, %.2f s\n", c.what, c.bytes.size(),
                    double(grown) / 1048576.0, load.seconds);
        if (c.width == 0)
        {
            ExpectErrorPicture(*t);
            EXPECT_LT(grown, size_t(64) << 20);
            EXPECT_TRUE(log.Contains("past the 256 MB a picture may take"));
        }
        else
        {
            EXPECT_EQ(t->GetDataWidth(), c.width);
            EXPECT_EQ(t->GetDataHeight(), c.height);
            EXPECT_FALSE(log.Contains("a picture may take"));
            // The picture's own 32-bit pixels and the decoder's rows, no more. Under a sanitizer
            // resident memory also holds its shadow of every page touched (several times the
            // picture under the thread sanitizer) and the freed blocks it keeps back, so only the
            // refusals above, which allocate nothing, are measured there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            EXPECT_LT(grown, size_t(c.width) * size_t(c.height) * 4 + (size_t(96) << 20));
#endif
        }
        // Let go before the next row is measured.
        const auto at = std::find(made.begin(), made.end(), t);
        texture_tests::DestroyTexture(*at);
        made.erase(at);
    }
}
} // namespace imageloading_tests
