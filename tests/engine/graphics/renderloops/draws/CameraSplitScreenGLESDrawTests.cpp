// Cameras splitting an odd-sized window (1001 x 751) by their normalized rects, rendered by the
// camera manager on the headless OpenGL ES device: every pixel of the window is drawn by exactly
// one camera, the one whose whole-pixel viewport holds it, and a ray through a pixel's centre
// (ScreenPointToRay, the picking ray) hits a quad exactly where the pixel shows it, at the quad's
// edges inside each view and at the corners and seams of the rects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/object/GameObject.h"
#include "tests/engine/graphics/renderloops/draws/RenderLoopGLESDrawFixture.h"

namespace camerasplitscreen_tests
{
const int kWindowWidth = 1001;
const int kWindowHeight = 751;

// The quad each camera's view shows: x from kQuadLeft, y from kQuadBottom, both running past the
// view's lower left, kQuadDistance in front.
const float kQuadLeft = -40.0f, kQuadRight = 0.37f, kQuadBottom = -40.0f, kQuadTop = 0.23f, kQuadDistance = 5.0f;

// Draws the quad through the camera's matrices into its whole-pixel viewport (the one its render
// set), black over the camera's clear colour.
void DrawQuad(GfxDeviceGLES& device, Camera& camera)
{
    device.SetViewport(camera.GetScreenViewportRect());
    device.SetProjectionMatrix(camera.GetProjectionMatrix());
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    Shader* clear = GetClearShader();
    ShaderKit::RuntimeShader* runtime = clear != nullptr ? clear->GetRuntimeShader() : nullptr;
    ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    ASSERT_TRUE(sub != nullptr && sub->GetPassCount() > 7);
    ShaderPassContext context;
    const int32_t channels = sub->GetPass(7)->ApplyPass(0, nullptr, context, nullptr, 7, nullptr, nullptr);
    device.ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
    device.ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
    const float corners[6][2] = {{kQuadLeft, kQuadBottom}, {kQuadRight, kQuadBottom}, {kQuadRight, kQuadTop},
                                 {kQuadLeft, kQuadBottom}, {kQuadRight, kQuadTop},    {kQuadLeft, kQuadTop}};
    for (const auto& c : corners)
        device.ImmediateVertex(c[0], c[1], kQuadDistance);
    device.ImmediateEnd();
}

// Whether the ray hits the quad, and how far inside its nearest edge the hit lies (world units,
// negative outside).
bool RayHitsQuad(const Ray& ray, float& margin)
{
    const Vector3f o = ray.origin, d = ray.direction;
    if (std::fabs(d.z) < 1e-6f)
        return false;
    const float t = (kQuadDistance - o.z) / d.z;
    const float x = o.x + t * d.x, y = o.y + t * d.y;
    margin = std::min(std::min(x - kQuadLeft, kQuadRight - x), std::min(y - kQuadBottom, kQuadTop - y));
    return t > 0.0f && margin >= 0.0f;
}

class CameraSplitScreenGLESDraw : public renderloopdraw_fixture::RenderLoopGLESDraw
{
protected:
    CameraSplitScreenGLESDraw() : RenderLoopGLESDraw(kWindowWidth, kWindowHeight) {}
    void SetUp() override
    {
        RenderLoopGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallCameraRendering();
        Shader* clear = Read(samplecontent::kSampleClearShaderLocalID, samplecontent::kSampleBuiltinResourcesFile);
        ASSERT_NE(clear, nullptr);
        SetClearShaderForTesting(clear);
    }
    void BeforeDeviceRelease() override
    {
        if (device != nullptr)
            UninstallCameraRendering();
        RenderLoopGLESDraw::BeforeDeviceRelease();
    }
};

struct Layout
{
    const char* name;
    std::vector<Rectf> rects;
};

TEST_F(CameraSplitScreenGLESDraw, EveryPixelIsOneCamerasAndPickingRaysHitWhatThePixelsShow)
{
    const float third = 1.0f / 3.0f;
    const Layout layouts[] = {
        {"halves side by side", {Rectf(0, 0, 0.5f, 1), Rectf(0.5f, 0, 0.5f, 1)}},
        {"halves one above the other", {Rectf(0, 0, 1, 0.5f), Rectf(0, 0.5f, 1, 0.5f)}},
        {"quarters", {Rectf(0, 0, 0.5f, 0.5f), Rectf(0.5f, 0, 0.5f, 0.5f), Rectf(0, 0.5f, 0.5f, 0.5f),
                      Rectf(0.5f, 0.5f, 0.5f, 0.5f)}},
        {"thirds", {Rectf(0, 0, third, 1), Rectf(third, 0, third, 1), Rectf(2 * third, 0, third, 1)}},
    };
    // Each camera's clear colour: red, green, blue, yellow (the quad is black).
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    for (const Layout& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        std::vector<GameObject*> objects;
        std::vector<Camera*> cameras;
        for (size_t c = 0; c < layout.rects.size(); ++c)
        {
            GameObject* go = CreateGameObjectWithComponents("split camera", "Transform", "Camera", nullptr);
            Camera& camera = *go->QueryComponent<Camera>();
            camera.SetClearFlags(kCameraClearSolidColor);
            camera.SetBackgroundColor(ColorRGBAf(colours[c][0], colours[c][1], colours[c][2], 1.0f));
            camera.SetNormalizedViewportRect(layout.rects[c]);
            camera.SetDepth(float(c));
            go->Activate();
            objects.push_back(go);
            cameras.push_back(&camera);
        }
        GetCameraManager().ApplyPendingCameraChanges();
        RenderTexture::SetActive(nullptr);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        device->Clear(7, grey, 1.0f, 0);
        GetCameraManager().RenderCameras(0, nullptr);
        RenderTexture::SetActive(nullptr);
        for (Camera* camera : cameras)
            DrawQuad(*device, *camera);
        std::vector<uint8_t> pixels(size_t(kWindowWidth) * kWindowHeight * 4);
        ASSERT_TRUE(device->CaptureScreenshot(0, 0, kWindowWidth, kWindowHeight, pixels.data()));
        auto at = [&](int x, int y) { return &pixels[(size_t(y) * kWindowWidth + size_t(x)) * 4]; };
        auto showsQuad = [&](int x, int y)
        {
            const uint8_t* p = at(x, y);
            return p[0] < 8 && p[1] < 8 && p[2] < 8;
        };

        // Every pixel: in exactly one camera's viewport, and of that camera's colour or the quad's.
        int uncovered = 0, overlapped = 0, wrongColour = 0;
        std::vector<int> owner(size_t(kWindowWidth) * kWindowHeight, -1);
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x)
            {
                int count = 0;
                for (size_t c = 0; c < cameras.size(); ++c)
                {
                    const RectInt r = cameras[c]->GetScreenViewportRect();
                    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                    {
                        ++count;
                        owner[size_t(y) * kWindowWidth + size_t(x)] = int(c);
                    }
                }
                uncovered += count == 0;
                overlapped += count > 1;
                const int c = owner[size_t(y) * kWindowWidth + size_t(x)];
                const uint8_t* p = at(x, y);
                const bool quad = showsQuad(x, y);
                bool cleared = c >= 0;
                for (int k = 0; k < 3 && c >= 0; ++k)
                    cleared = cleared && std::abs(int(p[k]) - int(colours[c][k] * 255.0f)) <= 2;
                wrongColour += !(quad || cleared);
            }
        EXPECT_EQ(uncovered, 0) << "pixels in no camera's viewport";
        EXPECT_EQ(overlapped, 0) << "pixels in two cameras' viewports";
        EXPECT_EQ(wrongColour, 0) << "pixels not drawn by the camera whose viewport holds them";

        // Picking: at every pixel on an edge of the drawn quad or within 2 pixels of a rect's
        // seam or corner, the ray through the pixel's centre hits the quad exactly where the
        // pixel shows it (a hit within 1e-4 units of the quad's edge may go either way).
        int checked = 0, missed = 0;
        std::string firstMiss;
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x)
            {
                const int c = owner[size_t(y) * kWindowWidth + size_t(x)];
                if (c < 0)
                    continue;
                const RectInt r = cameras[size_t(c)]->GetScreenViewportRect();
                const bool nearSeam = x - r.x < 2 || r.x + r.width - 1 - x < 2 || y - r.y < 2 || r.y + r.height - 1 - y < 2;
                const bool quad = showsQuad(x, y);
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx)
                    {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < r.x || ny < r.y || nx >= r.x + r.width || ny >= r.y + r.height)
                            continue;
                        edge = showsQuad(nx, ny) != quad;
                    }
                if (!nearSeam && !edge)
                    continue;
                ++checked;
                float margin = 0.0f;
                const Ray ray = cameras[size_t(c)]->ScreenPointToRay(Vector3f(float(x) + 0.5f, float(y) + 0.5f, 0.0f));
                const bool hit = RayHitsQuad(ray, margin);
                if (hit != quad && std::fabs(margin) > 1e-4f)
                {
                    if (missed == 0)
                        firstMiss = std::to_string(x) + "," + std::to_string(y) + " camera " + std::to_string(c) +
                                    " margin " + std::to_string(margin);
                    ++missed;
                }
            }
        EXPECT_GT(checked, 2000);
        EXPECT_EQ(missed, 0) << "picking rays that disagree with the pixel, first at " << firstMiss;

        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        GetCameraManager().ApplyPendingCameraChanges();
    }
}
} // namespace camerasplitscreen_tests
