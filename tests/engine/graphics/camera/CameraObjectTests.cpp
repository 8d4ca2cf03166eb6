#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/BatchDelete.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace cameraobjecttests
{
using namespace graphicsobjecttestsupport;

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override { UseScreen(800, 600); }
    void TearDown() override
    {
        for (Camera* c : m_Made)
            DestroyGameObjectOf(c);
        m_Made.clear();
        GetCameraModuleHooks() = CameraModuleHooks();
    }
    Camera* Make(const char* name = "cam", bool active = true)
    {
        Camera* c = MakeCameraObject(name, active);
        m_Made.push_back(c);
        return c;
    }
    std::vector<Camera*> m_Made;
};

bool Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-3f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

bool NearMatrix(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

TEST_F(CameraTest, NewCameraHasTheDefaults)
{
    Camera* c = Make();
    EXPECT_EQ(c->GetFov(), 60.0f);
    EXPECT_EQ(c->GetNear(), 0.3f);
    EXPECT_EQ(c->GetFar(), 1000.0f);
    EXPECT_EQ(c->GetOrthographicSize(), 5.0f);
    EXPECT_EQ(c->GetDepth(), 0.0f);
    EXPECT_EQ(c->GetClearFlags(), 1u);
    EXPECT_EQ(c->GetBackgroundColor().r, 49.0f / 255.0f);
    EXPECT_EQ(c->GetBackgroundColor().g, 77.0f / 255.0f);
    EXPECT_EQ(c->GetBackgroundColor().b, 121.0f / 255.0f);
    EXPECT_EQ(c->GetBackgroundColor().a, 0.0f);
    EXPECT_EQ(c->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetEventMask(), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetRenderingPath(), -1);
    EXPECT_EQ(c->GetStereoSeparation(), 0.022f);
    EXPECT_EQ(c->GetStereoConvergence(), 10.0f);
    EXPECT_EQ(c->GetStereoTargetEye(), 3);
    EXPECT_TRUE(c->GetAllowHDR());
    EXPECT_TRUE(c->GetAllowMSAA());
    EXPECT_TRUE(c->GetUseOcclusionCulling());
    EXPECT_EQ(c->GetNormalizedViewportRect(), Rectf(0, 0, 1, 1));
    EXPECT_EQ(c->GetCameraType(), 1);
    EXPECT_EQ(c->GetTransparencySortAxis(), Vector3f(0, 0, 1));
    // The aspect follows the 800 x 600 screen once the camera joined the manager.
    EXPECT_FLOAT_EQ(c->GetAspect(), 800.0f / 600.0f);
    EXPECT_EQ(c->GetRenderEvents().size(), size_t(kCameraEventCount));
}

TEST_F(CameraTest, CheckConsistencyClampsPathNearAndFar)
{
    Camera* c = Make();
    c->SetNear(0.001f);
    c->SetRenderingPath(7);
    c->CheckConsistency();
    EXPECT_EQ(c->GetNear(), 0.01f);
    EXPECT_EQ(c->GetRenderingPath(), 3);
    c->SetRenderingPath(-4);
    c->SetFar(0.005f);
    c->CheckConsistency();
    EXPECT_EQ(c->GetRenderingPath(), -1);
    EXPECT_FLOAT_EQ(c->GetFar(), 0.02f);

    c->SetOrthographic(true);
    c->SetNear(-2.0f);
    c->SetFar(10.0f);
    c->CheckConsistency();
    EXPECT_EQ(c->GetNear(), -2.0f);
}

TEST_F(CameraTest, ValidityToRender)
{
    Camera* c = Make();
    EXPECT_TRUE(c->IsValidToRender());
    c->SetNormalizedViewportRect(Rectf(0, 0, 0.00001f, 1));
    EXPECT_FALSE(c->IsValidToRender());
    c->SetNormalizedViewportRect(Rectf(1, 0, 1, 1));
    EXPECT_FALSE(c->IsValidToRender());
    c->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    c->SetFar(c->GetNear());
    EXPECT_FALSE(c->IsValidToRender());
    c->SetFar(100.0f);
    c->SetNear(0.0f);
    EXPECT_FALSE(c->IsValidToRender());
    c->SetOrthographic(true);
    EXPECT_TRUE(c->IsValidToRender());
    c->SetOrthographicSize(0.0f);
    EXPECT_FALSE(c->IsValidToRender());
}

// What a game or a damaged stored camera can set, against a clip-space model: the camera renders
// exactly when its viewport is numbers and the old rule holds, and its projection then maps a box
// on its view axis inside the clip volume and one behind it outside, with numbers only. A camera
// that renders with a non-number anywhere keeps every box in its culling planes (each comparison
// with NaN fails) while its draw shows nothing.
TEST_F(CameraTest, ValuesThatAreNoNumberAreNotRenderedAndEveryRenderedCameraCullsByItsFrustum)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    struct Row
    {
        const char* what;
        bool orthographic;
        float nearClip, farClip, fov, aspect, size;
        Rectf rect;
        bool renders;
    };
    const Rectf full(0, 0, 1, 1);
    const Row rows[] = {
        {"defaults", false, 0.3f, 1000, 60, 1.5f, 5, full, true},
        {"near NaN", false, nan, 1000, 60, 1.5f, 5, full, false},
        {"far NaN", false, 0.3f, nan, 60, 1.5f, 5, full, false},
        {"far infinite", false, 0.3f, inf, 60, 1.5f, 5, full, false},
        {"far the largest float", false, 0.3f, big, 60, 1.5f, 5, full, true},
        {"near tiny", false, 1e-6f, 1000, 60, 1.5f, 5, full, true},
        {"fov NaN", false, 0.3f, 1000, nan, 1.5f, 5, full, false},
        {"fov infinite", false, 0.3f, 1000, inf, 1.5f, 5, full, false},
        {"fov 179", false, 0.3f, 1000, 179, 1.5f, 5, full, true},
        {"aspect NaN", false, 0.3f, 1000, 60, nan, 5, full, false},
        {"aspect 0", false, 0.3f, 1000, 60, 0, 5, full, false},
        {"aspect infinite", false, 0.3f, 1000, 60, inf, 5, full, true},
        {"rect x NaN", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(nan, 0, 1, 1), false},
        {"rect y NaN", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(0, nan, 1, 1), false},
        {"rect width NaN", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(0, 0, nan, 1), false},
        {"rect height NaN", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(0, 0, 1, nan), false},
        {"rect width infinite", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(0, 0, inf, 1), false},
        {"rect half off the left", false, 0.3f, 1000, 60, 1.5f, 5, Rectf(-0.5f, 0, 1, 1), true},
        {"ortho defaults", true, 0.3f, 1000, 60, 1.5f, 5, full, true},
        {"ortho size negative", true, 0.3f, 1000, 60, 1.5f, -5, full, true},
        {"ortho size 0", true, 0.3f, 1000, 60, 1.5f, 0, full, false},
        {"ortho size NaN", true, 0.3f, 1000, 60, 1.5f, nan, full, false},
        {"ortho size infinite", true, 0.3f, 1000, 60, 1.5f, inf, full, false},
        {"ortho near negative", true, -10, 10, 60, 1.5f, 5, full, true},
        {"ortho near NaN", true, nan, 10, 60, 1.5f, 5, full, false},
        {"ortho far NaN", true, -10, nan, 60, 1.5f, 5, full, false},
        {"ortho aspect NaN", true, 0.3f, 1000, 60, nan, 5, full, false},
    };
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Camera* c = Make();
        c->SetOrthographic(row.orthographic);
        c->SetNear(row.nearClip);
        c->SetFar(row.farClip);
        c->SetFov(row.fov);
        c->SetOrthographicSize(row.size);
        c->SetNormalizedViewportRect(row.rect);
        c->SetAspect(row.aspect);
        const bool renders = c->IsValidToRender();
        EXPECT_EQ(renders, row.renders);
        failed += renders != row.renders ? 1 : 0;
        if (!renders)
            continue;
        // The model: a point is inside when its clip coordinates are numbers within -w..w.
        const Matrix4x4f& clip = c->GetCullingMatrix();
        const auto inside = [&](const Vector3f& p)
        {
            Vector4f q(0, 0, 0, 0);
            for (int i = 0; i < 4; ++i)
                q[i] = clip.Get(i, 0) * p.x + clip.Get(i, 1) * p.y + clip.Get(i, 2) * p.z + clip.Get(i, 3);
            const auto within = [&](float v) { return std::isfinite(v) && std::fabs(v) <= q.w; };
            return std::isfinite(q.w) && q.w > 0 && within(q.x) && within(q.y) && within(q.z);
        };
        const float ahead = row.orthographic ? 5.0f : std::min(50.0f, 0.5f * (row.nearClip + std::min(row.farClip, 100.0f)));
        EXPECT_TRUE(inside(Vector3f(0, 0, ahead))) << "a point on the view axis";
        EXPECT_FALSE(inside(Vector3f(0, 0, -2000))) << "a point behind";
        // The culling planes agree with the model on a small box at each point.
        Plane planes[kPlaneFrustumCount];
        ExtractProjectionPlanes(clip, planes);
        for (const Plane& plane : planes)
            EXPECT_TRUE(std::isfinite(plane.normal.x) && std::isfinite(plane.normal.y) &&
                        std::isfinite(plane.normal.z) && std::isfinite(plane.distance));
        EXPECT_TRUE(IntersectAABBPlanesCount(AABB(Vector3f(0, 0, ahead), Vector3f(0.01f, 0.01f, 0.01f)), planes, 6));
        EXPECT_FALSE(IntersectAABBPlanesCount(AABB(Vector3f(0, 0, -2000), Vector3f(0.01f, 0.01f, 0.01f)), planes, 6));
    }
    EXPECT_EQ(failed, 0) << "rows whose rendering answer differs from the model";
}

// The matrices a script sets or a transform carries, beside the camera's values: the view and
// the culling matrix are what the culling planes are taken from, so a camera whose view, custom
// projection or custom culling matrix holds no number keeps every box while drawing nothing, the
// same as a camera of NaN values. A custom projection that is legitimately far-less (its far at
// infinity, every entry a number) renders.
TEST_F(CameraTest, MatricesThatAreNoNumberAreNotRenderedAndAFarlessCustomProjectionIs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Matrix4x4f nanMatrix;
    nanMatrix.SetIdentity();
    nanMatrix.Get(1, 3) = nan;
    Matrix4x4f farless; // a perspective of 60 degrees, aspect 1, near 0.3 and far at infinity
    farless.SetIdentity();
    const float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    farless.Get(0, 0) = f;
    farless.Get(1, 1) = f;
    farless.Get(2, 2) = -1.0f;
    farless.Get(2, 3) = -0.6f;
    farless.Get(3, 2) = -1.0f;
    farless.Get(3, 3) = 0.0f;
    Matrix4x4f infiniteEntry = farless;
    infiniteEntry.Get(0, 0) = inf;
    enum What
    {
        kPosition,
        kRotation,
        kWorldToCamera,
        kProjection,
        kCulling
    };
    struct Row
    {
        const char* what;
        What kind;
        Vector3f position;
        Quaternionf rotation;
        Matrix4x4f matrix;
        bool renders;
    };
    const Quaternionf still(0, 0, 0, 1);
    Matrix4x4f identity;
    identity.SetIdentity();
    const Row rows[] = {
        {"position far away", kPosition, Vector3f(1e6f, -1e6f, 1e6f), still, identity, true},
        {"position x NaN", kPosition, Vector3f(nan, 0, 0), still, identity, false},
        {"position z infinite", kPosition, Vector3f(0, 0, inf), still, identity, false},
        {"rotation NaN (the transform keeps its view finite)", kRotation, Vector3f(0, 0, 0), Quaternionf(nan, 0, 0, 1), identity,
         true},
        {"world-to-camera NaN", kWorldToCamera, Vector3f(0, 0, 0), still, nanMatrix, false},
        {"world-to-camera identity", kWorldToCamera, Vector3f(0, 0, 0), still, identity, true},
        {"custom projection NaN", kProjection, Vector3f(0, 0, 0), still, nanMatrix, false},
        {"custom projection with an infinite entry", kProjection, Vector3f(0, 0, 0), still, infiniteEntry, false},
        {"custom projection far at infinity", kProjection, Vector3f(0, 0, 0), still, farless, true},
        {"custom culling matrix NaN", kCulling, Vector3f(0, 0, 0), still, nanMatrix, false},
        {"custom culling matrix far at infinity", kCulling, Vector3f(0, 0, 0), still, farless, true},
    };
    int failed = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Camera* c = Make();
        Transform& t = c->GetGameObject().GetTransform();
        switch (row.kind)
        {
        case kPosition: t.SetPosition(row.position); break;
        case kRotation: t.SetRotation(row.rotation); break;
        case kWorldToCamera: c->SetWorldToCameraMatrix(row.matrix); break;
        case kProjection: c->SetProjectionMatrix(row.matrix); break;
        case kCulling:
        {
            Matrix4x4f culling;
            MultiplyMatrices4x4(row.matrix, c->GetWorldToCameraMatrix(), culling);
            c->SetCullingMatrix(culling);
            break;
        }
        }
        const bool renders = c->IsValidToRender();
        EXPECT_EQ(renders, row.renders);
        failed += renders != row.renders ? 1 : 0;
        if (!renders)
            continue;
        // A rendered camera's culling planes are numbers and keep a box on its view axis only.
        Plane planes[kPlaneFrustumCount];
        ExtractProjectionPlanes(c->GetCullingMatrix(), planes);
        const Matrix4x4f toWorld = c->GetCameraToWorldMatrix();
        const Vector3f ahead = toWorld.MultiplyPoint3(Vector3f(0, 0, -5));
        const Vector3f behind = toWorld.MultiplyPoint3(Vector3f(0, 0, 5));
        EXPECT_TRUE(IntersectAABBPlanesCount(AABB(ahead, Vector3f(0.01f, 0.01f, 0.01f)), planes, 6));
        EXPECT_FALSE(IntersectAABBPlanesCount(AABB(behind, Vector3f(0.01f, 0.01f, 0.01f)), planes, 6));
    }
    EXPECT_EQ(failed, 0) << "rows whose rendering answer differs from the model";
}

TEST_F(CameraTest, TransformChangeRecomputesTheViewOnly)
{
    Camera* c = Make();
    Transform& t = c->GetGameObject().GetTransform();
    const Matrix4x4f projection = c->GetProjectionMatrix();
    EXPECT_EQ(c->GetWorldToCameraMatrix().GetPosition(), Vector3f(0, 0, 0));

    t.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    // View space looks down -Z: the view's translation is (-1, -2, +3).
    EXPECT_TRUE(Near(c->GetWorldToCameraMatrix().GetPosition(), Vector3f(-1.0f, -2.0f, 3.0f)));
    Matrix4x4f expected;
    MultiplyMatrices4x4(c->GetProjectionMatrix(), c->GetWorldToCameraMatrix(), expected);
    EXPECT_TRUE(NearMatrix(c->GetWorldToClipMatrix(), expected));
    EXPECT_TRUE(NearMatrix(c->GetProjectionMatrix(), projection, 0.0f));

    // An explicit view stays; the product follows it.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0.0f, 0.0f, -5.0f));
    c->SetWorldToCameraMatrix(view);
    t.SetPosition(Vector3f(9.0f, 9.0f, 9.0f));
    EXPECT_TRUE(NearMatrix(c->GetWorldToCameraMatrix(), view, 0.0f));
    MultiplyMatrices4x4(c->GetProjectionMatrix(), view, expected);
    EXPECT_TRUE(NearMatrix(c->GetWorldToClipMatrix(), expected));
    c->ResetWorldToCameraMatrix();
    EXPECT_TRUE(Near(c->GetWorldToCameraMatrix().GetPosition(), Vector3f(-9.0f, -9.0f, 9.0f)));
}

TEST_F(CameraTest, ProjectionFollowsFieldsAndTheObliqueRule)
{
    Camera* c = Make();
    c->SetAspect(2.0f);
    Matrix4x4f perspective;
    perspective.SetPerspective(60.0f, 2.0f, 0.3f, 1000.0f);
    EXPECT_TRUE(NearMatrix(c->GetProjectionMatrix(), perspective));
    EXPECT_FALSE(c->IsAspectImplicit());

    c->SetOrthographic(true);
    Matrix4x4f ortho;
    ortho.SetOrtho(-10.0f, 10.0f, -5.0f, 5.0f, 0.3f, 1000.0f);
    EXPECT_TRUE(NearMatrix(c->GetProjectionMatrix(), ortho));
    c->SetOrthographic(false);

    Matrix4x4f oblique = perspective;
    oblique.Get(2, 0) = 0.5f;
    c->SetProjectionMatrix(oblique);
    EXPECT_FALSE(c->IsProjectionImplicit());
    EXPECT_TRUE(c->IsPlainProjectionImplicit());
    EXPECT_TRUE(NearMatrix(c->GetPlainProjectionMatrix(), perspective));

    Matrix4x4f plain;
    plain.SetPerspective(30.0f, 1.0f, 1.0f, 50.0f);
    c->SetProjectionMatrix(plain);
    EXPECT_FALSE(c->IsPlainProjectionImplicit());
    EXPECT_NEAR(c->GetProjectionNear(), 1.0f, 1e-3f);
    EXPECT_NEAR(c->GetProjectionFar(), 50.0f, 1e-2f);
    c->ResetProjectionMatrix();
    EXPECT_TRUE(c->IsProjectionImplicit());
    EXPECT_TRUE(c->IsPlainProjectionImplicit());
    EXPECT_TRUE(NearMatrix(c->GetProjectionMatrix(), perspective));
    EXPECT_EQ(c->GetProjectionNear(), 0.3f);
}

TEST_F(CameraTest, ObliqueMatrixWithTheNearPlaneIsTheProjection)
{
    Camera* c = Make();
    const Matrix4x4f projection = c->GetProjectionMatrix();
    const Matrix4x4f m = c->CalculateObliqueMatrix(Vector4f(0.0f, 0.0f, -1.0f, -0.3f));
    EXPECT_TRUE(NearMatrix(m, projection, 1e-3f));
    // A tilted plane changes the third row only.
    const Matrix4x4f t = c->CalculateObliqueMatrix(Vector4f(0.0f, 0.6f, -0.8f, -1.0f));
    for (int column = 0; column < 4; ++column)
    {
        EXPECT_EQ(t.Get(0, column), projection.Get(0, column));
        EXPECT_EQ(t.Get(3, column), projection.Get(3, column));
    }
    EXPECT_NE(t.Get(2, 1), 0.0f);
}

TEST_F(CameraTest, PropertyRules)
{
    Camera* c = Make();
    c->SetTransparencySortAxis(Vector3f(0, 0, 0));
    EXPECT_EQ(c->GetTransparencySortAxis(), Vector3f(0, 0, 1));
    EXPECT_FALSE(c->GetTransparencySortFromSettings());
    // The axis keeps its direction whatever its length (long ones' squares overflow a float).
    const Vector3f axes[][2] = {{Vector3f(0, 3, 4), Vector3f(0, 0.6f, 0.8f)},
                                {Vector3f(0, 3e-4f, 4e-4f), Vector3f(0, 0.6f, 0.8f)},
                                {Vector3f(0, 3e19f, 4e19f), Vector3f(0, 0.6f, 0.8f)},
                                {Vector3f(-1e30f, 0, 0), Vector3f(-1, 0, 0)},
                                {Vector3f(0, 0, 3e38f), Vector3f(0, 0, 1)}};
    for (const auto& a : axes)
    {
        c->SetTransparencySortAxis(a[0]);
        EXPECT_TRUE(Near(c->GetTransparencySortAxis(), a[1], 1e-6f)) << a[0].x << "," << a[0].y << "," << a[0].z;
    }
    c->ResetTransparencySortSettings();
    EXPECT_TRUE(c->GetTransparencySortFromSettings());

    for (int i = 0; i < 2; ++i)
    {
        const std::string log = CaptureLogOf([&] { c->SetDepthTextureMode(4); });
        EXPECT_EQ(c->GetDepthTextureMode(), 5);
        EXPECT_NE(log.find("Motion vectors require depth texture. Adding this flag to depthTexureMode"),
                  std::string::npos);
    }
    const std::string quiet = CaptureLogOf([&] { c->SetDepthTextureMode(2); });
    EXPECT_EQ(c->GetDepthTextureMode(), 2);
    EXPECT_TRUE(quiet.empty());

    const std::string refused = CaptureLogOf([&] { c->CopyFrom(nullptr); });
    EXPECT_NE(refused.find("Camera to copy from must not be null"), std::string::npos);
}

TEST_F(CameraTest, PixelRectFollowsTheTarget)
{
    Camera* c = Make();
    c->SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 1.0f, 1.0f));
    // Intersected with the 800 x 600 target.
    EXPECT_EQ(c->GetPixelRect(), Rectf(200.0f, 300.0f, 600.0f, 300.0f));
    EXPECT_FLOAT_EQ(c->GetAspect(), 2.0f);
    c->SetPixelRect(Rectf(80.0f, 60.0f, 400.0f, 300.0f));
    EXPECT_EQ(c->GetNormalizedViewportRect(), Rectf(0.1f, 0.1f, 0.5f, 0.5f));
    const RectInt r = c->GetScreenViewportRect();
    EXPECT_EQ(r.x, 80);
    EXPECT_EQ(r.width, 400);

    // A target texture through the hook.
    GetCameraModuleHooks().renderTextureSize = [](int32_t id, float& w, float& h) {
        if (id != 77)
            return false;
        w = 64.0f;
        h = 32.0f;
        return true;
    };
    c->SetTargetTexture(77);
    EXPECT_EQ(c->GetRenderTargetSize(false), Vector2f(64.0f, 32.0f));

    // A target of zero width stores a zero rectangle.
    c->SetTargetTexture(0);
    UseScreen(0, 600);
    c->SetPixelRect(Rectf(10, 10, 10, 10));
    EXPECT_EQ(c->GetNormalizedViewportRect(), Rectf(0, 0, 0, 0));
    EXPECT_EQ(c->GetAspect(), 1.0f);
}

TEST_F(CameraTest, PointConversionsRoundTrip)
{
    Camera* c = Make();
    c->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
    // The camera looks down +Z of the world: the origin is straight ahead, in the middle.
    const Vector3f s = c->WorldToScreenPoint(Vector3f(0, 0, 0));
    EXPECT_TRUE(Near(s, Vector3f(400.0f, 300.0f, 10.0f)));
    const Vector3f v = c->WorldToViewportPoint(Vector3f(0, 0, 0));
    EXPECT_TRUE(Near(v, Vector3f(0.5f, 0.5f, 10.0f)));
    const Vector3f w = c->ScreenToWorldPoint(Vector3f(600.0f, 150.0f, 25.0f));
    EXPECT_TRUE(Near(c->WorldToScreenPoint(w), Vector3f(600.0f, 150.0f, 25.0f), 1e-2f));
    EXPECT_TRUE(Near(c->ViewportToWorldPoint(Vector3f(0.5f, 0.5f, 10.0f)), Vector3f(0, 0, 0), 1e-3f));
    EXPECT_TRUE(Near(c->ScreenToViewportPoint(Vector3f(200, 150, 3)), Vector3f(0.25f, 0.25f, 3)));
    EXPECT_TRUE(Near(c->ViewportToScreenPoint(Vector3f(0.25f, 0.25f, 3)), Vector3f(200, 150, 3)));

    const Ray ray = c->ScreenPointToRay(Vector3f(400.0f, 300.0f, 0.0f));
    EXPECT_TRUE(Near(ray.origin, Vector3f(0.0f, 0.0f, -9.7f)));
    EXPECT_TRUE(Near(ray.direction, Vector3f(0.0f, 0.0f, 1.0f)));
    c->SetOrthographic(true);
    const Ray ortho = c->ViewportPointToRay(Vector3f(1.0f, 0.5f, 0.0f));
    EXPECT_TRUE(Near(ortho.direction, Vector3f(0.0f, 0.0f, 1.0f)));
    EXPECT_NEAR(ortho.origin.x, 5.0f * 800.0f / 600.0f, 1e-3f);
}

TEST_F(CameraTest, ZeroSizedViewportTakesTheFailurePath)
{
    Camera* c = Make();
    c->GetGameObject().GetTransform().SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    c->SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.0f, 0.0f));
    const Vector3f zero(0, 0, 0);
    const Vector3f points[] = {c->WorldToViewportPoint(Vector3f(0, 0, 10)),
                               c->ScreenToWorldPoint(Vector3f(5, 5, 5)),
                               c->ScreenToViewportPoint(Vector3f(5, 5, 5)),
                               c->ViewportToWorldPoint(Vector3f(0.5f, 0.5f, 5))};
    for (const Vector3f& p : points)
    {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_EQ(p, zero);
    }
    const Ray ray = c->ScreenPointToRay(Vector3f(5, 5, 0));
    EXPECT_EQ(ray.origin, Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(ray.direction, Vector3f(0.0f, 0.0f, 1.0f));
}

TEST_F(CameraTest, FrustumCornersRefuseAnUnknownEye)
{
    Camera* c = Make();
    c->SetAspect(1.0f);
    Vector3f corners[4];
    ASSERT_TRUE(c->CalculateFrustumCorners(Rectf(0, 0, 1, 1), 10.0f, kCameraEyeMono, corners));
    // 60 degrees vertically at depth 10: half height 10 * tan(30 degrees).
    const float half = 10.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_TRUE(Near(corners[0], Vector3f(-half, -half, 10.0f)));
    EXPECT_TRUE(Near(corners[1], Vector3f(-half, half, 10.0f)));
    EXPECT_TRUE(Near(corners[2], Vector3f(half, half, 10.0f)));
    EXPECT_TRUE(Near(corners[3], Vector3f(half, -half, 10.0f)));

    for (int eye : {-1, 3, 1000})
    {
        Vector3f untouched[4] = {Vector3f(7, 7, 7), Vector3f(7, 7, 7), Vector3f(7, 7, 7), Vector3f(7, 7, 7)};
        EXPECT_FALSE(c->CalculateFrustumCorners(Rectf(0, 0, 1, 1), 10.0f, eye, untouched));
        EXPECT_EQ(untouched[3], Vector3f(7, 7, 7));
    }
}

TEST_F(CameraTest, ProcessWideListTracksConstructedCameras)
{
    const size_t before = Camera::GetAllConstructedCameras().size();
    Camera* a = Make("a");
    Camera* b = Make("b");
    EXPECT_EQ(Camera::GetAllConstructedCameras().size(), before + 2);
    DestroyGameObjectOf(a);
    m_Made.erase(m_Made.begin());
    const dynamic_array<Camera*>& all = Camera::GetAllConstructedCameras();
    EXPECT_EQ(all.size(), before + 1);
    EXPECT_NE(std::find(all.begin(), all.end(), b), all.end());
}

TEST_F(CameraTest, CamerasFreedOnTheBatchDeleteThreadLeaveTheListToTheMainThread)
{
    // The destructors run on the batch-delete thread while the main thread goes on adding and
    // removing cameras: only the main-thread step of the delete may touch the list (the thread
    // sanitizer build reports any read or write of it from the destructor).
    const size_t before = Camera::GetAllConstructedCameras().size();
    StartBatchDeleteThread();
    for (int round = 0; round < 8; ++round)
    {
        Camera* gone = MakeCameraObject("gone");
        DestroyGameObjectHierarchy(*gone->GetGameObjectPtr());
        Camera* next = MakeCameraObject("next");
        EXPECT_EQ(Camera::GetAllConstructedCameras().size(), before + 1) << "round " << round;
        DestroyGameObjectHierarchy(*next->GetGameObjectPtr());
    }
    StopBatchDeleteThread();
    EXPECT_EQ(Camera::GetAllConstructedCameras().size(), before);
}

// ---- stored form ----

TEST_F(CameraTest, BinaryRoundTripKeepsTheStoredFields)
{
    Camera* a = Make("a");
    a->SetClearFlags(2);
    a->SetBackgroundColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    a->SetNormalizedViewportRect(Rectf(0.1f, 0.2f, 0.3f, 0.4f));
    a->SetNear(0.5f);
    a->SetFar(300.0f);
    a->SetFov(45.0f);
    a->SetOrthographic(true);
    a->SetOrthographicSize(7.0f);
    a->SetCullingMask(0x0F0Fu);
    a->SetRenderingPath(1);
    a->SetTargetDisplay(2);
    a->SetStereoTargetEye(1);
    a->SetAllowHDR(false);
    a->SetStereoSeparation(0.05f);
    a->SetStereoMirrorMode(true);
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*a, buffer);

    Camera* b = Make("b");
    ReadObjectFromBuffer(*b, buffer);
    EXPECT_EQ(b->GetClearFlags(), 2u);
    EXPECT_EQ(b->GetBackgroundColor().b, 0.3f);
    EXPECT_EQ(b->GetNormalizedViewportRect(), Rectf(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(b->GetNear(), 0.5f);
    EXPECT_EQ(b->GetFar(), 300.0f);
    EXPECT_EQ(b->GetFov(), 45.0f);
    EXPECT_TRUE(b->GetOrthographic());
    EXPECT_EQ(b->GetOrthographicSize(), 7.0f);
    EXPECT_EQ(b->GetCullingMask(), 0x0F0Fu);
    EXPECT_EQ(b->GetRenderingPath(), 1);
    EXPECT_EQ(b->GetTargetDisplay(), 2);
    EXPECT_EQ(b->GetStereoTargetEye(), 1);
    EXPECT_FALSE(b->GetAllowHDR());
    EXPECT_EQ(b->GetStereoSeparation(), 0.05f);
    EXPECT_TRUE(b->GetStereoMirrorMode());
}

TEST_F(CameraTest, TypeTreeNamesTheFieldsAndVersion)
{
    Camera* c = Make();
    TypeTree tree;
    GenerateTypeTree(*c, tree, 0);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ(root.Type(), "Camera");
    EXPECT_EQ(root.GetNode().m_Version, 2);
    EXPECT_STREQ(root.FindChild("m_BackGroundColor").Type(), "ColorRGBA");
    EXPECT_STREQ(root.FindChild("m_NormalizedViewPortRect").Type(), "Rectf");
    EXPECT_STREQ(root.FindChild("m_CullingMask").Type(), "BitField");
    EXPECT_EQ(root.FindChild("m_CullingMask").GetNode().m_Version, 2);
    EXPECT_STREQ(root.FindChild("m_CullingMask.m_Bits").Type(), "unsigned int");
    EXPECT_STREQ(root.FindChild("m_TargetTexture").Type(), "PPtr<RenderTexture>");
    EXPECT_STREQ(root.FindChild("near clip plane").Type(), "float");
    EXPECT_EQ(root.FindChild("m_StereoMirrorMode").GetNode().m_MetaFlag & 1u, 1u);
}

// Older camera data whose orthographic switch is "is ortho graphic".
struct OldCameraData
{
    float fov = 33.0f;
    bool ortho = true;
    float size = 9.0f;
    static const char* GetTypeString() { return "Camera"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fov, "field of view");
        transfer.Transfer(ortho, "is ortho graphic");
        transfer.Align();
        transfer.Transfer(size, "orthographic size");
    }
};

TEST_F(CameraTest, OlderDataLoadsTheRenamedOrthographicSwitch)
{
    OldCameraData old;
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    Camera* c = Make();
    c->SetNear(0.7f);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.SetRenameTable(&GetFieldRenames());
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "Camera", nullptr, 0);
    c->Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
    EXPECT_TRUE(c->GetOrthographic());
    EXPECT_EQ(c->GetFov(), 33.0f);
    EXPECT_EQ(c->GetOrthographicSize(), 9.0f);
    // Fields the old data lacks keep their values.
    EXPECT_EQ(c->GetNear(), 0.7f);
}

// ---- camera manager ----

std::vector<int32_t> Ids(const dynamic_array<int32_t>& list)
{
    return std::vector<int32_t>(list.begin(), list.end());
}

TEST_F(CameraTest, ManagerKeepsDepthOrderWithEqualDepthsInAddOrder)
{
    CameraManager& m = GetCameraManager();
    const size_t before = m.GetOnScreenCameras().size();
    ASSERT_EQ(before, 0u);
    Camera* a = Make("a");
    Camera* b = Make("b");
    b->SetDepth(-1.0f);
    Camera* c = Make("c");
    EXPECT_EQ(Ids(m.GetOnScreenCameras()),
              (std::vector<int32_t>{b->GetInstanceID(), a->GetInstanceID(), c->GetInstanceID()}));

    c->SetDepth(-5.0f);
    EXPECT_EQ(m.GetOnScreenCameras()[0], c->GetInstanceID());

    // A disabled camera only stores its depth.
    a->SetEnabled(false);
    a->SetDepth(-10.0f);
    EXPECT_EQ(a->GetDepth(), -10.0f);
    EXPECT_EQ(m.GetAllCamerasCount(), 2);

    // A camera with a target texture moves to the off-screen list; all cameras list on-screen first.
    GetCameraModuleHooks().renderTextureSize = [](int32_t, float& w, float& h) {
        w = h = 16.0f;
        return true;
    };
    b->SetTargetTexture(5);
    EXPECT_EQ(Ids(m.GetOffScreenCameras()), (std::vector<int32_t>{b->GetInstanceID()}));
    dynamic_array<Camera*> all(kMemTempAlloc);
    m.GetAllCameras(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], c);
    EXPECT_EQ(all[1], b);
}

TEST_F(CameraTest, ManagerQueuesChangesWhileRendering)
{
    CameraManager& m = GetCameraManager();
    Camera* a = Make("a");
    Camera* b = Make("b");
    m.SetCurrentCamera(a, nullptr);
    m.BeginRendering();
    a->SetEnabled(false);
    Camera* c = Make("c");
    EXPECT_EQ(m.GetAllCamerasCount(), 2);
    EXPECT_EQ(m.GetCurrentCamera(), a);
    // Disabled and enabled again in one frame: registered once.
    b->SetEnabled(false);
    b->SetEnabled(true);
    m.EndRendering();
    // Removals go first, then the additions in their order (b was queued after c).
    EXPECT_EQ(Ids(m.GetOnScreenCameras()), (std::vector<int32_t>{c->GetInstanceID(), b->GetInstanceID()}));
    EXPECT_TRUE(m.GetPendingAdds().empty());
    EXPECT_TRUE(m.GetPendingRemoves().empty());
    // The removed current camera hands over to the first on-screen camera.
    EXPECT_EQ(m.GetCurrentCamera(), b);
}

TEST_F(CameraTest, ManagerResetsAspectsAndSkipsDestroyedCameras)
{
    CameraManager& m = GetCameraManager();
    Camera* a = Make("a");
    Camera* fixed = Make("fixed");
    fixed->SetAspect(3.0f);
    GetScreenManagerPtr()->GetWidth();
    static_cast<SizedScreenManager&>(GetScreenManager()).width = 1200;
    GetScreenManagerHooks().cameraScreenSizeChanged();
    EXPECT_FLOAT_EQ(a->GetAspect(), 2.0f);
    EXPECT_EQ(fixed->GetAspect(), 3.0f);

    dynamic_array<Camera*> all(kMemTempAlloc);
    m.GetAllCameras(all);
    EXPECT_EQ(all.size(), 2u);
    m.SetCurrentCamera(a, nullptr);
    DestroyGameObjectOf(a);
    m_Made.erase(m_Made.begin());
    EXPECT_EQ(m.GetCurrentCamera(), fixed);
}

TEST_F(CameraTest, MainCameraIsTheEnabledCameraTaggedMainCamera)
{
    Camera* a = Make("a");
    Camera* b = Make("b");
    EXPECT_EQ(FindMainCameraComponent(), nullptr);
    b->GetGameObject().SetTag(5);
    EXPECT_EQ(FindMainCameraComponent(), b);
    b->SetEnabled(false);
    EXPECT_EQ(FindMainCameraComponent(), nullptr);
    a->GetGameObject().SetTag(5);
    EXPECT_EQ(FindMainCameraComponent(), a);
}
} // namespace cameraobjecttests

// The camera module's shader names resolve to the ids every other lookup of the same text gets,
// each name to its own id.
#include "engine/graphics/camera/CameraPropertyNames.h"
#include "engine/graphics/shaders/FastPropertyName.h"

TEST(CameraPropertyNamesTest, ResolveToTheSharedIdsOfTheirNames)
{
    FastPropertyName::StaticInitialize();
    const CameraPropertyNames& names = GetCameraPropertyNames();
    ASSERT_TRUE(names.resolved);
    const struct
    {
        int32_t id;
        const char* name;
    } cases[] = {{names.cameraDepthTexture, "_CameraDepthTexture"},
                 {names.lastCameraDepthNormalsTextureST, "_LastCameraDepthNormalsTexture_ST"},
                 {names.mainTex, "_MainTex"},
                 {names.mainTexHDR, "_MainTex_HDR"},
                 {names.value, "_value"},
                 {names.flareTexture, "_FlareTexture"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.id, FastPropertyName(c.name).index) << c.name;
        EXPECT_NE(c.id, -1) << c.name;
    }
    EXPECT_NE(names.mainTex, names.mainTexST);
    EXPECT_NE(names.cameraDepthTexture, names.cameraDepthTextureST);
}
