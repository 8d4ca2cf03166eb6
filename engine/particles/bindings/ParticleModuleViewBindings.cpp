// The module views' internal calls: each receives the view's system (its scripting object),
// finds the native system and reads one setting of one module. A view without a usable system
// (made by hand, or its system destroyed) answers its value getters with zeros and raises for
// its curve and gradient getters and its two setters. Getters never wait for the update job:
// they read settings that only the main thread changes.
#include <cstring>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemScripting.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace particlemoduleviews_detail
{
typedef managed::Object MObj;
using QuarnEngine::ParticleMinMaxCurve;
using QuarnEngine::ParticleMinMaxGradient;

const char* const kNoModuleMessage =
    "Do not create your own module instances, get them from a ParticleSystem instance";

const char* const kViewNames[QuarnEngine::kViewCount] = {
    "MainModule",          "EmissionModule",          "ShapeModule",
    "VelocityOverLifetimeModule", "LimitVelocityOverLifetimeModule", "InheritVelocityModule",
    "ForceOverLifetimeModule",    "ColorOverLifetimeModule",         "ColorBySpeedModule",
    "SizeOverLifetimeModule",     "SizeBySpeedModule",               "RotationOverLifetimeModule",
    "RotationBySpeedModule",      "ExternalForcesModule",            "NoiseModule",
    "CollisionModule",            "TriggerModule",                   "SubEmittersModule",
    "TextureSheetAnimationModule", "LightsModule",                   "TrailModule",
    "CustomDataModule"};

// The native system of a usable view, or null.
::ParticleSystem* Usable(MObj* system)
{
    if (system == nullptr || ScriptingObjectGetCachedPtr(system) == nullptr)
        return nullptr;
    Object* native = ScriptingObjectToNativeOrThrow<Object>(system);
    return native->Is<::ParticleSystem>() ? static_cast<::ParticleSystem*>(native) : nullptr;
}

// The system for calls that must have one: raises the module-instance message otherwise.
::ParticleSystem& Required(MObj* system)
{
    ::ParticleSystem* s = Usable(system);
    if (s == nullptr)
        RaiseNullReferenceExceptionFormat("%s", kNoModuleMessage);
    return *s;
}

MObj* ObjectOf(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = PPtrDereference(instanceID);
    return o != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(o)) : nullptr;
}

QuarnEngine::Vector3 Vec3(const Vector3f& v)
{
    return QuarnEngine::Vector3{v.x, v.y, v.z};
}

managed::Ref<MObj> NewCurve(const AnimationCurve& source)
{
    managed::Class* klass = GetCoreScriptingClasses().AnimationCurve;
    MObj* object = static_cast<MObj*>(ScriptingObjectNew(klass));
    if (object == nullptr)
        return nullptr;
    QuarnEngine::AnimationCurve* wrapper = static_cast<QuarnEngine::AnimationCurve*>(object);
    // The scripting curve owns its copy: later changes on either side stay apart.
    ::AnimationCurve* copy = static_cast<::AnimationCurve*>(wrapper->m_Ptr);
    if (copy == nullptr)
    {
        copy = QUARN_NEW(::AnimationCurve, kMemAnimation)();
        wrapper->m_Ptr = copy;
    }
    *copy = source;
    copy->InvalidateCache();
    return managed::Ref<MObj>(object);
}

managed::Ref<MObj> NewGradient(const Gradient* source)
{
    managed::Class* klass = GetCoreScriptingClasses().Gradient;
    MObj* object = static_cast<MObj*>(ScriptingObjectNew(klass));
    if (object == nullptr)
        return nullptr;
    QuarnEngine::Gradient* wrapper = static_cast<QuarnEngine::Gradient*>(object);
    ::Gradient* copy = static_cast<::Gradient*>(wrapper->m_Ptr);
    if (copy == nullptr)
    {
        copy = QUARN_NEW(::Gradient, kMemAnimation)();
        wrapper->m_Ptr = copy;
    }
    if (source != nullptr)
        std::memcpy(static_cast<void*>(copy), static_cast<const void*>(source), sizeof(::Gradient));
    else
        *copy = ::Gradient();
    return managed::Ref<MObj>(object);
}

QuarnEngine::ParticleColorValue ColorOf(const ColorRGBAf& c)
{
    return QuarnEngine::ParticleColorValue{c.r, c.g, c.b, c.a};
}

// ---- the call shapes

template <class T>
struct Zero
{
    static T Get() { return T(); }
};

void Curve(MObj* system, ParticleMinMaxCurve* out, const MinMaxCurve& (*field)(::ParticleSystem&))
{
    ::ParticleSystem& s = Required(system);
    if (out != nullptr)
        QuarnEngine::MinMaxCurveToScripting(*out, field(s));
}

void GradientOf(MObj* system, ParticleMinMaxGradient* out, const MinMaxGradient& (*field)(::ParticleSystem&))
{
    ::ParticleSystem& s = Required(system);
    if (out != nullptr)
        QuarnEngine::MinMaxGradientToScripting(*out, field(s));
}

void SetSimulationSpeed(MObj* system, float value)
{
    ::ParticleSystem& s = Required(system);
    // The update job reads the speed: it finishes before the value changes.
    s.SyncJobs(true);
    s.SetSimulationSpeed(value);
    s.GetPlayback().proceduralInvalidated = true;
}

void SetSkinnedMeshRenderer(MObj* system, MObj* renderer)
{
    ::ParticleSystem& s = Required(system);
    s.SyncJobs(true);
    const int32_t id = renderer != nullptr ? ScriptingObjectGetInstanceID(renderer) : 0;
    ShapeModule& shape = s.GetModules().shape;
    if (id != shape.m_SkinnedMeshRenderer.instanceID)
        shape.meshTablesSource = nullptr;
    shape.m_SkinnedMeshRenderer.instanceID = id;
    s.GetPlayback().proceduralInvalidated = true;
}

int32_t SubEmittersCount(MObj* system)
{
    ::ParticleSystem* s = Usable(system);
    return s != nullptr ? int32_t(s->GetModules().sub.GetSubEmittersCount()) : 0;
}

MObj* SubEmitter(MObj* system, int type, int32_t index)
{
    ::ParticleSystem& s = *ScriptingObjectToNativeOrThrow<::ParticleSystem>(system);
    return ObjectOf(s.GetModules().sub.GetSubEmitter(type, index));
}
MObj* GetBirth(MObj* system, int32_t index) { return SubEmitter(system, 0, index); }
MObj* GetCollision(MObj* system, int32_t index) { return SubEmitter(system, 1, index); }
MObj* GetDeath(MObj* system, int32_t index) { return SubEmitter(system, 2, index); }
int32_t MaxSix(MObj*) { return 6; }
} // namespace particlemoduleviews_detail

// Value getters: (view, call, C++ result type, expression over `s` (system), `m` (modules), `S`
// (settings)).
#define QUARN_PARTICLE_VIEW_VALUES(X)                                                                                \
    X(MainModule, GetDuration, float, S.lengthInSec)                                                                 \
    X(MainModule, GetLoop, bool, S.looping)                                                                          \
    X(MainModule, GetPrewarm, bool, S.prewarm)                                                                       \
    X(MainModule, GetStartSize3D, bool, m.initial.size3D)                                                            \
    X(MainModule, GetStartRotation3D, bool, m.initial.rotation3D)                                                    \
    X(MainModule, GetRandomizeRotationDirection, float, m.initial.randomizeRotationDirection)                        \
    X(MainModule, GetSimulationSpace, int32_t, S.moveWithTransform)                                                  \
    X(MainModule, GetSimulationSpeed, float, S.simulationSpeed)                                                      \
    X(MainModule, GetUseUnscaledTime, bool, S.useUnscaledTime)                                                       \
    X(MainModule, GetScalingMode, int32_t, S.scalingMode)                                                            \
    X(MainModule, GetPlayOnAwake, bool, S.playOnAwake)                                                               \
    X(MainModule, GetMaxParticles, int32_t, m.initial.maxNumParticles)                                               \
    X(MainModule, GetUseRigidbodyForVelocity, bool, S.useRigidbodyForVelocity)                                       \
    X(EmissionModule, GetEnabled, bool, m.emission.enabled)                                                          \
    X(EmissionModule, GetBurstCount, int32_t, m.emission.m_BurstCount)                                               \
    X(ShapeModule, GetEnabled, bool, m.shape.enabled)                                                                \
    X(ShapeModule, GetShapeType, int32_t, m.shape.type)                                                              \
    X(ShapeModule, GetRandomDirectionAmount, float, m.shape.randomDirectionAmount)                                   \
    X(ShapeModule, GetSphericalDirectionAmount, float, m.shape.sphericalDirectionAmount)                             \
    X(ShapeModule, GetRandomPositionAmount, float, m.shape.randomPositionAmount)                                     \
    X(ShapeModule, GetAlignToDirection, bool, m.shape.alignToDirection)                                              \
    X(ShapeModule, GetRadius, float, m.shape.radius.value)                                                           \
    X(ShapeModule, GetRadiusMode, int32_t, m.shape.radius.mode)                                                      \
    X(ShapeModule, GetRadiusSpread, float, m.shape.radius.spread)                                                    \
    X(ShapeModule, GetRadiusThickness, float, m.shape.radiusThickness)                                               \
    X(ShapeModule, GetAngle, float, m.shape.angle)                                                                   \
    X(ShapeModule, GetLength, float, m.shape.length)                                                                 \
    X(ShapeModule, GetMeshShapeType, int32_t, m.shape.placementMode)                                                 \
    X(ShapeModule, GetUseMeshMaterialIndex, bool, m.shape.m_UseMeshMaterialIndex)                                    \
    X(ShapeModule, GetMeshMaterialIndex, int32_t, m.shape.m_MeshMaterialIndex)                                       \
    X(ShapeModule, GetUseMeshColors, bool, m.shape.m_UseMeshColors)                                                  \
    X(ShapeModule, GetNormalOffset, float, m.shape.m_MeshNormalOffset)                                               \
    X(ShapeModule, GetArc, float, m.shape.arc.value)                                                                 \
    X(ShapeModule, GetArcMode, int32_t, m.shape.arc.mode)                                                            \
    X(ShapeModule, GetArcSpread, float, m.shape.arc.spread)                                                          \
    X(ShapeModule, GetDonutRadius, float, m.shape.donutRadius)                                                       \
    X(VelocityOverLifetimeModule, GetEnabled, bool, m.velocity.enabled)                                              \
    X(VelocityOverLifetimeModule, GetWorldSpace, bool, m.velocity.inWorldSpace)                                      \
    X(LimitVelocityOverLifetimeModule, GetEnabled, bool, m.clampVelocity.enabled)                                    \
    X(LimitVelocityOverLifetimeModule, GetDampen, float, m.clampVelocity.dampen)                                     \
    X(LimitVelocityOverLifetimeModule, GetSeparateAxes, bool, m.clampVelocity.separateAxis)                          \
    X(LimitVelocityOverLifetimeModule, GetWorldSpace, bool, m.clampVelocity.inWorldSpace)                            \
    X(InheritVelocityModule, GetEnabled, bool, m.inheritVelocity.enabled)                                            \
    X(InheritVelocityModule, GetMode, int32_t, m.inheritVelocity.m_Mode)                                             \
    X(ForceOverLifetimeModule, GetEnabled, bool, m.force.enabled)                                                    \
    X(ForceOverLifetimeModule, GetWorldSpace, bool, m.force.inWorldSpace)                                            \
    X(ForceOverLifetimeModule, GetRandomized, bool, m.force.randomizePerFrame)                                       \
    X(ColorOverLifetimeModule, GetEnabled, bool, m.color.enabled)                                                    \
    X(ColorBySpeedModule, GetEnabled, bool, m.colorBySpeed.enabled)                                                  \
    X(SizeOverLifetimeModule, GetEnabled, bool, m.size.enabled)                                                      \
    X(SizeOverLifetimeModule, GetSeparateAxes, bool, m.size.separateAxes)                                            \
    X(SizeBySpeedModule, GetEnabled, bool, m.sizeBySpeed.enabled)                                                    \
    X(SizeBySpeedModule, GetSeparateAxes, bool, m.sizeBySpeed.separateAxes)                                          \
    X(RotationOverLifetimeModule, GetEnabled, bool, m.rotation.enabled)                                              \
    X(RotationOverLifetimeModule, GetSeparateAxes, bool, m.rotation.separateAxes)                                    \
    X(RotationBySpeedModule, GetEnabled, bool, m.rotationBySpeed.enabled)                                            \
    X(RotationBySpeedModule, GetSeparateAxes, bool, m.rotationBySpeed.separateAxes)                                  \
    X(ExternalForcesModule, GetEnabled, bool, m.externalForces.enabled)                                              \
    X(ExternalForcesModule, GetMultiplier, float, m.externalForces.multiplier)                                       \
    X(NoiseModule, GetEnabled, bool, m.noise.enabled)                                                                \
    X(NoiseModule, GetSeparateAxes, bool, m.noise.separateAxes)                                                      \
    X(NoiseModule, GetFrequency, float, m.noise.frequency)                                                           \
    X(NoiseModule, GetDamping, bool, m.noise.damping)                                                                \
    X(NoiseModule, GetOctaveCount, int32_t, m.noise.octaves)                                                         \
    X(NoiseModule, GetOctaveMultiplier, float, m.noise.octaveMultiplier)                                             \
    X(NoiseModule, GetOctaveScale, float, m.noise.octaveScale)                                                       \
    X(NoiseModule, GetQuality, int32_t, m.noise.quality)                                                             \
    X(NoiseModule, GetRemapEnabled, bool, m.noise.remapEnabled)                                                      \
    X(CollisionModule, GetEnabled, bool, m.collision.enabled)                                                        \
    X(CollisionModule, GetType, int32_t, m.collision.type)                                                           \
    X(CollisionModule, GetMode, int32_t, m.collision.collisionMode)                                                  \
    X(CollisionModule, GetMinKillSpeed, float, m.collision.minKillSpeed)                                             \
    X(CollisionModule, GetMaxKillSpeed, float, m.collision.maxKillSpeed)                                             \
    X(CollisionModule, GetCollidesWith, int32_t, int32_t(m.collision.collidesWith.m_Bits))                           \
    X(CollisionModule, GetEnableDynamicColliders, bool, m.collision.collidesWithDynamic)                             \
    X(CollisionModule, GetEnableInteriorCollisions, bool, m.collision.interiorCollisions)                            \
    X(CollisionModule, GetMaxCollisionShapes, int32_t, m.collision.maxCollisionShapes)                               \
    X(CollisionModule, GetQuality, int32_t, m.collision.quality)                                                     \
    X(CollisionModule, GetVoxelSize, float, m.collision.voxelSize)                                                   \
    X(CollisionModule, GetRadiusScale, float, m.collision.radiusScale)                                               \
    X(CollisionModule, GetUsesCollisionMessages, bool, m.collision.collisionMessages)                                \
    X(CollisionModule, GetColliderForce, float, m.collision.colliderForce)                                           \
    X(CollisionModule, GetMultiplyColliderForceByCollisionAngle, bool,                                               \
      m.collision.multiplyColliderForceByCollisionAngle)                                                             \
    X(CollisionModule, GetMultiplyColliderForceByParticleSpeed, bool,                                                \
      m.collision.multiplyColliderForceByParticleSpeed)                                                              \
    X(CollisionModule, GetMultiplyColliderForceByParticleSize, bool, m.collision.multiplyColliderForceByParticleSize) \
    X(TriggerModule, GetEnabled, bool, m.trigger.enabled)                                                            \
    X(TriggerModule, GetInside, int32_t, m.trigger.inside)                                                           \
    X(TriggerModule, GetOutside, int32_t, m.trigger.outside)                                                         \
    X(TriggerModule, GetEnter, int32_t, m.trigger.enter)                                                             \
    X(TriggerModule, GetExit, int32_t, m.trigger.exit)                                                               \
    X(TriggerModule, GetRadiusScale, float, m.trigger.radiusScale)                                                   \
    X(SubEmittersModule, GetEnabled, bool, m.sub.enabled)                                                            \
    X(TextureSheetAnimationModule, GetEnabled, bool, m.uv.enabled)                                                   \
    X(TextureSheetAnimationModule, GetMode, int32_t, m.uv.mode)                                                      \
    X(TextureSheetAnimationModule, GetNumTilesX, int32_t, m.uv.tilesX)                                               \
    X(TextureSheetAnimationModule, GetNumTilesY, int32_t, m.uv.tilesY)                                               \
    X(TextureSheetAnimationModule, GetAnimationType, int32_t, m.uv.animationType)                                    \
    X(TextureSheetAnimationModule, GetUseRandomRow, bool, m.uv.randomRow)                                            \
    X(TextureSheetAnimationModule, GetCycleCount, int32_t, CycleCount(m.uv.cycles))                                  \
    X(TextureSheetAnimationModule, GetRowIndex, int32_t, m.uv.rowIndex)                                              \
    X(TextureSheetAnimationModule, GetUVChannelMask, int32_t, m.uv.uvChannelMask)                                    \
    X(TextureSheetAnimationModule, GetFlipU, float, m.uv.flipU)                                                      \
    X(TextureSheetAnimationModule, GetFlipV, float, m.uv.flipV)                                                      \
    X(TextureSheetAnimationModule, GetSpriteCount, int32_t, int32_t(m.uv.sprites.size()))                            \
    X(LightsModule, GetEnabled, bool, m.lights.enabled)                                                              \
    X(LightsModule, GetRatio, float, m.lights.ratio)                                                                 \
    X(LightsModule, GetUseRandomDistribution, bool, m.lights.randomDistribution)                                     \
    X(LightsModule, GetUseParticleColor, bool, m.lights.color)                                                       \
    X(LightsModule, GetSizeAffectsRange, bool, m.lights.range)                                                       \
    X(LightsModule, GetAlphaAffectsIntensity, bool, m.lights.intensity)                                              \
    X(LightsModule, GetMaxLights, int32_t, m.lights.maxLights)                                                       \
    X(TrailModule, GetEnabled, bool, m.trail.enabled)                                                                \
    X(TrailModule, GetRatio, float, m.trail.ratio)                                                                   \
    X(TrailModule, GetMinVertexDistance, float, m.trail.minVertexDistance)                                           \
    X(TrailModule, GetTextureMode, int32_t, m.trail.textureMode)                                                     \
    X(TrailModule, GetWorldSpace, bool, m.trail.worldSpace)                                                          \
    X(TrailModule, GetDieWithParticles, bool, m.trail.dieWithParticles)                                              \
    X(TrailModule, GetSizeAffectsWidth, bool, m.trail.sizeAffectsWidth)                                              \
    X(TrailModule, GetSizeAffectsLifetime, bool, m.trail.sizeAffectsLifetime)                                        \
    X(TrailModule, GetInheritParticleColor, bool, m.trail.inheritParticleColor)                                      \
    X(TrailModule, GetGenerateLightingData, bool, m.trail.generateLightingData)                                      \
    X(CustomDataModule, GetEnabled, bool, m.customData.enabled)

// Curve getters, each with its multiplier getter (the curve's scalar): (view, name, field).
#define QUARN_PARTICLE_VIEW_CURVES(X)                                                                                \
    X(MainModule, GetStartDelay, S.startDelay)                                                                       \
    X(MainModule, GetStartLifetime, m.initial.startLifetime)                                                         \
    X(MainModule, GetStartSpeed, m.initial.startSpeed)                                                               \
    X(MainModule, GetStartSizeX, m.initial.startSize)                                                                \
    X(MainModule, GetStartSizeY, m.initial.startSizeY)                                                               \
    X(MainModule, GetStartSizeZ, m.initial.startSizeZ)                                                               \
    X(MainModule, GetStartRotationX, m.initial.startRotationX)                                                       \
    X(MainModule, GetStartRotationY, m.initial.startRotationY)                                                       \
    X(MainModule, GetStartRotationZ, m.initial.startRotation)                                                        \
    X(MainModule, GetGravityModifier, m.initial.gravityModifier)                                                     \
    X(EmissionModule, GetRateOverTime, m.emission.rateOverTime)                                                      \
    X(EmissionModule, GetRateOverDistance, m.emission.rateOverDistance)                                              \
    X(ShapeModule, GetRadiusSpeed, m.shape.radius.speed)                                                             \
    X(ShapeModule, GetArcSpeed, m.shape.arc.speed)                                                                   \
    X(VelocityOverLifetimeModule, GetX, m.velocity.x)                                                                \
    X(VelocityOverLifetimeModule, GetY, m.velocity.y)                                                                \
    X(VelocityOverLifetimeModule, GetZ, m.velocity.z)                                                                \
    X(LimitVelocityOverLifetimeModule, GetX, m.clampVelocity.x)                                                      \
    X(LimitVelocityOverLifetimeModule, GetY, m.clampVelocity.y)                                                      \
    X(LimitVelocityOverLifetimeModule, GetZ, m.clampVelocity.z)                                                      \
    X(LimitVelocityOverLifetimeModule, GetMagnitude, m.clampVelocity.magnitude)                                      \
    X(InheritVelocityModule, GetCurve, m.inheritVelocity.m_Curve)                                                    \
    X(ForceOverLifetimeModule, GetX, m.force.x)                                                                      \
    X(ForceOverLifetimeModule, GetY, m.force.y)                                                                      \
    X(ForceOverLifetimeModule, GetZ, m.force.z)                                                                      \
    X(SizeOverLifetimeModule, GetX, m.size.curve)                                                                    \
    X(SizeOverLifetimeModule, GetY, m.size.y)                                                                        \
    X(SizeOverLifetimeModule, GetZ, m.size.z)                                                                        \
    X(SizeBySpeedModule, GetX, m.sizeBySpeed.curve)                                                                  \
    X(SizeBySpeedModule, GetY, m.sizeBySpeed.y)                                                                      \
    X(SizeBySpeedModule, GetZ, m.sizeBySpeed.z)                                                                      \
    X(RotationOverLifetimeModule, GetX, m.rotation.x)                                                                \
    X(RotationOverLifetimeModule, GetY, m.rotation.y)                                                                \
    X(RotationOverLifetimeModule, GetZ, m.rotation.curve)                                                            \
    X(RotationBySpeedModule, GetX, m.rotationBySpeed.x)                                                              \
    X(RotationBySpeedModule, GetY, m.rotationBySpeed.y)                                                              \
    X(RotationBySpeedModule, GetZ, m.rotationBySpeed.curve)                                                          \
    X(NoiseModule, GetStrengthX, m.noise.strength)                                                                   \
    X(NoiseModule, GetStrengthY, m.noise.strengthY)                                                                  \
    X(NoiseModule, GetStrengthZ, m.noise.strengthZ)                                                                  \
    X(NoiseModule, GetScrollSpeed, m.noise.scrollSpeed)                                                              \
    X(NoiseModule, GetRemapX, m.noise.remap)                                                                         \
    X(NoiseModule, GetRemapY, m.noise.remapY)                                                                        \
    X(NoiseModule, GetRemapZ, m.noise.remapZ)                                                                        \
    X(CollisionModule, GetDampen, m.collision.m_Dampen)                                                              \
    X(CollisionModule, GetBounce, m.collision.m_Bounce)                                                              \
    X(CollisionModule, GetLifetimeLoss, m.collision.m_EnergyLossOnCollision)                                         \
    X(TextureSheetAnimationModule, GetFrameOverTime, m.uv.frameOverTime)                                             \
    X(TextureSheetAnimationModule, GetStartFrame, m.uv.startFrame)                                                   \
    X(LightsModule, GetRange, m.lights.rangeCurve)                                                                   \
    X(LightsModule, GetIntensity, m.lights.intensityCurve)                                                           \
    X(TrailModule, GetLifetime, m.trail.lifetime)                                                                    \
    X(TrailModule, GetWidthOverTrail, m.trail.widthOverTrail)

// Curve getters without a multiplier call.
#define QUARN_PARTICLE_VIEW_PLAIN_CURVES(X)                                                                          \
    X(NoiseModule, GetPositionAmount, m.noise.positionAmount)                                                        \
    X(NoiseModule, GetRotationAmount, m.noise.rotationAmount)                                                        \
    X(NoiseModule, GetSizeAmount, m.noise.sizeAmount)

#define QUARN_PARTICLE_VIEW_GRADIENTS(X)                                                                             \
    X(MainModule, GetStartColor, m.initial.startColor)                                                               \
    X(ColorOverLifetimeModule, GetColor, m.color.gradient)                                                           \
    X(ColorBySpeedModule, GetColor, m.colorBySpeed.gradient)                                                         \
    X(TrailModule, GetColorOverLifetime, m.trail.colorOverLifetime)                                                  \
    X(TrailModule, GetColorOverTrail, m.trail.colorOverTrail)

#define QUARN_PARTICLE_VIEW_VECTOR3(X)                                                                               \
    X(ShapeModule, INTERNAL_CALL_GetBoxThickness, m.shape.boxThickness)                                              \
    X(ShapeModule, INTERNAL_CALL_GetPosition, m.shape.m_Position)                                                    \
    X(ShapeModule, INTERNAL_CALL_GetRotation, m.shape.m_Rotation)                                                    \
    X(ShapeModule, INTERNAL_CALL_GetScale, m.shape.m_Scale)

#define QUARN_PARTICLE_VIEW_VECTOR2(X)                                                                               \
    X(ColorBySpeedModule, INTERNAL_CALL_GetRange, m.colorBySpeed.range)                                              \
    X(SizeBySpeedModule, INTERNAL_CALL_GetRange, m.sizeBySpeed.range)                                                \
    X(RotationBySpeedModule, INTERNAL_CALL_GetRange, m.rotationBySpeed.range)

#define QUARN_PARTICLE_VIEW_OBJECTS(X)                                                                               \
    X(MainModule, GetCustomSimulationSpace, S.moveWithCustomTransform.instanceID)                                    \
    X(ShapeModule, GetMesh, m.shape.m_Mesh.instanceID)                                                               \
    X(ShapeModule, GetMeshRenderer, m.shape.m_MeshRenderer.instanceID)                                               \
    X(ShapeModule, GetSkinnedMeshRenderer, m.shape.m_SkinnedMeshRenderer.instanceID)                                 \
    X(LightsModule, GetLightPrefab, m.lights.light.instanceID)

namespace particlemoduleviews_detail
{
int32_t CycleCount(float cycles)
{
    // Truncation toward zero, held inside int32 for values beyond it.
    if (!(cycles == cycles))
        return 0;
    if (cycles >= 2147483647.0f)
        return 2147483647;
    if (cycles <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(cycles);
}

#define QUARN_VIEW_VALUE_FN(VIEW, NAME, TYPE, EXPR)                                                                  \
    TYPE VIEW##_##NAME(MObj* system)                                                                                 \
    {                                                                                                                \
        ::ParticleSystem* s = Usable(system);                                                                        \
        if (s == nullptr)                                                                                            \
            return TYPE();                                                                                           \
        const ParticleSystemModules& m = s->GetModules();                                                            \
        const ParticleSystemSettings& S = s->GetSettings();                                                          \
        (void)m;                                                                                                     \
        (void)S;                                                                                                     \
        return EXPR;                                                                                                 \
    }
QUARN_PARTICLE_VIEW_VALUES(QUARN_VIEW_VALUE_FN)
#undef QUARN_VIEW_VALUE_FN

#define QUARN_VIEW_CURVE_FN(VIEW, NAME, EXPR)                                                                        \
    const MinMaxCurve& VIEW##_##NAME##_Field(::ParticleSystem& s)                                                    \
    {                                                                                                                \
        const ParticleSystemModules& m = s.GetModules();                                                             \
        const ParticleSystemSettings& S = s.GetSettings();                                                           \
        (void)m;                                                                                                     \
        (void)S;                                                                                                     \
        return EXPR;                                                                                                 \
    }                                                                                                                \
    void VIEW##_##NAME(MObj* system, ParticleMinMaxCurve* out)                                                       \
    {                                                                                                                \
        Curve(system, out, &VIEW##_##NAME##_Field);                                                                  \
    }
#define QUARN_VIEW_MULTIPLIER_FN(VIEW, NAME, EXPR)                                                                   \
    float VIEW##_##NAME##Multiplier(MObj* system)                                                                    \
    {                                                                                                                \
        ::ParticleSystem* s = Usable(system);                                                                        \
        return s != nullptr ? VIEW##_##NAME##_Field(*s).scalar : 0.0f;                                               \
    }
QUARN_PARTICLE_VIEW_CURVES(QUARN_VIEW_CURVE_FN)
QUARN_PARTICLE_VIEW_CURVES(QUARN_VIEW_MULTIPLIER_FN)
QUARN_PARTICLE_VIEW_PLAIN_CURVES(QUARN_VIEW_CURVE_FN)
#undef QUARN_VIEW_MULTIPLIER_FN
#undef QUARN_VIEW_CURVE_FN

#define QUARN_VIEW_GRADIENT_FN(VIEW, NAME, EXPR)                                                                     \
    const MinMaxGradient& VIEW##_##NAME##_Field(::ParticleSystem& s)                                                 \
    {                                                                                                                \
        const ParticleSystemModules& m = s.GetModules();                                                             \
        return EXPR;                                                                                                 \
    }                                                                                                                \
    void VIEW##_##NAME(MObj* system, ParticleMinMaxGradient* out)                                                    \
    {                                                                                                                \
        GradientOf(system, out, &VIEW##_##NAME##_Field);                                                             \
    }
QUARN_PARTICLE_VIEW_GRADIENTS(QUARN_VIEW_GRADIENT_FN)
#undef QUARN_VIEW_GRADIENT_FN

#define QUARN_VIEW_VECTOR3_FN(VIEW, NAME, EXPR)                                                                      \
    void VIEW##_##NAME(MObj* system, QuarnEngine::Vector3* out)                                                      \
    {                                                                                                                \
        if (out == nullptr)                                                                                          \
            return;                                                                                                  \
        ::ParticleSystem* s = Usable(system);                                                                        \
        if (s == nullptr)                                                                                            \
        {                                                                                                            \
            *out = QuarnEngine::Vector3{0.0f, 0.0f, 0.0f};                                                           \
            return;                                                                                                  \
        }                                                                                                            \
        const ParticleSystemModules& m = s->GetModules();                                                            \
        *out = Vec3(EXPR);                                                                                           \
    }
QUARN_PARTICLE_VIEW_VECTOR3(QUARN_VIEW_VECTOR3_FN)
#undef QUARN_VIEW_VECTOR3_FN

#define QUARN_VIEW_VECTOR2_FN(VIEW, NAME, EXPR)                                                                      \
    void VIEW##_##NAME(MObj* system, QuarnEngine::Vector2* out)                                                      \
    {                                                                                                                \
        if (out == nullptr)                                                                                          \
            return;                                                                                                  \
        ::ParticleSystem* s = Usable(system);                                                                        \
        if (s == nullptr)                                                                                            \
        {                                                                                                            \
            *out = QuarnEngine::Vector2{0.0f, 0.0f};                                                                 \
            return;                                                                                                  \
        }                                                                                                            \
        const ParticleSystemModules& m = s->GetModules();                                                            \
        *out = QuarnEngine::Vector2{(EXPR).x, (EXPR).y};                                                             \
    }
QUARN_PARTICLE_VIEW_VECTOR2(QUARN_VIEW_VECTOR2_FN)
#undef QUARN_VIEW_VECTOR2_FN

#define QUARN_VIEW_OBJECT_FN(VIEW, NAME, EXPR)                                                                       \
    MObj* VIEW##_##NAME(MObj* system)                                                                                \
    {                                                                                                                \
        ::ParticleSystem* s = Usable(system);                                                                        \
        if (s == nullptr)                                                                                            \
            return nullptr;                                                                                          \
        const ParticleSystemModules& m = s->GetModules();                                                            \
        const ParticleSystemSettings& S = s->GetSettings();                                                          \
        (void)m;                                                                                                     \
        (void)S;                                                                                                     \
        return ObjectOf(EXPR);                                                                                       \
    }
QUARN_PARTICLE_VIEW_OBJECTS(QUARN_VIEW_OBJECT_FN)
#undef QUARN_VIEW_OBJECT_FN
} // namespace particlemoduleviews_detail

namespace QuarnEngine
{
void MinMaxCurveToScripting(ParticleMinMaxCurve& record, const MinMaxCurve& curve)
{
    namespace d = particlemoduleviews_detail;
    const int mode = curve.GetMode();
    record.mode = int32_t(mode);
    switch (mode)
    {
    case kMinMaxCurveConstant:
        record.minConstant = 0.0f;
        record.maxConstant = curve.scalar;
        break;
    case kMinMaxCurveCurve:
        record.multiplier = curve.scalar;
        record.maxCurve = d::NewCurve(curve.GetMaxSlot() != nullptr ? curve.GetMaxSlot()->curve : ::AnimationCurve());
        break;
    case kMinMaxCurveTwoConstants:
        record.minConstant = curve.minScalar;
        record.maxConstant = curve.scalar;
        break;
    default:
        record.multiplier = curve.scalar;
        record.minCurve = d::NewCurve(curve.GetMinSlot() != nullptr ? curve.GetMinSlot()->curve : ::AnimationCurve());
        record.maxCurve = d::NewCurve(curve.GetMaxSlot() != nullptr ? curve.GetMaxSlot()->curve : ::AnimationCurve());
        break;
    }
}

void MinMaxGradientToScripting(ParticleMinMaxGradient& record, const MinMaxGradient& gradient)
{
    namespace d = particlemoduleviews_detail;
    const int mode = gradient.GetMode();
    record.mode = int32_t(mode);
    switch (mode)
    {
    case kMinMaxGradientColor:
        record.maxColor = d::ColorOf(gradient.maxColor);
        break;
    case kMinMaxGradientTwoColors:
        record.minColor = d::ColorOf(gradient.minColor);
        record.maxColor = d::ColorOf(gradient.maxColor);
        break;
    case kMinMaxGradientGradient:
    case kMinMaxGradientRandomColor:
        record.maxGradient = d::NewGradient(gradient.GetMaxGradientIfAny());
        break;
    default:
        record.minGradient = d::NewGradient(gradient.GetMinGradientIfAny());
        record.maxGradient = d::NewGradient(gradient.GetMaxGradientIfAny());
        break;
    }
}

const char* GetParticleModuleViewName(int kind)
{
    return kind >= 0 && kind < kViewCount ? particlemoduleviews_detail::kViewNames[kind] : "";
}

namespace particlemoduleviews_classes
{
struct Classes
{
    managed::Class* views[kViewCount];
    managed::Class* curve;
    managed::Class* gradient;
    managed::Class* emitParams;
};

const Classes& Get()
{
    static const Classes classes = [] {
        Classes c{};
        RegisterParticleSystemScriptingClasses();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* outer = ParticleSystem::StaticClass();
        managed::Class* object = managed::Corlib().object;
        for (int k = 0; k < kViewCount; ++k)
            c.views[k] = managed::ClassBuilder<ParticleModuleView>(image, "QuarnEngine", GetParticleModuleViewName(k))
                             .NestedIn(outer)
                             .Field("m_ParticleSystem", &ParticleModuleView::m_ParticleSystem, object,
                                    managed::kFieldPrivate)
                             .Get();
        c.curve = managed::ClassBuilder<ParticleMinMaxCurve>(image, "QuarnEngine", "MinMaxCurve")
                      .NestedIn(outer)
                      .Field("m_Mode", &ParticleMinMaxCurve::mode, managed::kFieldPrivate)
                      .Field("m_CurveMultiplier", &ParticleMinMaxCurve::multiplier, managed::kFieldPrivate)
                      .Field("m_CurveMin", &ParticleMinMaxCurve::minCurve, object, managed::kFieldPrivate)
                      .Field("m_CurveMax", &ParticleMinMaxCurve::maxCurve, object, managed::kFieldPrivate)
                      .Field("m_ConstantMin", &ParticleMinMaxCurve::minConstant, managed::kFieldPrivate)
                      .Field("m_ConstantMax", &ParticleMinMaxCurve::maxConstant, managed::kFieldPrivate)
                      .Get();
        c.gradient = managed::ClassBuilder<ParticleMinMaxGradient>(image, "QuarnEngine", "MinMaxGradient")
                         .NestedIn(outer)
                         .Field("m_Mode", &ParticleMinMaxGradient::mode, managed::kFieldPrivate)
                         .Field("m_GradientMin", &ParticleMinMaxGradient::minGradient, object, managed::kFieldPrivate)
                         .Field("m_GradientMax", &ParticleMinMaxGradient::maxGradient, object, managed::kFieldPrivate)
                         .Get();
        c.emitParams = managed::ClassBuilder<EmitParamsRecord>(image, "QuarnEngine", "EmitParams").NestedIn(outer).Get();
        return c;
    }();
    return classes;
}
} // namespace particlemoduleviews_classes

managed::Class* GetParticleModuleViewClass(int kind)
{
    return kind >= 0 && kind < kViewCount ? particlemoduleviews_classes::Get().views[kind] : nullptr;
}
managed::Class* GetParticleMinMaxCurveClass()
{
    return particlemoduleviews_classes::Get().curve;
}
managed::Class* GetParticleMinMaxGradientClass()
{
    return particlemoduleviews_classes::Get().gradient;
}
managed::Class* GetParticleEmitParamsClass()
{
    return particlemoduleviews_classes::Get().emitParams;
}

ParticleModuleView MakeParticleModuleView(managed::Object* system)
{
    ParticleModuleView view;
    view.m_ParticleSystem = system;
    return view;
}
} // namespace QuarnEngine

void RegisterParticleModuleViewCalls()
{
    namespace d = particlemoduleviews_detail;
    using managed::RegisterTypedInternalCall;
#define QUARN_VIEW_REGISTER(VIEW, NAME, ...)                                                                          \
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/" #VIEW "::" #NAME, &d::VIEW##_##NAME);
#define QUARN_VIEW_REGISTER_MULTIPLIER(VIEW, NAME, ...)                                                               \
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/" #VIEW "::" #NAME "Multiplier", &d::VIEW##_##NAME##Multiplier);
    QUARN_PARTICLE_VIEW_VALUES(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_CURVES(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_CURVES(QUARN_VIEW_REGISTER_MULTIPLIER)
    QUARN_PARTICLE_VIEW_PLAIN_CURVES(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_GRADIENTS(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_VECTOR3(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_VECTOR2(QUARN_VIEW_REGISTER)
    QUARN_PARTICLE_VIEW_OBJECTS(QUARN_VIEW_REGISTER)
#undef QUARN_VIEW_REGISTER_MULTIPLIER
#undef QUARN_VIEW_REGISTER
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/MainModule::SetSimulationSpeed", &d::SetSimulationSpeed);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/ShapeModule::SetSkinnedMeshRenderer",
                              &d::SetSkinnedMeshRenderer);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/SubEmittersModule::GetSubEmittersCount", &d::SubEmittersCount);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/SubEmittersModule::GetBirth", &d::GetBirth);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/SubEmittersModule::GetCollision", &d::GetCollision);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/SubEmittersModule::GetDeath", &d::GetDeath);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/CollisionModule::GetMaxPlaneCount", &d::MaxSix);
    RegisterTypedInternalCall("QuarnEngine.ParticleSystem/TriggerModule::GetMaxColliderCount", &d::MaxSix);
}
