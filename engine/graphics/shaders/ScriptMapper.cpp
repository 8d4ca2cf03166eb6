#include "engine/graphics/shaders/ScriptMapper.h"

#include <algorithm>
#include <type_traits>
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace scriptmapper_detail
{
// One stored entry of m_ObjectToName.
struct StoredShaderName
{
    PPtr<Shader> first;
    core::string second{kMemTempAlloc};
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredShaderNames : dynamic_array<StoredShaderName>
{
    StoredShaderNames() : dynamic_array<StoredShaderName>(kMemTempAlloc) {}
};

// The stored map under its one field.
struct StoredNameToObjectMap
{
    StoredShaderNames m_ObjectToName;
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    }
};
} // namespace scriptmapper_detail

template <>
struct SerializeTraits<scriptmapper_detail::StoredShaderNames>
    : SerializeContainerTraits<scriptmapper_detail::StoredShaderNames>
{
    static const char* GetTypeString() { return "map"; }
};

bool NameToObjectMap::Insert(PPtr<Shader> object, const core::string& name)
{
    const int32_t id = object.GetInstanceID();
    Entry* it = std::lower_bound(m_ObjectToName.begin(), m_ObjectToName.end(), id,
                                 [](const Entry& e, int32_t value) { return e.object.GetInstanceID() < value; });
    if (it != m_ObjectToName.end() && it->object.GetInstanceID() == id)
        return false;
    Entry entry{object, core::string(name, kMemShader)};
    m_ObjectToName.insert(it, entry);
    return true;
}

void NameToObjectMap::RebuildNameIndex()
{
    m_NameIndex.clear();
    // A multimap inserts after the equal keys already there, so instance-id order is kept.
    for (const Entry& entry : m_ObjectToName)
        m_NameIndex.insert(NameIndex::value_type(entry.name, entry.object));
}

ScriptMapper::ScriptMapper(MemLabelId label) : GlobalGameManager(label), m_PreloadShaders(false) {}

ScriptMapper::~ScriptMapper() {}

const Type* ScriptMapper::GetTypeRecord() const
{
    return &TypeStorage::ScriptMapper;
}

const Type* ScriptMapper::GetTypeStatic()
{
    return &TypeStorage::ScriptMapper;
}

template <class TransferFunction>
void ScriptMapper::TransferImpl(TransferFunction& transfer)
{
    using namespace scriptmapper_detail;
    // The base transfers nothing. The test reads the flag as it is before this transfer.
    const bool skipShaders = (transfer.GetFlags() & kScriptMapperPreloadOnlyOption) != 0 && !m_PreloadShaders;
    if (!skipShaders)
    {
        if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        {
            // In place, in map order; the map is not re-sorted nor the index rebuilt.
            for (NameToObjectMap::Entry& entry : m_Shaders.GetObjectToNameForWrite())
            {
                int32_t id = entry.object.GetInstanceID();
                transfer.TransferPPtr(id);
                entry.object.SetInstanceID(id);
            }
        }
        else
        {
            StoredNameToObjectMap stored;
            // Writers store the map; the type-tree reader starts from it, so a map missing from
            // the stored tree leaves the list as it is.
            if (!transfer.IsReading() || transfer.IsTypeTreeTransfer())
                for (const NameToObjectMap::Entry& entry : m_Shaders.GetObjectToName())
                {
                    StoredShaderName pair;
                    pair.first = entry.object;
                    pair.second = entry.name;
                    stored.m_ObjectToName.push_back(pair);
                }
            transfer.Transfer(stored, "m_Shaders");
            if (transfer.IsReading())
            {
                m_Shaders.Clear();
                for (const StoredShaderName& pair : stored.m_ObjectToName)
                    m_Shaders.Insert(pair.first, pair.second);
                m_Shaders.RebuildNameIndex();
            }
        }
    }
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

void ScriptMapper::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(PPtrRemapTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}
