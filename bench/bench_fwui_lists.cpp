// Framework UI lists and rich text, each against its named baseline in the same run:
// - GridScrollList scrolling a 10,000-cell grid (4 columns of 75 x 50 in a 300 x 400 view) down by
//   one row per frame, cells recycled through the owner's callbacks, against a minimal hand loop
//   that scrolls its content by the row each frame (one position write, as a careful programmer
//   would scroll), computes the same visible range and moves the same recycled cells to their
//   positions, so that it shows the same cells where the scroll view shows them. The list's
//   update is also reported apart from moving the scroll view.
// - RichTextGroup.AddText of 2,000 characters (cut into row pieces by glyph advances, one text
//   object per row; Clear then AddText, as a ticker does each frame, so that the pieces come
//   from the pool; "clear_us" is the Clear, "frame_ratio" both) against the UI text generator
//   laying out the same text once. Checked after timing: the pieces hold every character of the
//   text once and lay out as many glyphs as the generator does.
// "ratio" is the measured side over its baseline.
#include <benchmark/benchmark.h>
#include "BenchPair.h"
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/FlowLayoutGroup.h"
#include "framework/ui/components/RichTextGroup.h"
#include "framework/ui/components/ScrollList.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/engine/ui/text/UITextTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace benchfwuilists
{
using QuarnEngine::Vector2;
const int kCells = 10000, kColumns = 4;
const float kCellW = 75, kCellH = 50, kViewW = 300, kViewH = 400;

QuarnEngine::RectTransform* RectOf(GameObject* go) { return uicoretest::UIWorld::RectOf(go); }

struct GridScene
{
    uibindtest::BindWorld& w;
    VelmoraRuntime::GridScrollList* grid = nullptr;
    UIControls::ScrollRect* scroll = nullptr;
    std::vector<managed::Ref<QuarnEngine::GameObject>> spare;
    int row = 0;
    const int rows = kCells / kColumns;
    explicit GridScene(uibindtest::BindWorld& world) : w(world)
    {
        GameObject* view = w.Object("Grid", w.canvas);
        RectOf(view)->set_sizeDelta(Vector2(kViewW, kViewH));
        GameObject* viewport = w.Object("Viewport", view);
        RectOf(viewport)->set_anchorMin(Vector2(0, 0));
        RectOf(viewport)->set_anchorMax(Vector2(1, 1));
        RectOf(viewport)->set_sizeDelta(Vector2(0, 0));
        GameObject* content = w.Object("Content", viewport);
        scroll = w.Add<UIControls::ScrollRect>(view);
        scroll->SetContent(RectOf(content));
        scroll->SetViewport(RectOf(viewport));
        grid = w.Add<VelmoraRuntime::GridScrollList>(view);
        grid->ScrollDirection = 1;
        grid->ArrangeCount = kColumns;
        grid->CellSize = Vector2(kCellW, kCellH);
        grid->CellCountProvider = [] { return kCells; };
        grid->CreateCell = [this](int32_t) {
            if (spare.empty())
                return managed::Ref<QuarnEngine::GameObject>(controlstest::ControlsWorld::Managed(w.Object("Cell")));
            managed::Ref<QuarnEngine::GameObject> cell = spare.back();
            spare.pop_back();
            return cell;
        };
        grid->ReleaseCell = [this](int32_t, QuarnEngine::GameObject* cell) { spare.emplace_back(cell); };
        grid->Refresh();
        grid->Update();
    }
    // The frame's input: the scroll view moves down a row (the scroll view's own work, the same
    // whatever list shows its content).
    void Move()
    {
        row = (row + 1) % (rows - 8);
        const float e = float(rows) * kCellH - kViewH;
        scroll->SetNormalizedPosition(Vector2(0, 1.0f - float(row) * kCellH / e));
        grid->RefreshVisiblePending = true;
    }
    // The list's frame: the visible range from the scroll view, cells recycled and placed.
    void Update() { grid->Update(); }
    void Frame()
    {
        Move();
        Update();
    }
};

// The hand loop: the content moved up by the rows passed, the same range formula, the leaving
// cells moved to the entering indices.
struct HandScene
{
    uibindtest::BindWorld& w;
    GameObject* content = nullptr;
    std::vector<GameObject*> cells;
    std::vector<int> indexOf;
    int first = 0, last = 0, row = 0;
    const int rows = kCells / kColumns;
    explicit HandScene(uibindtest::BindWorld& world) : w(world)
    {
        content = w.Object("HandContent", w.canvas);
        RectOf(content)->set_sizeDelta(Vector2(kViewW, float(rows) * kCellH));
        Range(0, first, last);
        for (int i = first; i < last; ++i)
        {
            GameObject* cell = w.Object("HandCell", content);
            cells.push_back(cell);
            indexOf.push_back(i);
            Place(cell, i);
        }
    }
    void Range(float scrolled, int& a, int& b) const
    {
        a = kColumns * int(std::floor(scrolled / kCellH));
        b = std::min(kCells, kColumns * (int(std::floor((scrolled + kViewH) / kCellH)) + 1));
    }
    void Place(GameObject* cell, int i)
    {
        QuarnEngine::RectTransform* r = RectOf(cell);
        r->set_anchoredPosition(Vector2(float(i % kColumns) * kCellW, -float(i / kColumns) * kCellH));
    }
    void Frame()
    {
        row = (row + 1) % (rows - 8);
        RectOf(content)->set_anchoredPosition(Vector2(0, float(row) * kCellH));
        int a = 0, b = 0;
        Range(float(row) * kCellH, a, b);
        if (a == first && b == last)
            return;
        std::vector<GameObject*> free;
        for (size_t k = 0; k < cells.size(); ++k)
            if (indexOf[k] < a || indexOf[k] >= b)
                free.push_back(cells[k]);
        size_t next = 0;
        for (int i = a; i < b; ++i)
        {
            bool present = false;
            for (size_t k = 0; k < cells.size(); ++k)
                present = present || indexOf[k] == i;
            if (present || next >= free.size())
                continue;
            GameObject* cell = free[next++];
            for (size_t k = 0; k < cells.size(); ++k)
                if (cells[k] == cell)
                    indexOf[k] = i;
            Place(cell, i);
        }
        first = a;
        last = b;
    }
};

template <typename Scene>
double FrameSeconds(Scene& scene, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        scene.Frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

// The list's update alone per frame (the scroll view moved between the timed updates).
double ListUpdateSeconds(GridScene& grid, int frames)
{
    std::chrono::steady_clock::duration spent{};
    for (int i = 0; i < frames; ++i)
    {
        grid.Move();
        const auto start = std::chrono::steady_clock::now();
        grid.Update();
        spent += std::chrono::steady_clock::now() - start;
    }
    return std::chrono::duration<double>(spent).count() / frames;
}

// "ratio": the list with its scroll view's move over the hand loop that moves its content.
void BM_GridScrollListRowPerFrame(benchmark::State& state)
{
    uibindtest::BindWorld w;
    GridScene grid(w);
    HandScene hand(w);
    double gridTotal = 0, listTotal = 0, handTotal = 0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        gridTotal += FrameSeconds(grid, 200);
        listTotal += ListUpdateSeconds(grid, 200);
        handTotal += FrameSeconds(hand, 200);
        ++rounds;
    }
    state.counters["list_us_per_frame"] = listTotal / double(rounds) * 1e6;
    state.counters["list_and_scroll_us_per_frame"] = gridTotal / double(rounds) * 1e6;
    state.counters["hand_us_per_frame"] = handTotal / double(rounds) * 1e6;
    BenchRatio(state, "ratio", gridTotal / handTotal, 2.0);
}
BENCHMARK(BM_GridScrollListRowPerFrame)->Unit(benchmark::kMillisecond)->Iterations(100);

std::string Text2000()
{
    std::string text;
    const char* words[] = {"quick ", "<color=#ff0000>red</color> ", "fox ", "jumps ", "over ", "lazy ", "dogs "};
    for (int i = 0; text.size() < 2000; ++i)
        text += words[i % 7];
    text.resize(2000);
    return text;
}

void BM_RichTextGroupAddText(benchmark::State& state)
{
    uibindtest::BindWorld w;
    TextRendering::Font* font = uitexttest::MakeFont(true, 16);
    GameObject* group = w.Object("Rich", w.canvas);
    RectOf(group)->set_sizeDelta(Vector2(400, 400));
    auto* flow = w.Add<VelmoraRuntime::FlowLayoutGroup>(group);
    flow->fitWidth = 400;
    w.Add<UICore::ContentSizeFitter>(group)->SetWidthRule(UICore::kFitPreferred);
    GameObject* templateObject = w.Object("Template", group);
    auto* templ = w.Add<UICore::Text>(templateObject);
    templ->SetFont(uitexttest::Managed(font));
    templ->SetFontSize(16);
    templateObject->Deactivate();
    auto* rich = w.Add<VelmoraRuntime::RichTextGroup>(group);
    rich->m_Template = templ;
    std::string text = Text2000();
    // The cut at 2,000 characters ends inside a closing tag, which makes the generator show every
    // tag as text (about 1.7 times the glyphs the group cuts); closed, both lay out the same glyphs.
    const size_t open = text.rfind('<');
    if (open != std::string::npos && text.find('>', open) == std::string::npos)
        text = text.substr(0, open) + "</color>";
    managed::Ref<managed::String> managedText = managed::String::NewUTF8(text.c_str());
    // The generator over the same text, font and width.
    GameObject* plainObject = w.Object("Plain", w.canvas);
    RectOf(plainObject)->set_sizeDelta(Vector2(400, 4000));
    auto* plain = w.Add<UICore::Text>(plainObject);
    plain->SetFont(uitexttest::Managed(font));
    plain->SetFontSize(16);
    const QuarnEngine::TextGenerationSettings settings = plain->MakeGenerationSettings(Vector2(400, 4000));
    double richTotal = 0, generatorTotal = 0, clearTotal = 0;
    int64_t rounds = 0;
    size_t pieces = 0;
    for (auto _ : state)
    {
        // Clear and AddText in one frame, as a ticker does it: the pieces come from the pool.
        auto tc = std::chrono::steady_clock::now();
        rich->Clear();
        auto t0 = std::chrono::steady_clock::now();
        rich->AddText(managedText.Get());
        auto t1 = std::chrono::steady_clock::now();
        pieces = rich->created.size();
        auto t2 = std::chrono::steady_clock::now();
        clearTotal += std::chrono::duration<double>(t0 - tc).count();
        // A fresh layout every time (no cache hit).
        plain->GetRenderGenerator()->PopulateFresh(managedText.Get(), settings);
        auto t3 = std::chrono::steady_clock::now();
        richTotal += std::chrono::duration<double>(t1 - t0).count();
        generatorTotal += std::chrono::duration<double>(t3 - t2).count();
        ++rounds;
    }
    // Checked after timing, on the last round: both sides laid out every character of the text
    // once (tags aside: the pieces reopen theirs), the group in its pieces, the generator in its lines.
    auto shownOf = [](const std::string& s) {
        std::string shown;
        bool inTag = false;
        for (char c : s)
        {
            if (c == '<')
                inTag = true;
            else if (c == '>')
                inTag = false;
            else if (!inTag)
                shown += c;
        }
        return shown;
    };
    // Glyph quads with an area (tags and spaces lay out empty ones).
    auto glyphsOf = [](QuarnEngine::TextGenerator* generator) {
        managed::List<QuarnEngine::UIVertex>* v = generator->get_verts();
        int32_t glyphs = 0;
        for (int32_t q = 0; v != nullptr && q + 3 < v->Count(); q += 4)
            if (v->Get(q).position.x != v->Get(q + 2).position.x && v->Get(q).position.y != v->Get(q + 2).position.y)
                ++glyphs;
        return glyphs;
    };
    std::string cut;
    int32_t pieceGlyphs = 0;
    for (const managed::Ref<QuarnEngine::GameObject>& go : rich->created)
        if (managed::Ref<UICore::Text> piece = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()))
        {
            cut += piece->GetContentUtf8();
            managed::Ref<QuarnEngine::TextGenerator> own = QuarnEngine::TextGenerator::New(128);
            own->PopulateFresh(piece->GetContent().Get(), piece->MakeGenerationSettings(Vector2(0, 0)));
            pieceGlyphs += glyphsOf(own.Get());
        }
    const int32_t generatorGlyphs = glyphsOf(plain->GetRenderGenerator());
    if (shownOf(cut) != shownOf(text) || pieceGlyphs != generatorGlyphs || generatorGlyphs == 0)
        state.SkipWithError(("the group's pieces and the generator lay out different characters or glyphs: " +
                             std::to_string(pieceGlyphs) + " against " + std::to_string(generatorGlyphs))
                                .c_str());
    state.counters["glyphs"] = double(generatorGlyphs);
    state.counters["addtext_us"] = richTotal / double(rounds) * 1e6;
    state.counters["generator_us"] = generatorTotal / double(rounds) * 1e6;
    state.counters["clear_us"] = clearTotal / double(rounds) * 1e6;
    BenchRatio(state, "ratio", richTotal / generatorTotal, 3.0);
    // The whole frame of a ticker: Clear and AddText against the generator.
    state.counters["frame_ratio"] = (clearTotal + richTotal) / generatorTotal;
    state.counters["pieces"] = double(pieces);
    state.counters["pooled"] = double(rich->PooledCount());
    // Piece measures taken per call (the others answered from the group's cache).
    state.counters["measures"] = double(rich->MeasureCount()) / double(rounds);
    // Both sides lay the text out in the same rows: one piece per row against the generator's lines.
    state.counters["generator_lines"] = double(plain->GetRenderGenerator()->get_lineCount());
    uitexttest::DestroyFont(font);
}
BENCHMARK(BM_RichTextGroupAddText)->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace benchfwuilists

BENCHMARK_MAIN();
