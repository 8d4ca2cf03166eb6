#pragma once
// Playbacks of audio items: what callers get back (the handle side: IsPlaying, WaitFinish,
// Stop) and what the service, items and groups drive (LeftTime, SetPosition, SetTarget, Play,
// Update, Dispose). The source pool and the per-source fader live here too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "framework/audio/AudioEngineCalls.h"
#include "framework/audio/AudioItem.h"

namespace VelmoraRuntime
{
// The yield object of WaitFinish: keeps the coroutine waiting while `keepWaiting` is true.
// Null for the null playback (the coroutine resumes on the next frame).
struct AudioWaitUntilDone
{
    std::function<bool()> finished;
    bool KeepWaiting() const { return !finished(); }
};
typedef std::shared_ptr<AudioWaitUntilDone> AudioWaitPtr;

class AudioHandle
{
public:
    virtual ~AudioHandle() = default;
    virtual bool IsPlaying() = 0;
    virtual AudioWaitPtr WaitFinish() = 0;
    virtual void Stop() = 0;
};

class AudioPlayback : public AudioHandle, public std::enable_shared_from_this<AudioPlayback>
{
public:
    virtual float LeftTime() = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    // A transform (by its game object) to follow; 0 clears.
    virtual void SetTarget(int32_t target) = 0;
    virtual void Play() = 0;
    virtual void Update() = 0;
    virtual void Dispose() = 0;
    // Stopped and fading out (or ended): a group never steals it again, so it counts no more.
    virtual bool IsStopping() { return !IsPlaying(); }
    // Paused with the listener: not playing, yet neither ended (kept, waited for, its source held).
    virtual bool IsHeld() { return false; }
    // The text form: the item's name.
    virtual std::string ToString() const = 0;
};

class NullAudioPlayback final : public AudioPlayback
{
public:
    static const AudioPlaybackPtr& Instance();
    bool IsPlaying() override { return false; }
    AudioWaitPtr WaitFinish() override { return nullptr; }
    void Stop() override {}
    float LeftTime() override { return 0.0f; }
    void SetPosition(float, float, float) override {}
    void SetTarget(int32_t) override {}
    void Play() override {}
    void Update() override {}
    void Dispose() override {}
    std::string ToString() const override { return "NullAudioPlayback"; }
};

class AudioSourcePool
{
public:
    static constexpr const char* kIdleName = "AudioSource (idle)";
    // Sources play under `playParent` and wait under `idleParent` (game object ids).
    AudioSourcePool(int32_t playParent, int32_t idleParent) : m_PlayParent(playParent), m_IdleParent(idleParent) {}
    int32_t Get(const std::string& name);
    void Release(int32_t source);
    size_t IdleCount() const { return m_Idle.size(); }

private:
    std::vector<int32_t> m_Idle;
    int32_t m_PlayParent;
    int32_t m_IdleParent;
};

class AudioSourceFader
{
public:
    int32_t source = 0;
    float delay = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;

    void Play();
    void Stop();
    void UpdateFade();
    bool IsPlaying() const;
    bool IsHeld() const;
    bool FadingOut() const { return m_FadeOutStart >= 0.0; }

private:
    float FadeInFactor(double now) const;
    // The time the sound was held by the listener's pause is taken off its fades' clock.
    void CatchUpHeld(double now);
    // Seconds of the service's clock (double: a float one steps 8 ms after a day); -1 marks none.
    double m_FadeInStart = -1.0;
    float m_FadeOutFrom = 1.0f;
    double m_FadeOutStart = -1.0;
    double m_HeldSince = -1.0;
    float m_BaseVolume = 0.0f;
};

// Clip, routing, volume, pitch, start point and spatial blend of a sub-item onto a source, and
// the delay and fades onto the fader.
void ApplyAudioSubItem(const AudioItem& item, const AudioSubItem& subItem, int32_t source, AudioSourceFader& fader);

// Shared by both real playback kinds: the item, the pool, the source and the followed target.
class PooledAudioPlayback : public AudioPlayback
{
public:
    PooledAudioPlayback(AudioItem* item, AudioSourcePool* pool, int32_t source);
    AudioWaitPtr WaitFinish() override;
    void SetPosition(float x, float y, float z) override;
    void SetTarget(int32_t target) override { m_Target = target; }
    void Dispose() override;
    std::string ToString() const override { return m_Name; }
    int32_t Source() const { return m_Source; }

protected:
    void FollowTarget();
    // Applying a sub-item puts the source at the origin; a sequence's later sub-items keep the
    // position the caller gave.
    void RestorePosition();
    bool ItemAlive() const { return !m_ItemAlive.expired(); }
    AudioVector3 m_Position;
    bool m_HasPosition = false;
    // The item may be unloaded while its playback still fades: only used while alive.
    AudioItem* m_Item;
    std::weak_ptr<int> m_ItemAlive;
    // The group the playback was registered with; kept so it can be told even without the item.
    std::shared_ptr<AudioGroup> m_Group;
    std::string m_Name;
    AudioSourcePool* m_Pool;
    int32_t m_Source;
    int32_t m_Target = 0;
    AudioSourceFader m_Fader;
    bool m_Disposed = false;
};

class SingleAudioPlayback final : public PooledAudioPlayback
{
public:
    SingleAudioPlayback(AudioItem* item, AudioSourcePool* pool, const AudioSubItem& subItem, bool loop);
    bool IsPlaying() override { return m_Fader.IsPlaying(); }
    bool IsStopping() override { return m_Fader.FadingOut() || !(IsPlaying() || IsHeld()); }
    bool IsHeld() override { return m_Fader.IsHeld(); }
    void Stop() override { m_Fader.Stop(); }
    float LeftTime() override;
    void Play() override { m_Fader.Play(); }
    void Update() override;

private:
    int32_t m_Clip;
};

class SequenceAudioPlayback final : public PooledAudioPlayback
{
public:
    SequenceAudioPlayback(AudioItem* item, AudioSourcePool* pool, int32_t source, std::vector<AudioSubItem> subItems);
    bool IsPlaying() override;
    bool IsStopping() override { return m_Stopped || !(IsPlaying() || IsHeld()); }
    bool IsHeld() override { return m_Fader.IsHeld(); }
    void Stop() override;
    float LeftTime() override;
    void Play() override;
    void Update() override;
    size_t Index() const { return m_Index; }

private:
    void PlayCurrent();
    std::vector<AudioSubItem> m_SubItems;
    size_t m_Index = 0;
    bool m_Stopped = false;
};
} // namespace VelmoraRuntime
