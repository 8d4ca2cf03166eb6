// Guarded closures: C closures whose two upvalues are the pending-error flag and the wrapped
// function. The guard calls the function, then raises the error it deferred, if any. A class
// member's closure carries two more: its full name and its kind, which the error texts read.
//
// Reading the wrapped function back out of upvalue 2 costs a trip through the API on every
// call, the larger part of what a guarded call adds to a plain one. So each distinct wrapped
// function is given one of a fixed set of guards that already know it (a slot in a table);
// the closure still carries both upvalues, so nothing visible changes. When the slots run
// out, the remaining functions share the guard that reads upvalue 2.
#include "lua/clib/VluaInternal.h"

#include <stdatomic.h>
#include <stdint.h>

// Count of raised-but-unchecked deferred errors. The upvalue flag stays the truth; this
// only spares every guarded call reading its flag while no deferred error is pending.
// Atomic: states on different threads share it, and a lost increment would lose an error.
static atomic_int s_deferred_pending = 0;

// The rare path: a deferred error is pending somewhere; is it this closure's?
static __attribute__((noinline)) int guard_check(lua_State* L, int n)
{
    if (!lua_toboolean(L, lua_upvalueindex(1)))
        return n;
    atomic_fetch_sub_explicit(&s_deferred_pending, 1, memory_order_relaxed);
    lua_pushboolean(L, 0);
    lua_replace(L, lua_upvalueindex(1));
    return lua_error(L);
}

static inline __attribute__((always_inline)) int guard_finish(lua_State* L, int n)
{
    if (atomic_load_explicit(&s_deferred_pending, memory_order_relaxed) > 0)
        return guard_check(L, n);
    return n;
}

// The guard of any function: reads it from upvalue 2.
static int guarded_call(lua_State* L)
{
    lua_CFunction fn = lua_tocfunction(L, lua_upvalueindex(2));
    return guard_finish(L, fn(L));
}

// ---- Guards that know their function ----

#define VLUA_GUARD_SLOTS 1024
// Written once per slot, under the lock, before any closure using the slot exists.
static lua_CFunction s_slot_fn[VLUA_GUARD_SLOTS];

#define GUARD_1(x)                                                                                  \
    static int guarded_slot_##x(lua_State* L) { return guard_finish(L, s_slot_fn[x](L)); }
#define GUARD_16(p)                                                                                 \
    GUARD_1(p##0) GUARD_1(p##1) GUARD_1(p##2) GUARD_1(p##3) GUARD_1(p##4) GUARD_1(p##5)              \
    GUARD_1(p##6) GUARD_1(p##7) GUARD_1(p##8) GUARD_1(p##9) GUARD_1(p##a) GUARD_1(p##b)              \
    GUARD_1(p##c) GUARD_1(p##d) GUARD_1(p##e) GUARD_1(p##f)
#define GUARD_256(p)                                                                                \
    GUARD_16(p##0) GUARD_16(p##1) GUARD_16(p##2) GUARD_16(p##3) GUARD_16(p##4) GUARD_16(p##5)        \
    GUARD_16(p##6) GUARD_16(p##7) GUARD_16(p##8) GUARD_16(p##9) GUARD_16(p##a) GUARD_16(p##b)        \
    GUARD_16(p##c) GUARD_16(p##d) GUARD_16(p##e) GUARD_16(p##f)
GUARD_256(0x0) GUARD_256(0x1) GUARD_256(0x2) GUARD_256(0x3)

#define ENTRY_1(x) guarded_slot_##x,
#define ENTRY_16(p)                                                                                 \
    ENTRY_1(p##0) ENTRY_1(p##1) ENTRY_1(p##2) ENTRY_1(p##3) ENTRY_1(p##4) ENTRY_1(p##5)              \
    ENTRY_1(p##6) ENTRY_1(p##7) ENTRY_1(p##8) ENTRY_1(p##9) ENTRY_1(p##a) ENTRY_1(p##b)              \
    ENTRY_1(p##c) ENTRY_1(p##d) ENTRY_1(p##e) ENTRY_1(p##f)
#define ENTRY_256(p)                                                                                \
    ENTRY_16(p##0) ENTRY_16(p##1) ENTRY_16(p##2) ENTRY_16(p##3) ENTRY_16(p##4) ENTRY_16(p##5)        \
    ENTRY_16(p##6) ENTRY_16(p##7) ENTRY_16(p##8) ENTRY_16(p##9) ENTRY_16(p##a) ENTRY_16(p##b)        \
    ENTRY_16(p##c) ENTRY_16(p##d) ENTRY_16(p##e) ENTRY_16(p##f)
static const lua_CFunction s_slot_guard[VLUA_GUARD_SLOTS] = {ENTRY_256(0x0) ENTRY_256(0x1) ENTRY_256(0x2)
                                                                 ENTRY_256(0x3)};

// Function -> slot, open addressing at half load at most.
#define VLUA_GUARD_MAP (2 * VLUA_GUARD_SLOTS)
static lua_CFunction s_map_fn[VLUA_GUARD_MAP];
static int s_map_slot[VLUA_GUARD_MAP];
static int s_slots_used = 0;
static atomic_flag s_slot_lock = ATOMIC_FLAG_INIT;

static lua_CFunction guard_for(lua_CFunction fn)
{
    if (fn == NULL)
        return guarded_call;
    uint64_t h = (uint64_t)(uintptr_t)fn * 0x9E3779B97F4A7C15ull;
    unsigned i = (unsigned)(h >> 53) & (VLUA_GUARD_MAP - 1);
    lua_CFunction guard = guarded_call;
    while (atomic_flag_test_and_set_explicit(&s_slot_lock, memory_order_acquire))
    {
    }
    while (s_map_fn[i] != NULL && s_map_fn[i] != fn)
        i = (i + 1) & (VLUA_GUARD_MAP - 1);
    if (s_map_fn[i] == fn)
        guard = s_slot_guard[s_map_slot[i]];
    else if (s_slots_used < VLUA_GUARD_SLOTS)
    {
        int slot = s_slots_used++;
        s_slot_fn[slot] = fn;
        s_map_fn[i] = fn;
        s_map_slot[i] = slot;
        guard = s_slot_guard[slot];
    }
    atomic_flag_clear_explicit(&s_slot_lock, memory_order_release);
    return guard;
}

void vlua_push_guarded(lua_State* L, lua_CFunction fn)
{
    lua_pushboolean(L, 0);
    lua_pushcfunction(L, fn);
    lua_pushcclosure(L, guard_for(fn), 2);
}

// Marks upvalue 4 of a member's closure, so no other closure's third upvalue passes for a name.
static char s_key_method;
static char s_key_accessor;

void vlua_push_guarded_member(lua_State* L, lua_CFunction fn, int accessor)
{
    int name = lua_gettop(L);
    lua_pushboolean(L, 0);
    lua_pushcfunction(L, fn);
    lua_pushvalue(L, name);
    lua_pushlightuserdata(L, accessor ? &s_key_accessor : &s_key_method);
    lua_pushcclosure(L, guard_for(fn), 4);
    lua_replace(L, name);
}

const char* vlua_called_member(lua_State* L, int* accessor)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "f", &ar))
        return NULL;
    const char* member = NULL;
    if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 4) != NULL)
    {
        void* kind = lua_touserdata(L, -1);
        lua_pop(L, 1);
        if ((kind == &s_key_method || kind == &s_key_accessor) && lua_getupvalue(L, -1, 3) != NULL)
        {
            // The closure is running, so it keeps the name alive while its caller reads it.
            member = lua_tostring(L, -1);
            lua_pop(L, 1);
            if (accessor != NULL)
                *accessor = kind == &s_key_accessor;
        }
    }
    lua_pop(L, 1);
    return member;
}

int vlua_raise_deferred(lua_State* L, const char* msg)
{
    if (!lua_toboolean(L, lua_upvalueindex(1)))
        atomic_fetch_add_explicit(&s_deferred_pending, 1, memory_order_relaxed);
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(1));
    lua_pushstring(L, msg);
    return 1;
}
