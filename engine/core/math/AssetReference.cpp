#include "engine/core/math/AssetReference.h"

#include <functional>
#include <unordered_map>

#include "engine/core/memory/MemoryMacros.h"

// Named, not anonymous: AssetReferenceStorage is declared in a header and holds one.
namespace asset_reference_detail
{
// Routes the table's nodes through the labelled allocation path.
template <class T>
struct AssetReferenceAllocator
{
    typedef T value_type;
    AssetReferenceAllocator() = default;
    template <class U>
    AssetReferenceAllocator(const AssetReferenceAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        return static_cast<T*>(AllocateMemory(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kMemAssetReference,
                                              0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) { FreeMemory(p, kMemAssetReference); }
    template <class U>
    bool operator==(const AssetReferenceAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const AssetReferenceAllocator<U>&) const
    {
        return false;
    }
};
} // namespace asset_reference_detail
using asset_reference_detail::AssetReferenceAllocator;

class AssetReferenceStorage
{
public:
    const char* m_Name = "AssetReferenceStorage";
    std::unordered_map<int32_t, int32_t, std::hash<int32_t>, std::equal_to<int32_t>,
                       AssetReferenceAllocator<std::pair<const int32_t, int32_t>>>
        m_Counts;
};

AssetReferenceStorage& GetAssetReferenceStorage()
{
    // Lives for the whole process; never destroyed so that references released by static
    // destructors still find it.
    static AssetReferenceStorage* s_Storage = QUARN_NEW(AssetReferenceStorage, kMemAssetReference)();
    return *s_Storage;
}

void RetainAssetReference(AssetReferenceStorage& storage, int32_t instanceID)
{
    storage.m_Counts[instanceID] += 1;
}

void ReleaseAssetReference(AssetReferenceStorage& storage, int32_t instanceID)
{
    auto it = storage.m_Counts.find(instanceID);
    if (it == storage.m_Counts.end())
        return; // an unbalanced release must not create a negative entry
    if (it->second <= 1)
        storage.m_Counts.erase(it);
    else
        it->second -= 1;
}

int32_t GetAssetReferenceCount(const AssetReferenceStorage& storage, int32_t instanceID)
{
    auto it = storage.m_Counts.find(instanceID);
    return it == storage.m_Counts.end() ? 0 : it->second;
}

void ForEachAssetReference(const AssetReferenceStorage& storage, void (*visitor)(int32_t instanceID, void* userData),
                           void* userData)
{
    for (const auto& entry : storage.m_Counts)
        visitor(entry.first, userData);
}

int32_t GetAssetReferenceEntryCount(const AssetReferenceStorage& storage)
{
    return static_cast<int32_t>(storage.m_Counts.size());
}

AssetReference::AssetReference(int32_t instanceID) : m_InstanceID(instanceID)
{
    if (m_InstanceID != 0)
        RetainAssetReference(GetAssetReferenceStorage(), m_InstanceID);
}

AssetReference::AssetReference(const AssetReference& other) : m_InstanceID(other.m_InstanceID)
{
    if (m_InstanceID != 0)
        RetainAssetReference(GetAssetReferenceStorage(), m_InstanceID);
}

AssetReference& AssetReference::operator=(const AssetReference& other)
{
    if (this == &other || m_InstanceID == other.m_InstanceID)
        return *this;
    if (m_InstanceID != 0)
        ReleaseAssetReference(GetAssetReferenceStorage(), m_InstanceID);
    m_InstanceID = other.m_InstanceID;
    if (m_InstanceID != 0)
        RetainAssetReference(GetAssetReferenceStorage(), m_InstanceID);
    return *this;
}

AssetReference::~AssetReference()
{
    if (m_InstanceID != 0)
        ReleaseAssetReference(GetAssetReferenceStorage(), m_InstanceID);
}
