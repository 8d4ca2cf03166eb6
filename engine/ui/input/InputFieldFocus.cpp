// The input field's focus, device keyboard and pointer input: asking for and taking focus, the
// per-frame device keyboard synchronisation, ending the edit, the selection and pointer
// receivers, scrolling while a drag is outside the text, and the life-cycle hooks.
#include "engine/ui/input/InputField.h"

#include <algorithm>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace inputfieldfocus_detail
{
typedef managed::Object MObj;

std::u16string Utf16Of(const std::string& utf8)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(utf8.c_str(), utf8.size());
    return s ? std::u16string(managed::ViewOf(s.Get())) : std::u16string();
}

std::u16string TextOf(const managed::String* s)
{
    return s != nullptr ? std::u16string(managed::ViewOf(s)) : std::u16string();
}

float UnscaledTime()
{
    auto fn = reinterpret_cast<float (*)()>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.Time::get_unscaledTime")));
    return fn != nullptr ? fn() : 0.0f;
}

void ClearRenderer(MObj* renderer)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.CanvasRenderer::Clear");
    call(renderer);
}

// Scrolls the selection while a drag stays outside the text: one step, then a real-time wait.
class DragScrollRoutine : public managed::IEnumerator
{
public:
    DragScrollRoutine(UICore::InputField* field, UIEvents::PointerEventInfo* payload) : m_Field(field), m_Payload(payload) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_State < 0 || !m_Field)
            return false;
        float wait = 0;
        if (!m_Field->DragScrollStep(m_Payload.Get(), wait))
        {
            m_State = -1;
            m_Current = nullptr;
            return false;
        }
        m_Current = managed::New<QuarnEngine::WaitForRealtimeSeconds>(wait);
        return true;
    }
    managed::Ref<managed::Object> get_Current() override { return managed::Ref<managed::Object>(m_Current.Get()); }
    void Reset() override { managed::RaiseException("System", "NotSupportedException", "The drag scroll cannot restart."); }
    void Dispose() { m_State = -1; }

    managed::Ref<UICore::InputField> m_Field;
    managed::Ref<UIEvents::PointerEventInfo> m_Payload;
    managed::Ref<QuarnEngine::WaitForRealtimeSeconds> m_Current;
    int32_t m_State = 0;
};
} // namespace inputfieldfocus_detail

namespace UICore
{
bool InputField::DeviceKeyboardSupported()
{
    switch (InputFieldService::PlatformCode())
    {
    case 8:
    case 11:
    case 23:
    case 26:
    case 30:
    case 31:
    case 32:
        return true;
    default:
        return false;
    }
}
} // namespace UICore

bool QuarnEngine::TouchScreenKeyboard::get_isSupported()
{
    return UICore::InputField::DeviceKeyboardSupported();
}

namespace UICore
{
bool InputField::ActivatesOnSelect()
{
    return InputFieldService::PlatformCode() != 31;
}

bool InputField::HidesDeviceInput()
{
    switch (InputFieldService::PlatformCode())
    {
    case 8:
    case 11:
    case 23:
    case 31:
        return m_HideDeviceInput;
    default:
        return true;
    }
}

UIEvents::InputProvider* InputField::GetInputProvider()
{
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system || !UIObjectCalls::IsAlive(system.Get()))
        return nullptr;
    managed::Ref<UIEvents::InputModuleBase> module = system->GetActiveModule();
    if (!module || !UIObjectCalls::IsAlive(module.Get()))
        return nullptr;
    return module->GetInput();
}

std::u16string InputField::GetCompositionText()
{
    namespace d = inputfieldfocus_detail;
    UIEvents::InputProvider* provider = GetInputProvider();
    if (provider != nullptr && UIObjectCalls::IsAlive(provider))
        return d::Utf16Of(provider->GetCompositionString());
    // The engine's own input, when the platform layer has registered it.
    if (managed::FindInternalCall("QuarnEngine.Input::get_compositionString") == nullptr)
        return std::u16string();
    return d::TextOf(QuarnEngine::Input::get_compositionString());
}

void InputField::BeginEdit()
{
    if (!m_TextGraphic || !UIObjectCalls::IsAlive(m_TextGraphic.Get()))
        return;
    if (!UIObjectCalls::IsAlive(m_TextGraphic->GetFont().Get()) || !IsActive() || !CanInteract())
        return;
    if (m_IsEditing && m_DeviceKeyboard && !m_DeviceKeyboard->get_active())
    {
        m_DeviceKeyboard->set_active(true);
        m_DeviceKeyboard->set_text(m_TextValue.Get());
    }
    m_ActivatePending = true;
}

void InputField::LateUpdate()
{
    namespace d = inputfieldfocus_detail;
    if (m_ActivatePending)
    {
        if (!m_IsEditing)
        {
            StartEditing();
            m_ActivatePending = false;
            return;
        }
        m_ActivatePending = false;
    }
    if (EditsInPlace() || !m_IsEditing)
        return;
    SyncCaretRect();
    if (!m_DeviceKeyboard || m_DeviceKeyboard->get_done())
    {
        if (m_DeviceKeyboard)
        {
            if (!m_IsReadOnly)
                SetValue(m_DeviceKeyboard->get_text());
            if (m_DeviceKeyboard->get_wasCanceled())
                m_Cancelled = true;
        }
        OnDeselect(nullptr);
        return;
    }
    // Compared in place: the keyboard is read every frame while the field has focus, and a
    // copy of both texts each time cost as much as the value is long for nothing.
    managed::Ref<managed::String> keyboardText = m_DeviceKeyboard->get_text();
    if (managed::ViewOf(keyboardText.Get()) != managed::ViewOf(m_TextValue.Get()))
    {
        if (m_IsReadOnly)
            m_DeviceKeyboard->set_text(m_TextValue.Get());
        else
        {
            const std::u16string k = d::TextOf(keyboardText.Get());
            std::u16string value;
            for (char16_t c : k)
            {
                if (c == 13 || c == 3)
                    c = 10;
                bool applies = false;
                c = RunCharacterCheck(value, int32_t(value.size()), c, applies);
                if (m_LineMode == kLineManySubmit && c == 10)
                {
                    StoreValue(value);
                    m_DeviceKeyboard->set_text(m_TextValue.Get());
                    OnDeselect(nullptr);
                    return;
                }
                if (c != 0)
                    value.push_back(c);
            }
            if (m_MaxLength > 0 && value.size() > size_t(m_MaxLength))
                value.resize(size_t(m_MaxLength));
            StoreValue(value);
            if (m_DeviceKeyboard->get_canGetSelection())
                TakeKeyboardSelection();
            else
            {
                m_FocusIndex = ClampIndex(int32_t(value.size()));
                m_AnchorIndex = ClampIndex(int32_t(value.size()));
            }
            if (value != k)
                m_DeviceKeyboard->set_text(m_TextValue.Get());
            NotifyTextChanged();
            RefreshLabel();
        }
    }
    else if (m_DeviceKeyboard->get_canGetSelection())
        TakeKeyboardSelection();
    if (m_DeviceKeyboard && m_DeviceKeyboard->get_done())
    {
        if (m_DeviceKeyboard->get_wasCanceled())
            m_Cancelled = true;
        OnDeselect(nullptr);
    }
}

void InputField::TakeKeyboardSelection()
{
    const QuarnEngine::Vector2 selection = m_DeviceKeyboard->GetSelection();
    const int32_t s = int32_t(selection.x);
    const int32_t e = s + int32_t(selection.y);
    bool changed = false;
    if (AnchorPosition() != s)
    {
        m_AnchorIndex = ClampIndex(s);
        changed = true;
    }
    if (FocusPosition() != e)
    {
        m_FocusIndex = ClampIndex(e);
        changed = true;
    }
    if (changed)
    {
        m_BlinkStart = inputfieldfocus_detail::UnscaledTime();
        RefreshLabel();
    }
}

void InputField::StartEditing()
{
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system || !UIObjectCalls::IsAlive(system.Get()))
        return;
    managed::Ref<QuarnEngine::GameObject> self = UIObjectCalls::GameObjectOf(this);
    if (!UIEvents::SameObject(system->GetCurrentSelection().Get(), self.Get()))
        system->Select(self.Get(), system->GetSharedPayload());
    UIEvents::InputProvider* provider = GetInputProvider();
    if (DeviceKeyboardSupported())
    {
        // Without a provider (no active module) touch support counts as absent.
        if (provider != nullptr && provider->IsTouchSupported())
            QuarnEngine::TouchScreenKeyboard::set_hideInput(HidesDeviceInput());
        const bool masked = m_InputKind == kInputMasked;
        managed::Ref<managed::String> placeholder = managed::String::NewUTF8("");
        m_DeviceKeyboard = QuarnEngine::TouchScreenKeyboard::Open(m_TextValue.Get(), m_KeyboardKind,
                                                                 masked ? false : m_InputKind == kInputAutocorrect,
                                                                 IsMultiLine(), masked, false, placeholder.Get());
        JumpToEnd(false);
    }
    else
    {
        if (provider != nullptr)
            provider->SetImeCompositionMode(1);
        SelectWholeValue();
    }
    m_IsEditing = true;
    m_TextAtFocus = m_TextValue;
    m_Cancelled = false;
    ShowCaret();
    RefreshLabel();
}

void InputField::EndEdit()
{
    if (!m_IsEditing)
        return;
    m_FocusTransitionShown = false;
    m_IsEditing = false;
    if (m_HintGraphic && UIObjectCalls::IsAlive(m_HintGraphic.Get()))
        UIObjectCalls::SetEnabled(m_HintGraphic.Get(), !m_TextValue || m_TextValue->GetLength() == 0);
    if (m_TextGraphic && CanInteract())
    {
        if (m_Cancelled)
            SetValue(m_TextAtFocus.Get());
        if (m_DeviceKeyboard)
        {
            m_DeviceKeyboard->set_active(false);
            m_DeviceKeyboard = nullptr;
        }
        m_AnchorIndex = m_FocusIndex = 0;
        NotifyEditEnded();
        if (UIEvents::InputProvider* provider = GetInputProvider())
            provider->SetImeCompositionMode(0);
    }
    MarkCaretDirty();
}

void InputField::OnSelect(UIEvents::EventDataBase* payload)
{
    ControlBase::OnSelect(payload);
    if (ActivatesOnSelect())
        BeginEdit();
}

void InputField::OnDeselect(UIEvents::EventDataBase* payload)
{
    EndEdit();
    ControlBase::OnDeselect(payload);
}

void InputField::OnPointerClick(UIEvents::PointerEventInfo* payload)
{
    if (payload != nullptr && payload->button == UIEvents::PointerButton::Left)
        BeginEdit();
}

void InputField::OnSubmit(UIEvents::EventDataBase*)
{
    if (IsActive() && CanInteract() && !m_IsEditing)
        m_ActivatePending = true;
}

bool InputField::MayDrag(UIEvents::PointerEventInfo* payload)
{
    return payload != nullptr && IsActive() && CanInteract() && payload->button == UIEvents::PointerButton::Left &&
           m_TextGraphic && UIObjectCalls::IsAlive(m_TextGraphic.Get()) && !m_DeviceKeyboard;
}

void InputField::OnBeginDrag(UIEvents::PointerEventInfo* payload)
{
    if (MayDrag(payload))
        m_DragActive = true;
}

void InputField::OnEndDrag(UIEvents::PointerEventInfo* payload)
{
    if (MayDrag(payload))
        m_DragActive = false;
}

QuarnEngine::Vector2 InputField::PointerInText(UIEvents::PointerEventInfo* payload, bool* inside)
{
    managed::Ref<QuarnEngine::RectTransform> rect = m_TextGraphic->GetRectTransform();
    managed::Ref<QuarnEngine::Camera> camera = payload->PressCamera();
    QuarnEngine::Vector2 local(0, 0);
    QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect.Get(), payload->position, camera.Get(), local);
    if (inside != nullptr)
        *inside = QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(rect.Get(), payload->position, camera.Get());
    return local;
}

void InputField::OnDrag(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload))
        return;
    bool inside = false;
    const QuarnEngine::Vector2 q = PointerInText(payload, &inside);
    m_FocusIndex = ClampIndex(IndexAtPoint(q) + m_WindowStart);
    MarkCaretDirty();
    m_DragOutside = !inside;
    if (m_DragOutside && !m_DragRoutine)
    {
        managed::Ref<inputfieldfocus_detail::DragScrollRoutine> routine =
            managed::New<inputfieldfocus_detail::DragScrollRoutine>(this, payload);
        m_DragRoutine = managed::Ref<managed::Object>(routine.Get());
        static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
            "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
        start(this, routine.Get());
    }
    payload->MarkUsed();
}

bool InputField::DragScrollStep(UIEvents::PointerEventInfo* payload, float& wait)
{
    if (!m_DragActive || !m_DragOutside || !m_TextGraphic || payload == nullptr)
    {
        m_DragRoutine = nullptr;
        return false;
    }
    const QuarnEngine::Vector2 q = PointerInText(payload, nullptr);
    const QuarnEngine::Rect r = m_TextGraphic->GetRectTransform()->get_rect();
    if (IsMultiLine())
    {
        if (q.y > r.m_YMin + r.m_Height)
            StepLineUp(true, true);
        else if (q.y < r.m_YMin)
            StepLineDown(true, true);
    }
    else
    {
        if (q.x < r.m_XMin)
            StepLeft(true, false);
        else if (q.x > r.m_XMin + r.m_Width)
            StepRight(true, false);
    }
    RefreshLabel();
    wait = IsMultiLine() ? 0.1f : 0.05f;
    return true;
}

void InputField::OnPointerDown(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload))
        return;
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    managed::Ref<QuarnEngine::GameObject> self = UIObjectCalls::GameObjectOf(this);
    if (system && UIObjectCalls::IsAlive(system.Get()))
        system->Select(self.Get(), payload);
    const bool wasEditing = m_IsEditing;
    ControlBase::OnPointerDown(payload);
    if (DeviceKeyboardSupported() && (!m_DeviceKeyboard || !m_DeviceKeyboard->get_active()))
    {
        OnSelect(payload);
        return;
    }
    if (wasEditing)
    {
        const QuarnEngine::Vector2 q = PointerInText(payload, nullptr);
        const int32_t index = IndexAtPoint(q) + m_WindowStart;
        m_AnchorIndex = ClampIndex(index);
        m_FocusIndex = ClampIndex(index);
    }
    RefreshLabel();
    payload->MarkUsed();
}

void InputField::ApplyState(UIControls::InteractionState state, bool instant)
{
    if (m_FocusTransitionShown)
        state = UIControls::kStateHighlighted;
    else if (state == UIControls::kStatePressed)
        m_FocusTransitionShown = true;
    ControlBase::ApplyState(state, instant);
}

void InputField::OnEnable()
{
    ControlBase::OnEnable();
    if (!m_TextValue)
        m_TextValue = managed::String::NewUTF8("");
    m_WindowStart = 0;
    m_WindowEnd = m_TextValue->GetLength();
    if (m_CaretRenderer)
        RefreshCaretMaterial();
    if (m_TextGraphic)
    {
        AddGraphicListeners();
        RefreshLabel();
    }
}

void InputField::OnDisable()
{
    m_BlinkRoutine = nullptr;
    // The engine stops the drag routine too; forgetting it lets a later drag start a new one
    // (and drops the routine's hold on the field).
    m_DragRoutine = nullptr;
    m_DragActive = false;
    EndEdit();
    if (m_TextGraphic)
        RemoveGraphicListeners();
    CanvasRebuildRegistry::Unregister(this);
    if (m_CaretRenderer && UIObjectCalls::IsAlive(m_CaretRenderer.Get()))
        inputfieldfocus_detail::ClearRenderer(m_CaretRenderer.Get());
    if (m_CaretMesh)
    {
        if (UIObjectCalls::IsAlive(m_CaretMesh.Get()))
            UIObjectCalls::DestroyImmediate(m_CaretMesh.Get());
        m_CaretMesh = nullptr;
    }
    ControlBase::OnDisable();
}

QuarnEngine::Vector2 InputField::ScreenPointToLocal(const QuarnEngine::Vector2& screen)
{
    if (!m_TextGraphic)
        return screen;
    managed::Ref<QuarnEngine::Canvas> canvas = m_TextGraphic->GetCanvas();
    if (!canvas || !UIObjectCalls::IsAlive(canvas.Get()))
        return screen;
    managed::Ref<QuarnEngine::Transform> t = m_TextGraphic->GetTransform();
    static managed::InternalCall<int32_t (*)(managed::Object*)> renderMode("QuarnEngine.Canvas::get_renderMode");
    if (renderMode(canvas.Get()) == 0)
    {
        const QuarnEngine::Vector3 local = t->InverseTransformPoint(QuarnEngine::Vector3(screen.x, screen.y, 0));
        return QuarnEngine::Vector2(local.x, local.y);
    }
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> worldCamera("QuarnEngine.Canvas::get_worldCamera");
    managed::Ref<QuarnEngine::Camera> camera(dynamic_cast<QuarnEngine::Camera*>(worldCamera(canvas.Get())));
    if (!camera || !UIObjectCalls::IsAlive(camera.Get()))
        return QuarnEngine::Vector2(0, 0);
    const QuarnEngine::Ray ray = QuarnEngine::RectTransformUtility::ScreenRay(camera.Get(), screen);
    const QuarnEngine::Plane plane(t->GetForward(), t->get_position());
    float enter = 0;
    plane.Raycast(ray, enter);
    const QuarnEngine::Vector3 local = t->InverseTransformPoint(ray.GetPoint(enter));
    return QuarnEngine::Vector2(local.x, local.y);
}
} // namespace UICore
