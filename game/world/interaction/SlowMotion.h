#pragma once
// Presentation helpers for the scripts: SlowMotion (the time scale dropped to a value and tweened
// back to 1 over real time, with a callback at the end), SliderExtensions (a value listener and a
// tweened value), TextNumberTween (an integer counted up or down in a text), InputWidthLimiter
// (an input field's text kept within a width budget: one-byte characters 0.65, others 1) and
// StringUtil (length, substring, last index, in UTF-16 units). Tweens go through the tween kit.
#include <cstdint>
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Delegate;
class Image;
class String;
} // namespace managed

namespace DG
{
namespace Tweening
{
class Tween;
} // namespace Tweening
} // namespace DG

namespace UIControls
{
class Slider;
} // namespace UIControls

namespace UICore
{
class InputField;
class Text;
} // namespace UICore

namespace VelmoraGame
{
class SlowMotion : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SlowMotion)
public:
    // The single instance is the one made last (the framework's single-instance base).
    SlowMotion();
    ~SlowMotion() override;
    static SlowMotion* Instance();

    float defaultScale = 1.0f;
    std::function<void()> pendingCallback;
    managed::Ref<DG::Tweening::Tween> restoreTween;

    float GetDefaultScale() const { return defaultScale; }
    void Play(float timeScale, float duration, std::function<void()> callback = {}, int32_t ease = 1);
    void PlayDelegate(float timeScale, float duration, managed::Delegate* callback, int32_t ease);
    void Stop();
    // The restore tween calls back into this component: it goes with it (no callback).
    void OnDestroy();
};

struct SliderExtensions
{
    static void AddValueListener(UIControls::Slider* slider, managed::Delegate* callback);
    static managed::Ref<DG::Tweening::Tween> TweenValue(UIControls::Slider* slider, float from, float to, float duration,
                                                        std::function<void()> onComplete, bool fromCurrent);
    static managed::Ref<DG::Tweening::Tween> TweenValueDelegate(UIControls::Slider* slider, float from, float to,
                                                                float duration, managed::Delegate* onComplete,
                                                                bool fromCurrent);
};

struct TextNumberTween
{
    static managed::Ref<DG::Tweening::Tween> TweenNumber(UICore::Text* text, int32_t from, int32_t to, float duration,
                                                         std::function<void()> onComplete);
    static managed::Ref<DG::Tweening::Tween> TweenNumberDelegate(UICore::Text* text, int32_t from, int32_t to,
                                                                 float duration, managed::Delegate* onComplete);
};

class InputWidthLimiter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(InputWidthLimiter)
public:
    int32_t budget = 6;
    managed::Ref<UICore::InputField> input;

    void Start();
    void OnTextChanged(managed::String* text);
    void Enforce();
};

struct StringUtil
{
    static int32_t Length(managed::String* s);
    // Out of range: System.ArgumentOutOfRangeException.
    static managed::Ref<managed::String> Substring(managed::String* s, int32_t start, int32_t length);
    // -1 when absent (ordinal).
    static int32_t LastIndexOf(managed::String* s, managed::String* value);
};

void RegisterSlowMotionClasses(managed::Image& image);
} // namespace VelmoraGame
