#pragma once
// Module class caches: records of managed classes and methods looked up once by name and then
// read directly. Each module keeps a getter, a builder and a cleanup; the builders are
// registered here so that the scripting manager can rebuild every cache after loading.
#include "engine/scripting/CoreScriptingClassesList.h"
#include "engine/scripting/ScriptingTypes.h"

class CallbackArray;

typedef void (*ScriptingClassCacheFunc)();

// Adds rebuild and cleanup to their lists unless the same plain function is there already;
// a 66th entry is refused (and logged) by the list.
void RegisterScriptingClassCache(ScriptingClassCacheFunc rebuild, ScriptingClassCacheFunc cleanup);
// Runs every registered rebuild function in registration order.
void RebuildScriptingClassCaches();
// Runs every registered cleanup function (nothing in the player calls it; tests do).
void CleanupScriptingClassCaches();
CallbackArray& GetScriptingClassCacheRebuildList();
CallbackArray& GetScriptingClassCacheCleanupList();

// One lookup of a cache entry: required entries log their miss, optional ones stay silent.
ScriptingClassPtr LookupCacheClass(bool required, const char* assembly, const char* nameSpace, const char* name);
ScriptingMethodPtr LookupCacheMethod(bool required, const char* assembly, const char* nameSpace,
                                     const char* className, const char* methodName);

#define QUARN_CORE_CACHE_CLASS_FIELD(field, required, ns, cls) ScriptingClassPtr field;
#define QUARN_CORE_CACHE_METHOD_FIELD(field, required, ns, cls, method) ScriptingMethodPtr field;
struct alignas(16) CoreScriptingClasses
{
    QUARN_CORE_SCRIPTING_CLASSES(QUARN_CORE_CACHE_CLASS_FIELD, QUARN_CORE_CACHE_METHOD_FIELD)
};
#undef QUARN_CORE_CACHE_CLASS_FIELD
#undef QUARN_CORE_CACHE_METHOD_FIELD

// The core cache, built (and registered) on first use.
const CoreScriptingClasses& GetCoreScriptingClasses();
// Builder and cleanup of the core cache (a rebuild replaces the record).
void BuildCoreScriptingClasses();
void CleanupCoreScriptingClasses();
// Null until first use.
const CoreScriptingClasses* GetCoreScriptingClassesPtr();
