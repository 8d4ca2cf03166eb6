// Reads the bytes as a downloaded configuration (through the reader registry, as the client
// does: "connect" into the configuration, "prefs" into the remote settings, "analytics" and
// "performance" into the services' switches and limits), as a stored values
// text and as a legacy values file, and checks the bounds the readers promise. All of it runs
// on a thread with the cloud service worker's stack, where the client reads the configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "engine/connect/ConnectConfig.h"
#include "engine/core/threads/Thread.h"
#include "engine/connect/PerformanceReporting.h"
#include "engine/connect/QuarnAnalytics.h"
#include "engine/connect/RemoteSettingsStore.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/web/CloudJobScheduler.h"

namespace fuzzconnectconfig
{
void ReadConfig(const std::string& text)
{
    using namespace QuarnEngine::Connect;
    const size_t size = text.size();
    ConnectConfigState state;
    RemoteSettingsStore store;
    ConfigListenerRegistry* registry = CreateConfigListenerRegistry();
    RegisterConnectConfigListener(state, *registry);
    store.Register(registry);
    AnalyticsConfig analytics;
    registry->Register("analytics", &AnalyticsConfigReader, &analytics);
    {
        JSONReadTransfer reader(text.c_str(), 0, kMemTempAlloc, false);
        registry->Dispatch(reader);
    }
    std::atomic<bool> performanceEnabled{true};
    {
        JSONReadTransfer reader(text.c_str(), 0, kMemTempAlloc, false);
        ReadPerformanceConfig(reader, performanceEnabled);
    }
    (void)analytics.GetLimits();
    registry->Unregister("analytics", &AnalyticsConfigReader, &analytics);
    ConfigValue value = state.GetCopy();
    if (value.app_running_timeout_in_sec.size() > kConfigListLimit ||
        value.session.dispatch_retry_in_sec.size() > kConfigListLimit)
        abort();
    for (int32_t v : value.app_running_timeout_in_sec)
        if (v == 0)
            abort();
    for (const core::string& key : store.GetKeys())
        (void)store.GetString(key, core::string());
    store.Unregister(registry);
    UnregisterConnectConfigListener(state, *registry);
    registry->Release();

    PersistentValues values;
    values.FromJson(core::string(text.c_str(), text.size(), kMemTempAlloc));
    (void)values.ToJson();

    core::string id = FindLegacyUserId(text.data(), text.size());
    if (id.size() > size)
        abort();
}

void* ReadConfigEntry(void* text)
{
    ReadConfig(*static_cast<const std::string*>(text));
    return nullptr;
}
} // namespace fuzzconnectconfig

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No clamp: the configuration reader takes a text of any length (libFuzzer's -max_len bounds a run).
    std::string text(reinterpret_cast<const char*>(data), size);
    Thread worker;
    worker.Run(&fuzzconnectconfig::ReadConfigEntry, &text, QuarnEngine::CloudWebService::CloudJobScheduler::kStackSize);
    worker.WaitForExit(false);
    return 0;
}
