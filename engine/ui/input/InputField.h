#pragma once
// InputField: the UI's text entry control, one line or several. It shows its value through a
// Text graphic it drives (the part of the value that fits, masked or with the input method's
// composition), draws the caret and the selection as a mesh of its own caret object, and edits
// the value by keys (in place) or through the device keyboard, with character rules, a length
// limit, the clipboard and two events (value changed, edit ended). Main thread only.
#include <cstdint>
#include <string>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/input/ControlBase.h"
#include "engine/ui/input/InputFieldServices.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "platform/managed/Delegate.h"

namespace managed
{
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class CanvasRenderer;
class Material;
class Mesh;
class RectTransform;
class TextGenerator;
class TouchScreenKeyboard;
} // namespace QuarnEngine
namespace UIEvents
{
class InputProvider;
}

namespace UICore
{
class Graphic;
class Text;
class VertexHelper;

enum InputPreset : int32_t
{
    kPresetPlain = 0,
    kPresetAutocorrect = 1,
    kPresetWholeNumber = 2,
    kPresetDecimalNumber = 3,
    kPresetLettersAndDigits = 4,
    kPresetPersonName = 5,
    kPresetEmailAddress = 6,
    kPresetMasked = 7,
    kPresetMaskedDigits = 8,
    kPresetCustom = 9,
};

enum InputKind : int32_t
{
    kInputPlain = 0,
    kInputAutocorrect = 1,
    kInputMasked = 2,
};

enum LineMode : int32_t
{
    kLineOne = 0,
    kLineManySubmit = 1,
    kLineManyNewline = 2,
};

enum CharacterRule : int32_t
{
    kRuleAnyCharacter = 0,
    kRuleWholeNumber = 1,
    kRuleDecimalNumber = 2,
    kRuleLettersAndDigits = 3,
    kRulePersonName = 4,
    kRuleEmailAddress = 5,
};

enum KeyResult : int32_t
{
    kKeepEditing = 0,
    kFinishEditing = 1,
};

// An event with one text argument (the field's value).
class TextValueEvent : public QuarnEngine::QuarnEventBase
{
    MANAGED_OBJECT(TextValueEvent)
public:
    TextValueEvent();
    // Listeners take one string.
    void AddListener(const managed::Ref<managed::Delegate>& action);
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<QuarnEngine::EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                       managed::Method* method) override;
    void Invoke(managed::String* value);

    managed::Ref<managed::Array> m_InvokeArray;
};
class EditEndedEvent : public TextValueEvent
{
    MANAGED_OBJECT(EditEndedEvent)
public:
    EditEndedEvent() { StoreEventTypeName(); }
};
class TextChangedEvent : public TextValueEvent
{
    MANAGED_OBJECT(TextChangedEvent)
public:
    TextChangedEvent() { StoreEventTypeName(); }
};

class InputField : public ControlBase,
                   public UIEvents::ISelectedUpdateReceiver,
                   public UIEvents::IBeginDragReceiver,
                   public UIEvents::IDragReceiver,
                   public UIEvents::IEndDragReceiver,
                   public UIEvents::IPointerClickReceiver,
                   public UIEvents::ISubmitReceiver,
                   public ICanvasRebuildTarget,
                   public ILayoutSource
{
    MANAGED_OBJECT(InputField)
public:
    InputField();
    ~InputField() override;

    // ---- settings and value
    managed::Ref<managed::String> GetValue() const { return m_TextValue; }
    void SetValue(managed::String* value);
    std::u16string GetValueText() const;
    void SetValueText(const std::u16string& value);
    std::string GetValueUtf8() const;
    void SetValueUtf8(const char* value);
    managed::Ref<Text> GetTextGraphic() const { return m_TextGraphic; }
    void SetTextGraphic(Text* text);
    managed::Ref<Graphic> GetHintGraphic() const { return m_HintGraphic; }
    void SetHintGraphic(Graphic* graphic);
    int32_t GetPreset() const { return m_Preset; }
    void SetPreset(int32_t value);
    int32_t GetLineMode() const { return m_LineMode; }
    void SetLineMode(int32_t value);
    int32_t GetInputKind() const { return m_InputKind; }
    void SetInputKind(int32_t value);
    int32_t GetKeyboardKind() const { return m_KeyboardKind; }
    void SetKeyboardKind(int32_t value);
    int32_t GetCharacterRule() const { return m_CharacterRule; }
    void SetCharacterRule(int32_t value);
    char16_t GetMaskChar() const { return m_MaskChar; }
    void SetMaskChar(char16_t value);
    int32_t GetMaxLength() const { return m_MaxLength; }
    void SetMaxLength(int32_t value);
    bool HidesDeviceInput();
    void SetHideDeviceInput(bool value);
    managed::Ref<TextChangedEvent> GetOnValueChanged() const { return m_OnTextChanged; }
    void SetOnValueChanged(TextChangedEvent* value);
    managed::Ref<EditEndedEvent> GetOnEditEnded() const { return m_OnEditEnded; }
    void SetOnEditEnded(EditEndedEvent* value);
    managed::Ref<managed::Delegate> GetOnCharacterCheck() const { return m_OnCharacterCheck; }
    void SetOnCharacterCheck(managed::Delegate* value);
    QuarnEngine::Color GetCaretTint();
    void SetCaretTint(const QuarnEngine::Color& value);
    bool GetUseCaretTint() const { return m_UseCaretTint; }
    void SetUseCaretTint(bool value);
    QuarnEngine::Color GetSelectionTint() const { return m_SelectionTint; }
    void SetSelectionTint(const QuarnEngine::Color& value);
    float GetBlinkRate() const { return m_BlinkRate; }
    void SetBlinkRate(float value);
    int32_t GetCaretThickness() const { return m_CaretThickness; }
    void SetCaretThickness(int32_t value);
    bool GetReadOnly() const { return m_IsReadOnly; }
    void SetReadOnly(bool value) { m_IsReadOnly = value; }
    bool IsEditing() const { return m_IsEditing; }
    bool WasCancelled() const { return m_Cancelled; }
    bool IsMultiLine() const { return m_LineMode == kLineManySubmit || m_LineMode == kLineManyNewline; }

    // ---- caret and selection (positions count the composition's length)
    int32_t CompositionLength();
    int32_t AnchorPosition() { return m_AnchorIndex + CompositionLength(); }
    int32_t FocusPosition() { return m_FocusIndex + CompositionLength(); }
    int32_t ClampIndex(int32_t index) const;
    int32_t GetCaretPosition() { return FocusPosition(); }
    void SetCaretPosition(int32_t p);
    int32_t GetSelectionAnchor() { return AnchorPosition(); }
    int32_t GetSelectionFocus() { return FocusPosition(); }
    void SetSelectionAnchor(int32_t p);
    void SetSelectionFocus(int32_t p);
    bool HasSelection() { return AnchorPosition() != FocusPosition(); }
    void SelectWholeValue();
    std::u16string GetSelectedText();

    // ---- editing
    KeyResult ProcessKey(const InputKeyEvent& event);
    void OnSelectedUpdate(UIEvents::EventDataBase* payload) override;
    virtual void AppendText(const std::u16string& text);
    virtual void AppendCharacter(char16_t c);
    void InsertCharacter(char16_t c);
    void DeleteBackward();
    void DeleteForward();
    void DeleteSelection();
    void StepLeft(bool shift, bool word);
    void StepRight(bool shift, bool word);
    void StepLineUp(bool shift, bool toLineStart);
    void StepLineDown(bool shift, bool toLineEnd);
    void StepLineUp(bool shift) { StepLineUp(shift, true); }
    void StepLineDown(bool shift) { StepLineDown(shift, true); }
    void JumpToStart(bool shift);
    void JumpToEnd(bool shift);
    int32_t NextWordStart();
    int32_t PreviousWordStart();
    char16_t CheckCharacter(const std::u16string& text, int32_t index, char16_t c);
    bool IsAcceptedCharacter(char16_t c);
    void NotifyTextChanged();
    void NotifyEditEnded();
    void ApplyPreset();
    void ApplyLineWrap();
    // The check delegate or the rule (when either applies) on one character; `applies` tells.
    char16_t RunCharacterCheck(const std::u16string& text, int32_t index, char16_t c, bool& applies);

    // ---- line queries
    static int32_t LineOfIndex(int32_t index, QuarnEngine::TextGenerator* generator);
    static int32_t LineStartIndex(QuarnEngine::TextGenerator* generator, int32_t line);
    static int32_t LineEndIndex(QuarnEngine::TextGenerator* generator, int32_t line);
    int32_t LineUpIndex(int32_t index, bool toLineStart);
    int32_t LineDownIndex(int32_t index, bool toLineEnd);

    // ---- label, window and caret
    QuarnEngine::TextGenerator* GetLabelGenerator();
    QuarnEngine::Mesh* GetCaretMesh();
    void RefreshLabel();
    void RefreshLabelNow() { RefreshLabel(); }
    void FitWindowToIndex(int32_t index);
    int32_t IndexAtPoint(const QuarnEngine::Vector2& local);
    int32_t LineAtHeight(const QuarnEngine::Vector2& local, QuarnEngine::TextGenerator* generator);
    void MarkCaretDirty();
    void UpdateCaretGeometry();
    void SyncCaretRect();
    void RefreshCaretMaterial();
    void FillCaretMesh(QuarnEngine::Mesh* mesh);
    void BuildCaretQuad(VertexHelper* vh, const QuarnEngine::Vector2& offset);
    void BuildSelectionQuads(VertexHelper* vh, const QuarnEngine::Vector2& offset);
    void MakeCaretQuad();
    void ShowCaret();
    void StartCaretBlink();
    // One step of the blink routine (true: go on next frame).
    bool BlinkStep(int32_t& state);
    // The caret renderer's material and the text graphic's rect offset.
    managed::Ref<QuarnEngine::Material> CaretMaterial();

    // ---- ICanvasRebuildTarget
    void Rebuild(RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override;
    void OnLayoutDone() override {}
    void OnGraphicsDone() override {}
    bool IsGone() const override { return UIComponentBase::IsGone(); }
    managed::Object* GetTargetObject() override { return this; }

    // ---- ILayoutSource
    void MeasureWidth() override {}
    void MeasureHeight() override {}
    float MinWidth() override { return 0; }
    float PreferredWidth() override;
    float FlexibleWidth() override { return -1; }
    float MinHeight() override { return 0; }
    float PreferredHeight() override;
    float FlexibleHeight() override { return -1; }
    int32_t Priority() override { return 1; }

    // ---- focus, device keyboard and pointer input
    static bool DeviceKeyboardSupported();
    static bool EditsInPlace() { return !DeviceKeyboardSupported(); }
    static bool ActivatesOnSelect();
    void BeginEdit();
    void StartEditing();
    void EndEdit();
    void LateUpdate();
    void TakeKeyboardSelection();
    UIEvents::InputProvider* GetInputProvider();
    std::u16string GetCompositionText();
    void OnSelect(UIEvents::EventDataBase* payload) override;
    void OnDeselect(UIEvents::EventDataBase* payload) override;
    void OnPointerDown(UIEvents::PointerEventInfo* payload) override;
    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
    void OnSubmit(UIEvents::EventDataBase* payload) override;
    void OnBeginDrag(UIEvents::PointerEventInfo* payload) override;
    void OnDrag(UIEvents::PointerEventInfo* payload) override;
    void OnEndDrag(UIEvents::PointerEventInfo* payload) override;
    bool MayDrag(UIEvents::PointerEventInfo* payload);
    void ApplyState(UIControls::InteractionState state, bool instant) override;
    void OnEnable() override;
    void OnDisable() override;
    // One step of the drag-scroll routine (true: go on after `wait` seconds of real time).
    bool DragScrollStep(UIEvents::PointerEventInfo* payload, float& wait);
    QuarnEngine::Vector2 PointerInText(UIEvents::PointerEventInfo* payload, bool* inside);
    // Obsolete: "This function is no longer used. Please use
    // RectTransformUtility.ScreenPointToLocalPointInRectangle() instead."
    QuarnEngine::Vector2 ScreenPointToLocal(const QuarnEngine::Vector2& screen);

    // ---- serialized
    managed::Ref<Text> m_TextGraphic;
    managed::Ref<Graphic> m_HintGraphic;
    int32_t m_Preset = kPresetPlain;
    int32_t m_InputKind = kInputPlain;
    char16_t m_MaskChar = u'*';
    int32_t m_KeyboardKind = 0;
    int32_t m_LineMode = kLineOne;
    bool m_HideDeviceInput = false;
    int32_t m_CharacterRule = kRuleAnyCharacter;
    int32_t m_MaxLength = 0;
    managed::Ref<EditEndedEvent> m_OnEditEnded;
    managed::Ref<TextChangedEvent> m_OnTextChanged;
    managed::Ref<managed::Delegate> m_OnCharacterCheck;
    QuarnEngine::Color m_CaretTint = QuarnEngine::Color(50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f);
    bool m_UseCaretTint = false;
    QuarnEngine::Color m_SelectionTint = QuarnEngine::Color(168.0f / 255.0f, 206.0f / 255.0f, 1.0f, 192.0f / 255.0f);
    managed::Ref<managed::String> m_TextValue;
    float m_BlinkRate = 0.85f;
    int32_t m_CaretThickness = 1;
    bool m_IsReadOnly = false;

    // ---- run time
    managed::Ref<QuarnEngine::TouchScreenKeyboard> m_DeviceKeyboard;
    int32_t m_AnchorIndex = 0;
    int32_t m_FocusIndex = 0;
    managed::Ref<QuarnEngine::RectTransform> m_CaretRect;
    QuarnEngine::UIVertex m_CaretQuad[4];
    bool m_HasCaretQuad = false;
    managed::Ref<QuarnEngine::TextGenerator> m_LabelGenerator;
    managed::Ref<QuarnEngine::CanvasRenderer> m_CaretRenderer;
    bool m_InLabelUpdate = false;
    managed::Ref<QuarnEngine::Mesh> m_CaretMesh;
    bool m_IsEditing = false;
    bool m_ActivatePending = false;
    bool m_DragActive = false;
    bool m_DragOutside = false;
    bool m_CaretShown = false;
    managed::Ref<managed::Object> m_BlinkRoutine;
    float m_BlinkStart = 0;
    int32_t m_WindowStart = 0;
    int32_t m_WindowEnd = 0;
    managed::Ref<managed::Object> m_DragRoutine;
    managed::Ref<managed::String> m_TextAtFocus;
    bool m_Cancelled = false;
    bool m_FocusTransitionShown = false;
    // The three listeners on the text graphic (made once per field).
    managed::Ref<managed::Delegate> m_CaretDirtyListener;
    managed::Ref<managed::Delegate> m_LabelListener;
    managed::Ref<managed::Delegate> m_MaterialListener;

    static const char16_t s_WordSeparators[6];
    static const char* const kCaretSuffix;
    static const char* const kSelectAllCommand;
    static const char* const kKeyboardKindWarning;
    static const char* const kEmailPunctuation;

private:
    void AddGraphicListeners();
    void RemoveGraphicListeners();
    void SetBothIndices(int32_t p);
    void StoreValue(const std::u16string& value);
};

// The field's members and the text's as internal calls (for the Lua wrappers), and the classes.
void RegisterInputFieldClasses(managed::Image& image);
} // namespace UICore
