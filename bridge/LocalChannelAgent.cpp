#include "bridge/LocalChannelAgent.h"

#include "bridge/BundelHelper.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/PropertyList.h"

#include <algorithm>

namespace velmoraios
{
namespace channelagent_detail
{
std::shared_ptr<ChannelAgent> MakeLocalChannelAgent()
{
    return std::make_shared<LocalChannelAgent>();
}
} // namespace channelagent_detail

namespace localchannelagent_detail
{
bool ReadReport(pal::PlistNode node, LocalChannelAgent::Report* out)
{
    if (node.Kind() != pal::PlistKind::kDictionary || !node.Get("report").GetString(&out->kind))
        return false;
    node.Get("success").GetBoolean(&out->success);
    out->hasText = node.Get("text").GetString(&out->text);
    double delay = 0.0;
    int64_t whole = 0;
    if (node.Get("delay").GetReal(&delay) || (node.Get("delay").GetInteger(&whole) && ((delay = double(whole)), true)))
        out->delay = delay > 0.0 ? std::min(delay, 3600.0) : 0.0;
    return true;
}

std::optional<std::string> OptionalString(pal::PlistNode root, const char* key)
{
    std::string value;
    if (root.Get(key).GetString(&value))
        return value;
    return std::nullopt;
}
} // namespace localchannelagent_detail

LocalChannelAgent::LocalChannelAgent()
{
    pal::PropertyList config;
    if (!pal::LoadPropertyListResource(pal::GetMainBundle(), "LocalChannelAgent", "plist", &config))
        return;
    pal::PlistNode root = config.Root();
    if (root.Kind() != pal::PlistKind::kDictionary)
        return;
    m_ChannelID = localchannelagent_detail::OptionalString(root, "ChannelID");
    m_AgentID = localchannelagent_detail::OptionalString(root, "AgentID");
    m_InitUrl = localchannelagent_detail::OptionalString(root, "InitUrl");
    for (const std::string& key : root.Keys())
    {
        pal::PlistNode entry = root.Get(key.c_str());
        std::vector<Report> reports;
        Report report;
        if (localchannelagent_detail::ReadReport(entry, &report))
            reports.push_back(report);
        else if (entry.Kind() == pal::PlistKind::kArray)
            for (size_t i = 0; i < entry.Count(); ++i)
            {
                Report item;
                if (localchannelagent_detail::ReadReport(entry.At(i), &item))
                    reports.push_back(item);
            }
        if (!reports.empty())
            m_Reports[key] = std::move(reports);
    }
}

LocalChannelAgent::~LocalChannelAgent()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    if (m_Worker.joinable())
        m_Worker.join();
}

std::vector<LocalChannelAgent::Report> LocalChannelAgent::ReportsFor(const std::string& operation) const
{
    auto it = m_Reports.find(operation);
    return it == m_Reports.end() ? std::vector<Report>() : it->second;
}

void LocalChannelAgent::Called(const char* operation)
{
    pal::Log(pal::LogLevel::kInfo, "LocalChannelAgent %s", operation);
    auto it = m_Reports.find(operation);
    if (it == m_Reports.end())
        return;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const Report& report : it->second)
        {
            Pending pending{now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(report.delay)),
                            report};
            // Kept in due order; equal times keep their calling order.
            auto at = std::upper_bound(m_Pending.begin(), m_Pending.end(), pending.due,
                                       [](std::chrono::steady_clock::time_point t, const Pending& p) { return t < p.due; });
            m_Pending.insert(at, std::move(pending));
        }
        if (!m_Worker.joinable())
            m_Worker = std::thread([this] { WorkerMain(); });
    }
    m_Changed.notify_all();
}

void LocalChannelAgent::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stopping)
    {
        if (m_Pending.empty())
        {
            m_Changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_Pending.front().due)
        {
            m_Changed.wait_until(lock, m_Pending.front().due);
            continue;
        }
        Report report = std::move(m_Pending.front().report);
        m_Pending.pop_front();
        lock.unlock();
        const char* text = report.hasText ? report.text.c_str() : nullptr;
        if (report.kind == "initialized:")
            ChannelAgentEvent::initialized(report.success);
        else if (report.kind == "login:")
            ChannelAgentEvent::login(text);
        else if (report.kind == "logout:")
            ChannelAgentEvent::logout(text);
        else if (report.kind == "reserve:")
            ChannelAgentEvent::reserve(text);
        else
            pal::Log(pal::LogLevel::kWarning, "LocalChannelAgent unknown report %s", report.kind.c_str());
        lock.lock();
    }
}

std::optional<std::string> LocalChannelAgent::ChannelID()
{
    Called("ChannelID");
    return m_ChannelID ? m_ChannelID : BundelHelper::findValue("ChannelID");
}

std::optional<std::string> LocalChannelAgent::AgentID()
{
    Called("AgentID");
    return m_AgentID ? m_AgentID : BundelHelper::findValue("AgentID");
}

std::optional<std::string> LocalChannelAgent::InitUrl()
{
    Called("InitUrl");
    return m_InitUrl ? m_InitUrl : BundelHelper::findValue("Velmora_InitUrl");
}

void LocalChannelAgent::initialize() { Called("initialize"); }
void LocalChannelAgent::login(const std::string&) { Called("login:"); }
void LocalChannelAgent::logout(const std::string&) { Called("logout:"); }
void LocalChannelAgent::pay(const std::string&, const std::string&, const std::string&, double)
{
    Called("pay:orderID:productID:amount:");
}
void LocalChannelAgent::ReportEnterZone(const std::string&) { Called("ReportEnterZone:"); }
void LocalChannelAgent::ReportCreateRole(const std::string&) { Called("ReportCreateRole:"); }
void LocalChannelAgent::ReportLoginRole(const std::string&) { Called("ReportLoginRole:"); }
void LocalChannelAgent::ReportLogoutRole(const std::string&) { Called("ReportLogoutRole:"); }
void LocalChannelAgent::ReportLevelUp(const std::string&) { Called("ReportLevelUp:"); }
void LocalChannelAgent::OpenUrlWithUrl(const std::string&) { Called("OpenUrlWithUrl:"); }
void LocalChannelAgent::FacebookActiveWithType(const std::string&) { Called("FacebookActiveWithType:"); }
} // namespace velmoraios
