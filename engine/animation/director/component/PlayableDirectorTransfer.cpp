// The director's stored form (version 3) in the six transfer kinds, with the upgrades of older
// data: version 1 kept the wrap mode as "m_ExtrapolationMode", version 2 kept scene references per
// asset instead of generic bindings.
#include "engine/animation/director/component/PlayableDirector.h"

#include <type_traits>
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/SerializeTraits.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace playabledirectortransfer_detail
{
// A property name as stored: a "string" node holding its 32-bit id (meta flag 0x4).
struct StoredPropertyName
{
    int32_t* id;
};

struct StoredReference
{
    ExposedReferenceEntry value;
};

// The table's list under the type name "map".
struct StoredReferenceMap : dynamic_array<StoredReference>
{
    StoredReferenceMap() : dynamic_array<StoredReference>(kMemTempAlloc) {}
};

// Version-2 scene references: an asset and the game objects bound for it.
struct DirectorSceneReferences
{
    PPtr<Object> asset;
    dynamic_array<PPtr<GameObject>> sceneReferences{kMemTempAlloc};
    static const char* GetTypeString() { return "DirectorSceneReferences"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(asset, "asset");
        transfer.Transfer(sceneReferences, "sceneReferences");
    }
};

const uint32_t kPropertyNameIdFlag = 0x4;
} // namespace playabledirectortransfer_detail

template <>
struct SerializeTraits<playabledirectortransfer_detail::StoredPropertyName>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "string"; }
    template <typename TransferFunction>
    static void Transfer(playabledirectortransfer_detail::StoredPropertyName& data, TransferFunction& transfer)
    {
        transfer.Transfer(*data.id, "id", playabledirectortransfer_detail::kPropertyNameIdFlag);
        transfer.Align();
    }
};

template <>
struct SerializeTraits<playabledirectortransfer_detail::StoredReference>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    static void Transfer(playabledirectortransfer_detail::StoredReference& data, TransferFunction& transfer)
    {
        playabledirectortransfer_detail::StoredPropertyName name{&data.value.id};
        transfer.Transfer(name, "first", kAlignBytesFlag);
        transfer.Transfer(data.value.object, "second");
    }
};

template <>
struct SerializeTraits<playabledirectortransfer_detail::StoredReferenceMap>
    : SerializeContainerTraits<playabledirectortransfer_detail::StoredReferenceMap>
{
    static const char* GetTypeString() { return "map"; }
};


namespace playabledirectortransfer_detail
{
struct ExposedTableField
{
    ExposedReferenceTable* table;
    static const char* GetTypeString() { return "ExposedReferenceTable"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        StoredReferenceMap stored;
        if (!transfer.IsReading())
        {
            stored.resize_initialized(table->m_References.size());
            for (size_t i = 0; i < table->m_References.size(); ++i)
                stored[i].value = table->m_References[i];
        }
        transfer.Transfer(stored, "m_References");
        transfer.Align();
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        {
            table->m_References.resize_initialized(stored.size());
            for (size_t i = 0; i < stored.size(); ++i)
                table->m_References[i] = stored[i].value;
        }
    }
};
} // namespace playabledirectortransfer_detail

template <class TransferFunction>
void PlayableDirector::TransferFields(TransferFunction& transfer)
{
    namespace d = playabledirectortransfer_detail;
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_PlayableAsset, "m_PlayableAsset");
    transfer.Transfer(m_InitialState, "m_InitialState");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        if (transfer.IsVersionAtMost(1))
            transfer.Transfer(m_WrapMode, "m_ExtrapolationMode");
    transfer.Transfer(m_DirectorUpdateMode, "m_DirectorUpdateMode");
    transfer.Transfer(m_InitialTime, "m_InitialTime");
    transfer.Transfer(m_SceneBindings, "m_SceneBindings");
    transfer.Align();
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(2))
        {
            dynamic_array<d::DirectorSceneReferences> old(kMemTempAlloc);
            transfer.Transfer(old, "m_SceneReferences");
            for (const d::DirectorSceneReferences& record : old)
            {
                if (record.sceneReferences.empty() || record.asset.Dereference() == nullptr)
                    continue;
                bool bound = false;
                for (const DirectorGenericBinding& b : m_SceneBindings)
                    bound = bound || b.key.GetInstanceID() == record.asset.GetInstanceID();
                if (!bound)
                    m_SceneBindings.push_back(
                        DirectorGenericBinding{record.asset, PPtr<Object>(record.sceneReferences[0].GetInstanceID())});
            }
        }
    }
    d::ExposedTableField table{&m_ExposedReferences};
    transfer.Transfer(table, "m_ExposedReferences");
    if (transfer.IsReading())
    {
        m_ExposedReferences.Sort();
        BoundStoredFields();
    }
}

void PlayableDirector::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void PlayableDirector::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void PlayableDirector::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void PlayableDirector::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void PlayableDirector::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void PlayableDirector::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
