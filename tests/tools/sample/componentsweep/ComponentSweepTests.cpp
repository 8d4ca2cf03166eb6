// Every class of the lists (those of the binders of their own too) in the running client: each
// component class added to an object of the running client's scene (the engine's own objects, as
// scripts get them); each other class made by its constructor, added as a behaviour, made by its
// own factory or got from another call (a property or getter of an object already had, a static
// one). Each object property (and field) alone given a live object of its class, then nil (or, in
// another run, a destroyed object of its class), then each of its methods, its own and its bases',
// and the static calls that take the class called (with nil, or a destroyed object, for each
// object parameter) and each property read; then every settable property set so at once and each
// member called again; the static object properties likewise. Then the cycles: each component
// with object properties woken on live objects, given nil and ended, and every member of what it
// was given called two frames later. A Lua error that names the member, or a value, never a
// crash; a property set without an error reads back what it was set to, but for the engine's
// copies and rules. The script tells a file the member it is about to call, so that a crash names
// it; the run then goes on from the next class, so that one run of the test lists every class that
// crashes.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/lua/bind/ApiLists.h"
#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace componentsweeptests_detail
{
// The lines the sweep's driver logs before its first class is added and after its last member is
// called: between them, the engine's assertion reports ("Assertion failed: ...", the framework's
// checks of a component added to an object it does not fit, a nil where an object is wanted)
// answer the sweep's own misuse; before and after, they are faults as in any run.
const testsupport::ClientProvokedLines kSweepAnswers{"ComponentSweep: adding the classes", "Assertion failed: ",
                                                     "ComponentSweep: the classes swept"};

// The sweep's driver: `run(name, body)` adds the class to a new quad (the engine's own object),
// or to a new text control's object where the quad's own components exclude it, and queues its
// body; the queued bodies run at the third frame after (a destroyed object is
// gone once the frame that destroyed it ends), from class SWEEP_FROM on, each member told
// before it is called and its error, if any, after it. The swept objects stay active: the frames
// after the sweep draw and step them as they were left.
const char* const kDriver = R"lua(
QuarnEngine.Debug.Log("ComponentSweep: adding the classes")
local told = io.open(SWEEP_TOLD, "w")
local function tell(s) told:write(s, "\n") told:flush() end
local function find(name)
    local t = _G
    for part in name:gmatch("[^.]+") do
        if type(t) ~= "table" then return nil end
        local ok, v = pcall(function() return t[part] end)
        if not ok then return nil end
        t = v
    end
    return t
end
local U = VelmoraRuntime.LayerUtility
-- Destroyed objects by class: a component of that class on an object the pools destroy, or
-- that object itself; a destroyed camera for a class of which none is made.
local victims, deadOf = {}, {}
local function victim(name)
    local go = QuarnEngine.GameObject.CreatePrimitive(5)
    local o = go
    if name ~= "QuarnEngine.GameObject" then
        local ok, c = pcall(U.GetOrAddComponent, go, vlua.typeof(find(name)))
        o = ok and c or nil
    end
    if o ~= nil then victims[name] = o end
    VelmoraRuntime.PoolManager.Instance:Release(go, true)
end
function dead(name)
    return deadOf[name] or deadOf["QuarnEngine.Camera"]
end
-- What a property set without an error reads back: told when it is not what was set.
function readBack(member, o, given)
    if given == nil then return end
    local ok, got = pcall(function() return o[member] end)
    if ok and got ~= given then tell("read back " .. member .. ": " .. tostring(got)) end
end
function t(member, f)
    tell(member)
    local ok, e = pcall(f)
    if not ok then tell("error: " .. tostring(e)) end
    return ok
end
-- The swept objects sit under a screen canvas, so that the UI's own classes are laid out and
-- drawn in the frames after the sweep as well.
local canvasHost = QuarnEngine.UI.DefaultControlFactory.BuildText()
local canvas = U.GetOrAddComponent(canvasHost, vlua.typeof(QuarnEngine.Canvas))
local function placed(go)
    go.transform:SetParent(canvasHost.transform, false)
    return go
end
local queue, index = {}, 0
function run(name, body)
    index = index + 1
    if index < SWEEP_FROM then return end
    local cls = find(name)
    if cls == nil then tell("absent " .. name) return end
    local go = placed(QuarnEngine.GameObject.CreatePrimitive(5))
    local ok, o = pcall(U.GetOrAddComponent, go, vlua.typeof(cls))
    if not ok or o == nil then
        -- One the quad's renderer or collider excludes: on a text control's object instead.
        ok, o = pcall(function()
            return U.GetOrAddComponent(placed(QuarnEngine.UI.DefaultControlFactory.BuildText()), vlua.typeof(cls))
        end)
    end
    if not ok or o == nil then tell("not added " .. name) return end
    queue[#queue + 1] = {name, o, body, index}
    pcall(victim, name)
end
-- A class that is no component of the lists: made by its constructor, added as a behaviour, or
-- made by its own factory (the first of `makers` that answers a live object), else got from
-- another call (`harvest`).
local others, byClass, harvests = {}, {}, {}
-- A live object, or a value of a listed value type (a table, or a boxed value).
local function live(v) return (type(v) == "userdata" and not vlua.isnull(v)) or type(v) == "table" end
-- A component of one of the sample scene's own objects.
-- A component of one of the sample scene's own objects (one its screen hides as the screens found it).
function held(name, cls)
    local go = QuarnEngine.GameObject.Find(name) or require("SampleScreens").Found(name)
    return go:GetComponent(vlua.typeof(cls))
end
local function quad() return placed(QuarnEngine.GameObject.CreatePrimitive(5)) end
-- The object of that name under the sample's canvas (its hidden screens' ones too).
local function under(root, name)
    if root.name == name then return root.gameObject end
    for i = 0, root.childCount - 1 do
        local found = under(root:GetChild(i), name)
        if found ~= nil then return found end
    end
    return nil
end
function onCanvas(name, cls)
    return under(QuarnEngine.GameObject.Find("Canvas").transform, name):GetComponent(vlua.typeof(cls))
end
-- A text generator that has generated two lines (with a text control's scale and spacing: a new
-- settings record's are 0).
function generated()
    local g, settings = QuarnEngine.TextGenerator.New(), QuarnEngine.TextGenerationSettings.New()
    settings.font = QuarnEngine.UI.DefaultControlFactory.BuildText():GetComponent(vlua.typeof(QuarnEngine.UI.Text)).font
    settings.fontSize = 14
    settings.generationExtents = Vector2.New(200, 100)
    settings.scaleFactor = 1
    settings.lineSpacing = 1
    g:Populate("ab\ncd", settings)
    return g
end
function sampleBells()
    return VelmoraRuntime.AssetManager.LoadObjectNow('sampleaudioitems', 'SampleBells', vlua.typeof(VelmoraRuntime.AudioItem))
end
-- What only input or a platform's answer hands out, awaited before the sweep begins: the
-- pointer payload the sample canvas's listener is handed when the test's input script puts a
-- finger down (once the latch file is written; the finger stays down until the run ends, so
-- that the input's touch is there too), the accelerometer sample it sends with it (on the
-- sensors' queue), and the achievement descriptions the platform loads once signed in.
awaited = {}
pcall(function()
    VelmoraRuntime.EventListener.ListenPointerDown(QuarnEngine.GameObject.Find("Canvas"), function(data)
        awaited.pointer = awaited.pointer or data
    end)
end)
io.open(SWEEP_TOUCH, "w"):close()
pcall(function()
    local platform = QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform.New()
    platform:Authenticate(function(ok)
        if ok then
            platform:LoadAchievementDescriptions(function(list)
                if list ~= nil and list.Length > 0 then awaited.description = list[0] end
            end)
        end
    end)
end)
local function arrived()
    return awaited.pointer ~= nil and awaited.description ~= nil and QuarnEngine.Input.touchCount > 0 and
        QuarnEngine.Input.accelerationEventCount > 0
end
-- The classes swept after every other one, their makers called only then: the asset manager's
-- reset wait (its first read of keepWaiting unloads every bundle the other classes' objects came
-- from).
local lastOnes, lasts = {["VelmoraRuntime.AssetResetWait"] = true}, {}
function reach(name, body, makers)
    index = index + 1
    if index < SWEEP_FROM then return end
    if lastOnes[name] then
        lasts[#lasts + 1] = {name, body, index, makers}
        return
    end
    for _, make in ipairs(makers) do
        local ok, v = pcall(make)
        if ok and live(v) then byClass[name] = v break end
    end
    others[#others + 1] = {name, body, index, makers}
end
chains = {}
-- A class's static object properties, swept after the instances.
local staticSweeps = {}
function static(name, body)
    index = index + 1
    if index < SWEEP_FROM then return end
    staticSweeps[#staticSweeps + 1] = {name, body, index}
end
function harvest(name, get, what) harvests[#harvests + 1] = {name, get, what} end
function sweep()
    pcall(victim, "QuarnEngine.GameObject")
    pcall(victim, "QuarnEngine.Camera")
    local frames, listener, waited = 0, nil, 0
    listener = VelmoraRuntime.Scheduler.AddFrameListener(function()
        -- Bounded (what has not arrived is named "not reached"), so that the sweep still ends
        -- within the run's 120 frames (it begins some 96 frames into the run and takes 6).
        if frames == 0 and waited < 12 and not arrived() then
            waited = waited + 1
            return
        end
        frames = frames + 1
        if frames == 4 then
            -- The objects the cycles ended are gone at the last frame's end: their last script
            -- references collected too.
            collectgarbage()
            collectgarbage()
            return
        end
        if frames == 5 then
            VelmoraRuntime.Scheduler.RemoveFrameListener(listener)
            for _, r in ipairs(cycled) do
                tell("class " .. r[3] .. " " .. r[1])
                for _, given in ipairs(r[2]) do
                    if uses[given] ~= nil and byClass[given] ~= nil then uses[given](byClass[given]) end
                end
                tell("swept " .. r[1])
            end
            for _, r in ipairs(lasts) do
                for _, make in ipairs(r[4]) do
                    tell("made " .. r[1])
                    local ok, v = pcall(make)
                    if ok and live(v) then byClass[r[1]] = v break end
                end
                if byClass[r[1]] == nil then
                    tell("not reached " .. r[1])
                else
                    tell("class " .. r[3] .. " " .. r[1])
                    r[2](byClass[r[1]])
                    tell("swept " .. r[1])
                end
            end
            tell("sweep done")
            QuarnEngine.Debug.Log("ComponentSweep: the classes swept")
            return
        end
        if frames ~= 3 then return end
        for name, o in pairs(victims) do
            if vlua.isnull(o) and type(o) == "userdata" then deadOf[name] = o end
        end
        tell("destroyed " .. tostring(deadOf["QuarnEngine.Camera"] ~= nil))
        -- The objects scripts get from other calls: each class's first live one, read from the
        -- objects made (a few rounds, so that an object got from a got object is reached too).
        for _, q in ipairs(queue) do
            for _, name in ipairs(chains[q[1]] or {q[1]}) do byClass[name] = byClass[name] or q[2] end
        end
        local function settle()
            local got = {}
            for name, o in pairs(byClass) do got[#got + 1] = {name, o} end
            for _, g in ipairs(got) do
                for _, base in ipairs(chains[g[1]] or {}) do byClass[base] = byClass[base] or g[2] end
            end
        end
        settle()
        for _ = 1, 3 do
            for _, h in ipairs(harvests) do
                if byClass[h[1]] == nil then
                    tell("got " .. h[3])
                    local ok, v = pcall(h[2])
                    if ok and live(v) then byClass[h[1]] = v end
                end
            end
            settle()
        end
        -- The factories that take objects, given the live ones got.
        for _, r in ipairs(others) do
            for _, make in ipairs(byClass[r[1]] == nil and r[4] or {}) do
                tell("made " .. r[1])
                local ok, v = pcall(make)
                if ok and live(v) then byClass[r[1]] = v break end
            end
        end
        for _, h in ipairs(harvests) do
            if byClass[h[1]] == nil then
                tell("got " .. h[3])
                local ok, v = pcall(h[2])
                if ok and live(v) then byClass[h[1]] = v end
            end
        end
        settle()
        for _, q in ipairs(queue) do
            tell("class " .. q[4] .. " " .. q[1])
            q[3](q[2])
            tell("swept " .. q[1])
        end
        for _, r in ipairs(others) do
            local o = byClass[r[1]]
            if o == nil then
                tell("not reached " .. r[1])
            else
                tell("class " .. r[3] .. " " .. r[1])
                r[2](o)
                tell("swept " .. r[1])
            end
        end
        for _, r in ipairs(staticSweeps) do
            tell("class " .. r[3] .. " " .. r[1])
            r[2]()
            tell("swept " .. r[1])
        end
        -- The cycles: each component with object properties added to an inactive object, its
        -- object properties given live objects, the object activated (so that it wakes with
        -- them), then the properties set to nil (or destroyed objects) and the object ended; two
        -- frames later, every member of each object it was given is called (what it left in
        -- them, it must have taken back).
        for _, r in ipairs(cycles) do
            tell("class " .. r[4] .. " " .. r[1])
            local go = placed(QuarnEngine.GameObject.CreatePrimitive(5))
            go:SetActive(false)
            local ok, o = pcall(U.GetOrAddComponent, go, vlua.typeof(find(r[1])))
            if ok and o ~= nil then
                r[2](o, go)
                cycled[#cycled + 1] = {r[1], r[3], r[4]}
            end
            t("ended", function() VelmoraRuntime.PoolManager.Instance:Release(go, true) end)
            tell("swept " .. r[1])
        end
    end)
end
-- The cycles of the components with object properties, and the calls of each class they take.
cycles, cycled, uses = {}, {}, {}
function cycle(name, body, given)
    if index < SWEEP_FROM then return end
    cycles[#cycles + 1] = {name, body, given, index}
end
)lua";

// The calls a game makes to get an object of a class that no constructor without arguments, own
// factory or getter called with plain values hands out: a constructor's or factory's arguments,
// the sample scene's own holders (its legacy animation, its animator, its speaker and its mixer,
// its terrain), the asset manager's requests of what the sample's bundles hold (additive scene
// loads, so that the swept objects stay), a tween started on a text control, the input's touch, its
// acceleration sample and pointer payload, the platform's answer, a text generator's records, the
// audio service's item play. Each a Lua function answering the object; they run as the other
// makers do (at once, and at the third frame with the live objects got).
struct HandMaker
{
    const char* name;
    const char* make;
};
const HandMaker kHandMakers[] = {
    {"QuarnEngine.Hash128", "function() return QuarnEngine.Hash128.New(1, 2, 3, 4) end"},
    {"QuarnEngine.Color32", "function() return QuarnEngine.Color32.New(10, 20, 30, 40) end"},
    {"QuarnEngine.Plane", "function() return QuarnEngine.Plane.New(Vector3.New(0, 1, 0), Vector3.New(0, 2, 0)) end"},
    {"QuarnEngine.ComputeBuffer", "function() return QuarnEngine.ComputeBuffer.New(4, 16) end"},
    {"System.Type", "function() return vlua.typeof(QuarnEngine.Camera) end"},
    {"Velmora.Game.BudgetScheduler", "function() return Velmora.Game.BudgetScheduler.New(4) end"},
    {"Velmora.Game.BudgetHandle",
     "function() return Velmora.Game.BudgetScheduler.New(4):Add(1, 1, function() end, function() end) end"},
    {"DG.Tweening.Tween", "function() return Velmora.Game.TextNumberTween.TweenNumber(QuarnEngine.UI."
                          "DefaultControlFactory.BuildText():GetComponent(vlua.typeof(QuarnEngine.UI.Text)), 0, 100, "
                          "1, nil) end"},
    {"DG.Tweening.Tween", "function() return Velmora.Game.TextNumberTween.TweenNumber(QuarnEngine.UI."
                          "DefaultControlFactory.BuildText():GetComponent(vlua.typeof(QuarnEngine.UI.Text)), 0, 100, "
                          "1, function() end) end"},
    {"VelmoraRuntime.LinkedListHandle", "function() return VelmoraRuntime.AnimatorEventDispatcher.ListenEvent("
                                        "byClass['QuarnEngine.Animator'], 'SweepEvent', function() end) end"},
    {"QuarnEngine.AnimationState", "function() return held('SampleLegacy', QuarnEngine.Animation):GetState('SampleBob') end"},
    {"QuarnEngine.AnimationState", "function() return held('SampleLegacy', QuarnEngine.Animation):GetStateAtIndex(0) end"},
    {"QuarnEngine.AnimationClip", "function() return held('SampleLegacy', QuarnEngine.Animation):GetClip('SampleBob') end"},
    {"QuarnEngine.AnimationClip", "function() return held('SampleLegacy', QuarnEngine.Animation).clip end"},
    {"QuarnEngine.RuntimeAnimatorController",
     "function() return held('SampleAnimated', QuarnEngine.Animator).runtimeAnimatorController end"},
    {"QuarnEngine.Audio.AudioMixerGroup",
     "function() return held('Sample Speaker', QuarnEngine.AudioSource).outputAudioMixerGroup end"},
    {"QuarnEngine.Audio.AudioMixer",
     "function() return held('Sample Speaker', QuarnEngine.AudioSource).outputAudioMixerGroup.audioMixer end"},
    {"QuarnEngine.Audio.AudioMixerSnapshot", "function() return held('Sample Speaker', QuarnEngine.AudioSource)."
                                             "outputAudioMixerGroup.audioMixer:FindSnapshot('Quiet') end"},
    {"QuarnEngine.Flare", "function() return held('Sample Flare Source', QuarnEngine.LensFlare).flare end"},
    {"QuarnEngine.Flare", "function() return held('Sample Flare Source', QuarnEngine.Light).flare end"},
    {"QuarnEngine.TerrainData", "function() return held('Sample Terrain', QuarnEngine.Terrain):GetTerrainDataInternal() end"},
    {"QuarnEngine.RaycastHit2D",
     "function() return QuarnEngine.Physics2D.Raycast(Vector2.New(0, 0), Vector2.New(1, 0)) end"},
    {"QuarnEngine.AssetBundleManifest", "function() return VelmoraRuntime.AssetManager.Manifest end"},
    {"QuarnEngine.TextAsset", "function() return VelmoraRuntime.AssetManager.LoadObjectNow('luascripts_main', "
                              "'assets/luascripts/main.lua.bytes', vlua.typeof(QuarnEngine.TextAsset)) end"},
    {"VelmoraRuntime.LoadObjectRequest", "function() return VelmoraRuntime.AssetManager.LoadObjectRequest("
                                         "'samplefonts', 'SampleSans', vlua.typeof(QuarnEngine.Font)) end"},
    {"VelmoraRuntime.AsyncObjectRequest", "function() return VelmoraRuntime.AssetManager.LoadObjectRequest("
                                          "'samplefonts', 'SampleSerif', vlua.typeof(QuarnEngine.Font)) end"},
    {"VelmoraRuntime.SyncObjectRequest", "function() return VelmoraRuntime.AssetManager.LoadObjectNowRequest("
                                         "'samplefonts', 'SampleSans', vlua.typeof(QuarnEngine.Font)) end"},
    {"VelmoraRuntime.ManifestRequest",
     "function() return VelmoraRuntime.AssetManager.LoadManifest('bundles') end"},
    {"VelmoraRuntime.SyncSceneRequest",
     "function() return VelmoraRuntime.AssetManager.LoadSceneNow('debugcharacter', 'DebugWalk', 1) end"},
    {"VelmoraRuntime.DownloadRequest", "function() return VelmoraRuntime.AssetManager.DownloadBundle('samplefonts') end"},
    {"VelmoraRuntime.RemoteIndexRequest", "function() return VelmoraRuntime.AssetManager.FetchRemoteIndex() end"},
    {"VelmoraRuntime.I18NFont", "function() return VelmoraRuntime.AssetManager.LoadObjectNow('samplei18n', "
                                "'assets/i18n/samplefonts.data', vlua.typeof(VelmoraRuntime.I18NFont)) end"},
    // The index asked of a server that refuses at once (a closed port of this machine); the base
    // URL given back.
    {"VelmoraRuntime.RemoteIndexRequest",
     "function() local M = VelmoraRuntime.AssetManager local url = M.BaseUrl M.BaseUrl = 'http://127.0.0.1:9/' "
     "local ok, r = pcall(M.FetchRemoteIndex) M.BaseUrl = url return ok and r or nil end"},
    {"VelmoraRuntime.WaitForRequest", "function() return VelmoraRuntime.FontCache.Instance():Load("
                                      "VelmoraRuntime.AssetID.New('samplefonts', 'SampleSans')) end"},
    // The input's touch and the pointer payload of the finger the input script holds down, the
    // platform's first achievement description (awaited), the sample panel's sprite.
    {"QuarnEngine.Touch", "function() return QuarnEngine.Input.GetTouch(0) end"},
    {"QuarnEngine.AccelerationEvent", "function() return QuarnEngine.Input.GetAccelerationEvent(0) end"},
    {"QuarnEngine.EventSystems.PointerEventInfo", "function() return awaited.pointer end"},
    {"QuarnEngine.SocialPlatforms.AchievementDescription", "function() return awaited.description end"},
    {"QuarnEngine.Sprite", "function() return onCanvas('UI Panel', QuarnEngine.UI.Image).sprite end"},
    // A text generator's first character and line of a text generated in a text control's font.
    {"QuarnEngine.UICharInfo", "function() return generated():GetCharactersArray()[0] end"},
    {"QuarnEngine.UILineInfo", "function() return generated():GetLinesArray()[0] end"},
    // The sample's audio item loaded now, and the handle its play answers.
    {"VelmoraRuntime.AudioItem", "function() return sampleBells() end"},
    {"VelmoraRuntime.AudioHandle", "function() return VelmoraRuntime.AudioService.Play(sampleBells()) end"},
    // The asset manager's reset (swept last).
    {"VelmoraRuntime.AssetResetWait", "function() return VelmoraRuntime.AssetManager.Reset() end"},
    // An additive asynchronous load of a scene the loaded bundle does not hold: the request the
    // load answers at once (it fails a frame later; a scene that loads would cost seconds a run).
    {"VelmoraRuntime.AsyncSceneRequest",
     "function() return VelmoraRuntime.AssetManager.LoadScene('debugcharacter', 'SweepAbsentScene', 1) end"},
};

bool IsValueType(const std::string& type)
{
    return apilists::ValueOf(type) != "nil" || type == "any" || type == "object" || type == "Type" ||
           type.find("[]") != std::string::npos || type.find("Matrix") != std::string::npos || type == "Quaternion" ||
           type == "Vector4" || type == "Bounds" || type == "Ray" || type == "Color32";
}

// The listed class a type names, as the script's dead() takes it ("" for a value type).
std::string ObjectClass(const std::vector<apilists::Listed>& classes, const std::string& type)
{
    if (IsValueType(type))
        return "";
    const apilists::Listed* c = apilists::Find(classes, type);
    return c != nullptr ? c->name : "";
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

struct Sweep
{
    std::vector<std::string> classes; // the component classes, in the script's order
    std::vector<std::string> others;  // the other classes with an instance, after them
    std::string script;
    int members = 0;
};

bool IsComponent(const std::vector<apilists::Listed>& classes, const apilists::Listed& c)
{
    for (const apilists::Listed* k : apilists::Chain(classes, c))
        if (k->name == "QuarnEngine.Component")
            return true;
    return false;
}

// The arguments of a call: nil (or a destroyed object of the class) for each object parameter, a
// value of each value type; a factory's (or a getter's) a new game object and a live object of
// each other class.
std::string Arguments(const std::vector<apilists::Listed>& classes, const std::vector<std::string>& parameters,
                      bool destroyed, bool factory)
{
    std::string arguments;
    for (const std::string& p : parameters)
    {
        const std::string cls = ObjectClass(classes, p);
        arguments += (arguments.empty() ? "" : ", ") +
                     (factory && cls == "QuarnEngine.GameObject" ? std::string("quad()")
                      : factory && !cls.empty()                  ? "byClass[" + Quoted(cls) + "]"
                      : destroyed && !cls.empty()                ? "dead(" + Quoted(cls) + ")"
                                                                 : apilists::ValueOf(p));
    }
    return arguments;
}

// One class's sweep, as the body of a function of its instance `o`: each object property (and
// field) alone set to nil, or a destroyed object of its class, then each member, its own and its
// bases', called, and the property given back what it had (a member that reads a property another
// one's nil would have stopped before); then every settable property set so at once, and each
// member called again.
// The static calls of the lists that take an object of the class (the class's own factories and
// helpers, another class's manager): the instance for that parameter, its game object for a
// game object's (so that a factory finds the instance it would add), nil or a destroyed object
// for other objects.
std::string StaticCalls(const std::vector<apilists::Listed>& classes, const apilists::Listed& c, bool destroyed,
                        bool component)
{
    std::string calls;
    for (const apilists::Listed& k : classes)
        for (const apilists::Member& m : k.statics)
        {
            if (!m.method || m.name == "New")
                continue;
            bool takes = false;
            for (const std::string& p : m.parameters)
                takes = takes || ObjectClass(classes, p) == c.name;
            const bool own = &k == &c;
            if (!takes && !own)
                continue;
            std::string arguments;
            for (const std::string& p : m.parameters)
            {
                const std::string cls = ObjectClass(classes, p);
                arguments += (arguments.empty() ? "" : ", ") +
                             (cls == c.name                                   ? std::string("o")
                              : cls == "QuarnEngine.GameObject" && component ? std::string("o.gameObject")
                              : destroyed && !cls.empty()                    ? "dead(" + Quoted(cls) + ")"
                                                                             : apilists::ValueOf(p));
            }
            calls += "t(" + Quoted(k.name + "." + m.name + "()") + ", function() return find(" + Quoted(k.name) +
                     ")." + m.name + "(" + arguments + ") end)\n";
        }
    return calls;
}

std::string Body(const std::vector<apilists::Listed>& classes, const apilists::Listed& c, bool destroyed, int& count)
{
    std::set<std::string> seen;
    std::vector<const apilists::Member*> members;
    for (const apilists::Listed* k : apilists::Chain(classes, c))
        for (const apilists::Member& m : k->members)
            if (seen.insert(m.name).second)
                members.push_back(&m);
    const auto set = [&](const apilists::Member* m)
    {
        const std::string cls = ObjectClass(classes, m->type);
        const std::string value = destroyed && !cls.empty() ? "dead(" + Quoted(cls) + ")" : "nil";
        ++count;
        return "t(" + Quoted(m->name + " = " + (value == "nil" ? "nil" : "destroyed " + cls)) + ", function() o." +
               m->name + " = " + value + " end)\n";
    };
    std::string calls;
    for (const apilists::Member* m : members)
    {
        if (m->method)
        {
            const std::string arguments = Arguments(classes, m->parameters, destroyed, false);
            calls += "t(" + Quoted(m->name + "()") + ", function() return o." + m->name + "(o" +
                     (arguments.empty() ? "" : ", " + arguments) + ") end)\n";
        }
        else
            calls += "t(" + Quoted(m->name) + ", function() return o." + m->name + " end)\n";
    }
    calls += StaticCalls(classes, c, destroyed, IsComponent(classes, c));
    std::string body;
    for (const apilists::Member* m : members)
        if (m->settable && !ObjectClass(classes, m->type).empty())
        {
            // A live object of the class first (what it made of the one it had is what a nil
            // must clear), then nil or a destroyed one.
            const std::string cls = ObjectClass(classes, m->type);
            body += "do local ok, kept = pcall(function() return o." + m->name + " end)\n" + "if t(" +
                    Quoted(m->name + " = live " + cls) + " .. (byClass[" + Quoted(cls) +
                    "] and '' or ' (none)'), function() o." + m->name + " = byClass[" + Quoted(cls) +
                    "] end) then readBack(" + Quoted(m->name) + ", o, byClass[" + Quoted(cls) + "]) end\n" + set(m) +
                    calls + "if ok then pcall(function() o." + m->name + " = kept end) end end\n";
            count += int(members.size()) + 1;
        }
    for (const apilists::Member* m : members)
        if (m->settable)
            body += set(m);
    count += int(members.size());
    return body + calls;
}

// The script: its driver, then one run() per component class and one reach() per other class
// with an instance (after the components, so that the sweep's order is the classes' index
// order), the getters that hand out objects of those classes, then the sweep; `destroyed` sets
// the properties (and gives the object parameters) destroyed objects, else nil.
Sweep MakeSweep(const std::vector<apilists::Listed>& classes, bool destroyed)
{
    Sweep s;
    std::string runs, reaches, harvests, chains;
    std::set<std::string> wanted, used;
    // A cycle of a component (or a behaviour a list names without its base) with object
    // properties: given live objects, woken with them, then given nil or destroyed ones, and ended.
    const auto cycle = [&](const apilists::Listed& c)
    {
        std::string live, gone, given;
        for (const apilists::Listed* k : apilists::Chain(classes, c))
            for (const apilists::Member& m : k->members)
            {
                const std::string cls = ObjectClass(classes, m.type);
                if (!m.settable || cls.empty() || live.find("o." + m.name + " =") != std::string::npos)
                    continue;
                live += "t(" + Quoted(m.name + " = live " + cls) + ", function() o." + m.name + " = byClass[" +
                        Quoted(cls) + "] end)\n";
                gone += "t(" + Quoted(m.name + (destroyed ? " = destroyed " + cls : " = nil")) + ", function() o." +
                        m.name + " = " + (destroyed ? "dead(" + Quoted(cls) + ")" : std::string("nil")) + " end)\n";
                given += Quoted(cls) + ", ";
                used.insert(cls);
                s.members += 2;
            }
        return live.empty() ? std::string()
                            : "cycle(" + Quoted(c.name) + ", function(o, go)\n" + live +
                                  "t('activated', function() go:SetActive(true) end)\n" + gone + "end, {" + given + "})\n";
    };
    for (const apilists::Listed& c : classes)
    {
        std::string chain;
        for (const apilists::Listed* k : apilists::Chain(classes, c))
            chain += Quoted(k->name) + ", ";
        chains += "chains[" + Quoted(c.name) + "] = {" + chain + "}\n";
        if (c.staticEntity)
            continue;
        if (IsComponent(classes, c))
        {
            s.classes.push_back(c.name);
            runs += "run(" + Quoted(c.name) + ", function(o)\n" + Body(classes, c, destroyed, s.members) + "end)\n";
            runs += cycle(c);
            continue;
        }
        bool instanceMembers = false;
        for (const apilists::Listed* k : apilists::Chain(classes, c))
            instanceMembers = instanceMembers || !k->members.empty();
        if (!instanceMembers || c.name == "QuarnEngine.Object" || c.name == "System.Object")
            continue;
        s.others.push_back(c.name);
        wanted.insert(c.name);
        const std::string cls = "find(" + Quoted(c.name) + ")";
        std::string makers;
        if (c.constructible)
            makers += "function() return (" + cls + ".New or " + cls + ")() end, ";
        // A behaviour of a list that does not name its base.
        if (c.base.empty())
            makers += "function() return U.GetOrAddComponent(quad(), vlua.typeof(" + cls + ")) end, ";
        for (const apilists::Member& m : c.statics)
            if (m.method && m.name != "New" && apilists::Find(classes, m.type) == &c)
                makers += "function() return " + cls + "." + m.name + "(" +
                          Arguments(classes, m.parameters, false, true) + ") end, ";
        for (const HandMaker& h : kHandMakers)
            if (c.name == h.name)
                makers += std::string(h.make) + ", ";
        reaches += "reach(" + Quoted(c.name) + ", function(o)\n" + Body(classes, c, destroyed, s.members) + "end, {" +
                   makers + "})\n";
        if (c.base.empty() && !c.constructible)
            reaches += cycle(c);
    }
    // The getters, instance and static, that hand out an object of a class swept here (a
    // property, or a method named as one that gets or makes, called with values).
    const auto getter = [](const apilists::Member& m)
    {
        if (!m.method)
            return true;
        for (const char* prefix : {"Get", "Create", "Find", "Load"})
            if (m.name.rfind(prefix, 0) == 0)
                return m.name != "GetOrAddComponent";
        return false;
    };
    for (const apilists::Listed& c : classes)
    {
        for (const apilists::Member& m : c.members)
        {
            const apilists::Listed* t = apilists::Find(classes, m.type);
            if (t == nullptr || wanted.count(t->name) == 0 || !getter(m))
                continue;
            const std::string call =
                m.method ? "o." + m.name + "(o" +
                               (m.parameters.empty() ? "" : ", " + Arguments(classes, m.parameters, false, true)) + ")"
                         : "o." + m.name;
            harvests += "harvest(" + Quoted(t->name) + ", function() local o = byClass[" + Quoted(c.name) +
                        "] if o ~= nil then return " + call + " end end, " + Quoted(c.name + "." + m.name) + ")\n";
        }
        for (const apilists::Member& m : c.statics)
        {
            const apilists::Listed* t = apilists::Find(classes, m.type);
            if (t == nullptr || wanted.count(t->name) == 0 || m.name == "New" || !getter(m))
                continue;
            const std::string call = "find(" + Quoted(c.name) + ")." + m.name +
                                     (m.method ? "(" + Arguments(classes, m.parameters, false, true) + ")" : "");
            harvests += "harvest(" + Quoted(t->name) + ", function() return " + call + " end, " +
                        Quoted(c.name + "." + m.name) + ")\n";
        }
    }
    // The classes with settable static object properties (the current skin, the active render
    // texture, the global queue...): each alone set to a live object, then nil or a destroyed
    // one, then every static member of the class called (and its module's functions), then given
    // back what it had.
    std::string statics;
    for (const apilists::Listed& c : classes)
    {
        std::string calls;
        for (const apilists::Member& m : c.statics)
            if (m.method && m.name != "New")
                calls += "t(" + Quoted(c.name + "." + m.name + "()") + ", function() return find(" + Quoted(c.name) +
                         ")." + m.name + "(" + Arguments(classes, m.parameters, destroyed, false) + ") end)\n";
            else if (!m.method)
                calls += "t(" + Quoted(c.name + "." + m.name) + ", function() return find(" + Quoted(c.name) + ")." +
                         m.name + " end)\n";
        if (c.staticEntity)
            for (const apilists::Member& m : c.members)
                if (m.method)
                    calls += "t(" + Quoted(c.name + "." + m.name + "()") + ", function() return find(" +
                             Quoted(c.name) + ")." + m.name + "(" + Arguments(classes, m.parameters, destroyed, false) +
                             ") end)\n";
        std::string body;
        for (const apilists::Member& m : c.statics)
        {
            const std::string cls = m.method ? "" : ObjectClass(classes, m.type);
            if (!m.settable || cls.empty())
                continue;
            const std::string path = "find(" + Quoted(c.name) + ")." + m.name;
            const std::string value = destroyed ? "dead(" + Quoted(cls) + ")" : "nil";
            body += "do local ok, kept = pcall(function() return " + path + " end)\n" + "t(" +
                    Quoted(c.name + "." + m.name + " = live " + cls) + ", function() " + path + " = byClass[" +
                    Quoted(cls) + "] or kept end)\n" + "t(" +
                    Quoted(c.name + "." + m.name + " = " + (destroyed ? "destroyed " + cls : "nil")) + ", function() " +
                    path + " = " + value + " end)\n" + calls + "if ok then pcall(function() " + path +
                    " = kept end) end end\n";
            s.members += int(c.statics.size()) + 2;
        }
        if (body.empty())
            continue;
        s.others.push_back(c.name);
        statics += "static(" + Quoted(c.name) + ", function()\n" + body + "end)\n";
    }
    // The calls of each class a cycle gives its component, with values (what the component left
    // in the object is what they read).
    std::string uses;
    for (const std::string& name : used)
    {
        const apilists::Listed* c = apilists::Find(classes, name);
        if (c == nullptr)
            continue;
        std::string calls;
        std::set<std::string> seen;
        for (const apilists::Listed* k : apilists::Chain(classes, *c))
            for (const apilists::Member& m : k->members)
                if (seen.insert(m.name).second)
                {
                    const std::string arguments = Arguments(classes, m.parameters, false, false);
                    calls += m.method ? "t(" + Quoted(m.name + "()") + ", function() return o." + m.name + "(o" +
                                            (arguments.empty() ? "" : ", " + arguments) + ") end)\n"
                                      : "t(" + Quoted(m.name) + ", function() return o." + m.name + " end)\n";
                    ++s.members;
                }
        uses += "uses[" + Quoted(name) + "] = function(o)\n" + calls + "end\n";
    }
    s.script = std::string(kDriver) + chains + runs + reaches + statics + harvests + uses + "sweep()\n";
    return s;
}

bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace componentsweeptests_detail

namespace componentsweeptests
{
class ComponentSweep : public ::testing::TestWithParam<bool>
{
};

TEST_P(ComponentSweep, EveryComponentClassAnswersEveryMemberWithoutACrash)
{
    namespace d = componentsweeptests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no built sample";
    const bool destroyed = GetParam();
    const std::vector<apilists::Listed> classes = apilists::ReadLists(QUARN_API_LISTS_DIR);
    const d::Sweep sweep = d::MakeSweep(classes, destroyed);
    ASSERT_GE(sweep.classes.size(), 100u);
    pal::TemporaryFolders home;
    const std::string told = home.Root() + "/told.txt", touch = home.Root() + "/touch.go",
                      input = home.Root() + "/input.txt";
    {
        // A finger put down at the window's middle (on the sample canvas) once the script has
        // set its listener, held to the run's end; an accelerometer sample with it.
        std::ofstream out(input);
        out << "wait-file " << touch << "\nframe\n0.0 finger-down 1 333 187\naccelerate 0.25 -0.5 -1\nframe\n";
    }
    std::set<std::string> swept, notAdded, notReached, readBack;
    int errors = 0;
    std::vector<std::string> crashes, unnamed;
    // Each run goes on from the class after the one that crashed the last; bounded, so that a
    // surface that crashes everywhere still ends.
    size_t from = 1;
    for (int run = 0; run < 12 && from <= sweep.classes.size(); ++run)
    {
        const std::string script = home.Root() + "/sweep.lua";
        {
            std::ofstream out(script);
            out << "SWEEP_TOLD = '" << told << "'\nSWEEP_TOUCH = '" << touch << "'\nSWEEP_FROM = " << from << "\n"
                << sweep.script;
        }
        std::remove(touch.c_str());
        std::remove(told.c_str());
        const testsupport::ProcessResult result = testsupport::RunClient(
            QUARN_CLIENT_PATH,
            testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root()) +
                " -skip-splash-screen -quit-after-frames 120 -input-script '" + input + "' -sample-run-script '" +
                script + "'",
            "", testsupport::ClientDisplay::None, {d::kSweepAnswers});
        const std::vector<std::string> lines = d::Lines(told);
        ASSERT_FALSE(lines.empty()) << "the sweep's script did not run:\n" << result.output;
        // COMPONENT_SWEEP_SHOW: every step and its error shown (to see what each member answers).
        if (std::getenv("COMPONENT_SWEEP_SHOW") != nullptr)
            for (const std::string& line : lines)
                std::printf("%s\n", line.c_str());
        std::string current, member;
        size_t currentIndex = 0;
        bool done = false;
        for (const std::string& line : lines)
        {
            if (line.rfind("class ", 0) == 0)
            {
                std::istringstream in(line.substr(6));
                in >> currentIndex >> current;
            }
            else if (line.rfind("swept ", 0) == 0)
                swept.insert(line.substr(6));
            else if (line.rfind("not added ", 0) == 0)
                notAdded.insert(line.substr(10));
            else if (line.rfind("not reached ", 0) == 0)
                notReached.insert(line.substr(12));
            else if (line.rfind("read back ", 0) == 0)
                readBack.insert(current + "." + line.substr(10));
            else if (line.rfind("destroyed ", 0) == 0)
                EXPECT_EQ(line, "destroyed true") << "no destroyed object to set";
            else if (line == "sweep done")
                done = true;
            else if (line.rfind("error: ", 0) == 0)
            {
                ++errors;
                const std::string name = member.substr(0, member.find_first_of(" ("));
                if (line.find(name) == std::string::npos)
                    unnamed.push_back(current + "." + member + ": " + line);
            }
            else
                member = line;
        }
        if (done)
        {
            EXPECT_EQ(result.status, 0) << result.output;
            break;
        }
        crashes.push_back(current + "." + member + " (client status " + std::to_string(result.status) + ")");
        if (currentIndex == 0)
        {
            ADD_FAILURE() << "the client ended before the sweep began:\n" << result.output;
            break;
        }
        from = currentIndex + 1;
    }
    for (const std::string& crash : crashes)
        ADD_FAILURE() << "crashed at " << crash;
    for (const std::string& e : unnamed)
        ADD_FAILURE() << "an error that does not name its member: " << e;
    // The classes that cannot be added: the abstract ones.
    std::string notAddedNames;
    for (const std::string& name : notAdded)
        notAddedNames += " " + name;
    EXPECT_LE(notAdded.size(), 7u) << "not added:" << notAddedNames;
    EXPECT_GE(swept.size() + crashes.size(), 100u);
    // The other classes: made, or got from another call; those reached by no call of the lists
    // in this scene are named.
    std::string notReachedNames;
    for (const std::string& name : notReached)
        if (swept.count(name) == 0)
            notReachedNames += " " + name;
    std::printf("component sweep (%s): %zu classes swept (%zu others listed), %zu not added, %d members, %d errors, "
                "%zu crashes\n",
                destroyed ? "destroyed" : "nil", swept.size(), sweep.others.size(), notAdded.size(), sweep.members,
                errors, crashes.size());
    std::printf("not added:%s\nnot reached:%s\n", notAddedNames.c_str(), notReachedNames.c_str());
    // The properties that read back another object than the live one they were set to, with no
    // error, each for its engine's reason: a copy on each read (the arrays, the width curves, a
    // collider's own physic material), the point light's rule that drops a 2D cookie, the
    // billboard renderer's material that is its asset's, a renderer's material read as its own
    // instance (set to a shared one, it reads back a copy of it), the mixer that refuses (and
    // logs) an output group of its own, a circular routing. Any other is a silent wrong value.
    const std::set<std::string> kCopiesAndRules = {
        "QuarnEngine.Audio.AudioMixer.outputAudioMixerGroup", "QuarnEngine.BillboardRenderer.material", "QuarnEngine.BillboardRenderer.materials",
        "QuarnEngine.BillboardRenderer.sharedMaterial", "QuarnEngine.BillboardRenderer.sharedMaterials",
        "QuarnEngine.BoxCollider.material", "QuarnEngine.CapsuleCollider.material",
        "QuarnEngine.CharacterController.material", "QuarnEngine.Light.cookie", "QuarnEngine.LineRenderer.materials",
        "QuarnEngine.LineRenderer.sharedMaterials", "QuarnEngine.LineRenderer.widthCurve",
        "QuarnEngine.MeshCollider.material", "QuarnEngine.MeshRenderer.materials",
        "QuarnEngine.MeshRenderer.sharedMaterials", "QuarnEngine.Renderer.materials",
        "QuarnEngine.Renderer.sharedMaterials", "QuarnEngine.SkinnedMeshRenderer.bones",
        "QuarnEngine.SkinnedMeshRenderer.materials", "QuarnEngine.SkinnedMeshRenderer.sharedMaterials",
        "QuarnEngine.SphereCollider.material", "QuarnEngine.SpriteRenderer.materials",
        "QuarnEngine.LineRenderer.material", "QuarnEngine.MeshRenderer.material",
        "QuarnEngine.SkinnedMeshRenderer.material", "QuarnEngine.SpriteRenderer.material",
        "QuarnEngine.TrailRenderer.material", "QuarnEngine.Renderer.material",
        "QuarnEngine.SpriteRenderer.sharedMaterials", "QuarnEngine.TrailRenderer.materials",
        "QuarnEngine.TrailRenderer.sharedMaterials", "QuarnEngine.TrailRenderer.widthCurve",
    };
    for (const std::string& line : readBack)
    {
        const std::string member = line.substr(0, line.find(": "));
        EXPECT_TRUE(kCopiesAndRules.count(member) != 0) << "set without an error, it reads back another value: " << line;
    }
}
INSTANTIATE_TEST_SUITE_P(Sample, ComponentSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Destroyed" : "Nil"; });
} // namespace componentsweeptests

namespace componentsweeptests
{
// The members of the lists that take any engine object (typed by the base class): each is kept
// because its code reads only what every object has (its instance id, its name, its liveness):
// the log contexts, the scheduler's owners, the asset cache's release, a playable output's
// reference object and the director's binding keys and values. Any other member that takes an
// object is typed by the class its code reads, so that an object of another class is refused
// naming the member.
TEST(ObjectMembers, OnlyTheMembersThatTakeAnyObjectAreTypedByTheBaseClass)
{
    const std::set<std::string> kept = {
        "QuarnEngine.Debug.Log(context)",
        "QuarnEngine.Debug.LogWarning(context)",
        "QuarnEngine.Debug.LogError(context)",
        "VelmoraRuntime.LogChannel.Log(context)",
        "VelmoraRuntime.LogChannel.LogFormat(context)",
        "VelmoraRuntime.LogChannel.Verbose(context)",
        "VelmoraRuntime.LogChannel.VerboseFormat(context)",
        "VelmoraRuntime.LogChannel.Info(context)",
        "VelmoraRuntime.LogChannel.InfoFormat(context)",
        "VelmoraRuntime.LogChannel.Warning(context)",
        "VelmoraRuntime.LogChannel.WarningFormat(context)",
        "VelmoraRuntime.LogChannel.Error(context)",
        "VelmoraRuntime.LogChannel.ErrorFormat(context)",
        "VelmoraRuntime.Scheduler.DelayFor(owner)",
        "QuarnEngine.Playables.PlayableOutput.SetReferenceObject(value)",
        "QuarnEngine.Playables.PlayableDirector.SetGenericBinding(key)",
        "QuarnEngine.Playables.PlayableDirector.SetGenericBinding(value)",
        "QuarnEngine.Playables.PlayableDirector.GetGenericBinding(key)",
        "QuarnEngine.Playables.PlayableDirector.HasGenericBinding(key)",
        "VelmoraRuntime.AssetCache.Release(asset)",
        "QuarnEngine.TextGenerator.PopulateWithErrors(context)",
    };
    std::set<std::string> found;
    DIR* dir = opendir(QUARN_API_LISTS_DIR);
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> files;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".api")
            files.push_back(std::string(QUARN_API_LISTS_DIR) + "/" + name);
    }
    closedir(dir);
    const std::regex owner("^(?:class|static) ([A-Za-z0-9_.]+)"), entry("^[a-z]"),
        call("^\\s+(?:method|static|ctor) ?([A-Za-z0-9_]*)\\(([^)]*)\\)"),
        parameter("QuarnEngine\\.Object ([A-Za-z0-9_]+)"),
        property("^\\s+(?:static )?property ([A-Za-z0-9_]+) : QuarnEngine\\.Object\\b"), setter("^\\s+set =>");
    for (const std::string& file : files)
    {
        std::ifstream in(file);
        std::string line, current, objectProperty;
        while (std::getline(in, line))
        {
            std::smatch m;
            if (std::regex_search(line, m, owner))
                current = m[1];
            else if (std::regex_search(line, entry))
                current.clear();
            else if (current.empty())
                continue;
            else if (std::regex_search(line, m, call))
            {
                objectProperty.clear();
                const std::string name = m[1], list = m[2];
                for (std::sregex_iterator it(list.begin(), list.end(), parameter), end; it != end; ++it)
                    found.insert(current + "." + name + "(" + (*it)[1].str() + ")");
            }
            else if (std::regex_search(line, m, property))
                objectProperty = m[1];
            else if (std::regex_search(line, setter) && !objectProperty.empty())
                found.insert(current + "." + objectProperty + " =");
            else if (line.find("property ") != std::string::npos)
                objectProperty.clear();
        }
    }
    for (const std::string& member : found)
        EXPECT_TRUE(kept.count(member) != 0) << member << " takes any object: type it by the class its code reads";
    for (const std::string& member : kept)
        EXPECT_TRUE(found.count(member) != 0) << member << " is no longer listed";
}

// In the running client: the members that take any object keep an object of each class they are
// given (a game object, a component, a texture), and the members typed by the class they hand
// out hand out an object of that class.
TEST(ObjectMembers, AnyObjectMembersKeepEachClassAndTypedOnesHandOutTheirClass)
{
    namespace d = componentsweeptests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no built sample";
    pal::TemporaryFolders home;
    const std::string told = home.Root() + "/told.txt", script = home.Root() + "/objects.lua";
    {
        std::ofstream out(script);
        out << "local out = io.open('" << told << "', 'w')\n"
            << R"lua(
local function check(name, f)
    local ok, r = pcall(f)
    out:write(ok and r == true and "ok " or "failed ", name, ok and "" or (": " .. tostring(r)), "\n")
    out:flush()
end
local U = VelmoraRuntime.LayerUtility
local function add(go, cls) return U.GetOrAddComponent(go, vlua.typeof(cls)) end
local go = QuarnEngine.GameObject.CreatePrimitive(5)
local white, black = QuarnEngine.Texture2D.whiteTexture, QuarnEngine.Texture2D.blackTexture
local camera, source = add(go, QuarnEngine.Camera), add(go, QuarnEngine.AudioSource)
check("whiteTexture", function() return vlua.typeof(white) == vlua.typeof(QuarnEngine.Texture2D) end)
check("blackTexture", function() return vlua.typeof(black) == vlua.typeof(QuarnEngine.Texture2D) and black.width > 0 end)
check("mainTexture", function()
    local image = add(QuarnEngine.GameObject.CreatePrimitive(5), QuarnEngine.UI.RawImage)
    image.texture = black
    return image.mainTexture == black and vlua.typeof(image.mainTexture) == vlua.typeof(QuarnEngine.Texture2D)
end)
check("activeTexture", function() return camera.activeTexture == nil end)
local director = add(go, QuarnEngine.Playables.PlayableDirector)
local keys = {camera, go, go.transform, white}
local values = {go, source, camera, black}
for i = 1, #keys do
    check("GenericBinding " .. i, function()
        director:SetGenericBinding(keys[i], values[i])
        return director:HasGenericBinding(keys[i]) and director:GetGenericBinding(keys[i]) == values[i]
    end)
end
check("GenericBinding unbound", function() return director:HasGenericBinding(source) == false and director:GetGenericBinding(source) == nil end)
for i, context in ipairs({go, camera, white}) do
    check("Log context " .. i, function() QuarnEngine.Debug.Log("ObjectMembers: context " .. i, context) return true end)
end
out:write("checks done\n")
out:close()
)lua";
    }
    const testsupport::ProcessResult result = testsupport::RunClient(
        QUARN_CLIENT_PATH, testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root()) +
                               " -skip-splash-screen -quit-after-frames 100 -sample-run-script '" + script + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> lines = d::Lines(told);
    ASSERT_FALSE(lines.empty()) << result.output;
    EXPECT_EQ(lines.back(), "checks done") << result.output;
    int passed = 0;
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.rfind("failed ", 0), std::string::npos) << line;
        passed += line.rfind("ok ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(passed, 12);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(result.output.find("ObjectMembers: context " + std::to_string(i)), std::string::npos)
            << result.output;
}
} // namespace componentsweeptests

namespace componentsweeptests
{
// In the running client, the call sequences that set an object property to nil (or to another
// object) after the object had used the one it had, then end that object and call the member
// that reads what it left: each row answers (a Lua error naming the member, or a value), and the
// client ends cleanly. The reproduction: a clickable that joined its group (added to an inactive
// object, its owner set, the object activated) and whose owner was then set to nil stayed in the
// group's list when destroyed, and the group's SetClickEnabled called into the freed clickable
// (the client ended with SIGSEGV, status 139).
TEST(NilThenUse, AMemberThatReadsWhatANilLeftAnswersWithoutACrash)
{
    namespace d = componentsweeptests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no built sample";
    struct Case
    {
        const char* what;
        const char* change; // run on `c` (the clickable) and `other` (a second group)
    };
    const Case cases[] = {
        {"owner set to nil", "c.owner = nil"},
        {"owner set to another group", "c.owner = other"},
        {"owner set to the same group", "c.owner = group"},
        {"owner set to a destroyed group", "c.owner = deadGroup"},
    };
    pal::TemporaryFolders home;
    const std::string told = home.Root() + "/told.txt", script = home.Root() + "/rows.lua";
    {
        std::ofstream out(script);
        out << "local out = io.open('" << told << "', 'w')\n"
            << "local function tell(s) out:write(s, '\\n') out:flush() end\n"
            << R"lua(
local U, G = VelmoraRuntime.LayerUtility, Velmora.Game
local function add(go, cls) return U.GetOrAddComponent(go, vlua.typeof(cls)) end
local rows = {}
local deadHost = QuarnEngine.GameObject.CreatePrimitive(5)
local deadGroup = add(deadHost, G.ClickableGroup)
VelmoraRuntime.PoolManager.Instance:Release(deadHost, true)
)lua";
        for (const Case& c : cases)
            out << "do\n"
                << "local group = add(QuarnEngine.GameObject.CreatePrimitive(5), G.ClickableGroup)\n"
                << "local other = add(QuarnEngine.GameObject.CreatePrimitive(5), G.ClickableGroup)\n"
                << "local go = QuarnEngine.GameObject.CreatePrimitive(3) go:SetActive(false)\n"
                << "local c = add(go, G.Clickable) c.owner = group go:SetActive(true)\n"
                << "local deadGroup = deadGroup\n"
                << "pcall(function() " << c.change << " end)\n"
                << "VelmoraRuntime.PoolManager.Instance:Release(go, true)\n"
                << "rows[#rows + 1] = {" << d::Quoted(c.what) << ", group, other}\n"
                << "end\n";
        out << R"lua(
local frames, listener = 0, nil
listener = VelmoraRuntime.Scheduler.AddFrameListener(function()
    frames = frames + 1
    -- The destroyed clickables gone (their objects ended at the frame's end), and their last
    -- script references collected.
    if frames == 2 then collectgarbage() collectgarbage() end
    if frames ~= 3 then return end
    VelmoraRuntime.Scheduler.RemoveFrameListener(listener)
    for _, row in ipairs(rows) do
        for i = 2, 3 do
            tell(row[1] .. " " .. i)
            local ok, e = pcall(function() row[i]:SetClickEnabled(false) row[i]:SetClickEnabled(true) end)
            tell(ok and "answered" or ("error: " .. tostring(e)))
        end
    end
    tell("rows done")
end)
)lua";
    }
    const testsupport::ProcessResult result = testsupport::RunClient(
        QUARN_CLIENT_PATH, testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root()) +
                               " -skip-splash-screen -quit-after-frames 120 -sample-run-script '" + script + "'");
    const std::vector<std::string> lines = d::Lines(told);
    ASSERT_FALSE(lines.empty()) << result.output;
    EXPECT_EQ(lines.back(), "rows done") << "ended (status " << result.status << ") at " << lines.back();
    EXPECT_EQ(result.status, 0) << result.output;
    // Each group answered: its members are the live clickables it holds (none once they ended).
    int answered = 0;
    for (const std::string& line : lines)
    {
        answered += line == "answered" ? 1 : 0;
        EXPECT_EQ(line.rfind("error: ", 0), std::string::npos) << line;
    }
    EXPECT_EQ(answered, int(2 * std::size(cases)));
}
} // namespace componentsweeptests
