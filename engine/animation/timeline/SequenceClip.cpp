#include "engine/animation/timeline/SequenceClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
int32_t SequenceClip::ReadFeatures() const
{
    const managed::Object* asset = m_Asset.Get();
    if (asset != m_CastFor.Get())
    {
        m_CastFor = m_Asset;
        m_FeatureSource = dynamic_cast<ClipFeatureSource*>(const_cast<managed::Object*>(asset));
        m_EngineAsset = dynamic_cast<const QuarnEngine::Object*>(asset);
    }
    if (m_FeatureSource == nullptr)
        return kDefaultFeatures;
    // A destroyed engine asset counts as none.
    if (m_EngineAsset != nullptr && m_EngineAsset->m_CachedPtr == nullptr)
        return kDefaultFeatures;
    return m_FeatureSource->GetClipFeatures();
}

double SequenceClip::SanitizeTimeValue(double value, double fallback, const char* what)
{
    if (std::isinf(value) || std::isnan(value))
    {
        LogError(std::string("Invalid time value assigned to the clip's ") + what);
        return fallback;
    }
    return std::clamp(value, -kMaxTimeValue, kMaxTimeValue);
}

bool SequenceClip::BoundStoredTimes()
{
    struct Bound
    {
        double& field;
        double fallback, low, high;
        const char* what;
    };
    const Bound bounds[] = {
        {m_Start, 0.0, 0.0, kMaxTimeValue, "start"},
        {m_Duration, kDefaultDuration, kMinDuration, kMaxTimeValue, "duration"},
        {m_ClipIn, 0.0, -kMaxTimeValue, kMaxTimeValue, "clip-in"},
        {m_TimeScale, 1.0, kMinTimeScale, kMaxTimeScale, "time scale"},
        {m_PreEdgeTime, 0.0, 0.0, kMaxTimeValue, "pre-extrapolation time"},
        // The last clip's is +infinity (it extrapolates to the end).
        {m_PostEdgeTime, 0.0, 0.0, std::numeric_limits<double>::infinity(), "post-extrapolation time"},
    };
    bool changed = false;
    for (const Bound& b : bounds)
    {
        const bool invalid = std::isnan(b.field) || (std::isinf(b.field) && b.field != b.high);
        const double value = invalid ? b.fallback : std::clamp(b.field, b.low, b.high);
        if (invalid)
            LogError(std::string("Invalid stored time value of the clip's ") + b.what);
        if (!(value == b.field))
        {
            b.field = value;
            changed = true;
        }
    }
    for (int32_t* mode : {&m_PreEdgeMode, &m_PostEdgeMode})
        if (*mode < kEdgeNone || *mode > kEdgeContinue)
        {
            *mode = kEdgeNone;
            changed = true;
        }
    return changed;
}

void SequenceClip::SetStart(double value)
{
    m_Start = std::max(SanitizeTimeValue(value, m_Start, "start"), 0.0);
}

void SequenceClip::SetDuration(double value)
{
    m_Duration = std::max(SanitizeTimeValue(value, m_Duration, "duration"), kMinDuration);
}

void SequenceClip::SetTimeScale(double value)
{
    m_TimeScale = HasFeature(kClipFeatureSpeedMultiplier) ? std::clamp(value, kMinTimeScale, kMaxTimeScale) : 1.0;
}

AnimationCurve* SequenceClip::GetMixInCurve()
{
    if (!m_MixInCurve || CurveKeyCount(m_MixInCurve.Get()) < 2)
        m_MixInCurve = MakeFlatEndsCurve(0.0f, 0.0f, 1.0f, 1.0f);
    return m_MixInCurve.Get();
}

AnimationCurve* SequenceClip::GetMixOutCurve()
{
    if (!m_MixOutCurve || CurveKeyCount(m_MixOutCurve.Get()) < 2)
        m_MixOutCurve = MakeFlatEndsCurve(0.0f, 1.0f, 1.0f, 0.0f);
    return m_MixOutCurve.Get();
}

double SequenceClip::GetExtrapolatedStart() const
{
    return GetPreEdgeMode() != kEdgeNone ? m_Start - m_PreEdgeTime : m_Start;
}

int32_t SequenceClip::Hash() const
{
    return HashMix::Hash(HashOfDouble(m_Start), HashOfDouble(m_Duration), HashOfDouble(GetTimeScale()),
                         HashOfDouble(m_ClipIn), GetPreEdgeMode(), GetPostEdgeMode());
}

std::string SequenceClip::GetDisplayName() const
{
    return m_DisplayName ? managed::Utf8Of(managed::ViewOf(m_DisplayName.Get())) : std::string();
}

void SequenceClip::SetDisplayName(const std::string& name)
{
    m_DisplayName = managed::String::NewUTF8(name.c_str(), name.size());
}

double SequenceClip::EdgeMap(double x, int32_t mode, double d)
{
    if (d == 0.0)
        return 0.0;
    switch (mode)
    {
        case kEdgeHold:
            return x < 0 ? 0.0 : (x > d ? d : x);
        case kEdgeLoop:
            if (x < 0)
                return d - std::fmod(-x, d);
            return x > d ? std::fmod(x, d) : x;
        case kEdgePingPong:
        {
            const double p = 2.0 * d;
            if (x >= 0)
                return d - std::fabs(std::fmod(x, p) - d);
            return d - std::fabs((p - std::fmod(-x, p)) - d);
        }
        default: // none, continue and unknown modes
            return x;
    }
}

double SequenceClip::ToLocalTime(double t) const
{
    if (t < 0)
        return t;
    return ToLocalTime(t, IsPreExtrapolatedTime(t) ? 1 : (IsPostExtrapolatedTime(t) ? 2 : 0));
}

double SequenceClip::ToLocalTime(double t, int32_t edge) const
{
    if (t < 0)
        return t;
    double x;
    if (edge == 1)
        x = EdgeMap(t - m_Start, m_PreEdgeMode, m_Duration);
    else if (edge == 2)
        x = EdgeMap(t - m_Start, m_PostEdgeMode, m_Duration);
    else
        x = t - m_Start;
    return (x + GetClipIn()) * GetTimeScale();
}

namespace
{
// Mathf's epsilon is fixed once initialised: read it once, not per clip and frame.
double SequenceClipMixEpsilon()
{
    static const double epsilon = double(Mathf::GetEpsilon());
    return epsilon;
}
} // namespace

float SequenceClip::EvaluateMixIn(double t)
{
    const double mix = GetMixInDuration();
    if (!HasFeature(kClipFeatureBlending) || !(mix > SequenceClipMixEpsilon()))
        return 1.0f;
    const float at = float(t - m_Start) / float(mix);
    return std::clamp(EvaluateCurve(GetMixInCurve(), at), 0.0f, 1.0f);
}

float SequenceClip::EvaluateMixOut(double t)
{
    const double mix = GetMixOutDuration();
    if (!HasFeature(kClipFeatureBlending) || !(mix > SequenceClipMixEpsilon()))
        return 1.0f;
    const float at = float(t - GetMixOutTime()) / float(mix);
    return std::clamp(EvaluateCurve(GetMixOutCurve(), at), 0.0f, 1.0f);
}

managed::Ref<SequenceTrack> SequenceClip::GetParentTrack() const
{
    managed::Ref<SequenceTrack> track = m_ParentTrack.GetAs<SequenceTrack>();
    return IsAlive(track.Get()) ? track : nullptr;
}

void SequenceClip::SetParentTrack(SequenceTrack* track)
{
    if (IsNull(track))
        return;
    managed::Ref<SequenceTrack> old = GetParentTrack();
    if (old.Get() == track)
        return;
    managed::Ref<SequenceClip> self(this); // the old list may hold the last reference
    if (old)
        old->RemoveClip(this);
    m_ParentTrack.Set(track);
    track->AddClip(this);
}

void SequenceClip::AssignAsset(managed::Object* asset, bool nameAfterType)
{
    m_Asset = asset;
    m_UnderlyingAsset = asset;
    if (asset == nullptr)
        return;
    SetDisplayName(nameAfterType && asset->GetClass() != nullptr ? std::string(asset->GetClass()->name)
                                                                  : GetObjectName(asset));
    if (Playables::PlayableAssetOperations* playable = dynamic_cast<Playables::PlayableAssetOperations*>(asset))
    {
        const double d = playable->GetDuration();
        if (d > 0 && std::isfinite(d))
            SetDuration(d);
    }
}

void RecomputeClipEdgeTimes(const ClipArray& clips)
{
    if (clips.empty() || !clips[0]->HasFeature(kClipFeatureExtrapolation))
        return;
    std::vector<SequenceClip*> sorted;
    sorted.reserve(clips.size());
    for (const managed::Ref<SequenceClip>& c : clips)
        sorted.push_back(c.Get());
    std::sort(sorted.begin(), sorted.end(),
              [](const SequenceClip* a, const SequenceClip* b) { return a->GetStart() < b->GetStart(); });
    const size_t n = sorted.size();
    // Sorted by start, a clip's neighbours are found by halving instead of a scan of every other
    // clip: the starts, and for every prefix the latest end and the first clip reaching it.
    std::vector<double> starts(n);
    std::vector<double> latestEnd(n + 1);
    std::vector<size_t> latestAt(n + 1, 0);
    latestEnd[0] = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n; ++k)
    {
        starts[k] = sorted[k]->GetStart();
        const double end = sorted[k]->GetEnd();
        const bool later = end > latestEnd[k];
        latestEnd[k + 1] = later ? end : latestEnd[k];
        latestAt[k + 1] = later ? k : latestAt[k];
    }
    for (size_t i = 0; i < n; ++i)
    {
        SequenceClip* ci = sorted[i];
        const double end = ci->GetEnd();
        // Another clip that starts by this one's end and ends after it covers the gap.
        const size_t upTo = size_t(std::upper_bound(starts.begin(), starts.end(), end) - starts.begin());
        double a = std::numeric_limits<double>::infinity();
        if (latestEnd[upTo] > end)
            a = 0;
        else
        {
            // The nearest start at or after the end (within the epsilon), this clip's own aside.
            size_t next = size_t(std::partition_point(starts.begin(), starts.end(),
                                                      [end](double s) { return s - end < -kTimeEpsilon; }) -
                                 starts.begin());
            if (next == i)
                ++next;
            if (next < n)
                a = starts[next] - end;
        }
        ci->m_PostEdgeTime = a > kMinEdgeGap ? a : 0.0;
    }
    for (size_t j = 0; j < n; ++j)
    {
        SequenceClip* cj = sorted[j];
        double pre;
        if (j == 0)
            pre = std::max(cj->GetStart(), 0.0);
        else if (latestEnd[j] > cj->GetStart())
            pre = 0; // an earlier clip still plays at this start
        else
        {
            // The gap to the latest earlier end, unless that clip extrapolates into it.
            const double gap = cj->GetStart() - latestEnd[j];
            pre = sorted[latestAt[j]]->GetPostEdgeMode() != kEdgeNone ? 0.0 : gap;
        }
        cj->m_PreEdgeTime = pre > kMinEdgeGap ? pre : 0.0;
    }
}
} // namespace Timeline
} // namespace QuarnEngine
