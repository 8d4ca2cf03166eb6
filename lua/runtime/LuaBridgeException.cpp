#include "lua/runtime/LuaBridgeException.h"
#include <string>
#include <string_view>
#include "engine/scripting/api/StackTraceUtility.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraLua
{
namespace luabridgeexception_detail
{
const std::u16string_view kNamespaceSeparator = u".";
const std::u16string_view kMemberSeparator = u":";
const std::u16string_view kArgumentsOpen = u" (";
const std::u16string_view kArgumentSeparator = u",";
const std::u16string_view kArgumentsClose = u")";
const std::u16string_view kLocationOpen = u" (at ";
const std::u16string_view kLineEnd = u"\n";
const char kInstantiateMethodName[] = "Instantiate";
const char kSendMessageMethodName[] = "SendMessage";
const char kEngineNamespace[] = "QuarnEngine";
const char kProjectFolderField[] = "projectFolder";

managed::Ref<LuaBridgeException> gLastException;
managed::Ref<managed::String> gProjectFolder;
lua_State* gCurrentState = nullptr;
managed::Method* gConstructorMethod = nullptr;

void AppendUtf8(managed::StringBuilder* sb, const char* text)
{
    if (text == nullptr)
        return;
    char16_t small[128];
    size_t n = std::char_traits<char>::length(text);
    if (n <= 128)
    {
        sb->Append(std::u16string_view(small, managed::ConvertUTF8toUTF16(text, n, small)));
        return;
    }
    std::u16string wide(n, u'\0');
    wide.resize(managed::ConvertUTF8toUTF16(text, n, wide.data()));
    sb->Append(wide);
}

std::u16string ToU16(const char* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    size_t n = std::char_traits<char>::length(text);
    out.resize(n);
    out.resize(managed::ConvertUTF8toUTF16(text, n, out.data()));
    return out;
}

bool IsType(const managed::Class* type, const char* name)
{
    return std::string_view(type->nameSpace) == kEngineNamespace && std::string_view(type->name) == name;
}

managed::Ref<managed::String> SlashPath(const managed::String* s)
{
    std::u16string text(s->GetChars(), size_t(s->GetLength()));
    for (char16_t& c : text)
        if (c == u'\\')
            c = u'/';
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
} // namespace luabridgeexception_detail

int32_t LuaBridgeException::s_InstantiationDepth = 0;
int32_t LuaBridgeException::s_MessageDepth = 0;

managed::Image* GetBridgeImage()
{
    static managed::Image* image = [] {
        managed::Image* img = managed::GetOrCreateImage("VelmoraLua.dll");
        managed::Class* c = managed::CreateClass(img, "VelmoraLua", "LuaBridgeException");
        c->parent = managed::Corlib().exception;
        c->instanceSize = int32_t(sizeof(LuaBridgeException));
        managed::Method* ctor = managed::CreateMethod(c, ".ctor");
        ctor->returnType = managed::Corlib().voidType;
        ctor->parameters.push_back(managed::Corlib().string);
        ctor->parameters.push_back(managed::Corlib().exception);
        ctor->parameters.push_back(managed::Corlib().int32);
        luabridgeexception_detail::gConstructorMethod = ctor;
        return img;
    }();
    return image;
}

managed::Class* LuaBridgeException::StaticClass()
{
    static managed::Class* klass = GetBridgeImage()->FindClass("VelmoraLua", "LuaBridgeException");
    return klass;
}

LuaBridgeException::LuaBridgeException(const managed::String* message, managed::Exception* inner, int32_t skip)
    : managed::Exception(StaticClass())
{
    namespace d = luabridgeexception_detail;
    // The constructor is a frame of its own, so `skip` counts it as the callers expect.
    managed::LocatedFrameScope ownFrame(d::gConstructorMethod, __FILE__, __LINE__);
    m_Message = const_cast<managed::String*>(message);
    m_InnerException = inner;
    if (LuaBridgeException* bridged = dynamic_cast<LuaBridgeException*>(inner))
    {
        m_StackText = bridged->m_StackText;
    }
    else
    {
        managed::CapturedFrame frames[256];
        int count = managed::CaptureStackFrames(frames, 256, skip);
        managed::Ref<managed::StringBuilder> sb = managed::StringBuilder::NewEmpty();
        if (inner != nullptr)
        {
            // A caught exception's frames are gone once it unwound; its trace text, taken when
            // it was raised, stands for them, and the current stack follows on a new line.
            if (inner->m_StackTrace)
            {
                std::u16string_view text(inner->m_StackTrace->GetChars(), size_t(inner->m_StackTrace->GetLength()));
                while (!text.empty() && text.back() == u'\n')
                    text.remove_suffix(1);
                sb->Append(text);
            }
            sb->Append(d::kLineEnd);
        }
        FormatFrames(frames, count, sb.Get(), nullptr, 0);
        m_StackText = sb->ToString();
    }
    m_StackTrace = m_StackText;
}

void LuaBridgeException::FormatFrames(const managed::CapturedFrame* trace, int32_t count,
                                      managed::StringBuilder* builder, const managed::CapturedFrame* skipTrace,
                                      int32_t skipCount)
{
    namespace d = luabridgeexception_detail;
    int32_t start = 0;
    if (skipTrace != nullptr && skipCount > 0)
    {
        const managed::Method* last = skipTrace[skipCount - 1].method;
        for (int32_t i = 0; i < count; ++i)
        {
            if (trace[i].method == last)
            {
                start = i + 1;
                break;
            }
        }
        builder->Append(d::kLineEnd);
    }
    const managed::String* folder = d::gProjectFolder.Get();
    std::u16string_view folderText =
        folder != nullptr ? std::u16string_view(folder->GetChars(), size_t(folder->GetLength())) : std::u16string_view();
    for (int32_t i = start; i < count; ++i)
    {
        const managed::Method* method = trace[i].method;
        if (method == nullptr || method->owner == nullptr)
            continue;
        const managed::Class* type = method->owner;
        if (s_InstantiationDepth == 0 && d::IsType(type, "Object") && std::string_view(method->name) == d::kInstantiateMethodName)
            break;
        if (s_MessageDepth == 0 && d::IsType(type, "GameObject") && std::string_view(method->name) == d::kSendMessageMethodName)
            break;
        if (type->nameSpace != nullptr && type->nameSpace[0] != 0)
        {
            d::AppendUtf8(builder, type->nameSpace);
            builder->Append(d::kNamespaceSeparator);
        }
        d::AppendUtf8(builder, type->name);
        builder->Append(d::kMemberSeparator);
        d::AppendUtf8(builder, method->name);
        builder->Append(d::kArgumentsOpen);
        for (size_t p = 0; p < method->parameters.size(); ++p)
        {
            if (p > 0)
                builder->Append(d::kArgumentSeparator);
            d::AppendUtf8(builder, method->parameters[p] != nullptr ? method->parameters[p]->name : "");
        }
        builder->Append(d::kArgumentsClose);
        if (trace[i].file != nullptr)
        {
            std::u16string path = d::ToU16(trace[i].file);
            for (char16_t& c : path)
                if (c == u'\\')
                    c = u'/';
            builder->Append(d::kLocationOpen);
            if (!folderText.empty() && path.compare(0, folderText.size(), folderText) == 0)
                path.erase(0, folderText.size());
            builder->Append(path);
            builder->Append(d::kMemberSeparator);
            builder->AppendInt32(trace[i].line);
            builder->Append(d::kArgumentsClose);
        }
        if (i != count - 1)
            builder->Append(d::kLineEnd);
    }
}

void LuaBridgeException::Raise(const managed::String* message, managed::Exception* inner, int32_t skip)
{
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(message, inner, skip + 0);
    if (!e)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    managed::Raise(managed::Ref<managed::Exception>(e));
}

void LuaBridgeException::Raise(const char* message, managed::Exception* inner, int32_t skip)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(message != nullptr ? message : "");
    Raise(text.Get(), inner, skip);
}

managed::Ref<LuaBridgeException> LuaBridgeException::TakePending()
{
    managed::Ref<LuaBridgeException> e = std::move(luabridgeexception_detail::gLastException);
    luabridgeexception_detail::gLastException = nullptr;
    return e;
}

void LuaBridgeException::SetPending(managed::Ref<LuaBridgeException> e)
{
    luabridgeexception_detail::gLastException = std::move(e);
}

LuaBridgeException* LuaBridgeException::PeekPending()
{
    return luabridgeexception_detail::gLastException.Get();
}

void LuaBridgeException::ClearPending()
{
    luabridgeexception_detail::gLastException = nullptr;
}

void LuaBridgeException::Init(lua_State* L)
{
    namespace d = luabridgeexception_detail;
    d::gCurrentState = L;
    managed::Class* utility = QuarnEngine::RegisterStackTraceUtility();
    managed::Field* field = utility != nullptr ? utility->GetFieldByName(d::kProjectFolderField) : nullptr;
    if (field == nullptr || !field->IsStatic() || field->staticAddress == nullptr)
        managed::ThrowNullReference();
    managed::Object* value = static_cast<managed::Ref<managed::Object>*>(field->staticAddress)->Get();
    if (value == nullptr)
        return;
    managed::String* text = dynamic_cast<managed::String*>(value);
    if (text == nullptr)
    {
        std::string message = "Specified cast is not valid: ";
        message += value->GetClass() != nullptr ? value->GetClass()->name : "?";
        message += " is not System.String.";
        managed::RaiseException("System", "InvalidCastException", message.c_str());
    }
    d::gProjectFolder = d::SlashPath(text);
}

managed::String* LuaBridgeException::GetProjectFolder()
{
    return luabridgeexception_detail::gProjectFolder.Get();
}

lua_State* LuaBridgeException::GetCurrentState()
{
    return luabridgeexception_detail::gCurrentState;
}

void LuaBridgeException::SetCurrentState(lua_State* L)
{
    luabridgeexception_detail::gCurrentState = L;
}

LuaCountedEngineCall::LuaCountedEngineCall(lua_State* L, int32_t& depth)
    : m_Saved(LuaBridgeException::GetCurrentState()), m_Depth(depth)
{
    LuaBridgeException::SetCurrentState(L);
    ++m_Depth;
}

LuaCountedEngineCall::~LuaCountedEngineCall()
{
    --m_Depth;
    LuaBridgeException::SetCurrentState(m_Saved);
}
} // namespace VelmoraLua
