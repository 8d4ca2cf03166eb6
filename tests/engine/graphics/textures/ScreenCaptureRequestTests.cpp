#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <string>
#include "engine/core/containers/String.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/ScreenCapture.h"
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

TEST_F(ScreenCaptureRequest, TheCaptureTakesTheRequestWholeAndALaterOneStaysPending)
{
    // The capture runs where the frame is presented (the render thread with a threaded device)
    // while scripts go on requesting on the main thread: it takes the path and size at once.
    char* path = nullptr;
    int32_t size = -1;
    EXPECT_FALSE(TakeScreenCaptureRequest(path, size));
    EXPECT_EQ(path, nullptr);
    RequestScreenCapture(core::string("first.png"), 4);
    ASSERT_TRUE(TakeScreenCaptureRequest(path, size));
    EXPECT_STREQ(path, "/data/Documents/first.png");
    EXPECT_EQ(size, 4);
    EXPECT_FALSE(IsScreenCapturePending()) << "taken";
    // Asked for while the first is being captured: the next capture's.
    RequestScreenCapture(core::string("second.png"), 2);
    EXPECT_TRUE(IsScreenCapturePending());
    EXPECT_STREQ(path, "/data/Documents/first.png") << "the taken path is the capture's own";
    free(path);
    ASSERT_TRUE(TakeScreenCaptureRequest(path, size));
    EXPECT_STREQ(path, "/data/Documents/second.png");
    EXPECT_EQ(size, 2);
    free(path);
    EXPECT_FALSE(IsScreenCapturePending());
    EndScreenCaptureRequest();
    EndScreenCaptureRequest();
    EXPECT_FALSE(IsScreenCaptureInFlight());
}

TEST_F(ScreenCaptureRequest, ATakenRequestIsInFlightUntilItsTakerEndsIt)
{
    // A script waiting on its capture asks "pending?" then "in flight?" from the main thread while
    // the presenting thread takes the request and writes its file: there is no moment between the
    // two states where the capture looks finished before its file is written.
    EXPECT_FALSE(IsScreenCaptureInFlight());
    RequestScreenCapture(core::string("shot.png"), 0);
    EXPECT_TRUE(IsScreenCapturePending());
    EXPECT_FALSE(IsScreenCaptureInFlight()) << "requested, not taken";
    char* path = nullptr;
    int32_t size = -1;
    ASSERT_TRUE(TakeScreenCaptureRequest(path, size));
    free(path);
    EXPECT_FALSE(IsScreenCapturePending());
    EXPECT_TRUE(IsScreenCaptureInFlight()) << "taken: in flight until its file is written";
    // A second request taken while the first is still written: in flight until both end.
    RequestScreenCapture(core::string("next.png"), 0);
    ASSERT_TRUE(TakeScreenCaptureRequest(path, size));
    free(path);
    EndScreenCaptureRequest();
    EXPECT_TRUE(IsScreenCaptureInFlight()) << "one of two ended";
    EndScreenCaptureRequest();
    EXPECT_FALSE(IsScreenCaptureInFlight());
    // An end without a taken request does not go below nothing.
    EndScreenCaptureRequest();
    RequestScreenCapture(core::string("third.png"), 0);
    ASSERT_TRUE(TakeScreenCaptureRequest(path, size));
    free(path);
    EXPECT_TRUE(IsScreenCaptureInFlight());
    EndScreenCaptureRequest();
    EXPECT_FALSE(IsScreenCaptureInFlight());
}

TEST_F(ScreenCaptureRequest, NamesLeavingDocumentsAreRefused)
{
    for (const char* name : {"../x.png", "a/../../x.png", "..", "/..", "a/.."})
    {
        log.Clear();
        RequestScreenCapture(core::string(name), 1);
        EXPECT_EQ(gCaptureScreenshotPath, nullptr) << name;
        EXPECT_EQ(log.Count(std::string("Failed to store screen shot (") + name + ")"), 1) << name;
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

// A super-sized capture's pass (c, r) of factor f moves the picture by (0.5 - c/f, 0.5 - r/f)
// pixels, so the passes sample the pixel at the offsets (c/f - 0.5, r/f - 0.5): through the translation of an orthographic projection, through the third column of
// a perspective one (divided by -z, the same shift in normalized device units).
TEST(ScreenCaptureSuperSize, PassesShiftThePictureBySubPixelSteps)
{
    const float w = 100.0f, h = 50.0f;
    Matrix4x4f ortho;
    ortho.SetOrtho(-2.0f, 2.0f, -1.0f, 1.0f, 0.1f, 10.0f);
    Matrix4x4f perspective;
    perspective.SetPerspective(60.0f, 2.0f, 0.1f, 10.0f);
    struct Case
    {
        int c, r, f;
        float moveX, moveY; // how far the picture moves, in pixels
    } cases[] = {
        {0, 0, 2, 0.5f, 0.5f}, {1, 0, 2, 0.0f, 0.5f}, {0, 1, 2, 0.5f, 0.0f},
        {1, 1, 2, 0.0f, 0.0f}, {3, 2, 4, -0.25f, 0.0f}, {0, 0, 16, 0.5f, 0.5f},
    };
    const Vector3f point(0.3f, -0.2f, -4.0f);
    auto ndc = [](const Matrix4x4f& m, const Vector3f& p, float& x, float& y) {
        const float cx = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
        const float cy = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
        const float cw = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
        x = cx / cw;
        y = cy / cw;
    };
    for (const Case& k : cases)
    {
        for (const bool isOrtho : {true, false})
        {
            const Matrix4x4f& base = isOrtho ? ortho : perspective;
            const Matrix4x4f moved = SuperSizeProjection(base, isOrtho, k.c, k.r, k.f, w, h);
            float x0, y0, x1, y1;
            ndc(base, point, x0, y0);
            ndc(moved, point, x1, y1);
            // NDC spans two units over the picture's pixels.
            EXPECT_NEAR((x1 - x0) * w * 0.5f, k.moveX, 1e-4f) << k.c << "," << k.r << " of " << k.f << (isOrtho ? " ortho" : " persp");
            EXPECT_NEAR((y1 - y0) * h * 0.5f, k.moveY, 1e-4f) << k.c << "," << k.r << " of " << k.f << (isOrtho ? " ortho" : " persp");
        }
    }
    // A camera without pixels keeps its projection.
    const Matrix4x4f kept = SuperSizeProjection(perspective, false, 0, 0, 2, 0.0f, h);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kept[i], perspective[i]);
}
