// Cell scroller: a fling through 10,000 rows of 8 cell kinds (lengths 30 to 100) in a 600-long
// view, one frame of the player loop per iteration (scroll view momentum, the scroller's refresh
// with recycling, layout of the shown cells), against the scroll view alone on the same content
// (a content of the same length holding as many static cells as the scroller keeps alive).
// The cell templates are shown ones (active under an inactive holder, as a game's are): their
// clones show and are laid out like the static cells, and parking one (deactivated where it
// stands under the content) disables it as in a game.
// Both run in the same program; "ratio" is scroller / scroll view alone per frame.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <vector>
#include "BenchPair.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "tests/game/ui/lists/CellScrollerTestSupport.h"

namespace benchcellscroller
{
const int kRows = 10000;
const float kView = 600;
const float kFling = 4000;

float RowLength(int i)
{
    return 30.0f + 10.0f * float(i % 8);
}

struct ScrollerScene
{
    cellscrollertest::ScrollerWorld w;
    VelmoraGame::CellScroller* scroller = nullptr;
    explicit ScrollerScene(int rows)
    {
        scroller = w.Make(300, kView, false);
        w.scrollObject->Activate();
        std::vector<float> sizes;
        for (int i = 0; i < rows; ++i)
            sizes.push_back(RowLength(i));
        cellscrollertest::TableSource* source = w.MakeSource(sizes);
        for (int k = 0; k < 8; ++k)
            source->prefabs.push_back(w.MakePrefab(("kind" + std::to_string(k)).c_str(), 100, 50, true));
        scroller->SetSource(source);
        w.Frame();
    }
    void Fling()
    {
        // Restart from the top once near the end; a fresh fling whenever it has slowed down.
        if (scroller->GetScrollPosition() > scroller->GetScrollLength() - 2000)
            scroller->SetScrollPosition(0);
        if (std::abs(w.scrollRect->GetVelocity().y) < 200)
            w.scrollRect->SetVelocity(QuarnEngine::Vector2(0, kFling));
    }
};

struct PlainScene
{
    cellscrollertest::ScrollerWorld w;
    UIControls::ScrollRect* scroll = nullptr;
    explicit PlainScene(int rows)
    {
        GameObject* view = w.controls.ui.MakeUIObject("Plain", w.canvas);
        uicoretest::UIWorld::RectOf(view)->set_sizeDelta(QuarnEngine::Vector2(300, kView));
        GameObject* content = w.controls.ui.MakeUIObject("Content", view);
        QuarnEngine::RectTransform* c = uicoretest::UIWorld::RectOf(content);
        c->set_anchorMin(QuarnEngine::Vector2(0, 1));
        c->set_anchorMax(QuarnEngine::Vector2(1, 1));
        c->set_pivot(QuarnEngine::Vector2(0.5f, 1));
        float total = 0;
        for (int i = 0; i < rows; ++i)
            total += RowLength(i);
        c->set_sizeDelta(QuarnEngine::Vector2(0, total));
        w.controls.Add<UICore::VerticalLayoutGroup>(content);
        // As many cells as the scroller keeps alive in the view.
        for (int i = 0; i < 14; ++i)
        {
            GameObject* cell = w.controls.ui.MakeUIObject("Cell", content);
            w.controls.Add<UICore::LayoutElement>(cell)->SetMinHeight(RowLength(i));
        }
        scroll = w.controls.Add<UIControls::ScrollRect>(view);
        scroll->SetContent(c);
        scroll->SetScrollHorizontally(false);
        scroll->SetBoundsMode(UIControls::kScrollClamped);
        w.Frame();
    }
    void Fling()
    {
        if (scroll->GetNormalizedY() < 0.2f)
            scroll->SetNormalizedY(1.0f);
        if (std::abs(scroll->GetVelocity().y) < 200)
            scroll->SetVelocity(QuarnEngine::Vector2(0, kFling));
    }
};

template <typename Scene>
double FrameSeconds(Scene& scene, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
    {
        scene.Fling();
        scene.w.Frame(1.0 / 60.0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

// A list of 2,500, 10,000 and 40,000 rows: a frame's work is the rows in view, whatever the
// list's length.
void BM_CellScrollerFling(benchmark::State& state)
{
    const int rows = int(state.range(0));
    ScrollerScene scroller(rows);
    PlainScene plain(rows);
    double scrollerTotal = 0;
    double plainTotal = 0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        scrollerTotal += FrameSeconds(scroller, 20);
        plainTotal += FrameSeconds(plain, 20);
        ++rounds;
    }
    state.counters["scroller_us_per_frame"] = scrollerTotal / double(rounds) * 1e6;
    state.counters["scrollview_us_per_frame"] = plainTotal / double(rounds) * 1e6;
    BenchRatio(state, "ratio", scrollerTotal / plainTotal, 2.0);
    state.counters["cells_alive"] = double(scroller.scroller->ActiveCells().size());
    BenchWorkSize(state, double(rows));
}
BENCHMARK(BM_CellScrollerFling)
    ->Arg(kRows)
    ->Arg(kRows / 4)
    ->Arg(kRows * 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
} // namespace benchcellscroller

BENCHMARK_MAIN();
