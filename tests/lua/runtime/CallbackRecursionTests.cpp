// Recursion without end through every way a C function calls back into Lua ends in a catchable
// "stack overflow" error, never a crash: on the main thread's stack and on a thread whose stack
// is small. Each row runs in a process of its own, so a crash is that row's failure.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "lua/clib/vlua.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luastatetest
{
namespace
{
struct RecursionRun
{
    lua_State* L;
    std::string chunk;
    std::string result;
};

void* RunRecursion(void* p)
{
    auto* run = static_cast<RecursionRun*>(p);
    lua_State* L = run->L;
    if (luaL_loadbuffer(L, run->chunk.data(), run->chunk.size(), "=row") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        run->result = std::string("chunk failed: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        run->result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a text)";
    lua_settop(L, 0);
    return nullptr;
}

// An engine callback: the global `callback` calls the global function `g` through the bridge's
// function reference, as a delegate or an event does.
VelmoraLua::LuaState* g_CallbackState = nullptr;
int CallbackBody(lua_State*)
{
    managed::Ref<VelmoraLua::LuaFunction> g = g_CallbackState->FindFunction(S("g").Get());
    g->Invoke(nullptr);
    return 0;
}
// An engine callback that reads the global g through the bridge's path lookup.
int LookupBody(lua_State* L)
{
    managed::Ref<managed::Object> g = g_CallbackState->GetValue(S("g").Get());
    lua_pushboolean(L, g != nullptr);
    return 1;
}

// Spends the C stack until the bound refuses, then calls its argument without the bound: each
// way into Lua the function then takes is refused at its first level.
__attribute__((noinline)) int BelowTheBound(lua_State* L)
{
    volatile char spent[512];
    spent[0] = 0;
    if (vlua_cstack_allowed())
        return BelowTheBound(L) + spent[0];
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Runs the chunk in a child process, on a thread of `stackBytes` (0: the child's main thread),
// and answers what the chunk returned, or how the child ended.
std::string InChild(lua_State* L, const std::string& chunk, size_t stackBytes)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    if (child == 0)
    {
        ::close(fds[0]);
        ::alarm(60);
        RecursionRun run{L, chunk, ""};
        if (stackBytes == 0)
            RunRecursion(&run);
        else
        {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, stackBytes);
            pthread_t thread;
            if (pthread_create(&thread, &attributes, &RunRecursion, &run) != 0)
                run.result = "no thread";
            else
                pthread_join(thread, nullptr);
        }
        const ssize_t written = ::write(fds[1], run.result.data(), run.result.size());
        (void)written;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string told;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        told.append(buffer, size_t(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " " + told;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ended with status " + std::to_string(WEXITSTATUS(status)) + " " + told;
    return told;
}
} // namespace

// A small thread's stack: the C stack runs out well before the Lua stack's limit. The C library
// puts a thread's static thread-local storage at the top of its stack mapping, and under the
// thread sanitizer that holds the runtime's per-thread state, 782 KiB: a 1 MiB thread keeps about
// the 240 KiB of stack a 256 KiB thread has in the plain build. The address sanitizer's run takes
// the same size.
constexpr size_t kSmallStack =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    1024 * 1024;
#else
    256 * 1024;
#endif

namespace
{
// The callback forms the tables reach: `callback` (an engine callback calling the global g),
// `lookup` (one reading g), ClassMeta (a class's metatable, its getters and setters Lua),
// Instance (an object of it), and the script `again` (f(depth + 1)) in `folder`, on the script
// path for dofile.
void DefineCallbackForms(VelmoraLua::LuaState* s, char* folder)
{
    lua_State* L = s->GetNative();
    g_CallbackState = s;
    VelmoraLua::LuaNative::PushManagedFunction(L, &VelmoraLua::LuaMethodEntry<&CallbackBody>);
    lua_setglobal(L, "callback");
    VelmoraLua::LuaNative::PushManagedFunction(L, &VelmoraLua::LuaMethodEntry<&LookupBody>);
    lua_setglobal(L, "lookup");
    lua_newtable(L);
    vlua_set_index_handler(L);
    vlua_set_newindex_handler(L);
    lua_setglobal(L, "ClassMeta");
    ASSERT_EQ(luaL_dostring(L, "Instance = setmetatable({}, ClassMeta)"), 0);
    ASSERT_NE(::mkdtemp(folder), nullptr);
    {
        std::ofstream again(std::string(folder) + "/again.lua");
        again << "f(depth + 1)";
    }
    s->AddScriptPath(S(folder).Get());
}

void RemoveCallbackForms(const char* folder)
{
    std::remove((std::string(folder) + "/again.lua").c_str());
    ::rmdir(folder);
}
} // namespace

TEST_F(LuaStateTest, RecursionThroughEveryCallbackEndsInAnErrorNotACrash)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    char folder[] = "/tmp/callbackrecursionXXXXXX";
    DefineCallbackForms(s, folder);
    struct Row
    {
        const char* what;
        const char* body; // the body of f(k), which recurses without end
        const char* expect = "stack overflow";
    };
    const Row rows[] = {
        {"string.gsub's function", "return (string.gsub('a', 'a', function() return (f(k + 1)) end))"},
        {"gsub as a string method", "return (('a'):gsub('.', function() return (f(k + 1)) end))"},
        {"gsub's table with an __index function",
         "return (string.gsub('a', 'a', setmetatable({}, {__index = function() return (f(k + 1)) end})))"},
        {"table.sort's comparison", "table.sort({3, 2, 1}, function(a, b) f(k + 1) return a < b end)"},
        {"table.sort's __lt", "local mt = {__lt = function(a, b) f(k + 1) return false end}\n"
                              "table.sort({setmetatable({}, mt), setmetatable({}, mt)})"},
        {"load's reader", "local chunk, e = load(function() f(k + 1) end) if not chunk then error(e, 0) end"},
        {"pcall", "local ok, e = pcall(f, k + 1) if not ok then error(e, 0) end"},
        {"xpcall", "local ok, e = xpcall(f, function(m) return m end, k + 1) if not ok then error(e, 0) end"},
        {"coroutine.resume", "return select(2, coroutine.resume(coroutine.create(function() return (f(k + 1)) end)))"},
        {"coroutine.wrap's function", "return coroutine.wrap(function() return (f(k + 1)) end)()"},
        {"tostring's __tostring", "return tostring(setmetatable({}, {__tostring = function() return (f(k + 1)) end}))"},
        {"string.format's __tostring",
         "return string.format('%s', setmetatable({}, {__tostring = function() return (f(k + 1)) end}))"},
        {"__index", "return setmetatable({}, {__index = function() return (f(k + 1)) end}).x"},
        {"__newindex", "setmetatable({}, {__newindex = function() f(k + 1) end}).x = 1"},
        {"__call", "return (setmetatable({}, {__call = function() return (f(k + 1)) end})())"},
        {"__eq",
         "local mt = {__eq = function() return (f(k + 1)) end} return setmetatable({}, mt) == setmetatable({}, mt)"},
        {"__lt",
         "local mt = {__lt = function() return (f(k + 1)) end} return setmetatable({}, mt) < setmetatable({}, mt)"},
        {"__le",
         "local mt = {__le = function() return (f(k + 1)) end} return setmetatable({}, mt) <= setmetatable({}, mt)"},
        {"__concat", "return 'x' .. setmetatable({}, {__concat = function() return (f(k + 1)) end})"},
        {"__unm", "return -setmetatable({}, {__unm = function() return (f(k + 1)) end})"},
        {"table.foreach", "table.foreach({1}, function() f(k + 1) end)"},
        {"require's preload",
         "local name = 'm' .. k package.preload[name] = function() return (f(k + 1)) end return require(name)"},
        // (A script finalizer is not run inside its collection but queued and run once back at the
        // engine: nothing nests through the collector; FinalizerQueueTests.cpp has its chain.)
        {"the bridge's getter", "vlua.initget(ClassMeta).x = function() return (f(k + 1)) end return (Instance.x)"},
        {"the bridge's setter", "vlua.initset(ClassMeta).y = function() f(k + 1) end Instance.y = 1"},
        {"an engine callback", "g = function() f(k + 1) end callback()"},
        {"dofile's script", "dofile('again')"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string chunk = std::string("depth = 0 function f(k) depth = k ") + row.body +
                                  " end\nlocal ok, e = pcall(f, 1) return tostring(e) .. ' @' .. depth";
        for (size_t stack : {size_t(0), kSmallStack})
        {
            const std::string result = InChild(L, chunk, stack);
            EXPECT_NE(result.find(row.expect), std::string::npos) << "stack " << stack << ": " << result;
            // The bound reads the thread's own stack: the recursion went past its first level.
            const size_t at = result.rfind(" @");
            EXPECT_GT(at != std::string::npos ? std::atoi(result.c_str() + at + 2) : 0, 1)
                << "stack " << stack << ": " << result;
        }
    }
    RemoveCallbackForms(folder);
}

// A call refused at its first level (the stack already spent down to the bound) fails with the
// bound's message, through every kind of caller that asks the bound: a library function that
// raises it itself, the library's getter and setter, a managed callback's call into Lua and its
// path lookup (which takes other failures for a missing value), the bridge's dofile.
TEST_F(LuaStateTest, ACallRefusedAtItsFirstLevelFailsWithTheBoundsMessage)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    char folder[] = "/tmp/callbackrefusedXXXXXX";
    DefineCallbackForms(s, folder);
    lua_pushcfunction(L, &BelowTheBound);
    lua_setglobal(L, "belowthebound");
    struct Row
    {
        const char* what;
        const char* body; // run below the bound
    };
    const Row rows[] = {
        {"an engine callback", "g = function() end callback()"},
        {"an engine callback's lookup", "g = 1 lookup()"},
        {"the bridge's getter", "vlua.initget(ClassMeta).x = function() return 1 end return Instance.x"},
        {"the bridge's setter", "vlua.initset(ClassMeta).y = function() end Instance.y = 1"},
        {"dofile's script", "dofile('again')"},
        {"string.gsub's function", "string.gsub('a', 'a', function() end)"},
        {"table.sort's comparison", "table.sort({2, 1}, function(a, b) return a < b end)"},
        {"load's reader", "local chunk, e = load(function() end) if not chunk then error(e, 0) end"},
        {"require's preload", "package.preload.m = function() end require('m')"},
        {"a collection", "collectgarbage()"},
        {"coroutine.resume",
         "local ok, e = coroutine.resume(coroutine.create(function() end)) if not ok then error(e, 0) end"},
        {"coroutine.wrap's function", "coroutine.wrap(function() end)()"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string chunk =
            std::string("local ok, e = pcall(belowthebound, function() ") + row.body + " end) return tostring(e)";
        for (size_t stack : {size_t(0), kSmallStack})
        {
            const std::string result = InChild(L, chunk, stack);
            EXPECT_NE(result.find("stack overflow (C calls nested too deep)"), std::string::npos)
                << "stack " << stack << ": " << result;
        }
    }
    RemoveCallbackForms(folder);
}
} // namespace luastatetest
