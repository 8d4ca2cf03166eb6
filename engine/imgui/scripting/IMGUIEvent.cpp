// The managed GUI event: forwarded record fields, the current and master events, Use, the key
// description parser and the hash, equality and text form.
#include <cctype>
#include <cstdio>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/player/input/KeyNames.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace imguievent_detail
{
typedef managed::Object MObj;

managed::Ref<Event> g_Current;
managed::Ref<Event> g_Master;
bool g_RootsAdded = false;

void AddRoots()
{
    if (g_RootsAdded)
        return;
    g_RootsAdded = true;
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_Current));
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&g_Master));
}

MObj* Self(const Event* e)
{
    return const_cast<MObj*>(static_cast<const MObj*>(e));
}

// The table's result indices by lower-case name.
int32_t KeyTableIndex(const std::string& name)
{
    static const std::unordered_map<std::string, int32_t> table = [] {
        std::unordered_map<std::string, int32_t> t;
        t.reserve(49);
        for (int32_t i = 0; i < 49; ++i)
            t.emplace(Event::kKeyNames[i], i);
        return t;
    }();
    auto it = table.find(name);
    return it != table.end() ? it->second : -1;
}

// A key-code name of the input system, ignoring case and the spaces inside it ("PageUp",
// "page up", "LEFT SHIFT"); 0 when none.
int32_t KeyCodeByName(const std::string& lower)
{
    if (lower.empty())
        return 0;
    if (int32_t code = KeyNameToCode(lower.c_str()))
        return code;
    for (int32_t code = 1; code < kKeyCodeCount; ++code)
    {
        const char* name = KeyCodeToNameCStr(code);
        if (name == nullptr || name[0] == 0)
            continue;
        std::string squeezed;
        for (const char* p = name; *p; ++p)
            if (*p != ' ')
                squeezed += char(std::tolower(static_cast<unsigned char>(*p)));
        if (squeezed == lower)
            return code;
    }
    return 0;
}

// ASCII letters lowered; other code units kept.
std::u16string Lower(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}

const char* TypeName(int32_t type)
{
    switch (type)
    {
        case 0: return "MouseDown";
        case 1: return "MouseUp";
        case 2: return "MouseMove";
        case 3: return "MouseDrag";
        case 4: return "KeyDown";
        case 5: return "KeyUp";
        case 6: return "ScrollWheel";
        case 7: return "Repaint";
        case 8: return "Layout";
        case 9: return "DragUpdated";
        case 10: return "DragPerform";
        case 11: return "Ignore";
        case 12: return "Used";
        case 13: return "ValidateCommand";
        case 14: return "ExecuteCommand";
        case 15: return "DragExited";
        case 16: return "ContextClick";
        case 20: return "MouseEnterWindow";
        case 21: return "MouseLeaveWindow";
        default: return nullptr;
    }
}
std::string TypeText(int32_t type)
{
    const char* name = TypeName(type);
    return name != nullptr ? std::string(name) : std::to_string(type);
}
std::string FloatText(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f", double(v));
    return buffer;
}
} // namespace imguievent_detail

const char* const Event::kKeyNames[49] = {
    "[0]",    "[1]",       "[2]",       "[3]",  "[4]",    "[5]",    "[6]",    "[7]",        "[8]",     "[9]",
    "[.]",    "[/]",       "[-]",       "[+]",  "[=]",    "[equals]", "[enter]", "up",       "down",    "left",
    "right",  "insert",    "home",      "end",  "pgdown", "page up", "pgup",   "page down", "backspace", "delete",
    "tab",    "f1",        "f2",        "f3",   "f4",     "f5",     "f6",     "f7",         "f8",      "f9",
    "f10",    "f11",       "f12",       "f13",  "f14",    "f15",    "escape", "return",     "space",
};

Event::Event() : Event(0) {}

Event::Event(int32_t displayIndex)
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> init("QuarnEngine.Event::Init(System.Int32)");
    init(this, displayIndex);
}

void Event::Finalize()
{
    // A finaliser never throws: a failed release is logged and swallowed.
    try
    {
        static managed::InternalCall<void (*)(managed::Object*)> cleanup("QuarnEngine.Event::Cleanup()");
        cleanup(this);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            ErrorString("Releasing a GUI event's native record failed.");
        }
    }
}

#define QUARN_EVENT_GET(Type, Name, Call)                                                                              \
    Type Event::Name()                                                                                                 \
    {                                                                                                                  \
        static managed::InternalCall<Type (*)(managed::Object*)> call(Call);                                          \
        return call(this);                                                                                             \
    }
#define QUARN_EVENT_SET(Type, Name, Call)                                                                              \
    void Event::Name(Type v)                                                                                           \
    {                                                                                                                  \
        static managed::InternalCall<void (*)(managed::Object*, Type)> call(Call);                                    \
        call(this, v);                                                                                                 \
    }
QUARN_EVENT_GET(int32_t, get_type, "QuarnEngine.Event::get_type()")
QUARN_EVENT_SET(int32_t, set_type, "QuarnEngine.Event::set_type(QuarnEngine.EventType)")
QUARN_EVENT_GET(int32_t, get_rawType, "QuarnEngine.Event::get_rawType()")
QUARN_EVENT_GET(int32_t, get_modifiers, "QuarnEngine.Event::get_modifiers()")
QUARN_EVENT_SET(int32_t, set_modifiers, "QuarnEngine.Event::set_modifiers(QuarnEngine.EventModifiers)")
QUARN_EVENT_GET(char16_t, get_character, "QuarnEngine.Event::get_character()")
QUARN_EVENT_SET(char16_t, set_character, "QuarnEngine.Event::set_character(System.Char)")
QUARN_EVENT_GET(int32_t, get_keyCode, "QuarnEngine.Event::get_keyCode()")
QUARN_EVENT_SET(int32_t, set_keyCode, "QuarnEngine.Event::set_keyCode(QuarnEngine.KeyCode)")
QUARN_EVENT_GET(int32_t, get_clickCount, "QuarnEngine.Event::get_clickCount()")
QUARN_EVENT_SET(int32_t, set_displayIndex, "QuarnEngine.Event::set_displayIndex(System.Int32)")
#undef QUARN_EVENT_GET
#undef QUARN_EVENT_SET

managed::Ref<managed::String> Event::get_commandName()
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Event::get_commandName()");
    return managed::Ref<managed::String>(call(this));
}

Vector2 Event::get_mousePosition()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector2*)> call(
        "QuarnEngine.Event::Internal_GetMousePosition(QuarnEngine.Vector2&)");
    Vector2 v{0, 0};
    call(this, &v);
    return v;
}

Vector2 Event::get_delta()
{
    static managed::InternalCall<void (*)(managed::Object*, Vector2*)> call(
        "QuarnEngine.Event::Internal_GetMouseDelta(QuarnEngine.Vector2&)");
    Vector2 v{0, 0};
    call(this, &v);
    return v;
}

bool Event::get_isKey()
{
    const int32_t t = get_type();
    return t == 4 || t == 5;
}

bool Event::get_isMouse()
{
    const int32_t t = get_type();
    return t == 0 || t == 1 || t == 2 || t == 3 || t == 16 || t == 20 || t == 21;
}

bool Event::get_shift()
{
    return (get_modifiers() & 1) != 0;
}

bool Event::get_alt()
{
    return (get_modifiers() & 4) != 0;
}

int32_t Event::GetTypeForControl(int32_t controlID)
{
    static managed::InternalCall<int32_t (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Event::GetTypeForControl(System.Int32)");
    return call(this, controlID);
}

void Event::Use()
{
    const int32_t t = get_type();
    if (t == 7 || t == 8)
        WarningStringMsg("Event.Use() should not be called for events of type %s",
                         imguievent_detail::TypeText(t).c_str());
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.Event::Internal_Use()");
    call(this);
}

bool Event::PopEvent(Event* outEvent)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Event::PopEvent(QuarnEngine.Event)");
    return call(outEvent);
}

managed::Ref<Event> Event::KeyboardEvent(managed::String* key)
{
    namespace d = imguievent_detail;
    managed::Ref<Event> e = managed::New<Event>(0);
    e->set_type(4);
    if (key == nullptr || key->GetLength() == 0)
        return e;
    const std::u16string text(key->GetChars(), size_t(key->GetLength()));
    size_t i = 0;
    for (; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        int32_t bit = 0;
        if (c == u'#')
            bit = 1;
        else if (c == u'^')
            bit = 2;
        else if (c == u'&')
            bit = 4;
        else if (c == u'%')
            bit = 8;
        if (bit == 0)
            break;
        e->set_modifiers(e->get_modifiers() | bit);
    }
    const std::u16string lowered = d::Lower(text.substr(i));
    const std::string lower = managed::Utf8Of(std::u16string_view(lowered));
    const int32_t index = d::KeyTableIndex(lower);
    if (index >= 0)
    {
        static const struct
        {
            char16_t character;
            int16_t keyCode;
            int8_t function; // 1 set, -1 clear, 0 unchanged
        } kResults[49] = {
            {u'0', 256, 0}, {u'1', 257, 0}, {u'2', 258, 0}, {u'3', 259, 0}, {u'4', 260, 0}, {u'5', 261, 0},
            {u'6', 262, 0}, {u'7', 263, 0}, {u'8', 264, 0}, {u'9', 265, 0}, {u'.', 266, 0}, {u'/', 267, 0},
            {u'-', 269, 0}, {u'+', 270, 0}, {u'=', 272, 0}, {u'=', 272, 0}, {u'\n', 271, 0}, {0, 273, 1},
            {0, 274, 1},    {0, 276, 1},    {0, 275, 1},    {0, 277, 1},    {0, 278, 1},    {0, 279, 1},
            {0, 281, 1},    {0, 280, 1},    {0, 280, 1},    {0, 281, 1},    {0, 8, 1},      {0, 127, 1},
            {0, 9, 0},      {0, 282, 1},    {0, 283, 1},    {0, 284, 1},    {0, 285, 1},    {0, 286, 1},
            {0, 287, 1},    {0, 288, 1},    {0, 289, 1},    {0, 290, 1},    {0, 291, 1},    {0, 292, 1},
            {0, 293, 1},    {0, 294, 1},    {0, 295, 1},    {0, 296, 1},    {0, 27, 0},     {u'\n', 13, -1},
            {u' ', 32, -1},
        };
        const auto& r = kResults[index];
        e->set_character(r.character);
        e->set_keyCode(r.keyCode);
        if (r.function > 0)
            e->set_modifiers(e->get_modifiers() | 0x40);
        else if (r.function < 0)
            e->set_modifiers(e->get_modifiers() & ~0x40);
        return e;
    }
    if (lowered.size() == 1)
    {
        e->set_character(lowered[0]);
        e->set_keyCode(int32_t(lowered[0]));
        if (e->get_modifiers() != 0)
            e->set_character(0);
        return e;
    }
    const int32_t code = d::KeyCodeByName(lower);
    if (code != 0)
        e->set_keyCode(code);
    else
        ErrorStringMsg("Unable to find key name that matches '%s'", managed::Utf8Of(key).c_str());
    return e;
}

int32_t Event::GetHashCode() const
{
    Event* self = const_cast<Event*>(this);
    int32_t h = 1;
    if (self->get_isKey())
        h = int32_t(uint16_t(self->get_keyCode()));
    if (self->get_isMouse())
        h = self->get_mousePosition().GetHashCode();
    return int32_t(uint32_t(h) * 37u) | self->get_modifiers();
}

bool Event::Equals(const managed::Object* other) const
{
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    if (other->GetClass() != GetClass())
        return false;
    Event* a = const_cast<Event*>(this);
    Event* b = const_cast<Event*>(static_cast<const Event*>(other));
    if (a->get_type() != b->get_type() || ((a->get_modifiers() ^ b->get_modifiers()) & ~0x20) != 0)
        return false;
    if (a->get_isKey())
        return a->get_keyCode() == b->get_keyCode();
    if (a->get_isMouse())
        return Vector2::Equal(a->get_mousePosition(), b->get_mousePosition());
    return false;
}

managed::Ref<managed::String> Event::ToString() const
{
    namespace d = imguievent_detail;
    Event* self = const_cast<Event*>(this);
    const int32_t type = self->get_type();
    const std::string typeText = d::TypeText(type);
    std::string out;
    if (self->get_isKey())
    {
        const char16_t c = self->get_character();
        if (c == 0)
            out = "Event:" + typeText + "   Modifiers: " + std::to_string(self->get_modifiers()) +
                  "   KeyCode: " + std::to_string(self->get_keyCode());
        else
            out = "Event:" + typeText + "   Character: \\" + std::to_string(int32_t(c)) +
                  "   Modifiers: " + std::to_string(self->get_modifiers()) +
                  "   KeyCode: " + std::to_string(self->get_keyCode());
    }
    else if (self->get_isMouse())
    {
        const Vector2 p = self->get_mousePosition();
        out = "Event: " + typeText + "   Position: (" + d::FloatText(p.x) + ", " + d::FloatText(p.y) +
              ") Modifiers: " + std::to_string(self->get_modifiers());
    }
    else if (type == 13 || type == 14)
        out = "Event: " + typeText + "  \"" + managed::Utf8Of(self->get_commandName().Get()) + "\"";
    else
        out = typeText;
    return managed::String::NewUTF8(out.c_str(), out.size());
}

Event* Event::get_current()
{
    return imguievent_detail::g_Current.Get();
}

void Event::set_current(Event* e)
{
    imguievent_detail::AddRoots();
    imguievent_detail::g_Current = managed::Ref<Event>(e);
}

Event* Event::get_masterEvent()
{
    return imguievent_detail::g_Master.Get();
}

void Event::Internal_MakeMasterEventCurrent(int32_t displayIndex)
{
    namespace d = imguievent_detail;
    d::AddRoots();
    if (!d::g_Master)
        d::g_Master = managed::New<Event>(displayIndex);
    d::g_Master->set_displayIndex(displayIndex);
    d::g_Current = d::g_Master;
    static managed::InternalCall<void (*)(intptr_t)> setNative(
        "QuarnEngine.Event::Internal_SetNativeEvent(System.IntPtr)");
    setNative(reinterpret_cast<intptr_t>(d::g_Master->m_Ptr));
}
} // namespace QuarnEngine
