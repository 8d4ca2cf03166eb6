#pragma once
// Crash capture: the crash-reporting client the game sets up at start. Configure its defaults,
// initialise it with the service's application identifier, then enable exception handling;
// from then on it takes the engine's error entries and unhandled exceptions. The user and the
// scene tag are ignored until it has been initialised, reports until exception handling is on.
// Nothing is ever sent: the Linux backend appends each report to a file in the Caches folder.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pal
{
struct CrashReporterDefaults
{
    std::string channel;
    std::string appVersion;
    std::string user;
    // Seconds before reports would be sent (kept; nothing is sent here).
    int32_t delay = 0;
};

class CrashReporter
{
public:
    virtual ~CrashReporter() = default;
    virtual void ConfigureDefaults(const CrashReporterDefaults& defaults) = 0;
    virtual void Initialize(const std::string& appId) = 0;
    virtual void EnableExceptionHandling() = 0;
    virtual void SetUser(const std::string& user) = 0;
    virtual void SetSceneTag(int32_t tag) = 0;
    // An error log entry and an unhandled exception: message and stack trace.
    virtual void ReportError(const std::string& message, const std::string& stackTrace) = 0;
    virtual void ReportException(const std::string& message, const std::string& stackTrace) = 0;
    virtual bool IsInitialized() = 0;
    virtual bool IsExceptionHandlingEnabled() = 0;
};

// The crash file's name in the Caches folder, and the size past which it is moved aside to the
// same name + ".1" (replacing an older one) before the next report is appended.
constexpr const char kCrashReportFileName[] = "crash_reports.log";
constexpr size_t kCrashReportFileLimit = 1u << 20;
// A report identical to one already written (kind, message and stack trace) is only counted:
// an error raised every frame writes one entry, and a "=== repeated" entry with the count so far
// each time the count reaches a power of two (so an end without destructors, a crash or a kill,
// keeps at least half of it) and at the reporter's end. So many distinct reports are
// remembered; later new ones are written every time.
constexpr size_t kCrashReportDistinctLimit = 256;

// The Linux backend. The folder is asked of the folders service at each report unless given.
class FileCrashReporter : public CrashReporter
{
public:
    explicit FileCrashReporter(std::string folder = std::string());
    // The counts not written yet are written.
    ~FileCrashReporter() override;
    void ConfigureDefaults(const CrashReporterDefaults& defaults) override;
    void Initialize(const std::string& appId) override;
    void EnableExceptionHandling() override;
    void SetUser(const std::string& user) override;
    void SetSceneTag(int32_t tag) override;
    void ReportError(const std::string& message, const std::string& stackTrace) override;
    void ReportException(const std::string& message, const std::string& stackTrace) override;
    bool IsInitialized() override;
    bool IsExceptionHandlingEnabled() override;
    // The crash file's path; empty when the Caches folder cannot be told.
    std::string FilePath();
    // How often that report came again after it was written (not written again).
    size_t RepeatCount(const char* kind, const std::string& message, const std::string& stackTrace);
    // Appends one "=== repeated" entry per report that came again since its count was last
    // written: its count so far and its message's first line (a report's latest entry holds its
    // count).
    void FlushRepeats();

private:
    void Append(const char* kind, const std::string& message, const std::string& stackTrace);
    void Write(const std::string& path, const std::string& entry);

    std::mutex m_Mutex;
    std::string m_Folder;
    CrashReporterDefaults m_Defaults;
    std::string m_AppId;
    int32_t m_SceneTag = 0;
    bool m_Initialized = false;
    bool m_Enabled = false;
    struct Seen
    {
        size_t repeats = 0;
        size_t unwritten = 0; // repeats since the count was last written
    };
    std::unordered_map<std::string, Seen> m_Seen; // kind, message and stack trace
    std::string m_LastPath;                        // where the last report went
};

CrashReporter& GetCrashReporter();
// Null restores the Linux backend. The caller keeps ownership.
void SetCrashReporter(CrashReporter* backend);
} // namespace pal
