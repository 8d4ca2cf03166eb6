#include "framework/logging/ConsoleLogListener.h"

#include "engine/scripting/api/Debug.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void AppendRecordTime(std::u16string& out, const managed::DateTime& time)
{
    time.AppendText(out, u"yyyy-MM-dd HH:mm:ss.fff");
}

managed::Ref<managed::String> ConsoleLogListener::FormatLine(const LogItem& item)
{
    std::u16string line = u"[";
    if (item.ChannelName)
        line += managed::ViewOf(item.ChannelName.Get());
    line += u"] ";
    AppendRecordTime(line, item.RecordTime);
    line += u' ';
    if (item.Message)
        line += managed::ViewOf(item.Message.Get());
    return managed::String::NewUTF16(line.data(), int32_t(line.size()));
}

void ConsoleLogListener::OnLog(LogItem item)
{
    managed::Ref<managed::String> line = FormatLine(item);
    switch (int32_t(item.Level))
    {
    case 0:
    case 1: QuarnEngine::Debug::Log(line.Get()); break;
    case 2: QuarnEngine::Debug::LogWarning(line.Get()); break;
    default: QuarnEngine::Debug::LogError(line.Get()); break;
    }
}
} // namespace VelmoraRuntime
