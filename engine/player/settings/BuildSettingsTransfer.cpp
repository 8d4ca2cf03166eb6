// The serialized layout of the build settings (version 2) and the engine-version check made
// on every read.
#include <cstdlib>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/utility/Version.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/settings/BuildSettings.h"

namespace
{
// The oldest engine whose data this player reads.
const char kOldestSupportedVersion[] = "5.0.0a1";

// A class stored as its persistent ClassID (-1 for none) under the type name "Type*".
struct StoredClassID
{
    int32_t id = -1;
};

struct StoredClassHash
{
    StoredClassID first;
    Hash128 second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first", 4);
        transfer.Transfer(second, "second");
    }
};

struct StoredScriptHash
{
    Hash128 first;
    Hash128 second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A sorted table stored under the type name "map".
template <class E>
struct StoredMap : dynamic_array<E>
{
    StoredMap() : dynamic_array<E>(kMemTempAlloc) {}
};

template <typename Kind>
constexpr bool kIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

const Type* ResolveClassID(int32_t id)
{
    TypeRegistry* registry = GetTypeRegistry();
    if (id == -1 || registry == nullptr)
        return nullptr;
    if (const Type* type = registry->FindTypeByClassID(id))
        return type;
    return registry->FindOrCreateTypeByClassID(id);
}

void CheckDataVersion(const core::string& stored)
{
    if (VersionLess(ParseVersion(stored.c_str()), ParseVersion(kOldestSupportedVersion)))
    {
        ErrorString("Incompatible build settings.");
        exit(1);
    }
}
} // namespace

template <>
struct SerializeTraits<StoredClassID>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Type*"; }
    template <typename TransferFunction>
    static void Transfer(StoredClassID& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.id);
    }
};

template <class E>
struct SerializeTraits<StoredMap<E>> : SerializeContainerTraits<StoredMap<E>>
{
    static const char* GetTypeString() { return "map"; }
};

template <class TransferFunction>
void BuildSettings::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(scenes, "scenes");
    transfer.Transfer(preloadedPlugins, "preloadedPlugins");
    transfer.Transfer(enabledVRDevices, "enabledVRDevices");
    transfer.Transfer(buildTags, "buildTags");
    transfer.Align();
    transfer.Transfer(buildGUID, "buildGUID");
    transfer.Transfer(m_ReservedFlag1, "m_ReservedFlag1");
    transfer.Transfer(m_ReservedFlags2To5[0], "m_ReservedFlag2");
    transfer.Transfer(m_ReservedFlags2To5[1], "m_ReservedFlag3");
    transfer.Transfer(m_ReservedFlags2To5[2], "m_ReservedFlag4");
    transfer.Transfer(m_ReservedFlags2To5[3], "m_ReservedFlag5");
    transfer.Transfer(m_ReservedFlag6, "m_ReservedFlag6");
    transfer.Transfer(hasShadows, "hasShadows");
    transfer.Transfer(hasSoftShadows, "hasSoftShadows");
    transfer.Transfer(hasLocalLightShadows, "hasLocalLightShadows");
    transfer.Transfer(m_ReservedFlag10, "m_ReservedFlag10");
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Transfer(usesOnMouseEvents, "usesOnMouseEvents");
    transfer.Transfer(hasClusterRendering, "hasClusterRendering");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Align();
    transfer.Transfer(m_AuthToken, "m_AuthToken");
    transfer.Align();
    if constexpr (kIsReadingKind<TransferFunction>)
        CheckDataVersion(m_Version);

    StoredMap<StoredClassHash> classHashes;
    StoredMap<StoredScriptHash> storedScriptHashes;
    if constexpr (!kIsReadingKind<TransferFunction>)
    {
        for (const ClassHash& e : runtimeClassHashes)
        {
            StoredClassHash s;
            s.first.id = e.type != nullptr ? e.type->GetPersistentTypeID() : -1;
            s.second = e.hash;
            classHashes.push_back(s);
        }
        for (const ScriptHash& e : scriptHashes)
            storedScriptHashes.push_back(StoredScriptHash{e.identity, e.content});
    }
    transfer.Transfer(classHashes, "runtimeClassHashes");
    if constexpr (kIsReadingKind<TransferFunction>)
    {
        if (transfer.DidReadLastProperty())
        {
            runtimeClassHashes.clear();
            for (const StoredClassHash& s : classHashes)
                runtimeClassHashes.push_back(ClassHash{ResolveClassID(s.first.id), s.second});
        }
    }
    transfer.Transfer(storedScriptHashes, "scriptHashes");
    if constexpr (kIsReadingKind<TransferFunction>)
    {
        if (transfer.DidReadLastProperty())
        {
            scriptHashes.clear();
            for (const StoredScriptHash& s : storedScriptHashes)
                scriptHashes.push_back(ScriptHash{s.first, s.second});
        }
        SortHashes();
    }
    if constexpr (std::is_same_v<TransferFunction, TypeTreeBuildTransfer>)
    {
        // The stored layout marks the list's "data" element with meta flag 4, which the
        // generic array description cannot carry.
        transfer.BeginTransfer("m_GraphicsAPIs", SerializeTraits<dynamic_array<int32_t>>::GetTypeString(),
                               &m_GraphicsAPIs, 0);
        int32_t size = 0;
        transfer.BeginArrayTransfer("Array", "Array", &size, 0);
        int32_t element = 0;
        transfer.Transfer(element, "data", 4);
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else
        transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
    transfer.Align();
}

void BuildSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void BuildSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void BuildSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void BuildSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void BuildSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void BuildSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
