// The managed GUI classes' records in "QuarnEngine.dll" and the native GUI's managed hooks.
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/imgui/scripting/TextFieldEditor.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace imguiregistration_detail
{
// The hooks run inside the native dispatch: a managed exception ends at this edge, logged
// against the behaviour of the pass.
template <typename F>
void Guarded(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        LogManagedException(thrown.exception.Get(), GUIUtility::passInstanceId, "");
    }
}

void HookTakeCapture()
{
    Guarded([] { GUIUtility::TakeCapture(); });
}
void HookRemoveCapture()
{
    Guarded([] { GUIUtility::RemoveCapture(); });
}
void HookMakeMasterEventCurrent(int32_t display)
{
    Guarded([&] { Event::Internal_MakeMasterEventCurrent(display); });
}
void HookBeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutType)
{
    Guarded([&] { GUIUtility::BeginGUI(skinMode, instanceID, layoutType); });
}
void HookEndGUI(int32_t layoutType)
{
    Guarded([&] { GUIUtility::EndGUI(layoutType); });
}
bool HookEndGUIFromException(ScriptingExceptionPtr exception)
{
    bool exit = false;
    Guarded([&] { exit = GUIUtility::EndGUIFromException(exception); });
    return exit;
}
ScriptingClassPtr HookStyleClass()
{
    return GUIStyle::StaticClass();
}
ScriptingClassPtr HookSkinClass()
{
    return GUISkin::StaticClass();
}

managed::Ref<managed::Object> Former(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<FormerlySerializedAsAttribute>(text.Get()).Get());
}
} // namespace imguiregistration_detail

void RegisterIMGUIScriptingClasses(managed::Image& image)
{
    namespace d = imguiregistration_detail;
    static bool done = false;
    if (done)
        return;
    done = true;
    using managed::ClassBuilder;
    const managed::CorlibClasses& corlib = managed::Corlib();

    ClassBuilder<Event>(image, "QuarnEngine", "Event")
        .Field("m_Ptr", &Event::m_Ptr, corlib.intPtr, managed::kFieldPrivate)
        .Method("get_type", &Event::get_type)
        .Method("set_type", &Event::set_type)
        .Method("get_rawType", &Event::get_rawType)
        .Method("get_modifiers", &Event::get_modifiers)
        .Method("set_modifiers", &Event::set_modifiers)
        .Method("get_keyCode", &Event::get_keyCode)
        .Method("set_keyCode", &Event::set_keyCode)
        .Method("get_character", &Event::get_character)
        .Method("get_clickCount", &Event::get_clickCount)
        .Method("get_commandName", &Event::get_commandName)
        .Method("get_mousePosition", &Event::get_mousePosition)
        .Method("get_delta", &Event::get_delta)
        .Method("get_isKey", &Event::get_isKey)
        .Method("get_isMouse", &Event::get_isMouse)
        .Method("get_shift", &Event::get_shift)
        .Method("get_alt", &Event::get_alt)
        .Method("GetTypeForControl", &Event::GetTypeForControl)
        .Method("Use", &Event::Use)
        .Method("get_current", &Event::get_current, managed::kMethodPublic | managed::kMethodStatic)
        .Method("KeyboardEvent", &Event::KeyboardEvent, managed::kMethodPublic | managed::kMethodStatic)
        .Method("Internal_MakeMasterEventCurrent", &Event::Internal_MakeMasterEventCurrent,
                managed::kMethodPrivate | managed::kMethodStatic)
        .Constructor<>()
        .Constructor<int32_t>();

    ClassBuilder<GUIStyleState>(image, "QuarnEngine", "GUIStyleState")
        .Field("m_Ptr", &GUIStyleState::m_Ptr, corlib.intPtr, managed::kFieldPrivate)
        .Field("m_SourceStyle", &GUIStyleState::m_SourceStyle, corlib.intPtr, managed::kFieldPrivate)
        .Field("m_Background", &GUIStyleState::m_Background, managed::kFieldPrivate)
        .Method("get_background", &GUIStyleState::get_background)
        .Method("set_background", &GUIStyleState::set_background)
        .Method("set_textColor", &GUIStyleState::set_textColor)
        .Constructor<>();

    ClassBuilder<GUIStyle>(image, "QuarnEngine", "GUIStyle")
        .Field("m_Ptr", &GUIStyle::m_Ptr, corlib.intPtr, managed::kFieldPrivate)
        .StaticField("showKeyboardFocus", &GUIStyle::showKeyboardFocus)
        .Method("InternalOnAfterDeserialize", &GUIStyle::InternalOnAfterDeserialize, managed::kMethodPrivate)
        .Method("get_normal", &GUIStyle::get_normal)
        .Method("get_hover", &GUIStyle::get_hover)
        .Method("get_active", &GUIStyle::get_active)
        .Method("get_onNormal", &GUIStyle::get_onNormal)
        .Method("get_border", &GUIStyle::get_border)
        .Method("get_margin", &GUIStyle::get_margin)
        .Method("get_padding", &GUIStyle::get_padding)
        .Method("get_overflow", &GUIStyle::get_overflow)
        .Method("get_name", &GUIStyle::get_name)
        .Method("set_name", &GUIStyle::set_name)
        .Method("get_font", &GUIStyle::get_font)
        .Method("set_font", &GUIStyle::set_font)
        .Method("get_lineHeight", &GUIStyle::get_lineHeight)
        .Method("get_fontSize", &GUIStyle::get_fontSize)
        .Method("set_fontSize", &GUIStyle::set_fontSize)
        .Method("get_alignment", &GUIStyle::get_alignment)
        .Method("set_alignment", &GUIStyle::set_alignment)
        .Method("get_wordWrap", &GUIStyle::get_wordWrap)
        .Method("set_wordWrap", &GUIStyle::set_wordWrap)
        .Method("get_fixedWidth", &GUIStyle::get_fixedWidth)
        .Method("set_fixedWidth", &GUIStyle::set_fixedWidth)
        .Method("get_fixedHeight", &GUIStyle::get_fixedHeight)
        .Method("set_fixedHeight", &GUIStyle::set_fixedHeight)
        .Method("get_stretchWidth", &GUIStyle::get_stretchWidth)
        .Method("set_stretchWidth", &GUIStyle::set_stretchWidth)
        .Method("get_stretchHeight", &GUIStyle::get_stretchHeight)
        .Method("set_stretchHeight", &GUIStyle::set_stretchHeight)
        .Method("CalcSize", &GUIStyle::CalcSize)
        .Method("CalcHeight", &GUIStyle::CalcHeight)
        .Method("CalcScreenSize", &GUIStyle::CalcScreenSize)
        .Method("get_isHeightDependantOnWidth", &GUIStyle::get_isHeightDependantOnWidth)
        .Method("get_none", &GUIStyle::none, managed::kMethodPublic | managed::kMethodStatic)
        .Method("op_Implicit", &GUIStyle::FromName, managed::kMethodPublic | managed::kMethodStatic)
        .Constructor<>();

    ClassBuilder<GUIContent>(image, "QuarnEngine", "GUIContent")
        .Field("m_Text", &GUIContent::m_Text, managed::kFieldPrivate)
        .Field("m_Image", &GUIContent::m_Image, managed::kFieldPrivate)
        .Field("m_Tooltip", &GUIContent::m_Tooltip, managed::kFieldPrivate)
        .Method("get_text", &GUIContent::get_text)
        .Method("set_text", &GUIContent::set_text)
        .Method("get_image", &GUIContent::get_image)
        .Method("set_image", &GUIContent::set_image)
        .Method("get_tooltip", &GUIContent::get_tooltip)
        .Method("set_tooltip", &GUIContent::set_tooltip)
        .Method("get_none", &GUIContent::none, managed::kMethodPublic | managed::kMethodStatic)
        .Method("ClearStaticCache", &GUIContent::ClearStaticCache, managed::kMethodPrivate | managed::kMethodStatic)
        .Constructor<>()
        .Constructor<managed::String*>()
        .Constructor<managed::String*, Texture*, managed::String*>();

    // The stored fields are private ones marked for serialization.
    managed::Class* serializeField = image.FindClass("QuarnEngine", "SerializeField");
    auto stored = [&](auto& builder) -> decltype(builder) {
        if (serializeField != nullptr)
            builder.FieldAttribute(serializeField);
        return builder;
    };
    ClassBuilder<GUISettings> settings(image, "QuarnEngine", "GUISettings");
    settings.Flags(managed::kClassSerializable);
    stored(settings.Field("m_DoubleClickSelectsWord", &GUISettings::m_DoubleClickSelectsWord, managed::kFieldPrivate));
    stored(settings.Field("m_TripleClickSelectsLine", &GUISettings::m_TripleClickSelectsLine, managed::kFieldPrivate));
    stored(settings.Field("m_CursorColor", &GUISettings::m_CursorColor, managed::kFieldPrivate));
    stored(settings.Field("m_CursorFlashSpeed", &GUISettings::m_CursorFlashSpeed, managed::kFieldPrivate));
    stored(settings.Field("m_SelectionColor", &GUISettings::m_SelectionColor, managed::kFieldPrivate))
        .Method("get_cursorColor", &GUISettings::get_cursorColor)
        .Method("get_cursorFlashSpeed", &GUISettings::get_cursorFlashSpeed)
        .Method("get_selectionColor", &GUISettings::get_selectionColor)
        .Constructor<>();

    ClassBuilder<GUISkin> skin(image, "QuarnEngine", "GUISkin");
    skin.Parent(RegisterScriptableObjectClass());
    stored(skin.Field("m_Font", &GUISkin::m_Font, managed::kFieldPrivate));
    static const char* const kSlotFields[GUISkin::kSlotCount] = {
        "m_box",
        "m_button",
        "m_toggle",
        "m_label",
        "m_textField",
        "m_textArea",
        "m_window",
        "m_horizontalSlider",
        "m_horizontalSliderThumb",
        "m_verticalSlider",
        "m_verticalSliderThumb",
        "m_horizontalScrollbar",
        "m_horizontalScrollbarThumb",
        "m_horizontalScrollbarLeftButton",
        "m_horizontalScrollbarRightButton",
        "m_verticalScrollbar",
        "m_verticalScrollbarThumb",
        "m_verticalScrollbarUpButton",
        "m_verticalScrollbarDownButton",
        "m_ScrollView",
    };
    for (int32_t i = 0; i < GUISkin::kSlotCount; ++i)
    {
        managed::CreateField(skin.Get(), kSlotFields[i], GUIStyle::StaticClass(),
                             managed::detail::MemberOffset(&GUISkin::m_Slots) + int32_t(sizeof(managed::Ref<GUIStyle>)) * i,
                             managed::kFieldPrivate);
        stored(skin);
    }
    managed::Class* styleArray = GUIStyle::StaticClass()->GetArrayClass();
    skin.Field("customStyles", &GUISkin::m_CustomStyles, styleArray, managed::kFieldPublic)
        .FieldAttributeInstance(d::Former("m_CustomStyles"));
    stored(skin.Field("m_Settings", &GUISkin::m_Settings, managed::kFieldPrivate))
        .Method("OnEnable", &GUISkin::OnEnable, managed::kMethodPrivate)
        .Method("get_font", &GUISkin::get_font)
        .Method("set_font", &GUISkin::set_font)
        .Method("get_box", &GUISkin::get_box)
        .Method("get_button", &GUISkin::get_button)
        .Method("get_toggle", &GUISkin::get_toggle)
        .Method("get_label", &GUISkin::get_label)
        .Method("get_customStyles", &GUISkin::get_customStyles)
        .Method("set_customStyles", &GUISkin::set_customStyles)
        .Method("get_settings", &GUISkin::get_settings)
        .Method("FindStyle", &GUISkin::FindStyle)
        .Method("GetStyle", &GUISkin::GetStyle)
        .Method("MakeCurrent", &GUISkin::MakeCurrent)
        .Method("Apply", &GUISkin::Apply)
        .Constructor<>();

    ClassBuilder<LayoutOption>(image, "QuarnEngine", "GUILayoutOption")
        .Field("type", &LayoutOption::type, managed::kFieldPublic)
        .Field("value", &LayoutOption::value, managed::kFieldPublic);
    ClassBuilder<LayoutEntry>(image, "QuarnEngine", "GUILayoutEntry")
        .Field("minWidth", &LayoutEntry::minWidth)
        .Field("maxWidth", &LayoutEntry::maxWidth)
        .Field("minHeight", &LayoutEntry::minHeight)
        .Field("maxHeight", &LayoutEntry::maxHeight)
        .Field("rect", &LayoutEntry::rect)
        .Field("stretchWidth", &LayoutEntry::stretchWidth)
        .Field("stretchHeight", &LayoutEntry::stretchHeight)
        .Field("m_Style", &LayoutEntry::m_Style, managed::kFieldPrivate)
        .StaticField("indent", &LayoutEntry::indent, managed::kFieldPublic);
    ClassBuilder<WordWrapEntry>(image, "QuarnEngine", "GUIWordWrapSizer")
        .Parent(LayoutEntry::StaticClass())
        .Field("m_Content", &WordWrapEntry::m_Content, managed::kFieldPrivate)
        .Field("m_ForcedMinHeight", &WordWrapEntry::m_ForcedMinHeight, managed::kFieldPrivate)
        .Field("m_ForcedMaxHeight", &WordWrapEntry::m_ForcedMaxHeight, managed::kFieldPrivate);

    ClassBuilder<LayoutGroupEntry>(image, "QuarnEngine", "GUILayoutGroup")
        .Parent(LayoutEntry::StaticClass())
        .Field("isVertical", &LayoutGroupEntry::isVertical, managed::kFieldPublic)
        .Field("resetCoords", &LayoutGroupEntry::resetCoords, managed::kFieldPublic)
        .Field("spacing", &LayoutGroupEntry::spacing, managed::kFieldPublic)
        .Field("windowID", &LayoutGroupEntry::windowId, managed::kFieldPublic)
        .Field("m_Cursor", &LayoutGroupEntry::cursor, managed::kFieldPrivate)
        .Field("m_StretchableCountX", &LayoutGroupEntry::stretchCountX, managed::kFieldPrivate)
        .Field("m_StretchableCountY", &LayoutGroupEntry::stretchCountY, managed::kFieldPrivate)
        .Field("m_UserSpecifiedWidth", &LayoutGroupEntry::widthOptionGiven, managed::kFieldPrivate)
        .Field("m_UserSpecifiedHeight", &LayoutGroupEntry::heightOptionGiven, managed::kFieldPrivate)
        .Field("m_ChildMinWidth", &LayoutGroupEntry::childMinWidth, managed::kFieldPrivate)
        .Field("m_ChildMaxWidth", &LayoutGroupEntry::childMaxWidth, managed::kFieldPrivate)
        .Field("m_ChildMinHeight", &LayoutGroupEntry::childMinHeight, managed::kFieldPrivate)
        .Field("m_ChildMaxHeight", &LayoutGroupEntry::childMaxHeight, managed::kFieldPrivate)
        .Field("m_Margin", &LayoutGroupEntry::ownMargin, managed::kFieldPrivate)
        .Constructor<>();
    ClassBuilder<ScrollGroupEntry>(image, "QuarnEngine", "GUIScrollGroup")
        .Parent(LayoutGroupEntry::StaticClass())
        .Field("calcMinWidth", &ScrollGroupEntry::calcMinWidth, managed::kFieldPublic)
        .Field("calcMaxWidth", &ScrollGroupEntry::calcMaxWidth, managed::kFieldPublic)
        .Field("calcMinHeight", &ScrollGroupEntry::calcMinHeight, managed::kFieldPublic)
        .Field("calcMaxHeight", &ScrollGroupEntry::calcMaxHeight, managed::kFieldPublic)
        .Field("clientWidth", &ScrollGroupEntry::clientWidth, managed::kFieldPublic)
        .Field("clientHeight", &ScrollGroupEntry::clientHeight, managed::kFieldPublic)
        .Field("allowHorizontalScroll", &ScrollGroupEntry::allowHorizontalScroll, managed::kFieldPublic)
        .Field("allowVerticalScroll", &ScrollGroupEntry::allowVerticalScroll, managed::kFieldPublic)
        .Field("needsHorizontalScrollbar", &ScrollGroupEntry::needsHorizontalScrollbar, managed::kFieldPublic)
        .Field("needsVerticalScrollbar", &ScrollGroupEntry::needsVerticalScrollbar, managed::kFieldPublic)
        .Field("horizontalScrollbar", &ScrollGroupEntry::horizontalScrollbar, managed::kFieldPublic)
        .Field("verticalScrollbar", &ScrollGroupEntry::verticalScrollbar, managed::kFieldPublic)
        .Constructor<>();
    ClassBuilder<LayoutCache>(image, "QuarnEngine", "LayoutCache")
        .Field("topLevel", &LayoutCache::topLevel, managed::kFieldPrivate)
        .Field("layoutGroups", &LayoutCache::layoutGroups, managed::kFieldPrivate)
        .Field("windows", &LayoutCache::windows, managed::kFieldPrivate)
        .Constructor<>();

    ClassBuilder<SliderState>(image, "QuarnEngine", "SliderState")
        .Field("grabPosition", &SliderState::grabPosition, managed::kFieldPublic)
        .Field("grabValue", &SliderState::grabValue, managed::kFieldPublic)
        .Field("dragging", &SliderState::dragging, managed::kFieldPublic)
        .Constructor<>();

    ClassBuilder<ScrollViewRecord>(image, "QuarnEngine", "ScrollViewState")
        .Field("position", &ScrollViewRecord::position, managed::kFieldPublic)
        .Field("visibleRect", &ScrollViewRecord::visibleRect, managed::kFieldPublic)
        .Field("viewRect", &ScrollViewRecord::viewRect, managed::kFieldPublic)
        .Field("scrollPosition", &ScrollViewRecord::scrollPosition, managed::kFieldPublic)
        .Field("apply", &ScrollViewRecord::apply, managed::kFieldPublic)
        .Constructor<>();

    RegisterTextFieldEditorClass(image);

    (void)GuiPassAbortException::StaticClass();
    SetManagedGUIStyleClass(GUIStyle::StaticClass());
    InstallIMGUIManagedHooks();
}

void InstallIMGUIManagedHooks()
{
    namespace d = imguiregistration_detail;
    IMGUIManagedHooks& hooks = GetIMGUIManagedHooks();
    hooks.takeCapture = &d::HookTakeCapture;
    hooks.removeCapture = &d::HookRemoveCapture;
    hooks.makeMasterEventCurrent = &d::HookMakeMasterEventCurrent;
    hooks.beginGUI = &d::HookBeginGUI;
    hooks.endGUI = &d::HookEndGUI;
    hooks.endGUIFromException = &d::HookEndGUIFromException;
    hooks.getGUIStyleClass = &d::HookStyleClass;
    hooks.getGUISkinClass = &d::HookSkinClass;
    GUILayoutHooks& layout = GetGUILayoutHooks();
    layout.begin = &GUILayoutUtility::Begin;
    layout.layoutPass = &GUILayoutUtility::LayoutPass;
    layout.layoutToScreen = &GUILayoutUtility::LayoutToScreen;
    layout.selectCache = [](int32_t id, bool isWindow) { (void)GUILayoutUtility::SelectCache(id, isWindow); };
}
} // namespace QuarnEngine
