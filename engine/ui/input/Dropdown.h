#pragma once
// Dropdown: a control that shows the current option (text and sprite) in a caption and, on click
// or submit, opens a list built as a clone of its template: sized to its rows, flipped to stay in
// the canvas, drawn through its own canvas above everything, faded in, and backed by a blocker
// over the whole canvas that closes it when clicked. Choosing a row sets the value and closes the
// list. The rows' toggles and the blocker's button belong to the controls library, reached
// through DropdownControlHooks (the controls library's Toggle and Button; tests replace them). Main
// thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/ControlBase.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"

namespace managed
{
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class Canvas;
class RectTransform;
class Transform;
} // namespace QuarnEngine

namespace UICore
{
class Text;
class Image;
class Dropdown;

// What the drop-down needs of the toggle and button controls.
struct DropdownControlHooks
{
    managed::Class* (*toggleClass)() = nullptr;
    bool (*getIsOn)(managed::Object* toggle) = nullptr;
    // Through the toggle's public setter (it notifies).
    void (*setIsOn)(managed::Object* toggle, bool on) = nullptr;
    // The listener takes one bool.
    void (*addValueListener)(managed::Object* toggle, managed::Delegate* listener) = nullptr;
    // previous: Manual, down = right = next; next: Manual, left = up = previous. The links name
    // the rows both ways: a destroyed selectable lets its links go (the controls' Selectable does).
    void (*linkNavigation)(managed::Object* previous, managed::Object* next) = nullptr;
    void (*selectThis)(managed::Object* selectable) = nullptr;
    managed::Class* (*buttonClass)() = nullptr;
    // The listener takes no argument.
    void (*addClickListener)(managed::Object* button, managed::Delegate* listener) = nullptr;
};
DropdownControlHooks& GetDropdownControlHooks();

class DropdownOption : public managed::Object
{
    MANAGED_OBJECT(DropdownOption)
public:
    DropdownOption() = default;
    DropdownOption(managed::String* text, QuarnEngine::Object* image) : m_Text(text), m_Image(image) {}
    managed::Ref<managed::String> m_Text;
    managed::Ref<QuarnEngine::Object> m_Image;
};

class DropdownOptionList : public managed::Object
{
    MANAGED_OBJECT(DropdownOptionList)
public:
    typedef managed::List<managed::Ref<DropdownOption>> OptionList;
    DropdownOptionList();
    managed::Ref<OptionList> m_Options;
};

// An event with one 32-bit integer argument.
class DropdownChangedEvent : public QuarnEngine::QuarnEventBase
{
    MANAGED_OBJECT(DropdownChangedEvent)
public:
    DropdownChangedEvent();
    void AddListener(const managed::Ref<managed::Delegate>& action);
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<QuarnEngine::EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                       managed::Method* method) override;
    void Invoke(int32_t value);
    managed::Ref<managed::Array> m_InvokeArray;
};

class DropdownRow : public QuarnEngine::ManagedBehaviour,
                    public UIEvents::IPointerEnterReceiver,
                    public UIEvents::ICancelReceiver
{
    MANAGED_OBJECT(DropdownRow)
public:
    void OnPointerEnter(UIEvents::PointerEventInfo* payload) override;
    void OnCancel(UIEvents::EventDataBase* payload) override;

    managed::Ref<Text> m_Text;
    managed::Ref<Image> m_Image;
    managed::Ref<QuarnEngine::RectTransform> m_RectTransform;
    managed::Ref<managed::Object> m_Toggle;
};

class Dropdown : public ControlBase,
                 public UIEvents::IPointerClickReceiver,
                 public UIEvents::ISubmitReceiver,
                 public UIEvents::ICancelReceiver
{
    MANAGED_OBJECT(Dropdown)
public:
    Dropdown();
    ~Dropdown() override;

    managed::Ref<QuarnEngine::RectTransform> GetTemplate() const { return m_Template; }
    void SetTemplate(QuarnEngine::RectTransform* value);
    managed::Ref<Text> GetCaptionText() const { return m_CaptionText; }
    void SetCaptionText(Text* value);
    managed::Ref<Image> GetCaptionImage() const { return m_CaptionImage; }
    void SetCaptionImage(Image* value);
    managed::Ref<Text> GetItemText() const { return m_ItemText; }
    void SetItemText(Text* value);
    managed::Ref<Image> GetItemImage() const { return m_ItemImage; }
    void SetItemImage(Image* value);
    DropdownOptionList::OptionList* GetOptions();
    void SetOptions(DropdownOptionList::OptionList* options);
    managed::Ref<DropdownChangedEvent> GetOnValueChanged() const { return m_OnValueChanged; }
    void SetOnValueChanged(DropdownChangedEvent* value) { m_OnValueChanged = value; }
    int32_t GetValue() const { return m_Value; }
    void SetValue(int32_t value);

    void RefreshShownValue();
    void AddOptions(const std::vector<managed::Ref<DropdownOption>>& options);
    void AddTextOptions(const std::vector<std::string>& texts);
    void AddSpriteOptions(const std::vector<managed::Ref<QuarnEngine::Object>>& sprites);
    void ClearOptions();
    void Show();
    void Hide();
    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
    void OnSubmit(UIEvents::EventDataBase* payload) override;
    void OnCancel(UIEvents::EventDataBase* payload) override;
    void Awake() override;

    virtual managed::Ref<QuarnEngine::GameObject> CreateBlocker(QuarnEngine::Canvas* canvas);
    virtual void DestroyBlocker(QuarnEngine::GameObject* blocker);
    virtual managed::Ref<QuarnEngine::GameObject> CreateList(QuarnEngine::GameObject* templateObject);
    virtual void DestroyList(QuarnEngine::GameObject* list);
    virtual managed::Ref<DropdownRow> CreateRow(DropdownRow* rowTemplate);
    virtual void DestroyRow(DropdownRow*) {}

    void SetupTemplate();
    managed::Ref<DropdownRow> AddRow(DropdownOption* option, DropdownRow* rowTemplate);
    void FadeList(float duration, float start, float end);
    void FadeList(float duration, float end);
    void SetListAlpha(float alpha);
    void SelectRowOf(managed::Object* toggle);
    // One step of the delayed destroy (true: wait the delay first).
    void FinishHide();
    managed::Ref<DropdownOption> CurrentOption();

    managed::Ref<QuarnEngine::RectTransform> m_Template;
    managed::Ref<Text> m_CaptionText;
    managed::Ref<Image> m_CaptionImage;
    managed::Ref<Text> m_ItemText;
    managed::Ref<Image> m_ItemImage;
    int32_t m_Value = 0;
    managed::Ref<DropdownOptionList> m_Options;
    managed::Ref<DropdownChangedEvent> m_OnValueChanged;
    managed::Ref<QuarnEngine::GameObject> m_List;
    managed::Ref<QuarnEngine::GameObject> m_Blocker;
    std::vector<managed::Ref<DropdownRow>> m_Rows;
    TweenDriver<FloatTween> m_AlphaTween;
    bool m_TemplateValid = false;
    // Made once: the fade's listener and the blocker's.
    managed::Ref<managed::Delegate> m_AlphaListener;

    static managed::Ref<DropdownOption> s_EmptyOption;
    static const char* const kListName;
    static const char* const kBlockerName;
    static const char* const kRowPrefix;
    static const char* const kRowSeparator;
    static const int32_t kListSortingOrder = 30000;
};

void RegisterDropdownClasses(managed::Image& image);
} // namespace UICore
