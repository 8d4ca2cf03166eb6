// GUIContent with its scratch contents, the style handles (GUIStyle, GUIStyleState and the
// style-owned RectOffsets) forwarding to the native style record, cursor flashing, and the
// per-control state objects.
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace guistylescripting_detail
{
typedef managed::Object MObj;

struct ContentStatics
{
    managed::Ref<GUIContent> text, image, textImage, none;
    ContentStatics()
    {
        text = managed::New<GUIContent>();
        image = managed::New<GUIContent>();
        textImage = managed::New<GUIContent>();
        managed::Ref<managed::String> noneText = managed::String::NewUTF8(GUIContent::kNoneText);
        none = managed::New<GUIContent>(noneText.Get());
        for (managed::Ref<GUIContent>* r : {&text, &image, &textImage, &none})
            managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(r));
    }
};
ContentStatics& Contents()
{
    static ContentStatics statics;
    return statics;
}

managed::Ref<managed::String> Empty()
{
    return managed::String::NewUTF8("");
}

managed::Ref<GUIStyle>& NoneStyle()
{
    static managed::Ref<GUIStyle> none;
    return none;
}

std::unordered_map<int32_t, managed::Ref<managed::Object>>& StateObjects()
{
    static std::unordered_map<int32_t, managed::Ref<managed::Object>> objects;
    return objects;
}

::RectOffset& NativeOffset(RectOffset* offset)
{
    if (offset == nullptr || offset->m_Ptr == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return *static_cast<::RectOffset*>(offset->m_Ptr);
}

intptr_t Ptr(const GUIStyle* style)
{
    if (style == nullptr)
        managed::ThrowNullReference();
    return reinterpret_cast<intptr_t>(style->m_Ptr);
}

Color CurrentCursorColor()
{
    GUISkin* skin = GUISkin::get_current();
    if (skin == nullptr)
        return Color(0, 0, 0, 0);
    GUISettings* settings = skin->get_settings();
    static managed::InternalCall<float (*)()> offset("QuarnEngine.GUIStyle::Internal_GetCursorFlashOffset()");
    return GUICursorColor(WaitForRealtimeSeconds::GetRealtimeSinceStartup(), offset(),
                          settings->get_cursorFlashSpeed(), settings->get_cursorColor());
}
} // namespace guistylescripting_detail

// ---- GUIContent

const char* const GUIContent::kNoneText = "";
const char* const GUIContent::kMarshalRefusal =
    "Cannot marshal field 'm_Image' of type 'GUIContent': Reference type field marshaling is not supported.";

GUIContent::GUIContent()
{
    m_Text = guistylescripting_detail::Empty();
    m_Tooltip = m_Text;
}

GUIContent::GUIContent(managed::String* text) : GUIContent()
{
    m_Text = managed::Ref<managed::String>(text);
}

GUIContent::GUIContent(Texture* image) : GUIContent()
{
    m_Image = managed::Ref<Texture>(image);
}

GUIContent::GUIContent(managed::String* text, Texture* image, managed::String* tooltip)
{
    m_Text = managed::Ref<managed::String>(text);
    m_Image = managed::Ref<Texture>(image);
    m_Tooltip = managed::Ref<managed::String>(tooltip);
}

managed::Ref<GUIContent> GUIContent::Copy(GUIContent* source)
{
    if (source == nullptr)
        managed::ThrowNullReference();
    return managed::New<GUIContent>(source->m_Text.Get(), source->m_Image.Get(), source->m_Tooltip.Get());
}

GUIContent* GUIContent::Temp(managed::String* text)
{
    GUIContent* c = TextScratch();
    c->m_Text = managed::Ref<managed::String>(text);
    c->m_Tooltip = guistylescripting_detail::Empty();
    return c;
}

GUIContent* GUIContent::Temp(Texture* image)
{
    GUIContent* c = ImageScratch();
    c->m_Image = managed::Ref<Texture>(image);
    c->m_Tooltip = guistylescripting_detail::Empty();
    return c;
}

managed::Ref<managed::Array> GUIContent::Temp(managed::Array* textsOrImages)
{
    if (textsOrImages == nullptr)
        managed::ThrowNullReference();
    const int64_t n = int64_t(textsOrImages->GetLength());
    managed::Ref<managed::Array> out = managed::Array::New(StaticClass(), uint64_t(n));
    const bool texts = textsOrImages->GetElementClass() == managed::Corlib().string;
    for (int64_t i = 0; i < n; ++i)
    {
        managed::Object* element = textsOrImages->GetRef(i);
        managed::Ref<GUIContent> c =
            texts ? managed::New<GUIContent>(static_cast<managed::String*>(element))
                  : managed::New<GUIContent>(static_cast<Texture*>(static_cast<QuarnEngine::Object*>(element)));
        out->SetRef(i, c.Get());
    }
    return out;
}

void GUIContent::ClearStaticCache()
{
    namespace d = guistylescripting_detail;
    d::ContentStatics& s = d::Contents();
    s.text->m_Text = nullptr;
    s.text->m_Tooltip = d::Empty();
    s.image->m_Image = nullptr;
    s.image->m_Tooltip = d::Empty();
    s.textImage->m_Text = nullptr;
    s.textImage->m_Image = nullptr;
}

GUIContent* GUIContent::none()
{
    return guistylescripting_detail::Contents().none.Get();
}
GUIContent* GUIContent::TextScratch()
{
    return guistylescripting_detail::Contents().text.Get();
}
GUIContent* GUIContent::ImageScratch()
{
    return guistylescripting_detail::Contents().image.Get();
}
GUIContent* GUIContent::TextImageScratch()
{
    return guistylescripting_detail::Contents().textImage.Get();
}

void GUIContent::MarshalByValue(GUIContent*)
{
    managed::RaiseException("System", "NotSupportedException", kMarshalRefusal);
}

// ---- GUIStyleState

GUIStyleState::GUIStyleState()
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<void (*)(managed::Object*)> init("QuarnEngine.GUIStyleState::Init()");
    init(this);
}

GUIStyleState::GUIStyleState(GUIStyle* source, void* statePtr, bool fromLoading)
    : m_Ptr(statePtr), m_SourceStyle(source)
{
    SetFlags(kFlagReleaseOnMainThread);
    if (fromLoading)
    {
        static managed::InternalCall<managed::Object* (*)(managed::Object*)> read(
            "QuarnEngine.GUIStyleState::GetBackgroundInternalFromDeserialization()");
        m_Background = managed::Ref<Texture>(static_cast<Texture*>(static_cast<QuarnEngine::Object*>(read(this))));
    }
    else
        m_Background = get_background();
}

void GUIStyleState::Finalize()
{
    if (m_SourceStyle != nullptr || m_Ptr == nullptr)
        return;
    static managed::InternalCall<void (*)(managed::Object*)> cleanup("QuarnEngine.GUIStyleState::Cleanup()");
    cleanup(this);
}

managed::Ref<Texture> GUIStyleState::get_background()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> read(
        "QuarnEngine.GUIStyleState::GetBackgroundInternal()");
    return managed::Ref<Texture>(static_cast<Texture*>(static_cast<QuarnEngine::Object*>(read(this))));
}

void GUIStyleState::set_background(Texture* texture)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> write(
        "QuarnEngine.GUIStyleState::SetBackgroundInternal(QuarnEngine.Texture2D)");
    write(this, texture);
    m_Background = managed::Ref<Texture>(texture);
}

void GUIStyleState::set_textColor(const Color& color)
{
    static managed::InternalCall<void (*)(managed::Object*, const Color*)> write(
        "QuarnEngine.GUIStyleState::INTERNAL_set_textColor(QuarnEngine.Color&)");
    write(this, &color);
}

// ---- GUIStyle

const char* const GUIStyle::kMarshalRefusal =
    "Cannot marshal field 'm_Normal' of type 'GUIStyle': Reference type field marshaling is not supported.";
const char* const GUIStyle::kNullContentMessage = "Style.Draw may not be called with GUIContent that is null.";
const char* const GUIStyle::kNoSkinMessage = "There is no GUISkin set; a style cannot be found by its name.";

GUIStyle::GUIStyle()
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<void (*)(managed::Object*)> init("QuarnEngine.GUIStyle::Init()");
    init(this);
}

managed::Ref<GUIStyle> GUIStyle::CopyOf(GUIStyle* other)
{
    managed::Ref<GUIStyle> style = managed::New<GUIStyle>();
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> initCopy(
        "QuarnEngine.GUIStyle::InitCopy(QuarnEngine.GUIStyle)");
    initCopy(style.Get(), other);
    return style;
}

void GUIStyle::Finalize()
{
    // Handles given out point into this record: they must not keep its address.
    for (managed::Ref<GUIStyleState>& s : m_States)
        if (s)
            s->m_Ptr = nullptr;
    for (managed::Ref<RectOffset>& o : m_Offsets)
        if (o)
            o->m_Ptr = nullptr;
    static managed::InternalCall<void (*)(managed::Object*)> cleanup("QuarnEngine.GUIStyle::Cleanup()");
    cleanup(this);
}

void GUIStyle::InternalOnAfterDeserialize()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> font(
        "QuarnEngine.GUIStyle::GetFontInternalDuringLoadingThread()");
    m_Font = managed::Ref<Font>(static_cast<Font*>(static_cast<QuarnEngine::Object*>(font(this))));
    static managed::InternalCall<void (*)(managed::Object*, int32_t, intptr_t*)> statePtr(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_GetStyleStatePtr(QuarnEngine.GUIStyle,System.Int32,System.IntPtr&)");
    for (int32_t i = 0; i < 8; ++i)
    {
        intptr_t p = 0;
        statePtr(this, i, &p);
        if (m_States[i])
            m_States[i]->m_Ptr = nullptr;
        m_States[i] = managed::New<GUIStyleState>(this, reinterpret_cast<void*>(p), true);
    }
}

GUIStyleState* GUIStyle::GetState(int32_t index)
{
    if (!m_States[index])
    {
        static managed::InternalCall<void (*)(managed::Object*, int32_t, intptr_t*)> statePtr(
            "QuarnEngine.GUIStyle::INTERNAL_CALL_GetStyleStatePtr(QuarnEngine.GUIStyle,System.Int32,System.IntPtr&)");
        intptr_t p = 0;
        statePtr(this, index, &p);
        m_States[index] = managed::New<GUIStyleState>(this, reinterpret_cast<void*>(p), false);
    }
    return m_States[index].Get();
}

void GUIStyle::SetState(int32_t index, GUIStyleState* state)
{
    if (state == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<void (*)(managed::Object*, int32_t, intptr_t)> assign(
        "QuarnEngine.GUIStyle::AssignStyleState(System.Int32,System.IntPtr)");
    assign(this, index, reinterpret_cast<intptr_t>(state->m_Ptr));
}

RectOffset* GUIStyle::GetOffset(int32_t index)
{
    if (!m_Offsets[index])
    {
        static managed::InternalCall<void (*)(managed::Object*, int32_t, intptr_t*)> offsetPtr(
            "QuarnEngine.GUIStyle::INTERNAL_CALL_GetRectOffsetPtr(QuarnEngine.GUIStyle,System.Int32,System.IntPtr&)");
        intptr_t p = 0;
        offsetPtr(this, index, &p);
        m_Offsets[index] = managed::New<RectOffset>(static_cast<managed::Object*>(this), reinterpret_cast<void*>(p));
    }
    return m_Offsets[index].Get();
}

void GUIStyle::SetOffset(int32_t index, RectOffset* offset)
{
    if (offset == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<void (*)(managed::Object*, int32_t, intptr_t)> assign(
        "QuarnEngine.GUIStyle::AssignRectOffset(System.Int32,System.IntPtr)");
    assign(this, index, reinterpret_cast<intptr_t>(offset->m_Ptr));
}

managed::Ref<Font> GUIStyle::get_font()
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> read("QuarnEngine.GUIStyle::GetFontInternal()");
    // Checked: where the text module's classes are not registered a font comes back as a plain
    // object wrapper.
    return managed::Ref<Font>(dynamic_cast<Font*>(read(this)));
}

void GUIStyle::set_font(Font* font)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> write(
        "QuarnEngine.GUIStyle::SetFontInternal(QuarnEngine.Font)");
    write(this, font);
    m_Font = managed::Ref<Font>(font);
}

float GUIStyle::get_lineHeight()
{
    static managed::InternalCall<float (*)(intptr_t)> call("QuarnEngine.GUIStyle::Internal_GetLineHeight(System.IntPtr)");
    return std::nearbyint(call(guistylescripting_detail::Ptr(this)));
}

managed::Ref<managed::String> GUIStyle::get_name()
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.GUIStyle::get_name()");
    return managed::Ref<managed::String>(call(this));
}

void GUIStyle::set_name(managed::String* name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call(
        "QuarnEngine.GUIStyle::set_name(System.String)");
    call(this, name);
}

#define QUARN_STYLE_PROPERTY(Type, Name)                                                                               \
    Type GUIStyle::get_##Name()                                                                                        \
    {                                                                                                                  \
        static managed::InternalCall<Type (*)(managed::Object*)> call("QuarnEngine.GUIStyle::get_" #Name "()");      \
        return call(this);                                                                                             \
    }                                                                                                                  \
    void GUIStyle::set_##Name(Type v)                                                                                  \
    {                                                                                                                  \
        static managed::InternalCall<void (*)(managed::Object*, Type)> call("QuarnEngine.GUIStyle::set_" #Name);      \
        call(this, v);                                                                                                 \
    }
QUARN_STYLE_PROPERTY(int32_t, imagePosition)
QUARN_STYLE_PROPERTY(int32_t, alignment)
QUARN_STYLE_PROPERTY(bool, wordWrap)
QUARN_STYLE_PROPERTY(int32_t, clipping)
QUARN_STYLE_PROPERTY(float, fixedWidth)
QUARN_STYLE_PROPERTY(float, fixedHeight)
QUARN_STYLE_PROPERTY(bool, stretchWidth)
QUARN_STYLE_PROPERTY(bool, stretchHeight)
QUARN_STYLE_PROPERTY(int32_t, fontSize)
QUARN_STYLE_PROPERTY(int32_t, fontStyle)
QUARN_STYLE_PROPERTY(bool, richText)
#undef QUARN_STYLE_PROPERTY

Vector2 GUIStyle::get_contentOffset()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_get_contentOffset(QuarnEngine.Vector2&)");
    Vector2 v{0, 0};
    call(this, &v);
    return v;
}
void GUIStyle::set_contentOffset(Vector2 v)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_set_contentOffset(QuarnEngine.Vector2&)");
    call(this, &v);
}
Vector2 GUIStyle::get_clipOffset()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_get_Internal_clipOffset(QuarnEngine.Vector2&)");
    Vector2 v{0, 0};
    call(this, &v);
    return v;
}
void GUIStyle::set_clipOffset(Vector2 v)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_set_Internal_clipOffset(QuarnEngine.Vector2&)");
    call(this, &v);
}

void GUIStyle::Draw(const Rect& position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
{
    Draw(position, GUIContent::none(), isHover, isActive, on, hasKeyboardFocus);
}
void GUIStyle::Draw(const Rect& position, managed::String* text, bool isHover, bool isActive, bool on,
                    bool hasKeyboardFocus)
{
    Draw(position, GUIContent::Temp(text), isHover, isActive, on, hasKeyboardFocus);
}
void GUIStyle::Draw(const Rect& position, Texture* image, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
{
    Draw(position, GUIContent::Temp(image), isHover, isActive, on, hasKeyboardFocus);
}
void GUIStyle::Draw(const Rect& position, GUIContent* content, bool isHover, bool isActive, bool on,
                    bool hasKeyboardFocus)
{
    Internal_DrawArguments a;
    a.target = reinterpret_cast<intptr_t>(m_Ptr);
    a.position = position;
    a.isHover = isHover ? 1 : 0;
    a.isActive = isActive ? 1 : 0;
    a.on = on ? 1 : 0;
    a.hasKeyboardFocus = hasKeyboardFocus ? 1 : 0;
    static managed::InternalCall<void (*)(managed::Object*, const Internal_DrawArguments*)> call(
        "QuarnEngine.GUIStyle::Internal_Draw(QuarnEngine.GUIContent,QuarnEngine.Internal_DrawArguments&)");
    call(content, &a);
}

void GUIStyle::Draw(const Rect& position, GUIContent* content, int32_t controlID, bool on)
{
    if (content == nullptr)
    {
        ErrorString(kNullContentMessage);
        return;
    }
    static managed::InternalCall<void (*)(intptr_t, const Rect*, managed::Object*, int32_t, bool)> call(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2(System.IntPtr,QuarnEngine.Rect&,QuarnEngine.GUIContent,"
        "System.Int32,System.Boolean)");
    call(reinterpret_cast<intptr_t>(m_Ptr), &position, content, controlID, on);
}

Color GUICursorColor(float now, float flashOffset, float speed, const Color& cursorColor)
{
    if (speed == 0.0f)
        return cursorColor;
    const float phase = std::fmod(now - flashOffset, speed);
    return phase / speed < 0.5f ? cursorColor : Color(0, 0, 0, 0);
}

void GUIStyle::DrawCursor(const Rect& position, GUIContent* content, int32_t, int32_t cursorIndex)
{
    Event* e = Event::get_current();
    if (e == nullptr || e->get_type() != 7)
        return;
    const Color color = guistylescripting_detail::CurrentCursorColor();
    static managed::InternalCall<void (*)(intptr_t, const Rect*, managed::Object*, int32_t, const Color*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor(System.IntPtr,QuarnEngine.Rect&,"
        "QuarnEngine.GUIContent,System.Int32,QuarnEngine.Color&)");
    call(reinterpret_cast<intptr_t>(m_Ptr), &position, content, cursorIndex, &color);
}

void GUIStyle::DrawWithTextSelection(const Rect& position, GUIContent* content, int32_t controlID, int32_t first,
                                     int32_t last, bool drawSelectionAsComposition)
{
    const bool active = controlID == GUIUtility::get_hotControl();
    const bool focused = controlID == GUIUtility::get_keyboardControl() && showKeyboardFocus;
    DrawWithTextSelection(position, content, active, focused, first, last, drawSelectionAsComposition);
}

void GUIStyle::DrawWithTextSelection(const Rect& position, GUIContent* content, bool isActive, bool hasKeyboardFocus,
                                     int32_t first, int32_t last, bool drawSelectionAsComposition)
{
    Internal_DrawWithTextSelectionArguments a;
    a.target = reinterpret_cast<intptr_t>(m_Ptr);
    a.position = position;
    a.firstPos = first;
    a.lastPos = last;
    a.cursorColor = guistylescripting_detail::CurrentCursorColor();
    GUISkin* skin = GUISkin::get_current();
    a.selectionColor = skin != nullptr ? skin->get_settings()->get_selectionColor() : Color(0, 0, 0, 0);
    Event* e = Event::get_current();
    a.isHover = e != nullptr && position.Contains(e->get_mousePosition()) ? 1 : 0;
    a.isActive = isActive ? 1 : 0;
    a.on = 0;
    a.hasKeyboardFocus = hasKeyboardFocus ? 1 : 0;
    a.drawSelectionAsComposition = drawSelectionAsComposition ? 1 : 0;
    static managed::InternalCall<void (*)(managed::Object*, const Internal_DrawWithTextSelectionArguments*)> call(
        "QuarnEngine.GUIStyle::Internal_DrawWithTextSelection(QuarnEngine.GUIContent,"
        "QuarnEngine.Internal_DrawWithTextSelectionArguments&)");
    call(content, &a);
}

Vector2 GUIStyle::GetCursorPixelPosition(const Rect& position, GUIContent* content, int32_t cursorIndex)
{
    static managed::InternalCall<void (*)(intptr_t, const Rect*, managed::Object*, int32_t, Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition");
    Vector2 v{0, 0};
    call(guistylescripting_detail::Ptr(this), &position, content, cursorIndex, &v);
    return v;
}

int32_t GUIStyle::GetCursorStringIndex(const Rect& position, GUIContent* content, Vector2 cursorPixelPosition)
{
    static managed::InternalCall<int32_t (*)(intptr_t, const Rect*, managed::Object*, const Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex");
    return call(guistylescripting_detail::Ptr(this), &position, content, &cursorPixelPosition);
}

int32_t GUIStyle::GetNumCharactersThatFitWithinWidth(managed::String* text, float width)
{
    static managed::InternalCall<int32_t (*)(intptr_t, managed::String*, float)> call(
        "QuarnEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth");
    return call(guistylescripting_detail::Ptr(this), text, width);
}

Vector2 GUIStyle::CalcSize(GUIContent* content)
{
    static managed::InternalCall<void (*)(intptr_t, managed::Object*, Vector2*)> call(
        "QuarnEngine.GUIStyle::Internal_CalcSize");
    Vector2 v{0, 0};
    call(guistylescripting_detail::Ptr(this), content, &v);
    return v;
}

Vector2 GUIStyle::CalcSizeWithConstraints(GUIContent* content, Vector2 constraints)
{
    static managed::InternalCall<void (*)(intptr_t, managed::Object*, const Vector2*, Vector2*)> call(
        "QuarnEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints");
    Vector2 v{0, 0};
    call(guistylescripting_detail::Ptr(this), content, &constraints, &v);
    return v;
}

float GUIStyle::CalcHeight(GUIContent* content, float width)
{
    static managed::InternalCall<float (*)(intptr_t, managed::Object*, float)> call(
        "QuarnEngine.GUIStyle::Internal_CalcHeight(System.IntPtr,QuarnEngine.GUIContent,System.Single)");
    return call(guistylescripting_detail::Ptr(this), content, width);
}

void GUIStyle::CalcMinMaxWidth(GUIContent* content, float& minWidth, float& maxWidth)
{
    static managed::InternalCall<void (*)(intptr_t, managed::Object*, float*, float*)> call(
        "QuarnEngine.GUIStyle::Internal_CalcMinMaxWidth(System.IntPtr,QuarnEngine.GUIContent,System.Single&,"
        "System.Single&)");
    call(guistylescripting_detail::Ptr(this), content, &minWidth, &maxWidth);
}

Vector2 GUIStyle::CalcScreenSize(Vector2 contentSize)
{
    const ::RectOffset& padding = guistylescripting_detail::NativeOffset(get_padding());
    const float fw = get_fixedWidth();
    const float fh = get_fixedHeight();
    return Vector2{fw != 0.0f ? fw : std::ceil(contentSize.x + float(padding.left) + float(padding.right)),
                   fh != 0.0f ? fh : std::ceil(contentSize.y + float(padding.top) + float(padding.bottom))};
}

bool GUIStyle::get_isHeightDependantOnWidth()
{
    return get_fixedHeight() == 0.0f && get_wordWrap() && get_imagePosition() != 2;
}

GUIStyle* GUIStyle::FromName(managed::String* name)
{
    if (!ObjectIdentity::IsAlive(GUISkin::get_current()))
    {
        ErrorString(kNoSkinMessage);
        return GUISkin::get_error();
    }
    return GUISkin::get_current()->GetStyle(name);
}

GUIStyle* GUIStyle::none()
{
    managed::Ref<GUIStyle>& none = guistylescripting_detail::NoneStyle();
    if (!none)
    {
        none = managed::New<GUIStyle>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&none));
    }
    return none.Get();
}

void GUIStyle::MarshalByValue(GUIStyle*)
{
    managed::RaiseException("System", "NotSupportedException", kMarshalRefusal);
}

// ---- The per-control state objects

managed::Object* ControlStateCache::GetControlState(managed::Class* klass, int32_t controlID)
{
    auto& objects = guistylescripting_detail::StateObjects();
    auto it = objects.find(controlID);
    if (it != objects.end() && it->second && it->second->GetClass() == klass)
        return it->second.Get();
    if (klass == nullptr)
        managed::RaiseException("System", "ArgumentNullException", "type");
    managed::Ref<managed::Object> made = klass->CreateInstance();
    if (!made)
        managed::RaiseException("System", "MissingMethodException", "No parameterless constructor defined for this object.");
    managed::Object* result = made.Get();
    objects[controlID] = std::move(made);
    return result;
}

void ControlStateCache::Clear()
{
    guistylescripting_detail::StateObjects().clear();
}
} // namespace QuarnEngine
