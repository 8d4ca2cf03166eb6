#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace devicematrix_tests
{
Matrix4x4f Perspective(float fov, float aspect, float n, float f)
{
    Matrix4x4f m;
    const float cot = 1.0f / std::tan(fov * 0.5f * 3.14159265f / 180.0f);
    m.Get(0, 0) = cot / aspect;
    m.Get(1, 1) = cot;
    m.Get(2, 2) = -(f + n) / (f - n);
    m.Get(2, 3) = -2.0f * f * n / (f - n);
    m.Get(3, 2) = -1.0f;
    return m;
}

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 3) = x;
    m.Get(1, 3) = y;
    m.Get(2, 3) = z;
    return m;
}

Matrix4x4f Ortho(float l, float r, float b, float t, float n, float f)
{
    Matrix4x4f m;
    m.SetOrtho(l, r, b, t, n, f);
    return m;
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

::testing::AssertionResult SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// The six clip-plane built-ins of the device against the planes of projection x view.
::testing::AssertionResult ClipPlanesMatch(GfxDevice& device, const Matrix4x4f& projection, const Matrix4x4f& view)
{
    Matrix4x4f vp;
    MultiplyMatrices4x4(projection, view, vp);
    Plane planes[6];
    ExtractProjectionPlanes(vp, planes);
    for (int i = 0; i < 6; ++i)
    {
        const float* v = device.GetState().builtinVectors[kBuiltinVectorCameraWorldClipPlanes0 + i];
        const float expected[4] = {planes[i].normal.x, planes[i].normal.y, planes[i].normal.z, planes[i].distance};
        for (int c = 0; c < 4; ++c)
            if (std::fabs(v[c] - expected[c]) > 1e-5f)
                return ::testing::AssertionFailure()
                       << "plane " << i << " component " << c << ": " << v[c] << " vs " << expected[c];
    }
    return ::testing::AssertionSuccess();
}

std::string MatrixText(const Matrix4x4f& m)
{
    std::string s = "[";
    char buffer[32];
    for (int i = 0; i < 16; ++i)
    {
        snprintf(buffer, sizeof(buffer), i ? ",%g" : "%g", double(m[i]));
        s += buffer;
    }
    return s + "]";
}

class TestScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 1136; }
    int32_t GetHeight() override { return 640; }
};

const DisplayInfo g_SecondDisplay = {1920, 1080};
const DisplayInfo* TwoDisplays(int32_t index)
{
    return index == 1 ? &g_SecondDisplay : nullptr;
}

class DeviceMatrixTest : public graphics_tests::GfxTest
{
protected:
    void TearDown() override
    {
        DestroyScreenManager();
        GetScreenManagerHooks() = ScreenManagerHooks();
        graphics_tests::GfxTest::TearDown();
    }
    RecordingGfxDevice* InstallDeviceAndScreen()
    {
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 3; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
        GetScreenManagerHooks().createPlatformScreenManager = []() -> ScreenManager*
        { return QUARN_NEW(TestScreen, kMemDefault)(); };
        CreateScreenManager();
        if (device != nullptr)
            device->ClearCalls();
        return device;
    }
};

TEST(CameraMath, RectfToRectIntRoundsCornersAndClampsWidths)
{
    struct Case
    {
        Rectf in;
        int32_t x, y, w, h;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {Rectf(0.5f, 0.5f, 10.4f, 10.4f), 1, 1, 10, 10},
        {Rectf(-0.6f, 0.0f, 1.0f, 1.0f), -1, 0, 1, 1},
        {Rectf(0.0f, 0.0f, 1136.0f, 640.0f), 0, 0, 1136, 640},
        {Rectf(10.49f, 2.5f, 0.0f, 0.0f), 10, 3, 0, 0},
        // A far corner left of zero truncates to 0: the width is measured from x' to 0.
        {Rectf(-20.0f, -20.0f, 5.0f, 5.0f), -20, -20, 20, 20},
        // Script values outside every range never reach an undefined conversion.
        {Rectf(nan, nan, nan, nan), 0, 0, 0, 0},
        {Rectf(0.0f, 0.0f, inf, 1e20f), 0, 0, INT32_MAX, INT32_MAX},
        {Rectf(-1e20f, 0.0f, 10.0f, -inf), INT32_MIN, 0, INT32_MAX, 0},
    };
    for (const Case& c : cases)
    {
        const RectInt r = RectfToRectInt(c.in);
        EXPECT_EQ(r.x, c.x) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height;
        EXPECT_EQ(r.y, c.y) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r.width, c.w) << c.in.x << "," << c.in.width;
        EXPECT_EQ(r.height, c.h) << c.in.y << "," << c.in.height;
    }
}

TEST(CameraMath, ProjectionPlanesBoundTheFrustumInOrder)
{
    // A camera at z = 5 looking down -z with near 1 and far 11: world z from 4 to -6.
    Matrix4x4f vp;
    MultiplyMatrices4x4(Perspective(90.0f, 1.0f, 1.0f, 11.0f), Translation(0.0f, 0.0f, -5.0f), vp);
    Plane planes[6];
    ExtractProjectionPlanes(vp, planes);
    for (const Plane& p : planes)
        EXPECT_NEAR(p.normal.x * p.normal.x + p.normal.y * p.normal.y + p.normal.z * p.normal.z, 1.0f, 1e-5f);
    const float s = std::sqrt(0.5f);
    const float expected[6][4] = {{s, 0, -s, 5 * s},  {-s, 0, -s, 5 * s}, {0, s, -s, 5 * s},
                                  {0, -s, -s, 5 * s}, {0, 0, -1, 4},      {0, 0, 1, 6}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(planes[i].normal.x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(planes[i].normal.y, expected[i][1], 1e-5f) << i;
        EXPECT_NEAR(planes[i].normal.z, expected[i][2], 1e-5f) << i;
        EXPECT_NEAR(planes[i].distance, expected[i][3], 1e-4f) << i;
    }
    // A point inside is in front of all six; one beyond the far plane is behind the last.
    const Vector3f inside(0.5f, -0.5f, 0.0f), beyond(0.0f, 0.0f, -7.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(planes[i].GetDistanceToPoint(inside), 0.0f) << i;
    EXPECT_LT(planes[kPlaneFrustumFar].GetDistanceToPoint(beyond), 0.0f);

    // A degenerate matrix leaves its zero planes as they are instead of dividing by zero.
    ExtractProjectionPlanes(Matrix4x4f(), planes);
    for (const Plane& p : planes)
        EXPECT_EQ(p.distance, 0.0f);
}

TEST_F(DeviceMatrixTest, TheClipPlanesAreTheBuiltinVectorsOfThatName)
{
    InitBuiltinShaderParamNames();
    for (int i = 0; i < 6; ++i)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(("quarn_CameraWorldClipPlanes" + std::to_string(i)).c_str(), &index));
        EXPECT_EQ(index, kBuiltinVectorCameraWorldClipPlanes0 + i);
    }
}

TEST_F(DeviceMatrixTest, MVPStateRestoresAllThreeMatricesAndTheirClipPlanes)
{
    RecordingGfxDevice device;
    const Matrix4x4f world = Translation(1, 2, 3), view = Translation(0, 0, -5);
    const Matrix4x4f projection = Perspective(60.0f, 1.5f, 0.3f, 1000.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    {
        DeviceMVPMatricesState saved(device);
        EXPECT_TRUE(SameMatrix(saved.GetWorldMatrix(), world));
        device.SetProjectionMatrix(Ortho(0, 10, 0, 10, -1, 1));
        device.SetViewMatrix(Identity());
        device.SetWorldMatrix(Translation(9, 9, 9));
        SetDeviceClipPlanesFromMatrices(device);
        device.ClearCalls();
    }
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), world));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), projection));
    EXPECT_TRUE(ClipPlanesMatch(device, projection, view));
    EXPECT_TRUE(device.GetState().builtinParamsDirty);
    // Projection, then view, then world, as logged by the device.
    const std::string setters[3] = {"SetProjectionMatrix", "SetViewMatrix", "SetWorldMatrix"};
    const Matrix4x4f* values[3] = {&projection, &view, &world};
    size_t next = 0;
    for (size_t i = 0; i < device.GetCallCount() && next < 3; ++i)
        if (device.GetCall(i).c_str() == setters[next] + "(" + MatrixText(*values[next]) + ")")
            ++next;
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(device.CountCalls("SetWorldMatrix"), 1);
}

TEST_F(DeviceMatrixTest, ViewProjStateKeepsTheWorldMatrixOfTheScope)
{
    RecordingGfxDevice device;
    const Matrix4x4f view = Translation(0, -1, -4), projection = Perspective(45.0f, 1.0f, 1.0f, 50.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(Translation(1, 1, 1));
    const Matrix4x4f inner = Translation(7, 8, 9);
    {
        DeviceViewProjMatricesState saved(device);
        SetupDeviceOrthoMatrix(device, -1.0f, 1.0f);
        device.SetWorldMatrix(inner);
    }
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), projection));
    EXPECT_TRUE(SameMatrix(device.GetWorldMatrix(), inner));
    EXPECT_TRUE(ClipPlanesMatch(device, projection, view));
}

TEST_F(DeviceMatrixTest, OrthoSetups)
{
    RecordingGfxDevice device;
    device.SetViewMatrix(Translation(3, 3, 3));
    SetupDeviceOrthoMatrix(device, 0.5f, 20.0f);
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), Ortho(0, 1, 0, 1, 0.5f, 20.0f)));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Identity()));

    const Rectf rect(10.0f, 20.0f, 300.0f, 200.0f);
    device.SetViewMatrix(Translation(3, 3, 3));
    SetupOrthoForRect(rect, device, false);
    EXPECT_TRUE(SameMatrix(device.GetProjectionMatrix(), Ortho(10, 310, 20, 220, -1, 100)));
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Translation(3, 3, 3)));
    SetupOrthoForRect(rect, device, true);
    EXPECT_TRUE(SameMatrix(device.GetViewMatrix(), Identity()));
}

TEST_F(DeviceMatrixTest, PixelViewportPerDisplay)
{
    // No device and no screen manager: nothing to set, nothing breaks.
    SetupPixelViewportForDisplay(0);
    SetViewportFromRect(Rectf(0, 0, 1, 1));

    RecordingGfxDevice* device = InstallDeviceAndScreen();
    ASSERT_NE(device, nullptr);
    struct Case
    {
        int display;
        bool withRecords;
        int32_t width, height;
    };
    // The main display is the screen manager's size; display 1 its own record's size; an
    // index that names no display, or any index without records, the main display's.
    const Case cases[] = {{0, true, 1136, 640},  {1, true, 1920, 1080}, {2, true, 1136, 640},
                          {-3, true, 1136, 640}, {1, false, 1136, 640}, {0, false, 1136, 640}};
    for (const Case& c : cases)
    {
        GetScreenManagerHooks().getDisplayInfo = c.withRecords ? &TwoDisplays : nullptr;
        device->ClearCalls();
        SetupPixelViewportForDisplay(c.display);
        char viewport[64];
        snprintf(viewport, sizeof(viewport), "SetViewport({0,0,%d,%d})", c.width, c.height);
        EXPECT_STREQ(device->LastCallOf("SetViewport").c_str(), viewport) << c.display;
        EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), Ortho(0, float(c.width), 0, float(c.height), -1, 100)))
            << c.display;
        EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), Identity()));
        EXPECT_EQ(GetScreenManager().GetDisplayRect(c.display), Rectf(0, 0, float(c.width), float(c.height)));
    }

    SetViewportFromRect(Rectf(0.5f, 0.5f, 10.4f, 10.4f));
    EXPECT_STREQ(device->LastCallOf("SetViewport").c_str(), "SetViewport({1,1,10,10})");
}
} // namespace devicematrix_tests
