#pragma once
// The connect client's records: the common header sent with every request, the persisted
// values, the remote "connect" configuration with its session and grouping limits, the
// registry of configuration readers keyed by top-level section, and the lookup of a cloud user
// id left by an older storage layout.
#include <atomic>
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/threads/Mutex.h"

class JSONReadTransfer;
class JSONWriteTransfer;

namespace QuarnEngine { namespace Connect {
struct CommonHeader
{
    core::string appid;
    core::string userid;
    uint64_t sessionid = 0;
    core::string platform;
    uint32_t platformid = 0;
    core::string sdk_ver;
    bool debug_device = false;
    core::string clouduserid;
    core::string cloudprojectid;
    core::string organizationid;
    core::string localprojectid;
    core::string build_guid;
    core::string machineid;
    core::string deviceid;
    core::string license_hash;

    void WriteFields(JSONWriteTransfer& writer);
    core::string ToJson();
};

// An object whose one member, named `key`, holds the header's members.
core::string BuildConfigRequestBody(CommonHeader& header, const char* key);

class BasePersistentValues
{
public:
    virtual ~BasePersistentValues() {}
    virtual void Reset();
    virtual void Read(JSONReadTransfer& reader);
    virtual void Write(JSONWriteTransfer& writer);

    core::string configEtag;
    core::string engineVersion;
    core::string appVersion;
    uint32_t appInfoHash = 0;
    bool appInstalled = false;
};

class PersistentValues : public BasePersistentValues
{
public:
    void Reset() override;
    void Read(JSONReadTransfer& reader) override;
    void Write(JSONWriteTransfer& writer) override;

    // False for an empty text; otherwise the members the text holds are read and true returned.
    bool FromJson(const core::string& text);
    core::string ToJson();

    uint64_t customEventTime = 0;
    uint32_t customEventCount = 0;
};

struct GroupingConfig
{
    uint32_t max_num_in_queue = 300;
    uint32_t max_num_in_group = 30;
    uint32_t min_wait_num_in_group = 1;
    uint32_t max_timeout_in_sec = 300;
    uint32_t archived_session_expiry_time_in_sec = 2592000;
    uint32_t max_continuous_request = 20;
    uint32_t max_continuous_request_timeout_in_sec = 60;
};

struct SessionConfig
{
    SessionConfig();
    int32_t resume_timeout_in_sec = 1800;
    dynamic_array<int32_t> dispatch_retry_in_sec;
    GroupingConfig grouping;
};

// The hosts are deployment settings; the defaults stay on this machine.
extern const char* const kDefaultEventsEndPoint;
extern const char* const kDefaultEventsNewEndPoint;
extern const char* const kDefaultConfigEndPoint;

struct ConfigValue
{
    ConfigValue();
    bool enabled = true;
    core::string events_end_point;
    core::string events_new_end_point;
    core::string config_end_point;
    int32_t protocol_version = -1;
    dynamic_array<int32_t> app_running_timeout_in_sec;
    SessionConfig session;
};

// Limits a configuration list may carry.
const size_t kConfigListLimit = 20;

// Looks at the first `limit` entries of `source`; at the first non-zero one `target` is emptied
// and every non-zero entry of that range appended. True when `target` was replaced.
bool ReadIntListNonZero(const dynamic_array<int32_t>& source, size_t limit, dynamic_array<int32_t>& target);

// Reads the member "connect" of the reader's current node (when both are objects) into `value`.
void ReadConnectConfig(JSONReadTransfer& reader, ConfigValue& value);

// The "connect" configuration of one client. The readers run on the cloud handler's job thread
// while the main thread uses the values: both go through the mutex (readers copy out).
class ConnectConfigState
{
public:
    bool listenerRegistered = false;

    ConfigValue GetCopy() const;
    void Read(JSONReadTransfer& reader);
    void Set(const ConfigValue& value);

private:
    mutable Mutex m_Mutex;
    ConfigValue m_Value;
};

// A configuration reader: (user data, top-level key, reader positioned at the document root).
typedef void (*ConfigReaderFunction)(void* userData, const core::string& key, JSONReadTransfer& reader);

class ConfigListenerRegistry
{
public:
    ConfigListenerRegistry() = default;
    ConfigListenerRegistry(const ConfigListenerRegistry&) = delete;
    ConfigListenerRegistry& operator=(const ConfigListenerRegistry&) = delete;

    // False (after the callback array's message) when the key has no room left.
    bool Register(const char* key, ConfigReaderFunction reader, void* userData);
    void Unregister(const char* key, ConfigReaderFunction reader, void* userData);
    // Calls, in key order, the readers of every key that is a member of the document's root.
    void Dispatch(JSONReadTransfer& reader);
    size_t ReaderCount(const char* key);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // The last release frees the registry.
    void Release();

    // Use Release.
    ~ConfigListenerRegistry() = default;

private:
    Mutex m_Mutex;
    std::map<core::string, CallbackArray> m_Readers;
    std::atomic<int32_t> m_RefCount{1};
};
ConfigListenerRegistry* CreateConfigListenerRegistry();

void RegisterConnectConfigListener(ConnectConfigState& state, ConfigListenerRegistry& registry);
void UnregisterConnectConfigListener(ConnectConfigState& state, ConfigListenerRegistry& registry);

// The cloud services' cache folder (created when missing); empty when there is none.
core::string GetCloudDataFolder();
// The user id an older values file holds, or empty.
core::string ReadLegacyCloudUserId();
// The pattern scan of a legacy values text: the characters after "userid":" up to the next
// double quote, or empty.
core::string FindLegacyUserId(const char* text, size_t length);
}} // namespace QuarnEngine::Connect
