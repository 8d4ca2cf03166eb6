#pragma once
// AnimatorStatePlayer: whenever its object is enabled the animator jumps to a named state at a
// normalised time and its pose is evaluated at once, so an object shown again starts in a
// defined pose that frame. ButtonListenerHelper: a button's click listeners from code replaced
// by one callback, or one added.
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Delegate;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
class Component;
} // namespace QuarnEngine

namespace UIControls
{
class Button;
} // namespace UIControls

namespace VelmoraGame
{
class AnimatorStatePlayer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AnimatorStatePlayer)
public:
    static const char* const kDefaultStateName;
    managed::Ref<QuarnEngine::Component> animator;
    managed::Ref<managed::String> stateName;
    float normalizedTime = 0.0f;

    AnimatorStatePlayer();
    void Awake();
    void OnEnable();
};

struct ButtonListenerHelper
{
    // A null button raises NullReferenceException.
    static void SetClickListener(UIControls::Button* button, managed::Delegate* callback);
    static void AddClickListener(UIControls::Button* button, managed::Delegate* callback);
};

void RegisterAnimatorStatePlayerClasses(managed::Image& image);
} // namespace VelmoraGame
