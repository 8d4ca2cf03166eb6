#include "engine/connect/ErrorReportRecord.h"

#include <sys/utsname.h>
#include "engine/connect/ConnectEvents.h"
#include "engine/connect/QuarnConnectClient.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/core/utility/CityHash.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/core/utility/Version.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/json/JSONWriteTransfer.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/DeviceFacts.h"

namespace QuarnEngine { namespace Connect {
namespace errorreport_detail {
core::string FromOptional(const std::optional<std::string>& text)
{
    return text ? core::string(text->c_str(), text->size(), kMemQuarnConnect) : core::string();
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), 0 when it is invalid.
size_t ValidSequenceLength(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n;
    uint32_t min;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    if (n > left)
        return 0;
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// `text` with every byte that starts no valid sequence replaced by U+FFFD: a peer parsing the
// posted JSON must get valid UTF-8 whatever the log held.
core::string ValidUtf8(const core::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    const size_t size = text.size();
    core::string out(kMemQuarnConnect);
    out.reserve(size);
    for (size_t i = 0; i < size;)
    {
        size_t n = ValidSequenceLength(p + i, size - i);
        if (n == 0)
        {
            out.append("\xEF\xBF\xBD", 3);
            ++i;
        }
        else
        {
            out.append(text.c_str() + i, n);
            i += n;
        }
    }
    return out;
}
} // namespace errorreport_detail

size_t Utf8CutLength(const char* text, size_t size, size_t length)
{
    if (length >= size)
        return size;
    // Continuation bytes (10xxxxxx) belong to the sequence before them; a sequence is at most
    // four bytes long, so never back up further than three.
    size_t cut = length;
    for (size_t steps = 0; cut > 0 && steps < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++steps)
        --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        return length; // not UTF-8 there at all: keep the byte count
    return cut;
}

ErrorReportRecord::ErrorReportRecord(const core::string& projectId, uint64_t sessionId, const core::string& givenMessage,
                                     const core::string& stackTrace)
    : project_id(projectId), sessionid(sessionId), message(givenMessage), stack_trace(stackTrace)
{
    namespace d = errorreport_detail;
    if (message.size() >= kMessageLimit)
        message.resize(Utf8CutLength(message.c_str(), message.size(), kMessageKept));
    if (stack_trace.size() > kStackTraceKept)
        stack_trace.resize(Utf8CutLength(stack_trace.c_str(), stack_trace.size(), kStackTraceKept));

    QuarnConnectClient& client = QuarnConnectClient::Get();
    if (client.IsDeviceIdWithheld())
        deviceid = "unknown";
    else
        deviceid = d::FromOptional(pal::GetDeviceFacts().VendorIdentifier());
    if (GetQuarnConnectSettingsPtr() != nullptr)
        clouduserid = client.GetCloudUserId();
    sdk_ver = Format("u%s", GetEngineVersion());
    platformid = kConnectPlatformId;

    if (PlayerSettings* player = GetPlayerSettingsPtr())
        version = player->bundleVersion;
    if (BuildSettings* build = GetBuildSettingsPtr())
        build_guid = GUIDToString(build->buildGUID);
    pal::DeviceFacts& facts = pal::GetDeviceFacts();
    core::string systemName = d::FromOptional(facts.SystemName());
    core::string systemVersion = d::FromOptional(facts.SystemVersion());
    os = Format("%s %s", systemName.c_str(), systemVersion.c_str());
    struct utsname names;
    cpu = uname(&names) == 0 && names.machine[0] != 0 ? core::string(names.machine) : core::string("UNKNOWN");
    gfx = GetGraphicsCaps().rendererString;
    counter = 1;
}

void ErrorReportRecord::WriteFields(JSONWriteTransfer& writer)
{
    core::string validMessage = errorreport_detail::ValidUtf8(message);
    core::string validStackTrace = errorreport_detail::ValidUtf8(stack_trace);
    writer.Transfer(project_id, "project_id");
    writer.Transfer(deviceid, "deviceid");
    writer.Transfer(clouduserid, "clouduserid");
    writer.Transfer(sdk_ver, "sdk_ver");
    writer.Transfer(platformid, "platformid");
    writer.Transfer(sessionid, "sessionid");
    writer.Transfer(validMessage, "message");
    writer.Transfer(validStackTrace, "stack_trace");
    writer.Transfer(version, "version");
    writer.Transfer(build_guid, "build_guid");
    writer.Transfer(os, "os");
    writer.Transfer(cpu, "cpu");
    writer.Transfer(gfx, "gfx");
    writer.Transfer(counter, "counter");
}

core::string ErrorReportRecord::ToJson()
{
    JSONWriteTransfer writer;
    WriteFields(writer);
    core::string out(kMemQuarnConnect);
    writer.OutputToString(out, false);
    return out;
}

ErrorReportKey ErrorReportRecord::HashKey(const core::string& message, const core::string& stackTrace)
{
    ErrorReportKey key;
    key.messageHash = CityHash64(message.c_str(), message.size() < kMessageHashBytes ? message.size() : kMessageHashBytes);
    key.stackTraceHash = CityHash64(stackTrace.c_str(),
                                    stackTrace.size() < kStackTraceHashBytes ? stackTrace.size() : kStackTraceHashBytes);
    return key;
}
}} // namespace QuarnEngine::Connect
