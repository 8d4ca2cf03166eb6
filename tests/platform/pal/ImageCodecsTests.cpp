#include "platform/pal/Image.h"
#include "platform/pal/ImageCodecs.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace imagecodecstests
{
// Left half red, right half blue, with a green top-left pixel block so orientation shows.
std::vector<uint8_t> TwoColourPixels(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    return rgba;
}

void ExpectNear(const pal::Image& image, int x, int y, int r, int g, int b, int tolerance = 24)
{
    const uint8_t* p = &image.Pixels()[(size_t(y) * image.PixelWidth() + x) * 4];
    EXPECT_NEAR(p[0], r, tolerance) << x << "," << y;
    EXPECT_NEAR(p[1], g, tolerance) << x << "," << y;
    EXPECT_NEAR(p[2], b, tolerance) << x << "," << y;
}

std::string Bytes(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

class ImageCodecsTest : public ::testing::Test
{
protected:
    std::string PathOf(const char* name) { return folders.Root() + "/" + name; }
    pal::TemporaryFolders folders;
    pal::RecordingLog log;
};

TEST_F(ImageCodecsTest, JpegRoundTripKeepsSizeAndColoursAndQualityChangesTheSize)
{
    std::vector<uint8_t> pixels = TwoColourPixels(64, 32);
    std::vector<uint8_t> best, rough;
    ASSERT_TRUE(pal::EncodeJPEG(pixels.data(), 64, 32, 1.0, &best));
    ASSERT_TRUE(pal::EncodeJPEG(pixels.data(), 64, 32, 0.1, &rough));
    EXPECT_LT(rough.size(), best.size());
    WriteTextFile(PathOf("a.jpg"), Bytes(best));
    std::shared_ptr<pal::Image> image = pal::LoadImageFile(PathOf("a.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(64, image->PixelWidth());
    EXPECT_EQ(32, image->PixelHeight());
    ExpectNear(*image, 4, 16, 255, 0, 0);
    ExpectNear(*image, 60, 16, 0, 0, 255);
    EXPECT_EQ(255, image->Pixels()[3]);
}

// Editors and print workflows save CMYK JPEGs (inks stored inverted, with the Adobe marker): the
// library converts no inks to colour, so they are converted here as each colour being what the
// black leaves less its ink's share of it.
TEST_F(ImageCodecsTest, ACmykJpegLoadsInItsColours)
{
    // Left half red (no cyan, full magenta and yellow), right half blue (full cyan and magenta),
    // a bottom band half black.
    std::vector<uint8_t> inks;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint8_t notBlack = y < 24 ? 255 : 128;
            if (x < 32)
                inks.insert(inks.end(), {255, 0, 0, notBlack});
            else
                inks.insert(inks.end(), {0, 0, 255, notBlack});
        }
    WriteTextFile(PathOf("inks.jpg"), Bytes(imagefile_tests::MakeInkJpeg(64, 32, inks, 95)));
    std::shared_ptr<pal::Image> image = pal::LoadImageFile(PathOf("inks.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(64, image->PixelWidth());
    EXPECT_EQ(32, image->PixelHeight());
    ExpectNear(*image, 8, 8, 255, 0, 0, 8);
    ExpectNear(*image, 56, 8, 0, 0, 255, 8);
    ExpectNear(*image, 8, 28, 128, 0, 0, 8);
    ExpectNear(*image, 56, 28, 0, 0, 128, 8);
    EXPECT_EQ(255, image->Pixels()[3]);
}

TEST_F(ImageCodecsTest, PngAndJpegFilesAreToldApartBySignature)
{
    std::vector<uint8_t> pixels = TwoColourPixels(8, 8);
    std::vector<uint8_t> png, jpeg;
    ASSERT_TRUE(pal::EncodePNG(pixels.data(), 8, 8, &png));
    ASSERT_TRUE(pal::EncodeJPEG(pixels.data(), 8, 8, 1.0, &jpeg));
    // Extensions lie on purpose: the content decides.
    WriteTextFile(PathOf("png.jpg"), Bytes(png));
    WriteTextFile(PathOf("jpeg.png"), Bytes(jpeg));
    std::shared_ptr<pal::Image> fromPng = pal::LoadImageFile(PathOf("png.jpg"));
    std::shared_ptr<pal::Image> fromJpeg = pal::LoadImageFile(PathOf("jpeg.png"));
    ASSERT_TRUE(fromPng);
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(pixels, fromPng->Pixels());
    EXPECT_EQ(8, fromJpeg->PixelWidth());
}

TEST_F(ImageCodecsTest, DamagedMissingOversizedAndForeignFilesGiveNoImage)
{
    std::vector<uint8_t> pixels = TwoColourPixels(100, 100);
    std::vector<uint8_t> png, jpeg;
    ASSERT_TRUE(pal::EncodePNG(pixels.data(), 100, 100, &png));
    ASSERT_TRUE(pal::EncodeJPEG(pixels.data(), 100, 100, 0.9, &jpeg));
    WriteTextFile(PathOf("cut.jpg"), Bytes(jpeg).substr(0, jpeg.size() / 3));
    WriteTextFile(PathOf("cut.png"), Bytes(png).substr(0, png.size() / 2));
    std::string garbled = Bytes(jpeg);
    for (size_t i = 20; i < garbled.size(); i += 7)
        garbled[i] = char(0xFF);
    WriteTextFile(PathOf("garbled.jpg"), garbled);
    WriteTextFile(PathOf("text.png"), "hello, not a picture");
    WriteTextFile(PathOf("empty.png"), "");
    WriteTextFile(PathOf("big.png"), Bytes(png));
    WriteTextFile(PathOf("big.jpg"), Bytes(jpeg));

    struct Case
    {
        const char* name;
        int64_t cap;
    };
    const Case cases[] = {{"cut.jpg", pal::kMaxDecodedPixels},     {"cut.png", pal::kMaxDecodedPixels},
                          {"garbled.jpg", pal::kMaxDecodedPixels}, {"text.png", pal::kMaxDecodedPixels},
                          {"empty.png", pal::kMaxDecodedPixels},   {"missing.png", pal::kMaxDecodedPixels},
                          {"big.png", 9999},                       {"big.jpg", 9999}};
    for (const Case& c : cases)
    {
        size_t before = log.Lines().size();
        EXPECT_FALSE(pal::LoadImageFile(PathOf(c.name), c.cap)) << c.name;
        EXPECT_GT(log.Lines().size(), before) << c.name << " failed without a log line";
    }
    // Exactly at the cap is still a picture.
    EXPECT_TRUE(pal::LoadImageFile(PathOf("big.png"), 10000));
    EXPECT_TRUE(pal::LoadImageFile(PathOf("big.jpg"), 10000));
    EXPECT_EQ(int64_t(8192) * 8192, pal::kMaxDecodedPixels);
}

// The bound is one of decoded bytes, as for every picture reader: an 8192 x 8192 picture (256 MB
// of RGBA8) loads, where 64 million pixels refused it; a side past 8192 is refused from the header.
// A 1-bit grey PNG of all-black rows, written chunk by chunk: a huge side compresses to KBs.
std::string OneBitPng(uint32_t width, uint32_t height)
{
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((data.size() >> shift) & 0xFF));
        const std::string body = std::string(type, 4) + data;
        out += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((crc >> shift) & 0xFF));
    };
    std::string header;
    for (uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(char((side >> shift) & 0xFF));
    header.append("\x01\0\0\0\0", 5);
    const std::string raw(size_t((width + 7) / 8 + 1) * height, '\0');
    uLongf packed = compressBound(uLong(raw.size()));
    std::string data(packed, '\0');
    compress2(reinterpret_cast<Bytef*>(&data[0]), &packed, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 1);
    data.resize(packed);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", data);
    chunk(out, "IEND", "");
    return out;
}

TEST_F(ImageCodecsTest, APictureOfTheBoundsSizeLoadsAndASidePastItIsRefused)
{
    for (uint32_t height : {8192u, 8193u})
    {
        SCOPED_TRACE(height);
        WriteTextFile(PathOf("bound.png"), OneBitPng(8192, height));
        std::shared_ptr<pal::Image> image = pal::LoadImageFile(PathOf("bound.png"));
        if (height == 8192)
        {
            ASSERT_TRUE(image);
            EXPECT_EQ(8192, image->PixelWidth());
            EXPECT_EQ(8192, image->PixelHeight());
        }
        else
            EXPECT_FALSE(image);
    }
}

// A header's sides are each up to 32 bits: their product can pass a signed 64-bit range, so the
// sides are refused on their own before the pixel count is formed (sanitizer builds trap otherwise).
// A progressive JPEG keeps every coefficient while it decodes (six bytes a pixel at full colour
// resolution): within the pixel bound, a file of a few hundred KB held that much beside its
// pixels. The library's memory is what the pixels leave of the bound; a baseline one decodes.
TEST_F(ImageCodecsTest, AProgressiveJpegsCoefficientsStayWithinWhatItsPixelsLeaveOfTheBound)
{
    struct Row
    {
        const char* what;
        int width, height;
        bool progressive, decodes;
    };
    const Row rows[] = {
        {"8192 x 4096 progressive: 192 MiB of coefficients beside 128 MiB of pixels", 8192, 4096, true, false},
        {"8192 x 4096 baseline", 8192, 4096, false, true},
        {"2048 x 2048 progressive", 2048, 2048, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> file = imagefile_tests::MakeFlatJpeg(row.width, row.height, row.progressive);
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;
        EXPECT_EQ(pal::DecodeJPEG(file.data(), file.size(), "picture", pal::kMaxDecodedPixels, &width, &height, &rgba),
                  row.decodes);
        if (row.decodes)
        {
            ASSERT_EQ(rgba.size(), size_t(row.width) * row.height * 4);
            EXPECT_NEAR(rgba[0], 128, 2);
        }
    }
}

TEST_F(ImageCodecsTest, PngHeaderSidesBeyondTheMaximumAreRefusedBeforeTheirProduct)
{
    struct Case
    {
        uint32_t width, height;
        const char* line;
    };
    const Case cases[] = {
        {4160784032u, 2684880384u, "4160784032x2684880384 pixels is more than allowed"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "4294967295x4294967295 pixels is more than allowed"},
        {8193u, 1u, "8193x1 pixels is more than allowed"},
        {1u, 8193u, "1x8193 pixels is more than allowed"},
    };
    for (const Case& c : cases)
    {
        std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (uint32_t side : {c.width, c.height})
            for (int shift = 24; shift >= 0; shift -= 8)
                header.push_back(char((side >> shift) & 0xFF));
        header.append("\x08\x06\0\0\0\0\0\0\0", 9);
        WriteTextFile(PathOf("sides.png"), header);
        size_t before = log.Lines().size();
        EXPECT_FALSE(pal::LoadImageFile(PathOf("sides.png"), pal::kMaxDecodedPixels)) << c.line;
        std::vector<pal::RecordingLog::Line> lines = log.Lines();
        ASSERT_EQ(before + 1, lines.size()) << c.line;
        EXPECT_NE(std::string::npos, lines.back().message.find(c.line)) << lines.back().message;
    }
}

TEST_F(ImageCodecsTest, StretchFillsTheWholeSquareWhateverTheShape)
{
    std::shared_ptr<pal::Image> wide = pal::Image::FromPixels(40, 10, TwoColourPixels(40, 10));
    ASSERT_TRUE(wide);
    std::shared_ptr<pal::Image> square = pal::StretchImage(*wide, 16, 16);
    ASSERT_TRUE(square);
    EXPECT_EQ(16, square->PixelWidth());
    EXPECT_EQ(16, square->PixelHeight());
    // Stretched, not cropped: both colours reach the edges on every row.
    ExpectNear(*square, 0, 0, 255, 0, 0, 0);
    ExpectNear(*square, 15, 15, 0, 0, 255, 0);
    ExpectNear(*square, 0, 15, 255, 0, 0, 0);
    EXPECT_FALSE(pal::StretchImage(*wide, 0, 16));
}

TEST_F(ImageCodecsTest, CentredSquareTakesTheMiddleOfWideAndTallPictures)
{
    // A wide picture: columns 0..9 red, 10..29 green, 30..39 blue; the middle 20x20 is green.
    std::vector<uint8_t> rgba(40 * 20 * 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * 40 + x) * 4];
            p[0] = x < 10 ? 255 : 0;
            p[1] = x >= 10 && x < 30 ? 255 : 0;
            p[2] = x >= 30 ? 255 : 0;
            p[3] = 255;
        }
    std::shared_ptr<pal::Image> wide = pal::Image::FromPixels(40, 20, rgba);
    std::shared_ptr<pal::Image> square = pal::CentredSquareImage(*wide);
    ASSERT_TRUE(square);
    EXPECT_EQ(20, square->PixelWidth());
    EXPECT_EQ(20, square->PixelHeight());
    for (size_t i = 0; i < square->Pixels().size(); i += 4)
        ASSERT_EQ(255, square->Pixels()[i + 1]) << "pixel " << i / 4 << " is not from the middle";

    // A tall picture: the rows in the middle.
    std::vector<uint8_t> tallPixels(3 * 9 * 4, 0);
    for (int y = 3; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            tallPixels[(size_t(y) * 3 + x) * 4] = 200;
    std::shared_ptr<pal::Image> tall = pal::CentredSquareImage(*pal::Image::FromPixels(3, 9, tallPixels));
    ASSERT_TRUE(tall);
    EXPECT_EQ(3, tall->PixelHeight());
    for (size_t i = 0; i < tall->Pixels().size(); i += 4)
        EXPECT_EQ(200, tall->Pixels()[i]);
}
} // namespace imagecodecstests
