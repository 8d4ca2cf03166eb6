#pragma once
// The tree wind parameter block (1376 bytes of floats and switch bytes, stored field by field with
// no alignment and no array nodes) and the wind object built on it: the block followed by the
// state that the per-frame advance keeps and the fifteen shader vectors it fills.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/shaders/FastPropertyName.h"

// Field names of a ten-point curve: the stem followed by "_0" .. "_9".
#define QUARN_WIND_CURVE_NAMES(stem)                                                                             \
    {                                                                                                             \
        stem "_0", stem "_1", stem "_2", stem "_3", stem "_4", stem "_5", stem "_6", stem "_7", stem "_8", stem "_9" \
    }

namespace speedtreewind_detail
{
template <class TransferFunction>
void TransferCurve(TransferFunction& transfer, float (&values)[10], const char* const (&names)[10])
{
    for (int i = 0; i < 10; ++i)
        transfer.Transfer(values[i], names[i]);
}
} // namespace speedtreewind_detail

struct SBranchWindLevel
{
    float m_afDistance[10];
    float m_afDirectionAdherence[10];
    float m_afWhip[10];
    float m_fTurbulence;
    float m_fTwitch;
    float m_fTwitchFreqScale;

    static const char* GetTypeString() { return "SBranchWindLevel"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        using namespace speedtreewind_detail;
        static const char* const kDistance[10] = QUARN_WIND_CURVE_NAMES("m_afDistance");
        static const char* const kAdherence[10] = QUARN_WIND_CURVE_NAMES("m_afDirectionAdherence");
        static const char* const kWhip[10] = QUARN_WIND_CURVE_NAMES("m_afWhip");
        TransferCurve(transfer, m_afDistance, kDistance);
        TransferCurve(transfer, m_afDirectionAdherence, kAdherence);
        TransferCurve(transfer, m_afWhip, kWhip);
        transfer.Transfer(m_fTurbulence, "m_fTurbulence");
        transfer.Transfer(m_fTwitch, "m_fTwitch");
        transfer.Transfer(m_fTwitchFreqScale, "m_fTwitchFreqScale");
    }
};
static_assert(sizeof(SBranchWindLevel) == 132, "branch level layout");

struct SWindGroup
{
    float m_afRippleDistance[10];
    float m_afTumbleFlip[10];
    float m_afTumbleTwist[10];
    float m_afTumbleDirectionAdherence[10];
    float m_afTwitchThrow[10];
    float m_fTwitchSharpness;
    float m_fRollMaxScale;
    float m_fRollMinScale;
    float m_fRollSpeed;
    float m_fRollSeparation;
    float m_fLeewardScalar;

    static const char* GetTypeString() { return "SWindGroup"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        using namespace speedtreewind_detail;
        static const char* const kRipple[10] = QUARN_WIND_CURVE_NAMES("m_afRippleDistance");
        static const char* const kFlip[10] = QUARN_WIND_CURVE_NAMES("m_afTumbleFlip");
        static const char* const kTwist[10] = QUARN_WIND_CURVE_NAMES("m_afTumbleTwist");
        static const char* const kAdherence[10] = QUARN_WIND_CURVE_NAMES("m_afTumbleDirectionAdherence");
        static const char* const kThrow[10] = QUARN_WIND_CURVE_NAMES("m_afTwitchThrow");
        TransferCurve(transfer, m_afRippleDistance, kRipple);
        TransferCurve(transfer, m_afTumbleFlip, kFlip);
        TransferCurve(transfer, m_afTumbleTwist, kTwist);
        TransferCurve(transfer, m_afTumbleDirectionAdherence, kAdherence);
        TransferCurve(transfer, m_afTwitchThrow, kThrow);
        transfer.Transfer(m_fTwitchSharpness, "m_fTwitchSharpness");
        transfer.Transfer(m_fRollMaxScale, "m_fRollMaxScale");
        transfer.Transfer(m_fRollMinScale, "m_fRollMinScale");
        transfer.Transfer(m_fRollSpeed, "m_fRollSpeed");
        transfer.Transfer(m_fRollSeparation, "m_fRollSeparation");
        transfer.Transfer(m_fLeewardScalar, "m_fLeewardScalar");
    }
};
static_assert(sizeof(SWindGroup) == 224, "wind group layout");

// Names of the oscillation table: "Oscillation<row>_<point>".
extern const char* const kSpeedTreeOscillationNames[100];
// Names of the 28 option switches, in stored order.
extern const char* const kSpeedTreeWindOptionNames[28];

struct SParams
{
    float m_fStrengthResponse;
    float m_fDirectionResponse;
    float m_fAnchorOffset;
    float m_fAnchorDistanceScale;
    float m_afOscillation[10][10]; // [row][point]
    float m_fGlobalHeight;
    float m_fGlobalHeightExponent;
    float m_afGlobalDistance[10];
    float m_afGlobalDirectionAdherence[10];
    SBranchWindLevel m_sBranch[2];
    SWindGroup m_sLeaf[2];
    float m_afFrondRippleDistance[10];
    float m_fFrondRippleTile;
    float m_fFrondRippleLightingScalar;
    float m_fRollingNoiseSize;
    float m_fRollingNoiseTwist;
    float m_fRollingNoiseTurbulence;
    float m_fRollingNoisePeriod;
    float m_fRollingNoiseSpeed;
    float m_fRollingBranchFieldMin;
    float m_fRollingBranchLightingAdjust;
    float m_fRollingBranchVerticalOffset;
    float m_fRollingLeafRippleMin;
    float m_fRollingLeafTumbleMin;
    float m_fGustFrequency;
    float m_fGustStrengthMin;
    float m_fGustStrengthMax;
    float m_fGustDurationMin;
    float m_fGustDurationMax;
    float m_fGustRiseScalar;
    float m_fGustFallScalar;

    static const char* GetTypeString() { return "SParams"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        using namespace speedtreewind_detail;
        static const char* const kGlobalDistance[10] = QUARN_WIND_CURVE_NAMES("m_afGlobalDistance");
        static const char* const kGlobalAdherence[10] = QUARN_WIND_CURVE_NAMES("m_afGlobalDirectionAdherence");
        static const char* const kFrond[10] = QUARN_WIND_CURVE_NAMES("m_afFrondRippleDistance");
        transfer.Transfer(m_fStrengthResponse, "m_fStrengthResponse");
        transfer.Transfer(m_fDirectionResponse, "m_fDirectionResponse");
        transfer.Transfer(m_fAnchorOffset, "m_fAnchorOffset");
        transfer.Transfer(m_fAnchorDistanceScale, "m_fAnchorDistanceScale");
        for (int i = 0; i < 100; ++i)
            transfer.Transfer(m_afOscillation[i / 10][i % 10], kSpeedTreeOscillationNames[i]);
        transfer.Transfer(m_fGlobalHeight, "m_fGlobalHeight");
        transfer.Transfer(m_fGlobalHeightExponent, "m_fGlobalHeightExponent");
        TransferCurve(transfer, m_afGlobalDistance, kGlobalDistance);
        TransferCurve(transfer, m_afGlobalDirectionAdherence, kGlobalAdherence);
        transfer.Transfer(m_sBranch[0], "BranchLevel1");
        transfer.Transfer(m_sBranch[1], "BranchLevel2");
        transfer.Transfer(m_sLeaf[0], "LeafGroup1");
        transfer.Transfer(m_sLeaf[1], "LeafGroup2");
        TransferCurve(transfer, m_afFrondRippleDistance, kFrond);
        transfer.Transfer(m_fFrondRippleTile, "m_fFrondRippleTile");
        transfer.Transfer(m_fFrondRippleLightingScalar, "m_fFrondRippleLightingScalar");
        transfer.Transfer(m_fRollingNoiseSize, "m_fRollingNoiseSize");
        transfer.Transfer(m_fRollingNoiseTwist, "m_fRollingNoiseTwist");
        transfer.Transfer(m_fRollingNoiseTurbulence, "m_fRollingNoiseTurbulence");
        transfer.Transfer(m_fRollingNoisePeriod, "m_fRollingNoisePeriod");
        transfer.Transfer(m_fRollingNoiseSpeed, "m_fRollingNoiseSpeed");
        transfer.Transfer(m_fRollingBranchFieldMin, "m_fRollingBranchFieldMin");
        transfer.Transfer(m_fRollingBranchLightingAdjust, "m_fRollingBranchLightingAdjust");
        transfer.Transfer(m_fRollingBranchVerticalOffset, "m_fRollingBranchVerticalOffset");
        transfer.Transfer(m_fRollingLeafRippleMin, "m_fRollingLeafRippleMin");
        transfer.Transfer(m_fRollingLeafTumbleMin, "m_fRollingLeafTumbleMin");
        transfer.Transfer(m_fGustFrequency, "m_fGustFrequency");
        transfer.Transfer(m_fGustStrengthMin, "m_fGustStrengthMin");
        transfer.Transfer(m_fGustStrengthMax, "m_fGustStrengthMax");
        transfer.Transfer(m_fGustDurationMin, "m_fGustDurationMin");
        transfer.Transfer(m_fGustDurationMax, "m_fGustDurationMax");
        transfer.Transfer(m_fGustRiseScalar, "m_fGustRiseScalar");
        transfer.Transfer(m_fGustFallScalar, "m_fGustFallScalar");
    }
};
static_assert(sizeof(SParams) == 1332, "parameter block layout");

// The switches the run time reads.
enum SpeedTreeWindOption
{
    kWindOptionGlobalWind = 0,
    kWindOptionBranchDirectional1 = 3,
    kWindOptionBranchDirectional2 = 9,
    kWindOptionRolling = 27,
    kWindOptionCount = 28,
};

// The stored block: exactly what a wind asset's "m_Wind" holds.
struct SpeedTreeWindBlock
{
    SParams m_sParams;
    float m_afBranchWindAnchor[3];
    float m_fMaxBranchLevel1Length;
    bool m_abOptions[kWindOptionCount];

    // The defaults a new wind asset writes.
    void SetDefaults();
    // Replaces every non-finite float by its default (one warning naming the owner), so no NaN
    // reaches a shader. Answers how many were replaced.
    int ReplaceNonFinite(const char* ownerName);

    static const char* GetTypeString() { return "SpeedTreeWind"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_sParams, "m_sParams");
        transfer.Transfer(m_afBranchWindAnchor[0], "BranchWindAnchor0");
        transfer.Transfer(m_afBranchWindAnchor[1], "BranchWindAnchor1");
        transfer.Transfer(m_afBranchWindAnchor[2], "BranchWindAnchor2");
        transfer.Transfer(m_fMaxBranchLevel1Length, "m_fMaxBranchLevel1Length");
        for (int i = 0; i < kWindOptionCount; ++i)
            transfer.Transfer(m_abOptions[i], kSpeedTreeWindOptionNames[i]);
    }
};
static_assert(sizeof(SpeedTreeWindBlock) == 1376, "wind block layout");

// Numbers of the fifteen shader vectors.
enum SpeedTreeWindVector
{
    kWindVector = 0,
    kWindGlobal,
    kWindBranch,
    kWindBranchTwitch,
    kWindBranchWhip,
    kWindBranchAnchor,
    kWindBranchAdherences,
    kWindTurbulences,
    kWindLeaf1Ripple,
    kWindLeaf1Tumble,
    kWindLeaf1Twitch,
    kWindLeaf2Ripple,
    kWindLeaf2Tumble,
    kWindLeaf2Twitch,
    kWindFrondRipple,
    kWindVectorCount
};

// The block and the state of its per-frame advance. Trivially copyable: a local wind starts as a
// byte copy of the shared one.
class SpeedTreeWind : public SpeedTreeWindBlock
{
public:
    SpeedTreeWind();

    // Starts the changes toward a new direction and strength, timed from the last advance.
    void SetDirectionAndStrength(const Vector3f& direction, float strength);
    // True while the current direction or strength is more than 0.000001 from its target.
    bool HasPendingChange() const;
    // Advances to `time` and fills the shader block; not enabled sets the quiet pattern only.
    void Advance(bool enabled, double time);
    // Sets the target from a sum of zone contributions (length <= 0.000001: strength 0, the
    // target direction kept).
    void SetTargetFromSum(const Vector3f& sum);

    const float* GetVector(int index) const { return m_ShaderBlock[index]; }
    const float* GetOscillationSteps() const { return m_OscillationSteps; }
    const float* GetOscillationTimes() const { return m_OscillationTimes; }

    // Run-time state.
    float m_CurrentStrength;
    Vector3f m_CurrentDirection;
    double m_LastTime;
    float m_TargetStrength;
    float m_StartStrength;
    double m_StrengthStartTime;
    double m_StrengthEndTime;
    Vector3f m_TargetDirection;
    Vector3f m_StartDirection;
    Vector3f m_MiddleDirection;
    double m_DirectionStartTime;
    double m_DirectionEndTime;
    float m_OscillationSteps[10];
    float m_OscillationTimes[10];
    float m_ShaderBlock[kWindVectorCount][4];

private:
    void SetQuietPattern();
};

namespace speedtreewindids
{
// The fifteen vectors by number, then "_WindEnabled".
extern FastPropertyName kVectors[kWindVectorCount];
extern FastPropertyName kWindEnabled;
} // namespace speedtreewindids
// The names of the sixteen ids, in the order above.
extern const char* const kSpeedTreeWindPropertyNames[16];
