// The readers of the "analytics" and "performance" configuration sections. They run on the
// cloud handler's job thread and only store single values the main thread reads.
#include "engine/connect/ConnectConfigRead.h"
#include "engine/connect/PerformanceReporting.h"
#include "engine/connect/QuarnAnalytics.h"

namespace QuarnEngine { namespace Connect {
CustomEventConfig AnalyticsConfig::GetLimits() const
{
    CustomEventConfig limits;
    limits.max_name_size = max_name_size.load(std::memory_order_relaxed);
    limits.max_event_per_hour = max_event_per_hour.load(std::memory_order_relaxed);
    limits.max_num_of_items = max_num_of_items.load(std::memory_order_relaxed);
    limits.max_total_items_size = max_total_items_size.load(std::memory_order_relaxed);
    return limits;
}

void ReadAnalyticsConfig(JSONReadTransfer& reader, AnalyticsConfig& config)
{
    const JSONValue* analytics = FindConfigObject(reader, "analytics");
    if (analytics == nullptr)
        return;
    ConfigNodeScope analyticsScope(reader, analytics, "ConfigValue");
    bool enabled = config.enabled.load(std::memory_order_relaxed);
    reader.Transfer(enabled, "enabled");
    config.enabled.store(enabled, std::memory_order_relaxed);
    const JSONValue* events = FindConfigObject(reader, "events");
    if (events == nullptr)
        return;
    ConfigNodeScope eventsScope(reader, events, "EventsConfig");
    const JSONValue* custom = FindConfigObject(reader, "custom_event");
    if (custom == nullptr)
        return;
    ConfigNodeScope customScope(reader, custom, "CustomEventConfig");
    CustomEventConfig limits = config.GetLimits();
    reader.Transfer(limits.max_name_size, "max_name_size");
    reader.Transfer(limits.max_event_per_hour, "max_event_per_hour");
    reader.Transfer(limits.max_num_of_items, "max_num_of_items");
    reader.Transfer(limits.max_total_items_size, "max_total_items_size");
    config.max_name_size.store(limits.max_name_size, std::memory_order_relaxed);
    config.max_event_per_hour.store(limits.max_event_per_hour, std::memory_order_relaxed);
    config.max_num_of_items.store(limits.max_num_of_items, std::memory_order_relaxed);
    config.max_total_items_size.store(limits.max_total_items_size, std::memory_order_relaxed);
}

void AnalyticsConfigReader(void* userData, const core::string&, JSONReadTransfer& reader)
{
    ReadAnalyticsConfig(reader, *static_cast<AnalyticsConfig*>(userData));
}

void ReadPerformanceConfig(JSONReadTransfer& reader, std::atomic<bool>& enabled)
{
    const JSONValue* performance = FindConfigObject(reader, "performance");
    if (performance == nullptr)
        return;
    ConfigNodeScope scope(reader, performance, "ConfigValue");
    bool value = enabled.load(std::memory_order_relaxed);
    reader.Transfer(value, "enabled");
    enabled.store(value, std::memory_order_relaxed);
}
}} // namespace QuarnEngine::Connect
