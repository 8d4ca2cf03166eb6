// Module defaults, stored forms and consistency checks.
#include "engine/particles/ParticleSystemModules.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/particles/ParticleBuffer.h"

namespace particlemodules_detail
{
const float kPi = 3.14159265f;

// Clamped into [lo, hi]; NaN goes to lo.
float Clamp(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The scalar alone (the main and emission modules leave minScalar as stored).
void ClampScalar(MinMaxCurve& curve, float lo, float hi)
{
    curve.scalar = Clamp(curve.scalar, lo, hi);
    curve.RefreshOptimized();
}

void ClampScalars(MinMaxCurve& curve, float lo, float hi)
{
    curve.scalar = Clamp(curve.scalar, lo, hi);
    curve.minScalar = Clamp(curve.minScalar, lo, hi);
    curve.RefreshOptimized();
}

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

template <class TransferFunction>
void TransferEnabled(TransferFunction& transfer, bool& enabled)
{
    transfer.Transfer(enabled, "enabled");
    transfer.Align();
}

// The remap curves' straight line from -1 at 0 to 1 at 1.
void SetRemapLine(MinMaxCurve& curve)
{
    curve.Set(kMinMaxCurveCurve, 1.0f);
    Keyframe keys[2] = {Keyframe(0.0f, -1.0f), Keyframe(1.0f, 1.0f)};
    keys[0].inSlope = keys[0].outSlope = 2.0f;
    keys[1].inSlope = keys[1].outSlope = 2.0f;
    curve.GetMaxCurve().Assign(keys, keys + 2);
    curve.RefreshOptimized();
}

const char* const kPlaneNames[6] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
const char* const kShapeNames[6] = {"collisionShape0", "collisionShape1", "collisionShape2",
                                    "collisionShape3", "collisionShape4", "collisionShape5"};
const char* const kModeNames[2] = {"mode0", "mode1"};
const char* const kComponentCountNames[2] = {"vectorComponentCount0", "vectorComponentCount1"};
const char* const kColorNames[2] = {"color0", "color1"};
const char* const kVectorNames[2][4] = {{"vector0_0", "vector0_1", "vector0_2", "vector0_3"},
                                        {"vector1_0", "vector1_1", "vector1_2", "vector1_3"}};
} // namespace particlemodules_detail

// ---- small records ----

template <class TransferFunction>
void ParticleVector2::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
}

void MultiModeParameter::Reset(float v)
{
    value = v;
    mode = 0;
    spread = 0.0f;
    speed.Set(kMinMaxCurveConstant, 1.0f);
}

template <class TransferFunction>
void MultiModeParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(value, "value");
    transfer.Transfer(mode, "mode");
    transfer.Transfer(spread, "spread");
    transfer.Transfer(speed, "speed");
}

template <class TransferFunction>
void ParticleSystemEmissionBurst::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    transfer.Transfer(minCount, "minCount");
    transfer.Transfer(maxCount, "maxCount");
    transfer.Transfer(cycleCount, "cycleCount");
    transfer.Transfer(repeatInterval, "repeatInterval");
}

template <class TransferFunction>
void SubEmitterData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(emitter, "emitter");
    transfer.Transfer(type, "type");
    transfer.Transfer(properties, "properties");
}

template <class TransferFunction>
void ParticleSpriteData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sprite, "sprite");
}

template <class TransferFunction>
void ParticleBitField::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Bits, "m_Bits");
}

// ---- InitialModule ----

void InitialModule::Reset()
{
    enabled = true;
    startLifetime.Set(kMinMaxCurveConstant, 5.0f);
    startSpeed.Set(kMinMaxCurveConstant, 5.0f);
    startColor.Reset(kMinMaxGradientColor);
    startSize.Set(kMinMaxCurveConstant, 1.0f);
    startSizeY.Set(kMinMaxCurveConstant, 1.0f);
    startSizeZ.Set(kMinMaxCurveConstant, 1.0f);
    startRotationX.Set(kMinMaxCurveConstant, 0.0f);
    startRotationY.Set(kMinMaxCurveConstant, 0.0f);
    startRotation.Set(kMinMaxCurveConstant, 0.0f);
    randomizeRotationDirection = 0.0f;
    maxNumParticles = 1000;
    size3D = rotation3D = false;
    gravityModifier.Set(kMinMaxCurveConstant, 0.0f);
    inheritVelocity = 0.0f;
}

template <class TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    enabled = true;
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(startLifetime, "startLifetime");
    transfer.Transfer(startSpeed, "startSpeed");
    transfer.Transfer(startColor, "startColor");
    transfer.Transfer(startSize, "startSize");
    transfer.Transfer(startSizeY, "startSizeY");
    transfer.Transfer(startSizeZ, "startSizeZ");
    transfer.Transfer(startRotationX, "startRotationX");
    transfer.Transfer(startRotationY, "startRotationY");
    transfer.Transfer(startRotation, "startRotation");
    transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
    transfer.Transfer(maxNumParticles, "maxNumParticles");
    transfer.Transfer(size3D, "size3D");
    transfer.Transfer(rotation3D, "rotation3D");
    transfer.Align();
    bool gravityWasFloat = false;
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
        gravityWasFloat = transfer.IsVersionAtMost(2);
    if (gravityWasFloat)
    {
        // Older data kept a plain factor (0 when absent).
        float factor = 0.0f;
        transfer.Transfer(factor, "gravityModifier");
        gravityModifier.Set(kMinMaxCurveConstant, factor);
    }
    else
        transfer.Transfer(gravityModifier, "gravityModifier");
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
    {
        inheritVelocity = 0.0f;
        if (transfer.IsVersionAtMost(1))
            transfer.Transfer(inheritVelocity, "inheritVelocity");
    }
}

void InitialModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    d::ClampScalar(startLifetime, 0.05f, 100000.0f);
    d::ClampScalar(startSpeed, -100000.0f, 100000.0f);
    d::ClampScalar(gravityModifier, -100000.0f, 100000.0f);
    d::ClampScalar(startSize, 0.0f, 100000.0f);
    d::ClampScalar(startSizeY, 0.0f, 100000.0f);
    d::ClampScalar(startSizeZ, 0.0f, 100000.0f);
    maxNumParticles = std::max(maxNumParticles, int32_t(0));
    if (maxNumParticles > int32_t(ParticleBuffer::kMaxParticles))
    {
        ErrorStringMsg("A particle system names a limit of %d particles; it is clamped to %d", int(maxNumParticles),
                       int(ParticleBuffer::kMaxParticles));
        maxNumParticles = int32_t(ParticleBuffer::kMaxParticles);
    }
    randomizeRotationDirection = d::Clamp(randomizeRotationDirection, 0.0f, 1.0f);
}

// ---- ShapeModule ----

void ShapeModule::Reset()
{
    enabled = true;
    type = 4;
    angle = 25.0f;
    length = 5.0f;
    boxThickness = Vector3f(0.0f, 0.0f, 0.0f);
    radiusThickness = 1.0f;
    donutRadius = 0.2f;
    m_Position = m_Rotation = Vector3f(0.0f, 0.0f, 0.0f);
    m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    placementMode = 0;
    m_Mesh.instanceID = m_MeshRenderer.instanceID = m_SkinnedMeshRenderer.instanceID = 0;
    m_MeshMaterialIndex = 0;
    m_MeshNormalOffset = 0.0f;
    m_UseMeshMaterialIndex = false;
    m_UseMeshColors = true;
    alignToDirection = false;
    randomDirectionAmount = sphericalDirectionAmount = randomPositionAmount = 0.0f;
    radius.Reset(1.0f);
    arc.Reset(360.0f);
    radiusPhase = radiusPhasePrev = arcPhase = arcPhasePrev = 0.0f;
    cachedMeshCenter = cachedMeshExtents = Vector3f(0.0f, 0.0f, 0.0f);
}

template <class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(5);
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(type, "type");
    transfer.Transfer(angle, "angle");
    transfer.Transfer(length, "length");
    transfer.Transfer(boxThickness, "boxThickness");
    transfer.Transfer(radiusThickness, "radiusThickness");
    transfer.Transfer(donutRadius, "donutRadius");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(placementMode, "placementMode");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_MeshRenderer, "m_MeshRenderer");
    transfer.Transfer(m_SkinnedMeshRenderer, "m_SkinnedMeshRenderer");
    transfer.Transfer(m_MeshMaterialIndex, "m_MeshMaterialIndex");
    transfer.Transfer(m_MeshNormalOffset, "m_MeshNormalOffset");
    transfer.Transfer(m_UseMeshMaterialIndex, "m_UseMeshMaterialIndex");
    transfer.Transfer(m_UseMeshColors, "m_UseMeshColors");
    transfer.Transfer(alignToDirection, "alignToDirection");
    transfer.Align();
    transfer.Transfer(randomDirectionAmount, "randomDirectionAmount");
    transfer.Transfer(sphericalDirectionAmount, "sphericalDirectionAmount");
    transfer.Transfer(randomPositionAmount, "randomPositionAmount");
    bool plainRadiusAndArc = false;
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(4))
        {
            // Boxes kept their size and meshes one uniform scale in fields of their own.
            if (type == 5 || type == 15 || type == 16)
            {
                transfer.Transfer(m_Scale.x, "boxX");
                transfer.Transfer(m_Scale.y, "boxY");
                transfer.Transfer(m_Scale.z, "boxZ");
            }
            else if (type == 6 || type == 13 || type == 14)
            {
                transfer.Transfer(m_Scale.x, "m_MeshScale");
                m_Scale.y = m_Scale.z = m_Scale.x;
            }
            // The shell kinds became their solid kinds emitting from the surface only.
            static const int32_t kShell[5][2] = {{1, 0}, {3, 2}, {7, 4}, {9, 8}, {11, 10}};
            for (const auto& pair : kShell)
                if (type == pair[0])
                {
                    type = pair[1];
                    radiusThickness = 0.0f;
                }
        }
        plainRadiusAndArc = transfer.IsVersionAtMost(3);
        if (transfer.IsVersionAtMost(2))
        {
            bool randomDirection = false;
            transfer.Transfer(randomDirection, "randomDirection");
            randomDirectionAmount = randomDirection ? 1.0f : 0.0f;
        }
    }
    if (plainRadiusAndArc)
    {
        float r = 1.0f, a = 360.0f;
        transfer.Transfer(r, "radius");
        transfer.Transfer(a, "arc");
        radius.Reset(r);
        arc.Reset(a);
    }
    else
    {
        transfer.Transfer(radius, "radius");
        transfer.Transfer(arc, "arc");
    }
}

void ShapeModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    type = d::ClampInt(type, 0, 17);
    placementMode = d::ClampInt(placementMode, 0, 2);
    angle = d::Clamp(angle, 0.0f, 90.0f);
    radius.value = d::Clamp(radius.value, 0.01f, INFINITY);
    radius.spread = d::Clamp(radius.spread, 0.0f, 1.0f);
    arc.spread = d::Clamp(arc.spread, 0.0f, 1.0f);
    radiusThickness = d::Clamp(radiusThickness, 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        boxThickness[i] = d::Clamp(boxThickness[i], 0.0f, 1.0f);
        m_Scale[i] = d::Clamp(m_Scale[i], 0.0f, INFINITY);
    }
    length = d::Clamp(length, 0.0f, INFINITY);
    arc.value = d::Clamp(arc.value, 0.0f, 360.0f);
    donutRadius = d::Clamp(donutRadius, 0.01f, INFINITY);
    randomDirectionAmount = d::Clamp(randomDirectionAmount, 0.0f, 1.0f);
    sphericalDirectionAmount = d::Clamp(sphericalDirectionAmount, 0.0f, 1.0f);
    randomPositionAmount = d::Clamp(randomPositionAmount, 0.0f, INFINITY);
    radius.speed.RefreshOptimized();
    arc.speed.RefreshOptimized();
}

// ---- EmissionModule ----

void EmissionModule::Reset()
{
    enabled = true;
    rateOverTime.Set(kMinMaxCurveConstant, 10.0f);
    rateOverDistance.Set(kMinMaxCurveConstant, 0.0f);
    m_BurstCount = 0;
    for (ParticleSystemEmissionBurst& b : m_Bursts)
        b = ParticleSystemEmissionBurst();
}

template <class TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(rateOverTime, "rateOverTime");
    transfer.Transfer(rateOverDistance, "rateOverDistance");
    transfer.Transfer(m_BurstCount, "m_BurstCount");
    transfer.Align();
    // The stored list holds the used slots; the count from data never indexes past eight.
    m_BurstCount = particlemodules_detail::ClampInt(m_BurstCount, 0, kMaxBursts);
    const int32_t storedCount = m_BurstCount;
    dynamic_array<ParticleSystemEmissionBurst> bursts(kMemTempAlloc);
    bursts.assign(m_Bursts, m_Bursts + m_BurstCount);
    transfer.Transfer(bursts, "m_Bursts");
    if (transfer.IsReading())
    {
        const size_t kept = std::min(bursts.size(), size_t(kMaxBursts));
        for (size_t i = 0; i < kept; ++i)
            m_Bursts[i] = bursts[i];
        m_BurstCount = int32_t(kept);
    }
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
        UpgradeOldData(transfer, storedCount);
}

template <class TransferFunction>
void EmissionModule::UpgradeOldData(TransferFunction& transfer, int32_t storedCount)
{
    if (!transfer.IsVersionAtMost(3))
        return;
    // These versions kept no burst list: the stored count names the four separate bursts.
    m_BurstCount = std::min<int32_t>(storedCount, 4);
    if (transfer.IsVersionAtMost(2))
    {
        // One curve "rate" with a kind: 0 by time, otherwise by distance (and then no bursts).
        int32_t type = 0;
        transfer.Transfer(type, "m_Type");
        if (type != 0)
        {
            transfer.Transfer(rateOverDistance, "rate");
            rateOverTime.scalar = 0.0f;
            rateOverTime.RefreshOptimized();
            m_BurstCount = 0;
        }
        else
        {
            transfer.Transfer(rateOverTime, "rate");
            rateOverDistance.scalar = 0.0f;
            rateOverDistance.RefreshOptimized();
        }
    }
    // The first four bursts as separate fields.
    static const char* const kCount[4] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kCountMax[4] = {"cntmax0", "cntmax1", "cntmax2", "cntmax3"};
    static const char* const kTime[4] = {"time0", "time1", "time2", "time3"};
    for (int i = 0; i < 4; ++i)
    {
        transfer.Transfer(m_Bursts[i].minCount, kCount[i]);
        transfer.Transfer(m_Bursts[i].maxCount, kCountMax[i]);
        transfer.Transfer(m_Bursts[i].time, kTime[i]);
    }
    if (transfer.IsVersionAtMost(1))
        for (ParticleSystemEmissionBurst& b : m_Bursts)
            b.maxCount = b.minCount;
}

void EmissionModule::CheckConsistency(float lengthInSec)
{
    namespace d = particlemodules_detail;
    // Unbounded but finite: an infinite rate makes the spacing of a step's particles NaN.
    d::ClampScalar(rateOverTime, 0.0f, FLT_MAX);
    d::ClampScalar(rateOverDistance, 0.0f, FLT_MAX);
    m_BurstCount = d::ClampInt(m_BurstCount, 0, kMaxBursts);
    for (int i = 0; i < m_BurstCount; ++i)
    {
        ParticleSystemEmissionBurst& b = m_Bursts[i];
        b.time = d::Clamp(b.time, 0.0f, lengthInSec);
        // Counts are compared as signed numbers: stored negatives become 0.
        if (int32_t(b.minCount) < 0)
            b.minCount = 0;
        if (int32_t(b.maxCount) < int32_t(b.minCount))
            b.maxCount = b.minCount;
        if (int32_t(b.cycleCount) < 0)
            b.cycleCount = 0;
        b.repeatInterval = d::Clamp(b.repeatInterval, 0.01f, INFINITY);
    }
}

// ---- size, rotation, colour ----

void SizeModule::Reset()
{
    enabled = false;
    curve.Set(kMinMaxCurveCurve, 1.0f);
    y.Set(kMinMaxCurveCurve, 1.0f);
    z.Set(kMinMaxCurveCurve, 1.0f);
    separateAxes = false;
}

template <class TransferFunction>
void SizeModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(curve, "curve");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
}

void RotationModule::Reset()
{
    enabled = false;
    x.Set(kMinMaxCurveConstant, 0.0f);
    y.Set(kMinMaxCurveConstant, 0.0f);
    curve.Set(kMinMaxCurveConstant, particlemodules_detail::kPi / 4.0f);
    separateAxes = false;
}

template <class TransferFunction>
void RotationModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
}

void ColorModule::Reset()
{
    enabled = false;
    gradient.Reset(kMinMaxGradientGradient);
}

template <class TransferFunction>
void ColorModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(gradient, "gradient");
}

// ---- UVModule ----

void UVModule::Reset()
{
    enabled = false;
    mode = 0;
    frameOverTime.Set(kMinMaxCurveCurve, 0.9999f);
    startFrame.Set(kMinMaxCurveConstant, 0.0f);
    tilesX = tilesY = 1;
    animationType = rowIndex = 0;
    cycles = 1.0f;
    uvChannelMask = -1;
    flipU = flipV = 0.0f;
    randomRow = true;
    // One entry: a kept first entry stays, an added one is the null reference.
    if (sprites.empty())
        sprites.push_back(ParticleSpriteData());
    else
        sprites.resize_initialized(1);
}

template <class TransferFunction>
void UVModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(mode, "mode");
    transfer.Transfer(frameOverTime, "frameOverTime");
    transfer.Transfer(startFrame, "startFrame");
    transfer.Transfer(tilesX, "tilesX");
    transfer.Transfer(tilesY, "tilesY");
    transfer.Transfer(animationType, "animationType");
    transfer.Transfer(rowIndex, "rowIndex");
    transfer.Transfer(cycles, "cycles");
    transfer.Transfer(uvChannelMask, "uvChannelMask");
    transfer.Transfer(flipU, "flipU");
    transfer.Transfer(flipV, "flipV");
    transfer.Transfer(randomRow, "randomRow");
    transfer.Align();
    transfer.Transfer(sprites, "sprites");
}

void UVModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    tilesX = std::max(tilesX, int32_t(1));
    tilesY = std::max(tilesY, int32_t(1));
    animationType = d::ClampInt(animationType, 0, 1);
    rowIndex = d::ClampInt(rowIndex, 0, tilesY - 1);
    cycles = std::trunc(d::Clamp(cycles, 1.0f, 1.0e9f));
    d::ClampScalar(frameOverTime, 0.0f, 0.9999f);
    d::ClampScalar(startFrame, 0.0f, 0.9999f);
    flipU = d::Clamp(flipU, 0.0f, 1.0f);
    flipV = d::Clamp(flipV, 0.0f, 1.0f);
}

// ---- velocity, inherit velocity, force, external forces, clamp velocity ----

void VelocityModule::Reset()
{
    enabled = false;
    x.Set(kMinMaxCurveConstant, 0.0f);
    y.Set(kMinMaxCurveConstant, 0.0f);
    z.Set(kMinMaxCurveConstant, 0.0f);
    inWorldSpace = false;
}

template <class TransferFunction>
void VelocityModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Align();
}

void InheritVelocityModule::Reset()
{
    enabled = false;
    m_Mode = 0;
    m_Curve.Set(kMinMaxCurveConstant, 0.0f);
}

template <class TransferFunction>
void InheritVelocityModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Curve, "m_Curve");
}

void InheritVelocityModule::CheckConsistency()
{
    particlemodules_detail::ClampScalar(m_Curve, -100000.0f, 100000.0f);
}

void ForceModule::Reset()
{
    enabled = false;
    x.Set(kMinMaxCurveConstant, 0.0f);
    y.Set(kMinMaxCurveConstant, 0.0f);
    z.Set(kMinMaxCurveConstant, 0.0f);
    inWorldSpace = randomizePerFrame = false;
}

template <class TransferFunction>
void ForceModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Transfer(randomizePerFrame, "randomizePerFrame");
    transfer.Align();
}

void ExternalForcesModule::Reset()
{
    enabled = false;
    multiplier = 1.0f;
}

template <class TransferFunction>
void ExternalForcesModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(multiplier, "multiplier");
}

void ClampVelocityModule::Reset()
{
    enabled = false;
    x.Set(kMinMaxCurveConstant, 1.0f);
    y.Set(kMinMaxCurveConstant, 1.0f);
    z.Set(kMinMaxCurveConstant, 1.0f);
    magnitude.Set(kMinMaxCurveConstant, 1.0f);
    separateAxis = inWorldSpace = false;
    dampen = 1.0f;
}

template <class TransferFunction>
void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(magnitude, "magnitude");
    transfer.Transfer(separateAxis, "separateAxis");
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Align();
    transfer.Transfer(dampen, "dampen");
}

void ClampVelocityModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    // The limits' scalars only: minScalar stays as stored.
    d::ClampScalar(x, 0.0f, INFINITY);
    d::ClampScalar(y, 0.0f, INFINITY);
    d::ClampScalar(z, 0.0f, INFINITY);
    d::ClampScalar(magnitude, 0.0f, INFINITY);
    dampen = d::Clamp(dampen, 0.0f, 1.0f);
}

// ---- NoiseModule ----

void NoiseModule::Reset()
{
    enabled = false;
    strength.Set(kMinMaxCurveConstant, 1.0f);
    strengthY.Set(kMinMaxCurveConstant, 1.0f);
    strengthZ.Set(kMinMaxCurveConstant, 1.0f);
    separateAxes = false;
    frequency = 0.5f;
    damping = true;
    octaves = 1;
    octaveMultiplier = 0.5f;
    octaveScale = 2.0f;
    quality = 2;
    scrollSpeed.Set(kMinMaxCurveConstant, 0.0f);
    particlemodules_detail::SetRemapLine(remap);
    particlemodules_detail::SetRemapLine(remapY);
    particlemodules_detail::SetRemapLine(remapZ);
    remapEnabled = false;
    positionAmount.Set(kMinMaxCurveConstant, 1.0f);
    rotationAmount.Set(kMinMaxCurveConstant, 0.0f);
    sizeAmount.Set(kMinMaxCurveConstant, 0.0f);
}

template <class TransferFunction>
void NoiseModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(strength, "strength");
    transfer.Transfer(strengthY, "strengthY");
    transfer.Transfer(strengthZ, "strengthZ");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
    transfer.Transfer(frequency, "frequency");
    transfer.Transfer(damping, "damping");
    transfer.Align();
    transfer.Transfer(octaves, "octaves");
    transfer.Transfer(octaveMultiplier, "octaveMultiplier");
    transfer.Transfer(octaveScale, "octaveScale");
    transfer.Transfer(quality, "quality");
    transfer.Transfer(scrollSpeed, "scrollSpeed");
    transfer.Transfer(remap, "remap");
    transfer.Transfer(remapY, "remapY");
    transfer.Transfer(remapZ, "remapZ");
    transfer.Transfer(remapEnabled, "remapEnabled");
    transfer.Align();
    transfer.Transfer(positionAmount, "positionAmount");
    transfer.Transfer(rotationAmount, "rotationAmount");
    transfer.Transfer(sizeAmount, "sizeAmount");
}

void NoiseModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    MinMaxCurve* limited[7] = {&strength, &strengthY, &strengthZ, &scrollSpeed, &remap, &remapY, &remapZ};
    for (MinMaxCurve* c : limited)
        d::ClampScalar(*c, -100000.0f, 100000.0f);
    frequency = d::Clamp(frequency, 0.0001f, 100000.0f);
    octaves = d::ClampInt(octaves, 1, 4);
    octaveMultiplier = d::Clamp(octaveMultiplier, 0.0f, 1.0f);
    octaveScale = d::Clamp(octaveScale, 1.0f, 4.0f);
    quality = d::ClampInt(quality, 0, 2);
}

// ---- by-speed modules ----

void SizeBySpeedModule::Reset()
{
    enabled = false;
    curve.Set(kMinMaxCurveCurve, 1.0f);
    y.Set(kMinMaxCurveCurve, 1.0f);
    z.Set(kMinMaxCurveCurve, 1.0f);
    range = ParticleVector2();
    separateAxes = false;
}

template <class TransferFunction>
void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(curve, "curve");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(range, "range");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
}

void SizeBySpeedModule::CheckConsistency()
{
    range.x = std::min(range.x, range.y - 0.001f);
}

void RotationBySpeedModule::Reset()
{
    enabled = false;
    x.Set(kMinMaxCurveConstant, 0.0f);
    y.Set(kMinMaxCurveConstant, 0.0f);
    curve.Set(kMinMaxCurveConstant, particlemodules_detail::kPi / 4.0f);
    separateAxes = false;
    range = ParticleVector2();
}

template <class TransferFunction>
void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(curve, "curve");
    transfer.Transfer(separateAxes, "separateAxes");
    transfer.Align();
    transfer.Transfer(range, "range");
}

void RotationBySpeedModule::CheckConsistency()
{
    // Written so that a NaN upper end is replaced too.
    if (!(range.x + 0.001f < range.y))
        range.y = range.x + 0.001f;
}

void ColorBySpeedModule::Reset()
{
    enabled = false;
    gradient.Reset(kMinMaxGradientGradient);
    range = ParticleVector2();
}

template <class TransferFunction>
void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(gradient, "gradient");
    transfer.Transfer(range, "range");
}

void ColorBySpeedModule::CheckConsistency()
{
    range.x = std::min(range.x, range.y - 0.001f);
}

// ---- CollisionModule ----

void CollisionModule::Reset()
{
    enabled = false;
    type = collisionMode = 0;
    colliderForce = 0.0f;
    multiplyColliderForceByParticleSize = multiplyColliderForceByParticleSpeed = false;
    multiplyColliderForceByCollisionAngle = true;
    // The planes, the cache and the random state are the constructor's (members' defaults).
    m_Dampen.Set(kMinMaxCurveConstant, 0.0f);
    m_Bounce.Set(kMinMaxCurveConstant, 1.0f);
    m_EnergyLossOnCollision.Set(kMinMaxCurveConstant, 0.0f);
    minKillSpeed = 0.0f;
    maxKillSpeed = 10000.0f;
    radiusScale = 1.0f;
    collidesWith.m_Bits = 0xFFFFFFFFu;
    maxCollisionShapes = 256;
    quality = 0;
    voxelSize = 0.5f;
    collisionMessages = false;
    collidesWithDynamic = true;
    interiorCollisions = false;
}

template <class TransferFunction>
void CollisionModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(type, "type");
    transfer.Transfer(collisionMode, "collisionMode");
    transfer.Transfer(colliderForce, "colliderForce");
    transfer.Transfer(multiplyColliderForceByParticleSize, "multiplyColliderForceByParticleSize");
    transfer.Transfer(multiplyColliderForceByParticleSpeed, "multiplyColliderForceByParticleSpeed");
    transfer.Transfer(multiplyColliderForceByCollisionAngle, "multiplyColliderForceByCollisionAngle");
    transfer.Align();
    for (int i = 0; i < 6; ++i)
        transfer.Transfer(planes[i], particlemodules_detail::kPlaneNames[i]);
    transfer.Transfer(m_Dampen, "m_Dampen");
    transfer.Transfer(m_Bounce, "m_Bounce");
    transfer.Transfer(m_EnergyLossOnCollision, "m_EnergyLossOnCollision");
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
    {
        // Older data kept plain factors; a key that is absent leaves its curve as it is.
        if (transfer.IsVersionAtMost(1))
        {
            MinMaxCurve* curves[3] = {&m_Dampen, &m_Bounce, &m_EnergyLossOnCollision};
            const char* const keys[3] = {"dampen", "bounce", "energyLossOnCollision"};
            for (int i = 0; i < 3; ++i)
            {
                float value = curves[i]->scalar;
                transfer.Transfer(value, keys[i]);
                if (transfer.DidReadLastProperty())
                {
                    curves[i]->scalar = value;
                    curves[i]->RefreshOptimized();
                }
            }
        }
    }
    transfer.Transfer(minKillSpeed, "minKillSpeed");
    transfer.Transfer(maxKillSpeed, "maxKillSpeed");
    transfer.Transfer(radiusScale, "radiusScale");
    transfer.Transfer(collidesWith, "collidesWith");
    transfer.Transfer(maxCollisionShapes, "maxCollisionShapes");
    transfer.Transfer(quality, "quality");
    transfer.Transfer(voxelSize, "voxelSize");
    transfer.Transfer(collisionMessages, "collisionMessages");
    transfer.Transfer(collidesWithDynamic, "collidesWithDynamic");
    transfer.Transfer(interiorCollisions, "interiorCollisions");
    transfer.Align();
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
    {
        // World collision in 3D measured its radius differently before version 3.
        if (transfer.IsVersionAtMost(2) && type == 1 && collisionMode == 0)
            radiusScale = 0.01f;
    }
}

void CollisionModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    // The scalars only: minScalar stays as stored.
    d::ClampScalar(m_Dampen, 0.0f, 1.0f);
    d::ClampScalar(m_Bounce, 0.0f, 2.0f);
    d::ClampScalar(m_EnergyLossOnCollision, 0.0f, 1.0f);
    maxKillSpeed = d::Clamp(maxKillSpeed, 0.0f, INFINITY);
    minKillSpeed = std::min(minKillSpeed, maxKillSpeed);
    radiusScale = d::Clamp(radiusScale, 0.01f, INFINITY);
    maxCollisionShapes = std::max(maxCollisionShapes, int32_t(0));
    colliderForce = d::Clamp(colliderForce, 0.0f, INFINITY);
}

// ---- TriggerModule, SubModule ----

void TriggerModule::Reset()
{
    enabled = false;
    for (auto& s : collisionShapes)
        s.instanceID = 0;
    inside = 1;
    outside = enter = exit = 0;
    radiusScale = 1.0f;
}

template <class TransferFunction>
void TriggerModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    for (int i = 0; i < 6; ++i)
        transfer.Transfer(collisionShapes[i], particlemodules_detail::kShapeNames[i]);
    transfer.Transfer(inside, "inside");
    transfer.Transfer(outside, "outside");
    transfer.Transfer(enter, "enter");
    transfer.Transfer(exit, "exit");
    transfer.Transfer(radiusScale, "radiusScale");
}

void TriggerModule::CheckConsistency()
{
    radiusScale = particlemodules_detail::Clamp(radiusScale, 0.01f, INFINITY);
}

void SubModule::Reset()
{
    enabled = false;
    subEmitters.clear();
}

template <class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(subEmitters, "subEmitters");
    if constexpr (particlemodules_detail::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Older data kept six fixed references: two of each kind.
            static const char* const kNames[6] = {"subEmitterBirth",     "subEmitterBirth1", "subEmitterCollision",
                                                  "subEmitterCollision1", "subEmitterDeath",  "subEmitterDeath1"};
            subEmitters.clear();
            for (int k = 0; k < 6; ++k)
            {
                ParticleObjectRef<particleref::ParticleSystem> ref;
                transfer.Transfer(ref, kNames[k]);
                if (ref.instanceID == 0)
                    continue;
                SubEmitterData e;
                e.emitter = ref;
                e.type = k / 2;
                subEmitters.push_back(e);
            }
            if (subEmitters.empty())
                subEmitters.push_back(SubEmitterData());
        }
    }
}

// ---- LightsModule, TrailModule, CustomDataModule ----

void (*LightsModule::s_ReleaseRecords)(LightsModule& module) = nullptr;

LightsModule::~LightsModule()
{
    Release();
}

void LightsModule::Release()
{
    if (s_ReleaseRecords != nullptr)
        s_ReleaseRecords(*this);
}

void LightsModule::SeedRandom(uint32_t seed)
{
    random.SetSeed(seed);
    ratioAccumulator = 0.0f;
}

void LightsModule::AssignLights(ParticleBuffer& ps, size_t first, size_t newCount, size_t end)
{
    if (!ps.usesLightBits)
        return;
    end = std::min(end, ps.lightBits.GetBitCount());
    for (size_t i = first; i < end; ++i)
    {
        bool lit = false;
        if ((randomDistribution || i - first < newCount) && ratio != 0.0f)
        {
            if (!randomDistribution)
            {
                ratioAccumulator += ratio;
                if (ratioAccumulator >= 1.0f)
                {
                    lit = true;
                    ratioAccumulator -= 1.0f;
                }
            }
            else
                lit = ratio >= random.GetFloat();
        }
        ps.lightBits.Set(i, lit);
    }
}

void LightsModule::Reset()
{
    Release();
    enabled = false;
    ratio = 0.0f;
    light.instanceID = 0;
    randomDistribution = true;
    color = range = intensity = true;
    rangeCurve.Set(kMinMaxCurveConstant, 1.0f);
    intensityCurve.Set(kMinMaxCurveConstant, 1.0f);
    maxLights = 20;
}

template <class TransferFunction>
void LightsModule::Transfer(TransferFunction& transfer)
{
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(ratio, "ratio");
    transfer.Transfer(light, "light");
    transfer.Transfer(randomDistribution, "randomDistribution");
    transfer.Transfer(color, "color");
    transfer.Transfer(range, "range");
    transfer.Transfer(intensity, "intensity");
    transfer.Align();
    transfer.Transfer(rangeCurve, "rangeCurve");
    transfer.Transfer(intensityCurve, "intensityCurve");
    transfer.Transfer(maxLights, "maxLights");
}

void LightsModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    ratio = d::Clamp(ratio, 0.0f, 1.0f);
    d::ClampScalar(rangeCurve, 0.0f, INFINITY);
    d::ClampScalar(intensityCurve, 0.0f, INFINITY);
    maxLights = std::max(maxLights, int32_t(0));
}

void TrailModule::Reset()
{
    enabled = false;
    ratio = 1.0f;
    lifetime.Set(kMinMaxCurveConstant, 1.0f);
    minVertexDistance = 0.2f;
    textureMode = 0;
    worldSpace = false;
    dieWithParticles = true;
    sizeAffectsWidth = true;
    sizeAffectsLifetime = false;
    inheritParticleColor = true;
    generateLightingData = false;
    colorOverLifetime.Reset(kMinMaxGradientColor);
    widthOverTrail.Set(kMinMaxCurveConstant, 1.0f);
    colorOverTrail.Reset(kMinMaxGradientColor);
    trailResetPending = false;
    clock = 0.0f;
}

template <class TransferFunction>
void TrailModule::Transfer(TransferFunction& transfer)
{
    const bool wasWorldSpace = worldSpace;
    particlemodules_detail::TransferEnabled(transfer, enabled);
    transfer.Transfer(ratio, "ratio");
    transfer.Transfer(lifetime, "lifetime");
    transfer.Transfer(minVertexDistance, "minVertexDistance");
    transfer.Transfer(textureMode, "textureMode");
    transfer.Transfer(worldSpace, "worldSpace");
    transfer.Transfer(dieWithParticles, "dieWithParticles");
    transfer.Transfer(sizeAffectsWidth, "sizeAffectsWidth");
    transfer.Transfer(sizeAffectsLifetime, "sizeAffectsLifetime");
    transfer.Transfer(inheritParticleColor, "inheritParticleColor");
    transfer.Transfer(generateLightingData, "generateLightingData");
    transfer.Align();
    transfer.Transfer(colorOverLifetime, "colorOverLifetime");
    transfer.Transfer(widthOverTrail, "widthOverTrail");
    transfer.Transfer(colorOverTrail, "colorOverTrail");
    if (worldSpace != wasWorldSpace)
        trailResetPending = true;
}

void TrailModule::CheckConsistency()
{
    namespace d = particlemodules_detail;
    ratio = d::Clamp(ratio, 0.0f, 1.0f);
    d::ClampScalar(lifetime, 0.0f, 1.0f);
    minVertexDistance = d::Clamp(minVertexDistance, 0.0f, INFINITY);
    d::ClampScalar(widthOverTrail, 0.0f, INFINITY);
}

void CustomDataModule::Reset()
{
    enabled = false;
    for (int k = 0; k < 2; ++k)
    {
        mode[k] = 0;
        vectorComponentCount[k] = 4;
        color[k].Reset(kMinMaxGradientColor);
        for (MinMaxCurve& v : vectors[k])
            v.Set(kMinMaxCurveConstant, 0.0f);
    }
}

template <class TransferFunction>
void CustomDataModule::Transfer(TransferFunction& transfer)
{
    namespace d = particlemodules_detail;
    d::TransferEnabled(transfer, enabled);
    for (int k = 0; k < 2; ++k)
    {
        transfer.Transfer(mode[k], d::kModeNames[k]);
        transfer.Transfer(vectorComponentCount[k], d::kComponentCountNames[k]);
        transfer.Transfer(color[k], d::kColorNames[k]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(vectors[k][i], d::kVectorNames[k][i]);
    }
}

void CustomDataModule::CheckConsistency()
{
    for (int32_t& n : vectorComponentCount)
        n = particlemodules_detail::ClampInt(n, 1, 4);
}

// ---- the block ----

void ParticleSystemModules::ResetAll()
{
    initial.Reset();
    shape.Reset();
    emission.Reset();
    size.Reset();
    rotation.Reset();
    color.Reset();
    uv.Reset();
    velocity.Reset();
    inheritVelocity.Reset();
    force.Reset();
    externalForces.Reset();
    clampVelocity.Reset();
    noise.Reset();
    sizeBySpeed.Reset();
    rotationBySpeed.Reset();
    colorBySpeed.Reset();
    collision.Reset();
    trail.Reset();
    trigger.Reset();
    sub.Reset();
    lights.Reset();
    customData.Reset();
}

template <class TransferFunction>
void ParticleSystemModules::Transfer(TransferFunction& transfer, float lengthInSec)
{
    transfer.Transfer(initial, "InitialModule");
    initial.CheckConsistency();
    transfer.Transfer(shape, "ShapeModule");
    shape.CheckConsistency();
    transfer.Transfer(emission, "EmissionModule");
    emission.CheckConsistency(lengthInSec);
    transfer.Transfer(size, "SizeModule");
    transfer.Transfer(rotation, "RotationModule");
    transfer.Transfer(color, "ColorModule");
    transfer.Transfer(uv, "UVModule");
    uv.CheckConsistency();
    transfer.Transfer(velocity, "VelocityModule");
    transfer.Transfer(inheritVelocity, "InheritVelocityModule");
    inheritVelocity.CheckConsistency();
    transfer.Transfer(force, "ForceModule");
    transfer.Transfer(externalForces, "ExternalForcesModule");
    transfer.Transfer(clampVelocity, "ClampVelocityModule");
    clampVelocity.CheckConsistency();
    transfer.Transfer(noise, "NoiseModule");
    noise.CheckConsistency();
    transfer.Transfer(sizeBySpeed, "SizeBySpeedModule");
    sizeBySpeed.CheckConsistency();
    transfer.Transfer(rotationBySpeed, "RotationBySpeedModule");
    rotationBySpeed.CheckConsistency();
    transfer.Transfer(colorBySpeed, "ColorBySpeedModule");
    colorBySpeed.CheckConsistency();
    transfer.Transfer(collision, "CollisionModule");
    collision.CheckConsistency();
    transfer.Transfer(trigger, "TriggerModule");
    trigger.CheckConsistency();
    transfer.Transfer(sub, "SubModule");
    transfer.Transfer(lights, "LightsModule");
    lights.CheckConsistency();
    transfer.Transfer(trail, "TrailModule");
    trail.CheckConsistency();
    transfer.Transfer(customData, "CustomDataModule");
    customData.CheckConsistency();
}

template void ParticleSystemModules::Transfer(BinaryWriteTransfer&, float);
template void ParticleSystemModules::Transfer(BinaryReadTransfer&, float);
template void ParticleSystemModules::Transfer(SwappedBinaryReadTransfer&, float);
template void ParticleSystemModules::Transfer(PPtrRemapTransfer&, float);
template void ParticleSystemModules::Transfer(TypeTreeBuildTransfer&, float);
template void ParticleSystemModules::Transfer(TypeTreeReadTransfer&, float);
INSTANTIATE_TEMPLATE_TRANSFER(ParticleSystemEmissionBurst)
INSTANTIATE_TEMPLATE_TRANSFER(SubEmitterData)
INSTANTIATE_TEMPLATE_TRANSFER(CollisionModule)
INSTANTIATE_TEMPLATE_TRANSFER(TriggerModule)
