// The stored fields of the network manager and the network view.
#include <climits>
#include <type_traits>
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace networktransfer_detail
{
// One pair of the prefab map.
struct AssetToPrefabPair
{
    GUID first;
    PPtr<GameObject> second;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct AssetToPrefabMap : dynamic_array<AssetToPrefabPair>
{
    AssetToPrefabMap() : dynamic_array<AssetToPrefabPair>(kMemTempAlloc) {}
};

struct ObservedReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Component>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

struct ViewIDField
{
    NetworkViewID* value;
    static const char* GetTypeString() { return "NetworkViewID"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_ID, "m_ID");
        transfer.Transfer(value->m_Type, "m_Type");
    }
};

template <class TransferFunction>
constexpr bool IsReading()
{
    return std::is_same_v<TransferFunction, BinaryReadTransfer> ||
           std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
           std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}
} // namespace networktransfer_detail

template <>
struct SerializeTraits<networktransfer_detail::AssetToPrefabMap>
    : SerializeContainerTraits<networktransfer_detail::AssetToPrefabMap>
{
    static const char* GetTypeString() { return "map"; }
};

template <class TransferFunction>
void NetworkManager::TransferFields(TransferFunction& transfer)
{
    namespace d = networktransfer_detail;
    GlobalGameManager::Transfer(transfer);
    d::AssetToPrefabMap pairs;
    if constexpr (!d::IsReading<TransferFunction>())
        for (const auto& entry : m_AssetToPrefab)
            pairs.push_back(d::AssetToPrefabPair{entry.first, PPtr<GameObject>(entry.second)});
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_DebugLevel, "m_DebugLevel");
        transfer.Transfer(m_Sendrate, "m_Sendrate");
    }
    // A type-tree read without the field leaves `pairs` as it was: a marker entry tells it apart
    // from a stored empty map.
    const GUID marker(~0u, ~0u, ~0u, ~0u);
    if constexpr (d::IsReading<TransferFunction>())
        pairs.push_back(d::AssetToPrefabPair{marker, PPtr<GameObject>(INT32_MIN)});
    transfer.Transfer(pairs, "m_AssetToPrefab", 1);
    if constexpr (d::IsReading<TransferFunction>())
    {
        bool stored = !(pairs.size() == 1 && pairs[0].first == marker && pairs[0].second.GetInstanceID() == INT32_MIN);
        if (stored)
        {
            // A key stored twice keeps its first prefab.
            m_AssetToPrefab.clear();
            for (const d::AssetToPrefabPair& pair : pairs)
                m_AssetToPrefab.insert(std::make_pair(pair.first, pair.second.GetInstanceID()));
        }
    }
    else if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        size_t i = 0;
        for (auto& entry : m_AssetToPrefab)
            entry.second = pairs[i++].second.GetInstanceID();
    }
}

void NetworkManager::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void NetworkManager::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void NetworkManager::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void NetworkManager::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void NetworkManager::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void NetworkManager::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

template <class TransferFunction>
void NetworkView::TransferFields(TransferFunction& transfer)
{
    namespace d = networktransfer_detail;
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    d::ObservedReference observed{&m_Observed};
    transfer.Transfer(observed, "m_Observed");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        d::ViewIDField viewID{&m_ViewID};
        transfer.Transfer(viewID, "m_ViewID", 16);
    }
}

void NetworkView::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void NetworkView::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void NetworkView::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void NetworkView::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void NetworkView::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void NetworkView::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
