#pragma once
// The fixed records that cross between the particle system and scripts: the scripting
// MinMaxCurve and MinMaxGradient (filled from a module's curve or gradient, with fresh copies of
// the curves and gradients), and the module view (a value holding the system's scripting object).
// Their managed classes are registered nested in QuarnEngine.ParticleSystem.
#include <cstdint>
#include "platform/managed/Object.h"

class MinMaxCurve;
class MinMaxGradient;

namespace QuarnEngine
{
struct ParticleMinMaxCurve
{
    int32_t mode = 0;
    float multiplier = 0.0f;
    managed::Ref<managed::Object> minCurve;
    managed::Ref<managed::Object> maxCurve;
    float minConstant = 0.0f;
    float maxConstant = 0.0f;
};

struct ParticleColorValue
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct ParticleMinMaxGradient
{
    int32_t mode = 0;
    managed::Ref<managed::Object> minGradient;
    managed::Ref<managed::Object> maxGradient;
    ParticleColorValue minColor;
    ParticleColorValue maxColor;
};

// Every module view: nothing but the system it reads (null for a view made by hand).
struct ParticleModuleView
{
    managed::Ref<managed::Object> m_ParticleSystem;
};

// The views' managed class names, nested in ParticleSystem, in this order.
enum ParticleModuleViewKind
{
    kViewMain,
    kViewEmission,
    kViewShape,
    kViewVelocityOverLifetime,
    kViewLimitVelocityOverLifetime,
    kViewInheritVelocity,
    kViewForceOverLifetime,
    kViewColorOverLifetime,
    kViewColorBySpeed,
    kViewSizeOverLifetime,
    kViewSizeBySpeed,
    kViewRotationOverLifetime,
    kViewRotationBySpeed,
    kViewExternalForces,
    kViewNoise,
    kViewCollision,
    kViewTrigger,
    kViewSubEmitters,
    kViewTextureSheetAnimation,
    kViewLights,
    kViewTrail,
    kViewCustomData,
    kViewCount
};
const char* GetParticleModuleViewName(int kind);
// The managed class of a view kind, of the two records (registered on first use).
managed::Class* GetParticleModuleViewClass(int kind);
managed::Class* GetParticleMinMaxCurveClass();
managed::Class* GetParticleMinMaxGradientClass();
// QuarnEngine.ParticleSystem/EmitParams (the record of the scripted emission).
managed::Class* GetParticleEmitParamsClass();

// Fills the record from the native curve / gradient; fields the mode does not use stay as
// they are. Each call makes new scripting curves and gradients holding copies.
void MinMaxCurveToScripting(ParticleMinMaxCurve& record, const MinMaxCurve& curve);
void MinMaxGradientToScripting(ParticleMinMaxGradient& record, const MinMaxGradient& gradient);

// The view of a system's scripting object (the Lua wrappers' module properties).
ParticleModuleView MakeParticleModuleView(managed::Object* system);
} // namespace QuarnEngine

// The module view calls (QuarnEngine.ParticleSystem/<View>::<Call>) and the view classes.
void RegisterParticleModuleViewCalls();
