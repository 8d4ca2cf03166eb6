// The automatic layout's controls: one GUI pass pair (the layout event, then a pointer-move
// event) of 250 labels and 250 buttons through GUILayout.Label / GUILayout.Button against the
// same controls placed with GUILayoutUtility.GetRect and drawn through GUI.Label / GUI.Button
// directly, the work a careful caller writes without the facade. No device: neither event
// draws, so both sides time the layout records, the control ids and the controls' event
// handling. Both run in the same process and the ratio is reported.
//
// The layout utility's own frame: one behaviour records 50 horizontal groups of 10 GetRect
// requests (a label style with a real font, so each request measures its text) inside a vertical
// group, lays them out and reads the 500 rectangles back in a repaint pass, against a hand loop
// that measures the same contents with GUIStyle.CalcSize and stacks them into the same
// rectangles (checked equal before timing); the two alternate (BenchPair.h), "ratio" is the
// layout's time over the hand loop's.
#include "bench/BenchPrograms.h"

#include "BenchPair.h"
#include "BenchSkip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/imgui/GUIStyle.h"
#include "engine/object/ClassTypes.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/layout/TextRenderingModule.h"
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
const int kMostControls = 4 * kControls;
const int kRows = 50;
const int kPerRow = 10;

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
    // The label style of the layout-utility case (a dynamic font, the default skin's paddings and
    // margins, no horizontal stretch so that a row keeps its measured widths) and its contents.
    bool fontOk = false;
    managed::Ref<QuarnEngine::GUIStyle> fontLabel;
    std::vector<managed::Ref<QuarnEngine::GUIContent>> labels;
};

// A dynamic font over the packaged sans face; null when the face is not installed.
TextRendering::Font* MakeFont()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return nullptr;
    auto* font = static_cast<TextRendering::Font*>(Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    font->SetFontSize(12);
    font->Impl().m_ConvertCase = -2;
    auto* glyphs = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    glyphs->Reset();
    font->SetTexture(PPtr<Texture>(glyphs));
    font->Impl().m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    font->Impl().m_FontNames.push_back(core::string("Bench Sans"));
    font->PostLoad(kDidLoadFromDisk);
    return font;
}

Scene& Get()
{
    static Scene s;
    static bool built = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        // The memory manager started as the player starts it: managed objects then come from
        // the client's allocators (with the manager idle they come from its fallback heap, where
        // every free searches all allocators and every block-size query takes two locks).
        GetMemoryManager().InitializeMainThread();
        InitializeObjectModelRuntime();
        RegisterTextureClasses();
        TextRendering::RegisterFontClass();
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
        TextRendering::InitializeTextRenderingModule();
        if (TextRendering::Font* font = MakeFont())
        {
            s.fontLabel = managed::New<QuarnEngine::GUIStyle>();
            ::GUIStyle& native = *static_cast<::GUIStyle*>(s.fontLabel->m_Ptr);
            native.font = font->GetInstanceID();
            native.fontSize = 12;
            native.padding = ::RectOffset{6, 6, 3, 3};
            native.margin = ::RectOffset{4, 4, 4, 4};
            native.stretchWidth = false;
            for (int i = 0; i < kMostControls; ++i)
                s.labels.push_back(managed::New<QuarnEngine::GUIContent>(
                    managed::String::NewUTF8(("Label " + std::to_string(i)).c_str()).Get()));
            s.fontOk = true;
        }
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

void ThroughGUILayout(Scene& s, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (i % 2 == 0)
            QuarnEngine::GUILayout::Label(s.content.Get(), s.label.Get(), nullptr);
        else
            (void)QuarnEngine::GUILayout::Button(s.content.Get(), s.button.Get(), nullptr);
    }
}

void ThroughGetRect(Scene& s, int count)
{
    using QuarnEngine::GUILayoutUtility;
    for (int i = 0; i < count; ++i)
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
    const int count = int(state.range(0));
    double layout = 0, direct = 0;
    for (auto _ : state)
    {
        auto a = std::chrono::steady_clock::now();
        Pass(s, 8, [&] { ThroughGUILayout(s, count); });
        Pass(s, 2, [&] { ThroughGUILayout(s, count); });
        auto b = std::chrono::steady_clock::now();
        Pass(s, 8, [&] { ThroughGetRect(s, count); });
        Pass(s, 2, [&] { ThroughGetRect(s, count); });
        auto c = std::chrono::steady_clock::now();
        layout += std::chrono::duration<double>(b - a).count();
        direct += std::chrono::duration<double>(c - b).count();
    }
    state.counters["guilayout_ms"] = 1000.0 * layout / double(state.iterations());
    state.counters["getrect_ms"] = 1000.0 * direct / double(state.iterations());
    BenchRatio(state, "ratio", direct > 0 ? layout / direct : 0.0, 1.2);
    BenchWorkSize(state, double(count));
}
// 500, 125 and 2,000 controls.
BENCHMARK(BM_GUILayoutVsGetRectAndGUIControls)
    ->Arg(kControls)
    ->Arg(kControls / 4)
    ->Arg(kMostControls)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The behaviour's GUI code: 50 horizontal groups of 10 label requests inside a vertical group;
// `out` (when given) receives the rectangles the requests return.
void RecordRows(Scene& s, int rows, std::vector<QuarnEngine::Rect>* out)
{
    using QuarnEngine::GUILayout;
    using QuarnEngine::GUILayoutUtility;
    GUILayout::BeginVertical(nullptr);
    for (int r = 0; r < rows; ++r)
    {
        GUILayout::BeginHorizontal(nullptr);
        for (int c = 0; c < kPerRow; ++c)
        {
            const QuarnEngine::Rect rect = GUILayoutUtility::GetRect(s.labels[size_t(r * kPerRow + c)].Get(),
                                                                     s.fontLabel.Get(), nullptr);
            if (out != nullptr)
                out->push_back(rect);
        }
        GUILayout::EndHorizontal();
    }
    GUILayout::EndVertical();
}

// The careful hand loop: measure each content, place the row left to right with the style's
// margins collapsed between neighbours, rows top to bottom the same way; positions and sizes are
// rounded half to even, as the layout rounds them.
void HandLoop(Scene& s, int rows, std::vector<QuarnEngine::Rect>& out)
{
    out.clear();
    const ::GUIStyle& native = *static_cast<const ::GUIStyle*>(s.fontLabel->m_Ptr);
    const float gapX = float(std::max(native.margin.left, native.margin.right));
    const float gapY = float(std::max(native.margin.top, native.margin.bottom));
    float y = 0;
    for (int r = 0; r < rows; ++r)
    {
        float x = 0, rowHeight = 0;
        for (int c = 0; c < kPerRow; ++c)
        {
            const QuarnEngine::Vector2 size = s.fontLabel->CalcSize(s.labels[size_t(r * kPerRow + c)].Get());
            out.push_back(QuarnEngine::Rect(std::nearbyint(x), std::nearbyint(y), std::nearbyint(size.x),
                                            std::nearbyint(size.y)));
            x += size.x + gapX;
            rowHeight = std::max(rowHeight, size.y);
        }
        y += rowHeight + gapY;
    }
}

bool SameRects(const std::vector<QuarnEngine::Rect>& a, const std::vector<QuarnEngine::Rect>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].m_XMin != b[i].m_XMin || a[i].m_YMin != b[i].m_YMin || a[i].m_Width != b[i].m_Width ||
            a[i].m_Height != b[i].m_Height)
            return false;
    return true;
}

float SumOf(const std::vector<QuarnEngine::Rect>& rects)
{
    float sum = 0;
    for (const QuarnEngine::Rect& r : rects)
        sum += r.m_XMin + r.m_YMin + r.m_Width + r.m_Height;
    return sum;
}

void BM_GetRectRowsVsCalcSizeLoop(benchmark::State& state)
{
    Scene& s = Get();
    if (!s.ok || !s.fontOk)
    {
        if (s.ok)
            BenchSkip(state, "no font file");
        else
            state.SkipWithError("no managed GUI");
        return;
    }
    const int rows = int(state.range(0)) / kPerRow;
    std::vector<QuarnEngine::Rect> laidOut, byHand;
    laidOut.reserve(size_t(rows * kPerRow));
    byHand.reserve(size_t(rows * kPerRow));
    // One frame each way first: the text cache warms and the two sides must agree.
    Pass(s, 8, [&] { RecordRows(s, rows, nullptr); });
    Pass(s, 7, [&] { RecordRows(s, rows, &laidOut); });
    HandLoop(s, rows, byHand);
    if (!SameRects(laidOut, byHand))
    {
        for (size_t i = 0; i < std::min(laidOut.size(), byHand.size()); ++i)
            if (!SameRects({laidOut[i]}, {byHand[i]}))
            {
                std::fprintf(stderr, "rectangle %zu: layout (%g %g %g %g), hand loop (%g %g %g %g)\n", i,
                             laidOut[i].m_XMin, laidOut[i].m_YMin, laidOut[i].m_Width, laidOut[i].m_Height,
                             byHand[i].m_XMin, byHand[i].m_YMin, byHand[i].m_Width, byHand[i].m_Height);
                break;
            }
        state.SkipWithError("the hand loop's rectangles differ from the layout's");
        return;
    }
    float sink = 0;
    BenchPair(
        state, 2.0, [] {},
        [&] {
            laidOut.clear();
            Pass(s, 8, [&] { RecordRows(s, rows, nullptr); });
            Pass(s, 7, [&] { RecordRows(s, rows, &laidOut); });
            sink += SumOf(laidOut);
        },
        [&] {
            HandLoop(s, rows, byHand);
            sink += SumOf(byHand);
        });
    benchmark::DoNotOptimize(sink);
    BenchWorkSize(state, double(rows * kPerRow));
}
// 500, 120 and 2,000 labels: 50, 12 and 200 rows of 10.
BENCHMARK(BM_GetRectRowsVsCalcSizeLoop)
    ->Arg(kRows * kPerRow)
    ->Arg(12 * kPerRow)
    ->Arg(kRows * kPerRow * 4)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->UseManualTime();
} // namespace bench_imgui_layout

BENCHMARK_MAIN();
