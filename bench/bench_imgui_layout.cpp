// The automatic layout's controls: one GUI pass pair (the layout event, then a pointer-move
// event) of 250 labels and 250 buttons through GUILayout.Label / GUILayout.Button against the
// same controls placed with GUILayoutUtility.GetRect and drawn through GUI.Label / GUI.Button
// directly, the work a careful caller writes without the facade. No device: neither event
// draws, so both sides time the layout records, the control ids and the controls' event
// handling. Both run in the same process and the ratio is reported.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/core/threads/Thread.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/GUIState.h"
#include "engine/imgui/IMGUIManagedHooks.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/imgui/bindings/IMGUIBindings.h"
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Runtime.h"

namespace bench_imgui_layout
{
const int kControls = 500;

QuarnEngine::Vector2 BenchScreen()
{
    return QuarnEngine::Vector2{1024, 768};
}

struct Scene
{
    bool ok = false;
    managed::Ref<QuarnEngine::GUIStyle> label, button;
    managed::Ref<QuarnEngine::GUIContent> content;
    ControlIdList list;
};

Scene& Get()
{
    static Scene s;
    static bool built = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        RegisterIMGUIScriptingCalls();
        QuarnEngine::RegisterQuarnEngineApiClasses();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        InitializeIMGUIModule();
        QuarnEngine::InstallIMGUIManagedHooks();
        QuarnEngine::GUILayoutUtility::screenSizeSource = &BenchScreen;
        s.label = managed::New<QuarnEngine::GUIStyle>();
        s.label->set_fixedHeight(20);
        s.button = managed::New<QuarnEngine::GUIStyle>();
        s.button->set_fixedHeight(24);
        s.content = managed::New<QuarnEngine::GUIContent>(managed::String::NewUTF8("item").Get());
        s.ok = true;
        return true;
    }();
    (void)built;
    return s;
}

// One pass of the event type on display 0, the body between the behaviour GUI's begin and end.
template <typename Body>
void Pass(Scene& s, int32_t type, Body&& body)
{
    QuarnEngine::Event::Internal_MakeMasterEventCurrent(0);
    DisplayGUIState& state = GetGUIState(0);
    state.currentEvent->type = type;
    state.currentEvent->mousePosition = Vector2f(-10, -10);
    if (!PushGUIDisplay(0))
        return;
    state.clip.BeginClipFrame(state);
    BeginBehaviourGUI(state, &s.list);
    QuarnEngine::GUILayoutUtility::Begin(4242);
    body();
    if (type == 8)
        QuarnEngine::GUILayoutUtility::LayoutPass();
    EndBehaviourGUI(state);
    state.clip.EndClipFrame(state);
    PopGUIDisplay();
}

void ThroughGUILayout(Scene& s)
{
    for (int i = 0; i < kControls; ++i)
    {
        if (i % 2 == 0)
            QuarnEngine::GUILayout::Label(s.content.Get(), s.label.Get(), nullptr);
        else
            (void)QuarnEngine::GUILayout::Button(s.content.Get(), s.button.Get(), nullptr);
    }
}

void ThroughGetRect(Scene& s)
{
    using QuarnEngine::GUILayoutUtility;
    for (int i = 0; i < kControls; ++i)
    {
        if (i % 2 == 0)
            QuarnEngine::GUI::Label(GUILayoutUtility::GetRect(s.content.Get(), s.label.Get(), nullptr), s.content.Get(),
                                    s.label.Get());
        else
            (void)QuarnEngine::GUI::Button(GUILayoutUtility::GetRect(s.content.Get(), s.button.Get(), nullptr),
                                           s.content.Get(), s.button.Get());
    }
}

void BM_GUILayoutVsGetRectAndGUIControls(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok)
    {
        state.SkipWithError("no managed GUI");
        return;
    }
    double layout = 0, direct = 0;
    for (auto _ : state)
    {
        auto a = std::chrono::steady_clock::now();
        Pass(s, 8, [&] { ThroughGUILayout(s); });
        Pass(s, 2, [&] { ThroughGUILayout(s); });
        auto b = std::chrono::steady_clock::now();
        Pass(s, 8, [&] { ThroughGetRect(s); });
        Pass(s, 2, [&] { ThroughGetRect(s); });
        auto c = std::chrono::steady_clock::now();
        layout += std::chrono::duration<double>(b - a).count();
        direct += std::chrono::duration<double>(c - b).count();
    }
    state.counters["guilayout_ms"] = 1000.0 * layout / double(state.iterations());
    state.counters["getrect_ms"] = 1000.0 * direct / double(state.iterations());
    state.counters["ratio"] = direct > 0 ? layout / direct : 0.0;
}
BENCHMARK(BM_GUILayoutVsGetRectAndGUIControls)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace bench_imgui_layout

BENCHMARK_MAIN();
