#include "framework/logging/LogChannel.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include "engine/scripting/api/FormatHelper.h"
#include "framework/logging/LogSink.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace logchannel_detail
{
// Made on first use and kept for the whole process (never destroyed, so records logged
// while the process ends still find it).
struct Registry
{
    managed::Ref<LogSink> sink = managed::New<LogSink>();
    std::mutex lock;
    std::unordered_map<std::u16string, managed::Ref<LogChannel>> channels;
    std::atomic<uint32_t> levelFlags{0};
};
Registry& GetRegistry()
{
    static Registry* registry = new Registry();
    return *registry;
}
} // namespace logchannel_detail

LogChannel::LogChannel(LogSink* dispatcher, managed::Ref<managed::String> name)
    : m_Dispatcher(dispatcher), m_Name(std::move(name))
{
}

managed::Ref<LogChannel> LogChannel::Get(const managed::String* name)
{
    logchannel_detail::Registry& registry = logchannel_detail::GetRegistry();
    managed::Ref<LogChannel> channel;
    if (name != nullptr)
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        std::u16string key(managed::ViewOf(name));
        auto it = registry.channels.find(key);
        if (it == registry.channels.end())
        {
            managed::Ref<managed::String> copy = managed::String::NewUTF16(name->GetChars(), name->GetLength());
            it = registry.channels.emplace(std::move(key), managed::New<LogChannel>(registry.sink.Get(), copy)).first;
        }
        channel = it->second;
    }
    // Raised after the lock is released.
    if (!channel)
        managed::Raise(managed::NewArgumentNullException("name"));
    return channel;
}

managed::Ref<LogChannel> LogChannel::Get(const char* name)
{
    if (name == nullptr)
        return Get(static_cast<const managed::String*>(nullptr));
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return Get(text.Get());
}

LogSink* LogChannel::GetSink() { return logchannel_detail::GetRegistry().sink.Get(); }
void LogChannel::AddListener(LogListener* listener) { GetSink()->AddListener(listener); }
bool LogChannel::RemoveListener(LogListener* listener) { return GetSink()->RemoveListener(listener); }
void LogChannel::ClearListeners() { GetSink()->ClearListeners(); }

bool LogChannel::IsLevelFlagSet(LogLevel level)
{
    uint32_t bit = 1u << (uint32_t(level) & 31u);
    return (logchannel_detail::GetRegistry().levelFlags.load(std::memory_order_relaxed) & bit) != 0;
}
void LogChannel::SetLevelFlag(LogLevel level, bool on)
{
    uint32_t bit = 1u << (uint32_t(level) & 31u);
    std::atomic<uint32_t>& flags = logchannel_detail::GetRegistry().levelFlags;
    if (on)
        flags.fetch_or(bit, std::memory_order_relaxed);
    else
        flags.fetch_and(~bit, std::memory_order_relaxed);
}
void LogChannel::ClearLevelFlags() { logchannel_detail::GetRegistry().levelFlags.store(0, std::memory_order_relaxed); }

void LogChannel::Log(LogLevel level, const managed::String* message)
{
    Log(level, nullptr, message);
}

void LogChannel::Log(LogLevel level, QuarnEngine::Object* context, const managed::String* message)
{
    LogItem item;
    item.ChannelName = m_Name;
    item.Level = level;
    item.RecordTime = managed::DateTime::get_Now();
    item.Message = const_cast<managed::String*>(message);
    item.Context = context;
    m_Dispatcher->Dispatch(item);
}

void LogChannel::LogFormat(LogLevel level, const managed::String* format, const managed::Array* args)
{
    LogFormat(level, nullptr, format, args);
}

void LogChannel::LogFormat(LogLevel level, QuarnEngine::Object* context, const managed::String* format,
                           const managed::Array* args)
{
    managed::Ref<managed::String> message = QuarnEngine::FormatHelper::Format(format, args);
    Log(level, context, message.Get());
}

void LogChannel::LogText(LogLevel level, std::string_view message, QuarnEngine::Object* context)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(message.data(), message.size());
    Log(level, context, text.Get());
}

void LogChannel::Exception(const managed::Exception* exception)
{
    Exception(nullptr, exception);
}

void LogChannel::Exception(QuarnEngine::Object* context, const managed::Exception* exception)
{
    if (exception == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::String> text = exception->ToString();
    Log(LogLevel::Error, context, text.Get());
}
} // namespace VelmoraRuntime

#include "framework/logging/ConsoleLogListener.h"
#include "framework/logging/LogFileRecorder.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
void RegisterLogClasses()
{
    static bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<LogListener>(*image, "VelmoraRuntime", "LogListener", managed::kClassKindInterface);
        managed::ClassBuilder<LogSink>(*image, "VelmoraRuntime", "LogSink");
        managed::ClassBuilder<LogChannel>(*image, "VelmoraRuntime", "LogChannel");
        managed::ClassBuilder<ConsoleLogListener>(*image, "VelmoraRuntime", "ConsoleLogListener")
            .Interface(LogListener::StaticClass());
        managed::ClassBuilder<LogFileRecorder>(*image, "VelmoraRuntime", "LogFileRecorder")
            .Interface(LogListener::StaticClass())
            .Method("Update", &LogFileRecorder::Update)
            .Method("Truncate", &LogFileRecorder::Truncate);
        return true;
    }();
    (void)registered;
}
} // namespace VelmoraRuntime
