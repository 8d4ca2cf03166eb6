#include "framework/audio/AudioItem.h"

#include <cmath>
#include <limits>
#include "framework/audio/AudioPlayback.h"

namespace VelmoraRuntime
{
namespace
{
const char* const kPickModeLabels[] = {"Sequence Pick", "Shuffle Pick", "Random Pick", "Sequence Loop", "Shuffle Loop"};
const char* const kEliminationLabels[] = {"Skip Current Audio", "Stop By Left Time"};

double AudioItemNow() { return GetAudioEngineCalls().now(); }

// Bundle data may carry NaN or infinite weights; they count as 0.
float FiniteWeight(float w) { return std::isfinite(w) ? w : 0.0f; }
// Intervals too: a NaN one would refuse every sound of a group and an infinite one, beside
// the never-played mark, every first sound too.
float FiniteInterval(float interval) { return std::isfinite(interval) ? interval : 0.0f; }

bool AudioApproximately(float a, float b)
{
    // Mathf.Approximately: within max(1e-6 x the larger magnitude, 8 x float epsilon).
    float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, std::numeric_limits<float>::epsilon() * 8.0f);
}
} // namespace

const char* AudioPickModeLabel(int32_t mode) { return mode >= 0 && mode < 5 ? kPickModeLabels[mode] : nullptr; }
const char* AudioEliminationModeLabel(int32_t mode) { return mode >= 0 && mode < 2 ? kEliminationLabels[mode] : nullptr; }

bool AudioGroup::IntervalWaited() const { return AudioItemNow() >= m_LastPlayTime + FiniteInterval(interval); }

bool AudioGroup::CanPlay() const { return IntervalWaited() && (maxCount <= 0 || m_Count < maxCount); }

bool AudioGroup::TryMakeRoom()
{
    if (CanPlay())
        return true;
    if (eliminationMode != AudioEliminationMode::StopByLeftTime)
        return false;
    // Sounds already fading out no longer hold a place; stealing one again would restart
    // nothing and let the group grow past its count. Inside the interval an older sound gives
    // way whatever the room.
    int32_t holding = 0;
    for (AudioPlayback* playback : m_Playbacks)
        if (!playback->IsStopping())
            ++holding;
    if (maxCount > 0 && holding < maxCount && IntervalWaited())
        return true;
    AudioPlayback* shortest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (AudioPlayback* playback : m_Playbacks)
    {
        if (playback->IsStopping())
            continue;
        float left = playback->LeftTime();
        if (left >= 0.0f && left < best)
        {
            best = left;
            shortest = playback;
        }
    }
    if (shortest == nullptr)
        return false;
    shortest->Stop();
    return true;
}

void AudioGroup::Register(AudioPlayback* playback)
{
    ++m_Count;
    m_LastPlayTime = AudioItemNow();
    // Kept in every mode: the mode may change while sounds play, and an entry left behind
    // would be a dangling pointer.
    m_Playbacks.insert(playback);
}

void AudioGroup::Unregister(AudioPlayback* playback)
{
    --m_Count;
    m_Playbacks.erase(playback);
}

void AudioItem::OnEnable()
{
    m_NextIndex = 0;
    m_LastPlayTime = -std::numeric_limits<double>::infinity();
    m_Count = 0;
}

void AudioItem::Shuffle()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    int32_t count = int32_t(m_Shuffled.size());
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t j = calls.randomInt(0, count);
        // A table answering outside the range must not send the swap past the copy.
        if (j < 0 || j >= count)
            j = i;
        std::swap(m_Shuffled[size_t(i)], m_Shuffled[size_t(j)]);
    }
}

AudioPlaybackPtr AudioItem::PlayOnce(AudioSourcePool& pool, const AudioSubItem& subItem, bool loop)
{
    return std::make_shared<SingleAudioPlayback>(this, &pool, subItem, loop);
}

AudioPlaybackPtr AudioItem::Play(AudioSourcePool& pool)
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (subItems.empty())
        return NullAudioPlayback::Instance();
    double now = calls.now();
    if (now < m_LastPlayTime + FiniteInterval(interval))
        return NullAudioPlayback::Instance();
    if (maxCount > 0 && m_Count >= maxCount)
        return NullAudioPlayback::Instance();
    if (group && !group->TryMakeRoom())
        return NullAudioPlayback::Instance();
    m_LastPlayTime = now;

    const int32_t count = int32_t(subItems.size());
    AudioPlaybackPtr playback = NullAudioPlayback::Instance();
    switch (pickMode)
    {
    case AudioPickMode::SequencePick:
        if (m_NextIndex >= count || m_NextIndex < 0)
            m_NextIndex = 0;
        playback = PlayOnce(pool, subItems[size_t(m_NextIndex)], false);
        ++m_NextIndex;
        break;
    case AudioPickMode::ShufflePick:
        if (m_Shuffled.size() != subItems.size())
        {
            m_Shuffled = subItems;
            m_NextIndex = 0;
            Shuffle();
        }
        if (m_NextIndex >= count || m_NextIndex < 0)
        {
            m_NextIndex = 0;
            Shuffle();
        }
        playback = PlayOnce(pool, m_Shuffled[size_t(m_NextIndex)], false);
        ++m_NextIndex;
        break;
    case AudioPickMode::RandomPick:
    {
        float sum = 0.0f;
        for (const AudioSubItem& sub : subItems)
            sum += FiniteWeight(sub.weight);
        if (AudioApproximately(sum, 0.0f))
        {
            int32_t index = calls.randomInt(0, count);
            if (index >= 0 && index < count)
                playback = PlayOnce(pool, subItems[size_t(index)], false);
            break;
        }
        float r = calls.randomRange(0.0f, sum);
        for (const AudioSubItem& sub : subItems)
        {
            r -= FiniteWeight(sub.weight);
            if (r <= 0.0f)
            {
                playback = PlayOnce(pool, sub, false);
                break;
            }
        }
        break;
    }
    case AudioPickMode::SequenceLoop:
        if (count == 1)
            playback = PlayOnce(pool, subItems[0], true);
        else
        {
            int32_t source = pool.Get(name);
            calls.setLoop(source, false);
            playback = std::make_shared<SequenceAudioPlayback>(this, &pool, source, subItems);
        }
        break;
    default:
        // A shuffle loop has no defined order yet: refused after the checks above ran.
        break;
    }
    if (playback != NullAudioPlayback::Instance())
    {
        ++m_Count;
        if (group)
            group->Register(playback.get());
    }
    return playback;
}

void AudioItem::OnPlaybackDisposed() { --m_Count; }
} // namespace VelmoraRuntime
