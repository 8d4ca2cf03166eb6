// The script-facing rotations, colour-space conversions and Mathf edges through the registered
// internal calls, against small double-precision models written here.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

using QuarnEngine::Mathf;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector3;

namespace mathwalk
{
struct Q
{
    double x, y, z, w;
};
Q Mul(const Q& a, const Q& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The model of a script's Euler angles (degrees): z about the world, then x, then y, applied to
// a vector in the order y, x, z (the order the engine's euler angles are read in).
Q EulerModel(double x, double y, double z)
{
    const double k = M_PI / 360.0;
    Q qx{std::sin(x * k), 0, 0, std::cos(x * k)}, qy{0, std::sin(y * k), 0, std::cos(y * k)},
        qz{0, 0, std::sin(z * k), std::cos(z * k)};
    return Mul(Mul(qy, qx), qz);
}
// The angle in degrees between two rotations (either sign of a quaternion is the same rotation).
double AngleBetween(const Q& a, const Q& b)
{
    double na = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
    double nb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w);
    double d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) / (na * nb);
    return 2.0 * std::acos(std::min(d, 1.0)) * 180.0 / M_PI;
}
// The direction of v, in double.
Vector3 Unit(const Vector3& v)
{
    double x = v.x, y = v.y, z = v.z, l = std::sqrt(x * x + y * y + z * z);
    return Vector3(float(x / l), float(y / l), float(z / l));
}
Q Of(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
bool Finite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
double Norm(const Quaternion& q)
{
    return std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
}

class MathWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool registered = [] {
            QuarnEngine::RegisterMathBindings();
            return true;
        }();
        (void)registered;
    }
};
} // namespace mathwalk

using mathwalk::MathWalk;

TEST_F(MathWalk, EulerAnglesRoundTripToTheSameRotationNearGimbalLock)
{
    struct Row
    {
        float x, y, z;
    };
    const Row rows[] = {{0, 0, 0},        {30, 45, 60},      {90, 0, 0},        {90, 30, 0},     {90, 30, 45},
                        {-90, 10, 20},    {89.99f, 10, 20},  {-89.99f, 10, 20}, {89.9f, 170, -170},
                        {270, 0, 0},      {180, 180, 180},   {0, 360, 720},     {45, -720, 1e-4f},
                        {89.999f, 0, 90}, {-90.001f, 33, 0}, {1e-6f, 1e-6f, 1e-6f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.z));
        Quaternion q = Quaternion::Euler(r.x, r.y, r.z);
        if (!mathwalk::Finite(q))
        {
            ADD_FAILURE() << "not finite: " << q.x << " " << q.y << " " << q.z << " " << q.w;
            continue;
        }
        EXPECT_NEAR(mathwalk::Norm(q), 1.0, 1e-5);
        EXPECT_LT(mathwalk::AngleBetween(mathwalk::Of(q), mathwalk::EulerModel(r.x, r.y, r.z)), 1e-3);
        // What the script reads back and sets again is the same rotation.
        Vector3 e = q.get_eulerAngles();
        ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z));
        for (float c : {e.x, e.y, e.z})
        {
            EXPECT_GE(c, -0.005f); // within the tolerance the positive form leaves below 0
            EXPECT_LT(c, 360.0f + 1e-3f);
        }
        Quaternion back = Quaternion::Euler(e.x, e.y, e.z);
        // Within the band the conversion treats as the gimbal lock (|sin pitch| >= 0.999998, about
        // 0.115 degrees from it) one angle is set to 0 and the rest folded into the other: up to
        // about twice that band off.
        EXPECT_LT(mathwalk::AngleBetween(mathwalk::Of(back), mathwalk::Of(q)), 0.25);
    }
}

TEST_F(MathWalk, EulerAnglesOfAStoredQuaternionDoNotDependOnItsLength)
{
    const Quaternion unit = Quaternion::Euler(30, 45, 60);
    const Vector3 want = unit.get_eulerAngles();
    for (float k : {1.0f, 1e-3f, 2.0f, 1e3f, 1e18f, 1e20f, 1e37f})
    {
        SCOPED_TRACE(std::to_string(k));
        const Quaternion scaled(unit.x * k, unit.y * k, unit.z * k, unit.w * k);
        Vector3 e = scaled.get_eulerAngles();
        EXPECT_NEAR(e.x, want.x, 1e-3);
        EXPECT_NEAR(e.y, want.y, 1e-3);
        EXPECT_NEAR(e.z, want.z, 1e-3);
    }
}

TEST_F(MathWalk, LookAndFromToRotationsOfEdgeVectorsAreUnitRotationsThatDoWhatTheySay)
{
    struct Row
    {
        Vector3 from, to;
        bool defined; // the direction is a direction at all
    };
    const float big = 1e18f;
    const Row rows[] = {
        {Vector3(0, 0, 1), Vector3(0, 0, -1), true},        {Vector3(1, 0, 0), Vector3(-1, 0, 0), true},
        {Vector3(0, 1, 0), Vector3(0, -1, 0), true},        {Vector3(1, 2, 3), Vector3(-1, -2, -3), true},
        {Vector3(0, 0, 1), Vector3(0, 0, 1), true},         {Vector3(1, 0, 0), Vector3(0, 1e-3f, 0), true},
        {Vector3(big, 0, 0), Vector3(0, big, 0), true},     {Vector3(0, 0, 0), Vector3(0, 1, 0), false},
        {Vector3(1, 0, 0), Vector3(0, 0, 0), false},        {Vector3(0.6f, 0.8f, 0), Vector3(0.6f, 0.8f, 1e-7f), true},
        // Directions whose squares overflow the float range: differences of far positions.
        {Vector3(3e19f, 0, 0), Vector3(0, 1, 0), true},     {Vector3(0, 0, 1), Vector3(0, -4e19f, 4e19f), true},
        {Vector3(2e38f, 0, 0), Vector3(-3e38f, 0, 0), true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.from.x) + "," + std::to_string(r.from.y) + "," + std::to_string(r.from.z) +
                     " -> " + std::to_string(r.to.x) + "," + std::to_string(r.to.y) + "," + std::to_string(r.to.z));
        static managed::InternalCall<void (*)(const Vector3*, const Vector3*, Quaternion*)> fromTo(
            "QuarnEngine.Quaternion::INTERNAL_CALL_FromToRotation");
        Quaternion q;
        fromTo(&r.from, &r.to, &q);
        if (!mathwalk::Finite(q))
        {
            ADD_FAILURE() << "not finite: " << q.x << " " << q.y << " " << q.z << " " << q.w;
            continue;
        }
        EXPECT_NEAR(mathwalk::Norm(q), 1.0, 1e-5);
        if (!r.defined)
            continue;
        Vector3 turned = Quaternion::MultiplyVector(q, mathwalk::Unit(r.from));
        Vector3 want = mathwalk::Unit(r.to);
        EXPECT_NEAR(turned.x, want.x, 1e-4);
        EXPECT_NEAR(turned.y, want.y, 1e-4);
        EXPECT_NEAR(turned.z, want.z, 1e-4);
    }
    // A look along the up vector (a camera looking straight down) and along a zero vector.
    struct Look
    {
        Vector3 forward, up;
    };
    const Look looks[] = {{Vector3(0, -1, 0), Vector3(0, 1, 0)}, {Vector3(0, 1, 0), Vector3(0, 1, 0)},
                          {Vector3(0, 0, 0), Vector3(0, 1, 0)},  {Vector3(0, 0, 1), Vector3(0, 0, 0)},
                          {Vector3(1, 1, 0), Vector3(2, 2, 0)},  {Vector3(0, 0, -1), Vector3(0, 1, 0)},
                          {Vector3(5e19f, 0, 5e19f), Vector3(0, 1, 0)}, {Vector3(0, 0, 1), Vector3(0, 3e19f, 0)},
                          {Vector3(1e20f, -1e20f, 0), Vector3(0, 1e30f, 0)}};
    static managed::InternalCall<void (*)(const Vector3*, const Vector3*, Quaternion*)> look(
        "QuarnEngine.Quaternion::INTERNAL_CALL_LookRotation");
    for (const Look& l : looks)
    {
        SCOPED_TRACE(std::to_string(l.forward.x) + "," + std::to_string(l.forward.y) + "," +
                     std::to_string(l.forward.z));
        Quaternion q;
        look(&l.forward, &l.up, &q);
        if (!mathwalk::Finite(q))
        {
            ADD_FAILURE() << "not finite: " << q.x << " " << q.y << " " << q.z << " " << q.w;
            continue;
        }
        EXPECT_NEAR(mathwalk::Norm(q), 1.0, 1e-5);
        if (Vector3::MagnitudeOf(l.forward) == 0.0f)
            continue;
        Vector3 f = Quaternion::MultiplyVector(q, Vector3(0, 0, 1));
        Vector3 want = mathwalk::Unit(l.forward);
        EXPECT_NEAR(f.x, want.x, 1e-4);
        EXPECT_NEAR(f.y, want.y, 1e-4);
        EXPECT_NEAR(f.z, want.z, 1e-4);
    }
}

TEST_F(MathWalk, AngleAxisAndSlerpStayUnitRotations)
{
    static managed::InternalCall<void (*)(float, const Vector3*, Quaternion*)> angleAxis(
        "QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis");
    struct Row
    {
        float angle;
        Vector3 axis;
    };
    const Row rows[] = {{90, Vector3(0, 2, 0)},       {90, Vector3(0, 0, 0)},      {-720, Vector3(1, 1, 1)},
                        {1e-6f, Vector3(1, 0, 0)},    {180, Vector3(0, 1e-5f, 0)}, {90, Vector3(1e-7f, 0, 0)},
                        {90, Vector3(0, 1e19f, 0)},   {45, Vector3(3e19f, 3e19f, 0)}, {360, Vector3(0, 0, 1)},
                        {30, Vector3(0, 0, -1e30f)},  {-60, Vector3(3e38f, 3e38f, 3e38f)}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.angle) + " about " + std::to_string(r.axis.x) + "," + std::to_string(r.axis.y) +
                     "," + std::to_string(r.axis.z));
        Quaternion q;
        angleAxis(r.angle, &r.axis, &q);
        if (!mathwalk::Finite(q))
        {
            ADD_FAILURE() << "not finite: " << q.x << " " << q.y << " " << q.z << " " << q.w;
            continue;
        }
        EXPECT_NEAR(mathwalk::Norm(q), 1.0, 1e-5);
        double ax = r.axis.x, ay = r.axis.y, az = r.axis.z, len = std::sqrt(ax * ax + ay * ay + az * az);
        if (len <= 1e-6)
            continue;
        double h = r.angle * M_PI / 360.0;
        mathwalk::Q want{ax / len * std::sin(h), ay / len * std::sin(h), az / len * std::sin(h), std::cos(h)};
        EXPECT_LT(mathwalk::AngleBetween(mathwalk::Of(q), want), 1e-3);
    }
    static managed::InternalCall<void (*)(const Quaternion*, const Quaternion*, float, Quaternion*)> slerp(
        "QuarnEngine.Quaternion::INTERNAL_CALL_Slerp");
    const Quaternion a = Quaternion::Euler(0, 0, 0);
    const Quaternion pairs[] = {Quaternion::Euler(0, 180, 0), Quaternion(0, 0, 0, -1), Quaternion::Euler(0, 179.99f, 0),
                                Quaternion::Euler(10, 0, 0), Quaternion::Euler(0, 0, 0)};
    for (const Quaternion& b : pairs)
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f, -1.0f, 2.0f})
        {
            Quaternion q;
            slerp(&a, &b, t, &q);
            ASSERT_TRUE(mathwalk::Finite(q)) << t;
            EXPECT_NEAR(mathwalk::Norm(q), 1.0, 1e-5) << t;
            double whole = mathwalk::AngleBetween(mathwalk::Of(a), mathwalk::Of(b));
            double tc = std::min(std::max(double(t), 0.0), 1.0);
            EXPECT_NEAR(mathwalk::AngleBetween(mathwalk::Of(a), mathwalk::Of(q)), whole * tc, 0.05) << t;
        }
}

TEST_F(MathWalk, GammaAndLinearConversionsFollowTheCurvesAndMeetAtTheirJoins)
{
    static managed::InternalCall<float (*)(float)> toLinear("QuarnEngine.Mathf::GammaToLinearSpace");
    static managed::InternalCall<float (*)(float)> toGamma("QuarnEngine.Mathf::LinearToGammaSpace");
    auto linearModel = [](double v) {
        if (v <= 0.04045)
            return v / 12.92;
        if (v <= 1.0)
            return std::pow((v + 0.055) / 1.055, 2.4);
        return std::pow(v, 2.2);
    };
    auto gammaModel = [](double v) {
        if (v <= 0.0)
            return 0.0;
        if (v <= 0.0031308)
            return 12.92 * v;
        if (v <= 1.0)
            return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        return std::pow(v, 1.0 / 2.2);
    };
    const float values[] = {-1.0f, 0.0f, 1e-7f, 0.0031308f, 0.0031309f, 0.04045f, 0.04046f, 0.2f, 0.5f,
                            0.99999f, 1.0f, 1.00001f, 2.0f, 8.0f};
    for (float v : values)
    {
        SCOPED_TRACE(std::to_string(v));
        EXPECT_NEAR(toLinear(v), linearModel(v), 2e-6 * std::max(1.0, std::fabs(linearModel(v))));
        EXPECT_NEAR(toGamma(v), gammaModel(v), 2e-6 * std::max(1.0, gammaModel(v)));
        if (v >= 0.0f && v <= 1.0f)
        {
            EXPECT_NEAR(toGamma(toLinear(v)), v, 2e-5);
        }
    }
    // Monotonic over the whole range a colour picker or an HDR colour reaches.
    float prevL = toLinear(0.0f), prevG = toGamma(0.0f);
    for (int i = 1; i <= 40000; ++i)
    {
        float v = float(i) / 10000.0f;
        float l = toLinear(v), g = toGamma(v);
        ASSERT_GE(l, prevL) << v;
        ASSERT_GE(g, prevG) << v;
        prevL = l, prevG = g;
    }
}

TEST_F(MathWalk, BoundsGrownPointByPointHoldEveryPointAndAnswerContainsLikeABoxModel)
{
    using QuarnEngine::Bounds;
    // A box grown from a first point the way a script gathers its objects' positions; then the
    // points themselves, the faces, just outside, and a box of negative size a script set.
    const Vector3 points[] = {Vector3(1, 2, 3), Vector3(-4, 0.5f, 9), Vector3(1e6f, -1e6f, 0), Vector3(0.1f, 0.2f, 0.3f),
                              Vector3(-1e-30f, 7, -7)};
    Bounds grown(points[0], Vector3(0, 0, 0));
    double lo[3] = {1, 2, 3}, hi[3] = {1, 2, 3};
    for (const Vector3& p : points)
    {
        grown.Encapsulate(p);
        const double c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
    }
    for (const Vector3& p : points)
        EXPECT_TRUE(grown.Contains(p)) << p.x << " " << p.y << " " << p.z;
    const Vector3 mn = grown.get_min(), mx = grown.get_max();
    EXPECT_NEAR(mn.x, lo[0], 1e-6 * 1e6);
    EXPECT_NEAR(mx.y, hi[1], 1e-6 * 1e6);
    EXPECT_NEAR(mn.z, lo[2], 1e-6 * 1e6);

    struct Row
    {
        Vector3 center, size, point;
    };
    const Row rows[] = {
        {Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(1, 1, 1)},      {Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(-1, 0, 0)},
        {Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(1.0001f, 0, 0)}, {Vector3(5, 5, 5), Vector3(0, 0, 0), Vector3(5, 5, 5)},
        {Vector3(0, 0, 0), Vector3(-2, 2, 2), Vector3(0, 0, 0)},     {Vector3(0, 0, 0), Vector3(-2, 2, 2), Vector3(0.5f, 0, 0)},
        {Vector3(0, 0, 0), Vector3(1e30f, 1, 1), Vector3(4e29f, 0, 0)},
    };
    for (const Row& r : rows)
    {
        const Bounds b(r.center, r.size);
        bool inside = true;
        const double c[3] = {r.center.x, r.center.y, r.center.z}, e[3] = {r.size.x * 0.5, r.size.y * 0.5, r.size.z * 0.5},
                     p[3] = {r.point.x, r.point.y, r.point.z};
        for (int i = 0; i < 3; ++i)
            inside = inside && !(p[i] < c[i] - e[i]) && !(p[i] > c[i] + e[i]);
        EXPECT_EQ(b.Contains(r.point), inside) << r.size.x << " " << r.point.x;
    }
}

TEST_F(MathWalk, RectsAnswerContainsAndOverlapsLikeAHalfOpenModelInEitherOrder)
{
    using QuarnEngine::Rect;
    using QuarnEngine::Vector2;
    struct Row
    {
        Rect a, b;
    };
    const Row rows[] = {
        {Rect(0, 0, 10, 10), Rect(5, 5, 10, 10)},   {Rect(0, 0, 10, 10), Rect(10, 0, 5, 5)},
        {Rect(0, 0, 10, 10), Rect(10, 10, -5, -5)}, {Rect(10, 10, -10, -10), Rect(2, 2, 1, 1)},
        {Rect(0, 0, 0, 0), Rect(0, 0, 1, 1)},       {Rect(-5, -5, 1e-3f, 1e-3f), Rect(-5, -5, 1e-3f, 1e-3f)},
    };
    auto ordered = [](const Rect& r, double out[4]) {
        double x0 = r.get_xMin(), x1 = r.get_xMax(), y0 = r.get_yMin(), y1 = r.get_yMax();
        out[0] = std::min(x0, x1), out[1] = std::max(x0, x1), out[2] = std::min(y0, y1), out[3] = std::max(y0, y1);
    };
    for (const Row& r : rows)
    {
        double a[4], b[4];
        ordered(r.a, a);
        ordered(r.b, b);
        const bool model = b[1] > a[0] && b[0] < a[1] && b[3] > a[2] && b[2] < a[3];
        EXPECT_EQ(r.a.Overlaps(r.b, true), model) << r.a.get_xMin() << " " << r.b.get_xMin();
        EXPECT_EQ(r.b.Overlaps(r.a, true), model) << r.a.get_xMin() << " " << r.b.get_xMin();
        for (const Vector2 p : {Vector2(r.a.get_xMin(), r.a.get_yMin()), Vector2(r.a.get_xMax(), r.a.get_yMax()),
                                r.a.get_center()})
        {
            const bool half = p.x >= a[0] && p.x < a[1] && p.y >= a[2] && p.y < a[3];
            const bool asStored = p.x >= r.a.get_xMin() && p.x < r.a.get_xMax() && p.y >= r.a.get_yMin() &&
                                  p.y < r.a.get_yMax();
            EXPECT_EQ(r.a.Contains(p), asStored) << p.x << " " << p.y;
            // With allowInverse a rect of negative size holds its points from the other side
            // (the min edge out, the max edge in).
            if (r.a.get_width() >= 0 && r.a.get_height() >= 0)
            {
                EXPECT_EQ(r.a.ContainsInverse(Vector3(p.x, p.y, 0), true), half) << p.x << " " << p.y;
            }
        }
    }
}
