#pragma once
// The type record of a native class and the one-comparison class test.
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

class Object;
class Type;

typedef Object* (*ObjectFactory)(MemLabelId label, int creationMode);
typedef void (*ClassFunction)();

// Object creation modes handed to factories and Object::Produce.
enum ObjectCreationMode
{
    kCreateObjectDefault = 0,          // register under the object lock
    kCreateObjectFromNonMainThread = 1, // the loader registers later
    kCreateObjectDefaultNoLock = 2,     // the caller already holds the object lock
};

struct TypeAttribute
{
    const Type* attributeType;
    const void* value;
};

// Unnumbered records carry this runtime type index.
const uint32_t kUndefinedRuntimeTypeIndex = 0x80000000u;
// The object's flags word marks a not-yet-set type index with all 11 bits set.
const uint32_t kObjectUnsetRuntimeTypeIndex = 2047u;
const uint32_t kMaxRuntimeTypeCount = 1024u;

// Storage defaults are the placeholder contents: a record that no registration fills keeps them.
class Type
{
public:
    const Type* GetBaseClass() const { return base; }
    const char* GetName() const { return className; }
    const char* GetNamespace() const { return classNamespace; }
    int32_t GetPersistentTypeID() const { return persistentTypeID; }
    int32_t GetSize() const { return size; }
    uint32_t GetRuntimeTypeIndex() const { return runtimeTypeIndex; }
    uint32_t GetDescendantCount() const { return descendantCount; }
    bool IsAbstract() const { return isAbstract; }
    ObjectFactory GetFactory() const { return factory; }
    bool IsRegistered() const { return runtimeTypeIndex != kUndefinedRuntimeTypeIndex; }

    // This class is `other` or derives from it: one unsigned comparison of index ranges.
    bool IsDerivedFrom(const Type* other) const
    {
        return runtimeTypeIndex - other->runtimeTypeIndex < other->descendantCount;
    }
    // The attribute value of the given attribute type, or null.
    const void* FindAttribute(const Type* attributeType) const;

    const Type* base = nullptr;
    ObjectFactory factory = nullptr;
    const char* className = "[UNREGISTERED]";
    const char* classNamespace = "";
    int32_t persistentTypeID = -1;
    int32_t size = -1;
    uint32_t runtimeTypeIndex = kUndefinedRuntimeTypeIndex;
    uint32_t descendantCount = 0;
    bool isAbstract = false;
    const TypeAttribute* attributes = nullptr;
    uint64_t attributeCount = 0;
};

inline bool IsDerivedFrom(uint32_t runtimeTypeIndex, const Type* type)
{
    return runtimeTypeIndex - type->runtimeTypeIndex < type->descendantCount;
}

struct TypeRegistration
{
    const Type* base = nullptr;
    ObjectFactory factory = nullptr;
    const char* className = "";
    const char* classNamespace = "";
    int32_t persistentTypeID = -1;
    int32_t size = 0;
    uint32_t runtimeTypeIndex = kUndefinedRuntimeTypeIndex;
    uint32_t descendantCount = 0;
    bool isAbstract = false;
    const TypeAttribute* attributes = nullptr;
    uint64_t attributeCount = 0;

    Type* storage = nullptr;
    ClassFunction initializeClass = nullptr;
    ClassFunction postInitializeClass = nullptr;
    ClassFunction cleanupClass = nullptr;
};

struct RuntimeTypeArray
{
    uint32_t count = 0;
    const Type* types[kMaxRuntimeTypeCount] = {};
};

// The record of a C++ class: every object class provides `static const Type* GetTypeStatic()`.
template <typename T>
inline const Type* TypeOf()
{
    return T::GetTypeStatic();
}
