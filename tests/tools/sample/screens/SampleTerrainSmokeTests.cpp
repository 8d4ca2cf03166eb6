// The client run headless over the sample terrain for 60 frames of its screen and on until the
// ball has rolled into its hollow: it ends with status 0, no terrain, tree, detail or collider
// message reaches the log (engine lines carry no script prefix), the ball rests on the terrain
// collider (its centre a radius above the hollow's floor, some 5.4 below the scene's ground), and
// the screen's capture shows drawn patches across the lower view (grass, with green above red and
// blue) and the far hills' rock at their crest.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace sampleterrainsmoke_detail
{
struct Mean
{
    double r = 0, g = 0, b = 0;
};

Mean MeanOf(const samplescreenpng::Picture& p, double x0, double y0, double x1, double y1)
{
    Mean m;
    long n = 0;
    for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
        for (int x = int(x0 * p.width); x < int(x1 * p.width); ++x)
        {
            const unsigned char* px = p.At(x, y);
            m.r += px[0];
            m.g += px[1];
            m.b += px[2];
            ++n;
        }
    if (n > 0)
    {
        m.r /= double(n);
        m.g /= double(n);
        m.b /= double(n);
    }
    return m;
}

// Engine log lines (no "HH:MM:SS.mmm [frame] " script prefix) about the terrain's parts.
std::string TerrainMessages(const std::string& output)
{
    const std::regex scripted("^[0-9]+:[0-9]+:[0-9]+\\.[0-9]+ \\[[0-9]+\\] ");
    const std::regex terrain("terrain|tree|detail|splat|alphamap|heightmap|base ?map|billboard|prototype|collider|height ?field",
                             std::regex::icase);
    std::istringstream lines(output);
    std::string line, found;
    while (std::getline(lines, line))
        if (!std::regex_search(line, scripted) && std::regex_search(line, terrain))
            found += line + "\n";
    return found;
}
} // namespace sampleterrainsmoke_detail

TEST(SampleTerrainSmoke, SixtyFramesOverTheTerrainDrawItsPatchesWithoutTerrainMessagesAndTheBallRests)
{
    namespace d = sampleterrainsmoke_detail;
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0)
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const testsupport::ProcessResult run =
        sampleheadless::RunClient(home, "-sample-screen Terrain -sample-capture -capture-framerate 30 -quit-after-frames 480");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SampleTerrain: 60 frames over the terrain"), std::string::npos) << run.output;
    EXPECT_EQ(d::TerrainMessages(run.output), "");
    std::smatch rest;
    ASSERT_TRUE(std::regex_search(run.output, rest,
                                  std::regex("SampleTerrain: ball rests at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+), ([0-9.]+) nearer")))
        << run.output;
    EXPECT_NEAR(std::stod(rest[2].str()), -4.8, 0.15) << "on the collider, not fallen through";
    EXPECT_GT(std::stod(rest[4].str()), 2.0) << "rolled down towards the camera";

    samplescreenpng::Picture picture;
    ASSERT_TRUE(samplescreenpng::ReadPng(home.Root() + "/Documents/screen_Terrain.png", picture)) << run.output;
    // Eight columns by three rows of the lower view: every cell a grass patch.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 8; ++column)
        {
            const double x0 = column / 8.0, y0 = 0.66 + row * 0.1;
            const d::Mean m = d::MeanOf(picture, x0, y0, x0 + 0.125, y0 + 0.1);
            EXPECT_TRUE(m.g > m.r + 25 && m.g > m.b + 40 && m.g < 190)
                << "cell " << column << ", " << row << ": " << m.r << " " << m.g << " " << m.b;
        }
    // The hills' crest on the right: rock, red above green above blue, darker than the sky above
    // it (below the caption's band).
    const d::Mean crest = d::MeanOf(picture, 0.85, 0.385, 0.95, 0.40);
    const d::Mean sky = d::MeanOf(picture, 0.85, 0.28, 0.95, 0.33);
    EXPECT_TRUE(crest.r > crest.g && crest.g > crest.b) << crest.r << " " << crest.g << " " << crest.b;
    EXPECT_LT(crest.r + crest.g + crest.b + 150, sky.r + sky.g + sky.b);
}
