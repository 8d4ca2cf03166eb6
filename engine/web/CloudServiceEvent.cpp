#include "engine/web/CloudServiceEvent.h"

#include "engine/core/utility/StringUtils.h"
#include "engine/json/JSONWriteTransfer.h"

namespace QuarnEngine { namespace CloudWebService {
CloudServiceEvent::CloudServiceEvent(const char* eventName, int32_t eventFlags)
    : name(eventName, kMemCloudService), flags(eventFlags)
{
}

void CloudServiceEvent::Transfer(JSONWriteTransfer& writer)
{
    writer.Transfer(ts, "ts");
}

namespace cloudevent_detail {
// Lets the writer descend into "msg" and run the event's own Transfer there.
struct EventMessage
{
    CloudServiceEvent* event;
    void Transfer(JSONWriteTransfer& writer) { event->Transfer(writer); }
};
}

void ToJson(CloudServiceEvent& event, core::string& out, uint32_t version, const char* prefix)
{
    JSONWriteTransfer writer;
    if (version != 0)
    {
        core::string type = prefix != nullptr ? Format("%s.%s.v%u", prefix, event.name.c_str(), version)
                                              : Format("%s.v%u", event.name.c_str(), version);
        writer.Transfer(type, "type");
        cloudevent_detail::EventMessage message{&event};
        writer.Transfer(message, "msg");
    }
    else
    {
        core::string type(event.name);
        writer.Transfer(type, "type");
        event.Transfer(writer);
    }
    writer.OutputToString(out, false);
}

void DataErrorFileEntry::Transfer(JSONWriteTransfer& writer)
{
    writer.Transfer(name, "name");
    writer.Transfer(result, "result");
    writer.Transfer(locked, "locked");
}

DataErrorParams::DataErrorParams() : files(2)
{
}

void DataErrorParams::Transfer(JSONWriteTransfer& writer)
{
    writer.Transfer(path, "path");
    writer.Transfer(folder, "folder");
    writer.TransferArray(files, "files");
}

DataErrorEvent::DataErrorEvent() : CloudServiceEvent("error", 1)
{
}

void DataErrorEvent::Transfer(JSONWriteTransfer& writer)
{
    CloudServiceEvent::Transfer(writer);
    core::string fixedName("delete_failed");
    writer.Transfer(fixedName, "name");
    writer.Transfer(customParams, "custom_params");
}
}} // namespace QuarnEngine::CloudWebService
