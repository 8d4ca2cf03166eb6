#include "game/world/interaction/AnimatorStatePlayer.h"

#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ControlEvents.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "game/world/interaction/SceneAndAnimation.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
const char* const AnimatorStatePlayer::kDefaultStateName = "Idle";

AnimatorStatePlayer::AnimatorStatePlayer() : stateName(managed::String::NewUTF8(kDefaultStateName)) {}

void AnimatorStatePlayer::Awake()
{
    InteractionServices& s = GetInteractionServices();
    if (s.animatorOf != nullptr)
        animator = s.animatorOf(WorldCalls::GameObjectOf(this).Get());
}

void AnimatorStatePlayer::OnEnable()
{
    InteractionServices& s = GetInteractionServices();
    if (!WorldCalls::IsAlive(animator.Get()))
        Awake();
    if (!WorldCalls::IsAlive(animator.Get()) || s.play == nullptr || s.stringToHash == nullptr)
        return;
    const std::string name = stateName ? managed::Utf8Of(std::u16string_view(stateName->GetChars(), size_t(stateName->GetLength())))
                                       : std::string();
    s.play(animator.Get(), s.stringToHash(name), 0, normalizedTime);
    // The new state's pose at once, in this frame.
    if (s.update != nullptr)
        s.update(animator.Get(), 0.0f);
}

void ButtonListenerHelper::SetClickListener(UIControls::Button* button, managed::Delegate* callback)
{
    if (button == nullptr || !button->GetOnClick())
        managed::ThrowNullReference();
    // Only the listeners added from code go; those set up in the editor stay.
    button->GetOnClick()->RemoveAllListeners();
    button->GetOnClick()->AddListener(InteractionCalls::AsEventAction(callback));
}

void ButtonListenerHelper::AddClickListener(UIControls::Button* button, managed::Delegate* callback)
{
    if (button == nullptr || !button->GetOnClick())
        managed::ThrowNullReference();
    button->GetOnClick()->AddListener(InteractionCalls::AsEventAction(callback));
}

void RegisterAnimatorStatePlayerClasses(managed::Image& image)
{
    if (AnimatorStatePlayer::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<AnimatorStatePlayer>(image, gamenames::kGameNamespace, "AnimatorStatePlayer")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("stateName", &AnimatorStatePlayer::stateName)
        .Field("normalizedTime", &AnimatorStatePlayer::normalizedTime)
        .Method("Awake", &AnimatorStatePlayer::Awake)
        .Method("OnEnable", &AnimatorStatePlayer::OnEnable);
}
} // namespace VelmoraGame
