#include "engine/connect/ConnectConfig.h"
#include "engine/connect/ConnectConfigRead.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/LocalFileSystem.h"
#include "engine/json/JSONReadTransfer.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/player/settings/PlayerSettings.h"

namespace QuarnEngine { namespace Connect {
const char* const kDefaultEventsEndPoint = "https://127.0.0.1/v1/events";
const char* const kDefaultEventsNewEndPoint = "https://127.0.0.1/v1/events";
const char* const kDefaultConfigEndPoint = "https://127.0.0.1";

namespace connectconfig_detail {
void AssignList(dynamic_array<int32_t>& list, std::initializer_list<int32_t> values)
{
    list.clear();
    for (int32_t v : values)
        list.push_back(v);
}

typedef ConfigNodeScope NodeScope;
inline const JSONValue* ObjectMember(JSONReadTransfer& reader, const char* name)
{
    return FindConfigObject(reader, name);
}

void ReadNonZeroList(JSONReadTransfer& reader, const char* name, dynamic_array<int32_t>& target)
{
    dynamic_array<int32_t> list(kMemTempAlloc);
    reader.TransferSTLStyleArray(list, name);
    ReadIntListNonZero(list, kConfigListLimit, target);
}

void ConnectReader(void* userData, const core::string& key, JSONReadTransfer& reader)
{
    (void)key;
    static_cast<ConnectConfigState*>(userData)->Read(reader);
}
} // namespace connectconfig_detail

void CommonHeader::WriteFields(JSONWriteTransfer& writer)
{
    writer.Transfer(appid, "appid");
    writer.Transfer(userid, "userid");
    writer.Transfer(sessionid, "sessionid");
    writer.Transfer(platform, "platform");
    writer.Transfer(platformid, "platformid");
    writer.Transfer(sdk_ver, "sdk_ver");
    if (debug_device)
        writer.Transfer(debug_device, "debug_device");
    core::string* optional[] = {&clouduserid, &cloudprojectid, &organizationid, &localprojectid,
                                &build_guid, &machineid, &deviceid, &license_hash};
    const char* names[] = {"clouduserid", "cloudprojectid", "organizationid", "localprojectid",
                           "build_guid", "machineid", "deviceid", "license_hash"};
    for (size_t i = 0; i < 8; ++i)
        if (!optional[i]->empty())
            writer.Transfer(*optional[i], names[i]);
}

core::string CommonHeader::ToJson()
{
    JSONWriteTransfer writer;
    WriteFields(writer);
    core::string out;
    writer.OutputToString(out, false);
    return out;
}

core::string BuildConfigRequestBody(CommonHeader& header, const char* key)
{
    JSONWriteTransfer headerWriter;
    header.WriteFields(headerWriter);
    JSONWriteTransfer body;
    // The header's root is moved, not copied; both documents share the same stateless allocator.
    JSONValue& headerRoot = headerWriter.GetDocument();
    body.AddNamedChild(body.GetDocument(), key, headerRoot);
    core::string out;
    body.OutputToString(out, false);
    return out;
}

void BasePersistentValues::Reset()
{
    appInfoHash = 0;
    appInstalled = false;
    configEtag.clear();
}

void BasePersistentValues::Read(JSONReadTransfer& reader)
{
    reader.Transfer(configEtag, "config_etag");
    reader.Transfer(appInfoHash, "app_info_hash");
    reader.Transfer(appInstalled, "app_installed");
    reader.Transfer(engineVersion, "engine_ver");
    reader.Transfer(appVersion, "app_ver");
}

void BasePersistentValues::Write(JSONWriteTransfer& writer)
{
    writer.Transfer(configEtag, "config_etag");
    writer.Transfer(appInfoHash, "app_info_hash");
    writer.Transfer(appInstalled, "app_installed");
    writer.Transfer(engineVersion, "engine_ver");
    writer.Transfer(appVersion, "app_ver");
}

void PersistentValues::Reset()
{
    BasePersistentValues::Reset();
    customEventTime = 0;
    customEventCount = 0;
}

void PersistentValues::Read(JSONReadTransfer& reader)
{
    BasePersistentValues::Read(reader);
    reader.Transfer(customEventTime, "custom_event_time");
    reader.Transfer(customEventCount, "custom_event_count");
}

void PersistentValues::Write(JSONWriteTransfer& writer)
{
    BasePersistentValues::Write(writer);
    writer.Transfer(customEventTime, "custom_event_time");
    writer.Transfer(customEventCount, "custom_event_count");
}

bool PersistentValues::FromJson(const core::string& text)
{
    if (text.empty())
        return false;
    JSONReadTransfer reader(text.c_str(), 0, kMemQuarnConnect, false);
    Read(reader);
    return true;
}

core::string PersistentValues::ToJson()
{
    JSONWriteTransfer writer;
    Write(writer);
    core::string out;
    writer.OutputToString(out, false);
    return out;
}

SessionConfig::SessionConfig() : dispatch_retry_in_sec(kMemQuarnConnect)
{
    connectconfig_detail::AssignList(dispatch_retry_in_sec, {1, 2, 30, 60, 120, 300});
}

ConfigValue::ConfigValue()
    : events_end_point(kDefaultEventsEndPoint), events_new_end_point(kDefaultEventsNewEndPoint),
      config_end_point(kDefaultConfigEndPoint), app_running_timeout_in_sec(kMemQuarnConnect)
{
    connectconfig_detail::AssignList(app_running_timeout_in_sec, {60, 120, 120, 300, 600, 900});
}

bool ReadIntListNonZero(const dynamic_array<int32_t>& source, size_t limit, dynamic_array<int32_t>& target)
{
    const size_t count = source.size() < limit ? source.size() : limit;
    bool replaced = false;
    for (size_t i = 0; i < count; ++i)
    {
        if (source[i] == 0)
            continue;
        if (!replaced)
        {
            target.clear();
            replaced = true;
        }
        target.push_back(source[i]);
    }
    return replaced;
}

void ReadConnectConfig(JSONReadTransfer& reader, ConfigValue& value)
{
    namespace d = connectconfig_detail;
    const JSONValue* connect = d::ObjectMember(reader, "connect");
    if (connect == nullptr)
        return;
    d::NodeScope connectScope(reader, connect, "ConfigValue");
    reader.Transfer(value.enabled, "enabled");
    reader.Transfer(value.events_end_point, "events_end_point");
    reader.Transfer(value.events_new_end_point, "events_new_end_point");
    reader.Transfer(value.protocol_version, "protocol_version");
    d::ReadNonZeroList(reader, "app_running_timeout_in_sec", value.app_running_timeout_in_sec);
    const JSONValue* session = d::ObjectMember(reader, "session");
    if (session == nullptr)
        return;
    d::NodeScope sessionScope(reader, session, "SessionConfig");
    int32_t resume = 0;
    reader.Transfer(resume, "resume_timeout_in_sec");
    if (resume != 0)
        value.session.resume_timeout_in_sec = resume;
    d::ReadNonZeroList(reader, "dispatch_retry_in_sec", value.session.dispatch_retry_in_sec);
    const JSONValue* grouping = d::ObjectMember(reader, "grouping");
    if (grouping == nullptr)
        return;
    d::NodeScope groupingScope(reader, grouping, "GroupingConfig");
    GroupingConfig& g = value.session.grouping;
    reader.Transfer(g.max_num_in_queue, "max_num_in_queue");
    reader.Transfer(g.max_num_in_group, "max_num_in_group");
    reader.Transfer(g.min_wait_num_in_group, "min_wait_num_in_group");
    reader.Transfer(g.max_timeout_in_sec, "max_timeout_in_sec");
    reader.Transfer(g.archived_session_expiry_time_in_sec, "archived_session_expiry_time_in_sec");
    reader.Transfer(g.max_continuous_request, "max_continuous_request");
    reader.Transfer(g.max_continuous_request_timeout_in_sec, "max_continuous_request_timeout_in_sec");
}

ConfigValue ConnectConfigState::GetCopy() const
{
    m_Mutex.Lock();
    ConfigValue copy = m_Value;
    m_Mutex.Unlock();
    return copy;
}

void ConnectConfigState::Read(JSONReadTransfer& reader)
{
    // Read into a copy outside the lock, then swapped in: the lock is never held across parsing.
    ConfigValue value = GetCopy();
    ReadConnectConfig(reader, value);
    Set(value);
}

void ConnectConfigState::Set(const ConfigValue& value)
{
    m_Mutex.Lock();
    m_Value = value;
    m_Mutex.Unlock();
}

bool ConfigListenerRegistry::Register(const char* key, ConfigReaderFunction reader, void* userData)
{
    m_Mutex.Lock();
    auto it = m_Readers.find(core::string(key));
    if (it == m_Readers.end())
        it = m_Readers.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()).first;
    bool ok = it->second.RegisterWithUserData(reader, userData);
    m_Mutex.Unlock();
    return ok;
}

void ConfigListenerRegistry::Unregister(const char* key, ConfigReaderFunction reader, void* userData)
{
    m_Mutex.Lock();
    auto it = m_Readers.find(core::string(key));
    if (it != m_Readers.end())
        it->second.UnregisterRaw(reinterpret_cast<void*>(reader), userData);
    m_Mutex.Unlock();
}

void ConfigListenerRegistry::Dispatch(JSONReadTransfer& reader)
{
    const JSONValue* root = reader.GetCurrentNode();
    if (root == nullptr || !root->IsObject())
        return;
    m_Mutex.Lock();
    for (auto& entry : m_Readers)
    {
        if (reader.FindMember(entry.first.c_str()) == nullptr)
            continue;
        entry.second.Invoke<const core::string&, JSONReadTransfer&>(entry.first, reader);
        // A reader may leave the reader elsewhere; the next one starts at the root again.
        reader.SetCurrentNode(root);
    }
    m_Mutex.Unlock();
}

size_t ConfigListenerRegistry::ReaderCount(const char* key)
{
    m_Mutex.Lock();
    auto it = m_Readers.find(core::string(key));
    size_t count = it != m_Readers.end() ? it->second.GetCount() : 0;
    m_Mutex.Unlock();
    return count;
}

void ConfigListenerRegistry::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ConfigListenerRegistry* self = this;
        QUARN_DELETE(self, kMemQuarnConnect);
    }
}

ConfigListenerRegistry* CreateConfigListenerRegistry()
{
    return QUARN_NEW(ConfigListenerRegistry, kMemQuarnConnect)();
}

void RegisterConnectConfigListener(ConnectConfigState& state, ConfigListenerRegistry& registry)
{
    if (state.listenerRegistered)
        return;
    registry.Register("connect", &connectconfig_detail::ConnectReader, &state);
    state.listenerRegistered = true;
}

void UnregisterConnectConfigListener(ConnectConfigState& state, ConfigListenerRegistry& registry)
{
    if (!state.listenerRegistered)
        return;
    registry.Unregister("connect", &connectconfig_detail::ConnectReader, &state);
    state.listenerRegistered = false;
}

core::string GetCloudDataFolder()
{
    core::string folder = GetTemporaryCachePath();
    if (folder.empty())
        return folder;
    if (!IsDirectoryAtPath(folder) && !CreateDirectoryRecursive(folder))
        return core::string();
    return folder;
}

core::string FindLegacyUserId(const char* text, size_t length)
{
    static const char kPattern[] = "\"userid\":\"";
    const size_t patternLength = sizeof(kPattern) - 1;
    if (length < patternLength)
        return core::string();
    for (size_t i = 0; i + patternLength <= length; ++i)
    {
        if (memcmp(text + i, kPattern, patternLength) != 0)
            continue;
        const size_t start = i + patternLength;
        for (size_t j = start; j < length; ++j)
            if (text[j] == '"')
                return core::string(text + start, j - start, kMemQuarnConnect);
        return core::string();
    }
    return core::string();
}

namespace connectconfig_detail {
bool ReadWholeFile(const core::string& path, core::string& out)
{
    if (IsDirectoryAtPath(path))
        return false;
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileOpenRead, 0))
        return false;
    uint64_t size = file.Size();
    bool ok = true;
    out.clear();
    if (size != 0 && size < (1ull << 31))
    {
        out.resize(static_cast<size_t>(size));
        uint64_t got = 0;
        ok = file.Read(size, out.data(), &got) && got == size;
        if (!ok)
            out.clear();
    }
    file.Close();
    return true;
}

core::string LegacyValuesPath(const char* layout, const core::string& folder, const core::string& project)
{
    core::string path = Format(layout, folder.c_str(), project.c_str());
    if (path.empty() || path[path.size() - 1] != '/')
        path.append("/");
    path.append("values");
    return path;
}
} // namespace connectconfig_detail

core::string ReadLegacyCloudUserId()
{
    namespace d = connectconfig_detail;
    core::string folder = GetCloudDataFolder();
    PlayerSettings* settings = GetPlayerSettingsPtr();
    core::string project = settings != nullptr ? settings->cloudProjectId : core::string();
    core::string text;
    if (!d::ReadWholeFile(d::LegacyValuesPath("%s/Quarn/%s/Analytics", folder, project), text) &&
        !d::ReadWholeFile(d::LegacyValuesPath("%s/Quarn/%s/Cloud/Analytics", folder, project), text))
        return core::string();
    return FindLegacyUserId(text.c_str(), text.size());
}
}} // namespace QuarnEngine::Connect
