#pragma once
// The cell scroller tests' world: the UI controls world with the game's list classes as
// scripts, a C++ cell source over a table of row lengths, a counting cell class, and a vertical
// or horizontal scroller of a given view size on an overlay canvas.
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "engine/ui/controls/ScrollRect.h"
#include "game/ui/CellScroller.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace cellscrollertest
{
void EnsureListClassesStarted();

// Counts its redraws; instantiations are counted by the source.
class CountingCell : public VelmoraGame::CellView
{
    MANAGED_OBJECT(CountingCell)
public:
    void RefreshCellView() override { ++refreshes; }
    int32_t refreshes = 0;
};

class TableSource : public managed::Object, public VelmoraGame::CellSource
{
    MANAGED_OBJECT(TableSource)
public:
    int32_t GetNumberOfCells(VelmoraGame::CellScroller*) override
    {
        ++countAsked;
        return countOverride != -1000 ? countOverride : int32_t(sizes.size());
    }
    float GetCellViewSize(VelmoraGame::CellScroller*, int32_t dataIndex) override
    {
        return dataIndex >= 0 && size_t(dataIndex) < sizes.size() ? sizes[size_t(dataIndex)] : 0.0f;
    }
    managed::Ref<VelmoraGame::CellView> GetCellView(VelmoraGame::CellScroller* scroller, int32_t dataIndex,
                                                    int32_t cellIndex) override;

    std::vector<float> sizes;
    int32_t countOverride = -1000;
    int32_t countAsked = 0;
    // Cell prefabs by data index modulo their count (one kind each).
    std::vector<VelmoraGame::CellView*> prefabs;
    int32_t handedOut = 0;
    // Every distinct cell object handed out (clones and reused ones alike).
    std::set<VelmoraGame::CellView*> seen;
    // When set, each request as (data index, cell index) in the order asked.
    std::vector<std::pair<int32_t, int32_t>>* requests = nullptr;
    // When set, called on each cell handed out, as a game's fill would be.
    void (*fill)(VelmoraGame::CellView* cell, int32_t dataIndex) = nullptr;
};

class ScrollerWorld
{
public:
    ScrollerWorld();
    ~ScrollerWorld();
    // A scroller of the view size (scroll view and cell scroller on one object); `configure` runs
    // before the component wakes up. The vertical bar is given when asked.
    VelmoraGame::CellScroller* Make(float viewWidth, float viewHeight, bool horizontal, float spacing = 0,
                                    bool withScrollbar = false);
    // A prefab object with a counting cell of the identifier, outside the canvas. A plain one is
    // an inactive root, so its clones stay hidden; a `shown` one is active itself under an
    // inactive holder, as a game's templates are, so its clones show and take part in layout.
    CountingCell* MakePrefab(const char* identifier, float width = 100, float height = 50, bool shown = false);
    TableSource* MakeSource(const std::vector<float>& sizes);
    void Frame(double seconds = 0.05) { controls.Frame(seconds); }

    controlstest::ControlsWorld controls;
    GameObject* canvas = nullptr;
    GameObject* scrollObject = nullptr;
    GameObject* barObject = nullptr;
    // The inactive holder of the shown prefabs (made with the first one).
    GameObject* prefabHolder = nullptr;
    UIControls::ScrollRect* scrollRect = nullptr;
    VelmoraGame::CellScroller* scroller = nullptr;
    std::vector<managed::Ref<managed::Object>> keep;
    float (*savedClock)() = nullptr;
};

// The unscaled frame time the tweens advance by.
extern float g_TweenDelta;
} // namespace cellscrollertest
