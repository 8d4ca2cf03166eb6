#include "platform/pal/CrashReporter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/pal/FileUtil.h"
#include "platform/pal/Folders.h"

namespace pal
{
namespace crashreporter_detail
{
FileCrashReporter& Default()
{
    static FileCrashReporter reporter;
    return reporter;
}
std::atomic<CrashReporter*> g_Installed{nullptr};

// UTC time of the report, to the second.
std::string Timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One line per header field: line breaks in a field would forge further fields.
std::string OneLine(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

std::string ReportKey(const char* kind, const std::string& message, const std::string& stackTrace)
{
    std::string key(kind);
    key += '\0';
    key += message;
    key += '\0';
    key += stackTrace;
    return key;
}

// The entry that tells how often a report came again after it was written: its total so far
// (the latest entry of a report holds its count) and its message's first line.
std::string RepeatedEntry(const std::string& key, size_t repeats)
{
    // The key is kind, NUL, message, NUL, stack trace.
    const size_t kindEnd = key.find('\0');
    const std::string message = key.substr(kindEnd + 1, key.find('\0', kindEnd + 1) - kindEnd - 1);
    std::string entry = "=== repeated " + key.substr(0, kindEnd) + " " + Timestamp() + "\n";
    entry += "count: " + std::to_string(repeats) + "\n";
    entry += OneLine(message.substr(0, message.find('\n'))) + "\n";
    return entry;
}

// The count is written as it grows, when it reaches a power of two: an end that runs no
// destructor (a crash, a kill, running out of memory) loses less than half of it, and a report
// raised every frame still writes only a few entries.
bool WritesCountAt(size_t repeats)
{
    return (repeats & (repeats - 1)) == 0;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
} // namespace crashreporter_detail

FileCrashReporter::FileCrashReporter(std::string folder) : m_Folder(std::move(folder)) {}

FileCrashReporter::~FileCrashReporter() { FlushRepeats(); }

size_t FileCrashReporter::RepeatCount(const char* kind, const std::string& message, const std::string& stackTrace)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Seen.find(crashreporter_detail::ReportKey(kind, message, stackTrace));
    return it != m_Seen.end() ? it->second.repeats : 0;
}

void FileCrashReporter::FlushRepeats()
{
    namespace d = crashreporter_detail;
    std::string entries, path;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        path = m_LastPath;
        for (auto& [key, seen] : m_Seen)
        {
            if (seen.unwritten == 0)
                continue;
            entries += d::RepeatedEntry(key, seen.repeats);
            seen.unwritten = 0;
        }
    }
    // The file the reports went to: no folders service is asked (this runs at exit too).
    if (!entries.empty() && !path.empty())
        Write(path, entries);
}

void FileCrashReporter::ConfigureDefaults(const CrashReporterDefaults& defaults)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Defaults = defaults;
}

void FileCrashReporter::Initialize(const std::string& appId)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AppId = appId;
    m_Initialized = true;
}

void FileCrashReporter::EnableExceptionHandling()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only an initialised client handles exceptions.
    if (m_Initialized)
        m_Enabled = true;
}

void FileCrashReporter::SetUser(const std::string& user)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Initialized)
        m_Defaults.user = user;
}

void FileCrashReporter::SetSceneTag(int32_t tag)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Initialized)
        m_SceneTag = tag;
}

void FileCrashReporter::ReportError(const std::string& message, const std::string& stackTrace)
{
    Append("error", message, stackTrace);
}

void FileCrashReporter::ReportException(const std::string& message, const std::string& stackTrace)
{
    Append("exception", message, stackTrace);
}

bool FileCrashReporter::IsInitialized()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Initialized;
}

bool FileCrashReporter::IsExceptionHandlingEnabled()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Enabled;
}

std::string FileCrashReporter::FilePath()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        folder = m_Folder;
    }
    if (folder.empty())
    {
        std::optional<std::string> caches = GetFolders().Path(Folder::kCaches);
        if (!caches || caches->empty())
            return std::string();
        folder = *caches;
    }
    return folder + "/" + kCrashReportFileName;
}

void FileCrashReporter::Append(const char* kind, const std::string& message, const std::string& stackTrace)
{
    namespace d = crashreporter_detail;
    if (!IsExceptionHandlingEnabled())
        return;
    const std::string path = FilePath();
    if (path.empty())
        return;
    std::string entry;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastPath = path;
        const std::string key = d::ReportKey(kind, message, stackTrace);
        auto seen = m_Seen.find(key);
        if (seen != m_Seen.end())
        {
            Seen& again = seen->second;
            again.repeats += 1;
            again.unwritten += 1;
            if (!d::WritesCountAt(again.repeats))
                return;
            again.unwritten = 0;
            entry = d::RepeatedEntry(key, again.repeats);
        }
        else
        {
            if (m_Seen.size() < kCrashReportDistinctLimit)
                m_Seen.emplace(key, Seen{});
            entry = "=== " + std::string(kind) + " " + d::Timestamp() + "\n";
            entry += "app: " + d::OneLine(m_AppId) + "\n";
            entry += "version: " + d::OneLine(m_Defaults.appVersion) + "\n";
            entry += "channel: " + d::OneLine(m_Defaults.channel) + "\n";
            entry += "user: " + d::OneLine(m_Defaults.user) + "\n";
            entry += "scene: " + std::to_string(m_SceneTag) + "\n";
            entry += message;
            if (entry.back() != '\n')
                entry += '\n';
            if (!stackTrace.empty())
            {
                entry += stackTrace;
                if (entry.back() != '\n')
                    entry += '\n';
            }
        }
    }
    Write(path, entry);
}

void FileCrashReporter::Write(const std::string& path, const std::string& entry)
{
    namespace d = crashreporter_detail;
    // One writer at a time, so entries of two threads do not interleave.
    static std::mutex fileMutex;
    std::lock_guard<std::mutex> lock(fileMutex);
    MakeDirectories(ParentFolder(path));
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && size_t(info.st_size) >= kCrashReportFileLimit)
        ::rename(path.c_str(), (path + ".1").c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    d::WriteAll(fd, entry);
    ::close(fd);
}

CrashReporter& GetCrashReporter()
{
    CrashReporter* installed = crashreporter_detail::g_Installed.load();
    return installed != nullptr ? *installed : crashreporter_detail::Default();
}

void SetCrashReporter(CrashReporter* backend) { crashreporter_detail::g_Installed.store(backend); }
} // namespace pal
