// The bound on Lua calls nested through C functions, measured on the C stack itself. LuaJIT
// bounds only the Lua stack; a call from C into Lua (a library's callback, a bridge handler's
// getter, an engine callback) costs C stack that no Lua limit sees, and each coroutine has a Lua
// stack of its own. The thread's real stack (its bounds from the thread itself) is the measure,
// so nothing is counted that an error's unwinding would have to restore.
#define _GNU_SOURCE
#include <link.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

#include "lua/clib/VluaInternal.h"

// Per thread: the C stack is the thread's, whichever Lua state or coroutine runs on it.
static _Thread_local const char* t_floor = NULL; // the lowest address a call into Lua may start at
static _Thread_local int t_floor_known = 0;

struct stack_top_search
{
    const char* low;
    const char* top;
};

// The C library carves a thread's static thread-local blocks (and its descriptor) out of the top
// of the thread's stack mapping, which is what the thread's attributes report: the thread's frames
// start below the lowest of those blocks. Under the thread sanitizer, whose runtime keeps its
// per-thread state there, that is 782 KiB of a 1 MiB thread.
static int lower_top_below_tls(struct dl_phdr_info* info, size_t size, void* data)
{
    struct stack_top_search* search = data;
    if (size < offsetof(struct dl_phdr_info, dlpi_tls_data) + sizeof info->dlpi_tls_data)
        return 0;
    const char* block = info->dlpi_tls_data;
    // Blocks elsewhere (the main thread's, those of libraries loaded later) do not bound it.
    if (block != NULL && block >= search->low && block < search->top)
        search->top = block;
    return 0;
}

static const char* stack_floor(void)
{
    if (!t_floor_known)
    {
        t_floor_known = 1;
        pthread_attr_t attributes;
        void* low = NULL;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            if (pthread_attr_getstack(&attributes, &low, &size) == 0 && size > 0)
            {
                struct stack_top_search search = {(const char*)low, (const char*)low + size};
                dl_iterate_phdr(&lower_top_below_tls, &search);
                // Kept for what runs past the last check (a gsub buffer, the parser, the error's
                // unwinding): 512 KiB, or a quarter of a smaller stack.
                const size_t stack = (size_t)(search.top - search.low);
                const size_t kept = stack / 4 < (size_t)VLUA_CSTACK_KEPT ? stack / 4 : (size_t)VLUA_CSTACK_KEPT;
                t_floor = search.low + kept;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    return t_floor;
}

__attribute__((noinline)) int vlua_cstack_allowed(void)
{
    // The frame's own address, not a local's: the address sanitizer may keep locals in frames
    // of its own off the thread's stack.
    const char* here = (const char*)__builtin_frame_address(0);
    const char* floor = stack_floor();
    // The stack grows down on every target this builds for.
    return floor == NULL || here > floor;
}

static const char s_refused[] = "stack overflow (C calls nested too deep)";

int vlua_cstack_check(lua_State* L)
{
    if (!vlua_cstack_allowed())
        return luaL_error(L, "%s", s_refused);
    return 0;
}

int vlua_cstack_refused(lua_State* L, int idx)
{
    const char* message = lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : NULL;
    return message != NULL && strstr(message, s_refused) != NULL;
}

// Per thread, as the stack: lua_pcall and lua_resume always return, so the count comes back.
static _Thread_local int t_run_depth = 0;
static _Thread_local unsigned t_run_serial = 0;
// Runs are numbered across threads: a run stopped on one thread is no run of another.
static _Atomic unsigned s_run_serials = 0;
// Set while the script finalizers the collector queued run: their own calls' returns run none.
static _Thread_local int t_finalizing = 0;
// The watched state (its registry's address, shared by its coroutines) and the run under way on
// it (the serial of the outermost run of the thread that runs it; 0: none), read by an
// interrupt's asker on any thread. Recorded by the running thread itself, at the depth it entered
// the state (t_watched_depth; 0: not in it): no handle of a thread that may have exited is kept.
static _Atomic(const void*) s_watched = NULL;
static _Atomic unsigned s_watched_run = 0;
static _Thread_local int t_watched_depth = 0;
// The record this thread's entry replaced (another thread's run waiting on this one, as when a
// coroutine of the state is resumed here while it waits): put back at this entry's return.
static _Thread_local unsigned t_watched_before = 0;

int vlua_run_depth(void)
{
    return t_run_depth;
}

unsigned vlua_run_serial(void)
{
    return t_run_serial;
}

void vlua_watch_state(lua_State* L)
{
    atomic_store(&s_watched_run, 0u);
    atomic_store(&s_watched, L != NULL ? lua_topointer(L, LUA_REGISTRYINDEX) : NULL);
}

unsigned vlua_watched_run(void)
{
    return atomic_load(&s_watched_run);
}

static void run_enter(lua_State* L)
{
    if (t_run_depth++ == 0)
    {
        // 0 names no run.
        unsigned serial;
        do
            serial = atomic_fetch_add_explicit(&s_run_serials, 1u, memory_order_relaxed) + 1u;
        while (serial == 0);
        t_run_serial = serial;
    }
    if (t_watched_depth == 0)
    {
        const void* watched = atomic_load(&s_watched);
        if (watched != NULL && lua_topointer(L, LUA_REGISTRYINDEX) == watched)
        {
            t_watched_depth = t_run_depth;
            t_watched_before = atomic_exchange(&s_watched_run, t_run_serial);
        }
    }
}

// The run's end: back at the engine (no run under way on the thread), the script finalizers the
// collector queued during it run now, each a run of its own (the state's own queue: another
// state's on the thread waits for its own return).
static void run_leave(lua_State* L)
{
    if (t_watched_depth == t_run_depth)
    {
        t_watched_depth = 0;
        unsigned mine = t_run_serial;
        atomic_compare_exchange_strong(&s_watched_run, &mine, t_watched_before);
    }
    if (--t_run_depth != 0)
        return;
    if (!t_finalizing)
        vlua_run_queued_finalizers(L);
}

int vlua_finalizing(int on)
{
    int was = t_finalizing;
    t_finalizing = on;
    return was;
}

int vlua_pcall_bounded(lua_State* L, int nargs, int nresults, int errfunc)
{
    if (vlua_cstack_allowed())
    {
        run_enter(L);
        int status = lua_pcall(L, nargs, nresults, errfunc);
        run_leave(L);
        return status;
    }
    lua_pop(L, nargs + 1);
    lua_pushstring(L, s_refused);
    return LUA_ERRRUN;
}

int vlua_resume_bounded(lua_State* L, int nargs)
{
    if (vlua_cstack_allowed())
    {
        run_enter(L);
        int status = lua_resume(L, nargs);
        run_leave(L);
        return status;
    }
    lua_pop(L, nargs);
    lua_pushstring(L, s_refused);
    return LUA_ERRRUN;
}
