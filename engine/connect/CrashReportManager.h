#pragma once
// Crash reporting (class 304, manager slot 22): while a player session runs with crash
// reporting enabled in the connect settings and a cloud project id set, every logged exception
// is reported. The first occurrence of each distinct exception is posted at once; repeats are
// counted and posted when the session pauses, the player quits or play stops. A flood (more
// than 100 distinct exceptions between flushes, or more than 10000 repeats of one) switches the
// reporter off for the rest of its life after a last flush.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include "engine/connect/ErrorReportRecord.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/threads/Mutex.h"
#include "engine/object/GameManager.h"

struct LogEntry;
struct ModuleCallbacks;

namespace QuarnEngine { namespace Connect {
// The report and its key are the connect services' error report record.
typedef ErrorReportRecord ExceptionReport;
typedef ErrorReportKey ExceptionKey;

// The engine list raised when play stops without the process quitting; nothing in a player
// raises it, but a reporter flushes on it as on quitting.
const int kExitPlayModeCallbacks = 33;
// The engine list the reporter re-arms its log hook on.
const int kRearmLogHookCallbacks = 1;

class ExceptionReporter
{
public:
    static constexpr size_t kMaxDistinctReports = 100;
    static constexpr uint32_t kMaxRepeats = 10000;

    // Main thread: builds the endpoint "<eventUrl>/<projectId>" and registers the hooks.
    ExceptionReporter(const core::string& eventUrl, const core::string& projectId, uint64_t sessionId);
    ~ExceptionReporter();
    ExceptionReporter(const ExceptionReporter&) = delete;
    ExceptionReporter& operator=(const ExceptionReporter&) = delete;

    // Any thread.
    void OnLogMessage(const core::string& message, const core::string& stackTrace, LogType type);
    // Posts every stored report with repeats not yet sent (its counter: those repeats), then
    // forgets all reports. Returns the number posted. Any thread.
    uint32_t Flush();
    // Off for good: on the main thread the hooks go at once; elsewhere they go on the main
    // thread later (next frame or destruction), as the engine's lists are changed only there.
    void Disable();

    bool IsEnabled() const { return m_Enabled.load(std::memory_order_acquire); }
    bool HooksRegistered() const { return m_HooksRegistered; }
    const core::string& GetUrl() const { return m_Url; }
    uint64_t GetSessionId() const { return m_SessionId; }
    size_t GetReportCount();
    // The repeats of that exception not yet posted; -1 when it is not stored.
    int64_t GetPending(const core::string& message, const core::string& stackTrace);

    // Main thread: the hooks of a reporter disabled on another thread are removed.
    void FinishDisable();

    // The engine hooks (user data: the reporter).
    static void LogHook(void* self, const LogEntry& entry, LogType type, bool onMainThread);
    static void FlushHook(void* self);
    static void RearmLogHook(void* self);

private:
    void Post(ExceptionReport& report);
    void RegisterHooks();
    void UnregisterHooks();

    std::atomic<bool> m_Enabled{true};
    std::atomic<bool> m_Capturing{true};
    core::string m_Url;
    core::string m_ProjectId;
    uint64_t m_SessionId = 0;
    Mutex m_Mutex;
    std::map<ExceptionKey, ExceptionReport> m_Reports;
    // Main thread only.
    bool m_HooksRegistered = false;
};
}} // namespace QuarnEngine::Connect

class CrashReportManager : public GlobalGameManager
{
public:
    explicit CrashReportManager(MemLabelId label);
    ~CrashReportManager() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();
    static Object* Produce(MemLabelId label, int mode);

    // 0 ended: the reporter goes (after a last flush); 1 started: a reporter is made when crash
    // reporting is enabled and the project has a cloud id; 2 paused: the reporter flushes.
    void OnConnectState(int32_t state, uint64_t sessionId);
    QuarnEngine::Connect::ExceptionReporter* GetReporter() const { return m_Reporter; }

    // The session notification (user data: the manager).
    static void OnSessionStateChanged(void* self, int32_t state, uint64_t sessionId, uint64_t elapsed);

private:
    QuarnEngine::Connect::ExceptionReporter* m_Reporter = nullptr;
};

// The manager in slot 22, or null.
CrashReportManager* GetCrashReportManagerPtr();
// Three no-op module hooks; RegisterConnectModule calls it.
void RegisterCrashReportModule(ModuleCallbacks& callbacks);
