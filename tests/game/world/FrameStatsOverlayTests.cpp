// The frame statistics overlay on the world tests' world: off outside debug builds until the
// command word arrives, one report per interval with whole frames per second and both counters
// reset, the scripts' figure in whole MB, and no report without the scripts' figure.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include "game/world/FrameStatsOverlay.h"
#include "platform/managed/Format.h"
#include "tests/game/world/WorldTestSupport.h"

namespace framestatsoverlaytests
{
using VelmoraGame::FrameStatsOverlay;

class FrameStatsOverlayTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    FrameStatsOverlayTest()
    {
        FrameStatsOverlay::visible = false;
        FrameStatsOverlay::DebugBuildSource() = [this] { return debugBuild; };
        FrameStatsOverlay::ScriptMemorySource() = [this](double& count) {
            count = scriptCount;
            return scriptReadable;
        };
        overlay = Add<FrameStatsOverlay>(Make("stats"));
        Frame(0.125); // Start
        overlay->frames = 0;
        overlay->accumulated = 0.0f;
    }
    ~FrameStatsOverlayTest() override
    {
        FrameStatsOverlay::visible = false;
        FrameStatsOverlay::DebugBuildSource() = nullptr;
        FrameStatsOverlay::ScriptMemorySource() = nullptr;
    }
    bool debugBuild = false;
    bool scriptReadable = true;
    double scriptCount = 12999.0;
    FrameStatsOverlay* overlay = nullptr;
};

TEST_F(FrameStatsOverlayTest, OffUntilTheCommandWordOutsideDebugBuilds)
{
    Frames(10, 0.125);
    EXPECT_EQ(overlay->frames, 0);
    EXPECT_TRUE(overlay->lastText.empty());
    FrameStatsOverlay::SetOverlayCommandUtf8("something else");
    EXPECT_FALSE(FrameStatsOverlay::visible);
    FrameStatsOverlay::SetOverlayCommand(managed::String::NewUTF8(FrameStatsOverlay::kCommandWord).Get());
    EXPECT_TRUE(FrameStatsOverlay::visible);
    Frames(3, 0.125);
    EXPECT_EQ(overlay->frames, 3);
    // Any other word switches it off again.
    FrameStatsOverlay::SetOverlayCommand(nullptr);
    EXPECT_FALSE(FrameStatsOverlay::visible);
    Frames(3, 0.125);
    EXPECT_EQ(overlay->frames, 3);
}

TEST_F(FrameStatsOverlayTest, OneWholeNumberReportPerIntervalWithCountersReset)
{
    debugBuild = true;
    // Eight frames of 0.125 s make exactly the interval: not yet past it.
    Frames(8, 0.125);
    EXPECT_EQ(overlay->frames, 8);
    EXPECT_TRUE(overlay->lastText.empty());
    Frame(0.125);
    EXPECT_EQ(overlay->frames, 0);
    EXPECT_EQ(overlay->accumulated, 0.0f);
    EXPECT_EQ(overlay->fps, 8.0f); // floor(9 / 1.125)
    std::smatch m;
    ASSERT_TRUE(std::regex_match(overlay->lastText, m, std::regex("8 FPS  engine ([0-9]+) MB  lua 12 MB")))
        << overlay->lastText;
    // Uneven frames: 7 frames over 1.05 s give 6 (6.67 floored).
    scriptCount = 2500.0;
    Frames(6, 0.125);
    Frame(0.3);
    EXPECT_EQ(overlay->fps, 6.0f);
    EXPECT_EQ(overlay->lastText.substr(0, 6), "6 FPS ");
    EXPECT_NE(overlay->lastText.find("lua 2 MB"), std::string::npos) << overlay->lastText;
}

TEST_F(FrameStatsOverlayTest, WithoutTheScriptsFigureTheCountersResetAndNothingIsShown)
{
    debugBuild = true;
    scriptReadable = false;
    Frames(9, 0.125);
    EXPECT_EQ(overlay->frames, 0);
    EXPECT_TRUE(overlay->lastText.empty());
}

TEST(FrameStatsOverlayFormat, PlaceholdersInAnyOrder)
{
    EXPECT_EQ(FrameStatsOverlay::FormatReport(FrameStatsOverlay::kFormat, 60, 120, 7, "lua"),
              "60 FPS  engine 120 MB  lua 7 MB");
    EXPECT_EQ(FrameStatsOverlay::FormatReport("{3}:{2}:{1}:{0} {4} {", 1, 2, 3, "x"), "x:3:2:1 {4} {");
}
} // namespace framestatsoverlaytests
