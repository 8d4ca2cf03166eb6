#include "framework/audio/AudioScripting.h"

#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/audio/AudioAssets.h"
#include "framework/audio/AudioService.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace
{
std::string AudioScriptText(const managed::String* s) { return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string(); }
AudioHandleObject* AsAudioHandle(managed::Object* o)
{
    return o != nullptr && o->GetClass() == RegisterAudioHandleClass() ? static_cast<AudioHandleObject*>(o) : nullptr;
}
} // namespace

void AudioServiceScripts::Play(const managed::String* bundle, const managed::String* asset)
{
    AudioService::Play(AudioScriptText(bundle), AudioScriptText(asset));
}
void AudioServiceScripts::PlayAt(const managed::String* bundle, const managed::String* asset, float x, float y, float z)
{
    AudioService::PlayAt(AudioScriptText(bundle), AudioScriptText(asset), x, y, z);
}
void AudioServiceScripts::PlayAttached(const managed::String* bundle, const managed::String* asset,
                                       QuarnEngine::Transform* target)
{
    ::Transform* native = target != nullptr ? static_cast<::Transform*>(target->m_CachedPtr) : nullptr;
    int32_t gameObject = native != nullptr ? native->GetGameObject().GetInstanceID() : 0;
    AudioService::PlayAttached(AudioScriptText(bundle), AudioScriptText(asset), gameObject);
}
void AudioServiceScripts::StopAll() { AudioService::StopAll(); }
namespace
{
// A destroyed item (its bundle unloaded) plays as a null one does.
AudioItem* LiveItem(AudioItemAsset* item)
{
    return item != nullptr && item->m_CachedPtr != nullptr ? AudioItemOf(item) : nullptr;
}
managed::Ref<AudioHandleObject> HandleOf(AudioPlaybackPtr playback)
{
    RegisterAudioHandleClass();
    return managed::New<AudioHandleObject>(std::move(playback));
}
} // namespace
managed::Ref<AudioHandleObject> AudioServiceScripts::PlayItem(AudioItemAsset* item)
{
    return HandleOf(AudioService::Play(LiveItem(item)));
}
managed::Ref<AudioHandleObject> AudioServiceScripts::PlayItemAt(AudioItemAsset* item, const QuarnEngine::Vector3& position)
{
    return HandleOf(AudioService::PlayAt(LiveItem(item), position.x, position.y, position.z));
}
managed::Ref<AudioHandleObject> AudioServiceScripts::PlayItemAttached(AudioItemAsset* item, QuarnEngine::Transform* target)
{
    ::Transform* native = target != nullptr ? static_cast<::Transform*>(target->m_CachedPtr) : nullptr;
    return HandleOf(AudioService::PlayAttached(LiveItem(item), native != nullptr ? native->GetGameObject().GetInstanceID() : 0));
}
bool AudioServiceScripts::IsPlaying(managed::Object* playItem)
{
    AudioHandleObject* handle = AsAudioHandle(playItem);
    return handle != nullptr && handle->IsPlaying();
}
void AudioServiceScripts::Stop(managed::Object* playItem)
{
    if (AudioHandleObject* handle = AsAudioHandle(playItem))
        handle->Stop();
}

managed::Class* RegisterAudioHandleClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<AudioHandleObject>(*image, "VelmoraRuntime", "AudioHandle")
            .Constructor()
            .Method("IsPlaying", &AudioHandleObject::IsPlaying)
            .Method("Stop", &AudioHandleObject::Stop)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
