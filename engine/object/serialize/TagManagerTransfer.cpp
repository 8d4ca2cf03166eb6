// The tag manager's serialized form: "tags" (the project's tags 20000 to 30000), "layers"
// (the 32 layer names) and "m_SortingLayers", version 2. Version 1 data (type-tree reads
// only) stored the layers as 32 separate fields.
#include "engine/object/serialize/TagManagerTransfer.h"
#include <type_traits>
#include "engine/object/TagManager.h"
#include "engine/object/TransferSlots.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
// Field names must be literals: the type-tree reader caches lookups by their addresses.
const char* const kVersion1LayerFieldNames[TagManager::kLayerCount] = {
    "Builtin Layer 0",
    "Builtin Layer 1",
    "Builtin Layer 2",
    "Builtin Layer 3",
    "Builtin Layer 4",
    "Builtin Layer 5",
    "Builtin Layer 6",
    "Builtin Layer 7",
    "User Layer 8",
    "User Layer 9",
    "User Layer 10",
    "User Layer 11",
    "User Layer 12",
    "User Layer 13",
    "User Layer 14",
    "User Layer 15",
    "User Layer 16",
    "User Layer 17",
    "User Layer 18",
    "User Layer 19",
    "User Layer 20",
    "User Layer 21",
    "User Layer 22",
    "User Layer 23",
    "User Layer 24",
    "User Layer 25",
    "User Layer 26",
    "User Layer 27",
    "User Layer 28",
    "User Layer 29",
    "User Layer 30",
    "User Layer 31"
};

template <typename Kind>
constexpr bool kIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

template <typename Kind>
void TagManagerBody(TagManager& self, Kind& transfer)
{
    self.TransferFields(transfer);
}
} // namespace

template <class TransferFunction>
void TagManager::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    if constexpr (kIsReadingKind<TransferFunction>)
    {
        Reset();
        dynamic_array<core::string> tags(kMemTempAlloc);
        transfer.Transfer(tags, "tags");
        for (size_t i = 0; i < tags.size(); ++i)
            RegisterDefaultTag(kFirstUserTag + uint32_t(i), tags[i]);

        if (transfer.IsVersionAtMost(1))
        {
            for (int layer = 0; layer < kLayerCount; ++layer)
            {
                core::string name(kMemTempAlloc);
                transfer.Transfer(name, kVersion1LayerFieldNames[layer]);
                if (layer >= kFirstUserLayer && transfer.DidReadLastProperty())
                    RegisterDefaultLayer(uint32_t(layer), name);
            }
        }
        else
        {
            dynamic_array<core::string> layers(kMemTempAlloc);
            transfer.Transfer(layers, "layers");
            size_t count = layers.size() < size_t(kLayerCount) ? layers.size() : size_t(kLayerCount);
            for (size_t layer = kFirstUserLayer; layer < count; ++layer)
                RegisterDefaultLayer(uint32_t(layer), layers[layer]);
        }

        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
        AddDefaultSortingLayerIfMissing();
        UpdateDefaultSortingLayerIndex();
    }
    else
    {
        const bool dropUnnamed = (transfer.GetFlags() & kReadWriteFromSerializedFile) != 0;
        dynamic_array<core::string> tags(kMemTempAlloc);
        for (NumberToNameMap::const_iterator it = m_TagToString.lower_bound(kFirstUserTag);
             it != m_TagToString.end() && it->first <= kLastUserTag; ++it)
            if (!(dropUnnamed && it->second.empty()))
                tags.push_back(it->second);
        transfer.Transfer(tags, "tags");

        dynamic_array<core::string> layers(kMemTempAlloc);
        for (const core::string& name : m_LayerNames)
            layers.push_back(name);
        transfer.Transfer(layers, "layers");

        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    }
}

void InstallTagManagerTransfers()
{
    QUARN_INSTALL_TRANSFER_BODIES(TagManager, TagManagerBody);
}
