#pragma once
// What the scripts hold and call: a managed handle around a playback (whether it plays, stop)
// and the service's by-name play forms and StopAll, registered in "VelmoraRuntime.dll".
#include "framework/audio/AudioPlayback.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
} // namespace managed
namespace QuarnEngine
{
class Transform;
struct Vector3;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class AudioItemAsset;

class AudioHandleObject : public managed::Object
{
    MANAGED_OBJECT(AudioHandleObject)
public:
    AudioHandleObject() : playback(NullAudioPlayback::Instance()) {}
    explicit AudioHandleObject(AudioPlaybackPtr p) : playback(p ? std::move(p) : NullAudioPlayback::Instance()) {}
    bool IsPlaying() { return playback->IsPlaying(); }
    void Stop() { playback->Stop(); }
    AudioPlaybackPtr playback;
};

struct AudioServiceScripts
{
    static void Play(const managed::String* bundle, const managed::String* asset);
    static void PlayAt(const managed::String* bundle, const managed::String* asset, float x, float y, float z);
    // Follows the transform's game object; a null or destroyed transform follows nothing.
    static void PlayAttached(const managed::String* bundle, const managed::String* asset, QuarnEngine::Transform* target);
    static void StopAll();
    // The item forms: a loaded item (null plays nothing) played at once, its handle answered.
    static managed::Ref<AudioHandleObject> PlayItem(AudioItemAsset* item);
    static managed::Ref<AudioHandleObject> PlayItemAt(AudioItemAsset* item, const QuarnEngine::Vector3& position);
    // Follows the transform's game object; a null or destroyed transform follows nothing.
    static managed::Ref<AudioHandleObject> PlayItemAttached(AudioItemAsset* item, QuarnEngine::Transform* target);
    // A script's play item: false and nothing for anything but an audio handle.
    static bool IsPlaying(managed::Object* playItem);
    static void Stop(managed::Object* playItem);
};

managed::Class* RegisterAudioHandleClass();
} // namespace VelmoraRuntime
