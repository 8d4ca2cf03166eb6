#include "lua/runtime/LuaNative.h"
#include <cmath>
#include <cstring>
#include <string>
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"

namespace VelmoraLua
{
namespace luanative_detail
{
const char* const kTypeNameTexts[LuaNative::kTypeNameCount] = {"none",     "nil",   "boolean", "lightuserdata", "number",
                                                               "string",   "table", "function", "userdata",      "thread"};
const char kTypeErrorTemplate[] = " expected, got ";
const char kStackOverflowPrefix[] = "stack overflow (";
const char kStackOverflowSuffix[] = ")";
const char kMissingArgumentMessage[] = "value expected";
const char kBytesTooLongMessage[] = "byte string too long to push to Lua";
const char kBytesLengthMessage[] = "byte length is negative or beyond the end of the array";
const char kInt64TypeName[] = "int64";
const char kUInt64TypeName[] = "uint64";

managed::Ref<managed::String>* TypeNameTable()
{
    static managed::Ref<managed::String> table[LuaNative::kTypeNameCount];
    static bool filled = [] {
        for (int i = 0; i < LuaNative::kTypeNameCount; ++i)
        {
            table[i] = managed::String::NewUTF8(kTypeNameTexts[i]);
            managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&table[i]));
        }
        return true;
    }();
    (void)filled;
    return table;
}

managed::Ref<managed::String> Utf8(const char* text)
{
    return managed::String::NewUTF8(text);
}

std::string ToUtf8(const managed::String* s)
{
    Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string();
}

[[noreturn]] void RaiseText(const std::string& text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.data(), text.size());
    LuaBridgeException::Raise(s.Get(), nullptr, 1);
}

// The error value on top as a managed string (any Lua value: its type name when it has no text).
managed::Ref<managed::String> TopMessage(lua_State* L)
{
    managed::Ref<managed::String> m = LuaNative::ToString(L, -1);
    if (!m)
        m = LuaNative::TypeNameAt(L, -1);
    return m;
}
} // namespace luanative_detail

// ---- Utf8Arg ----
Utf8Arg::Utf8Arg(const managed::String* s) : m_Text(nullptr), m_Length(0)
{
    if (s == nullptr)
        return;
    size_t units = size_t(s->GetLength());
    size_t need = units * 3 + 1;
    char* out = need <= sizeof(m_Small) ? m_Small : static_cast<char*>(::operator new(need));
    int written = managed::ConvertUTF16toUTF8(s->GetChars(), units, out);
    if (written < 0)
    {
        // An unpaired surrogate: each code unit on its own, the lone ones as U+FFFD.
        written = 0;
        for (size_t i = 0; i < units; ++i)
        {
            char16_t c = s->GetChars()[i];
            char16_t one = (c >= 0xD800 && c <= 0xDFFF) ? char16_t(0xFFFD) : c;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && s->GetChars()[i + 1] >= 0xDC00 && s->GetChars()[i + 1] <= 0xDFFF)
            {
                written += managed::ConvertUTF16toUTF8(s->GetChars() + i, 2, out + written);
                ++i;
                continue;
            }
            written += managed::ConvertUTF16toUTF8(&one, 1, out + written);
        }
    }
    out[written] = 0;
    m_Text = out;
    m_Length = written;
}

Utf8Arg::~Utf8Arg()
{
    if (m_Text != nullptr && m_Text != m_Small)
        ::operator delete(m_Text);
}

// ---- LuaBytes ----
LuaBytes::LuaBytes(managed::Ref<managed::Array> array)
    : bytes(std::move(array)), length(bytes ? int32_t(bytes->GetLength()) : 0)
{
}

LuaBytes::LuaBytes(managed::Ref<managed::Array> array, int32_t count) : bytes(std::move(array)), length(count) {}

LuaBytes::LuaBytes(const void* native, int32_t count) : length(count)
{
    if (count < 0)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "length");
    bytes = managed::Array::New(managed::Corlib().byte, uint64_t(count));
    if (!bytes)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    if (count > 0 && native != nullptr)
        std::memcpy(bytes->GetData(), native, size_t(count));
}

// ---- debug record texts ----
managed::Ref<managed::String> LuaDebugTexts::Name(const lua_Debug& ar) { return LuaNative::PtrToString(ar.name); }
managed::Ref<managed::String> LuaDebugTexts::NameWhat(const lua_Debug& ar) { return LuaNative::PtrToString(ar.namewhat); }
managed::Ref<managed::String> LuaDebugTexts::What(const lua_Debug& ar) { return LuaNative::PtrToString(ar.what); }
managed::Ref<managed::String> LuaDebugTexts::Source(const lua_Debug& ar) { return LuaNative::PtrToString(ar.source); }
managed::Ref<managed::String> LuaDebugTexts::ShortSource(const lua_Debug& ar)
{
    // LuaJIT's short source is LUA_IDSIZE bytes; read to its first zero byte within them.
    const char* p = ar.short_src;
    size_t n = 0;
    while (n < sizeof(ar.short_src) && p[n] != 0)
        ++n;
    return managed::String::NewUTF8(p, n);
}

// ---- thin operations with converted results ----
managed::Ref<managed::String> LuaNative::lua_getlocal(lua_State* L, const lua_Debug* ar, int32_t n)
{
    const char* name = ::lua_getlocal(L, ar, n);
    return name != nullptr ? managed::String::NewUTF8(name) : nullptr;
}

managed::Ref<managed::String> LuaNative::lua_setlocal(lua_State* L, const lua_Debug* ar, int32_t n)
{
    const char* name = ::lua_setlocal(L, ar, n);
    return name != nullptr ? managed::String::NewUTF8(name) : nullptr;
}

managed::Ref<managed::String> LuaNative::lua_getupvalue(lua_State* L, int32_t funcindex, int32_t n)
{
    const char* name = ::lua_getupvalue(L, funcindex, n);
    return name != nullptr ? managed::String::NewUTF8(name) : nullptr;
}

managed::Ref<managed::String> LuaNative::lua_setupvalue(lua_State* L, int32_t funcindex, int32_t n)
{
    const char* name = ::lua_setupvalue(L, funcindex, n);
    return name != nullptr ? managed::String::NewUTF8(name) : nullptr;
}

managed::String* LuaNative::TypeName(int32_t type)
{
    if (type + 1 < 0 || type + 1 >= kTypeNameCount)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return luanative_detail::TypeNameTable()[type + 1].Get();
}

// ---- native texts ----
managed::Ref<managed::String> LuaNative::PtrToString(const char* p, int32_t length)
{
    if (p == nullptr)
        managed::Raise(managed::NewArgumentNullException("ptr"));
    if (length < 0)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "len");
    managed::Ref<managed::String> s = managed::String::NewUTF8(p, size_t(length));
    if (!s)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return s;
}

managed::Ref<managed::String> LuaNative::PtrToString(const char* p)
{
    if (p == nullptr)
        return managed::String::NewUTF8("", 0);
    return managed::String::NewUTF8(p);
}

// ---- operations with logic ----
void LuaNative::RaiseTop(lua_State* L)
{
    managed::Ref<managed::String> message = luanative_detail::TopMessage(L);
    // A managed failure inside Lua left its exception pending: it is the cause.
    managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
    LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
}

void LuaNative::GetTable(lua_State* L, int32_t idx)
{
    LuaBridgeException::ClearPending();
    if (::vlua_pgettable(L, idx) != 0)
        RaiseTop(L);
}

void LuaNative::SetTable(lua_State* L, int32_t idx)
{
    LuaBridgeException::ClearPending();
    if (::vlua_psettable(L, idx) != 0)
        RaiseTop(L);
}

void LuaNative::GetField(lua_State* L, int32_t idx, const managed::String* key)
{
    LuaBridgeException::ClearPending();
    Utf8Arg k(key);
    if (::vlua_pgetfield(L, idx, k.c_str()) != 0)
        RaiseTop(L);
}

void LuaNative::SetField(lua_State* L, int32_t idx, const managed::String* key)
{
    LuaBridgeException::ClearPending();
    Utf8Arg k(key);
    if (::vlua_psetfield(L, idx, k.c_str()) != 0)
        RaiseTop(L);
}

void LuaNative::PushString(lua_State* L, const managed::String* s)
{
    if (s == nullptr)
    {
        ::lua_pushnil(L);
        return;
    }
    Utf8Arg text(s);
    ::vlua_pushbytes(L, text.c_str(), text.size());
}

void LuaNative::PushBytes(lua_State* L, const managed::Array* bytes, int32_t length)
{
    if (length >= kMaxBytesLength)
        luanative_detail::RaiseText(luanative_detail::kBytesTooLongMessage);
    int64_t available = bytes != nullptr ? int64_t(bytes->GetLength()) * bytes->GetElementSize() : 0;
    if (length < 0 || length > available)
        luanative_detail::RaiseText(luanative_detail::kBytesLengthMessage);
    const char* data = bytes != nullptr ? static_cast<const char*>(bytes->GetData()) : "";
    ::vlua_pushbytes(L, data, length);
}

LuaBytes LuaNative::CheckBytes(lua_State* L, int32_t narg)
{
    if (::lua_type(L, narg) != LUA_TSTRING)
        TypeError(L, narg, TypeName(LUA_TSTRING));
    int32_t len = 0;
    const char* p = ::vlua_tostring_n(L, narg, &len);
    return LuaBytes(p, len);
}

bool LuaNative::CheckBoolean(lua_State* L, int32_t narg)
{
    if (!IsBoolean(L, narg))
        TypeError(L, narg, TypeName(LUA_TBOOLEAN));
    return ::vlua_tobool(L, narg) != 0;
}

int32_t LuaNative::CheckInteger(lua_State* L, int32_t narg)
{
    // Refuses what would narrow to an unrelated value: NaN and numbers outside int32
    // (truncation toward zero stays: 3.7 gives 3).
    if (!::lua_isnumber(L, narg))
        TypeError(L, narg, TypeName(LUA_TNUMBER));
    double d = ::lua_tonumber(L, narg);
    if (std::isnan(d) || d <= -2147483649.0 || d >= 2147483648.0)
        TypeError(L, narg, TypeName(LUA_TNUMBER));
    return int32_t(d);
}

void LuaNative::NotANumber(lua_State* L, int32_t narg)
{
    TypeError(L, narg, TypeName(LUA_TNUMBER));
}

managed::Ref<managed::String> LuaNative::CheckString(lua_State* L, int32_t narg, int32_t* byteLength)
{
    int32_t len = 0;
    const char* p = ::vlua_tostring_n(L, narg, &len);
    if (p == nullptr)
        TypeError(L, narg, TypeName(LUA_TSTRING));
    if (byteLength != nullptr)
        *byteLength = len;
    if (LuaState* state = LuaState::FromNative(L))
        return state->ArgumentString(p, len);
    return PtrToString(p, len);
}

managed::Ref<managed::String> LuaNative::OptString(lua_State* L, int32_t narg, const managed::String* def,
                                                   int32_t* length)
{
    if (IsNoneOrNil(L, narg))
    {
        if (length != nullptr)
            *length = def != nullptr ? def->GetLength() : 0;
        return const_cast<managed::String*>(def);
    }
    return CheckString(L, narg, length);
}

int64_t LuaNative::CheckInt64(lua_State* L, int32_t narg)
{
    // A number becomes a long only when it has one (int64's own arithmetic saturates instead).
    if (::lua_type(L, narg) == LUA_TNUMBER)
    {
        const double d = ::lua_tonumber(L, narg);
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            LuaRaiseOverflow();
    }
    int64_t v = ::vlua_int64_get(L, narg);
    if (v == 0 && !::vlua_int64_check(L, narg))
        TypeError(L, narg, luanative_detail::Utf8(luanative_detail::kInt64TypeName).Get());
    return v;
}

uint64_t LuaNative::CheckUInt64(lua_State* L, int32_t narg)
{
    if (::lua_type(L, narg) == LUA_TNUMBER)
    {
        const double d = ::lua_tonumber(L, narg);
        if (!(d > -1.0 && d < 18446744073709551616.0))
            LuaRaiseOverflow();
    }
    uint64_t v = ::vlua_uint64_get(L, narg);
    if (v == 0 && !::vlua_uint64_check(L, narg))
        TypeError(L, narg, luanative_detail::Utf8(luanative_detail::kUInt64TypeName).Get());
    return v;
}

void LuaNative::CheckType(lua_State* L, int32_t narg, int32_t type)
{
    if (::lua_type(L, narg) != type)
        TypeError(L, narg, TypeName(type));
}

int32_t LuaNative::CheckAny(lua_State* L, int32_t narg)
{
    int32_t t = ::lua_type(L, narg);
    if (t == LUA_TNONE)
        ArgumentError(L, narg, luanative_detail::Utf8(luanative_detail::kMissingArgumentMessage).Get());
    return t;
}

void* LuaNative::CheckUserdata(lua_State* L, int32_t narg, const managed::String* metatableName)
{
    void* p = ::lua_touserdata(L, narg);
    if (p != nullptr && ::lua_getmetatable(L, narg))
    {
        GetField(L, LuaPseudoIndex::Registry, metatableName);
        bool same = ::lua_rawequal(L, -1, -2) != 0;
        ::lua_settop(L, -3);
        if (same)
            return p;
    }
    TypeError(L, narg, metatableName);
}

bool LuaNative::CheckStack(lua_State* L, int32_t size, const managed::String* message)
{
    if (!::lua_checkstack(L, size))
    {
        std::string text = luanative_detail::kStackOverflowPrefix;
        text += luanative_detail::ToUtf8(message);
        text += luanative_detail::kStackOverflowSuffix;
        luanative_detail::RaiseText(text);
    }
    return true;
}

void LuaNative::ArgumentError(lua_State* L, int32_t narg, const managed::String* extra)
{
    Utf8Arg e(extra);
    ::vlua_bad_argument(L, narg, e.c_str() != nullptr ? e.c_str() : "");
    managed::Ref<managed::String> message = ToString(L, -1);
    ::lua_settop(L, -2);
    LuaBridgeException::Raise(message.Get(), nullptr, 1);
}

void LuaNative::TypeError(lua_State* L, int32_t narg, const managed::String* expected, const managed::String* actual)
{
    if (actual == nullptr)
        actual = TypeNameAt(L, narg);
    std::string text = luanative_detail::ToUtf8(expected);
    text += luanative_detail::kTypeErrorTemplate;
    text += luanative_detail::ToUtf8(actual);
    managed::Ref<managed::String> extra = managed::String::NewUTF8(text.data(), text.size());
    ArgumentError(L, narg, extra.Get());
}

bool LuaNative::CallMeta(lua_State* L, int32_t obj, const managed::String* event)
{
    obj = AbsIndex(L, obj);
    Utf8Arg e(event);
    if (!::luaL_getmetafield(L, obj, e.c_str()))
        return false;
    ::lua_pushvalue(L, obj);
    if (ProtectedCall(L, 1, 1, 0) != 0)
    {
        managed::Ref<managed::String> message = luanative_detail::TopMessage(L);
        ::lua_settop(L, -2);
        managed::Ref<LuaBridgeException> inner = LuaBridgeException::TakePending();
        LuaBridgeException::Raise(message.Get(), inner.Get(), 1);
    }
    return true;
}

int32_t LuaNative::ProtectedCall(lua_State* L, int32_t nargs, int32_t nresults, int32_t errfunc)
{
    LuaBridgeException::ClearPending();
    return ::vlua_pcall_bounded(L, nargs, nresults, errfunc);
}

bool LuaNative::DoFile(lua_State* L, const managed::String* fileName)
{
    Utf8Arg f(fileName);
    if (::luaL_loadfile(L, f.c_str()) != 0)
        return false;
    return ProtectedCall(L, 0, MultipleResults, 0) == 0;
}

bool LuaNative::DoString(lua_State* L, const managed::String* text)
{
    Utf8Arg t(text);
    if (::luaL_loadbuffer(L, t.c_str() != nullptr ? t.c_str() : "", size_t(t.size()), t.c_str() != nullptr ? t.c_str() : "") != 0)
        return false;
    return ProtectedCall(L, 0, MultipleResults, 0) == 0;
}

managed::Ref<managed::String> LuaNative::FindTable(lua_State* L, int32_t idx, const managed::String* name, int32_t szhint)
{
    int top = ::lua_gettop(L);
    Utf8Arg n(name);
    const char* rest = ::luaL_findtable(L, idx, n.c_str() != nullptr ? n.c_str() : "", szhint);
    if (rest == nullptr)
        return nullptr;
    managed::Ref<managed::String> result = managed::String::NewUTF8(rest);
    ::lua_settop(L, top);
    return result;
}
} // namespace VelmoraLua
