// Framework UI lists and rich text, each against its named baseline in the same run:
// - GridScrollList scrolling a 10,000-cell grid (4 columns of 75 x 50 in a 300 x 400 view) down by
//   one row per frame, cells recycled through the owner's callbacks, against a minimal hand loop
//   that scrolls its content by the row each frame (one position write, as a careful programmer
//   would scroll), computes the same visible range and moves the same recycled cells to their
//   positions, so that it shows the same cells where the scroll view shows them. The list's
//   update is also reported apart from moving the scroll view.
// - RichTextGroup Clear and AddText (as a ticker does each frame: cut into row pieces by glyph
//   advances, one text object per row, the pieces from the pool) of 1,000, 4,000 and 16,000
//   characters against the UI text generator laying out the same text once, alternating.
//   Checked after timing: laid out, every glyph of the pieces is where the generator places it.
//   Each side's turn is a frame of its own.
// "ratio" is the measured side over its baseline.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/text/fonts/Font.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutRebuild.h"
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
    const int cellCount;
    const int rows;
    GridScene(uibindtest::BindWorld& world, int cells) : w(world), cellCount(cells), rows(cells / kColumns)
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
        grid->CellCountProvider = [this] { return cellCount; };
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
    const int cellCount;
    const int rows;
    HandScene(uibindtest::BindWorld& world, int cellsInList)
        : w(world), cellCount(cellsInList), rows(cellsInList / kColumns)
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
        b = std::min(cellCount, kColumns * (int(std::floor((scrolled + kViewH) / kCellH)) + 1));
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

// "ratio": the list with its scroll view's move over the hand loop that moves its content, for
// lists of 2,500, 10,000 and 40,000 cells (a frame's work is the rows in view whatever the length).
void BM_GridScrollListRowPerFrame(benchmark::State& state)
{
    const int cells = int(state.range(0));
    uibindtest::BindWorld w;
    GridScene grid(w, cells);
    HandScene hand(w, cells);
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
    BenchWorkSize(state, double(cells));
}
BENCHMARK(BM_GridScrollListRowPerFrame)
    ->Arg(kCells)
    ->Arg(kCells / 4)
    ->Arg(kCells * 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

std::string TextOf(size_t characters)
{
    std::string text;
    const char* words[] = {"quick ", "<color=#ff0000>red</color> ", "fox ", "jumps ", "over ", "lazy ", "dogs "};
    for (int i = 0; text.size() < characters; ++i)
        text += words[i % 7];
    text.resize(characters);
    // A cut inside a tag makes the generator show every tag as text (about 1.7 times the glyphs
    // the group cuts); closed, both lay out the same glyphs.
    const size_t open = text.rfind('<');
    if (open != std::string::npos && text.find('>', open) == std::string::npos)
        text = text.substr(0, open);
    if (text.rfind("<color=#ff0000>") != std::string::npos &&
        text.rfind("<color=#ff0000>") > (text.rfind("</color>") == std::string::npos ? 0 : text.rfind("</color>")))
        text += "</color>";
    return text;
}

// Every glyph with an area as a layout places it: its row, its left edge from the row's start
// and its top from its line's top.
struct PlacedGlyph
{
    int32_t row;
    float x, y;
};
void PlacedGlyphsOf(QuarnEngine::TextGenerator* generator, float left, int32_t firstRow, std::vector<PlacedGlyph>& out)
{
    managed::List<QuarnEngine::UIVertex>* v = generator->get_verts();
    managed::List<QuarnEngine::UILineInfo>* lines = generator->get_lines();
    if (v == nullptr || lines == nullptr)
        return;
    int32_t line = 0;
    for (int32_t q = 0; q + 3 < v->Count(); q += 4)
    {
        while (line + 1 < lines->Count() && lines->Get(line + 1).startCharIndex <= q / 4)
            ++line;
        const QuarnEngine::UIVertex& a = v->Get(q);
        const QuarnEngine::UIVertex& c = v->Get(q + 2);
        if (a.position.x != c.position.x && a.position.y != c.position.y)
            out.push_back({firstRow + line, a.position.x - left, a.position.y - lines->Get(line).topY});
    }
}

// The rich text pairs' scene: a 400-unit flow group with its rich text group and a hidden
// template, and the generator's text over the same font and width.
struct RichTextScene
{
    uibindtest::BindWorld w;
    TextRendering::Font* font = uitexttest::MakeFont(true, 16);
    GameObject* group = nullptr;
    VelmoraRuntime::RichTextGroup* rich = nullptr;
    UICore::Text* plain = nullptr;
    QuarnEngine::TextGenerationSettings settings;
    RichTextScene()
    {
        group = w.Object("Rich", w.canvas);
        RectOf(group)->set_sizeDelta(Vector2(400, 400));
        auto* flow = w.Add<VelmoraRuntime::FlowLayoutGroup>(group);
        flow->fitWidth = 400;
        w.Add<UICore::ContentSizeFitter>(group)->SetWidthRule(UICore::kFitPreferred);
        GameObject* templateObject = w.Object("Template", group);
        auto* templ = w.Add<UICore::Text>(templateObject);
        templ->SetFont(uitexttest::Managed(font));
        templ->SetFontSize(16);
        templateObject->Deactivate();
        rich = w.Add<VelmoraRuntime::RichTextGroup>(group);
        rich->m_Template = templ;
        GameObject* plainObject = w.Object("Plain", w.canvas);
        const Vector2 plainSize(400, 100000);
        RectOf(plainObject)->set_sizeDelta(plainSize);
        plain = w.Add<UICore::Text>(plainObject);
        plain->SetFont(uitexttest::Managed(font));
        plain->SetFontSize(16);
        settings = plain->MakeGenerationSettings(plainSize);
    }
    // Clear and AddText of the text over the generator's fresh layout of it (no cache hit),
    // alternating; each side's turn a frame of its own (untimed).
    void Time(benchmark::State& state, double target, managed::String* text)
    {
        BenchPair(
            state, target,
            [] {
                if (TimeManager* time = GetTimeManagerPtr())
                    time->Update();
            },
            [&] {
                rich->Clear();
                rich->AddText(text);
            },
            [&] { plain->GetRenderGenerator()->PopulateFresh(text, settings); });
    }
    RichTextScene(const RichTextScene&) = delete;
    RichTextScene& operator=(const RichTextScene&) = delete;
    ~RichTextScene() { uitexttest::DestroyFont(font); }
};

// "ratio": Clear and AddText of the text (a ticker's frame) over the generator laying out the
// same text once, alternating; at 1,000, 4,000 and 16,000 characters (1x, 4x and 16x; the
// generator's 16-bit mesh holds no more), 480 to 7,680 glyphs.
void BM_RichTextGroupAddText(benchmark::State& state)
{
    RichTextScene scene;
    GameObject* group = scene.group;
    VelmoraRuntime::RichTextGroup* rich = scene.rich;
    UICore::Text* plain = scene.plain;
    TextRendering::Font* font = scene.font;
    const QuarnEngine::TextGenerationSettings& settings = scene.settings;
    const std::string text = TextOf(size_t(state.range(0)));
    managed::Ref<managed::String> managedText = managed::String::NewUTF8(text.c_str());
    // Clear and AddText in one frame, as a ticker does it: the pieces come from the pool. Each
    // side's turn is a frame of its own (untimed), so neither finds the glyphs the other or its
    // own last turn asked for already marked used this frame.
    scene.Time(state, 3.0, managedText.Get());
    // Checked after timing, on the last round. The timed generator wraps at words and the group
    // within them (25 rows against 26 lines at 2,000 characters), so both lay out the same glyphs
    // (counted), and laid out, every glyph of the pieces is where the generator places it along
    // one unwrapped line from the first glyph of its row, at the same height in its line.
    UICore::LayoutRebuildTask::RebuildNow(RectOf(group));
    std::vector<PlacedGlyph> pieceGlyphs, lineGlyphs, generatorGlyphs;
    int32_t row = 0;
    for (const managed::Ref<QuarnEngine::GameObject>& go : rich->created)
        if (managed::Ref<UICore::Text> piece = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get()))
        {
            managed::Ref<QuarnEngine::RectTransform> rect = piece->GetRectTransform();
            const Vector2 size = rect->get_sizeDelta();
            managed::Ref<QuarnEngine::TextGenerator> own = QuarnEngine::TextGenerator::New(128);
            own->PopulateFresh(piece->GetContent().Get(), piece->MakeGenerationSettings(size));
            PlacedGlyphsOf(own.Get(), -size.x * rect->get_pivot().x, row, pieceGlyphs);
            row += own->get_lineCount();
        }
    PlacedGlyphsOf(plain->GetRenderGenerator(), 0, 0, generatorGlyphs);
    QuarnEngine::TextGenerationSettings unwrapped = settings;
    unwrapped.horizontalOverflow = 1;
    managed::Ref<QuarnEngine::TextGenerator> line = QuarnEngine::TextGenerator::New(int32_t(text.size()));
    line->PopulateFresh(managedText.Get(), unwrapped);
    PlacedGlyphsOf(line.Get(), 0, 0, lineGlyphs);
    // Each side snaps its glyphs to whole units from its own rect's edge (half a unit off the grid
    // for a piece of an odd width): a glyph's distance from its row's first may differ by a unit.
    const float snap = 1.01f;
    size_t same = 0, first = 0;
    while (same < pieceGlyphs.size() && same < lineGlyphs.size())
    {
        if (pieceGlyphs[same].row != pieceGlyphs[first].row)
            first = same;
        const float along = pieceGlyphs[same].x - pieceGlyphs[first].x;
        const float expected = lineGlyphs[same].x - lineGlyphs[first].x;
        if (std::fabs(along - expected) >= snap || std::fabs(pieceGlyphs[same].y - lineGlyphs[same].y) >= snap)
            break;
        ++same;
    }
    if (same != pieceGlyphs.size() || same != lineGlyphs.size() || same != generatorGlyphs.size() || same == 0 ||
        row < 2)
    {
        std::string where = "glyph " + std::to_string(same) + " of " + std::to_string(pieceGlyphs.size()) +
                            " against " + std::to_string(lineGlyphs.size()) + " (" +
                            std::to_string(generatorGlyphs.size()) + " wrapped)";
        if (same < pieceGlyphs.size() && same < lineGlyphs.size())
            where += ": row " + std::to_string(pieceGlyphs[same].row) + " at " +
                     std::to_string(pieceGlyphs[same].x - pieceGlyphs[first].x) + ", " +
                     std::to_string(pieceGlyphs[same].y) + " against " +
                     std::to_string(lineGlyphs[same].x - lineGlyphs[first].x) + ", " +
                     std::to_string(lineGlyphs[same].y);
        state.SkipWithError(("the group's pieces and the generator place glyphs apart, " + where).c_str());
    }
    BenchWorkSize(state, double(state.range(0)));
    state.counters["glyphs"] = double(generatorGlyphs.size());
    state.counters["rows"] = double(row);
    state.counters["pooled"] = double(rich->PooledCount());
    state.counters["generator_lines"] = double(plain->GetRenderGenerator()->get_lineCount());
    // Glyph requests answered from the glyphs already asked for in their frame (the pieces').
    state.counters["requests_known"] = double(font->Impl().m_RequestsKnown);
}
BENCHMARK(BM_RichTextGroupAddText)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// "ratio": Clear and AddText of a word a line (a log or chat of short lines: every line ends in a
// line break, each a filler object of the group's) over the generator laying out the same text
// once, alternating; at 1,000, 4,000 and 16,000 characters (200 to 3,200 lines). Checked after
// timing: the group shows the words in order, each on a row of its own below the one before,
// with a filler between each two, and the generator lays out as many lines. Each line is a
// piece object of the group's (its activation, parenting and layout) where the generator lays
// out glyphs: the target bounds that cost, the growth is the pair's point.
void BM_RichTextGroupLineBreaks(benchmark::State& state)
{
    RichTextScene scene;
    GameObject* group = scene.group;
    VelmoraRuntime::RichTextGroup* rich = scene.rich;
    UICore::Text* plain = scene.plain;
    const char* const words[] = {"quick", "red", "fox", "jumps", "over", "lazy", "dogs"};
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; text.size() + 8 <= size_t(state.range(0)); ++i)
    {
        lines.push_back(words[i % 7]);
        if (!text.empty())
            text += '\n';
        text += lines.back();
    }
    managed::Ref<managed::String> managedText = managed::String::NewUTF8(text.c_str());
    scene.Time(state, 100.0, managedText.Get());
    UICore::LayoutRebuildTask::RebuildNow(RectOf(group));
    size_t shown = 0, fillers = 0;
    float lastY = 1e30f;
    bool inOrder = true, alternating = true, lastWasPiece = false;
    for (const managed::Ref<QuarnEngine::GameObject>& go : rich->created)
    {
        managed::Ref<UICore::Text> piece = QuarnEngine::GameObjectLookups::GetComponent<UICore::Text>(go.Get());
        if (!piece)
        {
            ++fillers;
            alternating = alternating && lastWasPiece;
            lastWasPiece = false;
            continue;
        }
        const float y = piece->GetRectTransform()->get_anchoredPosition().y;
        inOrder = inOrder && shown < lines.size() && piece->GetContentUtf8() == lines[shown] && y < lastY;
        alternating = alternating && !lastWasPiece;
        lastWasPiece = true;
        lastY = y;
        ++shown;
    }
    const int32_t generatorLines = plain->GetRenderGenerator()->get_lineCount();
    if (!inOrder || !alternating || shown != lines.size() || fillers + 1 != lines.size() ||
        generatorLines != int32_t(lines.size()))
        state.SkipWithError(("the group shows " + std::to_string(shown) + " rows and " + std::to_string(fillers) +
                             " fillers (in order: " + (inOrder ? "yes" : "no") + ") for " +
                             std::to_string(lines.size()) + " lines, the generator " +
                             std::to_string(generatorLines))
                                .c_str());
    BenchWorkSize(state, double(state.range(0)));
    state.counters["lines"] = double(lines.size());
    state.counters["pooled_breaks"] = double(rich->PooledBreakCount());
}
BENCHMARK(BM_RichTextGroupLineBreaks)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
} // namespace benchfwuilists

BENCHMARK_MAIN();
