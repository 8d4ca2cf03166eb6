#pragma once
// The project-wide manager of the resource folders (manager table slot 12): which objects
// are stored under each resource path, and which objects each resource needs loaded first.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"
#include "engine/object/LabelAllocator.h"

struct ResourceManager_Dependency
{
    PPtr<Object> m_Object;
    dynamic_array<PPtr<Object>> m_Dependencies;

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class ResourceManager : public GlobalGameManager
{
public:
    // Keys compare byte by byte as unsigned characters, a prefix first.
    struct PathLess
    {
        bool operator()(const core::string& a, const core::string& b) const;
    };
    typedef std::multimap<core::string, int32_t, PathLess,
                          LabelAllocator<std::pair<const core::string, int32_t>, kMemResource>>
        Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    explicit ResourceManager(MemLabelId label);
    ~ResourceManager() override;

    const Type* GetTypeRecord() const override;
    bool ClassFlagQuery() const override { return true; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // The entries whose key is the path with A-Z lowered; callers turn "\" into "/" first.
    Range GetPathRange(const core::string& path) const;
    // Loads what the dependency table reaches from the object: scripts first, then all.
    void PreloadDependencies(int32_t instanceID);

    // In stored order for equal keys.
    void AddResource(const core::string& path, int32_t instanceID);
    const Container& GetContainer() const { return m_Container; }
    dynamic_array<ResourceManager_Dependency>& GetDependentAssets() { return m_DependentAssets; }
    // Sorts the dependency table by object instance id (after a read or an edit).
    void SortDependencies();

private:
    void PreloadPass(int32_t instanceID, bool scriptsOnly);
    const ResourceManager_Dependency* FindDependency(int32_t instanceID) const;

    dynamic_array<ResourceManager_Dependency> m_DependentAssets;
    Container m_Container;
};

// Slot 12 of the manager table; the manager must exist.
inline ResourceManager& GetResourceManager()
{
    return *static_cast<ResourceManager*>(GetGameManager(kResourceManagerSlot));
}
