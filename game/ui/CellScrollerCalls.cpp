// The cell scroller's, its sources' and the page views' members as internal calls
// "Velmora.Game.<Class>::<member>", the way the Lua wrappers (game_ui.api) reach them.
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/events/EventPayloads.h"
#include "game/ui/CellScroller.h"
#include "game/ui/CellSources.h"
#include "game/ui/PageViews.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace cellscrollercalls_detail
{
typedef managed::Object MObj;
typedef managed::Ref<managed::Delegate> DRef;

template <typename T>
T& Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(dynamic_cast<QuarnEngine::Object*>(self)))
        managed::ThrowNullReference();
    return *t;
}

template <typename T>
T& Plain(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return *t;
}

MObj* Keep(managed::Object* o)
{
    return managed::KeepLocal(o);
}

managed::Delegate* KeepDelegate(managed::Delegate* d)
{
    return static_cast<managed::Delegate*>(managed::KeepLocal(d));
}

void Add(managed::Ref<managed::Delegate>& field, const DRef& d)
{
    field = managed::Delegate::Combine(field, d);
}

void Remove(managed::Ref<managed::Delegate>& field, const DRef& d)
{
    field = managed::Delegate::Remove(field, d);
}

VelmoraGame::CellView* CellArg(MObj* o)
{
    return dynamic_cast<VelmoraGame::CellView*>(o);
}

VelmoraGame::CellScroller* ScrollerArg(MObj* o)
{
    return dynamic_cast<VelmoraGame::CellScroller*>(o);
}

int32_t CellScroller_get_direction(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return int32_t(s.direction);
}

void CellScroller_set_direction(MObj* self, int32_t v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.direction = VelmoraGame::ScrollDirection(v);
}

float CellScroller_get_spacing(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.spacing;
}

void CellScroller_set_spacing(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.spacing = v;
}

bool CellScroller_get_loop(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetLoop();
}

void CellScroller_set_loop(MObj* self, bool v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.loop = v;
}

bool CellScroller_get_Loop(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetLoop();
}

void CellScroller_set_Loop(MObj* self, bool v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.SetLoop(v);
}

int32_t CellScroller_get_scrollbarMode(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return int32_t(s.GetScrollbarMode());
}

void CellScroller_set_scrollbarMode(MObj* self, int32_t v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.scrollbarMode = VelmoraGame::ScrollbarMode(v);
}

int32_t CellScroller_get_ScrollbarMode(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return int32_t(s.GetScrollbarMode());
}

void CellScroller_set_ScrollbarMode(MObj* self, int32_t v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.SetScrollbarMode(VelmoraGame::ScrollbarMode(v));
}

bool CellScroller_get_snapEnabled(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapEnabled;
}

void CellScroller_set_snapEnabled(MObj* self, bool v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapEnabled = v;
}

float CellScroller_get_snapSpeedThreshold(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapSpeedThreshold;
}

void CellScroller_set_snapSpeedThreshold(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapSpeedThreshold = v;
}

float CellScroller_get_snapProbeOffset(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapProbeOffset;
}

void CellScroller_set_snapProbeOffset(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapProbeOffset = v;
}

float CellScroller_get_snapAlignOffset(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapAlignOffset;
}

void CellScroller_set_snapAlignOffset(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapAlignOffset = v;
}

float CellScroller_get_snapCellAnchor(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapCellAnchor;
}

void CellScroller_set_snapCellAnchor(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapCellAnchor = v;
}

bool CellScroller_get_snapIncludeSpacing(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapIncludeSpacing;
}

void CellScroller_set_snapIncludeSpacing(MObj* self, bool v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapIncludeSpacing = v;
}

int32_t CellScroller_get_snapTween(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return int32_t(s.snapTween);
}

void CellScroller_set_snapTween(MObj* self, int32_t v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapTween = VelmoraGame::TweenType(v);
}

float CellScroller_get_snapTweenTime(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.snapTweenTime;
}

void CellScroller_set_snapTweenTime(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.snapTweenTime = v;
}

float CellScroller_get_ScrollPosition(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetScrollPosition();
}

void CellScroller_set_ScrollPosition(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.SetScrollPosition(v);
}

float CellScroller_get_AxisVelocity(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetAxisVelocity();
}

void CellScroller_set_AxisVelocity(MObj* self, float v)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    s.SetAxisVelocity(v);
}

float CellScroller_get_NormalizedPosition(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetNormalizedPosition();
}

float CellScroller_get_ScrollLength(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetScrollLength();
}

float CellScroller_get_ViewLength(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetViewLength();
}

int32_t CellScroller_get_CellCount(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetCellCount();
}

int32_t CellScroller_get_FirstVisibleData(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetFirstVisibleData();
}

int32_t CellScroller_get_LastVisibleData(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.GetLastVisibleData();
}

int32_t CellScroller_get_firstActiveCell(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.firstActiveCell;
}

int32_t CellScroller_get_lastActiveCell(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.lastActiveCell;
}

bool CellScroller_get_isScrolling(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.isScrolling;
}

bool CellScroller_get_isTweening(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.isTweening;
}

float CellScroller_get_tweenElapsed(MObj* self)
{
    VelmoraGame::CellScroller& s = Self<VelmoraGame::CellScroller>(self);
    return s.tweenElapsed;
}

int32_t CellView_get_cellIndex(MObj* self)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    return s.cellIndex;
}

void CellView_set_cellIndex(MObj* self, int32_t v)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    s.cellIndex = v;
}

int32_t CellView_get_dataIndex(MObj* self)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    return s.dataIndex;
}

void CellView_set_dataIndex(MObj* self, int32_t v)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    s.dataIndex = v;
}

bool CellView_get_active(MObj* self)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    return s.active;
}

void CellView_set_active(MObj* self, bool v)
{
    VelmoraGame::CellView& s = Self<VelmoraGame::CellView>(self);
    s.active = v;
}

int32_t PageViewBase_get_currentPage(MObj* self)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    return s.currentPage;
}

int32_t PageViewBase_get_cellsPerPage(MObj* self)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    return s.cellsPerPage;
}

void PageViewBase_set_cellsPerPage(MObj* self, int32_t v)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    s.SetCellsPerPage(v);
}

int32_t PageViewBase_get_pageCount(MObj* self)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    return s.pageCount;
}

void PageViewBase_set_pageCount(MObj* self, int32_t v)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    s.pageCount = v;
}

float PageViewBase_get_switchDistance(MObj* self)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    return s.switchDistance;
}

void PageViewBase_set_switchDistance(MObj* self, float v)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    s.switchDistance = v;
}

float PageViewBase_get_switchSpeed(MObj* self)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    return s.switchSpeed;
}

void PageViewBase_set_switchSpeed(MObj* self, float v)
{
    VelmoraGame::PageViewBase& s = Self<VelmoraGame::PageViewBase>(self);
    s.switchSpeed = v;
}

// ---- CellScroller
MObj* CellScroller_get_Source(MObj* self) { return Keep(Self<VelmoraGame::CellScroller>(self).GetSource().Get()); }
void CellScroller_set_Source(MObj* self, MObj* v) { Self<VelmoraGame::CellScroller>(self).SetSource(v); }
MObj* CellScroller_get_scrollRect(MObj* self) { return Keep(Self<VelmoraGame::CellScroller>(self).scrollRect.Get()); }
MObj* CellScroller_get_content(MObj* self) { return Keep(Self<VelmoraGame::CellScroller>(self).content.Get()); }
MObj* CellScroller_get_padding(MObj* self) { return Keep(Self<VelmoraGame::CellScroller>(self).padding.Get()); }
void CellScroller_get_Velocity(MObj* self, QuarnEngine::Vector2* out) { *out = Self<VelmoraGame::CellScroller>(self).GetVelocity(); }
void CellScroller_set_Velocity(MObj* self, const QuarnEngine::Vector2* v) { Self<VelmoraGame::CellScroller>(self).SetVelocity(*v); }
void CellScroller_Reload(MObj* self, float f) { Self<VelmoraGame::CellScroller>(self).Reload(f); }
void CellScroller_Rebuild(MObj* self, bool all) { Self<VelmoraGame::CellScroller>(self).Rebuild(all); }
void CellScroller_RebuildAt(MObj* self, bool all, float p) { Self<VelmoraGame::CellScroller>(self).Rebuild(all, p); }
void CellScroller_RefreshActiveCells(MObj* self) { Self<VelmoraGame::CellScroller>(self).RefreshActiveCells(); }
void CellScroller_RefreshCell(MObj* self, int32_t i) { Self<VelmoraGame::CellScroller>(self).RefreshCell(i); }
void CellScroller_ClearCells(MObj* self) { Self<VelmoraGame::CellScroller>(self).ClearCells(); }
void CellScroller_ClearActiveCells(MObj* self) { Self<VelmoraGame::CellScroller>(self).ClearActiveCells(); }
void CellScroller_ClearRecycledCells(MObj* self) { Self<VelmoraGame::CellScroller>(self).ClearRecycledCells(); }
void CellScroller_ToggleLoop(MObj* self) { Self<VelmoraGame::CellScroller>(self).ToggleLoop(); }
MObj* CellScroller_DequeueCell(MObj* self, MObj* prefab)
{
    return Keep(Self<VelmoraGame::CellScroller>(self).DequeueCell(CellArg(prefab)).Get());
}
int32_t CellScroller_CellAtPosition(MObj* self, float p) { return Self<VelmoraGame::CellScroller>(self).CellAtPosition(p); }
float CellScroller_PositionOfCell(MObj* self, int32_t i, int32_t edge)
{
    return Self<VelmoraGame::CellScroller>(self).PositionOfCell(i, VelmoraGame::CellEdge(edge));
}
float CellScroller_PositionOfData(MObj* self, int32_t i, int32_t edge)
{
    return Self<VelmoraGame::CellScroller>(self).PositionOfData(i, VelmoraGame::CellEdge(edge));
}
void CellScroller_JumpToData(MObj* self, int32_t data, bool spacing, int32_t tween, DRef done, float view, float cell, float time)
{
    Self<VelmoraGame::CellScroller>(self).JumpToData(data, spacing, VelmoraGame::TweenType(tween), done.Get(), view, cell, time);
}
void CellScroller_ForceJumpToData(MObj* self, int32_t data, bool spacing, int32_t tween, DRef done, float view, float cell, float time)
{
    Self<VelmoraGame::CellScroller>(self).ForceJumpToData(data, spacing, VelmoraGame::TweenType(tween), done.Get(), view, cell, time);
}
void CellScroller_Snap(MObj* self) { Self<VelmoraGame::CellScroller>(self).Snap(); }
void CellScroller_SnapTo(MObj* self, int32_t i) { Self<VelmoraGame::CellScroller>(self).SnapTo(i); }
#define QUARN_SCROLLER_EVENT(NAME)                                                                                     \
    void CellScroller_add_##NAME(MObj* self, DRef d) { Add(Self<VelmoraGame::CellScroller>(self).NAME, d); }           \
    void CellScroller_remove_##NAME(MObj* self, DRef d) { Remove(Self<VelmoraGame::CellScroller>(self).NAME, d); }
QUARN_SCROLLER_EVENT(onCellVisibilityChanged)
QUARN_SCROLLER_EVENT(onCellRecycling)
QUARN_SCROLLER_EVENT(onScrolled)
QUARN_SCROLLER_EVENT(onSnapped)
QUARN_SCROLLER_EVENT(onScrollingChanged)
QUARN_SCROLLER_EVENT(onTweeningChanged)
#undef QUARN_SCROLLER_EVENT

// ---- CellView and LuaCellView
managed::String* CellView_get_cellIdentifier(MObj* self)
{
    return static_cast<managed::String*>(Keep(Self<VelmoraGame::CellView>(self).cellIdentifier.Get()));
}
void CellView_set_cellIdentifier(MObj* self, managed::String* v) { Self<VelmoraGame::CellView>(self).cellIdentifier = v; }
void CellView_RefreshCellView(MObj* self) { Self<VelmoraGame::CellView>(self).RefreshCellView(); }
managed::Delegate* LuaCellView_get_refreshAction(MObj* self) { return KeepDelegate(Self<VelmoraGame::LuaCellView>(self).refreshAction.Get()); }
void LuaCellView_set_refreshAction(MObj* self, DRef d) { Self<VelmoraGame::LuaCellView>(self).refreshAction = d; }

// ---- ListCellSource
MObj* ListCellSource_get_cellPrefab(MObj* self) { return Keep(Self<VelmoraGame::ListCellSource>(self).cellPrefab.Get()); }
void ListCellSource_set_cellPrefab(MObj* self, MObj* v) { Self<VelmoraGame::ListCellSource>(self).cellPrefab = CellArg(v); }
MObj* ListCellSource_get_scroller(MObj* self) { return Keep(Self<VelmoraGame::ListCellSource>(self).scroller.Get()); }
MObj* ListCellSource_get_prefabRect(MObj* self) { return Keep(Self<VelmoraGame::ListCellSource>(self).prefabRect.Get()); }
#define QUARN_SOURCE_FUNCTION(CLASS, NAME, SELF)                                                                       \
    managed::Delegate* CLASS##_get_##NAME(MObj* self) { return KeepDelegate(SELF<VelmoraGame::CLASS>(self).NAME.Get()); } \
    void CLASS##_set_##NAME(MObj* self, DRef d) { SELF<VelmoraGame::CLASS>(self).NAME = d; }
QUARN_SOURCE_FUNCTION(ListCellSource, countFunction, Self)
QUARN_SOURCE_FUNCTION(ListCellSource, sizeFunction, Self)
QUARN_SOURCE_FUNCTION(ListCellSource, fillFunction, Self)
QUARN_SOURCE_FUNCTION(FuncCellSource, countFunction, Plain)
QUARN_SOURCE_FUNCTION(FuncCellSource, sizeFunction, Plain)
QUARN_SOURCE_FUNCTION(FuncCellSource, cellFunction, Plain)
#undef QUARN_SOURCE_FUNCTION
MObj* ListCellSource_InstantiatePrefab(MObj* self) { return Keep(Self<VelmoraGame::ListCellSource>(self).InstantiatePrefab().Get()); }
int32_t ListCellSource_GetNumberOfCells(MObj* self, MObj* scroller)
{
    return Self<VelmoraGame::ListCellSource>(self).GetNumberOfCells(ScrollerArg(scroller));
}
float ListCellSource_GetCellViewSize(MObj* self, MObj* scroller, int32_t data)
{
    return Self<VelmoraGame::ListCellSource>(self).GetCellViewSize(ScrollerArg(scroller), data);
}
MObj* ListCellSource_GetCellView(MObj* self, MObj* scroller, int32_t data, int32_t cell)
{
    return Keep(Self<VelmoraGame::ListCellSource>(self).GetCellView(ScrollerArg(scroller), data, cell).Get());
}
int32_t FuncCellSource_GetNumberOfCells(MObj* self, MObj* scroller)
{
    return Plain<VelmoraGame::FuncCellSource>(self).GetNumberOfCells(ScrollerArg(scroller));
}
float FuncCellSource_GetCellViewSize(MObj* self, MObj* scroller, int32_t data)
{
    return Plain<VelmoraGame::FuncCellSource>(self).GetCellViewSize(ScrollerArg(scroller), data);
}
MObj* FuncCellSource_GetCellView(MObj* self, MObj* scroller, int32_t data, int32_t cell)
{
    return Keep(Plain<VelmoraGame::FuncCellSource>(self).GetCellView(ScrollerArg(scroller), data, cell).Get());
}

// ---- page views
void PageViewBase_JumpToPage(MObj* self, int32_t p) { Self<VelmoraGame::PageViewBase>(self).JumpToPage(p); }
void PageViewBase_OnBeginDrag(MObj* self, MObj* e)
{
    Self<VelmoraGame::PageViewBase>(self).OnBeginDrag(dynamic_cast<UIEvents::PointerEventInfo*>(e));
}
void PageViewBase_OnEndDrag(MObj* self, MObj* e)
{
    Self<VelmoraGame::PageViewBase>(self).OnEndDrag(dynamic_cast<UIEvents::PointerEventInfo*>(e));
}
void PageViewBase_add_onPageChanged(MObj* self, DRef d) { Self<VelmoraGame::PageViewBase>(self).AddPageChanged(d.Get()); }
void PageViewBase_remove_onPageChanged(MObj* self, DRef d) { Self<VelmoraGame::PageViewBase>(self).RemovePageChanged(d.Get()); }
void ScrollerPageView_SetPageImmediately(MObj* self, int32_t p) { Self<VelmoraGame::ScrollerPageView>(self).SetPageImmediately(p); }
void ListPageView_JumpToPageImmediately(MObj* self, int32_t p) { Self<VelmoraGame::ListPageView>(self).JumpToPageImmediately(p); }
void ListPageView_SetPage(MObj* self, int32_t p) { Self<VelmoraGame::ListPageView>(self).SetPage(p); }
bool ListPageView_get_skipToggleOnJump(MObj* self) { return Self<VelmoraGame::ListPageView>(self).skipToggleOnJump; }
void ListPageView_set_skipToggleOnJump(MObj* self, bool v) { Self<VelmoraGame::ListPageView>(self).skipToggleOnJump = v; }
MObj* FuncCellSource_New() { return Keep(managed::New<VelmoraGame::FuncCellSource>().Get()); }
} // namespace cellscrollercalls_detail

namespace VelmoraGame
{
void RegisterCellScrollerCalls()
{
    namespace cscd = cellscrollercalls_detail;
#define R managed::RegisterTypedInternalCall
    R("Velmora.Game.CellScroller::get_direction", &cscd::CellScroller_get_direction);
    R("Velmora.Game.CellScroller::set_direction", &cscd::CellScroller_set_direction);
    R("Velmora.Game.CellScroller::get_spacing", &cscd::CellScroller_get_spacing);
    R("Velmora.Game.CellScroller::set_spacing", &cscd::CellScroller_set_spacing);
    R("Velmora.Game.CellScroller::get_loop", &cscd::CellScroller_get_loop);
    R("Velmora.Game.CellScroller::set_loop", &cscd::CellScroller_set_loop);
    R("Velmora.Game.CellScroller::get_Loop", &cscd::CellScroller_get_Loop);
    R("Velmora.Game.CellScroller::set_Loop", &cscd::CellScroller_set_Loop);
    R("Velmora.Game.CellScroller::get_scrollbarMode", &cscd::CellScroller_get_scrollbarMode);
    R("Velmora.Game.CellScroller::set_scrollbarMode", &cscd::CellScroller_set_scrollbarMode);
    R("Velmora.Game.CellScroller::get_ScrollbarMode", &cscd::CellScroller_get_ScrollbarMode);
    R("Velmora.Game.CellScroller::set_ScrollbarMode", &cscd::CellScroller_set_ScrollbarMode);
    R("Velmora.Game.CellScroller::get_snapEnabled", &cscd::CellScroller_get_snapEnabled);
    R("Velmora.Game.CellScroller::set_snapEnabled", &cscd::CellScroller_set_snapEnabled);
    R("Velmora.Game.CellScroller::get_snapSpeedThreshold", &cscd::CellScroller_get_snapSpeedThreshold);
    R("Velmora.Game.CellScroller::set_snapSpeedThreshold", &cscd::CellScroller_set_snapSpeedThreshold);
    R("Velmora.Game.CellScroller::get_snapProbeOffset", &cscd::CellScroller_get_snapProbeOffset);
    R("Velmora.Game.CellScroller::set_snapProbeOffset", &cscd::CellScroller_set_snapProbeOffset);
    R("Velmora.Game.CellScroller::get_snapAlignOffset", &cscd::CellScroller_get_snapAlignOffset);
    R("Velmora.Game.CellScroller::set_snapAlignOffset", &cscd::CellScroller_set_snapAlignOffset);
    R("Velmora.Game.CellScroller::get_snapCellAnchor", &cscd::CellScroller_get_snapCellAnchor);
    R("Velmora.Game.CellScroller::set_snapCellAnchor", &cscd::CellScroller_set_snapCellAnchor);
    R("Velmora.Game.CellScroller::get_snapIncludeSpacing", &cscd::CellScroller_get_snapIncludeSpacing);
    R("Velmora.Game.CellScroller::set_snapIncludeSpacing", &cscd::CellScroller_set_snapIncludeSpacing);
    R("Velmora.Game.CellScroller::get_snapTween", &cscd::CellScroller_get_snapTween);
    R("Velmora.Game.CellScroller::set_snapTween", &cscd::CellScroller_set_snapTween);
    R("Velmora.Game.CellScroller::get_snapTweenTime", &cscd::CellScroller_get_snapTweenTime);
    R("Velmora.Game.CellScroller::set_snapTweenTime", &cscd::CellScroller_set_snapTweenTime);
    R("Velmora.Game.CellScroller::get_ScrollPosition", &cscd::CellScroller_get_ScrollPosition);
    R("Velmora.Game.CellScroller::set_ScrollPosition", &cscd::CellScroller_set_ScrollPosition);
    R("Velmora.Game.CellScroller::get_AxisVelocity", &cscd::CellScroller_get_AxisVelocity);
    R("Velmora.Game.CellScroller::set_AxisVelocity", &cscd::CellScroller_set_AxisVelocity);
    R("Velmora.Game.CellScroller::get_NormalizedPosition", &cscd::CellScroller_get_NormalizedPosition);
    R("Velmora.Game.CellScroller::get_ScrollLength", &cscd::CellScroller_get_ScrollLength);
    R("Velmora.Game.CellScroller::get_ViewLength", &cscd::CellScroller_get_ViewLength);
    R("Velmora.Game.CellScroller::get_CellCount", &cscd::CellScroller_get_CellCount);
    R("Velmora.Game.CellScroller::get_FirstVisibleData", &cscd::CellScroller_get_FirstVisibleData);
    R("Velmora.Game.CellScroller::get_LastVisibleData", &cscd::CellScroller_get_LastVisibleData);
    R("Velmora.Game.CellScroller::get_firstActiveCell", &cscd::CellScroller_get_firstActiveCell);
    R("Velmora.Game.CellScroller::get_lastActiveCell", &cscd::CellScroller_get_lastActiveCell);
    R("Velmora.Game.CellScroller::get_isScrolling", &cscd::CellScroller_get_isScrolling);
    R("Velmora.Game.CellScroller::get_isTweening", &cscd::CellScroller_get_isTweening);
    R("Velmora.Game.CellScroller::get_tweenElapsed", &cscd::CellScroller_get_tweenElapsed);
    R("Velmora.Game.CellView::get_cellIndex", &cscd::CellView_get_cellIndex);
    R("Velmora.Game.CellView::set_cellIndex", &cscd::CellView_set_cellIndex);
    R("Velmora.Game.CellView::get_dataIndex", &cscd::CellView_get_dataIndex);
    R("Velmora.Game.CellView::set_dataIndex", &cscd::CellView_set_dataIndex);
    R("Velmora.Game.CellView::get_active", &cscd::CellView_get_active);
    R("Velmora.Game.CellView::set_active", &cscd::CellView_set_active);
    R("Velmora.Game.PageViewBase::get_currentPage", &cscd::PageViewBase_get_currentPage);
    R("Velmora.Game.PageViewBase::get_cellsPerPage", &cscd::PageViewBase_get_cellsPerPage);
    R("Velmora.Game.PageViewBase::set_cellsPerPage", &cscd::PageViewBase_set_cellsPerPage);
    R("Velmora.Game.PageViewBase::get_pageCount", &cscd::PageViewBase_get_pageCount);
    R("Velmora.Game.PageViewBase::set_pageCount", &cscd::PageViewBase_set_pageCount);
    R("Velmora.Game.PageViewBase::get_switchDistance", &cscd::PageViewBase_get_switchDistance);
    R("Velmora.Game.PageViewBase::set_switchDistance", &cscd::PageViewBase_set_switchDistance);
    R("Velmora.Game.PageViewBase::get_switchSpeed", &cscd::PageViewBase_get_switchSpeed);
    R("Velmora.Game.PageViewBase::set_switchSpeed", &cscd::PageViewBase_set_switchSpeed);
    R("Velmora.Game.CellScroller::get_Source", &cscd::CellScroller_get_Source);
    R("Velmora.Game.CellScroller::set_Source", &cscd::CellScroller_set_Source);
    R("Velmora.Game.CellScroller::get_scrollRect", &cscd::CellScroller_get_scrollRect);
    R("Velmora.Game.CellScroller::get_content", &cscd::CellScroller_get_content);
    R("Velmora.Game.CellScroller::get_padding", &cscd::CellScroller_get_padding);
    R("Velmora.Game.CellScroller::get_Velocity", &cscd::CellScroller_get_Velocity);
    R("Velmora.Game.CellScroller::set_Velocity", &cscd::CellScroller_set_Velocity);
    R("Velmora.Game.CellScroller::Reload", &cscd::CellScroller_Reload);
    R("Velmora.Game.CellScroller::Rebuild", &cscd::CellScroller_Rebuild);
    R("Velmora.Game.CellScroller::RebuildAt", &cscd::CellScroller_RebuildAt);
    R("Velmora.Game.CellScroller::RefreshActiveCells", &cscd::CellScroller_RefreshActiveCells);
    R("Velmora.Game.CellScroller::RefreshCell", &cscd::CellScroller_RefreshCell);
    R("Velmora.Game.CellScroller::ClearCells", &cscd::CellScroller_ClearCells);
    R("Velmora.Game.CellScroller::ClearActiveCells", &cscd::CellScroller_ClearActiveCells);
    R("Velmora.Game.CellScroller::ClearRecycledCells", &cscd::CellScroller_ClearRecycledCells);
    R("Velmora.Game.CellScroller::ToggleLoop", &cscd::CellScroller_ToggleLoop);
    R("Velmora.Game.CellScroller::DequeueCell", &cscd::CellScroller_DequeueCell);
    R("Velmora.Game.CellScroller::CellAtPosition", &cscd::CellScroller_CellAtPosition);
    R("Velmora.Game.CellScroller::PositionOfCell", &cscd::CellScroller_PositionOfCell);
    R("Velmora.Game.CellScroller::PositionOfData", &cscd::CellScroller_PositionOfData);
    R("Velmora.Game.CellScroller::JumpToData", &cscd::CellScroller_JumpToData);
    R("Velmora.Game.CellScroller::ForceJumpToData", &cscd::CellScroller_ForceJumpToData);
    R("Velmora.Game.CellScroller::Snap", &cscd::CellScroller_Snap);
    R("Velmora.Game.CellScroller::SnapTo", &cscd::CellScroller_SnapTo);
    R("Velmora.Game.CellScroller::add_onCellVisibilityChanged", &cscd::CellScroller_add_onCellVisibilityChanged);
    R("Velmora.Game.CellScroller::remove_onCellVisibilityChanged", &cscd::CellScroller_remove_onCellVisibilityChanged);
    R("Velmora.Game.CellScroller::add_onCellRecycling", &cscd::CellScroller_add_onCellRecycling);
    R("Velmora.Game.CellScroller::remove_onCellRecycling", &cscd::CellScroller_remove_onCellRecycling);
    R("Velmora.Game.CellScroller::add_onScrolled", &cscd::CellScroller_add_onScrolled);
    R("Velmora.Game.CellScroller::remove_onScrolled", &cscd::CellScroller_remove_onScrolled);
    R("Velmora.Game.CellScroller::add_onSnapped", &cscd::CellScroller_add_onSnapped);
    R("Velmora.Game.CellScroller::remove_onSnapped", &cscd::CellScroller_remove_onSnapped);
    R("Velmora.Game.CellScroller::add_onScrollingChanged", &cscd::CellScroller_add_onScrollingChanged);
    R("Velmora.Game.CellScroller::remove_onScrollingChanged", &cscd::CellScroller_remove_onScrollingChanged);
    R("Velmora.Game.CellScroller::add_onTweeningChanged", &cscd::CellScroller_add_onTweeningChanged);
    R("Velmora.Game.CellScroller::remove_onTweeningChanged", &cscd::CellScroller_remove_onTweeningChanged);
    R("Velmora.Game.CellView::get_cellIdentifier", &cscd::CellView_get_cellIdentifier);
    R("Velmora.Game.CellView::set_cellIdentifier", &cscd::CellView_set_cellIdentifier);
    R("Velmora.Game.CellView::RefreshCellView", &cscd::CellView_RefreshCellView);
    R("Velmora.Game.LuaCellView::get_refreshAction", &cscd::LuaCellView_get_refreshAction);
    R("Velmora.Game.LuaCellView::set_refreshAction", &cscd::LuaCellView_set_refreshAction);
    R("Velmora.Game.ListCellSource::get_cellPrefab", &cscd::ListCellSource_get_cellPrefab);
    R("Velmora.Game.ListCellSource::set_cellPrefab", &cscd::ListCellSource_set_cellPrefab);
    R("Velmora.Game.ListCellSource::get_scroller", &cscd::ListCellSource_get_scroller);
    R("Velmora.Game.ListCellSource::get_prefabRect", &cscd::ListCellSource_get_prefabRect);
    R("Velmora.Game.ListCellSource::get_countFunction", &cscd::ListCellSource_get_countFunction);
    R("Velmora.Game.ListCellSource::set_countFunction", &cscd::ListCellSource_set_countFunction);
    R("Velmora.Game.ListCellSource::get_sizeFunction", &cscd::ListCellSource_get_sizeFunction);
    R("Velmora.Game.ListCellSource::set_sizeFunction", &cscd::ListCellSource_set_sizeFunction);
    R("Velmora.Game.ListCellSource::get_fillFunction", &cscd::ListCellSource_get_fillFunction);
    R("Velmora.Game.ListCellSource::set_fillFunction", &cscd::ListCellSource_set_fillFunction);
    R("Velmora.Game.FuncCellSource::get_countFunction", &cscd::FuncCellSource_get_countFunction);
    R("Velmora.Game.FuncCellSource::set_countFunction", &cscd::FuncCellSource_set_countFunction);
    R("Velmora.Game.FuncCellSource::get_sizeFunction", &cscd::FuncCellSource_get_sizeFunction);
    R("Velmora.Game.FuncCellSource::set_sizeFunction", &cscd::FuncCellSource_set_sizeFunction);
    R("Velmora.Game.FuncCellSource::get_cellFunction", &cscd::FuncCellSource_get_cellFunction);
    R("Velmora.Game.FuncCellSource::set_cellFunction", &cscd::FuncCellSource_set_cellFunction);
    R("Velmora.Game.ListCellSource::InstantiatePrefab", &cscd::ListCellSource_InstantiatePrefab);
    R("Velmora.Game.ListCellSource::GetNumberOfCells", &cscd::ListCellSource_GetNumberOfCells);
    R("Velmora.Game.ListCellSource::GetCellViewSize", &cscd::ListCellSource_GetCellViewSize);
    R("Velmora.Game.ListCellSource::GetCellView", &cscd::ListCellSource_GetCellView);
    R("Velmora.Game.FuncCellSource::GetNumberOfCells", &cscd::FuncCellSource_GetNumberOfCells);
    R("Velmora.Game.FuncCellSource::GetCellViewSize", &cscd::FuncCellSource_GetCellViewSize);
    R("Velmora.Game.FuncCellSource::GetCellView", &cscd::FuncCellSource_GetCellView);
    R("Velmora.Game.PageViewBase::JumpToPage", &cscd::PageViewBase_JumpToPage);
    R("Velmora.Game.PageViewBase::OnBeginDrag", &cscd::PageViewBase_OnBeginDrag);
    R("Velmora.Game.PageViewBase::OnEndDrag", &cscd::PageViewBase_OnEndDrag);
    R("Velmora.Game.PageViewBase::add_onPageChanged", &cscd::PageViewBase_add_onPageChanged);
    R("Velmora.Game.PageViewBase::remove_onPageChanged", &cscd::PageViewBase_remove_onPageChanged);
    R("Velmora.Game.ScrollerPageView::SetPageImmediately", &cscd::ScrollerPageView_SetPageImmediately);
    R("Velmora.Game.ListPageView::JumpToPageImmediately", &cscd::ListPageView_JumpToPageImmediately);
    R("Velmora.Game.ListPageView::SetPage", &cscd::ListPageView_SetPage);
    R("Velmora.Game.ListPageView::get_skipToggleOnJump", &cscd::ListPageView_get_skipToggleOnJump);
    R("Velmora.Game.ListPageView::set_skipToggleOnJump", &cscd::ListPageView_set_skipToggleOnJump);
    R("Velmora.Game.FuncCellSource::.ctor", &cscd::FuncCellSource_New);
#undef R
}
} // namespace VelmoraGame
