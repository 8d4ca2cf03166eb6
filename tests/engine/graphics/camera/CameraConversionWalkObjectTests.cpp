#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

// The camera's point conversions and rays as a game calls them each frame, against the standard
// perspective and orthographic projections and viewport maps written here in doubles.
namespace cameraconversionwalk
{
using namespace graphicsobjecttestsupport;

struct CameraRow
{
    const char* name;
    int screenW, screenH;
    bool ortho;
    float fov, orthoSize, nearClip, farClip;
    Rectf rect;
    float yawDegrees;
    Vector3f position;
};

struct Model
{
    double px, py, pz;
    double fx, fy, fz, rx, ry, rz, ux, uy, uz;
    double rectX, rectY, rectW, rectH;
    double pixelX, pixelY, pixelW, pixelH;
    bool ortho;
    double tanHalf, size, aspect;

    explicit Model(const CameraRow& row)
    {
        px = row.position.x;
        py = row.position.y;
        pz = row.position.z;
        const double yaw = double(row.yawDegrees) * M_PI / 180.0;
        // A turn about up, the left-handed way: forward +Z turns toward +X.
        fx = std::sin(yaw), fy = 0.0, fz = std::cos(yaw);
        rx = std::cos(yaw), ry = 0.0, rz = -std::sin(yaw);
        ux = 0.0, uy = 1.0, uz = 0.0;
        const double x0 = std::max(0.0, double(row.rect.x) * row.screenW);
        const double y0 = std::max(0.0, double(row.rect.y) * row.screenH);
        const double x1 = std::min(double(row.screenW), double(row.rect.x + row.rect.width) * row.screenW);
        const double y1 = std::min(double(row.screenH), double(row.rect.y + row.rect.height) * row.screenH);
        // Viewport coordinates are over the pixel rectangle as it falls on the target; the
        // projection over whole pixels, as the viewport is set on the device.
        pixelX = x0, pixelY = y0, pixelW = x1 - x0, pixelH = y1 - y0;
        rectX = std::floor(x0 + 0.5);
        rectY = std::floor(y0 + 0.5);
        rectW = std::floor(x1 + 0.5) - rectX;
        rectH = std::floor(y1 + 0.5) - rectY;
        ortho = row.ortho;
        tanHalf = std::tan(double(row.fov) * M_PI / 360.0);
        size = row.orthoSize;
        aspect = (x1 - x0) / (y1 - y0);
    }
    // World point to screen point (x, y in pixels, z the depth along forward).
    void ToScreen(double wx, double wy, double wz, double out[3]) const
    {
        const double dx = wx - px, dy = wy - py, dz = wz - pz;
        const double xc = dx * rx + dy * ry + dz * rz, yc = dx * ux + dy * uy + dz * uz;
        const double z = dx * fx + dy * fy + dz * fz;
        const double nx = ortho ? xc / (size * aspect) : xc / (z * tanHalf * aspect);
        const double ny = ortho ? yc / size : yc / (z * tanHalf);
        out[0] = rectX + (nx + 1.0) * 0.5 * rectW;
        out[1] = rectY + (ny + 1.0) * 0.5 * rectH;
        out[2] = z;
    }
    void ToWorld(double sx, double sy, double sz, double out[3]) const
    {
        const double nx = (sx - rectX) / rectW * 2.0 - 1.0, ny = (sy - rectY) / rectH * 2.0 - 1.0;
        const double xc = ortho ? nx * size * aspect : nx * sz * tanHalf * aspect;
        const double yc = ortho ? ny * size : ny * sz * tanHalf;
        out[0] = px + xc * rx + yc * ux + sz * fx;
        out[1] = py + xc * ry + yc * uy + sz * fy;
        out[2] = pz + xc * rz + yc * uz + sz * fz;
    }
};

class CameraConversionWalk : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Camera* c : m_Made)
            DestroyGameObjectOf(c);
        m_Made.clear();
        GetCameraModuleHooks() = CameraModuleHooks();
    }
    Camera* Make(const CameraRow& row)
    {
        const bool texture = std::string(row.name).rfind("target texture", 0) == 0;
        UseScreen(texture ? 1920 : row.screenW, texture ? 1080 : row.screenH);
        Camera* c = MakeCameraObject(row.name);
        m_Made.push_back(c);
        GetCameraModuleHooks().renderTextureSize = [](int32_t id, float& w, float& h) {
            if (id != 41)
                return false;
            w = 256.0f;
            h = 128.0f;
            return true;
        };
        c->SetTargetTexture(texture ? 41 : 0);
        c->SetOrthographic(row.ortho);
        c->SetFov(row.fov);
        c->SetOrthographicSize(row.orthoSize);
        c->SetNear(row.nearClip);
        c->SetFar(row.farClip);
        c->SetNormalizedViewportRect(row.rect);
        Transform& t = c->GetGameObject().GetTransform();
        t.SetPosition(row.position);
        t.SetRotation(EulerToQuaternion(Vector3f(0.0f, row.yawDegrees * float(M_PI) / 180.0f, 0.0f)));
        return c;
    }
    std::vector<Camera*> m_Made;
};

bool Close(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(1.0, std::fabs(b));
}

const CameraRow kRows[] = {
    {"full perspective", 800, 600, false, 60.0f, 5.0f, 0.3f, 1000.0f, Rectf(0, 0, 1, 1), 0.0f, Vector3f(0, 1, -10)},
    {"split screen left", 1280, 720, false, 60.0f, 5.0f, 0.3f, 1000.0f, Rectf(0, 0, 0.5f, 1), 30.0f,
     Vector3f(2, 1, -10)},
    {"split screen right", 1280, 720, false, 75.0f, 5.0f, 0.1f, 500.0f, Rectf(0.5f, 0, 0.5f, 1), -45.0f,
     Vector3f(-3, 2, 4)},
    {"minimap corner ortho", 1024, 768, true, 60.0f, 20.0f, 0.3f, 1000.0f, Rectf(0.75f, 0.75f, 0.25f, 0.25f),
     90.0f, Vector3f(0, 50, 0)},
    {"full ortho", 640, 480, true, 60.0f, 5.0f, -10.0f, 10.0f, Rectf(0, 0, 1, 1), 0.0f, Vector3f(0, 0, 0)},
    {"rect past the screen", 800, 600, false, 60.0f, 5.0f, 0.3f, 1000.0f, Rectf(0.5f, -0.5f, 1, 1), 10.0f,
     Vector3f(0, 0, -5)},
    {"odd sized window, half rect", 1001, 577, false, 40.0f, 5.0f, 0.3f, 1000.0f, Rectf(0.5f, 0.5f, 0.5f, 0.5f),
     0.0f, Vector3f(0, 0, 0)},
    // A render texture of another size than the window (screenW/H are then the texture's).
    {"target texture 256 x 128", 256, 128, false, 60.0f, 5.0f, 0.3f, 1000.0f, Rectf(0, 0, 1, 1), 20.0f,
     Vector3f(1, 2, 3)},
    {"target texture, ortho corner", 256, 128, true, 60.0f, 3.0f, 0.3f, 1000.0f, Rectf(0, 0, 0.5f, 0.5f), 0.0f,
     Vector3f(0, 0, -3)},
    {"far camera", 800, 600, false, 60.0f, 5.0f, 1.0f, 100000.0f, Rectf(0, 0, 1, 1), 180.0f,
     Vector3f(10000, 0, 10000)},
};

TEST_F(CameraConversionWalk, ConversionsFollowTheProjectionModel)
{
    // Screen points inside and outside the viewport, depths a game asks for.
    const double screenFractions[][2] = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}, {0.1, 0.9}, {-0.5, 1.5}};
    const float depths[] = {1.0f, 10.0f, 0.3f, 250.0f, 5000.0f, -5.0f};
    int failures = 0;
    std::string report;
    for (const CameraRow& row : kRows)
    {
        Camera* c = Make(row);
        c->ResetAspect();
        const Model m(row);
        for (const auto& f : screenFractions)
            for (float depth : depths)
            {
                const double sx = m.rectX + f[0] * m.rectW, sy = m.rectY + f[1] * m.rectH;
                const double scale = std::max({1.0, double(depth), std::fabs(m.px) + std::fabs(m.py) + std::fabs(m.pz),
                                               m.ortho ? m.size * m.aspect : 0.0});
                double want[3];
                m.ToWorld(sx, sy, depth, want);
                const Vector3f got = c->ScreenToWorldPoint(Vector3f(float(sx), float(sy), depth));
                bool ok = std::fabs(got.x - want[0]) <= 2e-4 * scale && std::fabs(got.y - want[1]) <= 2e-4 * scale &&
                          std::fabs(got.z - want[2]) <= 2e-4 * scale;
                // Back to the screen, from the point as floats hold it.
                const Vector3f point = Vector3f(float(want[0]), float(want[1]), float(want[2]));
                double back[3];
                m.ToScreen(point.x, point.y, point.z, back);
                const Vector3f s = c->WorldToScreenPoint(point);
                ok = ok && std::fabs(s.x - back[0]) <= 0.05 && std::fabs(s.y - back[1]) <= 0.05 &&
                     Close(s.z, back[2], 1e-4);
                // The viewport point over the same rectangle the screen point is made on.
                const Vector3f v = c->WorldToViewportPoint(point);
                ok = ok && std::fabs(v.x - (back[0] - m.pixelX) / m.pixelW) <= 1e-3 &&
                     std::fabs(v.y - (back[1] - m.pixelY) / m.pixelH) <= 1e-3;
                // ViewportToWorldPoint of that viewport point lands on the world point.
                const Vector3f vw = c->ViewportToWorldPoint(
                    Vector3f(float((sx - m.pixelX) / m.pixelW), float((sy - m.pixelY) / m.pixelH), depth));
                ok = ok && std::fabs(vw.x - want[0]) <= 1e-3 * scale && std::fabs(vw.y - want[1]) <= 1e-3 * scale &&
                     std::fabs(vw.z - want[2]) <= 1e-3 * scale;
                // The ray through the point passes through the world point.
                const Ray ray = c->ScreenPointToRay(Vector3f(float(sx), float(sy), 0.0f));
                const double ox = want[0] - ray.origin.x, oy = want[1] - ray.origin.y, oz = want[2] - ray.origin.z;
                const double along = ox * ray.direction.x + oy * ray.direction.y + oz * ray.direction.z;
                const double off = std::sqrt(std::max(0.0, ox * ox + oy * oy + oz * oz - along * along));
                ok = ok && off <= 1e-3 * scale;
                if (!ok)
                {
                    ++failures;
                    report += std::string(row.name) + " at (" + std::to_string(f[0]) + ", " + std::to_string(f[1]) +
                              ", " + std::to_string(depth) + "): world " + std::to_string(got.x) + " " +
                              std::to_string(got.y) + " " + std::to_string(got.z) + " want " +
                              std::to_string(want[0]) + " " + std::to_string(want[1]) + " " +
                              std::to_string(want[2]) + "; screen " + std::to_string(s.x) + " " +
                              std::to_string(s.y) + " want " + std::to_string(back[0]) + " " +
                              std::to_string(back[1]) + "; viewport " + std::to_string(v.x) + " " +
                              std::to_string(v.y) + "; vp world " + std::to_string(vw.x) + " " +
                              std::to_string(vw.y) + " " + std::to_string(vw.z) + "; ray off " + std::to_string(off) +
                              "\n";
                }
            }
        DestroyGameObjectOf(c);
        m_Made.pop_back();
    }
    EXPECT_EQ(failures, 0) << report;
}
} // namespace cameraconversionwalk

namespace cameraconversionwalk
{
// Far from the world's origin: the screen point of a world point and the world point of a screen
// point hold what floats can say of the point itself (a unit in the last place of its largest
// coordinate), whatever carries the camera there (a parent with non-uniform or negative scale,
// a scale on the camera's own transform) and with a script's projection.
TEST_F(CameraConversionWalk, FarCamerasKeepFloatPrecisionBothWays)
{
    struct FarRow
    {
        const char* name;
        bool ortho;
        Vector3f parentScale; // zero: no parent
        Vector3f ownScale;
        bool scriptProjection; // a script's projection of 40 degrees on a 60 degree camera
    };
    const FarRow rows[] = {
        {"far camera", false, Vector3f(0, 0, 0), Vector3f(1, 1, 1), false},
        {"far camera under a non-uniform, negative scale", false, Vector3f(-2, 0.5f, 3), Vector3f(1, 1, 1), false},
        {"far camera scaled itself", false, Vector3f(0, 0, 0), Vector3f(3, -1, 0.25f), false},
        {"far camera, script projection", false, Vector3f(0, 0, 0), Vector3f(1, 1, 1), true},
        {"far orthographic camera", true, Vector3f(0, 0, 0), Vector3f(1, 1, 1), false},
    };
    const double screenFractions[][2] = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}, {0.1, 0.9}};
    const float depths[] = {1.0f, 10.0f, 250.0f, 5000.0f};
    int failures = 0;
    std::string report;
    for (const FarRow& fr : rows)
    {
        const CameraRow row = {fr.name,
                               800,
                               600,
                               fr.ortho,
                               60.0f,
                               5.0f,
                               1.0f,
                               100000.0f,
                               Rectf(0, 0, 1, 1),
                               180.0f,
                               Vector3f(10000, 0, 10000)};
        Camera* c = Make(row);
        Camera* parent = nullptr;
        if (fr.parentScale.x != 0.0f)
        {
            parent = MakeCameraObject("far parent", false);
            Transform& pt = parent->GetGameObject().GetTransform();
            pt.SetPosition(Vector3f(9000, 5, 9500));
            pt.SetRotation(EulerToQuaternion(Vector3f(0.3f, 0.7f, 0.0f)));
            pt.SetLocalScale(fr.parentScale);
            c->GetGameObject().GetTransform().SetParent(&pt);
            // The parent turned and moved under the camera after its matrices were made.
            (void)c->WorldToScreenPoint(Vector3f(0, 0, 0));
            pt.SetPositionAndRotation(Vector3f(9100, -5, 9400), EulerToQuaternion(Vector3f(-0.2f, 2.0f, 0.4f)));
        }
        c->GetGameObject().GetTransform().SetLocalScale(fr.ownScale);
        c->ResetAspect();
        Model m(row);
        // The camera's own world pose, as its transform gives it.
        const Transform& t = c->GetGameObject().GetTransform();
        const Vector3f at = t.GetPosition();
        const Quaternionf q = t.GetRotation();
        m.px = at.x, m.py = at.y, m.pz = at.z;
        const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
        m.rx = 1 - 2 * (qy * qy + qz * qz), m.ry = 2 * (qx * qy + qw * qz), m.rz = 2 * (qx * qz - qw * qy);
        m.ux = 2 * (qx * qy - qw * qz), m.uy = 1 - 2 * (qx * qx + qz * qz), m.uz = 2 * (qy * qz + qw * qx);
        m.fx = 2 * (qx * qz + qw * qy), m.fy = 2 * (qy * qz - qw * qx), m.fz = 1 - 2 * (qx * qx + qy * qy);
        if (fr.scriptProjection)
        {
            Matrix4x4f projection;
            projection.SetPerspective(40.0f, float(m.aspect), 1.0f, 100000.0f);
            c->SetProjectionMatrix(projection);
            m.tanHalf = std::tan(40.0 * M_PI / 360.0);
        }
        for (const auto& f : screenFractions)
            for (float depth : depths)
            {
                const double sx = m.rectX + f[0] * m.rectW, sy = m.rectY + f[1] * m.rectH;
                double want[3];
                m.ToWorld(sx, sy, depth, want);
                const double biggest = std::max({std::fabs(want[0]), std::fabs(want[1]), std::fabs(want[2])});
                const double ulp = std::ldexp(1.0, std::ilogb(biggest) - 23);
                const Vector3f got = c->ScreenToWorldPoint(Vector3f(float(sx), float(sy), depth));
                double worldOff = 0.0;
                for (int k = 0; k < 3; ++k)
                    worldOff = std::max(worldOff, std::fabs(double(got[k]) - want[k]));
                bool ok = worldOff <= ulp + 1e-6 * depth;
                // Back to the screen, from the point as floats hold it.
                const Vector3f point = Vector3f(float(want[0]), float(want[1]), float(want[2]));
                double back[3];
                m.ToScreen(point.x, point.y, point.z, back);
                const Vector3f s = c->WorldToScreenPoint(point);
                ok = ok && std::fabs(s.x - back[0]) <= 0.02 && std::fabs(s.y - back[1]) <= 0.02;
                // The pointer's ray passes the world point within what floats hold of it.
                const Ray ray = c->ScreenPointToRay(Vector3f(float(sx), float(sy), 0.0f));
                const double dl =
                    std::sqrt(double(ray.direction.x) * ray.direction.x + double(ray.direction.y) * ray.direction.y +
                              double(ray.direction.z) * ray.direction.z);
                const double ax = ray.direction.x / dl, ay = ray.direction.y / dl, az = ray.direction.z / dl;
                const double ox = want[0] - ray.origin.x, oy = want[1] - ray.origin.y, oz = want[2] - ray.origin.z;
                const double cx = oy * az - oz * ay, cy = oz * ax - ox * az, cz = ox * ay - oy * ax;
                const double rayOff = std::sqrt(cx * cx + cy * cy + cz * cz);
                ok = ok && rayOff <= 2.0 * ulp + 2e-6 * depth;
                if (!ok)
                {
                    ++failures;
                    report += std::string(fr.name) + " at (" + std::to_string(f[0]) + ", " + std::to_string(f[1]) +
                              ", " + std::to_string(depth) + "): world off " + std::to_string(worldOff) + "; screen " +
                              std::to_string(s.x - back[0]) + " " + std::to_string(s.y - back[1]) +
                              " px off; ray off " + std::to_string(rayOff) + "\n";
                }
            }
        DestroyGameObjectOf(c);
        m_Made.pop_back();
        if (parent != nullptr)
            DestroyGameObjectOf(parent);
    }
    EXPECT_EQ(failures, 0) << report;
}
} // namespace cameraconversionwalk
