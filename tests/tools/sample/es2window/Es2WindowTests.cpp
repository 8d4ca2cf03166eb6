// The OpenGL ES 2 device (MESA_GLES_VERSION_OVERRIDE=2.0 keeps the context to what API 2 has)
// shows its picture in the X window, on the direct and on the threaded device: the client run
// as ./run.sh runs it under Xvfb (es2window.sh), and the X window itself captured (what a
// person sees, not the client's own capture) once the showcase runs: the World screen's ground
// shows in its colour where it lies, which a black or undrawn window does not, and the shiny
// sphere the walls its probe captured.
#include "tests/support/ProcessRun.h"
#include "tests/tools/sample/SampleMarkers.h"
#include "tests/tools/sample/screens/ScreenCapturePng.h"
#include "tests/tools/sample/runsh/RunShSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace es2windowtests_detail
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Skip(std::string* why)
{
    struct stat info;
    if (stat((std::string(QUARN_SAMPLE_FOLDER) + "/Data").c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        *why = std::string("no sample project at ") + QUARN_SAMPLE_FOLDER;
        return true;
    }
    for (const char* tool : {"xvfb-run", "xdotool", "import"})
        if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) != 0)
        {
            *why = std::string(tool) + " is not installed (scripts/install-deps.sh installs it): skipped";
            return true;
        }
    return false;
}

void ExpectThePictureInTheWindow(const std::string& mode)
{
    std::string why;
    if (Skip(&why))
        GTEST_SKIP() << why;
    const std::string work = std::string(QUARN_ES2WINDOW_WORK) + "/" + mode;
    const testsupport::ProcessResult driver = testsupport::RunProcess(
        "MESA_GLES_VERSION_OVERRIDE=2.0 timeout -k 10 " + std::to_string(QUARN_ES2WINDOW_SECONDS) +
        " xvfb-run -a -s '-screen 0 1400x800x24' sh '" + std::string(QUARN_ES2WINDOW_DRIVER) + "' '" + work + "' '" +
        QUARN_CLIENT_PATH + "' '" + QUARN_SAMPLE_FOLDER + "' '" + QUARN_RUNSH_FRAMES + "' " + mode + " 2>&1");
    const std::string log = ReadFile(work + "/client.log");
    ASSERT_EQ(driver.status, 0) << driver.output << "\n--- the client's log:\n" << log;
    EXPECT_EQ(ReadFile(work + "/status"), "0\n") << "the client's exit\n" << log;
    const size_t created = log.find("Creating OpenGL ES 2.0 graphics device");
    ASSERT_NE(created, std::string::npos) << log;
    // The API 3 context the start tries first is not there on this device: that is no fault, so
    // the start logs no engine error or warning entry (each carries its "(Filename: " line).
    EXPECT_EQ(log.substr(0, created).find("(Filename: "), std::string::npos) << log.substr(0, created);
    // No owner, assertion or error line: the API 2 start asks the context things the API 3 one
    // does not (its extensions), and with a render thread only that thread may ask.
    runshsupport::ExpectNoFaults(log);
    if (mode == "threaded")
        EXPECT_NE(log.find("threaded=1"), std::string::npos) << log;
    samplescreenpng::Picture picture;
    ASSERT_TRUE(samplescreenpng::ReadPng(work + "/window.png", picture));
    EXPECT_EQ(picture.width, 1334);
    EXPECT_EQ(picture.height, 750);
    std::string what;
    EXPECT_TRUE(samplemarkers::Shows(picture, samplemarkers::showcase::kGroundInWindow, &what)) << what;
    // The shiny sphere shows the walls its realtime probe captured (API 2 copies the capture into
    // the probe's texture through a framebuffer; without it the sphere was black).
    EXPECT_TRUE(samplemarkers::Shows(picture, samplemarkers::showcase::kShinySphereRed, &what)) << what;
    EXPECT_TRUE(samplemarkers::Shows(picture, samplemarkers::showcase::kShinySphereBlue, &what)) << what;
    // Nothing of the picture is left out: a window that shows only part of it, or an empty
    // window surface, is mostly black.
    size_t black = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        black += (picture.rgb[i] < 8 && picture.rgb[i + 1] < 8 && picture.rgb[i + 2] < 8) ? 1 : 0;
    EXPECT_LT(black * 10, picture.rgb.size() / 3) << black << " black pixels of " << picture.rgb.size() / 3;
}
} // namespace es2windowtests_detail

TEST(Es2Window, TheDirectDeviceShowsThePictureInTheXWindow)
{
    es2windowtests_detail::ExpectThePictureInTheWindow("direct");
}

TEST(Es2Window, TheThreadedDeviceShowsThePictureInTheXWindow)
{
    es2windowtests_detail::ExpectThePictureInTheWindow("threaded");
}
