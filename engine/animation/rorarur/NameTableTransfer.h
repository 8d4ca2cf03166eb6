#pragma once
// The stored form of a name table ("m_TOS"): a "map" of (unsigned int, string) pairs in key
// order. Readers keep the last string stored for a key.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/serialize/SerializeTraits.h"

namespace rorarur
{
struct NameTableEntry
{
    uint32_t first = 0;
    core::string second;
    // A key and an empty string's length.
    static constexpr uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(first);
        TRANSFER(second);
    }
};

class StoredNameTable : public dynamic_array<NameTableEntry>
{
public:
    StoredNameTable() : dynamic_array<NameTableEntry>(kMemTempAlloc) {}
};
} // namespace rorarur

template <>
struct SerializeTraits<rorarur::StoredNameTable> : SerializeContainerTraits<rorarur::StoredNameTable>
{
    static const char* GetTypeString() { return "map"; }
};

template <typename TransferFunction>
void TransferNameTable(TransferFunction& transfer, std::map<uint32_t, core::string>& table)
{
    rorarur::StoredNameTable stored;
    if (!transfer.IsReading())
        for (const auto& entry : table)
        {
            rorarur::NameTableEntry e;
            e.first = entry.first;
            e.second = entry.second;
            stored.push_back(e);
        }
    transfer.Transfer(stored, "m_TOS");
    if (transfer.IsReading() && transfer.DidReadLastProperty())
    {
        table.clear();
        for (const rorarur::NameTableEntry& e : stored)
            table[e.first] = e.second;
    }
}
