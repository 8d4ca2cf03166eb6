#pragma once
// One clip on a timeline track: where a playable asset starts and how long it lasts on the
// track, where inside the asset it starts (clip-in), its speed, its fades (ease and blend with
// two mix curves) and what it shows outside its own span (edge modes and edge times, which the
// owning track computes from the neighbouring clips).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include "engine/animation/timeline/TimeTicks.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
namespace Timeline
{
class SequenceTrack;

enum ClipFeatures : int32_t
{
    kClipFeatureNone = 0,
    kClipFeatureLooping = 1,
    kClipFeatureExtrapolation = 2,
    kClipFeatureClipIn = 4,
    kClipFeatureSpeedMultiplier = 8,
    kClipFeatureBlending = 16,
    kClipFeatureAll = -1,
};

// Implemented by clip assets that say what they support.
class ClipFeatureSource
{
public:
    virtual ~ClipFeatureSource() = default;
    virtual int32_t GetClipFeatures() = 0;
};

enum EdgeMode : int32_t
{
    kEdgeNone = 0,
    kEdgeHold = 1,
    kEdgeLoop = 2,
    kEdgePingPong = 3,
    kEdgeContinue = 4,
};

// Module-wide time constants.
const double kTimeEpsilon = 1e-14;
const double kMinEdgeGap = 1000.0 * kTimeEpsilon;
const double kMaxTimeValue = 1000000.0;

class SequenceClip : public managed::Object
{
    MANAGED_OBJECT(SequenceClip)
public:
    static const int32_t kDefaultFeatures = kClipFeatureBlending;
    static constexpr double kDefaultDuration = 5.0;
    static constexpr double kMinTimeScale = 0.001;
    static constexpr double kMaxTimeScale = 1000.0;
    static constexpr double kMinDuration = 4.9406564584124654e-324;

    // ---- stored fields (this order is the stored order) ----------------------------------
    double m_Start = 0;
    double m_ClipIn = 0;
    managed::Ref<managed::Object> m_Asset;
    managed::Ref<managed::Object> m_UnderlyingAsset;
    double m_Duration = kDefaultDuration;
    double m_TimeScale = 1.0;
    double m_EaseInDuration = 0;
    double m_EaseOutDuration = 0;
    double m_BlendInDuration = -1.0;
    double m_BlendOutDuration = -1.0;
    managed::Ref<AnimationCurve> m_MixInCurve;
    managed::Ref<AnimationCurve> m_MixOutCurve;
    managed::Ref<managed::Object> m_AnimatedProperties;
    bool m_Recordable = false;
    int32_t m_PostEdgeMode = kEdgeNone;
    int32_t m_PreEdgeMode = kEdgeNone;
    double m_PostEdgeTime = 0;
    double m_PreEdgeTime = 0;
    managed::Ref<managed::String> m_DisplayName;

    // ---- derived values ------------------------------------------------------------------
    int32_t GetFeatures() const { return m_FeatureSnapshot != kNoSnapshot ? m_FeatureSnapshot : ReadFeatures(); }
    // While a scope lives, the features are read once (the scheduling of a frame asks for them
    // many times; an asset does not change them within one evaluation).
    class FeatureScope
    {
    public:
        explicit FeatureScope(const SequenceClip& clip) : m_Clip(clip) { m_Clip.m_FeatureSnapshot = m_Clip.ReadFeatures(); }
        ~FeatureScope() { m_Clip.m_FeatureSnapshot = kNoSnapshot; }
        FeatureScope(const FeatureScope&) = delete;
        FeatureScope& operator=(const FeatureScope&) = delete;

    private:
        const SequenceClip& m_Clip;
    };
    bool HasFeature(int32_t feature) const { return (GetFeatures() & feature) == feature; }
    // Brings stored times a reader left unchecked to what the setters allow (a non-finite value
    // to the field's default, logged); unknown edge modes read as none. Whether anything changed.
    bool BoundStoredTimes();
    double GetStart() const { return m_Start; }
    void SetStart(double value);
    double GetDuration() const { return m_Duration; }
    void SetDuration(double value);
    double GetEnd() const { return m_Start + m_Duration; }
    managed::Object* GetValidationAsset() const { return m_UnderlyingAsset ? m_UnderlyingAsset.Get() : m_Asset.Get(); }
    double GetClipIn() const { return HasFeature(kClipFeatureClipIn) ? m_ClipIn : 0.0; }
    void SetClipIn(double value) { m_ClipIn = value; }
    double GetTimeScale() const;
    void SetTimeScale(double value);
    int32_t GetPostEdgeMode() const { return HasFeature(kClipFeatureExtrapolation) ? m_PostEdgeMode : kEdgeNone; }
    int32_t GetPreEdgeMode() const { return HasFeature(kClipFeatureExtrapolation) ? m_PreEdgeMode : kEdgeNone; }
    void SetPostEdgeMode(int32_t mode) { m_PostEdgeMode = HasFeature(kClipFeatureExtrapolation) ? mode : kEdgeNone; }
    void SetPreEdgeMode(int32_t mode) { m_PreEdgeMode = HasFeature(kClipFeatureExtrapolation) ? mode : kEdgeNone; }
    double GetPostEdgeTime() const { return m_PostEdgeTime; }
    double GetPreEdgeTime() const { return m_PreEdgeTime; }
    double GetEaseInDuration() const;
    double GetEaseOutDuration() const;
    void SetEaseInDuration(double value) { m_EaseInDuration = value; }
    void SetEaseOutDuration(double value) { m_EaseOutDuration = value; }
    double GetBlendInDuration() const { return HasFeature(kClipFeatureBlending) ? m_BlendInDuration : 0.0; }
    double GetBlendOutDuration() const { return HasFeature(kClipFeatureBlending) ? m_BlendOutDuration : 0.0; }
    bool HasBlendIn() const { return HasFeature(kClipFeatureBlending) && m_BlendInDuration > 0; }
    bool HasBlendOut() const { return HasFeature(kClipFeatureBlending) && m_BlendOutDuration > 0; }
    double GetMixInDuration() const { return HasBlendIn() ? GetBlendInDuration() : GetEaseInDuration(); }
    double GetMixOutDuration() const { return HasBlendOut() ? GetBlendOutDuration() : GetEaseOutDuration(); }
    double GetMixOutTime() const { return m_Start + m_Duration - GetMixOutDuration(); }
    AnimationCurve* GetMixInCurve();
    AnimationCurve* GetMixOutCurve();
    double GetExtrapolatedStart() const;
    double GetExtrapolatedDuration() const;
    int32_t Hash() const;
    std::string GetDisplayName() const;
    void SetDisplayName(const std::string& name);

    // ---- time queries --------------------------------------------------------------------
    bool IsPreExtrapolatedTime(double t) const;
    bool IsPostExtrapolatedTime(double t) const;
    double ToLocalTime(double t) const;
    // The same with the edge tests already made (1 pre-, 2 post-extrapolated, 0 neither).
    double ToLocalTime(double t, int32_t edge) const;
    float EvaluateMixIn(double t);
    float EvaluateMixOut(double t);

    // ---- ownership -----------------------------------------------------------------------
    managed::Ref<SequenceTrack> GetParentTrack() const;
    // Null is ignored; otherwise leaves the old track's list and joins the new one's.
    void SetParentTrack(SequenceTrack* track);
    // Assigns an asset: asset and underlying asset, its name, and a finite positive duration
    // of a playable asset. `nameAfterType` names the clip after the asset's class instead.
    void AssignAsset(managed::Object* asset, bool nameAfterType = false);

    // Sanitising of a time value: non-finite values log an error and keep the fallback,
    // finite ones are clamped to [-1000000, 1000000].
    static double SanitizeTimeValue(double value, double fallback, const char* what);
    // What an edge mode makes of x (measured from the clip's start) for duration d.
    static double EdgeMap(double x, int32_t mode, double d);

private:
    WeakLink m_ParentTrack;
    // The asset's casts, kept for the asset they were made for: the features are read many
    // times per scheduled frame.
    int32_t ReadFeatures() const;
    static const int32_t kNoSnapshot = 0x7FFFFFFF;
    mutable int32_t m_FeatureSnapshot = kNoSnapshot;
    mutable managed::Ref<managed::Object> m_CastFor;
    mutable ClipFeatureSource* m_FeatureSource = nullptr;
    mutable const QuarnEngine::Object* m_EngineAsset = nullptr;
};

// Read several times per clip in every scheduled frame: inline.
inline double SequenceClip::GetTimeScale() const
{
    return HasFeature(kClipFeatureSpeedMultiplier) ? std::clamp(m_TimeScale, kMinTimeScale, kMaxTimeScale) : 1.0;
}

inline double SequenceClip::GetEaseInDuration() const
{
    if (!HasFeature(kClipFeatureBlending))
        return 0.0;
    return std::min(std::max(m_EaseInDuration, 0.0), m_Duration * 0.49);
}

inline double SequenceClip::GetEaseOutDuration() const
{
    if (!HasFeature(kClipFeatureBlending))
        return 0.0;
    return std::min(std::max(m_EaseOutDuration, 0.0), m_Duration * 0.49);
}

inline double SequenceClip::GetExtrapolatedDuration() const
{
    double d = m_Duration;
    if (GetPostEdgeMode() != kEdgeNone)
        d += std::min(m_PostEdgeTime, kMaxTimeValue);
    if (GetPreEdgeMode() != kEdgeNone)
        d += m_PreEdgeTime;
    return d;
}

inline bool SequenceClip::IsPreExtrapolatedTime(double t) const
{
    return HasFeature(kClipFeatureExtrapolation) && m_PreEdgeMode != kEdgeNone && t < m_Start &&
           t >= m_Start - m_PreEdgeTime;
}

inline bool SequenceClip::IsPostExtrapolatedTime(double t) const
{
    return HasFeature(kClipFeatureExtrapolation) && m_PostEdgeMode != kEdgeNone && t > GetEnd() &&
           t - GetEnd() < m_PostEdgeTime;
}

typedef std::vector<managed::Ref<SequenceClip>> ClipArray;

// Recomputes the post and pre edge times of one track's clips (stored order in `clips`).
void RecomputeClipEdgeTimes(const ClipArray& clips);

// Registers the clip class in the timeline assembly.
managed::Class* RegisterSequenceClipClass();
} // namespace Timeline
} // namespace QuarnEngine
