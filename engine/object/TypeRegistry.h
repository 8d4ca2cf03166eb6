#pragma once
// The registry of every native class's type record: lookups by ClassID, by name and by
// runtime type index, placeholder records for unknown ClassIDs, and the numbering of the
// class tree into contiguous ranges.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Type.h"

class TypeRegistryTables;

typedef dynamic_array<const Type*> TypeArray;

class TypeRegistry
{
public:
    // The registry numbers into `runtimeTypes`; the process registry uses the global table.
    explicit TypeRegistry(RuntimeTypeArray* runtimeTypes);
    ~TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    void RegisterType(const TypeRegistration& registration);
    void RegisterNamedType(int32_t classID, Type* storage, const char* name, const char* classNamespace);
    void AssignRuntimeTypeIndices();

    void InitializeAllClasses();
    void PostInitializeAllClasses();
    void CleanupAllClasses();

    const Type* FindTypeByClassID(int32_t classID) const;
    const Type* FindTypeByName(const char* name, bool caseInsensitive = false) const;
    const Type* FindOrCreateTypeByClassID(int32_t classID);
    void FindAllDerivedTypes(const Type* type, TypeArray& output, bool onlyNonAbstract) const;

    const Type* GetTypeByRuntimeTypeIndex(uint32_t index) const
    {
        return index < m_RuntimeTypes->count ? m_RuntimeTypes->types[index] : nullptr;
    }
    const RuntimeTypeArray& GetRuntimeTypeArray() const { return *m_RuntimeTypes; }
    // Changes whenever a lookup's answer may: a registration, the numbering of the tree, a
    // registry put in place (a cache of lookups keeps it beside what it found).
    static uint64_t Generation();

private:
    RuntimeTypeArray* m_RuntimeTypes;
    TypeRegistryTables* m_Tables;
};

// The process-wide registry and its runtime type table; null before the object model's
// run-time initialisation and after its clean-up.
TypeRegistry* GetTypeRegistry();
void SetTypeRegistry(TypeRegistry* registry);
RuntimeTypeArray& GetRuntimeTypeArray();
