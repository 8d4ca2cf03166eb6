// The sample's World screen run in the client with the threaded device in front of OpenGL ES
// (its render thread on, "-force-gfx-mt"), its capture compared with the direct device's: the
// picture is cut into cells and each cell's mean colour compared. The screen animates, so two
// direct runs first tell which cells hold still; those must match the threaded run's.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/screens/HeadlessClient.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace samplethreadedclienttests_detail
{
using samplescreenpng::Picture;

struct Run
{
    testsupport::ProcessResult process;
    Picture picture;
    bool captured = false;
};

// Each run's log holds no fault line (HeadlessClient.h).
Run RunWorld(const char* threading)
{
    pal::TemporaryFolders home;
    const std::string root = home.Root();
    Run run;
    run.process = sampleheadless::RunClient(home, "-sample-screen World -sample-capture -capture-framerate 30 -quit-after-frames 240 "
                                                  "-sample-quit-once-captured -skip-splash-screen " +
                                                      std::string(threading));
    run.captured = samplescreenpng::ReadPng(root + "/Documents/screen_World.png", run.picture);
    return run;
}

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Mean
{
    double c[3] = {0, 0, 0};
};
const int kCellsX = 16, kCellsY = 9;

std::vector<Mean> CellMeans(const Picture& p)
{
    std::vector<Mean> cells(size_t(kCellsX * kCellsY));
    for (int cy = 0; cy < kCellsY; ++cy)
        for (int cx = 0; cx < kCellsX; ++cx)
        {
            const int x0 = cx * p.width / kCellsX, x1 = (cx + 1) * p.width / kCellsX;
            const int y0 = cy * p.height / kCellsY, y1 = (cy + 1) * p.height / kCellsY;
            Mean& m = cells[size_t(cy * kCellsX + cx)];
            long n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++n)
                    for (int k = 0; k < 3; ++k)
                        m.c[k] += p.At(x, y)[k];
            for (int k = 0; k < 3; ++k)
                m.c[k] /= double(std::max(n, 1L));
        }
    return cells;
}

double Largest(const Mean& a, const Mean& b)
{
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d = std::max(d, std::abs(a.c[k] - b.c[k]));
    return d;
}
} // namespace samplethreadedclienttests_detail

TEST(SampleThreadedDeviceClient, TheWorldScreenDrawnThroughTheRenderThreadMatchesTheDirectDevice)
{
    namespace d = samplethreadedclienttests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    const d::Run direct = d::RunWorld("-force-gfx-direct");
    const d::Run again = d::RunWorld("-force-gfx-direct");
    const d::Run threaded = d::RunWorld("-force-gfx-mt");
    ASSERT_EQ(direct.process.status, 0) << direct.process.output;
    ASSERT_EQ(again.process.status, 0) << again.process.output;
    ASSERT_EQ(threaded.process.status, 0) << threaded.process.output;
    EXPECT_EQ(direct.process.output.find("creating device client"), std::string::npos);
    ASSERT_NE(threaded.process.output.find("GfxDevice: creating device client; threaded=1"), std::string::npos)
        << "the threaded device runs in front of OpenGL ES\n"
        << threaded.process.output;
    EXPECT_NE(threaded.process.output.find("SampleScreens: captured World true"), std::string::npos)
        << threaded.process.output;
    ASSERT_TRUE(direct.captured && again.captured && threaded.captured) << threaded.process.output;
    ASSERT_EQ(threaded.picture.width, direct.picture.width);
    ASSERT_EQ(threaded.picture.height, direct.picture.height);

    const std::vector<d::Mean> a = d::CellMeans(direct.picture), b = d::CellMeans(again.picture),
                               t = d::CellMeans(threaded.picture);
    // The cells two direct runs agree on; a few of them still animate at the threaded run's
    // own pace (its frames take their own time), so a small share may differ.
    size_t still = 0, differing = 0;
    double total = 0;
    std::string report;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (d::Largest(a[i], b[i]) > 6.0)
            continue; // animated between two direct runs
        ++still;
        const double difference = d::Largest(a[i], t[i]);
        total += difference;
        if (difference > 16.0)
        {
            ++differing;
            report += " (" + std::to_string(i % d::kCellsX) + "," + std::to_string(i / d::kCellsX) + ")";
        }
    }
    ASSERT_GT(still, 0u);
    EXPECT_LE(differing, still / 6) << differing << " of " << still << " cells unlike the direct device's:" << report;
    EXPECT_LE(total / double(still), 10.0) << "the mean difference of the still cells: " << total / double(still);
    EXPECT_GE(still, a.size() / 2) << "most of the screen holds still between runs";
}
