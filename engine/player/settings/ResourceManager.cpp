#include "engine/player/settings/ResourceManager.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
Object* ProduceResourceManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ResourceManager(label);
}

void RegisterResourceManagerClass(void*)
{
    ResourceManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup s_ResourceManagerClassRegistration(RegisterResourceManagerClass, nullptr);

template <typename Kind>
constexpr bool kResourceIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

struct StoredContainerEntry
{
    core::string first;
    PPtr<Object> second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredContainer : dynamic_array<StoredContainerEntry>
{
    StoredContainer() : dynamic_array<StoredContainerEntry>(kMemTempAlloc) {}
};

// The class of an object without loading it: its runtime type when loaded, else what its
// file records.
const Type* ClassOf(int32_t instanceID)
{
    if (Object* loaded = FindObjectInInstanceIDMap(instanceID))
        return loaded->GetType();
    PersistentManager* persistent = GetPersistentManagerPtr();
    return persistent != nullptr ? persistent->GetSerializedClass(instanceID) : nullptr;
}
} // namespace

template <>
struct SerializeTraits<StoredContainer> : SerializeContainerTraits<StoredContainer>
{
    static const char* GetTypeString() { return "map"; }
};

template <class TransferFunction>
void ResourceManager_Dependency::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Object, "m_Object");
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    transfer.Align();
}

bool ResourceManager::PathLess::operator()(const core::string& a, const core::string& b) const
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = memcmp(a.c_str(), b.c_str(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

ResourceManager::ResourceManager(MemLabelId label) : GlobalGameManager(label), m_DependentAssets(kMemResource) {}

ResourceManager::~ResourceManager() {}

const Type* ResourceManager::GetTypeRecord() const
{
    return &TypeStorage::ResourceManager;
}

const Type* ResourceManager::GetTypeStatic()
{
    return &TypeStorage::ResourceManager;
}

void ResourceManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceResourceManager;
    implementation.size = int32_t(sizeof(ResourceManager));
    SetClassImplementation(TypeStorage::ResourceManager, implementation);
}

void ResourceManager::AddResource(const core::string& path, int32_t instanceID)
{
    m_Container.insert(Container::value_type(path, instanceID));
}

ResourceManager::Range ResourceManager::GetPathRange(const core::string& path) const
{
    core::string key(path);
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] >= 'A' && key[i] <= 'Z')
            key[i] = char(key[i] - 'A' + 'a');
    return m_Container.equal_range(key);
}

void ResourceManager::SortDependencies()
{
    std::sort(m_DependentAssets.begin(), m_DependentAssets.end(),
              [](const ResourceManager_Dependency& a, const ResourceManager_Dependency& b) {
                  return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
              });
}

const ResourceManager_Dependency* ResourceManager::FindDependency(int32_t instanceID) const
{
    const ResourceManager_Dependency* end = m_DependentAssets.end();
    const ResourceManager_Dependency* it =
        std::lower_bound(m_DependentAssets.begin(), end, instanceID,
                         [](const ResourceManager_Dependency& e, int32_t id) { return e.m_Object.GetInstanceID() < id; });
    return it != end && it->m_Object.GetInstanceID() == instanceID ? it : nullptr;
}

void ResourceManager::PreloadDependencies(int32_t instanceID)
{
    PreloadPass(instanceID, true);
    PreloadPass(instanceID, false);
}

// Depth first in stored order, with an explicit stack: a long dependency chain in the data
// must not exhaust the thread's stack.
void ResourceManager::PreloadPass(int32_t instanceID, bool scriptsOnly)
{
    struct Frame
    {
        const ResourceManager_Dependency* entry;
        size_t next;
    };
    std::set<int32_t> visited;
    dynamic_array<Frame> stack(kMemTempAlloc);

    const ResourceManager_Dependency* root = FindDependency(instanceID);
    if (root == nullptr)
        return;
    visited.insert(instanceID);
    stack.push_back(Frame{root, 0});
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next >= top.entry->m_Dependencies.size())
        {
            stack.pop_back();
            continue;
        }
        int32_t id = top.entry->m_Dependencies[top.next++].GetInstanceID();
        if (!scriptsOnly || ClassOf(id) == &TypeStorage::ManagedScript)
            PPtrDereference(id);
        if (visited.count(id) != 0)
            continue;
        const ResourceManager_Dependency* entry = FindDependency(id);
        if (entry == nullptr)
            continue;
        visited.insert(id);
        stack.push_back(Frame{entry, 0});
    }
}

template <class TransferFunction>
void ResourceManager::TransferFields(TransferFunction& transfer)
{
    StoredContainer stored;
    if constexpr (!kResourceIsReadingKind<TransferFunction>)
    {
        for (Container::const_iterator it = m_Container.begin(); it != m_Container.end(); ++it)
        {
            stored.push_back(StoredContainerEntry());
            stored.back().first = it->first;
            stored.back().second.SetInstanceID(it->second);
        }
    }
    transfer.Transfer(stored, "m_Container");
    if constexpr (kResourceIsReadingKind<TransferFunction>)
    {
        if (transfer.DidReadLastProperty())
        {
            m_Container.clear();
            for (const StoredContainerEntry& e : stored)
                m_Container.insert(Container::value_type(e.first, e.second.GetInstanceID()));
        }
    }
    else if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        size_t i = 0;
        for (Container::iterator it = m_Container.begin(); it != m_Container.end(); ++it)
            it->second = stored[i++].second.GetInstanceID();
    }

    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    transfer.Align();
    if constexpr (kResourceIsReadingKind<TransferFunction>)
        SortDependencies();
}

void ResourceManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ResourceManager::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ResourceManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ResourceManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ResourceManager::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ResourceManager::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
