#pragma once
// A wheel's two friction curves (forward, then sideways) and the tire force function the kit's
// vehicles call per wheel and sub-step: each curve turns the slip into a force factor, the
// friction ellipse bounds their combination, and the load and stiffness scale it.
#include <cstdint>

struct WheelFrictionCurve
{
    float m_ExtremumSlip = 0.4f;
    float m_ExtremumValue = 1.0f;
    float m_AsymptoteSlip = 0.8f;
    float m_AsymptoteValue = 0.5f;
    float m_Stiffness = 1.0f;
};

// The two curves as a wheel keeps them next to each other; the tire function reads them
// through one pointer.
struct WheelFrictionCurves
{
    WheelFrictionCurve forward;
    WheelFrictionCurve sideways{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
};

// The curve's value at |slip|: a cubic rise to the extremum, a smooth step to the asymptote,
// then flat.
float EvaluateWheelFrictionCurve(const WheelFrictionCurve& curve, float slip);

// The kit's tire force function (shader data: a WheelFrictionCurves). The surface friction,
// camber and the other inputs are not used; the aligning moment is 0.
void ComputeWheelTireForces(const void* shaderData, float tireFriction, float longSlip, float latSlip, float camber,
                            float wheelOmega, float wheelRadius, float recipWheelRadius, float restTireLoad,
                            float normalisedTireLoad, float tireLoad, float gravity, float recipGravity, float& wheelTorque,
                            float& tireLongForceMag, float& tireLatForceMag, float& tireAlignMoment);
