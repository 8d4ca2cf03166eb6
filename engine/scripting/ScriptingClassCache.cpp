#include "engine/scripting/ScriptingClassCache.h"
#include <cstring>
#include <new>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace scriptingclasscache_detail
{
CallbackArray gRebuildList;
CallbackArray gCleanupList;
CoreScriptingClasses* gCoreClasses = nullptr;
const char kEngineAssembly[] = "QuarnEngine.dll";

bool HasPlainEntry(const CallbackArray& list, ScriptingClassCacheFunc function)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const CallbackArray::Entry& entry = list.GetEntry(i);
        if (entry.function == reinterpret_cast<void*>(function) && !entry.hasUserData && entry.userData == nullptr)
            return true;
    }
    return false;
}
} // namespace scriptingclasscache_detail

CallbackArray& GetScriptingClassCacheRebuildList()
{
    return scriptingclasscache_detail::gRebuildList;
}

CallbackArray& GetScriptingClassCacheCleanupList()
{
    return scriptingclasscache_detail::gCleanupList;
}

void RegisterScriptingClassCache(ScriptingClassCacheFunc rebuild, ScriptingClassCacheFunc cleanup)
{
    using namespace scriptingclasscache_detail;
    if (!HasPlainEntry(gRebuildList, rebuild))
        gRebuildList.Register(rebuild);
    if (!HasPlainEntry(gCleanupList, cleanup))
        gCleanupList.Register(cleanup);
}

void RebuildScriptingClassCaches()
{
    scriptingclasscache_detail::gRebuildList.Invoke<>();
}

void CleanupScriptingClassCaches()
{
    scriptingclasscache_detail::gCleanupList.Invoke<>();
}

ScriptingClassPtr LookupCacheClass(bool required, const char* assembly, const char* nameSpace, const char* name)
{
    return required ? GetScriptingClassByName(assembly, nameSpace, name) : FindScriptingClass(assembly, nameSpace, name);
}

ScriptingMethodPtr LookupCacheMethod(bool required, const char* assembly, const char* nameSpace,
                                     const char* className, const char* methodName)
{
    return required ? GetScriptingMethodByName(assembly, nameSpace, className, methodName)
                    : FindScriptingMethodByName(assembly, nameSpace, className, methodName);
}

void BuildCoreScriptingClasses()
{
    using namespace scriptingclasscache_detail;
    void* memory = QUARN_MALLOC_ALIGNED(kMemScriptManager, sizeof(CoreScriptingClasses), 16);
    std::memset(memory, 0, sizeof(CoreScriptingClasses));
    CoreScriptingClasses* record = new (memory) CoreScriptingClasses;
    CoreScriptingClasses* previous = gCoreClasses;
    // Published before the lookups: a lookup that re-enters the getter sees this record.
    gCoreClasses = record;
    // A rebuild logs only the entries that went missing since the last build: one still
    // missing was reported then, and the start-up rebuilds the cache right after its first use.
#define QUARN_CORE_CACHE_LOOKUP_CLASS(field, required, ns, cls) \
    record->field = LookupCacheClass(required && (previous == nullptr || previous->field != nullptr), kEngineAssembly, ns, cls);
#define QUARN_CORE_CACHE_LOOKUP_METHOD(field, required, ns, cls, method) \
    record->field = LookupCacheMethod(required && (previous == nullptr || previous->field != nullptr), kEngineAssembly, ns, cls, method);
    QUARN_CORE_SCRIPTING_CLASSES(QUARN_CORE_CACHE_LOOKUP_CLASS, QUARN_CORE_CACHE_LOOKUP_METHOD)
#undef QUARN_CORE_CACHE_LOOKUP_CLASS
#undef QUARN_CORE_CACHE_LOOKUP_METHOD
    if (previous != nullptr)
        QUARN_FREE(kMemScriptManager, previous);
}

void CleanupCoreScriptingClasses()
{
    using namespace scriptingclasscache_detail;
    if (gCoreClasses == nullptr)
        return;
    QUARN_FREE(kMemScriptManager, gCoreClasses);
    gCoreClasses = nullptr;
}

const CoreScriptingClasses& GetCoreScriptingClasses()
{
    using namespace scriptingclasscache_detail;
    if (gCoreClasses != nullptr)
        return *gCoreClasses;
    BuildCoreScriptingClasses();
    RegisterScriptingClassCache(&BuildCoreScriptingClasses, &CleanupCoreScriptingClasses);
    return *gCoreClasses;
}

const CoreScriptingClasses* GetCoreScriptingClassesPtr()
{
    return scriptingclasscache_detail::gCoreClasses;
}
