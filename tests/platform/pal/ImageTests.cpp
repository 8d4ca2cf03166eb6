#include "platform/pal/Image.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include "PalTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace image_tests
{
std::string PngOf(int width, int height, uint8_t red)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        rgba[i] = red;
        rgba[i + 3] = 255;
    }
    std::vector<uint8_t> png;
    EXPECT_TRUE(pal::EncodePNG(rgba.data(), width, height, &png));
    return std::string(png.begin(), png.end());
}

struct BundleImages : ::testing::Test
{
    pal::TemporaryFolders temp;
    pal::FakeMainBundle bundle;
    void Add(const std::string& file, const std::string& bytes)
    {
        std::string path = temp.Root() + "/Bundle/" + file;
        WriteTextFile(path, bytes);
        bundle.resources[file] = path;
    }
};

TEST_F(BundleImages, ScaleVariantsArePickedByTheScreenScaleAndFallBack)
{
    Add("Splash.png", PngOf(4, 2, 10));
    Add("Splash@2x.png", PngOf(8, 4, 20));
    struct Case
    {
        double screenScale;
        int width;
        double scale;
    };
    const Case cases[] = {{1.0, 4, 1.0}, {2.0, 8, 2.0}, {3.0, 8, 2.0}};
    for (const Case& c : cases)
    {
        auto image = pal::Image::Named(bundle, "Splash", c.screenScale);
        ASSERT_NE(image, nullptr) << c.screenScale;
        EXPECT_EQ(image->PixelWidth(), c.width);
        EXPECT_EQ(image->Scale(), c.scale);
        EXPECT_EQ(image->PointSize().width, 4.0);
    }
    Add("Splash@3x.png", PngOf(12, 6, 30));
    auto three = pal::Image::Named(bundle, "Splash.png", 3.0);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->PixelWidth(), 12);
    EXPECT_EQ(three->Pixels()[0], 30);
    EXPECT_EQ(pal::Image::Named(bundle, "Missing", 2.0), nullptr);
    EXPECT_EQ(pal::Image::Named(bundle, "", 2.0), nullptr);
}

TEST_F(BundleImages, CorruptTruncatedAndOversizedFilesGiveNoImageAndOneLogLine)
{
    std::string good = PngOf(3, 3, 99);
    std::string corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    corrupt[corrupt.size() / 2 + 1] ^= 0x5a;
    const std::pair<const char*, std::string> cases[] = {
        {"Truncated", good.substr(0, good.size() - 20)},
        {"Corrupt", corrupt},
        {"NotPng", "GIF89a not a png at all"},
        {"Empty", ""},
        {"Huge", PngOf(pal::Image::kMaxDimension + 1, 1, 1)},
    };
    for (const auto& c : cases)
    {
        Add(std::string(c.first) + ".png", c.second);
        pal::RecordingLog log;
        EXPECT_EQ(pal::Image::Named(bundle, c.first, 1.0), nullptr) << c.first;
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.first;
        EXPECT_EQ(lines[0].level, pal::LogLevel::kError);
        EXPECT_NE(lines[0].message.find(c.first), std::string::npos) << lines[0].message;
    }
    pal::RecordingLog quiet;
    Add("Good.png", good);
    auto image = pal::Image::Named(bundle, "Good", 1.0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Pixels()[0], 99);
    EXPECT_EQ(image->Pixels()[3], 255);
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST(Image, FromPixelsChecksTheSize)
{
    EXPECT_EQ(pal::Image::FromPixels(2, 2, std::vector<uint8_t>(15)), nullptr);
    EXPECT_EQ(pal::Image::FromPixels(0, 2, {}), nullptr);
    auto image = pal::Image::FromPixels(1, 1, {1, 2, 3, 4}, -1.0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Scale(), 1.0);
}
} // namespace image_tests
