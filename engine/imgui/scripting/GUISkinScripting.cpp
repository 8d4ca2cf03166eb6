// Skins (the 20 built-in style slots, custom styles found by name without regard to letter case,
// the red error style, the current skin and its change notification) and their settings.
#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/Object.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace guiskinscripting_detail
{
managed::Ref<GUIStyle> g_Error;
managed::Ref<GUISkin> g_Current;
managed::Ref<managed::Delegate> g_SkinChanged;
bool g_RootsAdded = false;

void AddRoots()
{
    if (g_RootsAdded)
        return;
    g_RootsAdded = true;
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_Error));
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_Current));
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_SkinChanged));
}

// Ordinal comparison ignoring case: every code unit upper-cased (ASCII and Latin-1 letters).
std::u16string Key(const char16_t* chars, int32_t length)
{
    std::u16string key(chars, size_t(length));
    for (char16_t& c : key)
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = char16_t(c - 0x20);
    return key;
}
std::u16string Key(const managed::String* s)
{
    return s != nullptr ? Key(s->GetChars(), s->GetLength()) : std::u16string();
}
std::u16string Key(const char* ascii)
{
    std::u16string key;
    for (const char* p = ascii; *p; ++p)
        key.push_back(char16_t(*p));
    return Key(key.data(), int32_t(key.size()));
}

void SetDefaultFont(Font* font)
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.GUIStyle::SetDefaultFont(QuarnEngine.Font)");
    call(font);
}
} // namespace guiskinscripting_detail

const char* const GUISkin::kSlotNames[kSlotCount] = {
    "box",
    "button",
    "toggle",
    "label",
    "textfield",
    "textarea",
    "window",
    "horizontalslider",
    "horizontalsliderthumb",
    "verticalslider",
    "verticalsliderthumb",
    "horizontalscrollbar",
    "horizontalscrollbarthumb",
    "horizontalscrollbarleftbutton",
    "horizontalscrollbarrightbutton",
    "verticalscrollbar",
    "verticalscrollbarthumb",
    "verticalscrollbarupbutton",
    "verticalscrollbardownbutton",
    "scrollview",
};
const char* const GUISkin::kNullCustomStylesMessage = "customStyles is null";
const char* const GUISkin::kDestroyedSkinMessage = "You cannot call GetStyle on a destroyed GUISkin.";

float GUISettings::get_cursorFlashSpeed() const
{
    if (m_CursorFlashSpeed >= 0.0f)
        return m_CursorFlashSpeed;
    static managed::InternalCall<float (*)()> platform("QuarnEngine.GUISettings::Internal_GetCursorFlashSpeed()");
    return platform();
}

GUISkin::GUISkin()
{
    m_Settings = managed::New<GUISettings>();
    m_CustomStyles = managed::Array::New(GUIStyle::StaticClass(), 1);
}

void GUISkin::set_font(Font* font)
{
    m_Font = managed::Ref<Font>(font);
    if (get_current() == this && ObjectIdentity::IsAlive(this))
        guiskinscripting_detail::SetDefaultFont(font);
    Apply();
}

void GUISkin::SetSlot(int32_t slot, GUIStyle* style)
{
    m_Slots[slot] = managed::Ref<GUIStyle>(style);
    Apply();
}

void GUISkin::set_customStyles(managed::Array* styles)
{
    m_CustomStyles = managed::Ref<managed::Array>(styles);
    Apply();
}

void GUISkin::Apply()
{
    if (!m_CustomStyles)
        LogString(kNullCustomStylesMessage);
    MakeStyleCache();
}

void GUISkin::Store(const std::u16string& key, GUIStyle* style)
{
    for (auto& entry : m_StyleMap)
        if (entry.first == key)
        {
            entry.second = managed::Ref<GUIStyle>(style);
            return;
        }
    m_StyleMap.emplace_back(key, managed::Ref<GUIStyle>(style));
}

void GUISkin::MakeStyleCache()
{
    namespace d = guiskinscripting_detail;
    // The order in which empty slots get their new styles and go into the map: the window
    // before the two text slots, the rest in field order.
    int32_t order[kSlotCount] = {kBox, kButton, kToggle, kLabel, kWindow, kTextField, kTextArea};
    for (int32_t slot = kHorizontalSlider, i = 7; slot <= kScrollView; ++slot, ++i)
        order[i] = slot;
    for (int32_t slot : order)
        if (!m_Slots[slot])
            m_Slots[slot] = managed::New<GUIStyle>();
    m_StyleMap.clear();
    m_HasStyleMap = true;
    for (int32_t slot : order)
    {
        managed::Ref<managed::String> name = managed::String::NewUTF8(kSlotNames[slot]);
        Store(d::Key(kSlotNames[slot]), m_Slots[slot].Get());
        m_Slots[slot]->set_name(name.Get());
    }
    if (m_CustomStyles)
        for (uint64_t i = 0; i < m_CustomStyles->GetLength(); ++i)
        {
            GUIStyle* style = static_cast<GUIStyle*>(m_CustomStyles->GetRef(int64_t(i)));
            if (style == nullptr)
                continue;
            managed::Ref<managed::String> name = style->get_name();
            Store(d::Key(name.Get()), style);
        }
    GUIStyle* error = get_error();
    error->set_stretchHeight(true);
    error->get_normal()->set_textColor(Color(1, 0, 0, 1));
}

GUIStyle* GUISkin::FindStyle(managed::String* name)
{
    if (!ObjectIdentity::IsAlive(this))
    {
        ErrorString(kDestroyedSkinMessage);
        return nullptr;
    }
    if (!m_HasStyleMap)
        MakeStyleCache();
    const std::u16string key = guiskinscripting_detail::Key(name);
    for (const auto& entry : m_StyleMap)
        if (entry.first == key)
            return entry.second.Get();
    return nullptr;
}

GUIStyle* GUISkin::GetStyle(managed::String* name)
{
    if (GUIStyle* style = FindStyle(name))
        return style;
    const ::Object* native = static_cast<const ::Object*>(m_CachedPtr);
    Event* e = Event::get_current();
    WarningStringMsg("Unable to find style '%s' in skin '%s' %s", managed::Utf8Of(name).c_str(),
                     native != nullptr ? native->GetName() : "",
                     e != nullptr ? managed::Utf8Of(e->ToString().Get()).c_str() : "<called outside OnGUI>");
    return get_error();
}

void GUISkin::MakeCurrent()
{
    namespace d = guiskinscripting_detail;
    d::AddRoots();
    d::g_Current = managed::Ref<GUISkin>(this);
    d::SetDefaultFont(m_Font.Get());
    if (d::g_SkinChanged)
    {
        managed::Ref<managed::Delegate> callbacks = d::g_SkinChanged;
        callbacks->Call(nullptr);
    }
}

managed::Ref<managed::Array> GUISkin::GetStyles()
{
    if (!m_HasStyleMap)
        MakeStyleCache();
    managed::Ref<managed::Array> out = managed::Array::New(GUIStyle::StaticClass(), m_StyleMap.size());
    for (size_t i = 0; i < m_StyleMap.size(); ++i)
        out->SetRef(int64_t(i), m_StyleMap[i].second.Get());
    return out;
}

void GUISkin::ResetStatics()
{
    guiskinscripting_detail::g_Current = nullptr;
    guiskinscripting_detail::g_Error = nullptr;
}

GUIStyle* GUISkin::get_error()
{
    namespace d = guiskinscripting_detail;
    d::AddRoots();
    if (!d::g_Error)
        d::g_Error = managed::New<GUIStyle>();
    return d::g_Error.Get();
}

GUISkin* GUISkin::get_current()
{
    return guiskinscripting_detail::g_Current.Get();
}

void GUISkin::AddSkinChanged(managed::Delegate* callback)
{
    guiskinscripting_detail::AddRoots();
    guiskinscripting_detail::g_SkinChanged =
        managed::Delegate::Combine(guiskinscripting_detail::g_SkinChanged, managed::Ref<managed::Delegate>(callback));
}

void GUISkin::RemoveSkinChanged(managed::Delegate* callback)
{
    guiskinscripting_detail::g_SkinChanged =
        managed::Delegate::Remove(guiskinscripting_detail::g_SkinChanged, managed::Ref<managed::Delegate>(callback));
}
} // namespace QuarnEngine
