#pragma once
// A value naming an engine object by instance id that counts as one use of that id in the
// process-wide reference table while it exists. Main thread only.
#include <cstdint>

class AssetReferenceStorage;

// The process-wide table, created on first use under the label AssetReference.
AssetReferenceStorage& GetAssetReferenceStorage();
// Adds one use, inserting the id with count 0 first when absent.
void RetainAssetReference(AssetReferenceStorage& storage, int32_t instanceID);
// Removes one use; the entry goes when its count reaches 0. Releasing an absent id is ignored.
void ReleaseAssetReference(AssetReferenceStorage& storage, int32_t instanceID);
// Current use count of an id; 0 when absent.
int32_t GetAssetReferenceCount(const AssetReferenceStorage& storage, int32_t instanceID);
int32_t GetAssetReferenceEntryCount(const AssetReferenceStorage& storage);
// Calls the visitor with every id the table holds (the unused-asset collector's root).
void ForEachAssetReference(const AssetReferenceStorage& storage, void (*visitor)(int32_t instanceID, void* userData),
                           void* userData);

class AssetReference
{
public:
    AssetReference() : m_InstanceID(0) {}
    explicit AssetReference(int32_t instanceID);
    AssetReference(const AssetReference& other);
    AssetReference& operator=(const AssetReference& other);
    ~AssetReference();

    int32_t GetInstanceID() const { return m_InstanceID; }

private:
    int32_t m_InstanceID;
};
