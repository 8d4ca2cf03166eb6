#include "engine/files/bundles/AssetBundleManifest.h"
#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace asset_bundle_manifest_detail
{
template <typename Kind>
constexpr bool kIsReading = std::is_same_v<Kind, BinaryReadTransfer> || std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                            std::is_same_v<Kind, TypeTreeReadTransfer>;

struct StoredName
{
    int32_t first = 0;
    core::string second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct StoredNames : dynamic_array<StoredName>
{
    StoredNames() : dynamic_array<StoredName>(kMemTempAlloc) {}
};
struct StoredIndexSet : dynamic_array<int32_t>
{
    StoredIndexSet() : dynamic_array<int32_t>(kMemTempAlloc) {}
};
struct StoredInfo
{
    int32_t first = 0;
    AssetBundleInfo second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct StoredInfos : dynamic_array<StoredInfo>
{
    StoredInfos() : dynamic_array<StoredInfo>(kMemTempAlloc) {}
};
// The dependency set of a record, stored as "set".
struct IndexSetRef
{
    dynamic_array<int32_t>* values;
};

Object* ProduceAssetBundleManifest(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) AssetBundleManifest(label);
}

bool ByteLess(const core::string& a, const core::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n != 0 ? std::memcmp(a.c_str(), b.c_str(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}
} // namespace asset_bundle_manifest_detail

template <>
struct SerializeTraits<asset_bundle_manifest_detail::StoredNames>
    : SerializeContainerTraits<asset_bundle_manifest_detail::StoredNames>
{
    static const char* GetTypeString() { return "map"; }
};
template <>
struct SerializeTraits<asset_bundle_manifest_detail::StoredIndexSet>
    : SerializeContainerTraits<asset_bundle_manifest_detail::StoredIndexSet>
{
    static const char* GetTypeString() { return "set"; }
};
template <>
struct SerializeTraits<asset_bundle_manifest_detail::StoredInfos>
    : SerializeContainerTraits<asset_bundle_manifest_detail::StoredInfos>
{
    static const char* GetTypeString() { return "map"; }
};

template <class TransferFunction>
void AssetBundleInfo::Transfer(TransferFunction& transfer)
{
    using asset_bundle_manifest_detail::StoredIndexSet;
    transfer.Transfer(AssetBundleHash, "AssetBundleHash");
    StoredIndexSet dependencies;
    if constexpr (!asset_bundle_manifest_detail::kIsReading<TransferFunction>)
        dependencies.assign(AssetBundleDependencies.begin(), AssetBundleDependencies.end());
    transfer.Transfer(dependencies, "AssetBundleDependencies");
    if constexpr (asset_bundle_manifest_detail::kIsReading<TransferFunction>)
        AssetBundleDependencies.assign(dependencies.begin(), dependencies.end());
}

void SortNamesByteWise(dynamic_array<core::string>& names)
{
    std::sort(names.begin(), names.end(), &asset_bundle_manifest_detail::ByteLess);
}

AssetBundleManifest::AssetBundleManifest(MemLabelId label)
    : NamedObject(label), m_AssetBundleNames(label), m_AssetBundlesWithVariant(label), m_AssetBundleInfos(label)
{
    Object::SetHideFlags(61);
}

AssetBundleManifest::~AssetBundleManifest() = default;

const Type* AssetBundleManifest::GetTypeRecord() const
{
    return &TypeStorage::AssetBundleManifest;
}

const Type* AssetBundleManifest::GetTypeStatic()
{
    return &TypeStorage::AssetBundleManifest;
}

template <class TransferFunction>
void AssetBundleManifest::TransferFields(TransferFunction& transfer)
{
    using namespace asset_bundle_manifest_detail;
    constexpr bool kReading = kIsReading<TransferFunction>;
    constexpr bool kTreeRead = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return; // no object references
    else
    {
        StoredNames names;
        if constexpr (!kReading)
            for (const auto& e : m_AssetBundleNames)
                names.push_back(StoredName{e.first, core::string(e.second.c_str(), kMemTempAlloc)});
        transfer.Transfer(names, "AssetBundleNames");
        if constexpr (kReading)
            if (!kTreeRead || transfer.DidReadLastProperty())
            {
                m_AssetBundleNames.clear();
                for (const StoredName& n : names)
                    m_AssetBundleNames.push_back(std::make_pair(n.first, InternedString(n.second.c_str(), kMemString)));
            }

        StoredIndexSet variants;
        if constexpr (!kReading)
            variants.assign(m_AssetBundlesWithVariant.begin(), m_AssetBundlesWithVariant.end());
        transfer.Transfer(variants, "AssetBundlesWithVariant");
        if constexpr (kReading)
            if (!kTreeRead || transfer.DidReadLastProperty())
                m_AssetBundlesWithVariant.assign(variants.begin(), variants.end());

        StoredInfos infos;
        if constexpr (!kReading)
            for (const auto& e : m_AssetBundleInfos)
            {
                infos.push_back(StoredInfo());
                infos.back().first = e.first;
                infos.back().second.AssetBundleHash = e.second.AssetBundleHash;
                infos.back().second.AssetBundleDependencies.assign(e.second.AssetBundleDependencies.begin(),
                                                                   e.second.AssetBundleDependencies.end());
            }
        transfer.Transfer(infos, "AssetBundleInfos");
        if constexpr (kReading)
        {
            if (!kTreeRead || transfer.DidReadLastProperty())
            {
                m_AssetBundleInfos.clear();
                for (StoredInfo& info : infos)
                {
                    m_AssetBundleInfos.push_back(std::make_pair(info.first, AssetBundleInfo()));
                    m_AssetBundleInfos.back().second.AssetBundleHash = info.second.AssetBundleHash;
                    m_AssetBundleInfos.back().second.AssetBundleDependencies.swap(info.second.AssetBundleDependencies);
                }
            }
            SortTables();
        }
    }
}

void AssetBundleManifest::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundleManifest::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundleManifest::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundleManifest::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundleManifest::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void AssetBundleManifest::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void AssetBundleManifest::SortTables()
{
    // Downloaded tables may not be in key order; the binary searches need them sorted.
    std::stable_sort(m_AssetBundleNames.begin(), m_AssetBundleNames.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(m_AssetBundlesWithVariant.begin(), m_AssetBundlesWithVariant.end());
    std::stable_sort(m_AssetBundleInfos.begin(), m_AssetBundleInfos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

int32_t AssetBundleManifest::GetAssetBundleIndex(const char* name) const
{
    core::string key(name != nullptr ? name : "", kMemTempAlloc);
    ToLowerInplace(key);
    ConvertSeparatorsToForwardSlashes(key);
    for (const auto& e : m_AssetBundleNames)
        if (std::strlen(e.second.c_str()) == key.size() && std::memcmp(e.second.c_str(), key.c_str(), key.size()) == 0)
            return e.first;
    return -1;
}

const InternedString& AssetBundleManifest::NameAt(int32_t index)
{
    auto it = std::lower_bound(m_AssetBundleNames.begin(), m_AssetBundleNames.end(), index,
                               [](const auto& e, int32_t key) { return e.first < key; });
    if (it == m_AssetBundleNames.end() || it->first != index)
        it = m_AssetBundleNames.insert(it, std::make_pair(index, InternedString("", kMemString)));
    return it->second;
}

AssetBundleInfo& AssetBundleManifest::InfoAt(int32_t index)
{
    auto it = std::lower_bound(m_AssetBundleInfos.begin(), m_AssetBundleInfos.end(), index,
                               [](const auto& e, int32_t key) { return e.first < key; });
    if (it == m_AssetBundleInfos.end() || it->first != index)
        it = m_AssetBundleInfos.insert(it, std::make_pair(index, AssetBundleInfo()));
    return it->second;
}

void AssetBundleManifest::GetAllAssetBundles(dynamic_array<core::string>& out) const
{
    for (const auto& e : m_AssetBundleNames)
        out.push_back(core::string(e.second.c_str()));
    SortNamesByteWise(out);
}

void AssetBundleManifest::GetAllAssetBundlesWithVariant(dynamic_array<core::string>& out)
{
    dynamic_array<int32_t> indices(m_AssetBundlesWithVariant);
    for (int32_t index : indices)
        out.push_back(core::string(NameAt(index).c_str()));
    SortNamesByteWise(out);
}

Hash128 AssetBundleManifest::GetAssetBundleHash(const char* name)
{
    const int32_t index = GetAssetBundleIndex(name);
    if (index == -1)
    {
        WarningStringMsg("AssetBundle with name \"%s\" doesn't exist in the AssetBundleManifest.", name);
        return Hash128();
    }
    return InfoAt(index).AssetBundleHash;
}

void AssetBundleManifest::GetDirectDependencies(const char* name, dynamic_array<core::string>& out)
{
    out.clear();
    const int32_t index = GetAssetBundleIndex(name);
    if (index == -1)
        return;
    // Copied: looking names up may insert into the tables.
    dynamic_array<int32_t> direct(InfoAt(index).AssetBundleDependencies);
    for (int32_t d : direct)
        out.push_back(core::string(NameAt(d).c_str()));
    SortNamesByteWise(out);
}

void AssetBundleManifest::GetAllDependencies(const char* name, dynamic_array<core::string>& out)
{
    out.clear();
    const int32_t start = GetAssetBundleIndex(name);
    if (start == -1)
        return;
    // Depth first in stored order with an explicit stack: a chain read from a file may be
    // as long as the file allows. Each frame is (index, next dependency position).
    dynamic_array<int32_t> found(kMemTempAlloc);
    auto has = [&found](int32_t index) { return std::binary_search(found.begin(), found.end(), index); };
    auto add = [&found](int32_t index) { found.insert(std::lower_bound(found.begin(), found.end(), index), index); };
    auto findInfo = [this](int32_t index) -> const AssetBundleInfo* {
        auto it = std::lower_bound(m_AssetBundleInfos.begin(), m_AssetBundleInfos.end(), index,
                                   [](const auto& e, int32_t key) { return e.first < key; });
        return it != m_AssetBundleInfos.end() && it->first == index ? &it->second : nullptr;
    };
    dynamic_array<std::pair<const AssetBundleInfo*, size_t>> stack(kMemTempAlloc);
    if (const AssetBundleInfo* info = findInfo(start))
        stack.push_back(std::make_pair(info, size_t(0)));
    while (!stack.empty())
    {
        auto& top = stack.back();
        if (top.second >= top.first->AssetBundleDependencies.size())
        {
            stack.pop_back();
            continue;
        }
        const int32_t dependency = top.first->AssetBundleDependencies[top.second++];
        if (has(dependency))
            continue;
        add(dependency);
        if (const AssetBundleInfo* info = findInfo(dependency))
            stack.push_back(std::make_pair(info, size_t(0)));
    }
    auto self = std::lower_bound(found.begin(), found.end(), start);
    if (self != found.end() && *self == start)
        found.erase(self);
    for (int32_t index : found)
        out.push_back(core::string(NameAt(index).c_str()));
    SortNamesByteWise(out);
}

void RegisterAssetBundleManifestClass()
{
    ClassImplementation implementation;
    implementation.factory = asset_bundle_manifest_detail::ProduceAssetBundleManifest;
    implementation.size = int32_t(sizeof(AssetBundleManifest));
    SetClassImplementation(TypeStorage::AssetBundleManifest, implementation);
}
