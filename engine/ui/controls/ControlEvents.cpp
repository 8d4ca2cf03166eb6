#include "engine/ui/controls/ControlEvents.h"

#include "engine/ui/core/UIComponentBase.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace UIControls
{
ClickEvent::ClickEvent()
{
    StoreEventTypeName();
}

void ControlValueEvent::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(managed::New<QuarnEngine::ActionCallOfT>(action, m_ArgumentClass));
}

void ControlValueEvent::RemoveListener(const managed::Delegate* action)
{
    if (action == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Object> holder;
    managed::Object* target = QuarnEngine::DelegateTarget(action, holder);
    QuarnEventBase::RemoveListener(target, QuarnEngine::DelegateMethod(action));
}

void ControlValueEvent::AddMethodListener(managed::Object* target, managed::Method* method)
{
    AddCall(managed::New<QuarnEngine::ActionCallOfT>(managed::Ref<managed::Object>(target), method, m_ArgumentClass));
}

managed::Method* ControlValueEvent::FindEventMethod(managed::String* name, managed::Object* target)
{
    managed::Class* parameter = m_ArgumentClass;
    return FindValidMethod(target, name, &parameter, 1);
}

managed::Ref<QuarnEngine::EventCall> ControlValueEvent::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                                      managed::Method* method)
{
    return managed::New<QuarnEngine::ActionCallOfT>(managed::Ref<managed::Object>(target.Get()), method,
                                                    m_ArgumentClass);
}

void ControlValueEvent::InvokeWith(managed::Object* argument)
{
    QuarnEngine::EventCallList::CallList* calls = PrepareInvoke();
    if (!m_InvokeArray)
        m_InvokeArray = managed::Array::New(managed::Corlib().object, 1);
    // The array is shared by nested invocations: the argument is written before each call.
    managed::Ref<managed::Object> held(argument);
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        m_InvokeArray->SetRef(0, held.Get());
        calls->Get(i)->Invoke(m_InvokeArray.Get());
    }
}

ToggleChangedEvent::ToggleChangedEvent() : ControlValueEvent(managed::Corlib().boolean)
{
    StoreEventTypeName();
}

void ToggleChangedEvent::Invoke(bool value)
{
    managed::Ref<managed::BoxedValue> boxed = managed::Box(value);
    InvokeWith(boxed.Get());
}

SliderChangedEvent::SliderChangedEvent() : ControlValueEvent(managed::Corlib().single)
{
    StoreEventTypeName();
}

void SliderChangedEvent::Invoke(float value)
{
    managed::Ref<managed::BoxedValue> boxed = managed::Box(value);
    InvokeWith(boxed.Get());
}

ScrollbarChangedEvent::ScrollbarChangedEvent() : ControlValueEvent(managed::Corlib().single)
{
    StoreEventTypeName();
}

void ScrollbarChangedEvent::Invoke(float value)
{
    managed::Ref<managed::BoxedValue> boxed = managed::Box(value);
    InvokeWith(boxed.Get());
}

ScrollPositionEvent::ScrollPositionEvent() : ControlValueEvent(managed::ClassOf<QuarnEngine::Vector2>())
{
    StoreEventTypeName();
}

void ScrollPositionEvent::Invoke(QuarnEngine::Vector2 value)
{
    managed::Ref<managed::BoxedValue> boxed = managed::Box(value);
    InvokeWith(boxed.Get());
}

void RegisterControlEventClasses(managed::Image& image)
{
    const char* ns = UICore::kUINamespace;
    managed::ClassBuilder<ClickEvent>(image, ns, "ClickEvent")
        .Parent(QuarnEngine::QuarnEvent::StaticClass())
        .Flags(managed::kClassSerializable);
    managed::ClassBuilder<ControlValueEvent>(image, ns, "ControlValueEvent")
        .Parent(QuarnEngine::QuarnEventBase::StaticClass())
        .Flags(managed::kClassAbstract | managed::kClassSerializable)
        .Method("AddListener", &ControlValueEvent::AddListener);
    managed::ClassBuilder<ToggleChangedEvent>(image, ns, "ToggleChangedEvent")
        .Parent(ControlValueEvent::StaticClass())
        .Flags(managed::kClassSerializable)
        .Method("Invoke", &ToggleChangedEvent::Invoke);
    managed::ClassBuilder<SliderChangedEvent>(image, ns, "SliderChangedEvent")
        .Parent(ControlValueEvent::StaticClass())
        .Flags(managed::kClassSerializable)
        .Method("Invoke", &SliderChangedEvent::Invoke);
    managed::ClassBuilder<ScrollbarChangedEvent>(image, ns, "ScrollbarChangedEvent")
        .Parent(ControlValueEvent::StaticClass())
        .Flags(managed::kClassSerializable)
        .Method("Invoke", &ScrollbarChangedEvent::Invoke);
    managed::ClassBuilder<ScrollPositionEvent>(image, ns, "ScrollPositionEvent")
        .Parent(ControlValueEvent::StaticClass())
        .Flags(managed::kClassSerializable)
        .Method("Invoke", &ScrollPositionEvent::Invoke);
}
} // namespace UIControls
