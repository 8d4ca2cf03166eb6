#include "lua/runtime/Debugger.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/StackTraceUtility.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/LengthStringPool.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/NumberStrings.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/TextSupport.h"
#include "engine/core/memory/MemoryMacros.h"
#include <new>
#include <string>

namespace VelmoraLua
{
namespace debugger_detail
{
// Prefix separators: "HH:MM:SS.mmm [frame] message".
const char16_t kTimeSeparator[] = u":";
const char16_t kMillisecondSeparator[] = u".";
const char16_t kFrameOpen[] = u" [";
const char16_t kFrameClose[] = u"] ";

struct State
{
    bool toEngineLog = true;
    managed::Ref<managed::String> exceptionStack;
    managed::Ref<LogSink> logSink;
    managed::Ref<CString> line;
    managed::Ref<managed::String> separators[4];
    int32_t (*frameCount)() = nullptr;
};

State& GetState()
{
    static State* state = [] {
        State* s = new (AllocateMemory(sizeof(State), alignof(State), kMemManaged, 0, __FILE__, __LINE__)) State();
        s->exceptionStack = managed::Ref<managed::String>(LengthStringPool::Empty());
        s->line = CString::NewUnpooled(256);
        s->separators[0] = managed::String::NewUTF16(kTimeSeparator, 1);
        s->separators[1] = managed::String::NewUTF16(kMillisecondSeparator, 1);
        s->separators[2] = managed::String::NewUTF16(kFrameOpen, 2);
        s->separators[3] = managed::String::NewUTF16(kFrameClose, 2);
        for (int32_t length = 24; length <= 69; ++length)
            LengthStringPool::Prealloc(length, 2);
        return s;
    }();
    return *state;
}

// The engine's frame count through its internal call; 0 while no module has registered it.
int32_t FrameCount()
{
    State& st = GetState();
    if (st.frameCount == nullptr)
    {
        if (managed::FindInternalCall(Debugger::kFrameCountCall) == nullptr)
            return 0;
        st.frameCount = reinterpret_cast<int32_t (*)()>(const_cast<void*>(managed::ResolveInternalCall(
            Debugger::kFrameCountCall, managed::InternalCallSignatureOf<int32_t (*)()>())));
    }
    return st.frameCount();
}

managed::Ref<managed::String> Required(managed::Ref<managed::String> text)
{
    if (!text)
        managed::ThrowNullReference();
    return text;
}

managed::Ref<managed::String> TextOf(managed::Object* message)
{
    if (message == nullptr)
        managed::ThrowNullReference();
    return Required(message->ToString());
}

managed::Ref<managed::String> Format(const managed::String* format, managed::Object* const* args, int32_t count)
{
    if (format == nullptr)
        managed::RaiseArgumentNull("format");
    return QuarnEngine::FormatHelper::Format(std::u16string_view(format->GetChars(), size_t(format->GetLength())),
                                             args, count);
}

managed::Ref<managed::String> FormatArray(const managed::String* format, managed::Array* args)
{
    return Required(QuarnEngine::FormatHelper::Format(format, args));
}

managed::Ref<managed::String> StackTextOf(managed::Exception* exception)
{
    managed::String* text = nullptr;
    if (auto* bridge = dynamic_cast<LuaBridgeException*>(exception))
        text = bridge->get_StackTrace();
    else
        text = exception->m_StackTrace.Get();
    return managed::Ref<managed::String>(text != nullptr ? text : LengthStringPool::Empty());
}

enum class Kind
{
    Log,
    Warning,
    Error,
    Exception,
};

// The common tail: build the line, hand it to its destination, give the string back.
void Emit(const managed::String* message, Kind kind)
{
    State& st = GetState();
    managed::Ref<managed::String> line = Debugger::FormatLine(message);
    if (st.toEngineLog)
    {
        switch (kind)
        {
        case Kind::Log: QuarnEngine::Debug::Log(line.Get()); break;
        case Kind::Warning: QuarnEngine::Debug::LogWarning(line.Get()); break;
        case Kind::Error:
        case Kind::Exception: QuarnEngine::Debug::LogError(line.Get()); break;
        }
    }
    else if (st.logSink)
    {
        managed::Ref<LogSink> sink = st.logSink;
        switch (kind)
        {
        case Kind::Log: sink->Write(line.Get(), LengthStringPool::Empty(), Debugger::kLevelLog); break;
        case Kind::Warning:
            sink->Write(line.Get(), Required(QuarnEngine::StackTraceUtility::ExtractStackTrace()).Get(),
                        Debugger::kLevelWarning);
            break;
        case Kind::Error:
            sink->Write(line.Get(), Required(QuarnEngine::StackTraceUtility::ExtractStackTrace()).Get(),
                        Debugger::kLevelError);
            break;
        case Kind::Exception:
            sink->Write(line.Get(), st.exceptionStack.Get(), Debugger::kLevelException);
            break;
        }
    }
    // The same string object carries a later line of the same length.
    LengthStringPool::Release(line.Get());
}

void EmitObject(managed::Object* message, Kind kind) { Emit(TextOf(message).Get(), kind); }
void Emit1(const managed::String* format, managed::Object* a0, Kind kind)
{
    managed::Object* args[1] = {a0};
    Emit(Format(format, args, 1).Get(), kind);
}
void Emit2(const managed::String* format, managed::Object* a0, managed::Object* a1, Kind kind)
{
    managed::Object* args[2] = {a0, a1};
    Emit(Format(format, args, 2).Get(), kind);
}
void Emit3(const managed::String* format, managed::Object* a0, managed::Object* a1, managed::Object* a2, Kind kind)
{
    managed::Object* args[3] = {a0, a1, a2};
    Emit(Format(format, args, 3).Get(), kind);
}
} // namespace debugger_detail

const char Debugger::kFrameCountCall[] = "QuarnEngine.Time::get_frameCount";

void Debugger::EnsureInitialized() { debugger_detail::GetState(); }

bool Debugger::get_toEngineLog() { return debugger_detail::GetState().toEngineLog; }
void Debugger::set_toEngineLog(bool value) { debugger_detail::GetState().toEngineLog = value; }
managed::Class* LogSink::StaticClass()
{
    static managed::Class* klass = [] {
        managed::Image* bridge = GetBridgeImage();
        managed::Class* c = bridge->FindClass("VelmoraLua", "LogSink");
        if (c == nullptr)
        {
            c = managed::CreateClass(bridge, "VelmoraLua", "LogSink");
            c->parent = managed::Corlib().object;
            c->flags |= managed::kClassAbstract;
        }
        return c;
    }();
    return klass;
}

managed::Ref<LogSink> Debugger::get_logSink() { return debugger_detail::GetState().logSink; }
void Debugger::set_logSink(LogSink* sink) { debugger_detail::GetState().logSink = managed::Ref<LogSink>(sink); }
managed::Ref<managed::String> Debugger::get_exceptionStack() { return debugger_detail::GetState().exceptionStack; }
void Debugger::set_exceptionStack(managed::String* text)
{
    debugger_detail::GetState().exceptionStack = managed::Ref<managed::String>(text);
}

managed::Ref<managed::String> Debugger::FormatLine(const managed::String* message)
{
    namespace d = debugger_detail;
    d::State& st = d::GetState();
    managed::DateTime now = managed::DateTime::get_Now();
    CString* line = st.line.Get();
    line->Clear();
    line->Append(NumberStrings::TwoDigits(now.get_Hour()).Get());
    line->Append(st.separators[0].Get());
    line->Append(NumberStrings::TwoDigits(now.get_Minute()).Get());
    line->Append(st.separators[0].Get());
    line->Append(NumberStrings::TwoDigits(now.get_Second()).Get());
    line->Append(st.separators[1].Get());
    line->Append(now.get_Millisecond());
    line->Append(st.separators[2].Get());
    line->Append(d::FrameCount() % 999);
    line->Append(st.separators[3].Get());
    line->Append(message);
    managed::Ref<managed::String> pooled = LengthStringPool::Alloc(line->Length());
    managed::String* target = pooled.Detach();
    // The detached reference is the only one: CopyToString may overwrite the pooled string.
    managed::Ref<managed::String> result = line->CopyToString(target);
    target->Release();
    return result;
}

// clang-format off
void Debugger::Log(const managed::String* text) { debugger_detail::Emit(text, debugger_detail::Kind::Log); }
void Debugger::Log(managed::Object* message) { debugger_detail::EmitObject(message, debugger_detail::Kind::Log); }
void Debugger::Log(const managed::String* f, managed::Object* a0) { debugger_detail::Emit1(f, a0, debugger_detail::Kind::Log); }
void Debugger::Log(const managed::String* f, managed::Object* a0, managed::Object* a1) { debugger_detail::Emit2(f, a0, a1, debugger_detail::Kind::Log); }
void Debugger::Log(const managed::String* f, managed::Object* a0, managed::Object* a1, managed::Object* a2) { debugger_detail::Emit3(f, a0, a1, a2, debugger_detail::Kind::Log); }
void Debugger::Log(const managed::String* f, managed::Array* args) { debugger_detail::Emit(debugger_detail::FormatArray(f, args).Get(), debugger_detail::Kind::Log); }

void Debugger::LogWarning(const managed::String* text) { debugger_detail::Emit(text, debugger_detail::Kind::Warning); }
void Debugger::LogWarning(managed::Object* message) { debugger_detail::EmitObject(message, debugger_detail::Kind::Warning); }
void Debugger::LogWarning(const managed::String* f, managed::Object* a0) { debugger_detail::Emit1(f, a0, debugger_detail::Kind::Warning); }
void Debugger::LogWarning(const managed::String* f, managed::Object* a0, managed::Object* a1) { debugger_detail::Emit2(f, a0, a1, debugger_detail::Kind::Warning); }
void Debugger::LogWarning(const managed::String* f, managed::Object* a0, managed::Object* a1, managed::Object* a2) { debugger_detail::Emit3(f, a0, a1, a2, debugger_detail::Kind::Warning); }
void Debugger::LogWarning(const managed::String* f, managed::Array* args) { debugger_detail::Emit(debugger_detail::FormatArray(f, args).Get(), debugger_detail::Kind::Warning); }

void Debugger::LogError(const managed::String* text) { debugger_detail::Emit(text, debugger_detail::Kind::Error); }
void Debugger::LogError(managed::Object* message) { debugger_detail::EmitObject(message, debugger_detail::Kind::Error); }
void Debugger::LogError(const managed::String* f, managed::Object* a0) { debugger_detail::Emit1(f, a0, debugger_detail::Kind::Error); }
void Debugger::LogError(const managed::String* f, managed::Object* a0, managed::Object* a1) { debugger_detail::Emit2(f, a0, a1, debugger_detail::Kind::Error); }
void Debugger::LogError(const managed::String* f, managed::Object* a0, managed::Object* a1, managed::Object* a2) { debugger_detail::Emit3(f, a0, a1, a2, debugger_detail::Kind::Error); }
void Debugger::LogError(const managed::String* f, managed::Array* args) { debugger_detail::Emit(debugger_detail::FormatArray(f, args).Get(), debugger_detail::Kind::Error); }
// clang-format on

void Debugger::LogException(managed::Exception* exception)
{
    if (exception == nullptr)
        managed::ThrowNullReference();
    debugger_detail::GetState().exceptionStack = debugger_detail::StackTextOf(exception);
    managed::String* message = exception->m_Message.Get();
    debugger_detail::Emit(message != nullptr ? message : LengthStringPool::Empty(), debugger_detail::Kind::Exception);
}

void Debugger::LogException(const managed::String* text, managed::Exception* exception)
{
    if (exception == nullptr)
        managed::ThrowNullReference();
    debugger_detail::GetState().exceptionStack = debugger_detail::StackTextOf(exception);
    std::u16string message;
    if (text != nullptr)
        message.assign(text->GetChars(), size_t(text->GetLength()));
    if (exception->m_Message)
        message.append(exception->m_Message->GetChars(), size_t(exception->m_Message->GetLength()));
    debugger_detail::Emit(managed::String::NewUTF16(message.data(), int32_t(message.size())).Get(),
                          debugger_detail::Kind::Exception);
}
} // namespace VelmoraLua
