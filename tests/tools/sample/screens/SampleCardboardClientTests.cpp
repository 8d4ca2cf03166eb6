// The client started on the sample with "-vrmode cardboard", headless: the built-in cardboard
// device over the SDK stand-in (libquarngvr.so, loaded with dlopen) takes the first scene's
// stereo camera; both eyes are drawn into the swap chain's images and the stand-in's submit draws
// them through the lens distortion into the window, which the client captures
// ("-sample-capture"). Read back with libpng: each half shows the scene (the sky at its top,
// the ground below its centre), the barrel leaves the outer corners black, and the halves are
// the same view seen from two eyes (their sky rows match; the scene differs by a few pixels of
// parallax at most).
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace samplecardboardclient_detail
{
using samplescreenpng::Picture;
using samplescreenpng::ReadPng;

struct Mean
{
    double r = 0, g = 0, b = 0;
};
// The mean colour of a region in fractions of the picture (top-down).
Mean MeanOf(const Picture& p, double left, double top, double right, double bottom)
{
    Mean m;
    int n = 0;
    for (int y = int(top * p.height); y < int(bottom * p.height); ++y)
        for (int x = int(left * p.width); x < int(right * p.width); ++x)
        {
            const unsigned char* c = p.At(x, y);
            m.r += c[0];
            m.g += c[1];
            m.b += c[2];
            ++n;
        }
    if (n > 0)
    {
        m.r /= n;
        m.g /= n;
        m.b /= n;
    }
    return m;
}

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace samplecardboardclient_detail

TEST(SampleCardboardClient, TheFirstSceneIsShownAsTwoDistortedEyeViews)
{
    namespace d = samplecardboardclient_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "the sample is not built";
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run =
        sampleheadless::RunClient(home, "-vrmode cardboard -sample-capture -capture-framerate 30 -quit-after-frames 240");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleScreens: captured World true"), std::string::npos) << run.output;
    // The stereo stack draws into the device's eye textures, whose framebuffers are complete.
    EXPECT_EQ(run.output.find("Unknown camera stack stereo target type"), std::string::npos);
    EXPECT_EQ(run.output.find("OPENGL NATIVE PLUG-IN ERROR"), std::string::npos);
    EXPECT_EQ(run.output.find("Cannot create VR device"), std::string::npos);
    // The headset sets the field of view: neither the game's cameras nor the sample's window fit
    // ask for another one.
    EXPECT_EQ(run.output.find("Cannot set field of view"), std::string::npos) << run.output;

    d::Picture picture;
    ASSERT_TRUE(d::ReadPng(home.Root() + "/Documents/screen_World.png", picture));
    ASSERT_GT(picture.width, 64);
    ASSERT_GT(picture.height, 64);
    for (int eye = 0; eye < 2; ++eye)
    {
        const double x0 = eye * 0.5;
        const std::string which = eye == 0 ? "left eye" : "right eye";
        // The barrel pulls the image in: the outer corners of each half stay black.
        for (const d::Mean& corner : {d::MeanOf(picture, x0, 0.0, x0 + 0.01, 0.01),
                                      d::MeanOf(picture, x0 + 0.49, 0.0, x0 + 0.5, 0.01),
                                      d::MeanOf(picture, x0, 0.99, x0 + 0.01, 1.0),
                                      d::MeanOf(picture, x0 + 0.49, 0.99, x0 + 0.5, 1.0)})
            EXPECT_LE(corner.r + corner.g + corner.b, 3 * 8.0) << which << " corner";
        // The scene: the pale sky at the top, the green ground below the centre.
        const d::Mean sky = d::MeanOf(picture, x0 + 0.15, 0.08, x0 + 0.35, 0.12);
        EXPECT_GT(sky.r + sky.g + sky.b, 3 * 120.0) << which << " sky";
        const d::Mean ground = d::MeanOf(picture, x0 + 0.2, 0.8, x0 + 0.3, 0.85);
        EXPECT_GT(ground.g, ground.r + 20.0) << which << " ground";
        EXPECT_GT(ground.g, ground.b + 10.0) << which << " ground";
    }
    // Both halves show the same view from two eyes.
    const d::Mean leftSky = d::MeanOf(picture, 0.15, 0.08, 0.35, 0.12);
    const d::Mean rightSky = d::MeanOf(picture, 0.65, 0.08, 0.85, 0.12);
    EXPECT_NEAR(leftSky.r, rightSky.r, 6.0);
    EXPECT_NEAR(leftSky.g, rightSky.g, 6.0);
    EXPECT_NEAR(leftSky.b, rightSky.b, 6.0);
    const d::Mean leftScene = d::MeanOf(picture, 0.1, 0.2, 0.4, 0.8);
    const d::Mean rightScene = d::MeanOf(picture, 0.6, 0.2, 0.9, 0.8);
    EXPECT_NEAR(leftScene.r, rightScene.r, 12.0);
    EXPECT_NEAR(leftScene.g, rightScene.g, 12.0);
    EXPECT_NEAR(leftScene.b, rightScene.b, 12.0);
}
