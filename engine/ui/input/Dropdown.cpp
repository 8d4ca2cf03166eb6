#include "engine/ui/input/Dropdown.h"

#include <algorithm>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/Raycasters.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace dropdown_detail
{
typedef managed::Object MObj;

const char* const kNoTemplate = "The dropdown template is not assigned. The template needs to be assigned and must have a child GameObject with a Toggle component serving as the item.";
const char* const kNoItem = "The dropdown template is not valid. The template must have a child GameObject with a Toggle component serving as the item.";
const char* const kItemParent = "The dropdown template is not valid. The child GameObject with a Toggle component (the item) must have a RectTransform on its parent.";
const char* const kItemText = "The dropdown template is not valid. The Item Text must be on the item GameObject or children of it.";
const char* const kItemImage = "The dropdown template is not valid. The Item Image must be on the item GameObject or children of it.";

bool Alive(const QuarnEngine::Object* o)
{
    return UICore::UIObjectCalls::IsAlive(o);
}

void SetOverrideSorting(MObj* canvas, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Canvas::set_overrideSorting(System.Boolean)");
    call(canvas, on);
}
int32_t GetSortingOrder(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_sortingOrder()");
    return call(canvas);
}
void SetSortingOrder(MObj* canvas, int32_t order)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Canvas::set_sortingOrder(System.Int32)");
    call(canvas, order);
}
int32_t GetSortingLayer(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_sortingLayerID()");
    return call(canvas);
}
void SetSortingLayer(MObj* canvas, int32_t layer)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Canvas::set_sortingLayerID(System.Int32)");
    call(canvas, layer);
}
float GetGroupAlpha(MObj* group)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_alpha");
    return call(group);
}
void SetGroupAlpha(MObj* group, float alpha)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.CanvasGroup::set_alpha");
    call(group, alpha);
}
int32_t SiblingIndex(MObj* transform)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Transform::GetSiblingIndex");
    return call(transform);
}
QuarnEngine::Vector3 LocalPosition(MObj* t)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

managed::Ref<managed::Object> GetOrAdd(QuarnEngine::GameObject* go, managed::Class* klass)
{
    managed::Ref<managed::Object> found = UICore::UIObjectCalls::GetComponent(go, klass);
    if (found)
        return found;
    return UICore::UIObjectCalls::AddComponent(go, klass);
}

managed::Ref<managed::Object> InChildren(QuarnEngine::GameObject* go, managed::Class* klass)
{
    if (klass == nullptr || !Alive(go))
        return managed::Ref<managed::Object>();
    return managed::Ref<managed::Object>(QuarnEngine::GenericLookupCalls::GetComponentInChildren(go, klass, false));
}

bool IsSelfOrDescendant(QuarnEngine::Transform* ancestor, QuarnEngine::Transform* t)
{
    for (managed::Ref<QuarnEngine::Transform> at(t); at && Alive(at.Get()); at = at->get_parentInternal())
        if (at.Get() == ancestor)
            return true;
    return false;
}

template <typename T>
managed::Ref<T> As(const managed::Ref<managed::Object>& o)
{
    return managed::Ref<T>(dynamic_cast<T*>(o.Get()));
}

// A row toggle's listener: the value is ignored, the row's toggle is passed on. The toggle holds
// the listener (through its event), so the listener names the toggle weakly: a strong name would
// make a cycle that no count lets go, and every open would keep its toggles (and what they hold).
class RowListener : public managed::Object
{
    MANAGED_OBJECT(RowListener)
public:
    RowListener() = default;
    RowListener(UICore::Dropdown* dropdown, managed::Object* toggle)
        : m_Dropdown(dropdown), m_Toggle(managed::GCHandleNew(toggle, managed::kGCHandleKindWeak))
    {
    }
    ~RowListener() override
    {
        if (m_Toggle != managed::kInvalidGCHandle)
            managed::GCHandleFree(m_Toggle);
    }
    RowListener(const RowListener&) = delete;
    RowListener& operator=(const RowListener&) = delete;
    void OnValue(bool) const
    {
        managed::Ref<managed::Object> toggle = managed::GCHandleGetTarget(m_Toggle);
        if (m_Dropdown && toggle)
            m_Dropdown->SelectRowOf(toggle.Get());
    }
    managed::Ref<UICore::Dropdown> m_Dropdown;
    uint32_t m_Toggle = managed::kInvalidGCHandle;
};

// Waits the delay on the real-time clock, then destroys the list.
class DelayedDestroy : public managed::IEnumerator
{
public:
    DelayedDestroy(UICore::Dropdown* owner, float delay) : m_Owner(owner), m_Delay(delay) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_State == 0)
        {
            m_State = 1;
            m_Current = managed::New<QuarnEngine::WaitForRealtimeSeconds>(m_Delay);
            return true;
        }
        if (m_State == 1)
        {
            m_State = -1;
            m_Current = nullptr;
            if (m_Owner)
                m_Owner->FinishHide();
        }
        return false;
    }
    managed::Ref<managed::Object> get_Current() override { return managed::Ref<managed::Object>(m_Current.Get()); }
    void Reset() override {}

    managed::Ref<UICore::Dropdown> m_Owner;
    float m_Delay;
    int32_t m_State = 0;
    managed::Ref<QuarnEngine::WaitForRealtimeSeconds> m_Current;
};
// The controls library's toggle and button.
managed::Class* ToggleClass()
{
    return UIControls::Toggle::StaticClass();
}
bool ToggleIsOn(managed::Object* toggle)
{
    UIControls::Toggle* t = dynamic_cast<UIControls::Toggle*>(toggle);
    return t != nullptr && t->GetIsOn();
}
void ToggleSetIsOn(managed::Object* toggle, bool on)
{
    if (UIControls::Toggle* t = dynamic_cast<UIControls::Toggle*>(toggle))
        t->SetIsOn(on);
}
void ToggleAddListener(managed::Object* toggle, managed::Delegate* listener)
{
    UIControls::Toggle* t = dynamic_cast<UIControls::Toggle*>(toggle);
    if (t != nullptr && t->GetOnValueChanged())
        t->GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(listener));
}
void LinkNavigation(managed::Object* previous, managed::Object* next)
{
    UIControls::Selectable* a = dynamic_cast<UIControls::Selectable*>(previous);
    UIControls::Selectable* b = dynamic_cast<UIControls::Selectable*>(next);
    if (a == nullptr || b == nullptr)
        return;
    UIControls::Navigation down = a->GetNavigation();
    down.m_Mode = UIControls::kNavigationManual;
    down.m_SelectOnDown = b;
    down.m_SelectOnRight = b;
    a->SetNavigation(down);
    UIControls::Navigation up = b->GetNavigation();
    up.m_Mode = UIControls::kNavigationManual;
    up.m_SelectOnLeft = a;
    up.m_SelectOnUp = a;
    b->SetNavigation(up);
}
void SelectControl(managed::Object* selectable)
{
    if (UIControls::Selectable* s = dynamic_cast<UIControls::Selectable*>(selectable))
        s->SelectThis();
}
managed::Class* ButtonClass()
{
    return UIControls::Button::StaticClass();
}
void ButtonAddListener(managed::Object* button, managed::Delegate* listener)
{
    UIControls::Button* b = dynamic_cast<UIControls::Button*>(button);
    if (b != nullptr && b->GetOnClick())
        b->GetOnClick()->AddListener(managed::Ref<managed::Delegate>(listener));
}

UICore::DropdownControlHooks ControlsLibraryHooks()
{
    UICore::DropdownControlHooks hooks;
    hooks.toggleClass = &ToggleClass;
    hooks.getIsOn = &ToggleIsOn;
    hooks.setIsOn = &ToggleSetIsOn;
    hooks.addValueListener = &ToggleAddListener;
    hooks.linkNavigation = &LinkNavigation;
    hooks.selectThis = &SelectControl;
    hooks.buttonClass = &ButtonClass;
    hooks.addClickListener = &ButtonAddListener;
    return hooks;
}
} // namespace dropdown_detail

namespace UICore
{
const char* const Dropdown::kListName = "Dropdown List";
const char* const Dropdown::kBlockerName = "Blocker";
const char* const Dropdown::kRowPrefix = "Item ";
const char* const Dropdown::kRowSeparator = ": ";
managed::Ref<DropdownOption> Dropdown::s_EmptyOption;

DropdownControlHooks& GetDropdownControlHooks()
{
    static DropdownControlHooks hooks = dropdown_detail::ControlsLibraryHooks();
    return hooks;
}

DropdownOptionList::DropdownOptionList() : m_Options(managed::New<OptionList>()) {}

// ---- DropdownChangedEvent ----
DropdownChangedEvent::DropdownChangedEvent()
{
    StoreEventTypeName();
}

void DropdownChangedEvent::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(managed::New<QuarnEngine::ActionCallOfT>(action, managed::Corlib().int32));
}

managed::Method* DropdownChangedEvent::FindEventMethod(managed::String* name, managed::Object* target)
{
    managed::Class* parameter = managed::Corlib().int32;
    return FindValidMethod(target, name, &parameter, 1);
}

managed::Ref<QuarnEngine::EventCall> DropdownChangedEvent::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                                         managed::Method* method)
{
    return managed::New<QuarnEngine::ActionCallOfT>(managed::Ref<managed::Object>(target.Get()), method,
                                                    managed::Corlib().int32);
}

void DropdownChangedEvent::Invoke(int32_t value)
{
    QuarnEngine::EventCallList::CallList* calls = PrepareInvoke();
    if (!m_InvokeArray)
        m_InvokeArray = managed::Array::New(managed::Corlib().object, 1);
    managed::Ref<managed::BoxedValue> boxed = managed::Box(value);
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        m_InvokeArray->SetRef(0, boxed.Get());
        calls->Get(i)->Invoke(m_InvokeArray.Get());
    }
}

// ---- DropdownRow ----
void DropdownRow::OnPointerEnter(UIEvents::PointerEventInfo*)
{
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system || !UIObjectCalls::IsAlive(system.Get()))
        return;
    managed::Ref<QuarnEngine::GameObject> self = UIObjectCalls::GameObjectOf(this);
    system->Select(self.Get(), system->GetSharedPayload());
}

void DropdownRow::OnCancel(UIEvents::EventDataBase*)
{
    managed::Ref<QuarnEngine::GameObject> self = UIObjectCalls::GameObjectOf(this);
    managed::Ref<Dropdown> dropdown(
        dynamic_cast<Dropdown*>(QuarnEngine::GenericLookupCalls::GetComponentInParent(self.Get(), Dropdown::StaticClass())));
    if (dropdown && UIObjectCalls::IsAlive(dropdown.Get()))
        dropdown->Hide();
}

// ---- Dropdown ----
Dropdown::Dropdown()
{
    m_Options = managed::New<DropdownOptionList>();
    m_OnValueChanged = managed::New<DropdownChangedEvent>();
    if (!s_EmptyOption)
    {
        s_EmptyOption = managed::New<DropdownOption>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&s_EmptyOption));
    }
}

Dropdown::~Dropdown() = default;

void Dropdown::SetTemplate(QuarnEngine::RectTransform* value)
{
    m_Template = value;
    // A new template is validated again before it is used.
    m_TemplateValid = false;
    RefreshShownValue();
}

void Dropdown::SetCaptionText(Text* value)
{
    m_CaptionText = value;
    RefreshShownValue();
}

void Dropdown::SetCaptionImage(Image* value)
{
    m_CaptionImage = value;
    RefreshShownValue();
}

void Dropdown::SetItemText(Text* value)
{
    m_ItemText = value;
    RefreshShownValue();
}

void Dropdown::SetItemImage(Image* value)
{
    m_ItemImage = value;
    RefreshShownValue();
}

DropdownOptionList::OptionList* Dropdown::GetOptions()
{
    return m_Options->m_Options.Get();
}

void Dropdown::SetOptions(DropdownOptionList::OptionList* options)
{
    m_Options->m_Options = options != nullptr ? managed::Ref<DropdownOptionList::OptionList>(options)
                                              : managed::New<DropdownOptionList::OptionList>();
    RefreshShownValue();
}

void Dropdown::SetValue(int32_t value)
{
    const int32_t count = GetOptions()->Count();
    if (value == m_Value || count == 0)
        return;
    m_Value = std::clamp(value, 0, count - 1);
    RefreshShownValue();
    typedef void (*Fn)(managed::String*, managed::Object*);
    if (auto fn = reinterpret_cast<Fn>(const_cast<void*>(managed::FindInternalCall("QuarnEngine.UISystemProfilerApi::AddMarker"))))
    {
        managed::Ref<managed::String> marker = managed::String::NewUTF8("Dropdown.value");
        fn(marker.Get(), this);
    }
    if (m_OnValueChanged)
        m_OnValueChanged->Invoke(m_Value);
}

managed::Ref<DropdownOption> Dropdown::CurrentOption()
{
    const int32_t count = GetOptions()->Count();
    if (count == 0)
        return s_EmptyOption;
    managed::Ref<DropdownOption> option = GetOptions()->Get(std::clamp(m_Value, 0, count - 1));
    return option ? option : s_EmptyOption;
}

void Dropdown::RefreshShownValue()
{
    managed::Ref<DropdownOption> option = CurrentOption();
    if (m_CaptionText && UIObjectCalls::IsAlive(m_CaptionText.Get()))
    {
        if (option->m_Text)
            m_CaptionText->SetContent(option->m_Text.Get());
        else
            m_CaptionText->SetContentUtf8("");
    }
    if (m_CaptionImage && UIObjectCalls::IsAlive(m_CaptionImage.Get()))
    {
        m_CaptionImage->SetSprite(option->m_Image.Get());
        UIObjectCalls::SetEnabled(m_CaptionImage.Get(), UIObjectCalls::IsAlive(m_CaptionImage->GetSprite().Get()));
    }
}

void Dropdown::AddOptions(const std::vector<managed::Ref<DropdownOption>>& options)
{
    for (const managed::Ref<DropdownOption>& option : options)
        GetOptions()->Add(option);
    RefreshShownValue();
}

void Dropdown::AddTextOptions(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str(), text.size());
        GetOptions()->Add(managed::New<DropdownOption>(s.Get(), nullptr));
    }
    RefreshShownValue();
}

void Dropdown::AddSpriteOptions(const std::vector<managed::Ref<QuarnEngine::Object>>& sprites)
{
    for (const managed::Ref<QuarnEngine::Object>& sprite : sprites)
        GetOptions()->Add(managed::New<DropdownOption>(nullptr, sprite.Get()));
    RefreshShownValue();
}

void Dropdown::ClearOptions()
{
    GetOptions()->Clear();
    RefreshShownValue();
}

void Dropdown::Awake()
{
    m_AlphaTween.SetHost(this);
    if (m_CaptionImage && UIObjectCalls::IsAlive(m_CaptionImage.Get()))
        UIObjectCalls::SetEnabled(m_CaptionImage.Get(), UIObjectCalls::IsAlive(m_CaptionImage->GetSprite().Get()));
    if (m_Template && UIObjectCalls::IsAlive(m_Template.Get()))
        UIObjectCalls::SetActive(UIObjectCalls::GameObjectOf(m_Template.Get()).Get(), false);
}

void Dropdown::SetupTemplate()
{
    namespace d = dropdown_detail;
    m_TemplateValid = false;
    if (!m_Template || !d::Alive(m_Template.Get()))
    {
        UILog::Error(d::kNoTemplate, this);
        return;
    }
    managed::Ref<QuarnEngine::GameObject> templateObject = UIObjectCalls::GameObjectOf(m_Template.Get());
    UIObjectCalls::SetActive(templateObject.Get(), true);
    const DropdownControlHooks& hooks = GetDropdownControlHooks();
    managed::Class* toggleClass = hooks.toggleClass != nullptr ? hooks.toggleClass() : nullptr;
    managed::Ref<managed::Object> item = d::InChildren(templateObject.Get(), toggleClass);
    QuarnEngine::Component* itemComponent = dynamic_cast<QuarnEngine::Component*>(item.Get());
    managed::Ref<QuarnEngine::Transform> itemTransform =
        itemComponent != nullptr ? QuarnEngine::ComponentAccess::GetTransform(itemComponent) : managed::Ref<QuarnEngine::Transform>();
    m_TemplateValid = true;
    const char* error = nullptr;
    if (!item || itemTransform.Get() == m_Template.Get())
        error = d::kNoItem;
    else if (dynamic_cast<QuarnEngine::RectTransform*>(itemTransform->get_parentInternal().Get()) == nullptr)
        error = d::kItemParent;
    else if (m_ItemText && !d::IsSelfOrDescendant(itemTransform.Get(), m_ItemText->GetTransform().Get()))
        error = d::kItemText;
    else if (m_ItemImage && !d::IsSelfOrDescendant(itemTransform.Get(), m_ItemImage->GetTransform().Get()))
        error = d::kItemImage;
    if (error != nullptr)
    {
        m_TemplateValid = false;
        UILog::Error(error, m_Template.Get());
        UIObjectCalls::SetActive(templateObject.Get(), false);
        return;
    }
    managed::Ref<QuarnEngine::GameObject> itemObject = UIObjectCalls::GameObjectOf(itemComponent);
    managed::Ref<DropdownRow> row =
        d::As<DropdownRow>(UIObjectCalls::AddComponent(itemObject.Get(), DropdownRow::StaticClass()));
    if (row)
    {
        row->m_Text = m_ItemText;
        row->m_Image = m_ItemImage;
        row->m_Toggle = item;
        row->m_RectTransform = dynamic_cast<QuarnEngine::RectTransform*>(itemTransform.Get());
    }
    managed::Ref<managed::Object> canvas = d::GetOrAdd(templateObject.Get(), QuarnEngine::Canvas::StaticClass());
    d::SetOverrideSorting(canvas.Get(), true);
    d::SetSortingOrder(canvas.Get(), kListSortingOrder);
    d::GetOrAdd(templateObject.Get(), UIEvents::GraphicRaycaster::StaticClass());
    d::GetOrAdd(templateObject.Get(), QuarnEngine::CanvasGroup::StaticClass());
    UIObjectCalls::SetActive(templateObject.Get(), false);
    m_TemplateValid = true;
}

managed::Ref<QuarnEngine::GameObject> Dropdown::CreateList(QuarnEngine::GameObject* templateObject)
{
    managed::Ref<QuarnEngine::Transform> parent = UIObjectCalls::ParentOf(UIObjectCalls::TransformOf(templateObject).Get());
    managed::Ref<QuarnEngine::Object> clone = UIObjectCalls::CloneWithParent(templateObject, parent.Get(), false);
    return managed::Ref<QuarnEngine::GameObject>(dynamic_cast<QuarnEngine::GameObject*>(clone.Get()));
}

void Dropdown::DestroyList(QuarnEngine::GameObject* list)
{
    UIObjectCalls::Destroy(list);
}

managed::Ref<DropdownRow> Dropdown::CreateRow(DropdownRow* rowTemplate)
{
    managed::Ref<QuarnEngine::GameObject> source = UIObjectCalls::GameObjectOf(rowTemplate);
    managed::Ref<QuarnEngine::Transform> parent = UIObjectCalls::ParentOf(UIObjectCalls::TransformOf(source.Get()).Get());
    managed::Ref<QuarnEngine::Object> clone = UIObjectCalls::CloneWithParent(source.Get(), parent.Get(), false);
    QuarnEngine::GameObject* go = dynamic_cast<QuarnEngine::GameObject*>(clone.Get());
    if (go == nullptr)
        return managed::Ref<DropdownRow>();
    return dropdown_detail::As<DropdownRow>(UIObjectCalls::GetComponent(go, DropdownRow::StaticClass()));
}

void Dropdown::DestroyBlocker(QuarnEngine::GameObject* blocker)
{
    UIObjectCalls::Destroy(blocker);
}

managed::Ref<DropdownRow> Dropdown::AddRow(DropdownOption* option, DropdownRow* rowTemplate)
{
    const DropdownControlHooks& hooks = GetDropdownControlHooks();
    managed::Ref<DropdownRow> row = CreateRow(rowTemplate);
    if (!row)
        return row;
    managed::Ref<QuarnEngine::GameObject> rowObject = UIObjectCalls::GameObjectOf(row.Get());
    managed::Ref<QuarnEngine::Transform> rowTransform = UIObjectCalls::TransformOf(rowObject.Get());
    managed::Ref<QuarnEngine::Transform> parent = UIObjectCalls::ParentOf(rowTemplate->m_RectTransform.Get());
    UIObjectCalls::SetParent(rowTransform.Get(), parent.Get(), false);
    UIObjectCalls::SetActive(rowObject.Get(), true);
    std::string name = std::string(kRowPrefix) + std::to_string(m_Rows.size());
    if (option->m_Text)
        name += kRowSeparator + managed::Utf8Of(managed::ViewOf(option->m_Text.Get()));
    managed::Ref<managed::String> nameText = managed::String::NewUTF8(name.c_str(), name.size());
    UIObjectCalls::SetName(rowObject.Get(), nameText.Get());
    if (row->m_Toggle && hooks.setIsOn != nullptr)
        hooks.setIsOn(row->m_Toggle.Get(), false);
    if (row->m_Text && UIObjectCalls::IsAlive(row->m_Text.Get()))
        row->m_Text->SetContent(option->m_Text.Get());
    if (row->m_Image && UIObjectCalls::IsAlive(row->m_Image.Get()))
    {
        row->m_Image->SetSprite(option->m_Image.Get());
        UIObjectCalls::SetEnabled(row->m_Image.Get(), UIObjectCalls::IsAlive(row->m_Image->GetSprite().Get()));
    }
    m_Rows.push_back(row);
    return row;
}

void Dropdown::Show()
{
    namespace d = dropdown_detail;
    if (!IsActive() || !CanInteract() || m_List)
        return;
    if (!m_TemplateValid)
    {
        SetupTemplate();
        if (!m_TemplateValid)
            return;
    }
    managed::Ref<QuarnEngine::GameObject> self = UIObjectCalls::GameObjectOf(this);
    managed::Ref<QuarnEngine::Canvas> canvas(dynamic_cast<QuarnEngine::Canvas*>(
        QuarnEngine::GenericLookupCalls::GetComponentInParent(self.Get(), QuarnEngine::Canvas::StaticClass())));
    if (!canvas || !d::Alive(canvas.Get()))
        return;
    const DropdownControlHooks& hooks = GetDropdownControlHooks();
    managed::Ref<QuarnEngine::GameObject> templateObject = UIObjectCalls::GameObjectOf(m_Template.Get());
    UIObjectCalls::SetActive(templateObject.Get(), true);
    m_List = CreateList(templateObject.Get());
    if (!m_List)
        return;
    managed::Ref<managed::String> listName = managed::String::NewUTF8(kListName);
    UIObjectCalls::SetName(m_List.Get(), listName.Get());
    UIObjectCalls::SetActive(m_List.Get(), true);
    managed::Ref<QuarnEngine::RectTransform> listRect(
        dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::TransformOf(m_List.Get()).Get()));
    UIObjectCalls::SetParent(listRect.Get(), UIObjectCalls::ParentOf(m_Template.Get()).Get(), false);

    managed::Ref<DropdownRow> rowTemplate = d::As<DropdownRow>(d::InChildren(m_List.Get(), DropdownRow::StaticClass()));
    if (!rowTemplate)
        return;
    managed::Ref<QuarnEngine::GameObject> rowTemplateObject = UIObjectCalls::GameObjectOf(rowTemplate.Get());
    managed::Ref<QuarnEngine::RectTransform> contentRect(
        dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::ParentOf(rowTemplate->m_RectTransform.Get()).Get()));
    UIObjectCalls::SetActive(rowTemplateObject.Get(), true);

    const QuarnEngine::Rect content = contentRect->get_rect();
    const QuarnEngine::Rect itemRect = rowTemplate->m_RectTransform->get_rect();
    const QuarnEngine::Vector3 p = d::LocalPosition(rowTemplate->m_RectTransform.Get());
    const QuarnEngine::Vector2 offsetMin(itemRect.m_XMin - content.m_XMin + p.x, itemRect.m_YMin - content.m_YMin + p.y);
    const QuarnEngine::Vector2 offsetMax(itemRect.m_XMin + itemRect.m_Width - (content.m_XMin + content.m_Width) + p.x,
                                         itemRect.m_YMin + itemRect.m_Height - (content.m_YMin + content.m_Height) + p.y);
    const QuarnEngine::Vector2 itemSize(itemRect.m_Width, itemRect.m_Height);

    m_Rows.clear();
    managed::Ref<managed::Object> previous;
    managed::Method* onValue = managed::FindMethod(d::RowListener::StaticClass(), "OnValue", 1);
    for (int32_t i = 0; i < GetOptions()->Count(); ++i)
    {
        managed::Ref<DropdownOption> option = GetOptions()->Get(i);
        if (!option)
            option = s_EmptyOption;
        managed::Ref<DropdownRow> row = AddRow(option.Get(), rowTemplate.Get());
        if (!row)
            continue;
        managed::Object* toggle = row->m_Toggle.Get();
        if (toggle == nullptr)
            continue;
        if (hooks.setIsOn != nullptr)
            hooks.setIsOn(toggle, i == m_Value);
        if (hooks.addValueListener != nullptr && onValue != nullptr)
        {
            managed::Ref<d::RowListener> listener = managed::New<d::RowListener>(this, toggle);
            managed::Ref<managed::Delegate> action = managed::Delegate::Create(
                managed::Ref<managed::Object>(listener.Get()), onValue,
                QuarnEngine::OneArgumentActionClass(managed::Corlib().boolean));
            hooks.addValueListener(toggle, action.Get());
        }
        if (hooks.getIsOn != nullptr && hooks.getIsOn(toggle) && hooks.selectThis != nullptr)
            hooks.selectThis(toggle);
        if (previous && hooks.linkNavigation != nullptr)
            hooks.linkNavigation(previous.Get(), toggle);
        previous = toggle;
    }

    const int32_t count = int32_t(m_Rows.size());
    QuarnEngine::Vector2 contentSize = contentRect->get_sizeDelta();
    contentSize.y = itemSize.y * float(count) + offsetMin.y - offsetMax.y;
    contentRect->set_sizeDelta(contentSize);
    const float extra = listRect->get_rect().m_Height - contentRect->get_rect().m_Height;
    if (extra > 0)
    {
        QuarnEngine::Vector2 size = listRect->get_sizeDelta();
        size.y -= extra;
        listRect->set_sizeDelta(size);
    }

    // Keep the list inside the canvas: flip it on an axis where a corner leaves the canvas.
    managed::Ref<QuarnEngine::Transform> canvasTransform = QuarnEngine::ComponentAccess::GetTransform(canvas.Get());
    QuarnEngine::RectTransform* canvasRect = dynamic_cast<QuarnEngine::RectTransform*>(canvasTransform.Get());
    if (canvasRect != nullptr)
    {
        const QuarnEngine::Rect bounds = canvasRect->get_rect();
        const QuarnEngine::Rect local = listRect->get_rect();
        QuarnEngine::Vector3 corners[4] = {
            QuarnEngine::Vector3(local.m_XMin, local.m_YMin, 0),
            QuarnEngine::Vector3(local.m_XMin, local.m_YMin + local.m_Height, 0),
            QuarnEngine::Vector3(local.m_XMin + local.m_Width, local.m_YMin + local.m_Height, 0),
            QuarnEngine::Vector3(local.m_XMin + local.m_Width, local.m_YMin, 0)};
        for (QuarnEngine::Vector3& c : corners)
            c = listRect->TransformPoint(c);
        for (int axis = 0; axis < 2; ++axis)
            for (const QuarnEngine::Vector3& world : corners)
            {
                const QuarnEngine::Vector3 inCanvas = canvasRect->InverseTransformPoint(world);
                const float v = axis == 0 ? inCanvas.x : inCanvas.y;
                const float lo = axis == 0 ? bounds.m_XMin : bounds.m_YMin;
                const float hi = axis == 0 ? bounds.m_XMin + bounds.m_Width : bounds.m_YMin + bounds.m_Height;
                if (v < lo || v > hi)
                {
                    QuarnEngine::RectTransformUtility::FlipOnAxis(listRect.Get(), axis, false, false);
                    break;
                }
            }
    }

    for (int32_t j = 0; j < count; ++j)
    {
        QuarnEngine::RectTransform* rect = m_Rows[size_t(j)]->m_RectTransform.Get();
        if (rect == nullptr)
            continue;
        QuarnEngine::Vector2 anchorMin = rect->get_anchorMin(), anchorMax = rect->get_anchorMax();
        anchorMin.y = 0;
        anchorMax.y = 0;
        rect->set_anchorMin(anchorMin);
        rect->set_anchorMax(anchorMax);
        QuarnEngine::Vector2 position = rect->get_anchoredPosition();
        position.y = offsetMin.y + itemSize.y * float(count - 1 - j) + itemSize.y * rect->get_pivot().y;
        rect->set_anchoredPosition(position);
        QuarnEngine::Vector2 size = rect->get_sizeDelta();
        size.y = itemSize.y;
        rect->set_sizeDelta(size);
    }

    FadeList(0.15f, 0.0f, 1.0f);
    UIObjectCalls::SetActive(templateObject.Get(), false);
    UIObjectCalls::SetActive(rowTemplateObject.Get(), false);
    m_Blocker = CreateBlocker(canvas.Get());
}

managed::Ref<QuarnEngine::GameObject> Dropdown::CreateBlocker(QuarnEngine::Canvas* canvas)
{
    namespace d = dropdown_detail;
    ::GameObject* native = CreateGameObjectWithComponents(kBlockerName, "RectTransform", "CanvasRenderer", nullptr);
    managed::Ref<QuarnEngine::GameObject> blocker(
        dynamic_cast<QuarnEngine::GameObject*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(native))));
    managed::Ref<QuarnEngine::RectTransform> rect(
        dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::TransformOf(blocker.Get()).Get()));
    UIObjectCalls::SetParent(rect.Get(), QuarnEngine::ComponentAccess::GetTransform(canvas).Get(), false);
    rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
    rect->set_anchorMax(QuarnEngine::Vector2(1, 1));
    rect->set_sizeDelta(QuarnEngine::Vector2(0, 0));
    // Centred on the canvas whatever local position the new object had: it covers it all.
    rect->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
    managed::Ref<managed::Object> blockerCanvas = UIObjectCalls::AddComponent(blocker.Get(), QuarnEngine::Canvas::StaticClass());
    d::SetOverrideSorting(blockerCanvas.Get(), true);
    managed::Ref<managed::Object> listCanvas =
        m_List ? UIObjectCalls::GetComponent(m_List.Get(), QuarnEngine::Canvas::StaticClass()) : managed::Ref<managed::Object>();
    if (listCanvas)
    {
        d::SetSortingLayer(blockerCanvas.Get(), d::GetSortingLayer(listCanvas.Get()));
        d::SetSortingOrder(blockerCanvas.Get(), d::GetSortingOrder(listCanvas.Get()) - 1);
    }
    UIObjectCalls::AddComponent(blocker.Get(), UIEvents::GraphicRaycaster::StaticClass());
    managed::Ref<Image> image = d::As<Image>(UIObjectCalls::AddComponent(blocker.Get(), Image::StaticClass()));
    if (image)
        image->SetColor(QuarnEngine::Color(0, 0, 0, 0));
    const DropdownControlHooks& hooks = GetDropdownControlHooks();
    managed::Class* buttonClass = hooks.buttonClass != nullptr ? hooks.buttonClass() : nullptr;
    if (buttonClass != nullptr && hooks.addClickListener != nullptr)
    {
        managed::Ref<managed::Object> button = UIObjectCalls::AddComponent(blocker.Get(), buttonClass);
        managed::Method* hide = managed::FindMethod(Dropdown::StaticClass(), "Hide", 0);
        if (button && hide != nullptr)
        {
            managed::Ref<managed::Delegate> action =
                managed::Delegate::Create(managed::Ref<managed::Object>(this), hide, QuarnEngine::EventActionClass());
            hooks.addClickListener(button.Get(), action.Get());
        }
    }
    return blocker;
}

void Dropdown::Hide()
{
    if (m_List)
    {
        managed::Ref<managed::Object> group = UIObjectCalls::GetComponent(m_List.Get(), QuarnEngine::CanvasGroup::StaticClass());
        FadeList(0.15f, group ? dropdown_detail::GetGroupAlpha(group.Get()) : 1.0f, 0.0f);
        if (IsActive())
        {
            managed::Ref<dropdown_detail::DelayedDestroy> routine = managed::New<dropdown_detail::DelayedDestroy>(this, 0.15f);
            static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
                "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
            start(this, routine.Get());
        }
        else
        {
            // No coroutine can run on an inactive dropdown: the list goes at once, or it would
            // stay and keep every later Show from opening.
            FinishHide();
        }
    }
    if (m_Blocker)
        DestroyBlocker(m_Blocker.Get());
    m_Blocker = nullptr;
    SelectThis();
}

void Dropdown::FinishHide()
{
    for (const managed::Ref<DropdownRow>& row : m_Rows)
        if (row)
            DestroyRow(row.Get());
    m_Rows.clear();
    if (m_List)
        DestroyList(m_List.Get());
    m_List = nullptr;
}

void Dropdown::FadeList(float duration, float start, float end)
{
    if (end == start)
        return;
    if (!m_AlphaListener)
    {
        managed::Method* method = managed::FindMethod(Dropdown::StaticClass(), "SetListAlpha", 1);
        if (method == nullptr)
            return;
        m_AlphaListener = managed::Delegate::Create(managed::Ref<managed::Object>(this), method, nullptr, managed::kDelegateTargetWeak);
    }
    FloatTween tween;
    tween.m_From = start;
    tween.m_To = end;
    tween.m_Duration = duration;
    tween.m_UnscaledTime = true;
    tween.AddChangeListener(m_AlphaListener.Get());
    m_AlphaTween.SetHost(this);
    m_AlphaTween.Play(tween);
}

void Dropdown::FadeList(float duration, float end)
{
    if (!m_List)
        return;
    managed::Ref<managed::Object> group = UIObjectCalls::GetComponent(m_List.Get(), QuarnEngine::CanvasGroup::StaticClass());
    FadeList(duration, group ? dropdown_detail::GetGroupAlpha(group.Get()) : 1.0f, end);
}

void Dropdown::SetListAlpha(float alpha)
{
    if (!m_List || !UIObjectCalls::IsAlive(m_List.Get()))
        return;
    managed::Ref<managed::Object> group = UIObjectCalls::GetComponent(m_List.Get(), QuarnEngine::CanvasGroup::StaticClass());
    if (group)
        dropdown_detail::SetGroupAlpha(group.Get(), alpha);
}

void Dropdown::SelectRowOf(managed::Object* toggle)
{
    const DropdownControlHooks& hooks = GetDropdownControlHooks();
    if (toggle == nullptr)
        return;
    if (hooks.getIsOn != nullptr && hooks.setIsOn != nullptr && !hooks.getIsOn(toggle))
        hooks.setIsOn(toggle, true);
    QuarnEngine::Component* component = dynamic_cast<QuarnEngine::Component*>(toggle);
    if (component == nullptr)
        return;
    managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(component);
    const int32_t index = dropdown_detail::SiblingIndex(t.Get()) - 1;
    if (index < 0)
        return;
    SetValue(index);
    Hide();
}

void Dropdown::OnPointerClick(UIEvents::PointerEventInfo*)
{
    Show();
}

void Dropdown::OnSubmit(UIEvents::EventDataBase*)
{
    Show();
}

void Dropdown::OnCancel(UIEvents::EventDataBase*)
{
    Hide();
}

void RegisterDropdownClasses(managed::Image& image)
{
    namespace d = dropdown_detail;
    managed::Class* stored = UIEvents::SerializeFieldClass();
    managed::ClassBuilder<DropdownOption>(image, kUINamespace, "DropdownOption")
        .Flags(managed::kClassSerializable)
        .Field("m_Text", &DropdownOption::m_Text, managed::kFieldPrivate)
        .Field("m_Image", &DropdownOption::m_Image, managed::kFieldPrivate);
    managed::ClassBuilder<DropdownOptionList>(image, kUINamespace, "DropdownOptionList")
        .Flags(managed::kClassSerializable)
        .Field("m_Options", &DropdownOptionList::m_Options, managed::kFieldPrivate);
    managed::ClassBuilder<DropdownChangedEvent>(image, kUINamespace, "DropdownChangedEvent")
        .Parent(QuarnEngine::QuarnEventBase::StaticClass())
        .Flags(managed::kClassSerializable);
    // The row's references are stored, so a cloned row refers to its own parts.
    managed::ClassBuilder<DropdownRow> row(image, kUINamespace, "DropdownRow");
    row.Parent(QuarnEngine::RegisterManagedBehaviourClass());
    row.Field("m_Text", &DropdownRow::m_Text, managed::kFieldPrivate);
    if (stored != nullptr)
        row.FieldAttribute(stored);
    row.Field("m_Image", &DropdownRow::m_Image, managed::kFieldPrivate);
    if (stored != nullptr)
        row.FieldAttribute(stored);
    row.Field("m_RectTransform", &DropdownRow::m_RectTransform, managed::kFieldPrivate);
    if (stored != nullptr)
        row.FieldAttribute(stored);
    row.Field("m_Toggle", &DropdownRow::m_Toggle, QuarnEngine::Component::StaticClass(), managed::kFieldPrivate);
    if (stored != nullptr)
        row.FieldAttribute(stored);
    managed::ClassBuilder<d::RowListener>(image, kUINamespace, "DropdownRowListener").Method("OnValue", &d::RowListener::OnValue);
    managed::ClassBuilder<Dropdown> dropdown(image, kUINamespace, "Dropdown");
    dropdown.Parent(ControlBase::StaticClass());
    auto add = [&](const char* name, auto member) {
        dropdown.Field(name, member, managed::kFieldPrivate);
        if (stored != nullptr)
            dropdown.FieldAttribute(stored);
    };
    add("m_Template", &Dropdown::m_Template);
    add("m_CaptionText", &Dropdown::m_CaptionText);
    add("m_CaptionImage", &Dropdown::m_CaptionImage);
    add("m_ItemText", &Dropdown::m_ItemText);
    add("m_ItemImage", &Dropdown::m_ItemImage);
    add("m_Value", &Dropdown::m_Value);
    add("m_Options", &Dropdown::m_Options);
    add("m_OnValueChanged", &Dropdown::m_OnValueChanged);
    dropdown.Method("Hide", &Dropdown::Hide).Method("Show", &Dropdown::Show).Method("SetListAlpha", &Dropdown::SetListAlpha);
}
} // namespace UICore
