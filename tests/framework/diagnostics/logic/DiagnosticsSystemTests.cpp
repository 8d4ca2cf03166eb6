// The DiagnosticsSystem component through the player loop and headless GUI passes: awake and
// start in a debug and a release build, the hot key opening the bench, the unseen error cleared
// once it is open, the scaled matrix in landscape and portrait, the twenty styles, the close
// button through queued mouse events, and the instance kept when an older component goes.
#include <gtest/gtest.h>
#include <string>
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ManagedScript.h"
#include "framework/diagnostics/DiagnosticsGUI.h"
#include "framework/diagnostics/DiagnosticsSystem.h"
#include "tests/engine/imgui/scripting/IMGUITestSupport.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"
#include "tests/framework/diagnostics/logic/DiagnosticsTestSupport.h"

namespace diagsystem_tests
{
using namespace VelmoraRuntime;
using diagtest::F;
using QuarnEngine::GUI;

// A page that records the GUI matrix it is drawn under.
class ProbePage : public DiagnosticsPanel
{
public:
    float sx = 0, sy = 0;
    int32_t draws = 0;
    managed::Ref<managed::String> Name() override { return DiagText("Probe"); }
    void Draw() override
    {
        const QuarnEngine::Matrix4x4 m = GUI::get_matrix();
        sx = m.m00;
        sy = m.m11;
        ++draws;
    }
};

class DiagnosticsSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        static bool registered = [] {
            CreateManagedScriptForClass(RegisterDiagnosticsSystemClass());
            return true;
        }();
        (void)registered;
        QuarnEngine::InstallIMGUIManagedHooks();
        QuarnEngine::GUILayoutUtility::screenSizeSource = [] {
            return QuarnEngine::Vector2{float(F().width), float(F().height)};
        };
        diagtest::InstallFake();
        GetDiagnosticsEngine().dontDestroyOnLoad = [](QuarnEngine::Object*) { F().calls.push_back("keep"); };
        GetDiagnosticsEngine().destroy = [](QuarnEngine::Object* o) {
            F().calls.push_back("destroy");
            EngineDiagnosticsCalls().destroy(o);
        };
        GetDiagnosticsEngine().listenToLog = [](LogCapture*) { F().calls.push_back("listen"); };
        skin = diagtest::MakeSkin(made);
        DiagnosticsGUI::ResetStyles();
        s_Skin = skin;
        GetDiagnosticsEngine().skin = [] { return s_Skin.Get(); };
    }
    void TearDown() override
    {
        s_Skin = nullptr;
        QuarnEngine::GUILayoutUtility::screenSizeSource = nullptr;
        DiagnosticsGUI::ResetStyles();
        QuarnEngine::ControlStateCache::Clear();
        QuarnEngine::GUISkin::ResetStatics();
        for (int32_t id : made)
            if (::Object* native = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(native, true);
        GetIMGUIManagedHooks() = IMGUIManagedHooks();
        QuarnEngine::GetGUILayoutHooks() = QuarnEngine::GUILayoutHooks();
        diagtest::RestoreEngine();
    }
    // A game object with the component, fields set by `setup` before it awakes.
    template <typename S>
    DiagnosticsSystem& Add(S setup, GameObject** out = nullptr)
    {
        GameObject* go = gui.world.MakeGameObject("Diagnostics");
        ::ManagedBehaviour* b = gui.world.AddScript(*go, DiagnosticsSystem::StaticClass());
        DiagnosticsSystem* d = static_cast<DiagnosticsSystem*>(static_cast<managed::Object*>(b->GetInstance()));
        setup(*d);
        go->Activate();
        if (out != nullptr)
            *out = go;
        return *d;
    }
    static inline managed::Ref<QuarnEngine::GUISkin> s_Skin;
    managed::Ref<QuarnEngine::GUISkin> skin;
    std::vector<int32_t> made;
    imguitest::IMGUIWorld gui;
};

TEST_F(DiagnosticsSystemTest, DebugBuildAwakesStartsAndTheHotKeyOpensTheBench)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.hotspot->SetHotKeys({282}); });
    EXPECT_EQ(DiagnosticsSystem::get_Instance(), &d);
    ASSERT_EQ(F().calls.size(), 2u);
    EXPECT_EQ(F().calls[0], "keep") << "persistent by default";
    EXPECT_EQ(d.fpsConfig->timeLeft, d.fpsConfig->updateInterval) << "reset on awake";
    EXPECT_EQ(F().calls[1], "listen") << "the capture started";
    gui.world.Frame();
    ASSERT_EQ(d.docks.entries.size(), 3u);
    EXPECT_EQ(d.docks.entries[1].item, static_cast<DockItem*>(d.fpsConfig.Get()));
    ASSERT_EQ(d.bench.pages.size(), 4u);
    EXPECT_EQ(d.bench.pages[3], static_cast<DiagnosticsPanel*>(d.logConfig.Get()));
    EXPECT_FALSE(d.benchVisible);
    EXPECT_EQ(d.fpsConfig->frames, 1) << "measured every frame";
    F().keysDown = {282};
    gui.world.Frame();
    EXPECT_TRUE(d.benchVisible);
}

TEST_F(DiagnosticsSystemTest, ReleaseBuildDestroysItsGameObjectUnlessToldOtherwise)
{
    F().debugBuild = false;
    GameObject* go = nullptr;
    Add([](DiagnosticsSystem&) {}, &go);
    const int32_t id = go->GetInstanceID();
    gui.world.Frame();
    EXPECT_EQ(F().calls, std::vector<std::string>{"destroy"}) << "nothing else once destroyed";
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr) << "gone after the first frame";
    EXPECT_EQ(DiagnosticsSystem::get_Instance(), nullptr);

    DiagnosticsSystem& kept = Add([](DiagnosticsSystem& s) {
        s.destroyOnRelease = false;
        s.persistent = false;
    });
    gui.world.Frame();
    EXPECT_EQ(DiagnosticsSystem::get_Instance(), &kept);
    EXPECT_EQ(kept.bench.pages.size(), 4u);
}

TEST_F(DiagnosticsSystemTest, AnUnseenErrorIsClearedOnTheUpdateAfterTheBenchOpens)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.hotspot->SetHotKeys({282}); });
    gui.world.Frame();
    d.logConfig->Append(0, u"broken", u"");
    gui.world.Frame();
    EXPECT_TRUE(d.logConfig->hasUnseenError) << "kept while the bench is closed";
    F().keysDown = {282};
    gui.world.Frame();
    EXPECT_FALSE(d.logConfig->hasUnseenError);
}

TEST_F(DiagnosticsSystemTest, TheBenchIsDrawnInAVirtualCanvasThatFollowsTheScreensOrientation)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.benchVisible = true; });
    gui.world.Frame();
    ProbePage probe;
    d.bench.AddPage(&probe);
    d.bench.selected = 4;
    struct Case
    {
        int32_t w, h;
        float sx, sy;
    };
    for (const Case c : {Case{1000, 1000, 1000.0f / 1280, 1000.0f / 768}, Case{600, 1000, 600.0f / 768, 1000.0f / 1280}})
    {
        F().width = c.w;
        F().height = c.h;
        RepaintDisplay(0);
        EXPECT_FLOAT_EQ(probe.sx, c.sx) << c.w;
        EXPECT_FLOAT_EQ(probe.sy, c.sy) << c.w;
    }
    EXPECT_EQ(d.bench.selected, 4) << "the added page keeps its selection";
    EXPECT_EQ(d.bench.names->GetLength(), 5) << "names rebuilt after the add";
    EXPECT_FLOAT_EQ(GUI::get_matrix().m00, 1.0f) << "the matrix is restored after the bench";
}

TEST_F(DiagnosticsSystemTest, TheTwentyStylesAreCopiedFromTheCurrentSkin)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.benchVisible = true; });
    gui.world.Frame();
    RepaintDisplay(0);
    for (int32_t i = 0; i < DiagnosticsGUI::kStyleCount; ++i)
        ASSERT_NE(DiagnosticsGUI::GetStyle(i), nullptr) << i;
    typedef DiagnosticsGUI G;
    auto padding = [](QuarnEngine::GUIStyle* s) { return *static_cast<::RectOffset*>(s->get_padding()->m_Ptr); };
    auto margin = [](QuarnEngine::GUIStyle* s) { return *static_cast<::RectOffset*>(s->get_margin()->m_Ptr); };
    EXPECT_EQ(padding(G::GetStyle(G::kWindow)).left, 0);
    EXPECT_EQ(margin(G::GetStyle(G::kTitleBar)).bottom, 10);
    EXPECT_EQ(padding(G::GetStyle(G::kTitleBar)).top, 5);
    EXPECT_EQ(G::GetStyle(G::kTitleText)->get_fontSize(), 16);
    EXPECT_EQ(G::GetStyle(G::kTitleText)->get_alignment(), 4);
    EXPECT_EQ(G::GetStyle(G::kCloseButton)->get_fixedWidth(), 22.0f);
    EXPECT_EQ(margin(G::GetStyle(G::kIconChoice)).left, 5);
    EXPECT_EQ(G::GetStyle(G::kIcon)->get_fixedHeight(), 16.0f);
    EXPECT_EQ(G::GetStyle(G::kSmallRight)->get_alignment(), 5);
    // Copies: the skin's own label keeps its margin of 2 and its name.
    EXPECT_EQ(margin(skin->get_label()).left, 2);
    EXPECT_EQ(margin(G::GetStyle(G::kChartBar)).left, 2);
    EXPECT_EQ(margin(G::GetStyle(G::kBarLight)).left, 0);
    EXPECT_EQ(G::GetStyle(G::kHeading)->get_fontStyle(), 1);
    EXPECT_EQ(G::GetStyle(G::kSliderTrack)->get_fixedHeight(), 12.0f) << "copied from the skin's slider";
    (void)d;
}

TEST_F(DiagnosticsSystemTest, EveryPageDrawsInARepaintAndTheCloseButtonClosesTheBench)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.benchVisible = true; });
    gui.world.Frame();
    d.logConfig->Append(2, u"a warning", u"trace");
    d.fpsConfig->Tick(2.0f);
    for (int32_t page = 0; page < 4; ++page)
    {
        d.bench.selected = page;
        RepaintDisplay(0);
        EXPECT_TRUE(d.benchVisible) << page;
    }
    // The close button sits at the title bar's right end: x 50 + 1180 less its margin and width,
    // y 50 below the bar's top padding of 5 and the button's margin of 2 (screen 1280 x 768: scale 1).
    auto mouse = [](int32_t type, float x, float y) {
        GUIEventRecord e(0);
        e.type = type;
        e.mousePosition = Vector2f(x, y);
        e.button = 0;
        e.clickCount = 1;
        return e;
    };
    GetGUIEventQueue().Push(mouse(0, 1190, 66));
    GetGUIEventQueue().Push(mouse(1, 1190, 66));
    ProcessQueuedInput();
    EXPECT_TRUE(d.benchVisible) << "left of the button";
    GetGUIEventQueue().Push(mouse(0, 1217, 66));
    GetGUIEventQueue().Push(mouse(1, 1217, 66));
    ProcessQueuedInput();
    EXPECT_FALSE(d.benchVisible);
}

// Each repaint of the open bench, on every page, leaves no temporaries behind (the strings its
// reads and the GUI's controls hand out): nothing else gives them back until a scene unloads,
// so an open bench kept some kilobytes a frame.
TEST_F(DiagnosticsSystemTest, RepaintingTheOpenBenchKeepsNoTemporaries)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) { s.benchVisible = true; });
    gui.world.Frame();
    for (int32_t page = 0; page < 4; ++page)
    {
        d.bench.selected = page;
        RepaintDisplay(0);
        const size_t before = managed::GetLocalObjectCount();
        for (int32_t i = 0; i < 5; ++i)
        {
            RepaintDisplay(0);
            gui.world.Frame();
        }
        EXPECT_EQ(managed::GetLocalObjectCount(), before) << "page " << page;
        EXPECT_TRUE(d.benchVisible) << page;
    }
}

TEST_F(DiagnosticsSystemTest, DestroyingAnOlderComponentKeepsTheLiveInstance)
{
    GameObject* older = nullptr;
    Add([](DiagnosticsSystem& s) { s.persistent = false; }, &older);
    DiagnosticsSystem& newer = Add([](DiagnosticsSystem& s) { s.persistent = false; });
    EXPECT_EQ(DiagnosticsSystem::get_Instance(), &newer);
    DestroyObjectImmediate(older, true);
    EXPECT_EQ(DiagnosticsSystem::get_Instance(), &newer);
}
TEST_F(DiagnosticsSystemTest, ASecondPersistentInstanceGoesAndTheFirstKeepsDrawing)
{
    // The game's restart loads the scene that made the first (kept across loads) once more.
    GameObject* first = nullptr;
    DiagnosticsSystem& kept = Add([](DiagnosticsSystem&) {}, &first);
    gui.world.Frame();
    for (int restart = 0; restart < 2; ++restart)
    {
        SCOPED_TRACE(restart);
        F().calls.clear();
        GameObject* again = nullptr;
        // Held: its fields are read after its object went.
        managed::Ref<DiagnosticsSystem> copy(&Add([](DiagnosticsSystem&) {}, &again));
        const int32_t id = again->GetInstanceID();
        EXPECT_EQ(F().calls, std::vector<std::string>{"destroy"}) << "neither kept nor listening";
        EXPECT_EQ(DiagnosticsSystem::get_Instance(), &kept);
        gui.world.Frame();
        EXPECT_TRUE(copy->docks.entries.empty()) << "no read-outs of its own";
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr) << "gone after the frame";
        EXPECT_EQ(DiagnosticsSystem::get_Instance(), &kept);
        EXPECT_EQ(kept.docks.entries.size(), 3u);
    }
    EXPECT_NE(FindObjectInInstanceIDMap(first->GetInstanceID()), nullptr);
}
// The corner memory read-out follows the engine's memory: once the figures move (in the MiB it
// shows) its text is made anew at the next interval's end, and while they stay it is left alone.
TEST_F(DiagnosticsSystemTest, TheMemoryReadOutFollowsTheEnginesFigures)
{
    F().allocated = 24 * 1048576;
    F().reserved = 28 * 1048576;
    F().heapUsed = 1048576;
    F().heapSize = 2 * 1048576;
    F().unscaledDelta = 0.1f;
    // The other read-outs hidden, the frame rate's never measured: only the memory's can change.
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) {
        s.genericConfig->dockAnchor = 0;
        s.fpsConfig->dockAnchor = 0;
        s.fpsConfig->updateInterval = 1e6f;
        s.memoryConfig->dockAnchor = 1;
    });
    gui.world.Frame();
    RepaintDisplay(0);
    auto corner = [&] {
        const std::u16string& text = d.docks.corners[0];
        return diagtest::Utf8(managed::String::NewUTF16(text.data(), int32_t(text.size())).Get());
    };
    EXPECT_EQ(corner(), "<size=12>Total: 24 / 28 MiB\nScript heap: 1 / 2 MiB\n</size>");
    const int32_t rebuilds = d.docks.rebuilds;
    for (int i = 0; i < 10; ++i)
    {
        gui.world.Frame();
        RepaintDisplay(0);
    }
    EXPECT_EQ(d.docks.rebuilds, rebuilds) << "figures that stay leave the text alone";
    F().allocated = 26 * 1048576 + 5;
    F().heapUsed = 3 * 1048576;
    F().heapSize = 4 * 1048576;
    gui.world.Frame();
    RepaintDisplay(0);
    // Within one interval (0.5 s of 0.1 s frames) the figures are read again.
    for (int i = 0; i < 6 && corner().find("26") == std::string::npos; ++i)
    {
        gui.world.Frame();
        RepaintDisplay(0);
    }
    EXPECT_EQ(corner(), "<size=12>Total: 26 / 28 MiB\nScript heap: 3 / 4 MiB\n</size>");
    EXPECT_EQ(d.docks.rebuilds, rebuilds + 1);
}
// Docked in a corner, the System read-out says the display's and the screen's size of the
// moment: a resize and a rotation make it anew (and only they: frames that change nothing leave
// it alone).
TEST_F(DiagnosticsSystemTest, TheSystemReadOutFollowsAResizeAndARotation)
{
    DiagnosticsSystem& d = Add([](DiagnosticsSystem& s) {
        s.genericConfig->dockAnchor = 1;
        s.genericConfig->showProcessor = s.genericConfig->showGraphics = s.genericConfig->showMemory = false;
        s.fpsConfig->dockAnchor = 0;
        s.memoryConfig->dockAnchor = 0;
    });
    auto corner = [&] {
        const std::u16string& text = d.docks.corners[0];
        return diagtest::Utf8(managed::String::NewUTF16(text.data(), int32_t(text.size())).Get());
    };
    gui.world.Frame();
    RepaintDisplay(0);
    EXPECT_NE(corner().find("Display: 1280x768@"), std::string::npos) << corner();
    EXPECT_NE(corner().find("Screen: 1280x768 "), std::string::npos) << corner();
    const int32_t rebuilds = d.docks.rebuilds;
    gui.world.Frame();
    RepaintDisplay(0);
    EXPECT_EQ(d.docks.rebuilds, rebuilds) << "a frame of the same size leaves the text alone";
    const struct
    {
        const char* what;
        int32_t width, height;
    } steps[] = {{"resized to 480 x 320", 480, 320}, {"rotated", 320, 480}, {"back", 1280, 768}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        F().width = F().displayWidth = step.width;
        F().height = F().displayHeight = step.height;
        gui.world.Frame();
        RepaintDisplay(0);
        const std::string size = std::to_string(step.width) + "x" + std::to_string(step.height);
        EXPECT_NE(corner().find("Display: " + size + "@"), std::string::npos) << corner();
        EXPECT_NE(corner().find("Screen: " + size + " "), std::string::npos) << corner();
    }
}
} // namespace diagsystem_tests
