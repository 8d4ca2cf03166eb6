#include "game/world/actor/SoundTrigger.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Transform.h"
#include "framework/logging/LogChannel.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/actor/ActorView.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace soundtrigger_detail
{
int32_t g_Playing = 0;
int32_t g_MaxPlaying = 0;

VelmoraRuntime::LogChannel* Log()
{
    static managed::Ref<VelmoraRuntime::LogChannel> channel = VelmoraRuntime::LogChannel::Get(SoundTrigger::kLogChannel);
    return channel.Get();
}
} // namespace soundtrigger_detail

const char* const SoundTrigger::kLogChannel = "SoundTrigger";
const char* const SoundTrigger::kSoundTooltip = "The audio used to play.";

void SoundTrigger::SetMaxPlaying(int32_t value) { soundtrigger_detail::g_MaxPlaying = value; }
int32_t SoundTrigger::MaxPlaying() { return soundtrigger_detail::g_MaxPlaying; }
int32_t SoundTrigger::PlayingCount() { return soundtrigger_detail::g_Playing; }

void SoundTrigger::Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform*, const QuarnEngine::AnimatorStateInfo&)
{
    namespace d = soundtrigger_detail;
    if (sound.IsEmpty())
    {
        d::Log()->LogText(VelmoraRuntime::LogLevel::Warning, "SoundTrigger: no sound is set");
        return;
    }
    if (actor == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    // An actor without a view raises the null-reference error, as reading its flag would.
    managed::Ref<ActorView> view = QuarnEngine::ComponentLookups::GetComponent<ActorView>(actor);
    if (!view)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    if (view->highlight)
    {
        GetActorSoundServices().playAt(sound, actor);
        return;
    }
    if (d::g_Playing >= d::g_MaxPlaying)
        return;
    GetActorSoundServices().playCounted(
        sound, actor,
        [](const char* error) {
            if (error != nullptr)
                d::Log()->LogText(VelmoraRuntime::LogLevel::Warning, std::string("SoundTrigger: ") + error);
            else
                ++d::g_Playing;
        },
        [] { --d::g_Playing; });
}

void RegisterSoundTriggerClass(managed::Image& image)
{
    if (SoundTrigger::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<SoundTrigger>(image, gamenames::kGameNamespace, "SoundTrigger")
        .Parent(ActorTrigger::StaticClass())
        .Flags(managed::kClassSerializable)
        .Field("sound", &SoundTrigger::sound);
}
} // namespace VelmoraGame
