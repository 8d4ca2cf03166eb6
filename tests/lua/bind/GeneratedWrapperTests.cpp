// The generated wrappers of the test list driven from Lua: overloads sharing a count, defaults,
// out and ref values, params, fields, properties, the indexer, operators, events through
// event operands, enums, a static class with constants, delegates from Lua functions and a
// lazily registered class; errors name the member and never unwind through Lua.
#include "lua/bind/DelegateFactory.h"
#include "lua/runtime/LuaDelegateTarget.h"
#include "lua/runtime/LuaEventOperand.h"
#include "lua/runtime/LuaRef.h"
#include <dirent.h>
#include <fstream>
#include <regex>
#include <cstring>
#include "tests/lua/bind/BindTestTypes.h"
#include "tests/lua/bind/EventOperandRows.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/bind/generated/LuaTestBinder.h"
#include <algorithm>
#include <vector>
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Transform.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"

namespace luastatetest
{
class GeneratedWrapperTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        BindTest::Widget::RegisterClass();
        // The engine's start-up registers the application class (and its log callback type)
        // before binding; these tests do it once themselves.
        static bool application = [] {
            if (QuarnEngine::LogCallbackClass() == nullptr)
                QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
            return true;
        }();
        (void)application;
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state, [](VelmoraLua::LuaState* s) {
            LuaTestBinder::Bind(s);
            LuaTestBinder::InitDelegates();
        }));
        lua_settop(L, 0);
    }
    // Runs a chunk and answers its one result as text ("error: <message>" on failure).
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Do(const char* chunk) { Run(L, chunk); }
    bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(GeneratedWrapperTest, ConstructorsStaticsAndFields)
{
    // An accessor without an object answers with its fallback text, naming the member.
    EXPECT_EQ(Eval("local ok, e = pcall(function() return BindTest.Widget.size end) return e"),
              "BindTest.Widget.size: attempt to index size on a nil value");
    Do("w = BindTest.Widget('first'); v = BindTest.Widget.Create('second')");
    EXPECT_EQ(Eval("return w.label"), "first");
    EXPECT_EQ(Eval("return v.label"), "second");
    EXPECT_EQ(Eval("w.count = 7; return w.count"), "7");
    EXPECT_EQ(Eval("w.size = 2.5; return w.size"), "2.5");
    EXPECT_TRUE(Has(Eval("w.label = 'x'"), "label")); // read-only: no setter
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GeneratedWrapperTest, OverloadsOfOneCountGoByArgumentTypeInListOrder)
{
    Do("w = BindTest.Widget('w')");
    EXPECT_EQ(Eval("return w:Add(2, 3)"), "5");
    EXPECT_EQ(Eval("return w:Add('a', 'b')"), "ab");
    // A numeric string fits the int overload's predicate only as a string: strings win below.
    EXPECT_EQ(Eval("return w:Add('1', 'b')"), "1b");
    std::string bad = Eval("return w:Add({}, 1)");
    EXPECT_TRUE(Has(bad, "invalid arguments to method: BindTest.Widget.Add")) << bad;
    EXPECT_TRUE(Has(bad, "stack traceback")) << bad;
    std::string count = Eval("return w:Add(1)");
    EXPECT_TRUE(Has(count, "invalid arguments to method: BindTest.Widget.Add")) << count;
}

TEST_F(GeneratedWrapperTest, DefaultsOutRefAndParams)
{
    Do("w = BindTest.Widget('w'); w[2] = 40");
    EXPECT_EQ(Eval("return w:Scale(3)"), "6");
    EXPECT_EQ(Eval("return w:Scale(3, 10)"), "30");
    EXPECT_EQ(Eval("local ok, v = w:TryGet(2, nil); return tostring(ok) .. ':' .. v"), "true:40");
    EXPECT_EQ(Eval("local ok, v = w:TryGet(9, nil); return tostring(ok) .. ':' .. v"), "false:0");
    EXPECT_EQ(Eval("return w:Twice(21)"), "42");
    EXPECT_EQ(Eval("return w:Sum()"), "0");
    EXPECT_EQ(Eval("return w:Sum(1, 2, 3, 4)"), "10");
    EXPECT_TRUE(Has(Eval("return w:Sum(1, 'x')"), "bad argument #3")) << Eval("return w:Sum(1, 'x')");
    EXPECT_EQ(Eval("return w:Describe('p')"), "-1"); // an empty run is null
    EXPECT_EQ(Eval("return w:Describe('p', 1, nil, {}, w)"), "4");
}

TEST_F(GeneratedWrapperTest, CountAndTypeErrorsAreLuaErrors)
{
    Do("w = BindTest.Widget('w')");
    std::string many = Eval("return w:Move(Vector3.New(1, 2, 3), 5)");
    EXPECT_TRUE(Has(many, "3")) << many; // the count message carries the actual count
    std::string wrong = Eval("return w:Move(5)");
    EXPECT_TRUE(Has(wrong, "bad argument")) << wrong;
    EXPECT_EQ(Eval("local v = w:Move(Vector3.New(1, 1, 1)); return v.x .. ',' .. v.y .. ',' .. v.z"), "2,3,4");
    // A managed failure comes back with its message; the stored exception is the cause.
    std::string failed = Eval("w:Fail()");
    EXPECT_TRUE(Has(failed, "widget refused")) << failed;
    // Self of the wrong kind: the typed argument error, not a crash.
    std::string self = Eval("return BindTest.Widget.Add(5, 1, 2)");
    EXPECT_TRUE(Has(self, "bad") || Has(self, "invalid")) << self;
    EXPECT_TRUE(Has(Eval("return w.Fail(nil)"), "rror") || Has(Eval("return w.Fail(nil)"), "null"));
}

TEST_F(GeneratedWrapperTest, IndexerAndOperators)
{
    Do("a = BindTest.Widget('a'); b = BindTest.Widget('b'); a.count = 2; b.count = 3");
    EXPECT_EQ(Eval("a[1] = 11; return a[1]"), "11");
    EXPECT_TRUE(Has(Eval("return a[99]"), "Index was outside")) << Eval("return a[99]");
    EXPECT_EQ(Eval("return (a + b).count"), "5");
    EXPECT_EQ(Eval("local c = BindTest.Widget('c'); c.count = 2; return a == c"), "true");
    EXPECT_EQ(Eval("return a == b"), "false");
}

TEST_F(GeneratedWrapperTest, EnumsAndTheirProperties)
{
    Do("w = BindTest.Widget('w')");
    EXPECT_EQ(Eval("return BindTest.Mode.Auto == BindTest.Mode.IntToEnum(5)"), "true");
    EXPECT_EQ(Eval("w.mode = BindTest.Mode.On; return w.mode == BindTest.Mode.On"), "true");
    EXPECT_EQ(Eval("w.mode = 5; return w.mode == BindTest.Mode.Auto"), "true");
    EXPECT_EQ(Eval("return rawequal(BindTest.Mode.Off, BindTest.Mode.Off)"), "true");
    EXPECT_TRUE(Has(Eval("BindTest.Mode.Off = 3"), "left-hand side"));
}

TEST_F(GeneratedWrapperTest, StaticClassFunctionsPropertiesAndConstants)
{
    BindTest::Tools::s_Counter = 0;
    EXPECT_EQ(Eval("return BindTest.Tools.Triple(4)"), "12");
    EXPECT_EQ(Eval("BindTest.Tools.counter = 9; return BindTest.Tools.counter"), "9");
    EXPECT_EQ(BindTest::Tools::s_Counter, 9);
    EXPECT_EQ(Eval("return BindTest.Tools.Answer + BindTest.Tools.Half"), "42.5");
}

TEST_F(GeneratedWrapperTest, DelegatesFromLuaFunctionsPassArgumentsAndResults)
{
    Do("w = BindTest.Widget('name')");
    EXPECT_EQ(Eval("return w:Apply(function(v) return v * 4 end, 2.5)"), "10");
    EXPECT_EQ(Eval("return w:Apply(nil, 2.5)"), "2.5");
    EXPECT_EQ(Eval("return w:Name(function(n, flag) return n .. tostring(flag) end, true)"), "nametrue");
    // A failing Lua function: the Lua error comes back through the managed call as a Lua error.
    std::string e = Eval("return w:Apply(function(v) error('inner failure') end, 1)");
    EXPECT_TRUE(Has(e, "inner failure")) << e;
    // A result of the wrong type fails the read.
    std::string r = Eval("return w:Apply(function(v) return {} end, 1)");
    EXPECT_TRUE(Has(r, "error")) << r;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GeneratedWrapperTest, EventsAddAndRemoveThroughOperands)
{
    Do("w = BindTest.Widget('w'); got = {}; function h(v) got[#got + 1] = v end");
    Do("w.onChanged = w.onChanged + h");
    EXPECT_EQ(Eval("return w:ChangedCount()"), "1");
    Do("w:Fire(3)");
    EXPECT_EQ(Eval("return table.concat(got, ',')"), "3");
    // The same function again is the same cached delegate, so removing it finds it.
    Do("w.onChanged = w.onChanged + h; w.onChanged = w.onChanged - h");
    EXPECT_EQ(Eval("return w:ChangedCount()"), "1");
    Do("w.onChanged = w.onChanged - h");
    EXPECT_EQ(Eval("return w:ChangedCount()"), "0");
    Do("w:Fire(4)");
    EXPECT_EQ(Eval("return #got"), "1");
    std::string misuse = Eval("w.onChanged = h");
    EXPECT_TRUE(Has(misuse, "The event 'BindTest.Widget.onChanged' can only appear on the left hand side")) << misuse;
    EXPECT_TRUE(Has(Eval("w.onChanged = w.onChanged"), "left hand side"));
}

// An event's operator refuses what is no handler naming the event the script wrote (not the
// operand's class): the test list's instance event, and every static event of the engine lists
// whose class this program binds, each with a number, a table and an object of another class.
TEST_F(GeneratedWrapperTest, AnEventsOperatorErrorNamesTheEvent)
{
    struct Event
    {
        std::string lua;  // the operand's expression
        std::string full; // the member's name
    };
    std::vector<Event> events = {{"w.onChanged", "BindTest.Widget.onChanged"}};
    const std::string folder = std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> files;
    while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name).size() > 4 && std::string(entry->d_name).substr(std::strlen(entry->d_name) - 4) == ".api")
            files.push_back(folder + "/" + entry->d_name);
    closedir(dir);
    for (const std::string& file : files)
    {
        std::ifstream in(file);
        std::string line, owner;
        while (std::getline(in, line))
        {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^(class|static) ([A-Za-z0-9_.]+)")))
                owner = m[2];
            else if (std::regex_search(line, m, std::regex("^\\s+static event ([A-Za-z0-9_]+) :")) &&
                     Eval(("return type(" + owner + ")").c_str()) == "table")
                events.push_back({owner + "." + std::string(m[1]), owner + "." + std::string(m[1])});
        }
    }
    // The camera's three and the application's log callback at least.
    EXPECT_GE(events.size(), 5u);
    Do("w = BindTest.Widget('w'); other = BindTest.Widget('other')");
    for (const Event& e : events)
        for (const char* wrong : {"1", "{}", "other"})
        {
            SCOPED_TRACE(e.full + " + " + wrong);
            const std::string chunk = e.lua + " = " + e.lua + " + " + wrong;
            const std::string error = Eval(chunk.c_str());
            EXPECT_TRUE(Has(error, ("bad argument #2 to '" + e.full + "' (").c_str())) << error;
            EXPECT_TRUE(Has(error, " expected, got ")) << error;
            EXPECT_FALSE(Has(error, "LuaEventOperand")) << error;
        }
}

// Every event of the lists (and the test list's instance event), each written wrong in each way a
// script may: a value that is no handler on the right of + or -, an object of another class, and
// anything on the left of the event. Each error names the event and what was given; none names
// the operand's class (the left-hand rows did).
TEST_F(GeneratedWrapperTest, EveryEventsOperatorErrorsNameTheEventAndWhatWasGiven)
{
    namespace r = eventoperandrows;
    std::vector<r::Event> events = {{"BindTest.Widget", "onChanged", "the test list"}};
    r::CollectEvents(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api", events);
    Do("other = BindTest.Widget('other')");
    // The game's UI classes, the native list's and the game world's are bound by other programs
    // (their tests run these rows there).
    const std::vector<std::string> ran = r::RunRows(
        events, [&](const r::Event& e) { return Eval(("return type(" + e.owner + ")").c_str()) == "table"; },
        [&](const std::string& chunk) { return Eval(chunk.c_str()); }, "other", "BindTest.Widget");
    // The instance events of the classes this program binds are run too, through their class.
    for (const char* event : {"BindTest.Widget.onChanged", "QuarnEngine.Camera.onPreCull", "QuarnEngine.Camera.onPostRender",
                              "QuarnEngine.Application.logMessageReceived", "VelmoraRuntime.TcpMessageClient.Closed"})
    {
        SCOPED_TRACE(event);
        EXPECT_NE(std::find(ran.begin(), ran.end(), event), ran.end());
    }
}

TEST_F(GeneratedWrapperTest, LazyClassRegistersOnFirstUse)
{
    EXPECT_EQ(state->GetTypeReference(BindTest::LazyGadget::RegisterClass()), -1);
    EXPECT_EQ(Eval("return BindTest.LazyGadget.Make(6).value"), "6");
    EXPECT_GT(state->GetTypeReference(BindTest::LazyGadget::RegisterClass()), 0);
    EXPECT_EQ(Eval("return require('BindTest.LazyGadget').Make(2).value"), "2");
}

TEST_F(GeneratedWrapperTest, FactoryDelegatesAreCachedPerFunctionAndHoldTheirAdapter)
{
    using VelmoraLua::DelegateFactory;
    Do("function twice(v) return v * 2 end; self = {}");
    managed::Ref<VelmoraLua::LuaFunction> f = state->FindFunction(S("twice").Get());
    managed::Class* transformer = managed::GetOrCreateImage("BindTest.dll")->FindClass("BindTest", "Transformer");
    ASSERT_NE(transformer, nullptr);
    EXPECT_TRUE(DelegateFactory::IsRegistered(transformer));
    managed::Ref<managed::Delegate> a = DelegateFactory::Create(transformer, f.Get());
    managed::Ref<managed::Delegate> b = DelegateFactory::Create(transformer, f.Get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetClass(), transformer);
    auto* target = dynamic_cast<VelmoraLua::LuaDelegateTarget*>(a->GetEntry(0).GetTarget().Get());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetFunction(), f.Get());
    EXPECT_NE(target->GetMethod(), nullptr);
    float in = 1.5f;
    void* args[] = {&in};
    EXPECT_EQ(managed::Unbox<float>(a->Call(args).Get()), 3.0f);
    // With a self table: another delegate, whose function gets self first.
    Do("function self:scaled(v) return v * 10 end");
    managed::Ref<VelmoraLua::LuaFunction> m = state->FindFunction(S("self.scaled").Get());
    managed::Ref<VelmoraLua::LuaTable> t = state->GetTable(S("self").Get());
    managed::Ref<managed::Delegate> c = DelegateFactory::Create(transformer, m.Get(), t.Get());
    EXPECT_EQ(managed::Unbox<float>(c->Call(args).Get()), 15.0f);
    EXPECT_FALSE(DelegateFactory::Create(transformer, nullptr));
    std::string missing = ExpectBridgeError([&] { DelegateFactory::Create(managed::Corlib().string, f.Get()); });
    EXPECT_TRUE(Has(missing, "No Lua adapter for the delegate type string")) << missing;
    EXPECT_EQ(lua_gettop(L), 0);
}

// The engine lists: the binder registers them into the module tree with depth back at 0.
TEST_F(GeneratedWrapperTest, EngineListsRegisterTheCoreClasses)
{
    EXPECT_EQ(state->get_ModuleDepth(), 0);
    for (const char* name : {"QuarnEngine.GameObject", "QuarnEngine.Transform", "QuarnEngine.RectTransform",
                             "QuarnEngine.Behaviour", "QuarnEngine.Time", "QuarnEngine.Debug", "QuarnEngine.Space"})
    {
        std::string chunk = std::string("return type(") + name + ")";
        EXPECT_EQ(Eval(chunk.c_str()), "table") << name;
    }
    EXPECT_GT(state->GetTypeReference(QuarnEngine::RegisterTransformClass()), 0);
    // Inherited members come through the base chain: a RectTransform has Transform's members.
    EXPECT_EQ(Eval("return type(QuarnEngine.RectTransform.Translate)"), "function");
    // A static property over an internal call (the fixture's delta time).
    DeltaTime() = 0.25f;
    EXPECT_EQ(Eval("return QuarnEngine.Time.deltaTime"), "0.25");
    EXPECT_EQ(Eval("return QuarnEngine.Space.Self == QuarnEngine.Space.IntToEnum(1)"), "true");
    // An internal call that is not registered is a Lua error, not a crash.
    EXPECT_TRUE(Has(Eval("return QuarnEngine.Time.frameCount"), "QuarnEngine.Time::get_frameCount"))
        << Eval("return QuarnEngine.Time.frameCount");
    // The standard types' members: an enumerator and a string length.
    EXPECT_EQ(Eval("return System.String ~= nil and type(System.Collections.IEnumerator.MoveNext)"), "function");
    EXPECT_EQ(Eval("local t = System.Type.GetType('System.String'); return t.FullName .. ':' .. t.Name"),
              "System.String:String");
    EXPECT_EQ(Eval("local o = System.Type.GetType('System.Object'); return o:IsAssignableFrom(System.Type.GetType('System.String'))"),
              "true");
    EXPECT_EQ(Eval("return System.Type.GetType('No.Such.Type')"), "nil");
}

namespace generatedwrapper_detail
{
// An object whose text conversion fails.
class FailingText : public managed::Object
{
public:
    managed::Ref<managed::String> ToString() const override
    {
        managed::RaiseException("System", "InvalidOperationException", "no text for you");
    }
};
} // namespace generatedwrapper_detail

TEST_F(GeneratedWrapperTest, DebuggerChoosesTheLogForms)
{
    auto recording = managed::New<RecordingSink>();
    VelmoraLua::Debugger::set_logSink(recording.Get());
    Lines().clear();
    Do("Velmora.Debugger.Log('hello')");
    Do("Velmora.Debugger.Log(12)");
    Do("Velmora.Debugger.LogWarning('{0}+{1}', 'a', 'b')");
    Do("Velmora.Debugger.LogError('{0}/{1}/{2}', 1, 2, 3)");
    Do("Velmora.Debugger.Log('{0}-{1}-{2}-{3}-{4}', 1, 2, 3, 4, 5)"); // six: the argument list
    Do("Velmora.Debugger.Log('{0}', nil)");
    ASSERT_EQ(Lines().size(), 6u);
    EXPECT_TRUE(Logged("] hello", VelmoraLua::Debugger::kLevelLog));
    EXPECT_TRUE(Logged("] 12", VelmoraLua::Debugger::kLevelLog));
    EXPECT_TRUE(Logged("] a+b", VelmoraLua::Debugger::kLevelWarning));
    EXPECT_TRUE(Logged("] 1/2/3", VelmoraLua::Debugger::kLevelError));
    EXPECT_TRUE(Logged("] 1-2-3-4-5", VelmoraLua::Debugger::kLevelLog));

    // No form fits: the member's message with a traceback.
    std::string table = Eval("local ok, e = pcall(Velmora.Debugger.Log, {}, 1) return e");
    EXPECT_TRUE(Has(table, "invalid arguments to method: Debugger.Log")) << table;
    EXPECT_TRUE(Has(table, "stack traceback")) << table;
    EXPECT_TRUE(Has(Eval("local ok, e = pcall(Velmora.Debugger.LogError) return e"),
                    "invalid arguments to method: Debugger.LogError"));
    EXPECT_TRUE(Has(Eval("local ok, e = pcall(Velmora.Debugger.LogWarning, {}, 1, 2, 3, 4, 5) return e"),
                    "invalid arguments to method: Debugger.LogWarning"));
    EXPECT_EQ(Lines().size(), 6u);
}

TEST_F(GeneratedWrapperTest, DebuggerExceptionFunctionAndVariables)
{
    auto recording = managed::New<RecordingSink>();
    VelmoraLua::Debugger::set_logSink(recording.Get());
    Lines().clear();
    managed::Ref<managed::Exception> error =
        managed::NewException(managed::GetCorlib(), "System", "InvalidOperationException", "it broke");
    VelmoraLua::LuaStack::PushObject(L, error.Get());
    lua_setglobal(L, "err");
    Do("Velmora.Debugger.LogException(err)");
    Do("Velmora.Debugger.LogException('while loading', err)");
    EXPECT_TRUE(Logged("it broke", VelmoraLua::Debugger::kLevelException));
    EXPECT_TRUE(Logged("while loading", VelmoraLua::Debugger::kLevelException));
    std::string three = Eval("local ok, e = pcall(Velmora.Debugger.LogException, 'a', err, 3) return e");
    EXPECT_TRUE(Has(three, "invalid arguments to method: Debugger.LogException")) << three;
    std::string notException = Eval("local ok, e = pcall(Velmora.Debugger.LogException, Velmora.Debugger.logSink) return e");
    EXPECT_TRUE(Has(notException, "bad argument #1")) << notException;

    // Variables: nil reads as false; texts and the sink round-trip.
    EXPECT_EQ(Eval("return Velmora.Debugger.logSink ~= nil"), "true");
    EXPECT_EQ(Eval("Velmora.Debugger.toEngineLog = true; return Velmora.Debugger.toEngineLog"), "true");
    EXPECT_EQ(Eval("Velmora.Debugger.toEngineLog = nil; return Velmora.Debugger.toEngineLog"), "false");
    EXPECT_FALSE(VelmoraLua::Debugger::get_toEngineLog());
    EXPECT_EQ(Eval("local ok, e = pcall(function() Velmora.Debugger.toEngineLog = {} end) return e"),
              "Velmora.Debugger.toEngineLog: boolean expected, got table");
    EXPECT_EQ(Eval("Velmora.Debugger.exceptionStack = 'trace'; return Velmora.Debugger.exceptionStack"), "trace");
    EXPECT_EQ(Eval("Velmora.Debugger.exceptionStack = nil; return Velmora.Debugger.exceptionStack"), "nil");
    EXPECT_TRUE(Has(Eval("local ok, e = pcall(function() Velmora.Debugger.logSink = err end) return e"),
                    "Velmora.Debugger.logSink: "));
    EXPECT_EQ(VelmoraLua::Debugger::get_logSink().Get(), recording.Get());
    EXPECT_EQ(Eval("Velmora.Debugger.logSink = nil; return Velmora.Debugger.logSink"), "nil");
    EXPECT_EQ(VelmoraLua::Debugger::get_logSink().Get(), nullptr);
    // The state's close logs; the fixture's tear-down removes the sink after it.
    VelmoraLua::Debugger::set_logSink(recording.Get());
    VelmoraLua::Debugger::set_toEngineLog(false);
}

TEST_F(GeneratedWrapperTest, DebuggerFailureReachesLuaAndThePendingSlot)
{
    VelmoraLua::Debugger::set_logSink(managed::New<RecordingSink>().Get());
    managed::Ref<generatedwrapper_detail::FailingText> failing = managed::New<generatedwrapper_detail::FailingText>();
    VelmoraLua::LuaStack::PushObject(L, failing.Get());
    lua_setglobal(L, "failing");
    VelmoraLua::LuaBridgeException::ClearPending();
    // Raised in a nested call inside a coroutine: the error crosses both and the stack is whole.
    int top = lua_gettop(L);
    std::string message = Eval(R"(
        local co = coroutine.create(function()
            local function inner() Velmora.Debugger.Log(failing) end
            inner()
        end)
        local ok, e = coroutine.resume(co)
        return e)");
    EXPECT_TRUE(Has(message, "no text for you")) << message;
    EXPECT_EQ(lua_gettop(L), top);
    VelmoraLua::LuaBridgeException* pending = VelmoraLua::LuaBridgeException::PeekPending();
    ASSERT_NE(pending, nullptr);
    // The pending exception names the member; the one it wraps keeps its own text.
    EXPECT_EQ(U8(pending->m_Message.Get()), "Velmora.Debugger.Log: no text for you");
    ASSERT_TRUE(pending->m_InnerException);
    EXPECT_EQ(std::string(pending->m_InnerException->GetClass()->name), "InvalidOperationException");
    // The state stays usable.
    EXPECT_EQ(Eval("return 1 + 1"), "2");
}

} // namespace luastatetest

namespace luastatetest
{
TEST_F(GeneratedWrapperTest, RectTablesAndByteStringsCrossBothWays)
{
    // A Rect is read from any table with its four fields (a missing one is 0) and comes back
    // as a new table; a metatable's __index is not consulted.
    EXPECT_EQ(Eval("local r = BindTest.Widget.Inflate({x = 1, y = 2, width = 3, height = 4}, 0.5) "
                   "return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"),
              "0.5,1.5,4,5");
    EXPECT_EQ(Eval("local r = BindTest.Widget.Inflate(setmetatable({x = 1}, {__index = function() error('read') end}), 0) "
                   "return r.x .. ',' .. r.height"),
              "1,0");
    std::string notTable = Eval("return BindTest.Widget.Inflate(5, 1)");
    EXPECT_TRUE(Has(notTable, "bad argument #1") && Has(notTable, "Rect")) << notTable;
    // Byte strings keep every byte, NUL included.
    EXPECT_EQ(Eval("local s = BindTest.Widget.Bytes('a' .. string.char(0, 255) .. 'b') "
                   "return #s .. ':' .. s:byte(2) .. ':' .. s:byte(3)"),
              "4:0:255");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GeneratedWrapperTest, ArraysReadByNumericKeyFromZero)
{
    managed::Ref<managed::Array> names = managed::Array::New(managed::Corlib().string, 2);
    names->SetRef(0, S("first").Get());
    names->SetRef(1, S("second").Get());
    VelmoraLua::LuaStack::PushVariant(L, names.Get());
    lua_setglobal(L, "names");
    EXPECT_EQ(Eval("return names.Length .. ':' .. names[0] .. ':' .. names[1]"), "2:first:second");
    std::string outside = Eval("return names[2]");
    EXPECT_TRUE(Has(outside, "IndexOutOfRange") || Has(outside, "outside the bounds")) << outside;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GeneratedWrapperTest, ArraysAreWrittenByNumericKeyFromZeroAsTheirElementType)
{
    const managed::CorlibClasses& c = managed::Corlib();
    struct Global
    {
        const char* name;
        managed::Ref<managed::Array> array;
    };
    std::vector<Global> arrays = {{"names", managed::Array::New(c.string, 2)},
                                  {"ints", managed::Array::New(c.int32, 2)},
                                  {"bytes", managed::Array::New(c.byte, 1)},
                                  {"floats", managed::Array::New(c.single, 1)},
                                  {"longs", managed::Array::New(c.int64, 1)},
                                  {"flags", managed::Array::New(c.boolean, 1)},
                                  {"objects", managed::Array::New(c.object, 2)},
                                  {"vectors", managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), 1)},
                                  {"widgets", managed::Array::New(BindTest::Widget::RegisterClass(), 1)}};
    for (const Global& g : arrays)
    {
        VelmoraLua::LuaStack::PushVariant(L, g.array.Get());
        lua_setglobal(L, g.name);
    }
    auto array = [&](const char* name) { return std::find_if(arrays.begin(), arrays.end(), [&](const Global& g) {
                                                 return std::string(g.name) == name;
                                             })->array; };

    // Each write lands in the managed array at the same index the getter reads.
    Do("names[1] = 'second'; names[0] = 7; ints[0] = 42; ints[1] = -7; bytes[0] = 255; floats[0] = 0.5; "
       "longs[0] = 2^40; flags[0] = true; objects[0] = 'text'; objects[1] = 3; "
       "vectors[0] = Vector3.New(1, 2, 3); widgets[0] = BindTest.Widget('w')");
    EXPECT_EQ(U8(static_cast<managed::String*>(array("names")->GetRef(1))), "second");
    EXPECT_EQ(U8(static_cast<managed::String*>(array("names")->GetRef(0))), "7");
    EXPECT_EQ(array("ints")->Data<int32_t>()[0], 42);
    EXPECT_EQ(array("ints")->Data<int32_t>()[1], -7);
    EXPECT_EQ(array("bytes")->Data<uint8_t>()[0], 255);
    EXPECT_EQ(array("floats")->Data<float>()[0], 0.5f);
    EXPECT_EQ(array("longs")->Data<int64_t>()[0], int64_t(1) << 40);
    EXPECT_TRUE(array("flags")->Data<bool>()[0]);
    EXPECT_EQ(array("objects")->GetRef(1)->GetClass(), c.doubleType);
    EXPECT_EQ(array("vectors")->Data<QuarnEngine::Vector3>()[0].y, 2.0f);
    EXPECT_EQ(Eval("return names[1] .. ints[0] .. ints[1] .. objects[0] .. objects[1] .. vectors[0].z .. widgets[0].label"),
              "second42-7text33w");
    // nil empties a reference element.
    Do("names[1] = nil; objects[0] = nil; widgets[0] = nil");
    EXPECT_EQ(array("names")->GetRef(1), nullptr);
    EXPECT_EQ(array("objects")->GetRef(0), nullptr);
    EXPECT_EQ(array("widgets")->GetRef(0), nullptr);

    // Outside the bounds: the error reading gives; the array is unchanged.
    for (const char* chunk : {"ints[2] = 1", "ints[-1] = 1", "names[2] = 'x'"})
    {
        std::string e = Eval((std::string(chunk) + "; return 0").c_str());
        EXPECT_TRUE(Has(e, "outside the bounds")) << chunk << " -> " << e;
    }
    // A value the element type does not take is the argument type error naming that type, and
    // nothing is written.
    struct Refused
    {
        const char* chunk;
        const char* named;
    };
    for (const Refused& r : {Refused{"ints[0] = 'x'", "number"}, Refused{"ints[0] = nil", "number"},
                             Refused{"ints[0] = 2^40", "overflow"}, Refused{"bytes[0] = 256", "overflow"},
                             Refused{"flags[0] = 1", "boolean"}, Refused{"names[0] = {}", "string expected"},
                             Refused{"vectors[0] = nil", "Vector3"}, Refused{"vectors[0] = 'v'", "Vector3"},
                             Refused{"widgets[0] = names", "Widget"}, Refused{"widgets[0] = 5", "Widget"}})
    {
        std::string e = Eval((std::string(r.chunk) + "; return 0").c_str());
        EXPECT_EQ(e.rfind("error:", 0), 0u) << r.chunk << " -> " << e;
        EXPECT_TRUE(Has(e, r.named)) << r.chunk << " -> " << e;
    }
    EXPECT_EQ(array("ints")->Data<int32_t>()[0], 42);
    EXPECT_EQ(array("bytes")->Data<uint8_t>()[0], 255);
    EXPECT_EQ(array("vectors")->Data<QuarnEngine::Vector3>()[0].x, 1.0f);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GeneratedWrapperTest, EnumAndValueClassArraysTakeTheirOwnValues)
{
    managed::Class* space = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Space");
    ASSERT_NE(space, nullptr);
    managed::Ref<managed::Array> spaces = managed::Array::New(space, 2);
    managed::Ref<managed::Array> hashes = managed::Array::New(managed::ClassOf<QuarnEngine::Hash128>(), 1);
    VelmoraLua::LuaStack::PushVariant(L, spaces.Get());
    lua_setglobal(L, "spaces");
    VelmoraLua::LuaStack::PushVariant(L, hashes.Get());
    lua_setglobal(L, "hashes");
    // An enum element takes its enum's value or a plain number.
    Do("spaces[0] = QuarnEngine.Space.Self; spaces[1] = 0");
    EXPECT_EQ(spaces->Data<int32_t>()[0], 1);
    EXPECT_EQ(spaces->Data<int32_t>()[1], 0);
    EXPECT_EQ(Eval("return spaces[0] == QuarnEngine.Space.Self"), "true");
    // A boxed value class takes a box of exactly its class, copied in.
    Do("h = QuarnEngine.Hash128(1, 2, 3, 4); hashes[0] = h");
    EXPECT_TRUE(QuarnEngine::Hash128::Equal(hashes->Data<QuarnEngine::Hash128>()[0], QuarnEngine::Hash128(1, 2, 3, 4)));
    EXPECT_EQ(Eval("return hashes[0] == h"), "true");
    for (const char* chunk : {"hashes[0] = VelmoraRuntime.AssetID('a', 'b')", "hashes[0] = nil", "spaces[0] = 'Self'"})
    {
        std::string e = Eval((std::string(chunk) + "; return 0").c_str());
        EXPECT_EQ(e.rfind("error:", 0), 0u) << chunk << " -> " << e;
    }
    EXPECT_EQ(Eval("return hashes[0] == h"), "true");
    EXPECT_EQ(spaces->Data<int32_t>()[0], 1);
}
} // namespace luastatetest
