#include "framework/logging/LogSink.h"

#include "engine/scripting/api/Debug.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
managed::Ref<managed::String> LogLevelName(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Verbose: return managed::String::NewUTF8("Verbose");
    case LogLevel::Info: return managed::String::NewUTF8("Info");
    case LogLevel::Warning: return managed::String::NewUTF8("Warning");
    case LogLevel::Error: return managed::String::NewUTF8("Error");
    }
    return managed::String::NewUTF8(std::to_string(int32_t(level)).c_str());
}

managed::Ref<managed::Array> LogSink::Snapshot()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Listeners;
}

void LogSink::Log(const LogItem& item)
{
    managed::Ref<managed::Array> listeners = Snapshot();
    uint64_t count = listeners ? listeners->GetLength() : 0;
    for (uint64_t i = 0; i < count; ++i)
        static_cast<LogListener*>(listeners->GetRef(int64_t(i)))->OnLog(item);
    if (count != 0)
        return;
    managed::Object* message = item.Message.Get();
    QuarnEngine::Object* context = item.Context.Get();
    switch (int32_t(item.Level))
    {
    case 2: QuarnEngine::Debug::LogWarningWithContext(message, context); break;
    case 3: QuarnEngine::Debug::LogErrorWithContext(message, context); break;
    default: QuarnEngine::Debug::LogWithContext(message, context); break;
    }
}

void LogSink::AddListener(LogListener* listener)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    uint64_t count = m_Listeners ? m_Listeners->GetLength() : 0;
    managed::Ref<managed::Array> next = managed::Array::New(managed::Corlib().object, count + 1);
    for (uint64_t i = 0; i < count; ++i)
        next->SetRef(int64_t(i), m_Listeners->GetRef(int64_t(i)));
    next->SetRef(int64_t(count), listener);
    m_Listeners = next;
}

bool LogSink::RemoveListener(LogListener* listener)
{
    // The old list is released after the lock: the listener it held may die there.
    managed::Ref<managed::Array> old;
    std::lock_guard<std::mutex> hold(m_Lock);
    uint64_t count = m_Listeners ? m_Listeners->GetLength() : 0;
    uint64_t found = count;
    for (uint64_t i = 0; i < count && found == count; ++i)
        if (m_Listeners->GetRef(int64_t(i)) == listener)
            found = i;
    if (found == count)
        return false;
    managed::Ref<managed::Array> next = managed::Array::New(managed::Corlib().object, count - 1);
    for (uint64_t i = 0, j = 0; i < count; ++i)
        if (i != found)
            next->SetRef(int64_t(j++), m_Listeners->GetRef(int64_t(i)));
    old = std::move(m_Listeners);
    m_Listeners = next;
    return true;
}

void LogSink::ClearListeners()
{
    managed::Ref<managed::Array> old;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        old = std::move(m_Listeners);
    }
}

int32_t LogSink::GetListenerCount()
{
    managed::Ref<managed::Array> listeners = Snapshot();
    return listeners ? int32_t(listeners->GetLength()) : 0;
}
} // namespace VelmoraRuntime
