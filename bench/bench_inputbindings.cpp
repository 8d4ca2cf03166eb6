// Script input and text layout caching: Input.GetKeyDown and Input.GetTouch(0) through their
// managed members (cached internal call, argument checks, manager lookup, record copy) against
// the input manager's bit test and the touch module's record copy (target: at most 1.5x); a
// cached TextGenerator.Populate hit against one string compare plus a hand-written field
// compare of the settings (target: at most 2x). Both sides run in the same benchmark and the
// ratio is reported.
#include "bench/BenchPrograms.h"
#include <chrono>
#include "BenchPair.h"
#include "Classes/AppDelegateAccess.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/TouchInput.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/TextGenerator.h"
#include "platform/managed/Class.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace benchinputbindings
{
int g_Handle = 0;

void StandInInit(managed::Object* self)
{
    dynamic_cast<QuarnEngine::TextGenerator*>(self)->nativeGenerator = reinterpret_cast<intptr_t>(&g_Handle);
}
void StandInDispose(managed::Object*) {}
bool StandInPopulate(managed::Object*, managed::String*, managed::Object*, const QuarnEngine::Color*, int32_t, float,
                     float, int32_t, bool, bool, int32_t, int32_t, int32_t, int32_t, bool, int32_t, float, float,
                     float, float, bool, bool, uint32_t* error)
{
    *error = 0;
    return true;
}
bool StandInDynamic(managed::Object*)
{
    return true;
}

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterEventsApiClasses();
        QuarnEngine::RegisterInputApiClasses();
        QuarnEngine::RegisterTextGeneratorClasses();
        managed::OpenAssembly("QuarnEngine.dll");
        RegisterInputBindings();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::Init", &StandInInit);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::Dispose_cpp", &StandInDispose);
        RegisterTypedInternalCall("QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", &StandInPopulate);
        RegisterTypedInternalCall("QuarnEngine.Font::get_dynamic", &StandInDynamic);
        return true;
    }();
    (void)started;
}

template <typename F> double Seconds(F&& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest pass of each side: on a shared machine the other passes carry other programs' time.
struct Timing
{
    double managed = 1e30;
    double direct = 1e30;
    void Add(double m, double d)
    {
        managed = m < managed ? m : managed;
        direct = d < direct ? d : direct;
    }
};

void Report(benchmark::State& state, const Timing& t, int n, double target)
{
    state.counters["managed_ns"] = t.managed * 1e9 / double(n);
    state.counters["direct_ns"] = t.direct * 1e9 / double(n);
    BenchRatio(state, "ratio", t.managed / t.direct, target);
}

void BM_GetKeyDown(benchmark::State& state)
{
    Start();
    InputManager input(kMemDefault);
    SetManagerPtr(kInputManagerSlot, &input);
    input.SetKeyState(32, true);
    const int n = 2000000;
    Timing timing;
    for (auto _ : state)
    {
        int hits = 0;
        const double m = Seconds([&] {
            for (int i = 0; i < n; ++i)
                hits += QuarnEngine::Input::GetKeyDown(32 + (i & 1));
        });
        const double d = Seconds([&] {
            for (int i = 0; i < n; ++i)
                hits += input.GetKeyDown(32 + (i & 1));
        });
        benchmark::DoNotOptimize(hits);
        timing.Add(m, d);
    }
    Report(state, timing, n, 1.5);
    SetManagerPtr(kInputManagerSlot, nullptr);
}
BENCHMARK(BM_GetKeyDown)->Iterations(15)->Unit(benchmark::kMillisecond);

class BenchAppDelegate : public QuarnAppDelegate
{
public:
    explicit BenchAppDelegate(pal::View* view) : m_View(view) {}
    pal::View* MainView() const override { return m_View; }

private:
    pal::View* m_View;
};

void BM_GetTouch(benchmark::State& state)
{
    Start();
    pal::Window window(pal::MakeRect(0, 0, 400, 300));
    pal::View mainView(pal::MakeRect(0, 0, 400, 300));
    window.AddSubview(&mainView);
    BenchAppDelegate delegate(&mainView);
    SetQuarnAppDelegate(&delegate);
    SetScreenSize(800, 600);
    TouchInputHooks& hooks = GetTouchInputHooks();
    hooks.simulateMouse = [] {};
    hooks.pollGameControllers = [] {};
    hooks.clearAccelerationBuffer = [] {};
    InstallTouchHandler();
    StartTouchInput();
    pal::GetTouchTracker().FingerDown(1, window, pal::Point{100, 100}, 0.5, 1.0);
    UpdateTouchesForFrame();
    const int n = 2000000;
    Timing timing;
    for (auto _ : state)
    {
        float sum = 0;
        const double m = Seconds([&] {
            for (int i = 0; i < n; ++i)
                sum += QuarnEngine::Input::GetTouch(0).m_Position.x;
        });
        const double d = Seconds([&] {
            ::Touch touch;
            for (int i = 0; i < n; ++i)
            {
                GetTouch(0, touch);
                sum += touch.position.x;
            }
        });
        benchmark::DoNotOptimize(sum);
        timing.Add(m, d);
    }
    Report(state, timing, n, 1.5);
    pal::GetTouchTracker().CancelAll(0.0);
    pal::SetTouchHandler(nullptr);
    ResetTouchInput();
    ResetTouchInputHooks();
    SetQuarnAppDelegate(nullptr);
}
BENCHMARK(BM_GetTouch)->Iterations(15)->Unit(benchmark::kMillisecond);

// The hand-written test a cache hit is measured against: one ordinal string compare, then the
// settings' fields one by one.
bool HandWrittenHit(const managed::String* a, const managed::String* b, const QuarnEngine::TextGenerationSettings& x,
                    const QuarnEngine::TextGenerationSettings& y)
{
    using QuarnEngine::Mathf;
    if (!(a == b || (a != nullptr && a->Equals(b))))
        return false;
    return Mathf::Approximately(x.color.r, y.color.r) && Mathf::Approximately(x.color.g, y.color.g) &&
           Mathf::Approximately(x.color.b, y.color.b) && Mathf::Approximately(x.color.a, y.color.a) &&
           x.fontSize == y.fontSize && Mathf::Approximately(x.scaleFactor, y.scaleFactor) &&
           x.bestFitMinSize == y.bestFitMinSize && x.bestFitMaxSize == y.bestFitMaxSize &&
           Mathf::Approximately(x.lineSpacing, y.lineSpacing) && x.fontStyle == y.fontStyle && x.anchor == y.anchor &&
           x.richText == y.richText && x.layoutFlagA == y.layoutFlagA && x.bestFit == y.bestFit &&
           x.updateBounds == y.updateBounds && x.horizontalOverflow == y.horizontalOverflow &&
           x.verticalOverflow == y.verticalOverflow && Mathf::Approximately(x.extents.x, y.extents.x) &&
           Mathf::Approximately(x.extents.y, y.extents.y) && Mathf::Approximately(x.pivot.x, y.pivot.x) &&
           Mathf::Approximately(x.pivot.y, y.pivot.y) && x.font.Get() == y.font.Get();
}

void BM_TextGeneratorCachedPopulate(benchmark::State& state)
{
    Start();
    managed::Ref<QuarnEngine::Font> font = managed::New<QuarnEngine::Font>();
    font->m_CachedPtr = &g_Handle;
    QuarnEngine::TextGenerationSettings settings;
    settings.font = font;
    settings.color = QuarnEngine::Color(1.0f, 1.0f, 1.0f, 1.0f);
    settings.fontSize = 14;
    settings.scaleFactor = 1.0f;
    settings.lineSpacing = 1.0f;
    settings.extents = QuarnEngine::Vector2(320.0f, 40.0f);
    settings.pivot = QuarnEngine::Vector2(0.5f, 0.5f);
    managed::Ref<QuarnEngine::TextGenerator> generator = QuarnEngine::TextGenerator::New();
    managed::Ref<managed::String> first = managed::String::NewUTF8("Level 12: the tower of the north wind");
    managed::Ref<managed::String> again = managed::String::NewUTF8("Level 12: the tower of the north wind");
    generator->Populate(first.Get(), settings);
    const QuarnEngine::TextGenerationSettings kept = settings;
    const int n = 1000000;
    Timing timing;
    for (auto _ : state)
    {
        int hits = 0;
        const double m = Seconds([&] {
            for (int i = 0; i < n; ++i)
                hits += generator->Populate(again.Get(), settings);
        });
        const double d = Seconds([&] {
            for (int i = 0; i < n; ++i)
                hits += HandWrittenHit(again.Get(), first.Get(), settings, kept);
        });
        benchmark::DoNotOptimize(hits);
        timing.Add(m, d);
    }
    Report(state, timing, n, 2.0);
}
BENCHMARK(BM_TextGeneratorCachedPopulate)->Iterations(15)->Unit(benchmark::kMillisecond);
} // namespace benchinputbindings

BENCHMARK_MAIN();
