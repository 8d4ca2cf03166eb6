#include "framework/ui/EventBinds.h"

#include "engine/scripting/api/Debug.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/input/Dropdown.h"
#include "engine/ui/input/InputField.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/UIBindTables.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const EventBindInputFieldKey::kMissingEventPrefix = "EventBindInputFieldKey can not find the event: ";

namespace eventbinds_detail
{
// Adds (never twice) or removes the bind's own managed method as a listener of a widget event.
void Listen(QuarnEngine::QuarnEventBase* event, QuarnEngine::Object* bind, const char* method, bool add)
{
    if (event == nullptr)
        return;
    managed::Method* m = managed::FindMethod(bind->GetClass(), method, 1);
    if (m == nullptr)
        return;
    event->RemoveListener(bind, m);
    if (add)
        event->AddCall(event->MakeEventCall(managed::Ref<QuarnEngine::Object>(bind), m));
}

managed::Ref<managed::Array> Arguments(managed::Object* argument)
{
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, argument != nullptr ? 1 : 0);
    if (argument != nullptr)
        args->SetRef(0, argument);
    return args;
}

template <typename T>
T* As(const managed::Ref<QuarnEngine::Object>& o)
{
    return UIBindCalls::IsAlive(o.Get()) ? dynamic_cast<T*>(o.Get()) : nullptr;
}

managed::Ref<QuarnEngine::Object> Component(managed::Object* self, managed::Class* klass)
{
    managed::Ref<managed::Object> found = UIBindCalls::GetComponentOn(self, klass);
    return managed::Ref<QuarnEngine::Object>(dynamic_cast<QuarnEngine::Object*>(found.Get()));
}
} // namespace eventbinds_detail

// ---- base --------------------------------------------------------------------------------
void EventBind::FindTable()
{
    if (!UIBindCalls::IsAlive(eventTable.Get()))
    {
        managed::Ref<managed::Object> found = UIBindCalls::FindInParents(this, UIEventTable::StaticClass());
        eventTable = managed::Ref<UIEventTable>(dynamic_cast<UIEventTable*>(found.Get()));
    }
    m_EventTable = eventTable;
}

managed::Ref<BindEvent> EventBind::FindEvent(const managed::String* name)
{
    if (!UIBindCalls::IsAlive(m_EventTable.Get()))
        return nullptr;
    return m_EventTable->FindEvent(name);
}

void EventBind::Awake() { FindTable(); }

void EventBind::Raise(managed::Ref<BindEvent>& cached, const managed::String* name, managed::Object* argument)
{
    if (!cached)
        cached = FindEvent(name);
    if (!cached)
        return;
    managed::Ref<managed::Array> args = eventbinds_detail::Arguments(argument);
    managed::Ref<BindEvent> e = cached;
    e->Invoke(args.Get());
}

bool EventBind::Gated()
{
    auto* selectable = eventbinds_detail::As<UIControls::Selectable>(m_Selectable);
    return selectable != nullptr && !selectable->GetInteractable();
}

void EventBindPointer::Awake()
{
    EventBind::Awake();
    m_Selectable = eventbinds_detail::Component(this, UIControls::Selectable::StaticClass());
}

void EventBindPointer::RaiseGated()
{
    if (Gated())
        return;
    Raise(m_Event, eventName.Get(), nullptr);
}

void EventBindTouch::OnPointerDown(UIEvents::PointerEventInfo*) { Raise(m_Event1, eventName1.Get(), nullptr); }
void EventBindTouch::OnPointerUp(UIEvents::PointerEventInfo*) { Raise(m_Event2, eventName2.Get(), nullptr); }

// ---- dropdown ----------------------------------------------------------------------------
void EventBindDropdown::Awake()
{
    EventBind::Awake();
    m_Dropdown = eventbinds_detail::Component(this, UICore::Dropdown::StaticClass());
}
void EventBindDropdown::OnEnable()
{
    if (auto* d = eventbinds_detail::As<UICore::Dropdown>(m_Dropdown))
        eventbinds_detail::Listen(d->GetOnValueChanged().Get(), this, "OnDropdownValue", true);
}
void EventBindDropdown::OnDisable()
{
    if (auto* d = eventbinds_detail::As<UICore::Dropdown>(m_Dropdown))
        eventbinds_detail::Listen(d->GetOnValueChanged().Get(), this, "OnDropdownValue", false);
}
void EventBindDropdown::OnDropdownValue(int32_t index) { Raise(m_Event, eventName.Get(), managed::Box(index).Get()); }

// ---- input field -------------------------------------------------------------------------
void EventBindInputField::Awake()
{
    EventBind::Awake();
    m_InputField = eventbinds_detail::Component(this, UICore::InputField::StaticClass());
}
void EventBindInputField::OnEnable()
{
    if (auto* f = eventbinds_detail::As<UICore::InputField>(m_InputField))
    {
        eventbinds_detail::Listen(f->GetOnValueChanged().Get(), this, "OnInputValue", true);
        eventbinds_detail::Listen(f->GetOnEditEnded().Get(), this, "OnInputEndEdit", true);
    }
}
void EventBindInputField::OnDisable()
{
    if (auto* f = eventbinds_detail::As<UICore::InputField>(m_InputField))
    {
        eventbinds_detail::Listen(f->GetOnValueChanged().Get(), this, "OnInputValue", false);
        eventbinds_detail::Listen(f->GetOnEditEnded().Get(), this, "OnInputEndEdit", false);
    }
}
void EventBindInputField::OnInputValue(managed::String* text) { Raise(m_Event1, eventName1.Get(), text); }
void EventBindInputField::OnInputEndEdit(managed::String* text) { Raise(m_Event2, eventName2.Get(), text); }

// ---- input field keys --------------------------------------------------------------------
void EventBindInputFieldKey::Awake()
{
    EventBind::Awake();
    m_InputField = eventbinds_detail::Component(this, UICore::InputField::StaticClass());
    if (!keys)
        return;
    for (uint64_t i = 0; i < keys->GetLength(); ++i)
    {
        auto* entry = static_cast<KeyEventBinding*>(keys->GetRef(int64_t(i)));
        if (entry == nullptr)
            continue;
        entry->event = FindEvent(entry->eventName.Get());
        if (!entry->event)
        {
            std::string text = kMissingEventPrefix;
            if (entry->eventName)
                text += managed::Utf8Of(managed::ViewOf(entry->eventName.Get()));
            managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str());
            QuarnEngine::Debug::LogWarning(message.Get());
        }
    }
}

void EventBindInputFieldKey::Update()
{
    auto* f = eventbinds_detail::As<UICore::InputField>(m_InputField);
    if (f == nullptr || !f->IsEditing() || !keys)
        return;
    for (uint64_t i = 0; i < keys->GetLength(); ++i)
    {
        auto* entry = static_cast<KeyEventBinding*>(keys->GetRef(int64_t(i)));
        if (entry == nullptr || !UIBindCalls::GetKeyUp(entry->keyCode) || !entry->event)
            continue;
        managed::Ref<BindEvent> e = entry->event;
        managed::Ref<managed::Array> args = eventbinds_detail::Arguments(nullptr);
        e->Invoke(args.Get());
    }
}

void EventBindInputFieldKey::AddKey(const char* eventName, int32_t keyCode)
{
    managed::Ref<KeyEventBinding> entry = managed::New<KeyEventBinding>();
    entry->eventName = managed::String::NewUTF8(eventName);
    entry->keyCode = keyCode;
    uint64_t n = keys ? keys->GetLength() : 0;
    managed::Ref<managed::Array> grown = managed::Array::New(KeyEventBinding::StaticClass(), n + 1);
    for (uint64_t i = 0; i < n; ++i)
        grown->SetRef(int64_t(i), keys->GetRef(int64_t(i)));
    grown->SetRef(int64_t(n), entry.Get());
    keys = grown;
}

// ---- slider and toggle -------------------------------------------------------------------
void EventBindSlider::Awake()
{
    EventBind::Awake();
    m_Slider = eventbinds_detail::Component(this, UIControls::Slider::StaticClass());
}
void EventBindSlider::OnEnable()
{
    if (auto* s = eventbinds_detail::As<UIControls::Slider>(m_Slider))
        eventbinds_detail::Listen(s->GetOnValueChanged().Get(), this, "OnSliderValue", true);
}
void EventBindSlider::OnDisable()
{
    if (auto* s = eventbinds_detail::As<UIControls::Slider>(m_Slider))
        eventbinds_detail::Listen(s->GetOnValueChanged().Get(), this, "OnSliderValue", false);
}
void EventBindSlider::OnSliderValue(float value) { Raise(m_Event, eventName.Get(), managed::Box(value).Get()); }

void EventBindToggle::Awake()
{
    EventBind::Awake();
    m_Toggle = eventbinds_detail::Component(this, UIControls::Toggle::StaticClass());
}
void EventBindToggle::OnEnable()
{
    if (auto* t = eventbinds_detail::As<UIControls::Toggle>(m_Toggle))
        eventbinds_detail::Listen(t->GetOnValueChanged().Get(), this, "OnToggleValue", true);
}
void EventBindToggle::OnDisable()
{
    if (auto* t = eventbinds_detail::As<UIControls::Toggle>(m_Toggle))
        eventbinds_detail::Listen(t->GetOnValueChanged().Get(), this, "OnToggleValue", false);
}
void EventBindToggle::OnToggleValue(bool on) { Raise(m_Event, eventName.Get(), managed::Box(on).Get()); }

// ---- registration ------------------------------------------------------------------------
void RegisterEventBindClasses()
{
    static bool done = [] {
        RegisterUIBindTableClasses();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::Class* str = managed::Corlib().string;
        managed::ClassBuilder<EventBind>(*image, ns, "EventBind")
            .Parent(UICore::UIComponentBase::StaticClass())
            .Field("eventTable", &EventBind::eventTable, UIEventTable::StaticClass(), managed::kFieldPublic);
        managed::ClassBuilder<EventBindPointer>(*image, ns, "EventBindPointer")
            .Parent(EventBind::StaticClass())
            .Field("eventName", &EventBindPointer::eventName, str, managed::kFieldPublic);
        managed::ClassBuilder<EventBindClick>(*image, ns, "EventBindClick").Parent(EventBindPointer::StaticClass());
        managed::ClassBuilder<EventBindPressDown>(*image, ns, "EventBindPressDown").Parent(EventBindPointer::StaticClass());
        managed::ClassBuilder<EventBindPressUp>(*image, ns, "EventBindPressUp").Parent(EventBindPointer::StaticClass());
        managed::ClassBuilder<EventBindTouch>(*image, ns, "EventBindTouch")
            .Parent(EventBind::StaticClass())
            .Field("eventName1", &EventBindTouch::eventName1, str, managed::kFieldPublic)
            .Field("eventName2", &EventBindTouch::eventName2, str, managed::kFieldPublic);
        managed::ClassBuilder<EventBindDropdown>(*image, ns, "EventBindDropdown")
            .Parent(EventBind::StaticClass())
            .Field("eventName", &EventBindDropdown::eventName, str, managed::kFieldPublic)
            .Method("OnDropdownValue", &EventBindDropdown::OnDropdownValue);
        managed::ClassBuilder<EventBindInputField>(*image, ns, "EventBindInputField")
            .Parent(EventBind::StaticClass())
            .Field("eventName1", &EventBindInputField::eventName1, str, managed::kFieldPublic)
            .Field("eventName2", &EventBindInputField::eventName2, str, managed::kFieldPublic)
            .Method("OnInputValue", &EventBindInputField::OnInputValue)
            .Method("OnInputEndEdit", &EventBindInputField::OnInputEndEdit);
        managed::ClassBuilder<KeyEventBinding>(*image, ns, "KeyEventBinding")
            .Flags(managed::kClassSerializable)
            .Constructor()
            .Field("eventName", &KeyEventBinding::eventName, str, managed::kFieldPublic)
            .Field("keyCode", &KeyEventBinding::keyCode);
        managed::ClassBuilder<EventBindInputFieldKey>(*image, ns, "EventBindInputFieldKey")
            .Parent(EventBind::StaticClass())
            .Field("keys", &EventBindInputFieldKey::keys, KeyEventBinding::StaticClass()->GetArrayClass(1), managed::kFieldPublic)
            .Method("Update", &EventBindInputFieldKey::Update);
        managed::ClassBuilder<EventBindSlider>(*image, ns, "EventBindSlider")
            .Parent(EventBind::StaticClass())
            .Field("eventName", &EventBindSlider::eventName, str, managed::kFieldPublic)
            .Method("OnSliderValue", &EventBindSlider::OnSliderValue);
        managed::ClassBuilder<EventBindToggle>(*image, ns, "EventBindToggle")
            .Parent(EventBind::StaticClass())
            .Field("eventName", &EventBindToggle::eventName, str, managed::kFieldPublic)
            .Method("OnToggleValue", &EventBindToggle::OnToggleValue);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
