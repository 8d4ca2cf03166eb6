#include <gtest/gtest.h>

#include <cmath>
#include "engine/physics/WheelFriction.h"

namespace wheelfrictiontests
{
TEST(WheelFriction, TheCurveRisesToItsExtremumAndSettlesOnItsAsymptote)
{
    const WheelFrictionCurve forward; // (0.4, 1.0, 0.8, 0.5, 1.0)
    struct Case
    {
        float slip, value;
    };
    const Case cases[] = {
        {0.0f, 0.0f},  {0.2f, 0.5f + 0.25f - 0.125f}, {0.4f, 1.0f}, {-0.4f, 1.0f},
        {0.6f, 0.75f}, {0.8f, 0.5f},                  {3.0f, 0.5f}, {-3.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EvaluateWheelFrictionCurve(forward, c.slip), c.value, 1e-5f) << c.slip;
}

TEST(WheelFriction, ForcesScaleWithLoadAndStiffnessAndTheEllipseBoundsCombinedSlip)
{
    WheelFrictionCurves curves;
    curves.forward.m_Stiffness = 2.0f;
    float torque, lon, lat, align;
    // No slip, no force.
    ComputeWheelTireForces(&curves, 1, 0.0f, 0.0f, 0, 0, 0.5f, 2, 0, 0, 1000.0f, 9.81f, 0.1f, torque, lon, lat, align);
    EXPECT_EQ(lon, 0.0f);
    EXPECT_EQ(lat, 0.0f);
    // Forward slip at its extremum alone: the extremum value x load x stiffness; the wheel is
    // braked by the reaction; a positive side slip pushes the other way.
    ComputeWheelTireForces(&curves, 1, 0.4f, 0.0f, 0, 0, 0.5f, 2, 0, 0, 1000.0f, 9.81f, 0.1f, torque, lon, lat, align);
    EXPECT_NEAR(lon, 2000.0f, 1e-2f);
    EXPECT_NEAR(torque, -1000.0f, 1e-2f);
    ComputeWheelTireForces(&curves, 1, 0.0f, 0.2f, 0, 0, 0.5f, 2, 0, 0, 1000.0f, 9.81f, 0.1f, torque, lon, lat, align);
    EXPECT_NEAR(lat, -1000.0f, 1e-2f);
    EXPECT_EQ(align, 0.0f);
    // Both at their extremum: scaled back onto the ellipse (each by 1/sqrt(2)).
    ComputeWheelTireForces(&curves, 1, -0.4f, -0.2f, 0, 0, 0.5f, 2, 0, 0, 1000.0f, 9.81f, 0.1f, torque, lon, lat, align);
    EXPECT_NEAR(lon, -2000.0f / std::sqrt(2.0f), 1e-2f);
    EXPECT_NEAR(lat, 1000.0f / std::sqrt(2.0f), 1e-2f);
}
} // namespace wheelfrictiontests
