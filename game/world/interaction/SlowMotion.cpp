#include "game/world/interaction/SlowMotion.h"

#include <cmath>
#include <memory>
#include <string>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIText.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace slowmotion_detail
{
SlowMotion* g_Instance = nullptr;

float TimeScale()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_timeScale");
    return call();
}
void SetTimeScale(float value)
{
    static managed::InternalCall<void (*)(float)> call("QuarnEngine.Time::set_timeScale");
    call(value);
}
bool Alive(const managed::Object* o) { return WorldCalls::IsAlive(static_cast<const QuarnEngine::Object*>(o)); }
void CheckArgument(bool ok)
{
    if (!ok)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "Specified argument was out of the range of valid values.");
}
} // namespace slowmotion_detail
namespace smd = slowmotion_detail;

SlowMotion::SlowMotion() { smd::g_Instance = this; }
SlowMotion::~SlowMotion()
{
    if (smd::g_Instance == this)
        smd::g_Instance = nullptr;
}
SlowMotion* SlowMotion::Instance() { return smd::g_Instance; }

void SlowMotion::Play(float timeScale, float duration, std::function<void()> callback, int32_t ease)
{
    // Out of range (or not a number): the callback still runs, so script sequences never stall.
    if (!(timeScale >= 0.0f && timeScale <= 10.0f))
    {
        if (callback)
            callback();
        return;
    }
    Stop();
    pendingCallback = std::move(callback);
    smd::SetTimeScale(timeScale);
    SlowMotion* self = this;
    restoreTween = DG::Tweening::DOTween::To([] { return smd::TimeScale(); }, [](float v) { smd::SetTimeScale(v); }, 1.0f,
                                             duration);
    restoreTween->SetEase(ease)->SetUpdate(true)->OnComplete([self] {
        if (!self->pendingCallback)
            return;
        std::function<void()> done = std::move(self->pendingCallback);
        self->pendingCallback = nullptr;
        done();
    });
}

void SlowMotion::PlayDelegate(float timeScale, float duration, managed::Delegate* callback, int32_t ease)
{
    Play(timeScale, duration, WorldCalls::ActionOf(callback), ease);
}

void SlowMotion::Stop()
{
    if (restoreTween)
    {
        restoreTween->Kill(false);
        restoreTween = nullptr;
    }
    if (pendingCallback)
    {
        std::function<void()> done = std::move(pendingCallback);
        pendingCallback = nullptr;
        done();
    }
}

void SlowMotion::OnDestroy()
{
    if (restoreTween)
        restoreTween->Kill(false);
    restoreTween = nullptr;
    pendingCallback = nullptr;
}

void SliderExtensions::AddValueListener(UIControls::Slider* slider, managed::Delegate* callback)
{
    if (slider == nullptr || !slider->GetOnValueChanged())
        managed::ThrowNullReference();
    slider->GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(callback));
}

managed::Ref<DG::Tweening::Tween> SliderExtensions::TweenValue(UIControls::Slider* slider, float from, float to,
                                                               float duration, std::function<void()> onComplete,
                                                               bool fromCurrent)
{
    if (slider == nullptr)
        managed::ThrowNullReference();
    auto value = std::make_shared<float>(fromCurrent ? slider->GetValue() : from);
    managed::Ref<UIControls::Slider> held(slider);
    managed::Ref<DG::Tweening::Tween> t =
        DG::Tweening::DOTween::To([value] { return *value; }, [value](float v) { *value = v; }, to, duration);
    t->SetEase(DG::Tweening::Ease::Linear)->OnUpdate([held, value] {
        if (smd::Alive(held.Get()))
            held->SetValue(*value);
    });
    if (onComplete)
        t->OnComplete(std::move(onComplete));
    return t;
}

managed::Ref<DG::Tweening::Tween> SliderExtensions::TweenValueDelegate(UIControls::Slider* slider, float from, float to,
                                                                       float duration, managed::Delegate* onComplete,
                                                                       bool fromCurrent)
{
    return TweenValue(slider, from, to, duration, WorldCalls::ActionOf(onComplete), fromCurrent);
}

managed::Ref<DG::Tweening::Tween> TextNumberTween::TweenNumber(UICore::Text* text, int32_t from, int32_t to,
                                                               float duration, std::function<void()> onComplete)
{
    auto value = std::make_shared<int32_t>(from);
    managed::Ref<UICore::Text> held(text);
    managed::Ref<DG::Tweening::Tween> t =
        DG::Tweening::DOTween::To([value] { return *value; }, [value](int32_t v) { *value = v; }, to, duration);
    t->OnUpdate([held, value] {
        if (smd::Alive(held.Get()))
            held->SetContentUtf8(std::to_string(*value).c_str());
    });
    if (onComplete)
        t->OnComplete(std::move(onComplete));
    return t;
}

managed::Ref<DG::Tweening::Tween> TextNumberTween::TweenNumberDelegate(UICore::Text* text, int32_t from, int32_t to,
                                                                       float duration, managed::Delegate* onComplete)
{
    return TweenNumber(text, from, to, duration, WorldCalls::ActionOf(onComplete));
}

void InputWidthLimiter::Start()
{
    managed::Ref<managed::Object> found(QuarnEngine::GenericLookupCalls::ComponentFastPath(this, UICore::InputField::StaticClass()));
    input = managed::Ref<UICore::InputField>(dynamic_cast<UICore::InputField*>(found.Get()));
    if (!smd::Alive(input.Get()))
        return;
    input->SetMaxLength(2 * budget);
    managed::Method* m = managed::FindMethod(GetClass(), "OnTextChanged", 1);
    if (m != nullptr && input->GetOnValueChanged())
        input->GetOnValueChanged()->AddListener(managed::Delegate::Create(managed::Ref<managed::Object>(this), m));
}

void InputWidthLimiter::OnTextChanged(managed::String*) { Enforce(); }

void InputWidthLimiter::Enforce()
{
    if (!smd::Alive(input.Get()))
        return;
    const std::u16string text = input->GetValueText();
    std::u16string kept;
    float sum = 0.0f;
    for (char16_t c : text)
    {
        // A unit whose UTF-8 form is one byte (all of them at most 176) counts 0.65.
        sum += c < 0x80 ? 0.65f : 1.0f;
        if (sum > float(budget))
            break;
        kept.push_back(c);
    }
    if (kept != text)
        input->SetValueText(kept);
}

int32_t StringUtil::Length(managed::String* s)
{
    if (s == nullptr)
        managed::ThrowNullReference();
    return s->GetLength();
}

managed::Ref<managed::String> StringUtil::Substring(managed::String* s, int32_t start, int32_t length)
{
    if (s == nullptr)
        managed::ThrowNullReference();
    smd::CheckArgument(start >= 0 && length >= 0 && start <= s->GetLength() && length <= s->GetLength() - start);
    return managed::String::NewUTF16(s->GetChars() + start, length);
}

int32_t StringUtil::LastIndexOf(managed::String* s, managed::String* value)
{
    if (s == nullptr)
        managed::ThrowNullReference();
    if (value == nullptr)
        managed::RaiseException("System", "ArgumentNullException", "Value cannot be null.");
    const std::u16string_view hay(s->GetChars(), size_t(s->GetLength()));
    const std::u16string_view needle(value->GetChars(), size_t(value->GetLength()));
    if (needle.empty())
        return hay.empty() ? 0 : int32_t(hay.size()) - 1;
    const size_t at = hay.rfind(needle);
    return at == std::u16string_view::npos ? -1 : int32_t(at);
}

void RegisterSlowMotionClasses(managed::Image& image)
{
    if (SlowMotion::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<SlowMotion>(image, gamenames::kGameNamespace, "SlowMotion")
        .Parent(behaviour)
        .Method("OnDestroy", &SlowMotion::OnDestroy);
    managed::ClassBuilder<InputWidthLimiter>(image, gamenames::kGameNamespace, "InputWidthLimiter")
        .Parent(behaviour)
        .Field("budget", &InputWidthLimiter::budget)
        .Method("Start", &InputWidthLimiter::Start)
        .Method("OnTextChanged", &InputWidthLimiter::OnTextChanged);
}
} // namespace VelmoraGame
