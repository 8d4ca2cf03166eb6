#pragma once
// A byte range in a separate resource file: {offset, size, path}; size 0 = no payload.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/serialize/SerializeTraits.h"

struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    core::string path;

    static const char* GetTypeString() { return "StreamingInfo"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(offset, "offset");
        transfer.Transfer(size, "size");
        // Strings align after their characters in every binary kind.
        transfer.Transfer(path, "path");
    }
};

template <>
struct SerializeTraits<StreamingInfo>
{
    static const bool kIsBasic = false;
    // Any stored type name is accepted for the node itself.
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "StreamingInfo"; }
    template <typename TransferFunction>
    static void Transfer(StreamingInfo& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <typename TransferFunction>
void TransferStreamingInfo(TransferFunction& transfer, StreamingInfo& info, const char* name, uint32_t metaFlags = 0)
{
    transfer.Transfer(info, name, metaFlags);
}
