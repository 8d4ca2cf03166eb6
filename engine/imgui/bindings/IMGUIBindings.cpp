// Internal calls of the GUI classes. Instance calls find their native record through the
// managed object's pointer field and raise NullReferenceException "GetRef" without one; content
// arguments are converted into the scratch content records.
#include "engine/imgui/bindings/IMGUIBindings.h"

#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIMaterials.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/text/fonts/Font.h"
#include "engine/ui/input/InputFieldServices.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace imguibindings_detail
{
typedef managed::Object MObj;

GUIContentRecord g_Content;
GUIContentRecord g_PrefixContent;

static_assert(sizeof(QuarnEngine::Rect) == sizeof(Rectf), "Rect layout");
static_assert(sizeof(QuarnEngine::Vector2) == sizeof(Vector2f), "Vector2 layout");
static_assert(sizeof(QuarnEngine::Color) == sizeof(ColorRGBAf), "Color layout");
static_assert(sizeof(QuarnEngine::Matrix4x4) == sizeof(Matrix4x4f), "Matrix4x4 layout");

Rectf RectOf(const QuarnEngine::Rect* r)
{
    return r != nullptr ? Rectf(r->m_XMin, r->m_YMin, r->m_Width, r->m_Height) : Rectf();
}
void OutRect(const Rectf& r, QuarnEngine::Rect* out)
{
    if (out != nullptr)
        *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
Vector2f VectorOf(const QuarnEngine::Vector2* v)
{
    return v != nullptr ? Vector2f(v->x, v->y) : Vector2f(0, 0);
}
void OutVector(const Vector2f& v, QuarnEngine::Vector2* out)
{
    if (out != nullptr)
    {
        out->x = v.x;
        out->y = v.y;
    }
}
ColorRGBAf ColorOf(const QuarnEngine::Color* c)
{
    return c != nullptr ? ColorRGBAf(c->r, c->g, c->b, c->a) : ColorRGBAf(0, 0, 0, 0);
}
void OutColor(const ColorRGBAf& c, QuarnEngine::Color* out)
{
    if (out != nullptr)
        std::memcpy(out, &c, sizeof(c));
}

template <typename Handle>
void* PointerOf(MObj* self)
{
    Handle* handle = ScriptingObjectAs<Handle>(self);
    return handle != nullptr ? handle->m_Ptr : nullptr;
}
GUIEventRecord& EventRef(MObj* self)
{
    void* p = PointerOf<QuarnEngine::Event>(self);
    if (p == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return *static_cast<GUIEventRecord*>(p);
}
GUIStyle& StyleRef(MObj* self)
{
    void* p = PointerOf<QuarnEngine::GUIStyle>(self);
    if (p == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return *static_cast<GUIStyle*>(p);
}
GUIStyleState& StateRef(MObj* self)
{
    void* p = PointerOf<QuarnEngine::GUIStyleState>(self);
    if (p == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return *static_cast<GUIStyleState*>(p);
}
GUIStyle& StylePtr(intptr_t style)
{
    if (style == 0)
        managed::RaiseNullReferenceException("GetRef");
    return *reinterpret_cast<GUIStyle*>(style);
}
// The state of the record's display (display 0 when the record carries an invalid one).
DisplayGUIState& StateOf(const GUIEventRecord& record)
{
    return GetGUIState(IsValidGUIDisplay(record.displayIndex) ? record.displayIndex : 0);
}

void CopyString(const managed::String* s, std::vector<uint16_t>& out)
{
    out.clear();
    if (s != nullptr)
        out.assign(reinterpret_cast<const uint16_t*>(s->GetChars()),
                   reinterpret_cast<const uint16_t*>(s->GetChars()) + s->GetLength());
}
int32_t InstanceIDOf(MObj* object)
{
    const ::Object* native = object != nullptr ? static_cast<const ::Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr ? native->GetInstanceID() : 0;
}
const GUIContentRecord& Convert(MObj* managedContent, GUIContentRecord& scratch)
{
    if (managedContent == nullptr)
    {
        WarningString("GUIContent is null. Use GUIContent.none.");
        scratch.Clear();
        return scratch;
    }
    QuarnEngine::GUIContent* c = static_cast<QuarnEngine::GUIContent*>(managedContent);
    CopyString(c->m_Text.Get(), scratch.text);
    CopyString(c->m_Tooltip.Get(), scratch.tooltip);
    scratch.image = InstanceIDOf(c->m_Image.Get());
    return scratch;
}
const GUIContentRecord& Content(MObj* managedContent)
{
    return Convert(managedContent, g_Content);
}
MObj* Wrap(::Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}
managed::String* NewString(const char* utf8)
{
    return managed::KeepLocal(managed::String::NewUTF8(utf8 != nullptr ? utf8 : ""));
}

// ---- Event

void EventCleanup(MObj* self);
void EventInit(MObj* self, int32_t displayIndex)
{
    if (!IsValidGUIDisplay(displayIndex))
        RaiseArgumentException("Invalid display index %d", int(displayIndex));
    // A second Init replaces the record the constructor made.
    EventCleanup(self);
    static_cast<QuarnEngine::Event*>(self)->m_Ptr = QUARN_NEW(GUIEventRecord, kMemEditorGui)(displayIndex);
}
void EventCleanup(MObj* self)
{
    QuarnEngine::Event* e = static_cast<QuarnEngine::Event*>(self);
    GUIEventRecord* record = static_cast<GUIEventRecord*>(e->m_Ptr);
    e->m_Ptr = nullptr;
    if (record == nullptr)
        return;
    // A state whose current event this was must not keep the freed pointer.
    for (int32_t d = 0; d < kGUIDisplayCount && GUIStatesExist(); ++d)
        if (GetGUIState(d).currentEvent == record)
        {
            GetGUIState(d).currentEvent = nullptr;
            GetGUIState(d).ownsCurrentEvent = 0;
        }
    QUARN_DELETE(record, kMemEditorGui);
}
int32_t EventGetRawType(MObj* self)
{
    return EventRef(self).type;
}
int32_t EventGetType(MObj* self)
{
    const GUIEventRecord& r = EventRef(self);
    return FilterEventType(StateOf(r), r);
}
void EventSetType(MObj* self, int32_t type)
{
    EventRef(self).type = type;
}
int32_t EventGetTypeForControl(MObj* self, int32_t controlID)
{
    const GUIEventRecord& r = EventRef(self);
    return GetEventTypeForControl(StateOf(r), r, controlID);
}
void EventGetMousePosition(MObj* self, QuarnEngine::Vector2* out)
{
    OutVector(EventRef(self).mousePosition, out);
}
void EventGetMouseDelta(MObj* self, QuarnEngine::Vector2* out)
{
    OutVector(EventRef(self).delta, out);
}
int32_t EventGetModifiers(MObj* self)
{
    return EventRef(self).modifiers;
}
void EventSetModifiers(MObj* self, int32_t v)
{
    EventRef(self).modifiers = v;
}
int32_t EventGetClickCount(MObj* self)
{
    return EventRef(self).clickCount;
}
char16_t EventGetCharacter(MObj* self)
{
    return char16_t(EventRef(self).character);
}
void EventSetCharacter(MObj* self, char16_t c)
{
    EventRef(self).character = uint16_t(c);
}
managed::String* EventGetCommandName(MObj* self)
{
    return NewString(EventRef(self).GetCommandName());
}
int32_t EventGetKeyCode(MObj* self)
{
    return EventRef(self).keyCode;
}
void EventSetKeyCode(MObj* self, int32_t v)
{
    EventRef(self).keyCode = uint16_t(v);
}
void EventSetNativeEvent(intptr_t record)
{
    GUIEventRecord* r = reinterpret_cast<GUIEventRecord*>(record);
    if (r == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    SetCurrentEvent(StateOf(*r), r);
}
void EventSetDisplayIndex(MObj* self, int32_t display)
{
    GUIEventRecord& r = EventRef(self);
    // The index picks per-display state: outside 0-7 it is refused and the record unchanged.
    if (!IsValidGUIDisplay(display))
        RaiseArgumentException("Invalid display index %d", int(display));
    r.displayIndex = display;
}
void EventUse(MObj* self)
{
    EventRef(self).type = 12;
}
bool EventPopEvent(MObj* outEvent)
{
    GUIEventRecord& r = EventRef(outEvent);
    return GetGUIEventQueue().PopFront(r);
}

// ---- GUI

void GUIGetColor(QuarnEngine::Color* out)
{
    OutColor(GetCurrentGUIState().color, out);
}
void GUISetColor(const QuarnEngine::Color* c)
{
    GetCurrentGUIState().color = ColorOf(c);
}
void GUISetChanged(bool v)
{
    GetCurrentGUIState().changed = v ? 1 : 0;
}
bool GUIGetEnabled()
{
    return GetCurrentGUIState().enabled != 0;
}
void GUIDoLabel(const QuarnEngine::Rect* rect, MObj* content, intptr_t style)
{
    DoLabel(GetCurrentGUIState(), RectOf(rect), Content(content), StylePtr(style));
}
bool GUIDoButton(const QuarnEngine::Rect* rect, MObj* content, intptr_t style)
{
    return DoButton(GetCurrentGUIState(), RectOf(rect), Content(content), StylePtr(style));
}
bool GUIDoToggle(const QuarnEngine::Rect* rect, int32_t id, bool value, MObj* content, intptr_t style)
{
    return DoToggle(GetCurrentGUIState(), RectOf(rect), id, value, Content(content), StylePtr(style));
}
MObj* GUIGetBlendMaterial()
{
    return Wrap(GetGUIClipMaterial());
}
MObj* GUIGetBlitMaterial()
{
    return Wrap(GetGUIBlitMaterial());
}
MObj* GUIGetRoundedRectMaterial()
{
    return Wrap(GetGUIRoundedRectMaterialWithClip());
}
bool GUIGetUsePageScrollbars()
{
    return true;
}
void GUIRepaintEditorWindow() {}

// ---- GUIClip

void ClipPush(const QuarnEngine::Rect* screenRect, QuarnEngine::Vector2* scrollOffset,
              const QuarnEngine::Vector2* renderOffset, bool resetOffset)
{
    DisplayGUIState& s = GetCurrentGUIState();
    Vector2f scroll = VectorOf(scrollOffset);
    s.clip.Push(s, RectOf(screenRect), scroll, VectorOf(renderOffset), resetOffset);
    OutVector(scroll, scrollOffset);
}
void ClipPop()
{
    DisplayGUIState& s = GetCurrentGUIState();
    s.clip.Pop(s);
}
void ClipGetMatrix(QuarnEngine::Matrix4x4* out)
{
    if (out != nullptr)
        std::memcpy(out, GetCurrentGUIState().clip.GetMatrix().m_Data, sizeof(Matrix4x4f));
}
void ClipSetMatrix(const QuarnEngine::Matrix4x4* m)
{
    if (m == nullptr)
        return;
    Matrix4x4f matrix;
    std::memcpy(matrix.m_Data, m, sizeof(Matrix4x4f));
    DisplayGUIState& s = GetCurrentGUIState();
    s.clip.SetMatrix(s, matrix);
}

// ---- GUILayoutUtility and GUISettings: no GUI window exists in this system.

void LayoutGetWindowRect(int32_t, QuarnEngine::Rect* out)
{
    OutRect(Rectf(0, 0, 0, 0), out);
}
void LayoutMoveWindow(int32_t, const QuarnEngine::Rect*) {}
float SettingsGetCursorFlashSpeed()
{
    return 2.0f;
}

// ---- GUIStyleState

void StateCleanup(MObj* self);
void StateInit(MObj* self)
{
    StateCleanup(self);
    static_cast<QuarnEngine::GUIStyleState*>(self)->m_Ptr = QUARN_NEW(GUIStyleState, kMemEditorGui)();
}
void StateCleanup(MObj* self)
{
    QuarnEngine::GUIStyleState* s = static_cast<QuarnEngine::GUIStyleState*>(self);
    GUIStyleState* state = static_cast<GUIStyleState*>(s->m_Ptr);
    s->m_Ptr = nullptr;
    if (state != nullptr)
        QUARN_DELETE(state, kMemEditorGui);
}
void StateSetBackground(MObj* self, MObj* texture)
{
    StateRef(self).background = InstanceIDOf(texture);
}
MObj* StateGetBackground(MObj* self)
{
    const int32_t id = StateRef(self).background;
    return id != 0 ? Wrap(PPtr<Texture>(id).Dereference()) : nullptr;
}
MObj* StateGetBackgroundFromDeserialization(MObj* self)
{
    const int32_t id = StateRef(self).background;
    ::Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
    return o != nullptr ? Wrap(o) : nullptr;
}
void StateSetTextColor(MObj* self, const QuarnEngine::Color* c)
{
    StateRef(self).textColor = ColorOf(c);
}

// ---- GUIStyle

void StyleCleanup(MObj* self);
void StyleInit(MObj* self)
{
    StyleCleanup(self);
    static_cast<QuarnEngine::GUIStyle*>(self)->m_Ptr = QUARN_NEW(GUIStyle, kMemEditorGui)();
}
void StyleInitCopy(MObj* self, MObj* other)
{
    const GUIStyle source = StyleRef(other);
    StyleCleanup(self);
    static_cast<QuarnEngine::GUIStyle*>(self)->m_Ptr = QUARN_NEW(GUIStyle, kMemEditorGui)(source);
}
void StyleCleanup(MObj* self)
{
    QuarnEngine::GUIStyle* s = static_cast<QuarnEngine::GUIStyle*>(self);
    GUIStyle* style = static_cast<GUIStyle*>(s->m_Ptr);
    s->m_Ptr = nullptr;
    if (style != nullptr)
        QUARN_DELETE(style, kMemEditorGui);
}
managed::String* StyleGetName(MObj* self)
{
    const core::string& name = StyleRef(self).name;
    return managed::KeepLocal(managed::String::NewUTF8(name.c_str(), name.size()));
}
void StyleSetName(MObj* self, managed::String* value)
{
    GUIStyle& style = StyleRef(self);
    style.name = value != nullptr ? core::string(managed::Utf8Of(value).c_str()) : core::string();
}
int32_t CheckIndex(int32_t index, int32_t count)
{
    if (index < 0 || index >= count)
        RaiseArgumentException("Index %d out of range", int(index));
    return index;
}
void StyleGetStatePtr(MObj* style, int32_t index, intptr_t* out)
{
    GUIStyle& s = StyleRef(style);
    *out = reinterpret_cast<intptr_t>(&s.states[CheckIndex(index, kGUIStateCount)]);
}
void StyleAssignState(MObj* self, int32_t index, intptr_t source)
{
    GUIStyle& s = StyleRef(self);
    if (source == 0)
        managed::RaiseNullReferenceException("GetRef");
    s.states[CheckIndex(index, kGUIStateCount)] = *reinterpret_cast<const GUIStyleState*>(source);
}
void StyleGetOffsetPtr(MObj* style, int32_t index, intptr_t* out)
{
    GUIStyle& s = StyleRef(style);
    *out = reinterpret_cast<intptr_t>(&s.GetRectOffset(CheckIndex(index, 4)));
}
void StyleAssignOffset(MObj* self, int32_t index, intptr_t source)
{
    GUIStyle& s = StyleRef(self);
    if (source == 0)
        managed::RaiseNullReferenceException("GetRef");
    s.GetRectOffset(CheckIndex(index, 4)) = *reinterpret_cast<const RectOffset*>(source);
}

#define QUARN_IMGUI_STYLE_FIELD(Name, field, Type)                                                                     \
    Type StyleGet##Name(MObj* self) { return StyleRef(self).field; }                                                  \
    void StyleSet##Name(MObj* self, Type v) { StyleRef(self).field = v; }
QUARN_IMGUI_STYLE_FIELD(ImagePosition, imagePosition, int32_t)
QUARN_IMGUI_STYLE_FIELD(Alignment, alignment, int32_t)
QUARN_IMGUI_STYLE_FIELD(WordWrap, wordWrap, bool)
QUARN_IMGUI_STYLE_FIELD(Clipping, clipping, int32_t)
#undef QUARN_IMGUI_STYLE_FIELD
// A fixed size of no finite number (a script's 0/0 or 1/0) is no fixed size, as a layout
// option of one is: it would become the entry's or group's minimum and maximum and make every
// neighbour's rect NaN.
#define QUARN_IMGUI_STYLE_FIELD(Name, field, Type)                                                                     \
    Type StyleGet##Name(MObj* self) { return StyleRef(self).field; }                                                  \
    void StyleSet##Name(MObj* self, Type v) { StyleRef(self).field = std::isfinite(v) ? v : 0.0f; }
QUARN_IMGUI_STYLE_FIELD(FixedWidth, fixedWidth, float)
QUARN_IMGUI_STYLE_FIELD(FixedHeight, fixedHeight, float)
#undef QUARN_IMGUI_STYLE_FIELD
#define QUARN_IMGUI_STYLE_FIELD(Name, field, Type)                                                                     \
    Type StyleGet##Name(MObj* self) { return StyleRef(self).field; }                                                  \
    void StyleSet##Name(MObj* self, Type v) { StyleRef(self).field = v; }
QUARN_IMGUI_STYLE_FIELD(StretchWidth, stretchWidth, bool)
QUARN_IMGUI_STYLE_FIELD(StretchHeight, stretchHeight, bool)
QUARN_IMGUI_STYLE_FIELD(FontSize, fontSize, int32_t)
QUARN_IMGUI_STYLE_FIELD(FontStyle, fontStyle, int32_t)
QUARN_IMGUI_STYLE_FIELD(RichText, richText, bool)
#undef QUARN_IMGUI_STYLE_FIELD

void StyleGetContentOffset(MObj* self, QuarnEngine::Vector2* out)
{
    OutVector(StyleRef(self).contentOffset, out);
}
void StyleSetContentOffset(MObj* self, const QuarnEngine::Vector2* v)
{
    StyleRef(self).contentOffset = VectorOf(v);
}
void StyleGetClipOffset(MObj* self, QuarnEngine::Vector2* out)
{
    OutVector(StyleRef(self).clipOffset, out);
}
void StyleSetClipOffset(MObj* self, const QuarnEngine::Vector2* v)
{
    StyleRef(self).clipOffset = VectorOf(v);
}
void StyleSetFont(MObj* self, MObj* font)
{
    StyleRef(self).font = InstanceIDOf(font);
}
MObj* StyleGetFont(MObj* self)
{
    const int32_t id = StyleRef(self).font;
    return id != 0 ? Wrap(PPtr<TextRendering::Font>(id).Dereference()) : nullptr;
}
MObj* StyleGetFontDuringLoading(MObj* self)
{
    const int32_t id = StyleRef(self).font;
    ::Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
    return o != nullptr ? Wrap(o) : nullptr;
}
void StyleSetDefaultFont(MObj* font)
{
    SetDefaultGUIFont(InstanceIDOf(font));
}
float StyleGetLineHeight(intptr_t style)
{
    return StylePtr(style).GetLineHeight();
}

typedef QuarnEngine::Internal_DrawArguments DrawArguments;
typedef QuarnEngine::Internal_DrawWithTextSelectionArguments DrawWithTextSelectionArguments;

void StyleDraw(MObj* content, const DrawArguments* a)
{
    if (a == nullptr)
        return;
    StylePtr(a->target).DrawStyle(GetCurrentGUIState(), RectOf(&a->position), Content(content), a->isHover != 0,
                                  a->isActive != 0, a->on != 0, a->hasKeyboardFocus != 0);
}
void StyleDraw2(intptr_t style, const QuarnEngine::Rect* rect, MObj* content, int32_t controlID, bool on)
{
    StylePtr(style).DrawControl(GetCurrentGUIState(), RectOf(rect), Content(content), controlID, on);
}
void StyleDrawPrefixLabel(intptr_t style, const QuarnEngine::Rect* rect, MObj* content, int32_t controlID, bool on)
{
    StylePtr(style).DrawControl(GetCurrentGUIState(), RectOf(rect), Convert(content, g_PrefixContent), controlID, on);
}
void StyleSetMouseTooltip(managed::String* tooltip, const QuarnEngine::Rect*)
{
    std::vector<uint16_t> text;
    CopyString(tooltip, text);
    SetMouseTooltip(GetCurrentGUIState(), text.data(), int32_t(text.size()));
}
float StyleGetCursorFlashOffset()
{
    return GetLastInputTime();
}
void StyleDrawCursor(intptr_t style, const QuarnEngine::Rect* rect, MObj* content, int32_t pos,
                     const QuarnEngine::Color* color)
{
    StylePtr(style).DrawCursor(GetCurrentGUIState(), RectOf(rect), Content(content), pos, ColorOf(color));
}
void StyleDrawWithTextSelection(MObj* content, const DrawWithTextSelectionArguments* a)
{
    if (a == nullptr)
        return;
    StylePtr(a->target).DrawWithTextSelection(GetCurrentGUIState(), RectOf(&a->position), Content(content), a->firstPos,
                                              a->lastPos, ColorOf(&a->cursorColor), ColorOf(&a->selectionColor),
                                              a->isHover != 0, a->isActive != 0, a->on != 0, a->hasKeyboardFocus != 0,
                                              a->drawSelectionAsComposition != 0);
}
void StyleGetCursorPixelPosition(intptr_t style, const QuarnEngine::Rect* rect, MObj* content, int32_t index,
                                 QuarnEngine::Vector2* out)
{
    OutVector(StylePtr(style).CursorPixelPosition(RectOf(rect), Content(content), index), out);
}
int32_t StyleGetCursorStringIndex(intptr_t style, const QuarnEngine::Rect* rect, MObj* content,
                                  const QuarnEngine::Vector2* point)
{
    return StylePtr(style).CursorStringIndex(RectOf(rect), Content(content), VectorOf(point));
}
int32_t StyleCharactersThatFit(intptr_t style, managed::String* text, float width)
{
    std::vector<uint16_t> units;
    CopyString(text, units);
    return StylePtr(style).CharactersThatFit(units.data(), int32_t(units.size()), width);
}
void StyleCalcSize(intptr_t style, MObj* content, QuarnEngine::Vector2* out)
{
    OutVector(StylePtr(style).CalcSize(Content(content)), out);
}
void StyleCalcSizeWithConstraints(intptr_t style, MObj* content, const QuarnEngine::Vector2* constraints,
                                  QuarnEngine::Vector2* out)
{
    OutVector(StylePtr(style).CalcSize(Content(content), VectorOf(constraints)), out);
}
float StyleCalcHeight(intptr_t style, MObj* content, float width)
{
    return StylePtr(style).CalcHeight(Content(content), width);
}
void StyleCalcMinMaxWidth(intptr_t style, MObj* content, float* minWidth, float* maxWidth)
{
    float lo = 0.0f, hi = 0.0f;
    StylePtr(style).CalcMinMaxWidth(Content(content), lo, hi);
    if (minWidth != nullptr)
        *minWidth = lo;
    if (maxWidth != nullptr)
        *maxWidth = hi;
}

// ---- GUIUtility

float UtilityGetPixelsPerPoint()
{
    return GetCurrentGUIState().pixelsPerPoint;
}
int32_t UtilityGetControlID(int32_t hint, int32_t focusType)
{
    return GetControlID(GetCurrentGUIState(), hint, focusType);
}
int32_t UtilityGetNextControlID2(int32_t hint, int32_t focusType, const QuarnEngine::Rect* rect)
{
    const Rectf r = RectOf(rect);
    return GetControlID(GetCurrentGUIState(), hint, focusType, &r);
}
int32_t UtilityGetHotControl()
{
    return GetSharedControlState().hotControl;
}
void UtilitySetHotControl(int32_t id)
{
    SetHotControl(GetCurrentGUIState(), id);
}
int32_t UtilityGetKeyboardControl()
{
    return GetCurrentGUIState().keyboardControl;
}
void UtilitySetKeyboardControl(int32_t id)
{
    GetCurrentGUIState().keyboardControl = id;
}
managed::String* UtilityGetSystemCopyBuffer()
{
    const core::string text = GetSystemCopyBuffer();
    return managed::KeepLocal(managed::String::NewUTF8(text.c_str(), text.size()));
}
void UtilitySetSystemCopyBuffer(managed::String* value)
{
    SetSystemCopyBuffer(value != nullptr ? core::string(managed::Utf8Of(value).c_str()) : core::string());
}
MObj* UtilityGetDefaultSkin(int32_t)
{
    ::Object* skin = GetDefaultSkin();
    return skin != nullptr ? static_cast<MObj*>(skin->GetCachedScriptingObject()) : nullptr;
}
void UtilityExitGUI() {}
int32_t UtilityGetGUIDepth()
{
    return GetCurrentGUIState().guiDepth;
}
bool UtilityGetMouseUsed()
{
    return GetCurrentGUIState().mouseUsed != 0;
}
void UtilitySetMouseUsed(bool v)
{
    GetCurrentGUIState().mouseUsed = v ? 1 : 0;
}
void UtilitySetTextFieldInput(bool v)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(v);
}

// ---- The input field's services

std::u16string ToU16(const char* utf8)
{
    std::u16string out;
    if (utf8 == nullptr)
        return out;
    managed::Ref<managed::String> s = managed::String::NewUTF8(utf8);
    if (s)
        out.assign(s->GetChars(), size_t(s->GetLength()));
    return out;
}
bool PopInputEvent(UICore::InputKeyEvent& out)
{
    GUIEventRecord record;
    if (!GetGUIEventQueue().PopFront(record))
        return false;
    out.rawType = record.type;
    out.type = FilterEventType(StateOf(record), record);
    out.keyCode = record.keyCode;
    out.character = char16_t(record.character);
    out.modifiers = record.modifiers;
    out.commandName = ToU16(record.GetCommandName());
    return true;
}
std::u16string GetClipboard()
{
    return ToU16(GetSystemCopyBuffer().c_str());
}
void SetClipboard(const std::u16string& text)
{
    SetSystemCopyBuffer(core::string(managed::Utf8Of(std::u16string_view(text)).c_str()));
}

void RegisterClasses(managed::Image& image)
{
    QuarnEngine::RegisterIMGUIScriptingClasses(image);
}
} // namespace imguibindings_detail


void InstallIMGUIInputFieldServices()
{
    namespace d = imguibindings_detail;
    UICore::InputFieldServices& s = UICore::GetInputFieldServices();
    s.popEvent = &d::PopInputEvent;
    s.getClipboard = &d::GetClipboard;
    s.setClipboard = &d::SetClipboard;
}

void UninstallIMGUIInputFieldServices()
{
    namespace d = imguibindings_detail;
    UICore::InputFieldServices& s = UICore::GetInputFieldServices();
    if (s.popEvent == &d::PopInputEvent)
        s.popEvent = nullptr;
    if (s.getClipboard == &d::GetClipboard)
        s.getClipboard = nullptr;
    if (s.setClipboard == &d::SetClipboard)
        s.setClipboard = nullptr;
}

void RegisterIMGUIScriptingCalls()
{
    namespace d = imguibindings_detail;
    static bool done = false;
    if (done)
        return;
    done = true;
    using managed::RegisterTypedInternalCall;
    // Event
    RegisterTypedInternalCall("QuarnEngine.Event::Init", &d::EventInit);
    RegisterTypedInternalCall("QuarnEngine.Event::Cleanup", &d::EventCleanup);
    RegisterTypedInternalCall("QuarnEngine.Event::get_rawType", &d::EventGetRawType);
    RegisterTypedInternalCall("QuarnEngine.Event::get_type", &d::EventGetType);
    RegisterTypedInternalCall("QuarnEngine.Event::set_type", &d::EventSetType);
    RegisterTypedInternalCall("QuarnEngine.Event::GetTypeForControl", &d::EventGetTypeForControl);
    RegisterTypedInternalCall("QuarnEngine.Event::Internal_GetMousePosition", &d::EventGetMousePosition);
    RegisterTypedInternalCall("QuarnEngine.Event::Internal_GetMouseDelta", &d::EventGetMouseDelta);
    RegisterTypedInternalCall("QuarnEngine.Event::get_modifiers", &d::EventGetModifiers);
    RegisterTypedInternalCall("QuarnEngine.Event::set_modifiers", &d::EventSetModifiers);
    RegisterTypedInternalCall("QuarnEngine.Event::get_clickCount", &d::EventGetClickCount);
    RegisterTypedInternalCall("QuarnEngine.Event::get_character", &d::EventGetCharacter);
    RegisterTypedInternalCall("QuarnEngine.Event::set_character", &d::EventSetCharacter);
    RegisterTypedInternalCall("QuarnEngine.Event::get_commandName", &d::EventGetCommandName);
    RegisterTypedInternalCall("QuarnEngine.Event::get_keyCode", &d::EventGetKeyCode);
    RegisterTypedInternalCall("QuarnEngine.Event::set_keyCode", &d::EventSetKeyCode);
    RegisterTypedInternalCall("QuarnEngine.Event::Internal_SetNativeEvent", &d::EventSetNativeEvent);
    RegisterTypedInternalCall("QuarnEngine.Event::set_displayIndex", &d::EventSetDisplayIndex);
    RegisterTypedInternalCall("QuarnEngine.Event::Internal_Use", &d::EventUse);
    RegisterTypedInternalCall("QuarnEngine.Event::PopEvent", &d::EventPopEvent);
    // GUI
    RegisterTypedInternalCall("QuarnEngine.GUI::INTERNAL_get_color", &d::GUIGetColor);
    RegisterTypedInternalCall("QuarnEngine.GUI::INTERNAL_set_color", &d::GUISetColor);
    RegisterTypedInternalCall("QuarnEngine.GUI::set_changed", &d::GUISetChanged);
    RegisterTypedInternalCall("QuarnEngine.GUI::get_enabled", &d::GUIGetEnabled);
    RegisterTypedInternalCall("QuarnEngine.GUI::INTERNAL_CALL_DoLabel", &d::GUIDoLabel);
    RegisterTypedInternalCall("QuarnEngine.GUI::INTERNAL_CALL_DoButton", &d::GUIDoButton);
    RegisterTypedInternalCall("QuarnEngine.GUI::INTERNAL_CALL_DoToggle", &d::GUIDoToggle);
    RegisterTypedInternalCall("QuarnEngine.GUI::get_blendMaterial", &d::GUIGetBlendMaterial);
    RegisterTypedInternalCall("QuarnEngine.GUI::get_blitMaterial", &d::GUIGetBlitMaterial);
    RegisterTypedInternalCall("QuarnEngine.GUI::get_roundedRectMaterial", &d::GUIGetRoundedRectMaterial);
    RegisterTypedInternalCall("QuarnEngine.GUI::get_usePageScrollbars", &d::GUIGetUsePageScrollbars);
    RegisterTypedInternalCall("QuarnEngine.GUI::InternalRepaintEditorWindow", &d::GUIRepaintEditorWindow);
    // GUIClip
    RegisterTypedInternalCall("QuarnEngine.GUIClip::INTERNAL_CALL_Internal_Push", &d::ClipPush);
    RegisterTypedInternalCall("QuarnEngine.GUIClip::Internal_Pop", &d::ClipPop);
    RegisterTypedInternalCall("QuarnEngine.GUIClip::INTERNAL_CALL_GetMatrix", &d::ClipGetMatrix);
    RegisterTypedInternalCall("QuarnEngine.GUIClip::INTERNAL_CALL_SetMatrix", &d::ClipSetMatrix);
    // GUILayoutUtility, GUISettings
    RegisterTypedInternalCall("QuarnEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect",
                              &d::LayoutGetWindowRect);
    RegisterTypedInternalCall("QuarnEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow", &d::LayoutMoveWindow);
    RegisterTypedInternalCall("QuarnEngine.GUISettings::Internal_GetCursorFlashSpeed", &d::SettingsGetCursorFlashSpeed);
    // GUIStyleState
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::Init", &d::StateInit);
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::Cleanup", &d::StateCleanup);
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::SetBackgroundInternal", &d::StateSetBackground);
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::GetBackgroundInternal", &d::StateGetBackground);
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::GetBackgroundInternalFromDeserialization",
                              &d::StateGetBackgroundFromDeserialization);
    RegisterTypedInternalCall("QuarnEngine.GUIStyleState::INTERNAL_set_textColor", &d::StateSetTextColor);
    // GUIStyle
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Init", &d::StyleInit);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::InitCopy", &d::StyleInitCopy);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Cleanup", &d::StyleCleanup);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_name", &d::StyleGetName);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_name", &d::StyleSetName);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_GetStyleStatePtr", &d::StyleGetStatePtr);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::AssignStyleState", &d::StyleAssignState);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_GetRectOffsetPtr", &d::StyleGetOffsetPtr);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::AssignRectOffset", &d::StyleAssignOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_imagePosition", &d::StyleGetImagePosition);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_imagePosition", &d::StyleSetImagePosition);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_alignment", &d::StyleGetAlignment);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_alignment", &d::StyleSetAlignment);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_wordWrap", &d::StyleGetWordWrap);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_wordWrap", &d::StyleSetWordWrap);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_clipping", &d::StyleGetClipping);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_clipping", &d::StyleSetClipping);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_get_contentOffset", &d::StyleGetContentOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_set_contentOffset", &d::StyleSetContentOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_get_Internal_clipOffset", &d::StyleGetClipOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_set_Internal_clipOffset", &d::StyleSetClipOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_fixedWidth", &d::StyleGetFixedWidth);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_fixedWidth", &d::StyleSetFixedWidth);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_fixedHeight", &d::StyleGetFixedHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_fixedHeight", &d::StyleSetFixedHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_stretchWidth", &d::StyleGetStretchWidth);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_stretchWidth", &d::StyleSetStretchWidth);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_stretchHeight", &d::StyleGetStretchHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_stretchHeight", &d::StyleSetStretchHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_fontSize", &d::StyleGetFontSize);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_fontSize", &d::StyleSetFontSize);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_fontStyle", &d::StyleGetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_fontStyle", &d::StyleSetFontStyle);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::get_richText", &d::StyleGetRichText);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::set_richText", &d::StyleSetRichText);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::SetFontInternal", &d::StyleSetFont);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::GetFontInternal", &d::StyleGetFont);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::GetFontInternalDuringLoadingThread", &d::StyleGetFontDuringLoading);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::SetDefaultFont", &d::StyleSetDefaultFont);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_GetLineHeight", &d::StyleGetLineHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_Draw", &d::StyleDraw);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2", &d::StyleDraw2);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_DrawPrefixLabel", &d::StyleDrawPrefixLabel);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_SetMouseTooltip", &d::StyleSetMouseTooltip);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_GetCursorFlashOffset", &d::StyleGetCursorFlashOffset);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor", &d::StyleDrawCursor);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_DrawWithTextSelection", &d::StyleDrawWithTextSelection);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition",
                              &d::StyleGetCursorPixelPosition);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex",
                              &d::StyleGetCursorStringIndex);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth",
                              &d::StyleCharactersThatFit);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_CalcSize", &d::StyleCalcSize);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints",
                              &d::StyleCalcSizeWithConstraints);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_CalcHeight", &d::StyleCalcHeight);
    RegisterTypedInternalCall("QuarnEngine.GUIStyle::Internal_CalcMinMaxWidth", &d::StyleCalcMinMaxWidth);
    // GUIUtility
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetPixelsPerPoint", &d::UtilityGetPixelsPerPoint);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::GetControlID", &d::UtilityGetControlID);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2",
                              &d::UtilityGetNextControlID2);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetHotControl", &d::UtilityGetHotControl);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_SetHotControl", &d::UtilitySetHotControl);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetKeyboardControl", &d::UtilityGetKeyboardControl);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_SetKeyboardControl", &d::UtilitySetKeyboardControl);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::get_systemCopyBuffer", &d::UtilityGetSystemCopyBuffer);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::set_systemCopyBuffer", &d::UtilitySetSystemCopyBuffer);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetDefaultSkin", &d::UtilityGetDefaultSkin);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_ExitGUI", &d::UtilityExitGUI);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::Internal_GetGUIDepth", &d::UtilityGetGUIDepth);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::get_mouseUsed", &d::UtilityGetMouseUsed);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::set_mouseUsed", &d::UtilitySetMouseUsed);
    RegisterTypedInternalCall("QuarnEngine.GUIUtility::set_textFieldInput", &d::UtilitySetTextFieldInput);
    managed::AddAssemblyRegistration("QuarnEngine.dll", &d::RegisterClasses);
}
