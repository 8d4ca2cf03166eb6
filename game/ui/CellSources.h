#pragma once
// The scripted side of the cell scroller: LuaCellView, whose redraw calls a script closure;
// ListCellSource, a behaviour beside the scroller with one cell prefab and three script
// functions (count, size, fill; size and fill errors logged and contained); and FuncCellSource,
// a plain object of three functions (count, size, cell), nothing guarded. The functions are
// delegates of the callback types below (script functions through the Lua bridge).
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "game/ui/CellScroller.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed
namespace QuarnEngine
{
class RectTransform;
}

namespace VelmoraGame
{
// The callback classes (delegate types in the game's assembly).
struct CellCallbackTypes
{
    static managed::Class* CellCountFunction();   // () -> int
    static managed::Class* CellSizeFunction();    // (int dataIndex) -> int
    static managed::Class* CellFillFunction();    // (LuaCellView, int dataIndex, int cellIndex)
    static managed::Class* CellFactoryFunction(); // (CellScroller, int, int) -> CellView
    static managed::Class* CellRefreshAction();   // ()
};

class ListCellSource;

class LuaCellView final : public CellView
{
    MANAGED_OBJECT(LuaCellView)
public:
    // Invokes refreshAction (none: the null-reference error).
    void RefreshCellView() override;

    managed::Ref<managed::Delegate> refreshAction;
};

// The closure a handed-out cell redraws through: the source's current fill function with the
// indices the cell was handed out with.
class CellRefreshClosure : public managed::Object
{
    MANAGED_OBJECT(CellRefreshClosure)
public:
    void Invoke();

    managed::Ref<LuaCellView> cell;
    int32_t dataIndex = 0;
    int32_t cellIndex = 0;
    managed::Ref<ListCellSource> owner;
};

class ListCellSource : public QuarnEngine::ManagedBehaviour, public CellSource
{
    MANAGED_OBJECT(ListCellSource)
public:
    void Awake();

    int32_t GetNumberOfCells(CellScroller* scroller) override;
    float GetCellViewSize(CellScroller* scroller, int32_t dataIndex) override;
    managed::Ref<CellView> GetCellView(CellScroller* scroller, int32_t dataIndex, int32_t cellIndex) override;
    managed::Ref<QuarnEngine::Object> InstantiatePrefab();
    // Calls the fill function, logging (error level) what it raises.
    void Fill(LuaCellView* cell, int32_t dataIndex, int32_t cellIndex);

    managed::Ref<CellView> cellPrefab;
    managed::Ref<CellScroller> scroller;
    managed::Ref<QuarnEngine::RectTransform> prefabRect;
    managed::Ref<managed::Delegate> countFunction;
    managed::Ref<managed::Delegate> sizeFunction;
    managed::Ref<managed::Delegate> fillFunction;
};

class FuncCellSource : public managed::Object, public CellSource
{
    MANAGED_OBJECT(FuncCellSource)
public:
    int32_t GetNumberOfCells(CellScroller* scroller) override;
    float GetCellViewSize(CellScroller* scroller, int32_t dataIndex) override;
    managed::Ref<CellView> GetCellView(CellScroller* scroller, int32_t dataIndex, int32_t cellIndex) override;

    managed::Ref<managed::Delegate> countFunction;
    managed::Ref<managed::Delegate> sizeFunction;
    managed::Ref<managed::Delegate> cellFunction;
};

// Calls a delegate that answers an int (a script's number); the exception raises.
int32_t CallIntCallback(managed::Delegate* callback, void** args);

void RegisterCellSourceClasses(managed::Image& image);
} // namespace VelmoraGame
