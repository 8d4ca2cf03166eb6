#pragma once
// Authored sound assets: an AudioItem is a list of sub-items (clips with randomised volume,
// pitch, delay and start point, and their own fades) with a rule for what plays next; an
// AudioGroup limits how often and how many items sharing it sound at once, and what gives way.
// Asset data comes from bundles, so counts and indexes are checked before any read.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace VelmoraRuntime
{
class AudioPlayback;
class AudioSourcePool;
typedef std::shared_ptr<AudioPlayback> AudioPlaybackPtr;

struct AudioSubItem
{
    int32_t audioClip = 0;
    int32_t mixerGroup = 0;
    float weight = 0.0f;
    float volume = 1.0f;
    float randomVolume = 0.0f;
    float pitch = 1.0f;
    float randomPitch = 0.0f;
    float delay = 0.0f;
    float randomDelay = 0.0f;
    float startAt = 0.0f;
    float randomStartAt = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
};

enum class AudioPickMode : int32_t
{
    SequencePick = 0,
    ShufflePick = 1,
    RandomPick = 2,
    SequenceLoop = 3,
    ShuffleLoop = 4,
};
// Inspector labels in value order; null outside the range.
const char* AudioPickModeLabel(int32_t mode);

enum class AudioEliminationMode : int32_t
{
    SkipCurrentAudio = 0,
    StopByLeftTime = 1,
};
const char* AudioEliminationModeLabel(int32_t mode);

class AudioGroup
{
public:
    // Asset menu and default name.
    static constexpr const char* kMenuName = "Velmora/Audio/AudioGroup";
    static constexpr const char* kDefaultName = "AudioGroup";

    AudioEliminationMode eliminationMode = AudioEliminationMode::SkipCurrentAudio;
    float interval = 0.0f;
    int32_t maxCount = 0;

    bool CanPlay() const;
    // True when a new sound may play now, stopping the shortest-remaining one in mode "Stop By
    // Left Time".
    bool TryMakeRoom();
    void Register(AudioPlayback* playback);
    void Unregister(AudioPlayback* playback);

    int32_t Count() const { return m_Count; }
    double LastPlayTime() const { return m_LastPlayTime; }

private:
    bool IntervalWaited() const;
    std::unordered_set<AudioPlayback*> m_Playbacks;
    // Never played: no interval to wait (the engine's clock may start at the first sound).
    double m_LastPlayTime = -std::numeric_limits<double>::infinity();
    int32_t m_Count = 0;
};

// Expires with its owner (a copy gets a token of its own), so playbacks can tell that the
// asset they came from was unloaded while they still sounded.
struct AudioAliveToken
{
    AudioAliveToken() : alive(std::make_shared<int>(0)) {}
    AudioAliveToken(const AudioAliveToken&) : alive(std::make_shared<int>(0)) {}
    AudioAliveToken& operator=(const AudioAliveToken&) { return *this; }
    std::shared_ptr<int> alive;
};

class AudioItem
{
public:
    static constexpr const char* kMenuName = "Velmora/Audio/AudioItem";
    static constexpr const char* kDefaultName = "AudioItem";

    std::string name = kDefaultName;
    AudioPickMode pickMode = AudioPickMode::SequencePick;
    std::vector<AudioSubItem> subItems;
    int32_t mixerGroup = 0;
    float volume = 1.0f;
    float delay = 0.0f;
    float spatialBlend = 0.0f;
    float interval = 0.0f;
    int32_t maxCount = 0;
    // Shared with the other items of the group; the asset that owns it keeps it alive.
    std::shared_ptr<AudioGroup> group;

    // The asset was enabled (loaded): run-time counters start over.
    void OnEnable();
    // A playback of the next sub-item on a pooled source, or the null playback when refused.
    AudioPlaybackPtr Play(AudioSourcePool& pool);
    // A playback of this item was disposed (its group is told by the playback).
    void OnPlaybackDisposed();
    std::weak_ptr<int> AliveToken() const { return m_Token.alive; }

    int32_t Count() const { return m_Count; }
    int32_t NextIndex() const { return m_NextIndex; }

private:
    AudioPlaybackPtr PlayOnce(AudioSourcePool& pool, const AudioSubItem& subItem, bool loop);
    void Shuffle();

    AudioAliveToken m_Token;
    std::vector<AudioSubItem> m_Shuffled;
    int32_t m_NextIndex = 0;
    // Never played: no interval to wait (the engine's clock may start at the first sound).
    double m_LastPlayTime = -std::numeric_limits<double>::infinity();
    int32_t m_Count = 0;
};
} // namespace VelmoraRuntime
