#pragma once
// Scene sounds that play one audio item (by asset id, taken from the asset cache) while the
// component is enabled: `AmbianceAudio` at the world origin, `AreaAudio` from an emitter it
// keeps every frame at the point of its own colliders' bounds nearest to a reference object
// (the scene's audio listener). The item's reference is given back when the sound ends or the
// component is disabled; the item plays once per enable. A failed load logs once and leaves
// the component silent until it is enabled again. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/assets/AssetID.h"
#include "framework/audio/AudioPlayback.h"
#include "platform/managed/Enumerator.h"

namespace QuarnEngine
{
class Transform;
}

namespace VelmoraRuntime
{
class LogChannel;

// How the components start a sound: the audio service unless a test gives its own (null
// restores the service).
struct AmbiancePlayCalls
{
    AudioPlaybackPtr (*play)(AudioItem* item);
    AudioPlaybackPtr (*playAttached)(AudioItem* item, int32_t gameObject);
};
void SetAmbiancePlayCalls(const AmbiancePlayCalls* calls);

class AmbianceAudioBase : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AmbianceAudioBase)
public:
    AssetID audioAsset;

    void OnEnable();
    void OnDisable();

    bool IsStarted() const { return started; }
    bool HasItem() const { return static_cast<bool>(loaded); }
    const AudioPlaybackPtr& GetPlayback() const { return playback; }

protected:
    // The area form's preparation before the first play, and the play itself.
    virtual void BeforePlay() {}
    virtual AudioPlaybackPtr StartSound(AudioItem* item) = 0;
    virtual LogChannel* Log() = 0;

private:
    managed::Enumerator PlayRoutine();
    void Stop();

    managed::Ref<QuarnEngine::Object> loaded;
    AudioPlaybackPtr playback;
    bool started = false;
};

class AmbianceAudio : public AmbianceAudioBase
{
    MANAGED_OBJECT(AmbianceAudio)
public:
    static const char* const kLogName;

protected:
    AudioPlaybackPtr StartSound(AudioItem* item) override;
    LogChannel* Log() override;
};

class AreaAudio : public AmbianceAudioBase
{
    MANAGED_OBJECT(AreaAudio)
public:
    static const char* const kLogName;
    static const char* const kEmitterName;
    // The reference object's class (the audio listener's by default, when that module is there)
    // and the class of the colliders collected (the physics module's collider by default).
    static void SetReferenceClass(managed::Class* klass);
    static void SetColliderClass(managed::Class* klass);

    void Update();

    QuarnEngine::Transform* GetEmitter() const { return emitter.Get(); }

    managed::Ref<QuarnEngine::Transform> emitter;
    managed::Ref<QuarnEngine::Object> reference;
    std::vector<managed::Ref<QuarnEngine::Object>> colliders;

protected:
    void BeforePlay() override;
    AudioPlaybackPtr StartSound(AudioItem* item) override;
    LogChannel* Log() override;
};

// Registers the classes (script behaviours, menus "Velmora/Audio/Ambiance Audio" and
// "Velmora/Audio/Area Audio") in "VelmoraRuntime.dll" (once).
managed::Class* RegisterAmbianceAudioClasses();
} // namespace VelmoraRuntime
