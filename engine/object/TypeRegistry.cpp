#include "engine/object/TypeRegistry.h"

#include <atomic>
#include <cstring>
#include <map>
#include <sparsehash/dense_hash_map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/ObjectHashes.h"
#include "engine/core/threads/ReadWriteSpinLock.h"

// Named, not anonymous: TypeRegistryTables is declared in a header and holds these.
namespace type_registry_detail
{
struct ClassFunctions
{
    ClassFunction initializeClass = nullptr;
    ClassFunction postInitializeClass = nullptr;
    ClassFunction cleanupClass = nullptr;
};

typedef google::dense_hash_map<int32_t, Type*, IntegerJenkinsHash, std::equal_to<int32_t>,
                               LabelAllocator<std::pair<const int32_t, Type*>, kMemBaseObject>>
    ClassIDToTypeMap;
typedef google::dense_hash_map<const char*, Type*, ClassNameHash, ClassNameEqual,
                               LabelAllocator<std::pair<const char* const, Type*>, kMemBaseObject>>
    NameToTypeMap;
typedef std::map<int32_t, ClassFunctions, std::less<int32_t>,
                 LabelAllocator<std::pair<const int32_t, ClassFunctions>, kMemBaseObject>>
    ClassCallbackMap;
} // namespace type_registry_detail
using type_registry_detail::ClassCallbackMap;
using type_registry_detail::ClassFunctions;
using type_registry_detail::ClassIDToTypeMap;
using type_registry_detail::NameToTypeMap;

namespace
{
RuntimeTypeArray gRuntimeTypeArray;
TypeRegistry* gTypeRegistry = nullptr;

bool AsciiEqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}
} // namespace

class TypeRegistryTables
{
public:
    TypeRegistryTables()
    {
        classIDMap.set_empty_key(-1);
        nameMap.set_empty_key(nullptr);
        placeholders.set_empty_key(-1);
    }
    ~TypeRegistryTables()
    {
        for (auto& entry : placeholders)
            QUARN_DELETE(entry.second, kMemBaseObject);
    }

    ClassIDToTypeMap classIDMap;
    NameToTypeMap nameMap;
    ClassIDToTypeMap placeholders;
    ClassCallbackMap callbacks;
    ReadWriteSpinLock placeholderLock;
};

TypeRegistry::TypeRegistry(RuntimeTypeArray* runtimeTypes)
    : m_RuntimeTypes(runtimeTypes), m_Tables(QUARN_NEW(TypeRegistryTables, kMemBaseObject)())
{
}

TypeRegistry::~TypeRegistry()
{
    QUARN_DELETE(m_Tables, kMemBaseObject);
}

namespace typeregistry_detail
{
std::atomic<uint64_t> g_Generation{0};
// Moved once a change is complete: an answer found while it was under way (a log line it writes
// runs a hook) is kept beside the generation before it, and one read with the new generation sees
// the whole change.
void Changed()
{
    g_Generation.fetch_add(1, std::memory_order_release);
}
} // namespace typeregistry_detail

uint64_t TypeRegistry::Generation()
{
    return typeregistry_detail::g_Generation.load(std::memory_order_acquire);
}

void TypeRegistry::RegisterType(const TypeRegistration& r)
{
    ClassIDToTypeMap::iterator existing = m_Tables->classIDMap.find(r.persistentTypeID);
    if (existing != m_Tables->classIDMap.end())
        ErrorStringMsg("ClassID %d (%s) conflicts with that of another class (%s). Please resolve the conflict.",
                       r.persistentTypeID, r.className, existing->second->className);

    Type* t = r.storage;
    t->base = r.base;
    t->factory = r.factory;
    t->className = r.className;
    t->classNamespace = r.classNamespace;
    t->persistentTypeID = r.persistentTypeID;
    t->size = r.size;
    t->runtimeTypeIndex = r.runtimeTypeIndex;
    t->descendantCount = r.descendantCount;
    t->isAbstract = r.isAbstract;
    t->attributes = r.attributes;
    t->attributeCount = r.attributeCount;

    m_Tables->classIDMap[r.persistentTypeID] = t;
    if (r.initializeClass != nullptr || r.postInitializeClass != nullptr || r.cleanupClass != nullptr)
    {
        ClassFunctions& f = m_Tables->callbacks[r.persistentTypeID];
        f.initializeClass = r.initializeClass;
        f.postInitializeClass = r.postInitializeClass;
        f.cleanupClass = r.cleanupClass;
    }
    m_Tables->nameMap[t->className] = t;
    typeregistry_detail::Changed();
}

void TypeRegistry::RegisterNamedType(int32_t classID, Type* storage, const char* name, const char* classNamespace)
{
    TypeRegistration r;
    r.className = name;
    r.classNamespace = classNamespace;
    r.persistentTypeID = classID;
    r.size = 0;
    r.storage = storage;
    RegisterType(r);
}

namespace
{
struct TypeNode
{
    Type* type;
    int32_t firstChild;
    int32_t nextSibling;
};
typedef dynamic_array<TypeNode> TypeNodeArray;

bool HasNode(const TypeNodeArray& nodes, const Type* t)
{
    return t->runtimeTypeIndex < nodes.size() && nodes[t->runtimeTypeIndex].type == t;
}

int32_t CreateNode(TypeNodeArray& nodes, Type* t)
{
    if (HasNode(nodes, t))
        return int32_t(t->runtimeTypeIndex);
    int32_t baseNode = -1;
    if (t->base != nullptr)
        baseNode = CreateNode(nodes, const_cast<Type*>(t->base));

    int32_t index = int32_t(nodes.size());
    nodes.push_back(TypeNode{t, -1, -1});
    t->runtimeTypeIndex = uint32_t(index);
    if (baseNode < 0)
        return index;

    // Siblings stay sorted by name in byte order.
    int32_t* link = &nodes[baseNode].firstChild;
    while (*link != -1 && std::strcmp(nodes[*link].type->className, t->className) < 0)
        link = &nodes[*link].nextSibling;
    nodes[index].nextSibling = *link;
    *link = index;
    return index;
}

uint32_t NumberSubtree(TypeNodeArray& nodes, int32_t node, uint32_t& next)
{
    Type* t = nodes[node].type;
    t->runtimeTypeIndex = next++;
    uint32_t count = 1;
    for (int32_t child = nodes[node].firstChild; child != -1; child = nodes[child].nextSibling)
        count += NumberSubtree(nodes, child, next);
    t->descendantCount = count;
    return count;
}
} // namespace

void TypeRegistry::AssignRuntimeTypeIndices()
{
    TypeNodeArray nodes(kMemTempAlloc);
    nodes.reserve(m_Tables->classIDMap.size());
    for (auto& entry : m_Tables->classIDMap)
        entry.second->runtimeTypeIndex = kUndefinedRuntimeTypeIndex;

    // Object is node 0 so that it numbers first and owns the range starting at 0.
    ClassIDToTypeMap::iterator root = m_Tables->classIDMap.find(0);
    if (root != m_Tables->classIDMap.end())
        CreateNode(nodes, root->second);
    for (auto& entry : m_Tables->classIDMap)
        CreateNode(nodes, entry.second);

    for (TypeNode& node : nodes)
        node.type->runtimeTypeIndex = kUndefinedRuntimeTypeIndex;

    uint32_t next = 0;
    for (int32_t i = 0; i < int32_t(nodes.size()); ++i)
        if (nodes[i].type->runtimeTypeIndex == kUndefinedRuntimeTypeIndex)
            NumberSubtree(nodes, i, next);

    // The table has a fixed size; records beyond it could not be found by index, so they
    // are reported instead of written past the end.
    if (next > kMaxRuntimeTypeCount)
        ErrorStringMsg("Too many classes (%u) for the runtime type table (%u).", next, kMaxRuntimeTypeCount);
    m_RuntimeTypes->count = next < kMaxRuntimeTypeCount ? next : kMaxRuntimeTypeCount;
    for (uint32_t i = 0; i < kMaxRuntimeTypeCount; ++i)
        m_RuntimeTypes->types[i] = nullptr;
    for (TypeNode& node : nodes)
        if (node.type->runtimeTypeIndex < kMaxRuntimeTypeCount)
            m_RuntimeTypes->types[node.type->runtimeTypeIndex] = node.type;
    typeregistry_detail::Changed();
}

void TypeRegistry::InitializeAllClasses()
{
    for (auto& entry : m_Tables->callbacks)
        if (entry.second.initializeClass != nullptr)
            entry.second.initializeClass();
}

void TypeRegistry::PostInitializeAllClasses()
{
    for (auto& entry : m_Tables->callbacks)
        if (entry.second.postInitializeClass != nullptr)
            entry.second.postInitializeClass();
}

void TypeRegistry::CleanupAllClasses()
{
    for (auto it = m_Tables->callbacks.rbegin(); it != m_Tables->callbacks.rend(); ++it)
        if (it->second.cleanupClass != nullptr)
            it->second.cleanupClass();
}

const Type* TypeRegistry::FindTypeByClassID(int32_t classID) const
{
    if (classID == -1)
        return nullptr;
    ClassIDToTypeMap::const_iterator it = m_Tables->classIDMap.find(classID);
    return it != m_Tables->classIDMap.end() ? it->second : nullptr;
}

const Type* TypeRegistry::FindTypeByName(const char* name, bool caseInsensitive) const
{
    if (name == nullptr)
        return nullptr;
    if (!caseInsensitive)
    {
        NameToTypeMap::const_iterator it = m_Tables->nameMap.find(name);
        return it != m_Tables->nameMap.end() ? it->second : nullptr;
    }
    for (auto& entry : m_Tables->nameMap)
        if (AsciiEqualNoCase(entry.first, name))
            return entry.second;
    return nullptr;
}

const Type* TypeRegistry::FindOrCreateTypeByClassID(int32_t classID)
{
    // -1 is the table's empty key and also means "no type".
    if (classID == -1)
        return nullptr;
    {
        ReadWriteSpinLock::AutoReadLock read(m_Tables->placeholderLock);
        ClassIDToTypeMap::const_iterator it = m_Tables->placeholders.find(classID);
        if (it != m_Tables->placeholders.end())
            return it->second;
    }
    ReadWriteSpinLock::AutoWriteLock write(m_Tables->placeholderLock);
    Type* created = QUARN_NEW(Type, kMemBaseObject)();
    created->persistentTypeID = classID;
    std::pair<ClassIDToTypeMap::iterator, bool> inserted =
        m_Tables->placeholders.insert(std::make_pair(classID, created));
    if (!inserted.second)
        QUARN_DELETE(created, kMemBaseObject);
    return inserted.first->second;
}

void TypeRegistry::FindAllDerivedTypes(const Type* type, TypeArray& output, bool onlyNonAbstract) const
{
    output.reserve(output.size() + type->descendantCount);
    uint32_t end = type->runtimeTypeIndex + type->descendantCount;
    for (uint32_t i = type->runtimeTypeIndex; i < end && i < m_RuntimeTypes->count; ++i)
    {
        const Type* t = m_RuntimeTypes->types[i];
        if (t == nullptr || (onlyNonAbstract && t->isAbstract))
            continue;
        output.push_back(t);
    }
}

const void* Type::FindAttribute(const Type* attributeType) const
{
    for (uint64_t i = 0; i < attributeCount; ++i)
        if (attributes[i].attributeType == attributeType)
            return attributes[i].value;
    return nullptr;
}

TypeRegistry* GetTypeRegistry()
{
    return gTypeRegistry;
}

void SetTypeRegistry(TypeRegistry* registry)
{
    gTypeRegistry = registry;
    typeregistry_detail::Changed();
}

RuntimeTypeArray& GetRuntimeTypeArray()
{
    return gRuntimeTypeArray;
}
