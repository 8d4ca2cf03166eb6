#pragma once
// A cloud service event and its one-line JSON form; DataErrorEvent reports a session folder
// that could not be deleted.
#include <cstdint>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/containers/String.h"

class JSONWriteTransfer;

namespace QuarnEngine { namespace CloudWebService {
class CloudServiceEvent
{
public:
    CloudServiceEvent(const char* name, int32_t flags);
    virtual ~CloudServiceEvent() {}
    // Writes the event's members into the writer's current object ("ts").
    virtual void Transfer(JSONWriteTransfer& writer);

    core::string name;
    int32_t flags;
    uint64_t ts = 0;
    core::string extra;
};

// The JSON text of `event`: version 0 puts "type" beside the members, otherwise "type"
// ("%s.%s.v%u" with a prefix, "%s.v%u" without) and "msg" holding them.
void ToJson(CloudServiceEvent& event, core::string& out, uint32_t version, const char* prefix);

struct DataErrorFileEntry
{
    core::string name;
    int32_t result = 0;
    int32_t locked = 0;
    void Transfer(JSONWriteTransfer& writer);
};

struct DataErrorParams
{
    core::string path;
    core::string folder;
    std::vector<DataErrorFileEntry, stl_allocator<DataErrorFileEntry, kMemCloudService>> files;
    DataErrorParams();
    void Transfer(JSONWriteTransfer& writer);
};

class DataErrorEvent : public CloudServiceEvent
{
public:
    DataErrorEvent();
    void Transfer(JSONWriteTransfer& writer) override;

    DataErrorParams customParams;
};
}} // namespace QuarnEngine::CloudWebService
