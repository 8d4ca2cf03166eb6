#pragma once
// A crash reporter that records every call in order, as text, and keeps the client's rules
// (user and scene tag ignored before initialisation, reports before exception handling).
#include <mutex>
#include <string>
#include <vector>
#include "platform/pal/CrashReporter.h"

namespace pal
{
class RecordingCrashReporter : public CrashReporter
{
public:
    void ConfigureDefaults(const CrashReporterDefaults& d) override
    {
        Record("defaults channel=" + d.channel + " version=" + d.appVersion + " user=" + d.user +
               " delay=" + std::to_string(d.delay));
    }
    void Initialize(const std::string& appId) override
    {
        Record("initialize " + appId);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Initialized = true;
    }
    void EnableExceptionHandling() override
    {
        Record("enable");
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Enabled = m_Initialized;
    }
    void SetUser(const std::string& user) override { Record("user " + user + (IsInitialized() ? "" : " (ignored)")); }
    void SetSceneTag(int32_t tag) override
    {
        Record("scene " + std::to_string(tag) + (IsInitialized() ? "" : " (ignored)"));
    }
    void ReportError(const std::string& message, const std::string& stackTrace) override
    {
        Record("error " + message + (IsExceptionHandlingEnabled() ? "" : " (ignored)"), stackTrace);
    }
    void ReportException(const std::string& message, const std::string& stackTrace) override
    {
        Record("exception " + message + (IsExceptionHandlingEnabled() ? "" : " (ignored)"), stackTrace);
    }
    bool IsInitialized() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Initialized;
    }
    bool IsExceptionHandlingEnabled() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Enabled;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<std::string> StackTraces()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_StackTraces;
    }

private:
    void Record(const std::string& call, const std::string& stackTrace = std::string())
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
        m_StackTraces.push_back(stackTrace);
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<std::string> m_StackTraces;
    bool m_Initialized = false;
    bool m_Enabled = false;
};
} // namespace pal
