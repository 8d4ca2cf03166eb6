#pragma once
// Describes a set of asset bundles: their names by index, which have variants, the hash of
// each and the bundles each depends on. Queried by name; every list of names comes back
// sorted byte-wise. Main thread only.
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/NamedObject.h"

struct AssetBundleInfo
{
    Hash128 AssetBundleHash;
    dynamic_array<int32_t> AssetBundleDependencies;

    AssetBundleInfo() : AssetBundleDependencies(kMemFile) {}
    static const char* GetTypeString() { return "AssetBundleInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class AssetBundleManifest : public NamedObject
{
public:
    explicit AssetBundleManifest(MemLabelId label);
    ~AssetBundleManifest() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    void GetAllAssetBundles(dynamic_array<core::string>& out) const;
    void GetAllAssetBundlesWithVariant(dynamic_array<core::string>& out);
    Hash128 GetAssetBundleHash(const char* name);
    void GetDirectDependencies(const char* name, dynamic_array<core::string>& out);
    void GetAllDependencies(const char* name, dynamic_array<core::string>& out);
    int32_t GetAssetBundleIndex(const char* name) const;

    // Tables sorted by index (made so after reading).
    dynamic_array<std::pair<int32_t, InternedString>> m_AssetBundleNames;
    dynamic_array<int32_t> m_AssetBundlesWithVariant;
    dynamic_array<std::pair<int32_t, AssetBundleInfo>> m_AssetBundleInfos;

private:
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    // Find-or-insert by index.
    const InternedString& NameAt(int32_t index);
    AssetBundleInfo& InfoAt(int32_t index);
    // Sorted by index, stably: downloaded data may not be.
    void SortTables();
};

void RegisterAssetBundleManifestClass();
// Sorts engine strings byte-wise (unsigned bytes, a proper prefix first).
void SortNamesByteWise(dynamic_array<core::string>& names);
