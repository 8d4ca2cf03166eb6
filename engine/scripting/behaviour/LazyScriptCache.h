#pragma once
// Method lookups by name for name-based calls (SendMessage, animation events): an
// open-addressing map from (class, xxHash32 of the name) to the method found in the class or
// its bases, misses included. Each entry keeps its name, so two names with one hash are two
// entries rather than one shared answer. Main thread only.
#include <cstdint>
#include <cstddef>
#include "engine/scripting/ScriptingTypes.h"

struct CachedMethod
{
    ScriptingMethodPtr method = nullptr;
    uint8_t flags = 0;
};

const uint32_t kLazyScriptCacheSeed = 0x8F37154B;

CachedMethod FindMethodCached(ScriptingClassPtr klass, const char* name);

// Start-up and shutdown; the map is emptied whenever script assemblies are (re)loaded.
void CreateLazyScriptCache();
void DestroyLazyScriptCache();
void ClearLazyScriptCache();
// Inspection: the number of stored entries and buckets (0 without a map).
size_t GetLazyScriptCacheEntryCount();
size_t GetLazyScriptCacheBucketCount();
