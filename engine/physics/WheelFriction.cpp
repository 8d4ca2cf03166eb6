#include "engine/physics/WheelFriction.h"

#include <cmath>

float EvaluateWheelFrictionCurve(const WheelFrictionCurve& curve, float slip)
{
    const float s = std::fabs(slip);
    const float xe = curve.m_ExtremumSlip, ye = curve.m_ExtremumValue;
    const float xa = curve.m_AsymptoteSlip, ya = curve.m_AsymptoteValue;
    if (s < xe)
    {
        const float u = s / xe;
        return ye * (u + u * u - u * u * u);
    }
    if (s < xa)
    {
        const float u = (s - xe) / (xa - xe);
        return ye + (ya - ye) * (3.0f * u * u - 2.0f * u * u * u);
    }
    return ya;
}

void ComputeWheelTireForces(const void* shaderData, float, float longSlip, float latSlip, float, float, float wheelRadius,
                            float, float, float, float tireLoad, float, float, float& wheelTorque, float& tireLongForceMag,
                            float& tireLatForceMag, float& tireAlignMoment)
{
    const WheelFrictionCurves& curves = *static_cast<const WheelFrictionCurves*>(shaderData);
    float l = (longSlip >= 0.0f ? 1.0f : -1.0f) * EvaluateWheelFrictionCurve(curves.forward, longSlip);
    float a = -(latSlip >= 0.0f ? 1.0f : -1.0f) * EvaluateWheelFrictionCurve(curves.sideways, latSlip);
    // An axis whose extremum is 0 has no ellipse of its own: it leaves the other axis as it is.
    const float ql = curves.forward.m_ExtremumValue != 0.0f ? l / curves.forward.m_ExtremumValue : 0.0f;
    const float qa = curves.sideways.m_ExtremumValue != 0.0f ? a / curves.sideways.m_ExtremumValue : 0.0f;
    const float q = ql * ql + qa * qa;
    // The friction ellipse: combined slip never gives more than either extremum alone.
    if (q > 1.0f)
    {
        const float k = 1.0f / std::sqrt(q);
        l *= k;
        a *= k;
    }
    tireLongForceMag = l * tireLoad * curves.forward.m_Stiffness;
    tireLatForceMag = a * tireLoad * curves.sideways.m_Stiffness;
    wheelTorque = -tireLongForceMag * wheelRadius;
    tireAlignMoment = 0.0f;
}
