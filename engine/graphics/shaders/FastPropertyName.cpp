#include "engine/graphics/shaders/FastPropertyName.h"
#include <cstring>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"

namespace fast_property_name_detail
{
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};
typedef std::map<const char*, int32_t, CStringLess, stl_allocator<std::pair<const char* const, int32_t>, kMemShader, 16>>
    NameMap;
typedef dynamic_array<const char*> NameList;

struct PendingEntry
{
    int32_t* id;
    const char* name;
};

const int32_t kPendingFixed = 500;
const char kNoninit[] = "<noninit>";

NameMap* g_NameMap = nullptr;
NameList* g_NameList = nullptr;
int32_t g_NextPlainId = 0;
ReadWriteSpinLock g_Lock;

// The fixed list plus an overflow block, so that no name queued before start-up is lost.
PendingEntry g_Pending[kPendingFixed] = {};
PendingEntry* g_PendingOverflow = nullptr;
int32_t g_PendingOverflowCapacity = 0;
int32_t g_PendingCount = 0;

PendingEntry& PendingAt(int32_t i)
{
    return i < kPendingFixed ? g_Pending[i] : g_PendingOverflow[i - kPendingFixed];
}

void Enqueue(int32_t* id, const char* name)
{
    if (g_PendingCount >= kPendingFixed)
    {
        const int32_t overflowIndex = g_PendingCount - kPendingFixed;
        if (overflowIndex >= g_PendingOverflowCapacity)
        {
            const int32_t capacity = g_PendingOverflowCapacity == 0 ? 64 : g_PendingOverflowCapacity * 2;
            void* block = QUARN_REALLOC(kMemShader, g_PendingOverflow, sizeof(PendingEntry) * capacity);
            if (block == nullptr)
                return;
            g_PendingOverflow = static_cast<PendingEntry*>(block);
            g_PendingOverflowCapacity = capacity;
        }
    }
    PendingAt(g_PendingCount) = {id, name};
    ++g_PendingCount;
}

void RuntimeInit(void*)
{
    FastPropertyName::StaticInitialize();
}
void RuntimeCleanup(void*)
{
    FastPropertyName::StaticCleanup();
}

RegisterRuntimeInitializeAndCleanup g_RegisterFastPropertyName(&RuntimeInit, &RuntimeCleanup, 0);
} // namespace fast_property_name_detail

void FastPropertyName::Init(int32_t& id, const char* name)
{
    using namespace fast_property_name_detail;
    if (g_NameMap == nullptr)
    {
        Enqueue(&id, name);
        return;
    }
    if (name == nullptr || strcmp(name, kNoninit) == 0)
    {
        id = -1;
        return;
    }
    g_Lock.ReadLock();
    NameMap::const_iterator it = g_NameMap->find(name);
    if (it != g_NameMap->end())
    {
        id = it->second;
        g_Lock.ReadUnlock();
        return;
    }
    g_Lock.ReadUnlock();

    int builtinIndex = -1;
    int32_t builtinId = -1;
    if (FindBuiltinVector(name, &builtinIndex))
        builtinId = static_cast<int32_t>(kShaderPropBuiltinVectorMask | static_cast<uint32_t>(builtinIndex));
    else if (FindBuiltinMatrix(name, &builtinIndex))
        builtinId = static_cast<int32_t>(kShaderPropBuiltinMatrixMask | static_cast<uint32_t>(builtinIndex));
    else if (FindBuiltinTexture(name, &builtinIndex))
        builtinId = static_cast<int32_t>(kShaderPropBuiltinTextureMask | static_cast<uint32_t>(builtinIndex));

    const size_t length = strlen(name);
    char* copy = static_cast<char*>(QUARN_MALLOC_ALIGNED(kMemShader, length + 1, 16));
    if (copy == nullptr)
    {
        id = -1;
        return;
    }
    memcpy(copy, name, length + 1);

    g_Lock.WriteLock();
    const bool plain = builtinId == -1;
    int32_t newId = builtinId;
    if (plain)
        newId = g_NextPlainId++;
    std::pair<NameMap::iterator, bool> inserted = g_NameMap->insert(NameMap::value_type(copy, newId));
    if (inserted.second)
    {
        if (plain)
            g_NameList->push_back(copy);
        id = newId;
    }
    else
    {
        QUARN_FREE(kMemShader, copy);
        if (plain)
            --g_NextPlainId;
        id = inserted.first->second;
    }
    g_Lock.WriteUnlock();
}

const char* FastPropertyName::GetName(int32_t id)
{
    using namespace fast_property_name_detail;
    if (id == -1)
        return kNoninit;
    const uint32_t bits = static_cast<uint32_t>(id);
    const int index = static_cast<int>(bits & kShaderPropBuiltinIndexMask);
    switch (bits & kShaderPropBuiltinMask)
    {
    case kShaderPropBuiltinVectorMask:
        return GetBuiltinVectorName(index);
    case kShaderPropBuiltinMatrixMask:
        return GetBuiltinMatrixName(index);
    case kShaderPropBuiltinTextureMask:
        return GetBuiltinTextureName(index);
    default:
        break;
    }
    if (g_NameList == nullptr)
        return kNoninit;
    ReadWriteSpinLock::AutoReadLock lock(g_Lock);
    if (static_cast<size_t>(id) < g_NameList->size())
        return (*g_NameList)[static_cast<size_t>(id)];
    return kNoninit;
}

int32_t FastPropertyName::FromName(const char* name)
{
    // Before initialisation the queue would keep the address of this local id, written to
    // long after it is gone: such a lookup answers -1 instead.
    if (fast_property_name_detail::g_NameMap == nullptr)
        return -1;
    int32_t id = -1;
    Init(id, name);
    return id;
}

uint32_t FastPropertyName::NameHash(const char* name)
{
    if (name == nullptr)
        name = "";
    return CRC32End(CRC32Update(CRC32Begin(), name, strlen(name))) & 0x0FFFFFFFu;
}

void FastPropertyName::InitByNameHash(int32_t& id, uint32_t hash)
{
    using namespace fast_property_name_detail;
    id = -1;
    if (g_NameMap == nullptr)
        return;
    ReadWriteSpinLock::AutoReadLock lock(g_Lock);
    for (NameMap::const_iterator it = g_NameMap->begin(); it != g_NameMap->end(); ++it)
        if (NameHash(it->first) == hash)
            id = it->second;
}

void FastPropertyName::StaticInitialize()
{
    using namespace fast_property_name_detail;
    if (g_NameMap != nullptr)
        return;
    InitBuiltinShaderParamNames();
    g_NameMap = QUARN_NEW_ALIGNED(NameMap, kMemShader, 16)();
    g_NameList = QUARN_NEW_ALIGNED(NameList, kMemShader, 16)(kMemDynamicArray);
    g_NextPlainId = 0;
    int32_t empty = -1;
    Init(empty, "");
    // The list stays: after a clean-up these entries are resolved again in the same order and
    // get the same ids back.
    for (int32_t i = 0; i < g_PendingCount; ++i)
    {
        PendingEntry entry = PendingAt(i);
        Init(*entry.id, entry.name);
    }
}

void FastPropertyName::StaticCleanup()
{
    using namespace fast_property_name_detail;
    if (g_NameMap != nullptr)
    {
        for (NameMap::iterator it = g_NameMap->begin(); it != g_NameMap->end(); ++it)
            QUARN_FREE(kMemShader, const_cast<char*>(it->first));
        QUARN_DELETE(g_NameMap, kMemShader);
    }
    if (g_NameList != nullptr)
        QUARN_DELETE(g_NameList, kMemShader);
    g_NextPlainId = 0;
    CleanupBuiltinShaderParamNames();
}

bool FastPropertyName::IsInitialized()
{
    return fast_property_name_detail::g_NameMap != nullptr;
}

int32_t GetFastPropertyNamePendingCount()
{
    return fast_property_name_detail::g_PendingCount;
}

int32_t GetFastPropertyNameNextPlainId()
{
    return fast_property_name_detail::g_NextPlainId;
}
