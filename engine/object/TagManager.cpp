#include "engine/object/TagManager.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TransferSlots.h"

namespace
{
const core::string& EmptyString()
{
    static const core::string empty;
    return empty;
}

Object* ProduceTagManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TagManager(label);
}

// Handed over when the runtime initialises, before the classes are registered.
void RegisterTagManagerClass(void*)
{
    TagManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup s_TagManagerClassRegistration(RegisterTagManagerClass, nullptr);
} // namespace

TagManager::TagManager(MemLabelId label)
    : GlobalGameManager(label), m_SortingLayers(kMemResource), m_DefaultSortingLayerIndex(0)
{
    for (core::string& name : m_LayerNames)
        name = core::string(kMemString);
    Reset();
}

TagManager::~TagManager()
{
    Clear();
}

const Type* TagManager::GetTypeRecord() const
{
    return &TypeStorage::TagManager;
}

const Type* TagManager::GetTypeStatic()
{
    return &TypeStorage::TagManager;
}

void TagManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceTagManager;
    implementation.size = int32_t(sizeof(TagManager));
    SetClassImplementation(TypeStorage::TagManager, implementation);
}

QUARN_DEFINE_FORWARDED_TRANSFERS(TagManager)

void TagManager::Clear()
{
    m_StringToTag.clear();
    m_TagToString.clear();
    m_StringToLayer.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
    m_SortingLayers.clear_dealloc();
    m_DefaultSortingLayerIndex = 0;
}

void TagManager::Reset()
{
    Clear();
    RegisterDefaultTag(0, "Untagged");
    RegisterDefaultTag(1, "Respawn");
    RegisterDefaultTag(2, "Finish");
    RegisterDefaultTag(3, "EditorOnly");
    RegisterDefaultTag(5, "MainCamera");
    RegisterDefaultTag(6, "Player");
    RegisterDefaultTag(7, "GameController");

    RegisterDefaultLayer(0, "Default");
    RegisterDefaultLayer(1, "TransparentFX");
    RegisterDefaultLayer(2, "Ignore Raycast");
    RegisterDefaultLayer(4, "Water");
    RegisterDefaultLayer(5, "UI");

    SortingLayerEntry entry;
    entry.name = "Default";
    entry.uniqueID = 0;
    m_SortingLayers.push_back(entry);
    m_DefaultSortingLayerIndex = 0;
}

// Tags ----------------------------------------------------------------------------------------

void TagManager::RegisterDefaultTag(uint32_t tag, const core::string& name)
{
    // An unnamed tag keeps its number (so the stored list keeps its order) but does not
    // answer to the empty name.
    if (!name.empty())
    {
        if (m_StringToTag.find(name) != m_StringToTag.end())
        {
            ErrorString(("Default GameObject Tag: " + name + " already registered").c_str());
        }
        else
            m_StringToTag.emplace(name, tag);
    }
    if (m_TagToString.find(tag) != m_TagToString.end())
    {
        ErrorString(("Default GameObject Tag for name: " + name + " already registered").c_str());
        return;
    }
    m_TagToString.emplace(tag, name);
}

int32_t TagManager::StringToTag(const core::string& name) const
{
    NameToNumberMap::const_iterator it = m_StringToTag.find(name);
    return it != m_StringToTag.end() ? int32_t(it->second) : -1;
}

const core::string& TagManager::TagToString(uint32_t tag) const
{
    NumberToNameMap::const_iterator it = m_TagToString.find(tag);
    return it != m_TagToString.end() ? it->second : EmptyString();
}

// Layers --------------------------------------------------------------------------------------

void TagManager::RegisterDefaultLayer(uint32_t layer, const core::string& name)
{
    if (layer >= uint32_t(kLayerCount))
    {
        ErrorString("Layer index out of bounds");
        return;
    }
    // An unnamed layer does not answer to the empty name.
    if (!name.empty())
    {
        if (m_StringToLayer.find(name) != m_StringToLayer.end())
        {
            ErrorString(("Default GameObject BitMask: " + name + " already registered").c_str());
        }
        else
            m_StringToLayer.emplace(name, layer);
    }
    if (!m_LayerNames[layer].empty())
    {
        ErrorString(("Default GameObject BitMask for name: " + name + " already registered").c_str());
        return;
    }
    m_LayerNames[layer] = name;
}

int32_t TagManager::StringToLayer(const core::string& name) const
{
    NameToNumberMap::const_iterator it = m_StringToLayer.find(name);
    return it != m_StringToLayer.end() ? int32_t(it->second) : -1;
}

const core::string& TagManager::LayerToString(uint32_t layer) const
{
    if (layer >= uint32_t(kLayerCount))
    {
        ErrorString("Layer index out of bounds");
        return EmptyString();
    }
    return m_LayerNames[layer];
}

// Sorting layers ------------------------------------------------------------------------------

uint32_t TagManager::GetSortingLayerIDFromName(const core::string& name) const
{
    if (name.empty())
        return 0;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.name == name)
            return e.uniqueID;
    return 0;
}

int32_t TagManager::GetSortingLayerIndexFromID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return int32_t(i) - m_DefaultSortingLayerIndex;
    return 0;
}

bool TagManager::IsSortingLayerIDValid(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return true;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == uniqueID)
            return true;
    return false;
}

core::string TagManager::GetSortingLayerNameFromUniqueID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return core::string("Default");
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == uniqueID)
            return e.name;
    return core::string("<unknown layer>");
}

core::string TagManager::GetSortingLayerNameFromValue(int32_t value) const
{
    int64_t index = int64_t(value) + m_DefaultSortingLayerIndex;
    if (index < 0 || index >= int64_t(m_SortingLayers.size()))
        return core::string("<unknown layer>");
    return m_SortingLayers[size_t(index)].name;
}

uint32_t TagManager::GetSortingLayerUniqueIDFromValue(int32_t value) const
{
    int64_t index = int64_t(value) + m_DefaultSortingLayerIndex;
    if (index < 0 || index >= int64_t(m_SortingLayers.size()))
        return 0;
    return m_SortingLayers[size_t(index)].uniqueID;
}

void TagManager::AddDefaultSortingLayerIfMissing()
{
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == 0)
            return;
    SortingLayerEntry entry;
    entry.name = "Default";
    entry.uniqueID = 0;
    m_SortingLayers.insert(m_SortingLayers.begin(), entry);
    m_DefaultSortingLayerIndex = 0;
}

void TagManager::UpdateDefaultSortingLayerIndex()
{
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = int32_t(i);
            return;
        }
    m_DefaultSortingLayerIndex = 0;
}
