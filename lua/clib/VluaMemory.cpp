// Heap copies of texts handed to the managed side, through the engine's labelled allocator.
#include "lua/clib/vlua.h"

#include <string.h>

#include "engine/core/memory/MemoryMacros.h"

extern "C" char* vlua_strdup_n(const char* src, int len)
{
    if (len < 0)
        len = 0;
    char* p = static_cast<char*>(QUARN_MALLOC(kMemScriptingNativeRuntime, static_cast<size_t>(len) + 1));
    if (!p)
        return nullptr;
    if (len > 0 && src)
        memcpy(p, src, static_cast<size_t>(len));
    p[len] = '\0';
    return p;
}

extern "C" void vlua_free(void* p)
{
    if (p)
        QUARN_FREE(kMemScriptingNativeRuntime, p);
}
