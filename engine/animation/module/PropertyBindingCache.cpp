#include "engine/animation/module/PropertyBindingCache.h"
#include <algorithm>
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"

namespace propertybindingcache_detail
{
PropertyBindingCache* g_Cache = nullptr;
ScriptPropertyBindingHooks g_ScriptHooks;

// The engine callback list that runs when the scripting domain goes away: script class tables
// point into classes of that domain.
const int kScriptDomainCleanupCallbacks = 1;
const uint32_t kMetaFlagNotAnimatable = 0x800000u;
const uint32_t kMetaFlagBoolByte = 0x100u;
const int32_t kAwakeFromAnimation = 16;

struct ChannelName
{
    const char* name;
    int32_t code;
};
// The transform's animated channels under their stored and script-facing names.
const ChannelName kChannelNames[] = {
    {"m_LocalPosition", 1},       {"m_LocalRotation", 2},         {"m_LocalScale", 3},
    {"m_LocalEuler", 4},          {"m_LocalEulerAngles", 4},      {"m_LocalEulerAnglesHint", 4},
    {"m_LocalEulerAnglesRaw", 4}, {"m_LocalEulerAnglesBaked", 4}, {"localPosition", 1},
    {"localRotation", 2},         {"localScale", 3},              {"localEulerAngles", 4},
    {"localEulerAnglesRaw", 4},   {"localEulerAnglesBaked", 4},
};
const size_t kChannelCount = sizeof(kChannelNames) / sizeof(kChannelNames[0]);

struct ChannelTable
{
    uint32_t hash[kChannelCount];
    ChannelTable()
    {
        for (size_t i = 0; i < kChannelCount; ++i)
            hash[i] = BindingHash(kChannelNames[i].name);
    }
};

const ChannelTable& Channels()
{
    static const ChannelTable table;
    return table;
}

void ClearScriptTablesCallback()
{
    if (g_Cache != nullptr)
        g_Cache->ClearScriptTables();
}

const Type* FieldResult(const FieldBinding* field, void* base, Object& target, bool pptr, BoundProperty& out)
{
    if (field == nullptr)
    {
        out = BoundProperty();
        return nullptr;
    }
    out.address = static_cast<uint8_t*>(base) + field->offset;
    out.kind = field->kind;
    out.binder = nullptr;
    out.target = &target;
    if (!pptr && field->kind == kBoundBool)
        return &TypeStorage::Bool;
    if (!pptr && field->kind == kBoundFloat)
        return &TypeStorage::Float;
    if (pptr && field->kind == kBoundObjectReference)
        return field->fieldClass;
    // A float curve on an object field or an object curve on a number field binds nothing.
    out = BoundProperty();
    return nullptr;
}

const Type* BindingClass(int32_t typeID)
{
    TypeRegistry* registry = GetTypeRegistry();
    const Type* type = registry != nullptr && typeID != -1 ? registry->FindTypeByClassID(typeID) : nullptr;
    // Class 0 is the object root: it names no component, and any component would match it.
    return type != &TypeStorage::Object ? type : nullptr;
}

bool BindingTruth(float value)
{
    return value > 0.001f || value < -0.001f;
}
} // namespace propertybindingcache_detail

ScriptPropertyBindingHooks& GetScriptPropertyBindingHooks()
{
    return propertybindingcache_detail::g_ScriptHooks;
}

uint32_t BindingHashContinue(uint32_t state, const char* text, size_t length)
{
    return CRC32Update(state, text, length);
}

uint32_t BindingHash(const char* text, size_t length)
{
    return CRC32End(CRC32Update(CRC32Begin(), text, length));
}

uint32_t BindingHash(const char* text)
{
    return BindingHash(text, text != nullptr ? std::strlen(text) : 0);
}

int32_t FindTransformChannel(uint32_t attributeHash)
{
    namespace d = propertybindingcache_detail;
    const d::ChannelTable& table = d::Channels();
    for (size_t i = 0; i < d::kChannelCount; ++i)
        if (table.hash[i] == attributeHash)
            return d::kChannelNames[i].code;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Class tables

ClassBindingTable* BuildClassBindingTable(const TypeTree& tree, const Type* type, const void* scriptingClass)
{
    namespace d = propertybindingcache_detail;
    const dynamic_array<TypeTreeNode>& nodes = tree.GetNodes();
    dynamic_array<FieldBinding> entries(kMemTempAlloc);
    // Running CRC state per level: a field's hash is the CRC-32 of its dotted name.
    uint32_t states[256] = {};
    const bool script = scriptingClass != nullptr;
    for (size_t i = 1; i < nodes.size(); ++i)
    {
        const TypeTreeNode& node = nodes[i];
        if (node.m_Level == 0)
            break;
        const char* name = tree.GetString(node.m_NameStrOffset);
        uint32_t state = node.m_Level == 1 ? CRC32Begin() : states[node.m_Level - 1];
        if (node.m_Level > 1)
            state = CRC32Update(state, ".", 1);
        state = CRC32Update(state, name, std::strlen(name));
        states[node.m_Level] = state;

        const char* typeName = tree.GetString(node.m_TypeStrOffset);
        int32_t kind = kUnbound;
        if (!(node.m_MetaFlag & d::kMetaFlagNotAnimatable))
        {
            if (std::strcmp(typeName, "float") == 0)
                kind = kBoundFloat;
            else if (std::strcmp(typeName, "bool") == 0 ||
                     (std::strcmp(typeName, "UInt8") == 0 && (node.m_MetaFlag & d::kMetaFlagBoolByte)))
                kind = kBoundBool;
        }
        const int32_t offset = TypeTreeIterator(&tree, i).ByteOffset();
        const bool managedField = (uint32_t(offset) & 0x80000000u) != 0;
        const uint32_t hash = CRC32End(state);
        if (!script)
        {
            if (kind != kUnbound && !managedField)
                entries.push_back(FieldBinding{hash, offset, kind, nullptr});
            continue;
        }
        if (kind != kUnbound)
        {
            if (managedField && offset != -1)
                entries.push_back(FieldBinding{hash, int32_t(uint32_t(offset) & 0x7FFFFFFFu), kind, nullptr});
            continue;
        }
        // An object reference: a node whose first child is a leaf.
        const bool hasChild = i + 1 < nodes.size() && nodes[i + 1].m_Level == node.m_Level + 1;
        const bool firstChildLeaf = hasChild && (i + 2 >= nodes.size() || nodes[i + 2].m_Level <= nodes[i + 1].m_Level);
        if (!firstChildLeaf || d::g_ScriptHooks.findReferenceField == nullptr)
            continue;
        const Type* fieldClass = nullptr;
        int32_t managedOffset = -1;
        if (!d::g_ScriptHooks.findReferenceField(scriptingClass, name, &fieldClass, &managedOffset))
            continue;
        if (fieldClass == nullptr || fieldClass == &TypeStorage::ManagedBehaviour ||
            fieldClass == &TypeStorage::ManagedScript || managedOffset < 0)
            continue;
        entries.push_back(FieldBinding{hash, managedOffset, kBoundObjectReference, fieldClass});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FieldBinding& a, const FieldBinding& b) { return a.attributeHash < b.attributeHash; });

    const size_t header = (sizeof(ClassBindingTable) + 15) & ~size_t(15);
    void* block = QUARN_MALLOC_ALIGNED(kMemAnimation, header + entries.size() * sizeof(FieldBinding), 16);
    if (block == nullptr)
        return nullptr;
    ClassBindingTable* table = static_cast<ClassBindingTable*>(block);
    table->scriptingClass = scriptingClass;
    table->type = type;
    table->count = uint32_t(entries.size());
    table->entries = reinterpret_cast<FieldBinding*>(static_cast<uint8_t*>(block) + header);
    if (!entries.empty())
        std::memcpy(table->entries, entries.data(), entries.size() * sizeof(FieldBinding));
    return table;
}

void DestroyClassBindingTable(ClassBindingTable* table)
{
    if (table != nullptr)
        QUARN_FREE(kMemAnimation, table);
}

const FieldBinding* FindFieldBinding(const ClassBindingTable& table, uint32_t attributeHash)
{
    const FieldBinding* begin = table.entries;
    const FieldBinding* end = begin + table.count;
    const FieldBinding* it = std::lower_bound(
        begin, end, attributeHash, [](const FieldBinding& e, uint32_t key) { return e.attributeHash < key; });
    return it != end && it->attributeHash == attributeHash ? it : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The cache

PropertyBindingCache::PropertyBindingCache()
    : m_Registered(kMemDynamicArray), m_NativeTables(kMemDynamicArray), m_ScriptTables(kMemDynamicArray),
      m_IsActiveHash(BindingHash("m_IsActive"))
{
    for (IAnimationBinding*& binder : m_Binders)
        binder = nullptr;
}

PropertyBindingCache::~PropertyBindingCache()
{
    for (ClassBindingTable* table : m_NativeTables)
        DestroyClassBindingTable(table);
    ClearScriptTables();
}

bool PropertyBindingCache::RegisterCustomBinding(const Type* type, int32_t index, IAnimationBinding* binder)
{
    // The binder table has 31 slots; an index outside would write past it. Slot 0 means "not
    // custom" and the transform channels' slot is taken: binders there would never be reached.
    if (index <= 0 || index >= kCustomBinderCount || index == int32_t(kTransformChannelCustomType))
    {
        ErrorStringMsg("Animation binding index %d is not a free slot of the binder table (1 to 30, not 8).", index);
        return false;
    }
    m_Registered.push_back(RegisteredBinder{type, index});
    m_Binders[index] = binder;
    return true;
}

void PropertyBindingCache::UnregisterCustomBinding(const Type* type, int32_t index)
{
    if (index < 0 || index >= kCustomBinderCount)
        return;
    for (size_t i = 0; i < m_Registered.size(); ++i)
        if (m_Registered[i].type == type && m_Registered[i].index == index)
        {
            m_Registered.erase(m_Registered.begin() + i);
            break;
        }
    m_Binders[index] = nullptr;
}

IAnimationBinding* PropertyBindingCache::GetCustomBinder(int32_t index) const
{
    return index >= 0 && index < kCustomBinderCount ? m_Binders[index] : nullptr;
}

void PropertyBindingCache::CreateBinding(const char* path, int32_t scriptInstanceID, const Type* type,
                                         const char* attribute, bool isPPtrCurve, GenericBinding& out) const
{
    out.path = BindingHash(path);
    out.attribute = BindingHash(attribute);
    out.script = scriptInstanceID;
    out.typeID = type != nullptr ? type->GetPersistentTypeID() : 0;
    out.customType = 0;
    out.isPPtrCurve = isPPtrCurve ? 1 : 0;
    if (type == nullptr)
        return;
    if (!isPPtrCurve && type == &TypeStorage::Transform)
    {
        const int32_t channel = FindTransformChannel(out.attribute);
        if (channel != -1)
        {
            out.attribute = uint32_t(channel);
            out.customType = kTransformChannelCustomType;
            return;
        }
    }
    const core::string name(attribute != nullptr ? attribute : "");
    for (const RegisteredBinder& registered : m_Registered)
    {
        IAnimationBinding* binder = m_Binders[registered.index];
        if (binder == nullptr || !type->IsDerivedFrom(registered.type))
            continue;
        if (binder->GenerateBinding(name, isPPtrCurve, out))
        {
            out.customType = uint8_t(registered.index);
            return;
        }
    }
}

const ClassBindingTable* PropertyBindingCache::NativeTableFor(Object& component)
{
    const Type* type = component.GetTypeRecord();
    const uint32_t index = type->GetRuntimeTypeIndex();
    if (index >= kMaxRuntimeTypeCount)
        return nullptr;
    if (m_NativeTables.size() <= index)
        m_NativeTables.resize_initialized(index + 1, nullptr);
    if (m_NativeTables[index] == nullptr)
    {
        TypeTree tree(kMemTypeTree);
        GenerateTypeTree(component, tree, 0);
        m_NativeTables[index] = BuildClassBindingTable(tree, type, nullptr);
    }
    return m_NativeTables[index];
}

const ClassBindingTable* PropertyBindingCache::GetNativeTable(const Type* type) const
{
    const uint32_t index = type->GetRuntimeTypeIndex();
    return index < m_NativeTables.size() ? m_NativeTables[index] : nullptr;
}

const Type* PropertyBindingCache::BindCustom(const GenericBinding& binding, GameObject& go, BoundProperty& out)
{
    namespace d = propertybindingcache_detail;
    const Type* type = d::BindingClass(binding.typeID);
    Object* target = nullptr;
    if (type == &TypeStorage::ManagedBehaviour)
    {
        const void* scriptClass =
            d::g_ScriptHooks.getScriptClass != nullptr ? d::g_ScriptHooks.getScriptClass(binding.script) : nullptr;
        if (scriptClass != nullptr && d::g_ScriptHooks.findBehaviour != nullptr)
            target = d::g_ScriptHooks.findBehaviour(go, scriptClass);
    }
    else if (type != nullptr)
        target = go.QueryComponentByType(type);
    IAnimationBinding* binder = GetCustomBinder(binding.customType);
    if (target == nullptr || binder == nullptr)
        return nullptr;
    BoundProperty prepared;
    prepared.kind = binding.customType;
    prepared.binder = binder;
    prepared.target = target;
    const Type* result = binder->GetBindingType(target, binding, prepared.customIndex);
    if (result != nullptr)
        out = prepared;
    return result;
}

const Type* PropertyBindingCache::BindScript(const GenericBinding& binding, GameObject& go, bool pptr,
                                             BoundProperty& out)
{
    namespace d = propertybindingcache_detail;
    out = BoundProperty();
    const ScriptPropertyBindingHooks& hooks = d::g_ScriptHooks;
    if (hooks.getScriptClass == nullptr || hooks.findBehaviour == nullptr || hooks.getManagedObject == nullptr)
        return nullptr;
    const void* scriptClass = hooks.getScriptClass(binding.script);
    if (scriptClass == nullptr)
        return nullptr;
    Object* behaviour = hooks.findBehaviour(go, scriptClass);
    if (behaviour == nullptr)
        return nullptr;
    const void* objectClass = nullptr;
    void* managed = hooks.getManagedObject(*behaviour, &objectClass);
    if (managed == nullptr || objectClass == nullptr)
        return nullptr;
    const ClassBindingTable* table = nullptr;
    for (const ClassBindingTable* candidate : m_ScriptTables)
        if (candidate->scriptingClass == objectClass)
        {
            table = candidate;
            break;
        }
    if (table == nullptr)
    {
        if (hooks.generateTypeTree == nullptr)
            return nullptr;
        TypeTree tree(kMemTypeTree);
        hooks.generateTypeTree(*behaviour, tree);
        ClassBindingTable* built = BuildClassBindingTable(tree, behaviour->GetTypeRecord(), objectClass);
        if (built == nullptr)
            return nullptr;
        m_ScriptTables.push_back(built);
        table = built;
    }
    return d::FieldResult(FindFieldBinding(*table, binding.attribute), managed, *behaviour, pptr, out);
}

const Type* PropertyBindingCache::BindFloatCurve(const GenericBinding& binding, Transform& target, BoundProperty& out)
{
    namespace d = propertybindingcache_detail;
    GameObject* go = target.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    if (binding.customType != 0 && binding.customType != kTransformChannelCustomType)
        return BindCustom(binding, *go, out);
    const Type* type = d::BindingClass(binding.typeID);
    if (type == nullptr)
        return nullptr;
    if (type == &TypeStorage::GameObject)
    {
        // The animated root's own game object is never switched off by a curve.
        if (binding.attribute != m_IsActiveHash || binding.path == 0)
            return nullptr;
        out = BoundProperty();
        out.kind = kBoundGameObjectActive;
        out.target = go;
        return &TypeStorage::Bool;
    }
    if (type == &TypeStorage::Transform)
        return &TypeStorage::Float;
    if (type == &TypeStorage::ManagedBehaviour)
        return BindScript(binding, *go, false, out);
    Component* component = go->QueryComponentByType(type);
    if (component == nullptr)
        return nullptr;
    const ClassBindingTable* table = NativeTableFor(*component);
    if (table == nullptr)
        return nullptr;
    return d::FieldResult(FindFieldBinding(*table, binding.attribute), component, *component, false, out);
}

const Type* PropertyBindingCache::BindPPtrCurve(const GenericBinding& binding, Transform& target, BoundProperty& out)
{
    namespace d = propertybindingcache_detail;
    GameObject* go = target.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    if (binding.customType != 0 && binding.customType != kTransformChannelCustomType)
        return BindCustom(binding, *go, out);
    if (d::BindingClass(binding.typeID) == &TypeStorage::ManagedBehaviour)
        return BindScript(binding, *go, true, out);
    return nullptr;
}

void PropertyBindingCache::ClearScriptTables()
{
    for (ClassBindingTable* table : m_ScriptTables)
        DestroyClassBindingTable(table);
    m_ScriptTables.clear();
}

size_t PropertyBindingCache::GetScriptTableCount() const
{
    return m_ScriptTables.size();
}

// ---------------------------------------------------------------------------------------------

PropertyBindingCache* GetPropertyBindingCache()
{
    return propertybindingcache_detail::g_Cache;
}

void InitializePropertyBindingCache()
{
    namespace d = propertybindingcache_detail;
    if (d::g_Cache != nullptr)
        return;
    d::Channels();
    d::g_Cache = QUARN_NEW(PropertyBindingCache, kMemAnimation)();
    EngineCallbacks::Get()[d::kScriptDomainCleanupCallbacks].Register(&d::ClearScriptTablesCallback);
}

void CleanupPropertyBindingCache()
{
    namespace d = propertybindingcache_detail;
    if (d::g_Cache == nullptr)
        return;
    EngineCallbacks::Get()[d::kScriptDomainCleanupCallbacks].Unregister(&d::ClearScriptTablesCallback);
    QUARN_DELETE(d::g_Cache, kMemAnimation);
    d::g_Cache = nullptr;
}

float GetBoundFloat(const BoundProperty& bound)
{
    switch (bound.kind)
    {
    case kBoundFloat:
        return *static_cast<const float*>(bound.address);
    case kBoundBool:
        return *static_cast<const uint8_t*>(bound.address) != 0 ? 1.0f : 0.0f;
    case kBoundGameObjectActive:
        return static_cast<GameObject*>(bound.target)->IsSelfActive() ? 1.0f : 0.0f;
    default:
        return bound.binder != nullptr ? bound.binder->GetFloatValue(bound.AsBoundCurve()) : 0.0f;
    }
}

bool SetBoundFloat(const BoundProperty& bound, float value)
{
    switch (bound.kind)
    {
    case kBoundGameObjectActive:
        static_cast<GameObject*>(bound.target)->SetActive(propertybindingcache_detail::BindingTruth(value));
        return false;
    case kBoundBool:
    {
        uint8_t* field = static_cast<uint8_t*>(bound.address);
        const uint8_t truth = propertybindingcache_detail::BindingTruth(value) ? 1 : 0;
        const bool changed = *field != truth;
        *field = truth;
        return changed;
    }
    case kBoundFloat:
    {
        float* field = static_cast<float*>(bound.address);
        const bool changed = *field != value;
        *field = value;
        return changed;
    }
    default:
        if (bound.binder != nullptr)
            bound.binder->SetFloatValue(bound.AsBoundCurve(), value);
        return false;
    }
}

int32_t GetBoundObject(const BoundProperty& bound)
{
    const ScriptPropertyBindingHooks& hooks = propertybindingcache_detail::g_ScriptHooks;
    if (bound.kind == kBoundObjectReference)
        return hooks.getObjectReference != nullptr ? hooks.getObjectReference(bound.address) : 0;
    return bound.binder != nullptr ? bound.binder->GetPPtrValue(bound.AsBoundCurve()) : 0;
}

bool SetBoundObject(const BoundProperty& bound, int32_t instanceID)
{
    const ScriptPropertyBindingHooks& hooks = propertybindingcache_detail::g_ScriptHooks;
    if (bound.kind == kBoundObjectReference)
        return hooks.setObjectReference != nullptr && hooks.setObjectReference(bound.address, instanceID);
    if (bound.binder != nullptr)
        bound.binder->SetPPtrValue(bound.AsBoundCurve(), instanceID);
    return false;
}

void AwakeBoundTarget(Object& target)
{
    target.PostLoad(propertybindingcache_detail::kAwakeFromAnimation);
}

bool IsTransformChannelBinding(const GenericBinding& binding)
{
    return binding.typeID == TypeStorage::Transform.GetPersistentTypeID() &&
           binding.customType == kTransformChannelCustomType;
}

namespace AnimationBindingCache
{
void CreateGenericBinding(const char* path, const Type* type, int32_t scriptInstanceID, const char* attribute,
                          bool isPPtrCurve, GenericBinding& out)
{
    PropertyBindingCache* cache = GetPropertyBindingCache();
    if (cache != nullptr)
        cache->CreateBinding(path, scriptInstanceID, type, attribute, isPPtrCurve, out);
}

const Type* BindGenericBinding(const GenericBinding& binding, Transform& target, BoundProperty& out)
{
    PropertyBindingCache* cache = GetPropertyBindingCache();
    if (cache == nullptr)
        return nullptr;
    return binding.isPPtrCurve ? cache->BindPPtrCurve(binding, target, out) : cache->BindFloatCurve(binding, target, out);
}
} // namespace AnimationBindingCache
