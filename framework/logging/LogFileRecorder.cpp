#include "framework/logging/LogFileRecorder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "framework/logging/ConsoleLogListener.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const LogFileRecorder::kFolderName = "Logs";
const char* const LogFileRecorder::kFileName = "velmora.log";
const char* const LogFileRecorder::kEditorSuffix = "/..";

namespace logfilerecorder_detail
{
[[noreturn]] void RaiseIO(const char* what, const std::string& path, int error)
{
    std::string message = std::string(what) + " \"" + path + "\": " + strerror(error);
    managed::RaiseException("System.IO", "IOException", message.c_str());
}

void MakeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at)
    {
        if (at != folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            RaiseIO("Could not create folder", part, errno);
    }
}

void WriteWhole(const std::string& path, const std::vector<std::string>& lines)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        RaiseIO("Could not open file", path, errno);
    bool ok = true;
    for (const std::string& line : lines)
        ok = ok && fwrite(line.data(), 1, line.size(), file) == line.size() && fputc('\n', file) != EOF;
    int error = errno;
    if (fclose(file) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (!ok)
        RaiseIO("Could not write file", path, error);
}
} // namespace logfilerecorder_detail

// The recorder's per-frame flush: holds the recorder while registered.
struct LogFileRecorderFlush
{
    managed::Ref<LogFileRecorder> recorder;
    explicit LogFileRecorderFlush(LogFileRecorder* r) : recorder(r) {}
    LogFileRecorderFlush(LogFileRecorderFlush&&) noexcept = default;
    ~LogFileRecorderFlush()
    {
        if (recorder)
            recorder->m_FlushEntry = nullptr;
    }
    void operator()() { recorder->Update(); }
};

std::string LogFileRecorder::FullPath(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/')
    {
        char cwd[4096];
        std::string base = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
        absolute = base + "/" + absolute;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size())
    {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

managed::Ref<LogFileRecorder> LogFileRecorder::Create()
{
    std::string base;
    switch (EngineCalls::Platform())
    {
    case EngineCalls::kPlatformIPhonePlayer:
    case EngineCalls::kPlatformAndroid:
        base = managed::Utf8Of(managed::ViewOf(EngineCalls::PersistentDataPath().Get()));
        break;
    case EngineCalls::kPlatformOSXEditor:
    case EngineCalls::kPlatformWindowsEditor:
        base = managed::Utf8Of(managed::ViewOf(EngineCalls::DataPath().Get())) + kEditorSuffix;
        break;
    case EngineCalls::kPlatformWindowsPlayer:
        base = managed::Utf8Of(managed::ViewOf(EngineCalls::DataPath().Get()));
        break;
    default:
        break;
    }
    std::string folder = FullPath(base.empty() ? std::string(kFolderName) : base + "/" + kFolderName);
    logfilerecorder_detail::MakeFolders(folder);
    std::string file = folder + "/" + kFileName;
    managed::Ref<LogFileRecorder> recorder = managed::New<LogFileRecorder>();
    recorder->m_FilePath = managed::String::NewUTF8(file.c_str());
    managed::Ref<LinkedListNode> entry = Scheduler::AddFrameListener(LogFileRecorderFlush(recorder.Get()));
    recorder->m_FlushEntry = entry.Get();
    return recorder;
}

managed::Ref<LogFileRecorder> LogFileRecorder::Create(const managed::String* filePath)
{
    if (filePath == nullptr)
        managed::Raise(managed::NewArgumentNullException("filePath"));
    managed::Ref<LogFileRecorder> recorder = managed::New<LogFileRecorder>();
    recorder->m_FilePath = const_cast<managed::String*>(filePath);
    return recorder;
}

LogFileRecorder::~LogFileRecorder() = default;

managed::Ref<managed::String> LogFileRecorder::FormatLine(const LogItem& item)
{
    std::u16string line(managed::ViewOf(LogLevelName(item.Level).Get()));
    line += u" [";
    if (item.ChannelName)
        line += managed::ViewOf(item.ChannelName.Get());
    line += u"] ";
    AppendRecordTime(line, item.RecordTime);
    line += u' ';
    if (item.Message)
        line += managed::ViewOf(item.Message.Get());
    return managed::String::NewUTF16(line.data(), int32_t(line.size()));
}

void LogFileRecorder::OnLog(LogItem item)
{
    std::string line = managed::Utf8Of(managed::ViewOf(FormatLine(item).Get()));
    std::lock_guard<std::mutex> hold(m_LinesLock);
    m_Lines.push_back(std::move(line));
}

std::vector<std::string> LogFileRecorder::GetLines()
{
    std::lock_guard<std::mutex> hold(m_LinesLock);
    return m_Lines;
}

void LogFileRecorder::Update()
{
    if (EngineCalls::Time() < m_LastFlushTime + 1.0f)
        return;
    std::string path = managed::Utf8Of(managed::ViewOf(m_FilePath.Get()));
    logfilerecorder_detail::WriteWhole(path, GetLines());
    m_LastFlushTime = EngineCalls::Time();
}

void LogFileRecorder::Truncate()
{
    std::string path = managed::Utf8Of(managed::ViewOf(m_FilePath.Get()));
    logfilerecorder_detail::WriteWhole(path, std::vector<std::string>());
}
} // namespace VelmoraRuntime
