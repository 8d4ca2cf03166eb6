#include "tests/game/ui/lists/CellScrollerTestSupport.h"

#include "engine/object/GameObject.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "game/ui/CellSources.h"
#include "game/ui/PageViews.h"
#include "game/ui/SafeAreaAdapter.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace cellscrollertest
{
float g_TweenDelta = 0.0625f;

namespace support_detail
{
float TweenDelta()
{
    return g_TweenDelta;
}
} // namespace support_detail

void EnsureListClassesStarted()
{
    static bool started = [] {
        controlstest::EnsureControlsStarted();
        managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
        VelmoraGame::RegisterGameUIClasses(image);
        managed::OpenAssembly("VelmoraGame.dll");
        managed::Image& tests = *managed::GetOrCreateImage("GameListTests.dll");
        managed::ClassBuilder<CountingCell>(tests, "GameListTests", "CountingCell")
            .Parent(VelmoraGame::CellView::StaticClass())
            .Method("RefreshCellView", &CountingCell::RefreshCellView);
        managed::ClassBuilder<TableSource>(tests, "GameListTests", "TableSource");
        for (managed::Class* klass :
             {VelmoraGame::CellScroller::StaticClass(), VelmoraGame::CellView::StaticClass(),
              VelmoraGame::LuaCellView::StaticClass(), VelmoraGame::ListCellSource::StaticClass(),
              VelmoraGame::ScrollerPageView::StaticClass(), VelmoraGame::ListPageView::StaticClass(),
              CountingCell::StaticClass(), UICore::LayoutElement::StaticClass(),
              UICore::VerticalLayoutGroup::StaticClass(), UICore::HorizontalLayoutGroup::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)started;
}

managed::Ref<VelmoraGame::CellView> TableSource::GetCellView(VelmoraGame::CellScroller* scroller, int32_t dataIndex,
                                                             int32_t cellIndex)
{
    ++handedOut;
    if (requests != nullptr)
        requests->emplace_back(dataIndex, cellIndex);
    VelmoraGame::CellView* prefab = prefabs.empty() ? nullptr : prefabs[size_t(dataIndex) % prefabs.size()];
    managed::Ref<VelmoraGame::CellView> cell = scroller->DequeueCell(prefab);
    seen.insert(cell.Get());
    if (fill != nullptr && cell)
        fill(cell.Get(), dataIndex);
    return cell;
}

ScrollerWorld::ScrollerWorld()
{
    EnsureListClassesStarted();
    savedClock = UICore::TweenClock::unscaledDeltaTime;
    UICore::TweenClock::unscaledDeltaTime = &support_detail::TweenDelta;
    g_TweenDelta = 0.0625f;
    canvas = controls.MakeOverlayCanvas();
    canvas->Activate();
}

ScrollerWorld::~ScrollerWorld()
{
    UICore::TweenClock::unscaledDeltaTime = savedClock;
}

VelmoraGame::CellScroller* ScrollerWorld::Make(float viewWidth, float viewHeight, bool horizontal, float spacing,
                                               bool withScrollbar)
{
    scrollObject = controls.ui.MakeUIObject("List", canvas);
    QuarnEngine::RectTransform* rect = uicoretest::UIWorld::RectOf(scrollObject);
    rect->set_sizeDelta(QuarnEngine::Vector2(viewWidth, viewHeight));
    scrollObject->Deactivate();
    scrollRect = controls.Add<UIControls::ScrollRect>(scrollObject);
    scrollRect->SetBoundsMode(UIControls::kScrollClamped);
    if (withScrollbar)
    {
        UIControls::Scrollbar* bar =
            controls.MakeControl<UIControls::Scrollbar>("Bar", canvas, 10, 10, 10, 80, &barObject);
        if (horizontal)
            scrollRect->SetHorizontalBar(bar);
        else
            scrollRect->SetVerticalBar(bar);
    }
    scroller = controls.Add<VelmoraGame::CellScroller>(scrollObject);
    scroller->direction = horizontal ? VelmoraGame::ScrollDirection::Horizontal : VelmoraGame::ScrollDirection::Vertical;
    scroller->spacing = spacing;
    return scroller;
}

CountingCell* ScrollerWorld::MakePrefab(const char* identifier, float width, float height, bool shown)
{
    if (shown && prefabHolder == nullptr)
        prefabHolder = controls.ui.MakeUIObject("Prefabs");
    GameObject* go = controls.ui.MakeUIObject(identifier, shown ? prefabHolder : nullptr);
    uicoretest::UIWorld::RectOf(go)->set_sizeDelta(QuarnEngine::Vector2(width, height));
    CountingCell* cell = controls.Add<CountingCell>(go);
    cell->cellIdentifier = managed::String::NewUTF8(identifier);
    return cell;
}

TableSource* ScrollerWorld::MakeSource(const std::vector<float>& sizes)
{
    managed::Ref<TableSource> source = managed::New<TableSource>();
    source->sizes = sizes;
    keep.push_back(managed::Ref<managed::Object>(source.Get()));
    return source.Get();
}
} // namespace cellscrollertest
