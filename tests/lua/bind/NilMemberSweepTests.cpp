// Every class of the lists that a script can make with its plain constructor, each object property
// (or field) alone set to nil (and, in another run, to a destroyed object) and every member called,
// then its properties set so at once and each of its methods and properties called again (with an
// argument of each listed type): a Lua error or a value, never a crash. Each class runs in a process
// of its own, which tells its parent the member it is about to call, so that a crash names the
// member. (The classes made otherwise are swept in the running client: ComponentSweepTests.)
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "framework/scheduling/Scheduler.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "lua/bind/LuaBindSupport.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "tests/lua/bind/ApiLists.h"
#include "tests/lua/bind/ChildRun.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace nilmembersweep_detail
{
using apilists::Listed;
using apilists::Member;
using apilists::ReadLists;

using apilists::ValueOf;

// An object of a listed class (not a value type) is what a property of this listed type holds.
inline bool IsObjectType(const std::vector<Listed>& classes, const std::string& type)
{
    const Listed* c = apilists::Find(classes, type);
    return ValueOf(type) == "nil" && c != nullptr && !c->value && !c->staticEntity;
}
// The sweep of one class, as a chunk: made, each object property (or field) alone set to `value`
// (nil, or a destroyed object) and every member called, the property then given back what it
// had (a member that reads it would be stopped before by another one's nil); then each settable
// property set so at once and every member called again; `tell(name)` before each call.
std::string SweepChunk(const std::vector<Listed>& classes, const Listed& c, const std::string& value)
{
    // `dead`: a destroyed engine object the script still holds (the fixture's).
    std::string chunk = "assert(vlua.isnull(dead) and type(dead) == 'userdata', 'no destroyed object')\n"
                        "local ok, o = pcall(" +
                        c.name + ".New or " + c.name +
                        ")\n"
                        "if not ok or o == nil then return end\n";
    const auto set = [&](const Member& m)
    { return "tell('" + m.name + " = " + value + "') pcall(function() o." + m.name + " = " + value + " end)\n"; };
    std::string calls;
    for (const Member& m : c.members)
    {
        if (m.method)
        {
            std::string arguments;
            for (const std::string& p : m.parameters)
                arguments += ", " + ValueOf(p);
            calls += "tell('" + m.name + "()') pcall(function() return o." + m.name + "(o" + arguments + ") end)\n";
        }
        else
            calls += "tell('" + m.name + "') pcall(function() return o." + m.name + " end)\n";
    }
    for (const Member& m : c.members)
        if (m.settable && IsObjectType(classes, m.type))
            chunk += "do local had, kept = pcall(function() return o." + m.name + " end)\n" + set(m) + calls +
                     "if had then pcall(function() o." + m.name + " = kept end) end end\n";
    for (const Member& m : c.members)
        if (m.settable)
            chunk += set(m);
    return chunk + calls;
}

// Integer types a script's count or size comes in.
inline bool IsInteger(const std::string& type)
{
    return type == "int" || type == "uint" || type == "long" || type == "ulong";
}
// Live values of the classes a script gets from a factory (not a plain constructor), for the
// instance swept and for parameters of that type.
inline std::string MadeValue(const std::string& type)
{
    const std::string graph = "QuarnEngine.Playables.PlayableGraph.Create()";
    if (type == "PlayableGraph" || type == "QuarnEngine.Playables.PlayableGraph")
        return graph;
    if (type == "Playable" || type == "QuarnEngine.Playables.Playable")
        return "QuarnEngine.Playables.Playable.Create(" + graph + ", 1)";
    if (type == "PlayableOutput" || type == "QuarnEngine.Playables.PlayableOutput")
        return "QuarnEngine.Playables.PlayableOutput.CreateScriptOutput(" + graph + ", 'o')";
    return ValueOf(type);
}
// The sweep of one class with huge counts: each member with an integer parameter called with
// every integer parameter at each huge value (and, with two or more, at 65536 each, and each
// one alone huge), each settable integer property (its own or the class's) set to each; the instance from its plain
// constructor, a factory or (a component) a new object's.
inline std::string HugeCountChunk(const Listed& c, const std::vector<Listed>& classes)
{
    static const char* const huge[] = {"2147483647", "1073741824", "268435456", "100000000"};
    const auto calls = [](const Member& m, const std::string& head, const std::string& self)
    {
        std::vector<size_t> integers;
        for (size_t i = 0; i < m.parameters.size(); ++i)
            if (IsInteger(m.parameters[i]))
                integers.push_back(i);
        std::vector<std::vector<std::string>> rows;
        const auto row = [&](const std::vector<size_t>& which, const std::string& value)
        {
            std::vector<std::string> values;
            for (size_t i = 0; i < m.parameters.size(); ++i)
                values.push_back(std::find(which.begin(), which.end(), i) != which.end() ? value
                                 : IsInteger(m.parameters[i])                            ? "1"
                                                                                         : MadeValue(m.parameters[i]));
            rows.push_back(values);
        };
        if (integers.empty())
            return std::string();
        for (const char* value : huge)
        {
            row(integers, value);
            if (integers.size() > 1)
                for (size_t i : integers)
                    row({i}, value);
        }
        if (integers.size() > 1)
            row(integers, "65536");
        std::string text;
        for (const std::vector<std::string>& values : rows)
        {
            std::string arguments = self, shown;
            for (const std::string& v : values)
            {
                arguments += (arguments.empty() ? "" : ", ") + v;
                shown += (shown.empty() ? "" : ", ") +
                         (v.find_first_not_of("0123456789") == std::string::npos ? v : std::string("_"));
            }
            text += "tell('" + m.name + "(" + shown + ")') try(function() return " + head + "(" + arguments +
                    ") end)\n";
        }
        return text;
    };
    // `try`: a call whose error is shown when HUGE_SWEEP_SHOW is set (to see what each answers).
    std::string chunk = "local show = os and os.getenv and os.getenv('HUGE_SWEEP_SHOW')\n"
                        "local function try(f) local ok, e = pcall(f) if show then tell('  ' .. tostring(ok) .. ' ' .. (ok and type(e) or tostring(e))) end end\n";
    for (const Member& m : c.statics)
    {
        if (m.method)
            chunk += calls(m, m.name == "New" ? "(" + c.name + ".New or " + c.name + ")" : c.name + "." + m.name, "");
        else if (m.settable && IsInteger(m.type))
            for (const char* value : huge)
                chunk += "tell('" + m.name + " = " + value + "') try(function() " + c.name + "." + m.name + " = " +
                         value + " end)\n";
    }
    std::string made;
    if (c.constructible)
        made = "(" + c.name + ".New or " + c.name + ")()";
    else if (MadeValue(c.name) != "nil")
        made = MadeValue(c.name);
    else
        for (const Listed* base : Chain(classes, c))
            if (base->name == "QuarnEngine.Component" && base != &c)
                made = "VelmoraRuntime.LayerUtility.GetOrAddComponent(QuarnEngine.GameObject.CreatePrimitive(5), "
                       "vlua.typeof(" +
                       c.name + "))";
    if (made.empty())
        return chunk;
    chunk += "local ok, o = pcall(function() return " + made +
             " end)\nif show then tell('made ' .. tostring(ok) .. ' ' .. type(o)) end\nif not ok or o == nil then return end\n";
    std::vector<const Listed*> chain = Chain(classes, c);
    for (const Listed* owner : chain)
        for (const Member& m : owner->members)
        {
            if (m.method)
                chunk += calls(m, "o." + m.name, "o");
            else if (m.settable && IsInteger(m.type))
                for (const char* value : huge)
                    chunk += "tell('" + m.name + " = " + value + "') try(function() o." + m.name + " = " + value +
                             " end)\n";
        }
    return chunk;
}

using luabindchild::ChildRun;
using luabindchild::RunInChild;
} // namespace nilmembersweep_detail

namespace luanilmembersweeptests
{
class NilMemberSweepTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        RegisterIMGUIScriptingCalls();
        RegisterModules();
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        // A camera the script holds, then destroyed.
        dead = managed::New<QuarnEngine::Camera>();
        dead->m_CachedPtr = dead.Get();
        VelmoraLua::LuaBind::PushObject(L, dead);
        lua_setglobal(L, "dead");
        dead->m_CachedPtr = nullptr;
    }
    void TearDown() override
    {
        dead = nullptr;
        LuaStateTest::TearDown();
    }
    // The engine modules whose calls a sweep reaches for real (none: the bridge's own classes).
    virtual void RegisterModules() {}
    managed::Ref<QuarnEngine::Camera> dead;
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(NilMemberSweepTest, EveryConstructibleClassWithItsPropertiesSetToNilAnswersEveryMemberWithoutACrash)
{
    namespace d = nilmembersweep_detail;
    const std::vector<d::Listed> classes = d::ReadLists(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api");
    int swept = 0;
    for (const d::Listed& c : classes)
    {
        if (!c.constructible || luabindtest::Eval(L, ("return type(" + c.name + ")").c_str()) != "table")
            continue;
        ++swept;
        for (const char* value : {"nil", "dead"})
        {
            SCOPED_TRACE(std::string(c.name) + ", its properties set to " + value);
            const d::ChildRun run = d::RunInChild(L, d::SweepChunk(classes, c, value), 0);
            const int status = run.status;
            const std::string& told = run.told;
            const std::string& last = run.last;
            EXPECT_TRUE(WIFEXITED(status))
                << c.name << " crashed (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ") at " << last
                << " after:\n"
                << told;
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
                << c.name << ": the sweep's chunk failed: " << last;
        }
    }
    // The sweep reached the classes scripts make (the text field editor among them).
    EXPECT_GE(swept, 10);
}
// The sweep with the director's module: playables, graphs and outputs are the engine's own.
class HugeCountSweepTest : public NilMemberSweepTest
{
protected:
    void RegisterModules() override
    {
        CreateDirectorManager();
        RegisterPlayableScriptingCalls();
        RegisterAnimationPlayableScriptingCalls();
        QuarnEngine::Animations::RegisterAnimationPlayableValueClasses();
    }
    void TearDown() override
    {
        GetDirectorManager().ProcessCommands();
        DestroyDirectorManager();
        NilMemberSweepTest::TearDown();
    }
};
// Every member a script reaches that takes an integer (a count or a size) given a huge one
// (2147483647, 1073741824, 268435456, 100000000; two sizes at 65536 each): a Lua error or a
// value, never the engine's fatal out-of-memory path. Each class runs in a process of its own
// whose address space is held to 1 GiB over what it has, so that a member that asks for more
// than that ends its process and is named.
TEST_F(HugeCountSweepTest, EveryIntegerParameterAndPropertyGivenAHugeCountAnswersWithoutEndingTheProcess)
{
    namespace d = nilmembersweep_detail;
    const std::vector<d::Listed> classes = d::ReadLists(std::string(QUARN_LUA_SCRIPTS_DIR) + "/../bind/api");
    int swept = 0;
    for (const d::Listed& c : classes)
    {
        if (luabindtest::Eval(L, ("return type(" + c.name + ")").c_str()) != "table")
            continue;
        const std::string chunk = d::HugeCountChunk(c, classes);
        if (chunk.find("tell(") == std::string::npos)
            continue;
        ++swept;
        const d::ChildRun run = d::RunInChild(L, chunk, size_t(1) << 30, 30);
        if (std::getenv("HUGE_SWEEP_SHOW"))
            std::printf("%s\n%s\n", c.name.c_str(), run.told.c_str());
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
            << c.name << " ended (" << (WIFSIGNALED(run.status) ? "signal " : "status ")
            << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : WEXITSTATUS(run.status)) << ") at " << run.last;
    }
    EXPECT_GE(swept, 20);
}
// A playable's input count from a script: a huge one (the reproduction: SetInputCount(2147483647)
// asked the allocator for 34 GB and ended the process) is refused with a Lua error naming the
// member before anything is allocated, through every member that sets the count; a timeline
// mixer's thousands of inputs, up to the bound, are taken. Each row runs in a process of its own
// held to 1 GiB more, so that a row that reaches the allocator fails alone.
TEST_F(HugeCountSweepTest, AHugePlayableInputCountIsRefusedNamingTheMemberAndARealOneTaken)
{
    namespace d = nilmembersweep_detail;
    struct Case
    {
        const char* call;   // makes `p` and answers (or raises)
        const char* answer; // the error's member, or the answer
    };
    const std::string made = "local g = QuarnEngine.Playables.PlayableGraph.Create() "
                             "local P, A = QuarnEngine.Playables, QuarnEngine.Animations ";
    const Case cases[] = {
        {"p = P.Playable.Create(g, 1) p:SetInputCount(2147483647)", "QuarnEngine.Playables.Playable.SetInputCount"},
        {"p = P.Playable.Create(g, 1) p:SetInputCount(1073741824)", "QuarnEngine.Playables.Playable.SetInputCount"},
        {"p = P.Playable.Create(g, 1) p:SetInputCount(268435456)", "QuarnEngine.Playables.Playable.SetInputCount"},
        {"p = P.Playable.Create(g, 1) p:SetInputCount(100000000)", "QuarnEngine.Playables.Playable.SetInputCount"},
        {"p = P.Playable.Create(g, 1) p:SetInputCount(1048577)", "QuarnEngine.Playables.Playable.SetInputCount"},
        {"p = P.Playable.Create(g, 2147483647)", "QuarnEngine.Playables.Playable.Create"},
        {"p = P.Playable.Create(g, 100000000)", "QuarnEngine.Playables.Playable.Create"},
        {"p = A.AnimationMixerPlayable.Create(g, 2147483647)", "QuarnEngine.Animations.AnimationMixerPlayable.Create"},
        {"p = A.AnimationMixerPlayable.Create(g, 268435456)", "QuarnEngine.Animations.AnimationMixerPlayable.Create"},
        {"p = QuarnEngine.Audio.AudioMixerPlayable.Create(g, 1073741824, false)",
         "QuarnEngine.Audio.AudioMixerPlayable.Create"},
        // Real content: a mixer of thousands of clips, and the bound itself.
        {"p = P.Playable.Create(g, 1) p:SetInputCount(4096) return p:GetInputCount()", "4096"},
        {"p = P.Playable.Create(g, 1) p:SetInputCount(1048576) return p:GetInputCount()", "1048576"},
        {"p = P.Playable.Create(g, 10000) return p:GetInputCount()", "10000"},
        // The mixer's last input takes a weight.
        {"p = A.AnimationMixerPlayable.Create(g, 5000) p:SetInputWeight(4999, 0.5) return 'weighted'", "weighted"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string chunk = made + "local ok, e = pcall(function() " + c.call +
                                  " end) tell(tostring(e))";
        const std::string last = luabindchild::LastToldInChild(L, chunk);
        if (std::string(c.answer).find('.') == std::string::npos)
        {
            EXPECT_EQ(last, c.answer);
        }
        else
        {
            EXPECT_EQ(last.find(std::string(c.answer) + ": "), 0u) << last;
            EXPECT_NE(last.find("is over the most a playable takes"), std::string::npos) << last;
        }
    }
    // A create refused for its count (too many or negative) leaves nothing in the graph: the
    // count was checked after the playable had been made, which stayed in the graph unreachable
    // until the graph went. A create that passes adds its one playable.
    const struct
    {
        const char* create;
        const char* count;
    } creates[] = {
        {"P.Playable.Create(g, 2147483647)", "0"},
        {"P.Playable.Create(g, -1)", "0"},
        {"A.AnimationMixerPlayable.Create(g, 2147483647)", "0"},
        {"A.AnimationMixerPlayable.Create(g, -3)", "0"},
        {"QuarnEngine.Audio.AudioMixerPlayable.Create(g, 1073741824, false)", "0"},
        {"QuarnEngine.Audio.AudioMixerPlayable.Create(g, -2, false)", "0"},
        {"A.AnimationMixerPlayable.Create(g, 3)", "1"},
        {"QuarnEngine.Audio.AudioMixerPlayable.Create(g, 3, false)", "1"},
    };
    for (const auto& c : creates)
    {
        SCOPED_TRACE(c.create);
        const std::string chunk = made + "pcall(function() p = " + c.create + " end) tell(tostring(g:GetPlayableCount()))";
        EXPECT_EQ(luabindchild::LastToldInChild(L, chunk), c.count);
    }
}
// A text generator's initial capacity from a script: a huge one (its vertex count overflowed,
// and the lists asked for gigabytes) or a negative one is refused naming the member and the
// parameter; the capacities of real texts pass the check and reach the generator's native set-up
// (which this fixture lacks: its error says so). Each row in a process of its own held to 1 GiB more.
TEST_F(HugeCountSweepTest, AHugeTextGeneratorCapacityIsRefusedNamingTheMember)
{
    namespace d = nilmembersweep_detail;
    struct Case
    {
        const char* capacity;
        bool refused;
    };
    const Case cases[] = {
        {"2147483647", true}, {"1073741824", true}, {"268435456", true}, {"100000000", true}, {"1048577", true},
        {"-1", true},         {"0", false},         {"50", false},       {"100000", false},   {"1048576", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        const std::string chunk = std::string("local ok, e = pcall(QuarnEngine.TextGenerator.New, ") + c.capacity +
                                  ") tell(tostring(e))";
        const std::string last = luabindchild::LastToldInChild(L, chunk);
        EXPECT_EQ(last.find("QuarnEngine.TextGenerator.New: "), 0u) << last;
        EXPECT_EQ(last.find("initialCapacity") != std::string::npos, c.refused) << last;
        EXPECT_EQ(last.find("TextGenerator::Init") != std::string::npos, !c.refused) << last;
    }
}
// A TCP client whose connect fails on the resolver's thread (this fixture's log sink raises: the
// engine's log call is missing) in the sweep's order of calls: the failure is logged and the
// callback answers false on the main thread, where the raise is caught; raised on the resolver's
// thread it ended the process. Each row: the calls made before the resolution answers.
TEST_F(NilMemberSweepTest, ATcpClientWhoseConnectFailsAnswersFalseOnTheMainThreadInTheSweepsOrder)
{
    struct Case
    {
        const char* what;
        const char* connect;
        const char* after;
    };
    const std::string members = "for _, call in ipairs({function() o:BeginReceive() end,"
                                " function() o:Send(nil, nil) end, function() o:Close() end,"
                                " function() o:SetKeepAlive(1, 1, 1) end, function() return o.ReceiveTimeout end,"
                                " function() return o.SendTimeout end}) do pcall(call) end";
    const Case cases[] = {
        {"a host without an address, alone", "o:Connect('host..invalid', 1, done)", ""},
        {"a port out of range, alone", "o:Connect('127.0.0.1', 70000, done)", ""},
        {"a host without an address, then every member", "o:Connect('host..invalid', 1, done)", members.c_str()},
        {"a port out of range, then every member", "o:Connect('127.0.0.1', 70000, done)", members.c_str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string chunk =
            std::string("answer = nil o = VelmoraRuntime.TcpMessageClient()"
                        " pcall(function() o.ReceiveTimeout = nil end) pcall(function() o.SendTimeout = nil end)"
                        " local function done(ok) answer = ok end ") +
            c.connect + " " + c.after + " return 'made'";
        ASSERT_EQ(luabindtest::Eval(L, chunk.c_str()), "made");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (luabindtest::Eval(L, "return tostring(answer)") == "nil" && std::chrono::steady_clock::now() < until)
        {
            VelmoraRuntime::Scheduler::Drain();
            std::this_thread::yield();
        }
        EXPECT_EQ(luabindtest::Eval(L, "return tostring(answer)"), "false");
        // The client still answers its members (a Lua error: no socket).
        const std::string after = luabindtest::Eval(L, "return select(2, pcall(function() return o.SendTimeout end))");
        EXPECT_NE(after.find("SendTimeout: null reference"), std::string::npos) << after;
    }
}
// The editor's style set to nil: each member that draws or measures with it raises naming
// itself, and the editor goes on once a style is set again.
TEST_F(NilMemberSweepTest, AnEditorWhoseStyleIsNilRefusesEachUseNamingTheMember)
{
    luabindtest::Eval(L, "e = QuarnEngine.TextFieldEditor() e.text = 'ab\\ncd' e.style = nil");
    for (const char* call : {"UpdateScroll()", "PlaceCaret(Vector2.New(1, 1))", "DragTo(Vector2.New(2, 2))"})
    {
        SCOPED_TRACE(call);
        const std::string error = luabindtest::Eval(L, (std::string("e:") + call).c_str());
        const std::string member =
            std::string("QuarnEngine.TextFieldEditor.") + std::string(call).substr(0, std::string(call).find('('));
        EXPECT_NE(error.find(member), std::string::npos) << error;
        EXPECT_NE(error.find("style is nil"), std::string::npos) << error;
    }
    EXPECT_EQ(luabindtest::Eval(L, "e.style = QuarnEngine.GUIStyle() e:UpdateScroll() return 'drawn'"), "drawn");
}
// The object members of the classes scripts make take their own class or nil: an object of
// another class (a camera) is refused naming the member and the class it takes.
TEST_F(NilMemberSweepTest, ObjectMembersOfMadeClassesRefuseAnObjectOfAnotherClass)
{
    managed::Ref<QuarnEngine::Camera> camera = managed::New<QuarnEngine::Camera>();
    camera->m_CachedPtr = camera.Get();
    VelmoraLua::LuaBind::PushObject(L, camera);
    lua_setglobal(L, "cam");
    struct Case
    {
        const char* chunk;
        const char* member;
        const char* expected;
    };
    const Case cases[] = {
        {"QuarnEngine.TextGenerationSettings().font = cam", "QuarnEngine.TextGenerationSettings.font", "Font"},
        {"VelmoraRuntime.SpriteCache():Retain(cam)", "Retain", "Sprite"},
        {"VelmoraRuntime.SpriteCache():Release(cam)", "Release", "Sprite"},
        {"VelmoraRuntime.SpriteCache.SetImageSprite(cam, nil)", "SetImageSprite", "Image"},
        {"VelmoraRuntime.SpriteCache.SetImageSprite(nil, cam)", "SetImageSprite", "Sprite"},
        {"VelmoraRuntime.FontCache():Release(cam)", "Release", "Font"},
        {"VelmoraRuntime.TextureCache():Release(cam)", "Release", "Texture"},
        {"VelmoraRuntime.MaterialCache():Retain(cam)", "Retain", "Material"},
        {"VelmoraRuntime.MaterialCache():Release(cam)", "Release", "Material"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        const std::string error = luabindtest::Eval(L, (std::string(c.chunk) + " return 'kept'").c_str());
        EXPECT_NE(error.find(c.member), std::string::npos) << error;
        EXPECT_NE(error.find(std::string(c.expected) + " expected"), std::string::npos) << error;
    }
}
} // namespace luanilmembersweeptests
