#pragma once
// SoundTrigger: plays an audio item at the actor when its event fires. Sounds of a highlighted
// actor always play, uncounted; the others are rationed by a game-wide limit on how many may
// play at once (default 0: silent until the scripts raise it). The check comes before the
// asynchronous load and the count rises when the load completes, so firings of one frame can
// briefly pass the limit. Main thread only.
#include <cstdint>
#include "framework/assets/AssetID.h"
#include "game/world/actor/ActorTrigger.h"

namespace VelmoraGame
{
class SoundTrigger : public ActorTrigger
{
    MANAGED_OBJECT(SoundTrigger)
public:
    static const char* const kLogChannel;
    static const char* const kSoundTooltip;
    VelmoraRuntime::AssetID sound;

    const VelmoraRuntime::AssetID& GetSound() const { return sound; }
    void SetSound(const VelmoraRuntime::AssetID& value) { sound = value; }
    static void SetMaxPlaying(int32_t value);
    static int32_t MaxPlaying();
    static int32_t PlayingCount();

    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
};

void RegisterSoundTriggerClass(managed::Image& image);
} // namespace VelmoraGame
