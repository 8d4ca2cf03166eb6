#pragma once
// The project-wide manager of tag names, the 32 layer names and the sorting layers
// (manager table slot 2). Tags 0 to 7 and layers 0 to 7 are built in; project tags are
// numbered from 20000.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"
#include "engine/object/LabelAllocator.h"

struct SortingLayerEntry
{
    core::string name;
    // 0 is the default layer.
    uint32_t uniqueID = 1;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
    }
};

class TagManager : public GlobalGameManager
{
public:
    static constexpr uint32_t kFirstUserTag = 20000;
    static constexpr uint32_t kLastUserTag = 30000;
    static constexpr int kLayerCount = 32;
    static constexpr int kFirstUserLayer = 8;
    static constexpr int32_t kSerializedVersion = 2;

    explicit TagManager(MemLabelId label);
    ~TagManager() override;

    void Reset() override;
    const Type* GetTypeRecord() const override;
    bool ClassFlagQuery() const override { return true; }
    // Installed by the serializer library (InstallTagManagerTransfers).
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();

    // Tags.
    void RegisterDefaultTag(uint32_t tag, const core::string& name);
    int32_t StringToTag(const core::string& name) const;
    const core::string& TagToString(uint32_t tag) const;

    // Layers.
    void RegisterDefaultLayer(uint32_t layer, const core::string& name);
    int32_t StringToLayer(const core::string& name) const;
    // Logs "Layer index out of bounds" for a number outside 0 to 31.
    const core::string& LayerToString(uint32_t layer) const;

    // Sorting layers. A layer's value is its position minus the default layer's position.
    uint32_t GetSortingLayerIDFromName(const core::string& name) const;
    int32_t GetSortingLayerIndexFromID(uint32_t uniqueID) const;
    bool IsSortingLayerIDValid(uint32_t uniqueID) const;
    core::string GetSortingLayerNameFromUniqueID(uint32_t uniqueID) const;
    core::string GetSortingLayerNameFromValue(int32_t value) const;
    uint32_t GetSortingLayerUniqueIDFromValue(int32_t value) const;
    // The names the renderers' sorting code uses for the lookups above.
    uint32_t GetSortingLayerIDFromValue(int32_t value) const { return GetSortingLayerUniqueIDFromValue(value); }
    core::string GetSortingLayerNameFromID(uint32_t uniqueID) const { return GetSortingLayerNameFromUniqueID(uniqueID); }
    const core::string& GetLayerName(uint32_t layer) const { return LayerToString(layer); }
    void AddDefaultSortingLayerIfMissing();
    int32_t GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }
    const dynamic_array<SortingLayerEntry>& GetSortingLayers() const { return m_SortingLayers; }
    dynamic_array<SortingLayerEntry>& GetSortingLayersForWrite() { return m_SortingLayers; }
    // Sets the default index to the first entry with unique id 0 (after a change of the list).
    void UpdateDefaultSortingLayerIndex();

    // The serialized fields; the body lives with the serializers (TagManagerTransfer.cpp).
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

private:
    void Clear();

    typedef std::map<core::string, uint32_t, std::less<core::string>,
                     LabelAllocator<std::pair<const core::string, uint32_t>, kMemResource>>
        NameToNumberMap;
    typedef std::map<uint32_t, core::string, std::less<uint32_t>,
                     LabelAllocator<std::pair<const uint32_t, core::string>, kMemResource>>
        NumberToNameMap;

    NameToNumberMap m_StringToTag;
    NumberToNameMap m_TagToString;
    NameToNumberMap m_StringToLayer;
    core::string m_LayerNames[kLayerCount];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int32_t m_DefaultSortingLayerIndex;
};

// The manager of slot 2, or null.
inline TagManager* GetTagManagerPtr()
{
    return static_cast<TagManager*>(GetGameManager(kTagManagerSlot));
}
inline TagManager& GetTagManager()
{
    return *GetTagManagerPtr();
}
