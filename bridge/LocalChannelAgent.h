#pragma once
// The stand-in for the host channel SDK's agent class. It answers like the SDK from the bundle
// resource "LocalChannelAgent.plist", always from a worker thread of its own:
//   <operation name> (for example "initialize", "login:", "logout:",
//   "pay:orderID:productID:amount:", "ReportEnterZone:") -> a dictionary, or an array of them:
//     "report"  "initialized:", "login:", "logout:" or "reserve:"
//     "success" boolean for "initialized:" (default false)
//     "text"    text for "login:", "reserve:" and "logout:" (absent: a null text)
//     "delay"   seconds before the report (default 0)
//   "ChannelID", "AgentID", "InitUrl": the getters' answers (absent: the configuration's).
// Each call is logged by its operation name only; parameters may hold account data.
#include "bridge/ChannelAgent.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velmoraios
{
class LocalChannelAgent : public ChannelAgent
{
public:
    struct Report
    {
        std::string kind; // "initialized:", "login:", "logout:", "reserve:"
        bool success = false;
        bool hasText = false;
        std::string text;
        double delay = 0.0;
    };

    // Reads "LocalChannelAgent.plist" from the main bundle (missing: answers nothing).
    LocalChannelAgent();
    ~LocalChannelAgent() override;

    std::optional<std::string> ChannelID() override;
    std::optional<std::string> AgentID() override;
    std::optional<std::string> InitUrl() override;
    void initialize() override;
    void login(const std::string& parameter) override;
    void logout(const std::string& parameter) override;
    void pay(const std::string& payText, const std::string& orderID, const std::string& productID,
             double amount) override;
    void ReportEnterZone(const std::string& json) override;
    void ReportCreateRole(const std::string& json) override;
    void ReportLoginRole(const std::string& json) override;
    void ReportLogoutRole(const std::string& json) override;
    void ReportLevelUp(const std::string& json) override;
    void OpenUrlWithUrl(const std::string& url) override;
    void FacebookActiveWithType(const std::string& type) override;

    // The reports configured for an operation (tests).
    std::vector<Report> ReportsFor(const std::string& operation) const;

private:
    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        Report report;
    };
    void Called(const char* operation);
    void WorkerMain();

    std::map<std::string, std::vector<Report>> m_Reports;
    std::optional<std::string> m_ChannelID;
    std::optional<std::string> m_AgentID;
    std::optional<std::string> m_InitUrl;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Pending> m_Pending;
    bool m_Stopping = false;
    std::thread m_Worker;
};
} // namespace velmoraios
