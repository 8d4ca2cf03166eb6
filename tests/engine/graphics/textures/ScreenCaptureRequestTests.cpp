#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <string>
#include "engine/core/containers/String.h"
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/object/ModuleInterfaces.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace screencapturerequest_tests
{
std::string& Folder()
{
    static std::string folder;
    return folder;
}

core::string TestFolder()
{
    return core::string(Folder().c_str());
}

class ScreenCaptureRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder() = "/data/Documents";
        SetScreenCaptureDocumentsFolderFunction(&TestFolder);
        Clear();
    }
    void TearDown() override
    {
        Clear();
        SetScreenCaptureDocumentsFolderFunction(nullptr);
        SetICaptureScreenshot(nullptr);
    }
    static void Clear()
    {
        free(gCaptureScreenshotPath);
        gCaptureScreenshotPath = nullptr;
        gCaptureScreenshotSuperSize = 0;
    }
    graphics_tests::GfxLogCapture log;
};

TEST_F(ScreenCaptureRequest, PathsAreJoinedUnderDocuments)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/data/Documents", "shot.png", "/data/Documents/shot.png"},
        {"/data/Documents", "/shot.png", "/data/Documents/shot.png"},
        {"/data/Documents/", "/shot.png", "/data/Documents/shot.png"},
        {"/data/Documents/", "shot.png", "/data/Documents/shot.png"},
        {"/data/Documents", "", "/data/Documents"},
        {"/data/Documents", "sub/a..b.png", "/data/Documents/sub/a..b.png"},
    };
    for (const Case& c : cases)
    {
        Folder() = c.folder;
        SetScreenCaptureDocumentsFolderFunction(&TestFolder);
        RequestScreenCapture(core::string(c.name), 1);
        ASSERT_NE(gCaptureScreenshotPath, nullptr) << c.name;
        EXPECT_STREQ(gCaptureScreenshotPath, c.expected) << c.folder << " + " << c.name;
    }
}

TEST_F(ScreenCaptureRequest, SuperSizeIsClamped)
{
    const int32_t cases[][2] = {{-3, 0}, {0, 0}, {1, 1}, {16, 16}, {17, 16}, {INT_MAX, 16}, {INT_MIN, 0}};
    for (const auto& c : cases)
    {
        RequestScreenCapture(core::string("a.png"), c[0]);
        EXPECT_EQ(gCaptureScreenshotSuperSize, c[1]) << c[0];
    }
}

TEST_F(ScreenCaptureRequest, LaterRequestReplacesThePendingOne)
{
    InstallScreenCaptureInterface();
    ASSERT_NE(GetICaptureScreenshot(), nullptr);
    EXPECT_FALSE(GetICaptureScreenshot()->IsCaptureScreenshotPending());
    EXPECT_FALSE(IsScreenCapturePending());
    RequestScreenCapture(core::string("a.png"), 2);
    RequestScreenCapture(core::string("b.png"), 3);
    EXPECT_STREQ(gCaptureScreenshotPath, "/data/Documents/b.png");
    EXPECT_EQ(gCaptureScreenshotSuperSize, 3);
    EXPECT_TRUE(GetICaptureScreenshot()->IsCaptureScreenshotPending());
    // The capture step frees the path and clears it.
    Clear();
    EXPECT_FALSE(GetICaptureScreenshot()->IsCaptureScreenshotPending());
}

TEST_F(ScreenCaptureRequest, NamesLeavingDocumentsAreRefused)
{
    for (const char* name : {"../x.png", "a/../../x.png", "..", "/..", "a/.."})
    {
        log.Clear();
        RequestScreenCapture(core::string(name), 1);
        EXPECT_EQ(gCaptureScreenshotPath, nullptr) << name;
        EXPECT_EQ(log.Count(std::string("Screen shot name '") + name + "' leaves the Documents folder"), 1) << name;
    }
    // A refused name leaves an earlier request pending.
    RequestScreenCapture(core::string("keep.png"), 1);
    RequestScreenCapture(core::string("../lost.png"), 5);
    EXPECT_STREQ(gCaptureScreenshotPath, "/data/Documents/keep.png");
    EXPECT_EQ(gCaptureScreenshotSuperSize, 1);
    // Without a Documents folder nothing becomes pending (an absolute name is never taken as is).
    Clear();
    Folder().clear();
    SetScreenCaptureDocumentsFolderFunction(&TestFolder);
    RequestScreenCapture(core::string("/etc/x.png"), 1);
    EXPECT_EQ(gCaptureScreenshotPath, nullptr);
}
} // namespace screencapturerequest_tests
