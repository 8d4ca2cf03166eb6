#include <gtest/gtest.h>
#include <string>
#include "framework/Bezier.h"
#include "framework/BezierSpline.h"
#include "platform/managed/Runtime.h"

namespace bezierspline_tests
{
using VelmoraRuntime::BezierControlPointMode;
using VelmoraRuntime::BezierSpline;

// Translate by an offset after scaling by 2, so local and world space differ.
class ScaledTransform : public VelmoraRuntime::SplineTransform
{
public:
    Vector3f TransformPoint(const Vector3f& local) const override
    {
        return local * 2.0f + Vector3f(10.0f, 20.0f, 30.0f);
    }
    Vector3f GetPosition() const override { return Vector3f(10.0f, 20.0f, 30.0f); }
};

void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

bool RaisesIndexError(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        managed::Ref<managed::String> m = managed::GetExceptionMessage(e.exception.Get());
        return std::u16string_view(m->GetChars(), size_t(m->GetLength())).find(u"IndexOutOfRangeException") !=
               std::u16string_view::npos;
    }
    return false;
}

// A looping spline of two curves: joints 0 (= 6), 3.
managed::Ref<BezierSpline> LoopOfTwo()
{
    managed::Ref<BezierSpline> s = managed::New<BezierSpline>();
    s->AddCurve();
    s->SetLoop(true);
    return s;
}

class BezierSplineTest : public ::testing::Test
{
protected:
    void SetUp() override { managed::Initialize("TestDomain"); }
};
} // namespace bezierspline_tests

using bezierspline_tests::BezierSplineTest;
using bezierspline_tests::ExpectNear;
using VelmoraRuntime::BezierControlPointMode;
using VelmoraRuntime::BezierSpline;

TEST_F(BezierSplineTest, ResetStateAndAddCurve)
{
    auto s = managed::New<BezierSpline>();
    int changes = 0;
    s->AddChanged([&changes] { ++changes; });
    EXPECT_EQ(4, s->GetControlPointCount());
    EXPECT_EQ(1, s->GetCurveCount());
    EXPECT_EQ(BezierControlPointMode::Free, s->GetControlPointMode(3));
    s->AddCurve();
    EXPECT_EQ(1, changes);
    ASSERT_EQ(7, s->GetControlPointCount());
    EXPECT_EQ(2, s->GetCurveCount());
    const float xs[] = {1, 2, 3, 4, 5, 7, 10};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Vector3f(xs[i], 0, 0), s->GetControlPoint(i)) << i;
    EXPECT_EQ(3u, s->GetModes().size());

    s->SetControlPoint(6, Vector3f(0, 0, 0));
    s->Reset();
    EXPECT_EQ(3, changes);
    EXPECT_EQ(4, s->GetControlPointCount());
    EXPECT_EQ(Vector3f(4, 0, 0), s->GetControlPoint(3));

    EXPECT_TRUE(bezierspline_tests::RaisesIndexError([&] { s->GetControlPoint(4); }));
    EXPECT_TRUE(bezierspline_tests::RaisesIndexError([&] { s->SetControlPoint(-1, Vector3f()); }));
    EXPECT_TRUE(
        bezierspline_tests::RaisesIndexError([&] { s->SetControlPointMode(9, BezierControlPointMode::Aligned); }));
}

TEST_F(BezierSplineTest, OpenSplineMovesHandlesWithJointsAndIgnoresModes)
{
    auto s = managed::New<BezierSpline>();
    s->AddCurve();
    s->SetControlPointMode(3, BezierControlPointMode::Mirrored);
    EXPECT_EQ(BezierControlPointMode::Mirrored, s->GetControlPointMode(2));
    EXPECT_EQ(BezierControlPointMode::Mirrored, s->GetControlPointMode(4));
    // Moving a handle never moves its partner on an open spline.
    s->SetControlPoint(2, Vector3f(3, 5, 0));
    EXPECT_EQ(Vector3f(5, 0, 0), s->GetControlPoint(4));
    // Moving a joint carries both handles; the end joints carry their one handle.
    s->SetControlPoint(3, Vector3f(4, 1, 0));
    EXPECT_EQ(Vector3f(3, 6, 0), s->GetControlPoint(2));
    EXPECT_EQ(Vector3f(5, 1, 0), s->GetControlPoint(4));
    s->SetControlPoint(0, Vector3f(1, 0, 2));
    EXPECT_EQ(Vector3f(2, 0, 2), s->GetControlPoint(1));
    s->SetControlPoint(6, Vector3f(10, 0, -1));
    EXPECT_EQ(Vector3f(7, 0, -1), s->GetControlPoint(5));
}

TEST_F(BezierSplineTest, LoopingSplineJointsAndModes)
{
    auto s = bezierspline_tests::LoopOfTwo();
    // Loop on: the last point is the first.
    EXPECT_EQ(Vector3f(1, 0, 0), s->GetControlPoint(6));

    // Joint 0 moves handles 1 and length - 2 and the last point.
    s->SetControlPoint(0, Vector3f(1, 1, 0));
    EXPECT_EQ(Vector3f(2, 1, 0), s->GetControlPoint(1));
    EXPECT_EQ(Vector3f(7, 1, 0), s->GetControlPoint(5));
    EXPECT_EQ(Vector3f(1, 1, 0), s->GetControlPoint(6));
    // The last joint sets point 0 and moves handles 1 and index - 1.
    s->SetControlPoint(6, Vector3f(1, 2, 0));
    EXPECT_EQ(Vector3f(1, 2, 0), s->GetControlPoint(0));
    EXPECT_EQ(Vector3f(2, 2, 0), s->GetControlPoint(1));
    EXPECT_EQ(Vector3f(7, 2, 0), s->GetControlPoint(5));

    // A mode set on joint 0 is copied to the last joint and back.
    s->SetControlPointMode(0, BezierControlPointMode::Aligned);
    EXPECT_EQ(BezierControlPointMode::Aligned, s->GetControlPointMode(6));
    s->SetControlPointMode(5, BezierControlPointMode::Free);
    EXPECT_EQ(BezierControlPointMode::Free, s->GetControlPointMode(0));

    // Interior joint 3 (point 3 = (4,0,0)): mirrored makes handle 4 the reflection of handle 2.
    s->SetControlPointMode(3, BezierControlPointMode::Mirrored);
    s->SetControlPoint(2, Vector3f(3, 1, 0));
    EXPECT_EQ(Vector3f(5, -1, 0), s->GetControlPoint(4));
    // Moving the other handle enforces the first one.
    s->SetControlPoint(4, Vector3f(4, 2, 0));
    EXPECT_EQ(Vector3f(4, -2, 0), s->GetControlPoint(2));
    // Aligned keeps the enforced handle's distance, along the fixed handle's tangent.
    s->SetControlPointMode(3, BezierControlPointMode::Aligned);
    s->SetControlPoint(2, Vector3f(1, 0, 0)); // tangent (3,0,0); handle 4 is 2 away
    ExpectNear(Vector3f(6, 0, 0), s->GetControlPoint(4));
}

TEST_F(BezierSplineTest, AddCurveOnALoopClosesItAndShortSplineFails)
{
    auto s = bezierspline_tests::LoopOfTwo();
    s->AddCurve();
    ASSERT_EQ(10, s->GetControlPointCount());
    EXPECT_EQ(s->GetControlPoint(0), s->GetControlPoint(9));
    EXPECT_EQ(s->GetModes().front(), s->GetModes().back());
    EXPECT_FALSE(bezierspline_tests::RaisesIndexError([&] { s->AddCurve(); }));
}

TEST_F(BezierSplineTest, WorldSpaceQueriesThroughTheTransform)
{
    auto s = managed::New<BezierSpline>();
    s->AddCurve();
    s->SetControlPoint(4, Vector3f(5, 3, 0));
    bezierspline_tests::ScaledTransform transform;
    s->SetTransform(&transform);
    ExpectNear(transform.TransformPoint(Vector3f(1, 0, 0)), s->GetPoint(0));
    ExpectNear(transform.TransformPoint(Vector3f(10, 0, 0)), s->GetPoint(1));
    ExpectNear(transform.TransformPoint(Vector3f(10, 0, 0)), s->GetPoint(7.5f));
    ExpectNear(transform.TransformPoint(Vector3f(1, 0, 0)), s->GetPoint(-2));
    // t = 0.75 is the middle of the second curve.
    const std::vector<Vector3f>& p = s->GetPoints();
    const Vector3f local = VelmoraRuntime::Bezier::CubicPoint(p[3], p[4], p[5], p[6], 0.5f);
    ExpectNear(transform.TransformPoint(local), s->GetPoint(0.75f));
    const Vector3f derivative = VelmoraRuntime::Bezier::CubicDerivative(p[3], p[4], p[5], p[6], 0.5f);
    ExpectNear(derivative * 2.0f, s->GetVelocity(0.75f), 1e-4f);
    const Vector3f v = s->GetVelocity(0.75f);
    ExpectNear(v / Magnitude(v), s->GetDirection(0.75f));
    // The end of the chain reads the last curve at its end.
    ExpectNear(3.0f * (p[6] - p[5]) * 2.0f, s->GetVelocity(1), 1e-4f);
    // A NaN parameter reads the start rather than an undefined curve.
    ExpectNear(s->GetPoint(0), s->GetPoint(std::nanf("")));

    s->SetTransform(nullptr);
    EXPECT_EQ(Vector3f(1, 0, 0), s->GetPoint(0));
}

TEST_F(BezierSplineTest, ChangedHandlersRunInOrderAndMayRemoveThemselves)
{
    auto s = managed::New<BezierSpline>();
    std::string calls;
    int32_t selfId = 0;
    s->AddChanged([&calls] { calls += 'a'; });
    selfId = s->AddChanged(
        [&]
        {
            calls += 'b';
            s->RemoveChanged(selfId);
        });
    s->AddChanged([&calls] { calls += 'c'; });
    s->SetControlPointMode(0, BezierControlPointMode::Aligned);
    s->SetLoop(true);
    s->SetLoop(false); // no edit: no notification
    EXPECT_EQ("abcac", calls);
}
