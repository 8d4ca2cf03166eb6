#include "framework/audio/AudioPlayback.h"

#include <cmath>

namespace VelmoraRuntime
{
namespace
{
// base + r x random with r uniform in (-1, 1); non-finite bundle values fall back.
float Randomised(float base, float random, float fallback)
{
    if (!std::isfinite(base))
        base = fallback;
    if (!std::isfinite(random))
        random = 0.0f;
    return base + GetAudioEngineCalls().randomRange(-1.0f, 1.0f) * random;
}
float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

const AudioPlaybackPtr& NullAudioPlayback::Instance()
{
    static const AudioPlaybackPtr instance = std::make_shared<NullAudioPlayback>();
    return instance;
}

int32_t AudioSourcePool::Get(const std::string& name)
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    int32_t source = 0;
    int32_t gameObject = 0;
    // A source destroyed while idle is skipped, never handed out.
    while (!m_Idle.empty() && source == 0)
    {
        int32_t top = m_Idle.back();
        m_Idle.pop_back();
        if (calls.alive(top))
            source = top;
    }
    if (source == 0)
    {
        gameObject = calls.createGameObject(name.c_str());
        source = calls.addAudioSource(gameObject);
    }
    else
    {
        gameObject = calls.gameObjectOf(source);
        calls.setName(gameObject, name.c_str());
    }
    calls.setParent(gameObject, m_PlayParent);
    calls.setActive(gameObject, true);
    return source;
}

void AudioSourcePool::Release(int32_t source)
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    // Someone else destroyed it: pooling it would hand a dead object to a later Get.
    if (source == 0 || !calls.alive(source))
        return;
    int32_t gameObject = calls.gameObjectOf(source);
    calls.setName(gameObject, kIdleName);
    calls.setParent(gameObject, m_IdleParent);
    calls.setClip(source, 0);
    calls.setOutputMixerGroup(source, 0);
    calls.setActive(gameObject, false);
    m_Idle.push_back(source);
}

void AudioSourceFader::Play()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (source == 0 || !calls.alive(source))
        return;
    m_FadeInStart = calls.now();
    m_FadeOutStart = -1.0;
    m_HeldSince = -1.0;
    m_FadeOutFrom = 1.0f;
    m_BaseVolume = calls.getVolume(source);
    if (delay > 0.0f)
        calls.playDelayed(source, delay);
    else
        calls.play(source);
}

void AudioSourceFader::Stop()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    // A sound held by the listener's pause ends at once: its fade-out would be heard by no one,
    // and a sound stopped during the pause must not come back to fade at its end.
    if (fadeOut > 0.0f && source != 0 && !IsHeld())
    {
        // A stop asked again while fading (a script's every frame, a group's steal) keeps the
        // fade's start, or the sound would never end.
        if (m_FadeOutStart < 0.0)
        {
            double now = calls.now();
            CatchUpHeld(now);
            m_FadeOutStart = now;
            // A stop during the fade-in goes down from where the sound is, never back up.
            m_FadeOutFrom = FadeInFactor(m_FadeOutStart);
            m_FadeInStart = -1.0;
        }
        return;
    }
    if (source != 0 && calls.alive(source))
        calls.stop(source);
    source = 0;
}

float AudioSourceFader::FadeInFactor(double now) const
{
    if (m_FadeInStart < 0.0 || !(fadeIn > 0.0f))
        return 1.0f;
    double remaining = double(fadeIn) - (now - m_FadeInStart);
    return remaining > 0.0 ? float(1.0 - remaining / double(fadeIn)) : 1.0f;
}

void AudioSourceFader::CatchUpHeld(double now)
{
    if (m_HeldSince < 0.0)
        return;
    double held = now - m_HeldSince;
    if (m_FadeInStart >= 0.0)
        m_FadeInStart += held;
    if (m_FadeOutStart >= 0.0)
        m_FadeOutStart += held;
    m_HeldSince = -1.0;
}

void AudioSourceFader::UpdateFade()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (source == 0 || !calls.alive(source))
        return;
    double now = calls.now();
    // Held by the listener's pause: the sound keeps its place, so its fade keeps its own.
    if (IsHeld())
    {
        if (m_HeldSince < 0.0)
            m_HeldSince = now;
        return;
    }
    CatchUpHeld(now);
    // A clock reading 0 is a start like any other: -1 marks none.
    if (m_FadeOutStart >= 0.0)
    {
        double remaining = double(fadeOut) - (now - m_FadeOutStart);
        if (remaining <= 0.0)
        {
            calls.stop(source);
            source = 0;
            return;
        }
        calls.setVolume(source, std::fmin(1.0f, float(remaining / double(fadeOut))) * m_FadeOutFrom * m_BaseVolume);
        return;
    }
    if (m_FadeInStart >= 0.0)
    {
        calls.setVolume(source, FadeInFactor(now) * m_BaseVolume);
        if (double(fadeIn) - (now - m_FadeInStart) <= 0.0)
            m_FadeInStart = -1.0;
    }
}

bool AudioSourceFader::IsPlaying() const
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    return source != 0 && calls.alive(source) && calls.isPlaying(source);
}

bool AudioSourceFader::IsHeld() const
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    return source != 0 && calls.isHeld != nullptr && calls.alive(source) && calls.isHeld(source);
}

void ApplyAudioSubItem(const AudioItem& item, const AudioSubItem& subItem, int32_t source, AudioSourceFader& fader)
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (source == 0 || !calls.alive(source))
        return;
    calls.setPose(calls.gameObjectOf(source), AudioVector3(), AudioRotation(), AudioVector3{1.0f, 1.0f, 1.0f});
    calls.setClip(source, subItem.audioClip);
    bool ownGroup = subItem.mixerGroup != 0 && calls.alive(subItem.mixerGroup);
    calls.setOutputMixerGroup(source, ownGroup ? subItem.mixerGroup : item.mixerGroup);
    calls.setVolume(source, FiniteOr(item.volume, 0.0f) * Randomised(subItem.volume, subItem.randomVolume, 0.0f));
    calls.setPitch(source, Randomised(subItem.pitch, subItem.randomPitch, 1.0f));
    calls.setTime(source, Randomised(subItem.startAt, subItem.randomStartAt, 0.0f));
    calls.setSpatialBlend(source, FiniteOr(item.spatialBlend, 0.0f));
    fader.source = source;
    fader.delay = FiniteOr(item.delay, 0.0f) + Randomised(subItem.delay, subItem.randomDelay, 0.0f);
    fader.fadeIn = FiniteOr(subItem.fadeIn, 0.0f);
    fader.fadeOut = FiniteOr(subItem.fadeOut, 0.0f);
}

PooledAudioPlayback::PooledAudioPlayback(AudioItem* item, AudioSourcePool* pool, int32_t source)
    : m_Item(item), m_ItemAlive(item->AliveToken()), m_Group(item->group), m_Name(item->name), m_Pool(pool), m_Source(source)
{
}

AudioWaitPtr PooledAudioPlayback::WaitFinish()
{
    std::weak_ptr<AudioPlayback> self = weak_from_this();
    auto wait = std::make_shared<AudioWaitUntilDone>();
    wait->finished = [self]() {
        std::shared_ptr<AudioPlayback> playback = self.lock();
        return !playback || !(playback->IsPlaying() || playback->IsHeld());
    };
    return wait;
}

void PooledAudioPlayback::SetPosition(float x, float y, float z)
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    m_Position = AudioVector3{x, y, z};
    m_HasPosition = true;
    if (m_Source != 0 && calls.alive(m_Source))
        calls.setPosition(calls.gameObjectOf(m_Source), AudioVector3{x, y, z});
}

void PooledAudioPlayback::RestorePosition()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (m_HasPosition && m_Source != 0 && calls.alive(m_Source))
        calls.setPosition(calls.gameObjectOf(m_Source), m_Position);
}

void PooledAudioPlayback::FollowTarget()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (m_Target == 0 || !calls.alive(m_Target) || m_Source == 0 || !calls.alive(m_Source))
        return;
    AudioVector3 position, scale;
    AudioRotation rotation;
    calls.getPose(m_Target, &position, &rotation, &scale);
    calls.setPose(calls.gameObjectOf(m_Source), position, rotation, scale);
}

void PooledAudioPlayback::Dispose()
{
    if (m_Disposed)
        return;
    m_Disposed = true;
    if (ItemAlive())
        m_Item->OnPlaybackDisposed();
    if (m_Group)
        m_Group->Unregister(this);
    m_Pool->Release(m_Source);
    m_Source = 0;
    m_Fader.source = 0;
}

SingleAudioPlayback::SingleAudioPlayback(AudioItem* item, AudioSourcePool* pool, const AudioSubItem& subItem, bool loop)
    : PooledAudioPlayback(item, pool, pool->Get(item->name)), m_Clip(subItem.audioClip)
{
    ApplyAudioSubItem(*item, subItem, m_Source, m_Fader);
    GetAudioEngineCalls().setLoop(m_Source, loop);
}

float SingleAudioPlayback::LeftTime()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (m_Source == 0 || !calls.alive(m_Source))
        return 0.0f;
    return calls.clipLength(m_Clip) - calls.getTime(m_Source);
}

void SingleAudioPlayback::Update()
{
    FollowTarget();
    m_Fader.UpdateFade();
}

SequenceAudioPlayback::SequenceAudioPlayback(AudioItem* item, AudioSourcePool* pool, int32_t source,
                                             std::vector<AudioSubItem> subItems)
    : PooledAudioPlayback(item, pool, source), m_SubItems(std::move(subItems))
{
}

void SequenceAudioPlayback::PlayCurrent()
{
    if (m_Index >= m_SubItems.size())
        return;
    if (!ItemAlive())
    {
        // Its asset is gone: the sequence ends with the sub-item that was playing.
        m_Stopped = true;
        return;
    }
    ApplyAudioSubItem(*m_Item, m_SubItems[m_Index], m_Source, m_Fader);
    RestorePosition();
    FollowTarget();
    m_Fader.Play();
}

void SequenceAudioPlayback::Play()
{
    m_Stopped = false;
    m_Index = 0;
    PlayCurrent();
}

bool SequenceAudioPlayback::IsPlaying()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    // A destroyed source ends the sequence, so the host disposes it.
    if (m_Source == 0 || !calls.alive(m_Source))
        return false;
    return m_Stopped ? m_Fader.IsPlaying() : true;
}

void SequenceAudioPlayback::Stop()
{
    m_Stopped = true;
    m_Fader.Stop();
}

float SequenceAudioPlayback::LeftTime()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (m_Stopped || m_Index >= m_SubItems.size() || m_Source == 0 || !calls.alive(m_Source))
        return 0.0f;
    return calls.clipLength(m_SubItems[m_Index].audioClip) - calls.getTime(m_Source);
}

void SequenceAudioPlayback::Update()
{
    const AudioEngineCalls& calls = GetAudioEngineCalls();
    if (m_Stopped && !m_Fader.IsPlaying() && !m_Fader.IsHeld())
        return;
    if (m_Source == 0 || !calls.alive(m_Source) || m_SubItems.empty())
        return;
    FollowTarget();
    m_Fader.UpdateFade();
    const AudioSubItem& current = m_SubItems[m_Index % m_SubItems.size()];
    // The sub-item's own end fade waits out the listener's pause: a stop while held ends at
    // once, which is meant for the game's stops, not for a clip reaching its fade-out window.
    if (m_Fader.source != 0 && !m_Fader.FadingOut() && !m_Fader.IsHeld() &&
        calls.clipLength(current.audioClip) - calls.getTime(m_Source) <= m_Fader.fadeOut)
        m_Fader.Stop();
    // Held by the game's pause: the same sub-item goes on at the resume.
    if (m_Stopped || m_Fader.IsPlaying() || m_Fader.IsHeld())
        return;
    m_Index = (m_Index + 1) % m_SubItems.size();
    PlayCurrent();
}
} // namespace VelmoraRuntime
