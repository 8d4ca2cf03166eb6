#include "engine/terrain/wind/SpeedTreeWind.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"

#define QUARN_WIND_OSC_ROW(r)                                                                                   \
    "Oscillation" #r "_0", "Oscillation" #r "_1", "Oscillation" #r "_2", "Oscillation" #r "_3",                 \
        "Oscillation" #r "_4", "Oscillation" #r "_5", "Oscillation" #r "_6", "Oscillation" #r "_7",             \
        "Oscillation" #r "_8", "Oscillation" #r "_9"

const char* const kSpeedTreeOscillationNames[100] = {
    QUARN_WIND_OSC_ROW(0), QUARN_WIND_OSC_ROW(1), QUARN_WIND_OSC_ROW(2), QUARN_WIND_OSC_ROW(3),
    QUARN_WIND_OSC_ROW(4), QUARN_WIND_OSC_ROW(5), QUARN_WIND_OSC_ROW(6), QUARN_WIND_OSC_ROW(7),
    QUARN_WIND_OSC_ROW(8), QUARN_WIND_OSC_ROW(9)};
#undef QUARN_WIND_OSC_ROW

const char* const kSpeedTreeWindOptionNames[28] = {
    "GLOBAL_WIND",
    "GLOBAL_PRESERVE_SHAPE",
    "BRANCH_SIMPLE_1",
    "BRANCH_DIRECTIONAL_1",
    "BRANCH_DIRECTIONAL_FROND_1",
    "BRANCH_TURBULENCE_1",
    "BRANCH_WHIP_1",
    "BRANCH_OSC_COMPLEX_1",
    "BRANCH_SIMPLE_2",
    "BRANCH_DIRECTIONAL_2",
    "BRANCH_DIRECTIONAL_FROND_2",
    "BRANCH_TURBULENCE_2",
    "BRANCH_WHIP_2",
    "BRANCH_OSC_COMPLEX_2",
    "LEAF_RIPPLE_VERTEX_NORMAL_1",
    "LEAF_RIPPLE_COMPUTED_1",
    "LEAF_TUMBLE_1",
    "LEAF_TWITCH_1",
    "LEAF_OCCLUSION_1",
    "LEAF_RIPPLE_VERTEX_NORMAL_2",
    "LEAF_RIPPLE_COMPUTED_2",
    "LEAF_TUMBLE_2",
    "LEAF_TWITCH_2",
    "LEAF_OCCLUSION_2",
    "FROND_RIPPLE_ONE_SIDED",
    "FROND_RIPPLE_TWO_SIDED",
    "FROND_RIPPLE_ADJUST_LIGHTING",
    "ROLLING",
};

const char* const kSpeedTreeWindPropertyNames[16] = {
    "_ST_WindVector",        "_ST_WindGlobal",       "_ST_WindBranch",        "_ST_WindBranchTwitch",
    "_ST_WindBranchWhip",    "_ST_WindBranchAnchor", "_ST_WindBranchAdherences", "_ST_WindTurbulences",
    "_ST_WindLeaf1Ripple",   "_ST_WindLeaf1Tumble",  "_ST_WindLeaf1Twitch",   "_ST_WindLeaf2Ripple",
    "_ST_WindLeaf2Tumble",   "_ST_WindLeaf2Twitch",  "_ST_WindFrondRipple",   "_WindEnabled",
};

namespace speedtreewindids
{
FastPropertyName kVectors[kWindVectorCount];
FastPropertyName kWindEnabled;
} // namespace speedtreewindids

namespace speedtreewind_detail
{
float Smooth(float p)
{
    return p * p * (3.0f - 2.0f * p);
}

Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.0f ? v / length : Vector3f();
}

float Clamp01(double v)
{
    return v < 0.0 ? 0.0f : (v > 1.0 ? 1.0f : float(v));
}

void SetVector(float (&out)[4], float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
} // namespace speedtreewind_detail

void SpeedTreeWindBlock::SetDefaults()
{
    std::memset(this, 0, sizeof(SpeedTreeWindBlock));
    SParams& p = m_sParams;
    p.m_fStrengthResponse = 5.0f;
    p.m_fDirectionResponse = 2.5f;
    p.m_fAnchorOffset = 0.0f;
    p.m_fAnchorDistanceScale = 1.0f;
    p.m_fGlobalHeight = 50.0f;
    p.m_fGlobalHeightExponent = 2.0f;
    for (SBranchWindLevel& level : p.m_sBranch)
    {
        level.m_fTurbulence = 0.3f;
        level.m_fTwitch = 0.75f;
        level.m_fTwitchFreqScale = 0.3f;
    }
    for (SWindGroup& group : p.m_sLeaf)
    {
        group.m_fTwitchSharpness = 20.0f;
        group.m_fRollMaxScale = 1.0f;
        group.m_fRollMinScale = 1.0f;
        group.m_fRollSpeed = 0.3f;
        group.m_fRollSeparation = 0.005f;
        group.m_fLeewardScalar = 1.0f;
    }
    p.m_fFrondRippleTile = 10.0f;
    p.m_fFrondRippleLightingScalar = 1.0f;
    p.m_fRollingNoiseSize = 0.005f;
    p.m_fRollingNoiseTwist = 9.0f;
    p.m_fRollingNoiseTurbulence = 32.0f;
    p.m_fRollingNoisePeriod = 0.4f;
    p.m_fRollingNoiseSpeed = 0.05f;
    p.m_fRollingBranchFieldMin = 0.5f;
    p.m_fRollingBranchLightingAdjust = 0.5f;
    p.m_fRollingBranchVerticalOffset = -0.5f;
    p.m_fRollingLeafRippleMin = 0.5f;
    p.m_fRollingLeafTumbleMin = 0.5f;
    p.m_fGustFrequency = 0.0f;
    p.m_fGustStrengthMin = 0.5f;
    p.m_fGustStrengthMax = 1.0f;
    p.m_fGustDurationMin = 1.0f;
    p.m_fGustDurationMax = 4.0f;
    p.m_fGustRiseScalar = 1.0f;
    p.m_fGustFallScalar = 1.0f;
}

int SpeedTreeWindBlock::ReplaceNonFinite(const char* ownerName)
{
    // The block's floats form one run of 337 in memory (the switches follow them).
    constexpr int kFloatCount = int((sizeof(SParams) + 4 * sizeof(float)) / sizeof(float));
    SpeedTreeWindBlock defaults;
    defaults.SetDefaults();
    float* values = reinterpret_cast<float*>(this);
    const float* fallback = reinterpret_cast<const float*>(&defaults);
    int replaced = 0;
    for (int i = 0; i < kFloatCount; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            values[i] = fallback[i];
            ++replaced;
        }
    }
    // A switch byte other than 0 or 1 is read as set.
    for (bool& option : m_abOptions)
    {
        uint8_t byte;
        std::memcpy(&byte, &option, 1);
        if (byte > 1)
            option = true;
    }
    if (replaced != 0)
        WarningStringMsg("Wind settings of '%s': %d non-finite values replaced by their defaults",
                         ownerName != nullptr ? ownerName : "", replaced);
    return replaced;
}

SpeedTreeWind::SpeedTreeWind()
{
    SetDefaults();
    m_CurrentStrength = 0.0f;
    m_CurrentDirection = Vector3f(1.0f, 0.0f, 0.0f);
    m_LastTime = -1.0;
    m_TargetStrength = 0.0f;
    m_StartStrength = 0.0f;
    m_StrengthStartTime = 0.0;
    m_StrengthEndTime = 0.0;
    m_TargetDirection = Vector3f(1.0f, 0.0f, 0.0f);
    m_StartDirection = Vector3f(1.0f, 0.0f, 0.0f);
    m_MiddleDirection = Vector3f(1.0f, 0.0f, 0.0f);
    m_DirectionStartTime = 0.0;
    m_DirectionEndTime = 0.0;
    std::memset(m_OscillationSteps, 0, sizeof(m_OscillationSteps));
    std::memset(m_OscillationTimes, 0, sizeof(m_OscillationTimes));
    std::memset(m_ShaderBlock, 0, sizeof(m_ShaderBlock));
}

void SpeedTreeWind::SetDirectionAndStrength(const Vector3f& direction, float strength)
{
    const double t = m_LastTime;
    if (direction.x != m_TargetDirection.x || direction.y != m_TargetDirection.y || direction.z != m_TargetDirection.z)
    {
        const float e = 1.0f - (Dot(m_CurrentDirection, direction) + 1.0f) * 0.5f;
        m_TargetDirection = direction;
        m_DirectionStartTime = t;
        m_DirectionEndTime = t + double(m_sParams.m_fDirectionResponse * (e + 0.5f * (1.0f - e)));
        m_StartDirection = m_CurrentDirection;
        m_MiddleDirection = speedtreewind_detail::NormalizeOrZero((m_CurrentDirection + direction) * 0.5f);
    }
    if (strength != m_TargetStrength)
    {
        const float f = std::fabs(strength - m_CurrentStrength);
        m_StrengthStartTime = t;
        m_StrengthEndTime = t + double(m_sParams.m_fStrengthResponse * (f + 0.5f * (1.0f - f)));
        m_StartStrength = m_CurrentStrength;
        m_TargetStrength = strength;
    }
}

bool SpeedTreeWind::HasPendingChange() const
{
    const float kEpsilon = 0.000001f;
    return std::fabs(m_CurrentDirection.x - m_TargetDirection.x) > kEpsilon ||
           std::fabs(m_CurrentDirection.y - m_TargetDirection.y) > kEpsilon ||
           std::fabs(m_CurrentDirection.z - m_TargetDirection.z) > kEpsilon ||
           std::fabs(m_CurrentStrength - m_TargetStrength) > kEpsilon;
}

void SpeedTreeWind::SetTargetFromSum(const Vector3f& sum)
{
    const float length = Magnitude(sum);
    if (length <= 0.000001f)
        SetDirectionAndStrength(m_TargetDirection, 0.0f);
    else
        SetDirectionAndStrength(sum / length, length);
}

void SpeedTreeWind::SetQuietPattern()
{
    using speedtreewind_detail::SetVector;
    std::memset(m_ShaderBlock, 0, sizeof(m_ShaderBlock));
    SetVector(m_ShaderBlock[kWindVector], 1.0f, 0.0f, 0.0f, 0.0f);
    SetVector(m_ShaderBlock[kWindGlobal], 0.0f, 0.0f, 1.0f, 1.0f);
    SetVector(m_ShaderBlock[kWindLeaf1Ripple], 0.0f, 0.0f, 1.0f, 0.0f);
    SetVector(m_ShaderBlock[kWindLeaf2Ripple], 0.0f, 0.0f, 1.0f, 0.0f);
    SetVector(m_ShaderBlock[kWindFrondRipple], 0.0f, 0.0f, 0.0f, 1.0f);
}

void SpeedTreeWind::Advance(bool enabled, double time)
{
    using namespace speedtreewind_detail;
    const float dt = m_LastTime == -1.0 ? 0.0f : float(time - m_LastTime);
    m_LastTime = time;
    if (!enabled)
    {
        SetQuietPattern();
        return;
    }

    // Direction: eased through the middle direction so a reversal never passes through zero.
    const float p = m_DirectionStartTime == m_DirectionEndTime
                        ? 1.0f
                        : Clamp01((time - m_DirectionStartTime) / (m_DirectionEndTime - m_DirectionStartTime));
    const float g = 0.5f * p + 0.5f * Smooth(p);
    Vector3f direction;
    if (g < 0.5f)
    {
        const float k = 2.0f * g;
        direction = m_StartDirection * (1.0f - k) + m_MiddleDirection * k;
    }
    else
    {
        const float k = 2.0f * (g - 0.5f);
        direction = m_MiddleDirection * (1.0f - k) + m_TargetDirection * k;
    }
    m_CurrentDirection = NormalizeOrZero(direction);

    const float q = m_StrengthStartTime == m_StrengthEndTime
                        ? 0.0f
                        : Clamp01((time - m_StrengthStartTime) / (m_StrengthEndTime - m_StrengthStartTime));
    m_CurrentStrength = m_StartStrength + (m_TargetStrength - m_StartStrength) * Smooth(q);

    const float b = m_CurrentStrength < 0.0f ? 0.0f : (m_CurrentStrength > 1.0f ? 1.0f : m_CurrentStrength);
    const float c = 9.0f * b;
    int i = int(c);
    int j;
    float a;
    if (i > 8)
    {
        i = j = 9;
        a = 0.0f;
    }
    else if (i < 0)
    {
        i = j = 0;
        a = 0.0f;
    }
    else
    {
        j = i + 1;
        a = c - float(i);
    }
    auto lerp = [i, j, a](const float (&table)[10]) { return (1.0f - a) * table[i] + a * table[j]; };

    const SParams& s = m_sParams;
    for (int r = 0; r < 10; ++r)
    {
        m_OscillationSteps[r] = dt * lerp(s.m_afOscillation[r]);
        m_OscillationTimes[r] += m_OscillationSteps[r];
    }
    const float* t = m_OscillationTimes;
    const SBranchWindLevel& l1 = s.m_sBranch[0];
    const SBranchWindLevel& l2 = s.m_sBranch[1];
    const SWindGroup& g1 = s.m_sLeaf[0];
    const SWindGroup& g2 = s.m_sLeaf[1];
    auto sharpness = [&](int row, const SWindGroup& group) {
        const float rate = lerp(s.m_afOscillation[row]);
        return rate < 1.1920929e-7f ? 0.0f : 10.0f * group.m_fTwitchSharpness / rate;
    };

    const Vector3f& d = m_CurrentDirection;
    SetVector(m_ShaderBlock[kWindVector], d.x, d.y, d.z, b);
    SetVector(m_ShaderBlock[kWindGlobal], t[0], lerp(s.m_afGlobalDistance),
              s.m_fGlobalHeight == 0.0f ? 1.0f : 1.0f / s.m_fGlobalHeight, s.m_fGlobalHeightExponent);
    SetVector(m_ShaderBlock[kWindBranch], t[1], lerp(l1.m_afDistance), t[2], lerp(l2.m_afDistance));
    SetVector(m_ShaderBlock[kWindBranchTwitch], l1.m_fTwitch, l1.m_fTwitchFreqScale, l2.m_fTwitch, l2.m_fTwitchFreqScale);
    SetVector(m_ShaderBlock[kWindBranchWhip], lerp(l1.m_afWhip), lerp(l2.m_afWhip), 0.0f, 0.0f);

    const Vector3f v = NormalizeOrZero(Vector3f(d.x, d.y + s.m_fAnchorOffset, d.z));
    const Vector3f anchor = Vector3f(m_afBranchWindAnchor[0], m_afBranchWindAnchor[1], m_afBranchWindAnchor[2]) +
                            v * (m_fMaxBranchLevel1Length * s.m_fAnchorDistanceScale);
    const float anchorLength = Magnitude(anchor);
    if (anchorLength == 0.0f)
        SetVector(m_ShaderBlock[kWindBranchAnchor], 0.0f, 0.0f, 0.0f, 0.0f);
    else
        SetVector(m_ShaderBlock[kWindBranchAnchor], anchor.x / anchorLength, anchor.y / anchorLength,
                  anchor.z / anchorLength, anchorLength);

    float adherence1 = lerp(l1.m_afDirectionAdherence);
    float adherence2 = lerp(l2.m_afDirectionAdherence);
    if (m_abOptions[kWindOptionBranchDirectional1])
        adherence1 *= m_fMaxBranchLevel1Length;
    if (m_abOptions[kWindOptionBranchDirectional2])
        adherence2 *= m_fMaxBranchLevel1Length;
    SetVector(m_ShaderBlock[kWindBranchAdherences], lerp(s.m_afGlobalDirectionAdherence), adherence1, adherence2, 0.0f);
    SetVector(m_ShaderBlock[kWindTurbulences], l1.m_fTurbulence, l2.m_fTurbulence, 0.0f, 0.0f);
    SetVector(m_ShaderBlock[kWindLeaf1Ripple], t[3], lerp(g1.m_afRippleDistance), g1.m_fLeewardScalar, 0.0f);
    SetVector(m_ShaderBlock[kWindLeaf1Tumble], t[4], lerp(g1.m_afTumbleFlip), lerp(g1.m_afTumbleTwist),
              lerp(g1.m_afTumbleDirectionAdherence));
    SetVector(m_ShaderBlock[kWindLeaf1Twitch], lerp(g1.m_afTwitchThrow), sharpness(5, g1), t[5], 0.0f);
    SetVector(m_ShaderBlock[kWindLeaf2Ripple], t[6], lerp(g2.m_afRippleDistance), g2.m_fLeewardScalar, 0.0f);
    SetVector(m_ShaderBlock[kWindLeaf2Tumble], t[7], lerp(g2.m_afTumbleFlip), lerp(g2.m_afTumbleTwist),
              lerp(g2.m_afTumbleDirectionAdherence));
    SetVector(m_ShaderBlock[kWindLeaf2Twitch], lerp(g2.m_afTwitchThrow), sharpness(8, g2), t[8], 0.0f);
    SetVector(m_ShaderBlock[kWindFrondRipple], t[9], lerp(s.m_afFrondRippleDistance), s.m_fFrondRippleTile,
              s.m_fFrondRippleLightingScalar);
}
