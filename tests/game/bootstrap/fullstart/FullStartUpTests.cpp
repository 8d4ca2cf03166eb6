// The whole start as a new user meets it: the sample generator's first scene, streaming assets
// and bundles, the player started without graphics on an empty persistent folder, frames run:
// the packages are extracted, the asset manager loads its manifest, the start-up bundle loads,
// the Lua state starts and the sample's main script runs and is called every frame.
#include <fstream>
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <unistd.h>
#include "Classes/ScreenInputBindings.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/lighting/LightingModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/lighting/bindings/LightBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "framework/assets/AssetManager.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaUpdateForwarder.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "platform/tween/Tween.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "game/GameNames.h"
#include "tools/sample/GameSampleSettings.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleStreaming.h"

namespace bootstrapfullstart
{
std::string& RawFolder()
{
    static std::string folder;
    return folder;
}
std::string& PersistentFolder()
{
    static std::string folder;
    return folder;
}
int& NativeBinds()
{
    static int binds = 0;
    return binds;
}
void CountNativeBind(VelmoraLua::LuaState* state)
{
    if (state != nullptr)
        ++NativeBinds();
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

core::string ApplicationPath(int32_t which)
{
    if (which == 1)
        return core::string(RawFolder().c_str());
    if (which == 2)
        return core::string(PersistentFolder().c_str());
    return core::string();
}

TEST(GameBootstrapFullStart, ExtractsLoadsStartsLuaAndCallsTheMainScriptEveryFrame)
{
    // The crash file goes to a Caches folder of the test's own.
    pal::TemporaryFolders userFolders;
    pal::SetFolders(&userFolders);
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The first scene's lights and render settings, as the client's start-up registers them.
    RegisterLightingClasses();
    // The first scene's overlay canvas, as the client's module list registers it.
    UI::RegisterUIClasses();
    // The first scene's particle system.
    RegisterParticleClasses();
    // The first scene's 2D bodies.
    RegisterPhysics2DClasses();
    // The fonts of the sample's font bundles (the translated title's and the loading view's).
    TextRendering::RegisterFontClass();
    // The first scene's animated object.
    RegisterAnimatorClass();
    PlayerInitRuntime();
    // The main script reads the main camera, the render settings, the lights, the screen, the
    // touches and the graphics device, as the client's start-up registers them.
    RegisterGraphicsScriptingCalls();
    RegisterLightingScriptingCalls();
    // The main script's audio graph goes through the playable graph's calls.
    RegisterPlayableScriptingCalls();
    RegisterScreenBindings();
    RegisterInputBindings();
    RegisterSystemInfoBindings();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    samplegame::RegisterGameAssemblyOnce();
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    // The generator's own settings: the bootstrap on the root object; the scheduler and the
    // looper listed so that they can be added at run time, and the UI input's event system,
    // standalone module and graphic raycaster, the UI panel's image, raw image, rect mask,
    // mask, vertical layout group and canvas scaler, and the controls' button, scroll view,
    // slider and toggle, placed in the scene, the Lua-driven screen's three tables, click bind,
    // active and text binds and its text, the display cube's click logger, the paged list's
    // cell scroller, list source, Lua cell and page view with the joystick and the slide panel, the walker's ground
    // mover, the rig's game camera with its post effect and the effect's quality switches, the
    // screen's UI effects and components, the framework renderer of the render props, the actor's
    // trigger set, hit flash and view with the framework's effect control of its footstep dust,
    // the cutscene's timeline and track, its player, the switch's clickable and group and the
    // camera's tap picker, the world look's fog, fog zone, sky, distance culling with its
    // switches and billboards and the quality asset, the GUI showcase panel, the framework's grid list, page view,
    // translated text, expandable toggle and its settings with the accordion's layout element and
    // size fitter, the actor's own event times, the diagnostics component and the debug walk
    // scene's character controller and the navigation walkers' patrol (without the animator's
    // state behaviour base here, the effects bundle holds no burst prefab).
    const samplecontent::ProjectSettings settings = samplegame::GameSampleSettings();
    ASSERT_EQ(settings.rootScripts.size(), 1u) << "the bootstrap class is found in the game assembly";
    ASSERT_EQ(settings.runtimeScripts.size(), 72u);
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    RawFolder() = data + "/Raw";
    PersistentFolder() = folder.Path("Documents");
    ASSERT_EQ(mkdir(RawFolder().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(PersistentFolder().c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(samplecontent::WriteBundleFolder(RawFolder(), error)) << error;
    ASSERT_TRUE(samplecontent::WriteStreamingAssets(RawFolder(), error)) << error;

    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    CoreBindingHooks hooks = GetCoreBindingHooks();
    hooks.applicationPath = &ApplicationPath;
    SetCoreBindingHooks(hooks);
    VelmoraGame::SetNativeWrapperBinder(&CountNativeBind);
    ASSERT_NE(GetManagedRuntimeManagerPtr(), nullptr);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    VelmoraGame::GameBootstrap* bootstrap = VelmoraGame::GameBootstrap::get_Instance();
    ASSERT_NE(bootstrap, nullptr) << "Awake ran on the root object";
    EXPECT_TRUE(bootstrap->companionPrefab);
    EXPECT_NE(sampletest::FindGameObject(gamenames::kCompanionObjectName), nullptr)
        << "the companion was made and carries the name without the clone suffix";
    // Bounded by time, not frames: sanitizer builds run each frame many times slower.
    const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bootstrap->GetKeptFunction(0) == nullptr && std::chrono::steady_clock::now() < startDeadline)
    {
        PlayerLoop();
        usleep(1000);
    }
    for (int frame = 0; frame < 61; ++frame)
        PlayerLoop();
    bootstrap->OnApplicationPause(true);
    bootstrap->OnApplicationFocus(false);
    // The engine's low-memory event reaches the bootstrap's handler once: Lua's memory function.
    QuarnEngine::Application::CallLowMemory();
    const std::string frameLog = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(VelmoraRuntime::AssetManager::HasManifest());
    EXPECT_EQ(VelmoraRuntime::AssetManager::PendingCount(), 0u);
    EXPECT_NE(frameLog.find(VelmoraGame::GameBootstrap::kBundleReadyLog), std::string::npos) << frameLog;
    ASSERT_NE(bootstrap->GetLuaState(), nullptr) << frameLog;
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(bootstrap->GetKeptFunction(i), nullptr) << VelmoraGame::GameBootstrap::kKeptFunctionNames[i];
    // The main script requires socket, mime, cjson, cjson.safe and pb: the preloads, the
    // loaded JSON modules and the directly opened pb all answer.
    EXPECT_NE(frameLog.find("Main: sample started"), std::string::npos) << frameLog;
    // The world components' wrappers are bound: the walker's ground mover answers from Lua.
    EXPECT_NE(frameLog.find("SampleWorld: ground layer 11"), std::string::npos) << frameLog;
    EXPECT_NE(frameLog.find("Main: cjson.safe returns nil for bad input"), std::string::npos);
    // The factory's title and input field on the canvas, its value read by the script.
    EXPECT_NE(frameLog.find("Main: input field built true"), std::string::npos) << frameLog;
    EXPECT_NE(frameLog.find("Main: fog from 10 to 30 halo strength 0.75"), std::string::npos) << frameLog;
    // The quality level steps down one and back through the real settings; the flat ambient colour
    // written through its own name reads back as the sky colour.
    EXPECT_NE(frameLog.find("Main: ambient light is the sky colour true"), std::string::npos) << frameLog;
    EXPECT_NE(frameLog.find("Main: lights Sun Lamp range 6"), std::string::npos) << frameLog;
    // The script's quad: four vertices, two triangles, bounds from (0, 0, 0) to (2, 1, 0) and
    // normals facing the negative z axis (clockwise seen from the front).
    EXPECT_NE(frameLog.find("Main: mesh 4 vertices 2 triangles, bounds centre 1 0.5 0 extents 1 0.5 0 normal z -1"),
              std::string::npos)
        << frameLog;
    // The script-made clip: AudioClip.Create and SetData through the clip's Lua list.
    EXPECT_NE(frameLog.find("Main: script clip 2205 samples written true"), std::string::npos) << frameLog;
    EXPECT_EQ(frameLog.find("Main: pb is not a module table"), std::string::npos);
    EXPECT_NE(frameLog.find("Main: frame 60"), std::string::npos) << "the per-frame function runs every frame";
    EXPECT_EQ(frameLog.find("Exception\n"), std::string::npos) << frameLog;
    EXPECT_EQ(NativeBinds(), 1) << "the installed native binder runs with the other bindings";
    auto* looper = dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(bootstrap->GetLooper());
    ASSERT_NE(looper, nullptr) << "the per-frame looper is on the bootstrap's object";
    EXPECT_EQ(looper->GetState(), bootstrap->GetLuaState());
    EXPECT_NE(looper->get_UpdateEvent(), nullptr) << "the looper took the start-up script's update event";
    EXPECT_NE(frameLog.find("Main: pause true"), std::string::npos);
    EXPECT_NE(frameLog.find("Main: focus false"), std::string::npos);
    EXPECT_EQ(Count(frameLog, "Main: memory release release"), 1) << frameLog;
    std::ifstream marker(PersistentFolder() + "/" + gamenames::kExtractionSubFolder + "/" + gamenames::kExtractionMarker);
    EXPECT_TRUE(marker.good()) << "the extraction marker is written";
    std::string extracted;
    marker >> extracted;
    EXPECT_EQ(extracted, std::to_string(samplecontent::SampleZipPackages().size())) << "the marker holds the count";

    // Restart: Lua's restart function, the old state disposed a frame later, the first scene
    // loaded again with a new bootstrap that starts everything again; one companion.
    ::testing::internal::CaptureStdout();
    try
    {
        bootstrap->Restart();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        ADD_FAILURE() << "Restart raised " << t.exception->GetClass()->name << ": "
                      << managed::Utf8Of(managed::ViewOf(managed::GetExceptionMessage(t.exception.Get()).Get()));
    }
    EXPECT_EQ(bootstrap->GetLuaState(), nullptr);
    VelmoraGame::GameBootstrap* second = nullptr;
    const auto restartDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < restartDeadline)
    {
        PlayerLoop();
        second = VelmoraGame::GameBootstrap::get_Instance();
        if (second != nullptr && second != bootstrap && second->GetKeptFunction(0) != nullptr)
            break;
        usleep(1000);
    }
    const std::string restartLog = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(restartLog.find("Main: restart after"), std::string::npos) << restartLog;
    ASSERT_NE(second, nullptr) << restartLog;
    EXPECT_NE(second, bootstrap) << restartLog;
    EXPECT_NE(second->GetLuaState(), nullptr) << restartLog;
    EXPECT_EQ(restartLog.find("Resource extraction started"), std::string::npos) << "the marker holds";

    // A value of the wrong class given to a member that takes an engine or framework object is a
    // Lua error naming the class the member takes, in the client's own Lua state: a string, a
    // number, a table and an object of another class, for each such member (read as engine
    // objects unchecked, each of these crashed the client).
    lua_State* L = second->GetLuaState()->GetNative();
    ASSERT_EQ(luaL_dostring(L, R"(
        wrongClass = {
            light = QuarnEngine.Light.GetLights(QuarnEngine.LightType.Directional, 0)[0],
            camera = QuarnEngine.Camera.main,
            line = QuarnEngine.GameObject.Find("Sample Line"):GetComponent(vlua.typeof(QuarnEngine.LineRenderer)),
            trail = QuarnEngine.GameObject.Find("Sample Trail"):GetComponent(vlua.typeof(QuarnEngine.TrailRenderer)),
        }
        function wrongClass.Try(body)
            local answers = {}
            for _, value in ipairs({"x", 1, {}, wrongClass.camera}) do
                local ok, message = pcall(body, value)
                answers[#answers + 1] = ok and "accepted" or tostring(message)
            end
            return table.concat(answers, "\n")
        end)"), 0) << lua_tostring(L, -1);
    struct WrongClassRow
    {
        const char* body; // a function of the value
        const char* expected; // the class the member takes
    };
    const WrongClassRow rows[] = {
        {"function(v) wrongClass.light.cookie = v end", "Texture"},
        {"function(v) wrongClass.light.flare = v end", "Flare"},
        {"function(v) QuarnEngine.RenderSettings.skybox = v end", "Material"},
        {"function(v) QuarnEngine.RenderSettings.sun = v end", "Light"},
        {"function(v) QuarnEngine.RenderSettings.customReflection = v end", "Texture"},
        {"function(v) VelmoraRuntime.Scheduler.KillCoroutine(v) end", "Coroutine"},
        {"function(v) return VelmoraRuntime.AssetManager.ManifestDigest(v) end", "AssetBundleManifest"},
        {"function(v) wrongClass.light:AddCommandBuffer(1, v) end", "CommandBuffer"},
        {"function(v) wrongClass.light:RemoveCommandBuffer(1, v) end", "CommandBuffer"},
        {"function(v) wrongClass.camera:AddCommandBuffer(1, v) end", "CommandBuffer"},
        {"function(v) wrongClass.camera:RemoveCommandBuffer(1, v) end", "CommandBuffer"},
        {"function(v) wrongClass.line.widthCurve = v end", "AnimationCurve"},
        {"function(v) wrongClass.line.colorGradient = v end", "Gradient"},
        {"function(v) wrongClass.trail.widthCurve = v end", "AnimationCurve"},
        {"function(v) wrongClass.trail.colorGradient = v end", "Gradient"},
        {"function(v) VelmoraRuntime.SimpleShadow.AddTo(v, nil, Vector2.New(1, 1)) end", "GameObject"},
        {"function(v) VelmoraRuntime.AmbianceAudio.AddTo(v, 'bundle', 'asset') end", "GameObject"},
    };
    for (const WrongClassRow& row : rows)
    {
        const std::string chunk = std::string("return wrongClass.Try(") + row.body + ")";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << row.body << ": " << lua_tostring(L, -1);
        std::string answers = lua_tostring(L, -1);
        lua_settop(L, 0);
        size_t at = 0;
        for (int value = 0; value < 4; ++value)
        {
            const size_t end = answers.find('\n', at);
            const std::string answer = answers.substr(at, end == std::string::npos ? std::string::npos : end - at);
            EXPECT_NE(answer.find(std::string(row.expected) + " expected"), std::string::npos)
                << row.body << " with value " << value << ": " << answer;
            at = end == std::string::npos ? answers.size() : end + 1;
        }
    }

    // The sample line driven from Lua with points a script made NaN or infinite: Simplify keeps
    // such points and reduces the runs of numbers between them (a NaN tolerance as 0). The line
    // is put back as it was.
    ASSERT_EQ(luaL_dostring(L, R"(
        local line, nan, inf = wrongClass.line, 0 / 0, math.huge
        local saved = {count = line.positionCount}
        for i = 0, saved.count - 1 do saved[i] = line:GetPosition(i) end
        local function set(points)
            line.positionCount = #points
            for i, p in ipairs(points) do line:SetPosition(i - 1, Vector3.New(p[1], p[2], p[3])) end
        end
        local out = {}
        for _, r in ipairs({
            {"all numbers", {{0, 0, 0}, {1, 0.01, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}}, 0.1, 4},
            {"the last point NaN", {{0, 0, 0}, {1, 0.01, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}, {nan, 0, 0}}, 0.1, 5},
            {"infinity in the middle", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {inf, 3, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, 0.1, 7},
            {"a NaN tolerance", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}}, nan, 4},
        }) do
            set(r[2])
            line:Simplify(r[3])
            out[#out + 1] = string.format("%s: %d of %d", r[1], line.positionCount, r[4])
        end
        line.positionCount = saved.count
        for i = 0, saved.count - 1 do line:SetPosition(i, saved[i]) end
        return table.concat(out, "\n"))"), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "all numbers: 4 of 4\nthe last point NaN: 5 of 5\ninfinity in the middle: 7 of 7\n"
                                      "a NaN tolerance: 4 of 4");
    lua_settop(L, 0);

    // A script's mistake names what was called: the class and member, the argument, and a
    // destroyed object says so; numbers a member cannot hold (NaN, out of range, an enum value
    // it does not list) are refused the same way, naming the member.
    ASSERT_EQ(luaL_dostring(L, R"(
        local clone = VelmoraRuntime.PoolManager.Instance:Spawn(wrongClass.line.gameObject)
        wrongClass.dead = clone
        wrongClass.transform = wrongClass.camera.transform)"), 0) << lua_tostring(L, -1);
    lua_getglobal(L, "wrongClass");
    lua_getfield(L, -1, "dead");
    auto* deadWrapper = static_cast<QuarnEngine::Object*>(VelmoraLua::LuaStack::ToObject(L, -1));
    ASSERT_NE(deadWrapper, nullptr);
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(deadWrapper)));
    lua_settop(L, 0);
    struct NamedErrorRow
    {
        const char* call; // a statement raising
        const char* named[2]; // what the message holds
    };
    const NamedErrorRow namedRows[] = {
        {"wrongClass.light.cookie = 'x'", {"QuarnEngine.Light.cookie: QuarnEngine.Texture expected, got string", ""}},
        {"wrongClass.light:AddCommandBuffer(1, 'a')", {"QuarnEngine.Light.AddCommandBuffer", "CommandBuffer expected, got string"}},
        {"wrongClass.line:SetPosition('x', Vector3.New(0, 1, 0))", {"QuarnEngine.LineRenderer.SetPosition", "number expected, got string"}},
        {"pcall(wrongClass.line.SetPosition, wrongClass.line, 'x', Vector3.New(0, 1, 0)) error(select(2, pcall(wrongClass.line.SetPosition, wrongClass.line, 'x', Vector3.New(0, 1, 0))), 0)", {"bad argument #2 to 'QuarnEngine.LineRenderer.SetPosition'", ""}},
        {"wrongClass.light:RemoveCommandBuffers(1, 2, 3, 4)", {"QuarnEngine.Light.RemoveCommandBuffers", "wrong number of arguments: 5"}},
        {"wrongClass.light.RemoveCommandBuffers(nil, 1)", {"QuarnEngine.Light.RemoveCommandBuffers", "QuarnEngine.Light expected, got nil"}},
        {"wrongClass.light.RemoveCommandBuffers(wrongClass.camera, 1)", {"QuarnEngine.Light.RemoveCommandBuffers", "QuarnEngine.Light expected, got QuarnEngine.Camera"}},
        {"wrongClass.dead:SetActive(true)", {"QuarnEngine.GameObject.SetActive", "destroyed"}},
        {"return wrongClass.dead.name", {"QuarnEngine.Object.name", "destroyed"}},
        {"wrongClass.dead.name = 'x'", {"QuarnEngine.Object.name", "destroyed"}},
        {"wrongClass.line.positionCount = 0/0", {"QuarnEngine.LineRenderer.positionCount", "overflow"}},
        {"wrongClass.line.positionCount = 2^31", {"QuarnEngine.LineRenderer.positionCount", "overflow"}},
        {"wrongClass.line:GetPosition(0/0)", {"QuarnEngine.LineRenderer.GetPosition", "overflow"}},
        {"wrongClass.camera.clearFlags = -1", {"QuarnEngine.Camera.clearFlags", "not a CameraClearFlags value: -1"}},
        {"wrongClass.camera.clearFlags = 0/0", {"QuarnEngine.Camera.clearFlags", "overflow"}},
        {"wrongClass.camera.depthTextureMode = 8", {"QuarnEngine.Camera.depthTextureMode", "not a DepthTextureMode value: 8"}},
        {"wrongClass.transform:Rotate(Vector3.New(0, 1, 0), 1, QuarnEngine.Space.IntToEnum(5))", {"QuarnEngine.Transform.Rotate", "not a Space value: 5"}},
        {"wrongClass.transform:Rotate(Vector3.New(0, 1, 0), 1, QuarnEngine.Space.IntToEnum(0/0))", {"QuarnEngine.Space.IntToEnum", "overflow"}},
        {"QuarnEngine.Light.GetLights(-1, 0)", {"QuarnEngine.Light.GetLights", "not a LightType value: -1"}},
        {"QuarnEngine.Time.timeScale = 0/0", {"QuarnEngine.Time.timeScale", "not a number"}},
        {"Mathf.ClosestPowerOfTwo(0/0)", {"ClosestPowerOfTwo", "no integer representation"}},
        {"Mathf.IsPowerOfTwo(0/0)", {"IsPowerOfTwo", "no integer representation"}},
        {"int64.new({})", {"bad argument #1", "int64"}},
    };
    for (const NamedErrorRow& row : namedRows)
    {
        const std::string chunk = std::string("local ok, message = pcall(function() ") + row.call +
                                  " end) return ok and 'accepted' or tostring(message)";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << row.call << ": " << lua_tostring(L, -1);
        const std::string answer = lua_tostring(L, -1);
        lua_settop(L, 0);
        for (const char* part : row.named)
            EXPECT_NE(answer.find(part), std::string::npos) << row.call << " answered: " << answer;
    }
    // A tween whose object is destroyed before its next step is killed and logged once, and the
    // frame goes on (pool releases and scene changes destroy objects under running tweens): the
    // tween's setter reaches its object as the camera tweens do, through the wrapper, which
    // raises the managed null error once the object is gone.
    ASSERT_EQ(luaL_dostring(L, R"(
        wrongClass.tweened = VelmoraRuntime.PoolManager.Instance:Spawn(wrongClass.line.gameObject)
        wrongClass.framesAfter = 0
        VelmoraRuntime.Scheduler.AddFrameListener(function() wrongClass.framesAfter = wrongClass.framesAfter + 1 end))"), 0)
        << lua_tostring(L, -1);
    lua_getglobal(L, "wrongClass");
    lua_getfield(L, -1, "tweened");
    managed::Ref<managed::Object> tweenedWrapper(VelmoraLua::LuaStack::ToObject(L, -1));
    lua_settop(L, 0);
    ASSERT_TRUE(tweenedWrapper);
    DG::Tweening::DOTween::To([] { return 0.0f; },
                              [tweenedWrapper](float v) {
                                  ScriptingObjectToNativeOrThrow<GameObject>(tweenedWrapper.Get())
                                      ->GetTransform()
                                      .SetPosition(Vector3f(v, 0.0f, 0.0f));
                              },
                              1.0f, 2.0f);
    PlayerLoop();
    ASSERT_EQ(luaL_dostring(L, "VelmoraRuntime.PoolManager.Instance:Release(wrongClass.tweened, true)"), 0)
        << lua_tostring(L, -1);
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(tweenedWrapper.Get())));
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(PlayerLoop());
    EXPECT_NO_THROW(PlayerLoop());
    const std::string tweenLog = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(tweenLog, DG::Tweening::DOTween::kKilledLog), 1) << tweenLog;
    ASSERT_EQ(luaL_dostring(L, "return wrongClass.framesAfter"), 0);
    EXPECT_GE(lua_tonumber(L, -1), 3) << "the frames went on";
    lua_settop(L, 0);

    // A finalizer that raises, whatever allocation's collection step runs it (one in a compiled
    // loop of a frame listener, an explicit collection, one stored again through
    // debug.getmetatable), is reported with its
    // error and goes no further, and the frames go on: an error thrown out of a compiled trace
    // killed the client with SIGSEGV in the unwinder.
    ::testing::internal::CaptureStdout();
    const int gcRun = luaL_dostring(L, R"(
        local p = newproxy(true); getmetatable(p).__gc = function() error("boom in a proxy finalizer") end; p = nil
        local d = newproxy(true); getmetatable(d).__gc = function() end
        debug.getmetatable(d).__gc = function() error("boom in a finalizer stored through debug") end; d = nil
        assert(not pcall(require, "ffi"), "ffi is not open to scripts")
        collectgarbage()
        wrongClass.gcFrames = 0
        VelmoraRuntime.Scheduler.AddFrameListener(function()
            wrongClass.gcFrames = wrongClass.gcFrames + 1
            if wrongClass.gcFrames == 2 then
                local q = newproxy(true)
                getmetatable(q).__gc = function() error("boom in a compiled loop's collection") end
            end
            local t = {} for i = 1, 20000 do t[i] = tostring(i) .. 'x' end
        end)
        local plain = newproxy(false)
        return type(getmetatable(newproxy(true)).__gc) .. ' ' .. type(getmetatable(plain)))");
    const std::string gcSetUp = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    for (int i = 0; i < 20; ++i)
        PlayerLoop();
    const std::string gcLog = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(gcRun, 0) << gcSetUp;
    EXPECT_EQ(gcSetUp, "nil nil");
    ASSERT_EQ(luaL_dostring(L, "return wrongClass.gcFrames"), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 20) << gcLog.substr(0, 3000);
    lua_settop(L, 0);
    EXPECT_EQ(Count(gcLog, "A finalizer (__gc) raised; the error goes no further: "), 3) << gcLog.substr(0, 3000);
    for (const char* finalizer :
         {"boom in a proxy finalizer", "boom in a finalizer stored through debug", "boom in a compiled loop's collection"})
        EXPECT_EQ(Count(gcLog, finalizer), 1) << finalizer << "\n" << gcLog.substr(0, 3000);

    // Right values still pass beside them.
    ASSERT_EQ(luaL_dostring(L, R"(
        wrongClass.camera.clearFlags = QuarnEngine.CameraClearFlags.Depth
        wrongClass.camera.clearFlags = 1
        wrongClass.camera.depthTextureMode = 3
        wrongClass.line.positionCount = 2
        wrongClass.line:SetPosition(1, Vector3.New(1, 2, 3))
        assert(wrongClass.line:GetPosition(1).z == 3)
        wrongClass.camera.clearFlags = QuarnEngine.CameraClearFlags.Skybox)"), 0) << lua_tostring(L, -1);
    // A sweep one step aside of the rows above: every member of every class the bridge registers
    // is called, and every property read and set, with a string, a number, a table, a boolean, a
    // function, a coroutine and an object of another class, on the class table, on an object of
    // the class (from the scene, else added to a cube), and again one frame after such objects
    // were destroyed.
    // Nothing crashes, and every refusal names the member it was given to.
    ASSERT_EQ(luaL_dostring(L, R"(
        local sweep = {classes = {}}
        for name, cls in pairs(package.loaded) do
            local meta = type(cls) == "table" and getmetatable(cls)
            if type(meta) == "table" and rawget(meta, ".ref") then
                sweep.classes[#sweep.classes + 1] = {name = name, cls = cls, meta = meta}
            end
        end
        table.sort(sweep.classes, function(a, b) return a.name < b.name end)
        -- the scene's objects under the roots of the known ones
        function sweep.objects(roots)
            local all = {}
            local function walk(t)
                all[#all + 1] = t.gameObject
                for i = 0, t.childCount - 1 do walk(t:GetChild(i)) end
            end
            for _, r in ipairs(roots) do walk(r.transform) end
            return all
        end
        -- an object of each class found on those objects, else added to a cube of its own (kept
        -- in `hosts`)
        function sweep.instances(gameObjects, hosts)
            local byClass = {["QuarnEngine.GameObject"] = gameObjects[1], ["QuarnEngine.Object"] = gameObjects[1]}
            for _, c in ipairs(sweep.classes) do
                local ok, ty = pcall(vlua.typeof, c.cls)
                for _, g in ipairs(ok and ty and gameObjects or {}) do
                    local found, component = pcall(g.GetComponent, g, ty)
                    if found and component ~= nil then byClass[c.name] = component break end
                end
                if ok and ty and byClass[c.name] == nil then
                    local host = QuarnEngine.GameObject.CreatePrimitive(3)
                    hosts[#hosts + 1] = host
                    local added, component = pcall(VelmoraRuntime.LayerUtility.GetOrAddComponent, host, ty)
                    if added and component ~= nil then byClass[c.name] = component end
                end
            end
            return byClass
        end
        function sweep.run(byClass)
            local values = {"x", 1, {}, true, function() end, coroutine.create(function() end), wrongClass.camera}
            local calls, classes, unnamed = 0, 0, {}
            local function check(full, ok, message)
                calls = calls + 1
                message = tostring(message)
                if not ok and not message:find(full:match("[^.]+$"), 1, true) then
                    unnamed[#unnamed + 1] = full .. ": " .. message
                end
            end
            for _, c in ipairs(sweep.classes) do
                local self = byClass[c.name]
                classes = classes + (self ~= nil and 1 or 0)
                for key, f in pairs(c.meta) do
                    if type(key) == "string" and type(f) == "function" and not key:find("^__") then
                        local full = c.name .. "." .. key
                        for _, v in ipairs(values) do
                            check(full, pcall(f, v, v))
                            if self ~= nil then
                                check(full, pcall(f, self, v))
                                check(full, pcall(f, self, v, v))
                            end
                        end
                    end
                end
                for _, tag in ipairs({vlua.gettag, vlua.settag}) do
                    for key in pairs(rawget(c.meta, tag) or {}) do
                        local full = c.name .. "." .. key
                        for _, target in ipairs({c.cls, self}) do
                            if tag == vlua.gettag then
                                check(full, pcall(function() return target[key] end))
                            else
                                for _, v in ipairs(values) do check(full, pcall(function() target[key] = v end)) end
                            end
                        end
                    end
                end
            end
            return string.format("%d calls on %d classes, %d with an object\n", calls, #sweep.classes, classes) ..
                   table.concat(unnamed, "\n")
        end
        local roots = {}
        for _, o in ipairs({wrongClass.line, wrongClass.trail, wrongClass.camera}) do
            local t = o.transform
            while t.parent ~= nil do t = t.parent end
            roots[#roots + 1] = t.gameObject
        end
        wrongClass.sweep = sweep
        -- the destroyed ones: clones of the roots spawned from the pool, their objects taken now
        sweep.clones = {}
        for i, r in ipairs(roots) do sweep.clones[i] = VelmoraRuntime.PoolManager.Instance:Spawn(r) end
        sweep.dead = sweep.instances(sweep.objects(sweep.clones), sweep.clones)
        return sweep.run(sweep.instances(sweep.objects(roots), {})))"), 0) << lua_tostring(L, -1);
    const std::string liveSweep = lua_tostring(L, -1);
    lua_settop(L, 0);
    // Every class's chain of bases ends at a class that was opened: a bound class under an unbound
    // managed base (the game's behaviours under the managed behaviour class) otherwise ends in an
    // empty table and its objects lose the members of Behaviour, Component and Object.
    ASSERT_EQ(luaL_dostring(L, R"(
        local broken = {}
        for _, c in ipairs(wrongClass.sweep.classes) do
            local m = c.meta
            while getmetatable(m) ~= nil do m = getmetatable(m) end
            if rawget(m, ".name") == nil then broken[#broken + 1] = c.name end
        end
        return table.concat(broken, " "))"), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "") << "chain to an empty base";
    lua_settop(L, 0);
    EXPECT_EQ(liveSweep.find('\n'), liveSweep.size() - 1) << "members refusing without their name:\n" << liveSweep;
    for (int i = 1;; ++i)
    {
        lua_getglobal(L, "wrongClass");
        lua_getfield(L, -1, "sweep");
        lua_getfield(L, -1, "clones");
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1))
            break;
        auto* clone = static_cast<QuarnEngine::Object*>(VelmoraLua::LuaStack::ToObject(L, -1));
        ASSERT_NE(clone, nullptr);
        DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(clone)));
        lua_settop(L, 0);
    }
    lua_settop(L, 0);
    PlayerLoop();
    ASSERT_EQ(luaL_dostring(L, "return wrongClass.sweep.run(wrongClass.sweep.dead)"), 0) << lua_tostring(L, -1);
    const std::string deadSweep = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(deadSweep.find('\n'), deadSweep.size() - 1) << "members refusing without their name:\n" << deadSweep;
    PlayerLoop();

    EXPECT_EQ(NativeBinds(), 2);
    // The second bootstrap subscribed the same handler again: still called once.
    ::testing::internal::CaptureStdout();
    QuarnEngine::Application::CallLowMemory();
    const std::string lowMemoryLog = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(lowMemoryLog, "Main: memory release release"), 1) << lowMemoryLog;
    int companions = 0;
    {
        ObjectArray all(kMemTempAlloc);
        FindObjectsOfType(&TypeStorage::GameObject, all, false);
        // Instances only: the prefab the bootstrap refers to stays loaded with it.
        for (Object* o : all)
            companions += !o->IsPersistent() && std::string(o->GetName()) == gamenames::kCompanionObjectName;
    }
    EXPECT_EQ(companions, 1);

    EXPECT_TRUE(PlayerQuit(false));
    VelmoraGame::SetNativeWrapperBinder(nullptr);
    PlayerCleanupRuntime();
    pal::SetFolders(nullptr);
}
} // namespace bootstrapfullstart
