#pragma once
// Components beside a UI Toggle that mirror its state onto something else: ToggleActivator
// (objects on and off, optionally faded through their canvas group), ToggleAnimator (a bool
// parameter of an animator), ToggleColor (a graphic's colour, blended over a transit time),
// ToggleInteractable (selectables' interactable flags) and ToggleSprite (an image's sprite);
// and the static listener helper scripts use on any toggle. Empty slots in the object and
// selectable arrays are skipped. Fades and colour blends advance by the UI tweens' scaled frame
// time (UICore::TweenClock). Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "platform/managed/Enumerator.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class GameObject;
}
namespace UIControls
{
class Toggle;
}
namespace UICore
{
class Graphic;
class Image;
} // namespace UICore

namespace VelmoraRuntime
{
// The base: the toggle on the object and the listener that applies its current state.
class ToggleControl : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ToggleControl)
public:
    // Finds the toggle (asserting it exists); false without one.
    bool FindToggle();
    // Applies the toggle's state and listens to its changes.
    void ApplyAndListen();
    void StopListening();
    // The value-changed listener: the argument is ignored, the toggle's state applied.
    void OnToggleChanged(bool ignored);
    virtual void Apply(bool isOn) = 0;
    bool IsOn() const;

    managed::Ref<UIControls::Toggle> m_Toggle;
    bool m_Listening = false;

    // ToggleControls.AddListener: a one-bool callback on any toggle's value-changed event.
    static void AddListener(UIControls::Toggle* toggle, managed::Delegate* callback);
};

class ToggleActivator : public ToggleControl
{
    MANAGED_OBJECT(ToggleActivator)
public:
    void Awake();
    void Start();
    void Apply(bool isOn) override;
    // The fade-aware activation of one object.
    void SetObjectActive(QuarnEngine::GameObject* go, bool active);

    managed::Ref<managed::Array> onObjects;
    managed::Ref<managed::Array> offObjects;
    managed::Ref<managed::Array> activateObjects;
    managed::Ref<managed::Array> deactivateObjects;
    bool fade = false;
    float fadeDuration = 0.1f;
};

// One fade of a canvas group towards 1 or 0, then the object's active state.
class ToggleFade : public managed::IEnumerator
{
public:
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override;

    managed::Ref<managed::Object> group;
    bool active = false;
    float target = 0;
    float duration = 0;
    float timer = 0;
    float from = 0;
    int32_t m_State = 0;
};

class ToggleAnimator : public ToggleControl
{
    MANAGED_OBJECT(ToggleAnimator)
public:
    void Start();
    void Apply(bool isOn) override;
    bool AnimatorReady();

    managed::Ref<QuarnEngine::Object> animator;
    managed::Ref<managed::String> parameter;
};

// Waits until the animator is ready, then sets the parameter to the toggle's state then.
class ToggleAnimatorWait : public managed::IEnumerator
{
public:
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override;

    managed::Ref<ToggleAnimator> owner;
};

class ToggleColor : public ToggleControl
{
    MANAGED_OBJECT(ToggleColor)
public:
    void Awake();
    void Update();
    void OnDestroy();
    void Apply(bool isOn) override;

    managed::Ref<UICore::Graphic> target;
    QuarnEngine::Color toggledColor = QuarnEngine::Color(1, 1, 1, 1);
    float transitTime = 0.1f;
    bool autoHide = true;
    QuarnEngine::Color normalColor = QuarnEngine::Color(0, 0, 0, 0);
    QuarnEngine::Color fromColor = QuarnEngine::Color(0, 0, 0, 0);
    QuarnEngine::Color toColor = QuarnEngine::Color(0, 0, 0, 0);
    float timer = -1;
};

class ToggleInteractable : public ToggleControl
{
    MANAGED_OBJECT(ToggleInteractable)
public:
    void Start();
    void Apply(bool isOn) override;

    managed::Ref<managed::Array> onSelectables;
    managed::Ref<managed::Array> offSelectables;
};

class ToggleSprite : public ToggleControl
{
    MANAGED_OBJECT(ToggleSprite)
public:
    void Awake();
    void OnDestroy();
    void Apply(bool isOn) override;

    managed::Ref<UICore::Image> target;
    managed::Ref<QuarnEngine::Object> toggledSprite;
    managed::Ref<QuarnEngine::Object> normalSprite;
};

void RegisterToggleControlClasses();
} // namespace VelmoraRuntime
