#pragma once
// Start-up for the web request tests: the main thread, the managed runtime with stand-ins of
// the managed methods the requests call ("RedirectTo" and the script-fed handler's methods),
// and log capture.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include "engine/scripting/ScriptingTypes.h"

namespace webrequesttest
{
void EnsureRuntime();

// What the "RedirectTo" stand-in does.
enum class RedirectMode
{
    Resolve,   // absolute locations as they are, others against the current URL's origin
    Throw,     // raises System.InvalidOperationException
    Fixed,     // answers the fixed target
};
void SetRedirectMode(RedirectMode mode, const std::string& fixedTarget = std::string());
int RedirectCallCount();
std::string LastRedirectArguments();

// A managed subclass of "QuarnEngine.Networking.DownloadHandler" that records what the
// script-fed service hands it. `acceptUntil`: ReceiveData answers false once this many bytes
// arrived (0: never).
struct ScriptHandlerRecord
{
    std::mutex mutex;
    std::string data;
    std::vector<int32_t> contentLengths;
    std::vector<int32_t> chunkSizes;
    size_t acceptUntil = 0;
    bool throwOnData = false;
};
// A new managed object bound to the record (kept alive by the caller's handle).
ScriptingObjectPtr NewScriptHandlerObject(ScriptHandlerRecord* record);

// Log capture: every entry's message and mode while a LogCapture lives.
struct LoggedEntry
{
    std::string message;
    int32_t mode;
};
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    std::vector<LoggedEntry> Entries() const;
    size_t Count(const std::string& message) const;
};
} // namespace webrequesttest
