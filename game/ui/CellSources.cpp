#include "game/ui/CellSources.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace cellsources_detail
{
managed::Class* DelegateType(const char* name, managed::Class* returnClass,
                             std::initializer_list<managed::Class*> parameters)
{
    managed::Image* image = managed::GetOrCreateImage("VelmoraGame.dll");
    managed::Class* k = image->FindClass(gamenames::kGameNamespace, name);
    if (k != nullptr)
        return k;
    return managed::DefineDelegateType(image, gamenames::kGameNamespace, name, returnClass, parameters.begin(),
                                       int(parameters.size()));
}

// A script's error as one error entry (its message text).
void LogError(const managed::Ref<managed::Exception>& error)
{
    managed::Ref<managed::String> text = managed::GetExceptionMessage(error.Get());
    QuarnEngine::Debug::LogError(text.Get());
}

int32_t IntResult(const managed::Ref<managed::Object>& result)
{
    if (!result || result->GetClass() != managed::Corlib().int32)
        return 0;
    return managed::Unbox<int32_t>(result.Get());
}
} // namespace cellsources_detail

namespace VelmoraGame
{
namespace csd = cellsources_detail;

managed::Class* CellCallbackTypes::CellCountFunction()
{
    static managed::Class* k = csd::DelegateType("CellCountFunction", managed::Corlib().int32, {});
    return k;
}

managed::Class* CellCallbackTypes::CellSizeFunction()
{
    static managed::Class* k =
        csd::DelegateType("CellSizeFunction", managed::Corlib().int32, {managed::Corlib().int32});
    return k;
}

managed::Class* CellCallbackTypes::CellFillFunction()
{
    static managed::Class* k = csd::DelegateType("CellFillFunction", nullptr,
                                               {LuaCellView::StaticClass(), managed::Corlib().int32,
                                                managed::Corlib().int32});
    return k;
}

managed::Class* CellCallbackTypes::CellFactoryFunction()
{
    static managed::Class* k =
        csd::DelegateType("CellFactoryFunction", CellView::StaticClass(),
                        {CellScroller::StaticClass(), managed::Corlib().int32, managed::Corlib().int32});
    return k;
}

managed::Class* CellCallbackTypes::CellRefreshAction()
{
    static managed::Class* k = csd::DelegateType("CellRefreshAction", nullptr, {});
    return k;
}

int32_t CallIntCallback(managed::Delegate* callback, void** args)
{
    if (callback == nullptr)
        managed::ThrowNullReference();
    return csd::IntResult(callback->Call(args));
}

// ---- LuaCellView
void LuaCellView::RefreshCellView()
{
    if (!refreshAction)
        managed::ThrowNullReference();
    refreshAction->Call(nullptr);
}

void CellRefreshClosure::Invoke()
{
    if (owner)
        owner->Fill(cell.Get(), dataIndex, cellIndex);
}

// ---- ListCellSource
void ListCellSource::Awake()
{
    scroller = QuarnEngine::ComponentLookups::GetComponent<CellScroller>(this);
    if (!scroller)
        managed::ThrowNullReference();
    scroller->SetSource(this);
    if (!cellPrefab || !QuarnEngine::ObjectIdentity::IsAlive(cellPrefab.Get()))
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::GameObjectOf(cellPrefab.Get());
    managed::Ref<QuarnEngine::Transform> t = go ? UICore::UIObjectCalls::TransformOf(go.Get()) : nullptr;
    if (!t)
        managed::ThrowNullReference();
    QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(t.Get());
    if (rect == nullptr)
        managed::RaiseException("System", "InvalidCastException", "The cell prefab has no RectTransform.");
    prefabRect = rect;
}

int32_t ListCellSource::GetNumberOfCells(CellScroller*)
{
    if (!countFunction)
        return 0;
    return CallIntCallback(countFunction.Get(), nullptr);
}

float ListCellSource::GetCellViewSize(CellScroller* owner, int32_t dataIndex)
{
    if (sizeFunction)
    {
        void* args[1] = {&dataIndex};
        managed::Ref<managed::Exception> error;
        managed::Ref<managed::Object> result = sizeFunction->Invoke(args, error);
        if (!error)
            return float(csd::IntResult(result));
        csd::LogError(error);
    }
    if (!prefabRect || !QuarnEngine::ObjectIdentity::IsAlive(prefabRect.Get()))
        return 10.0f;
    const QuarnEngine::Rect r = prefabRect->get_rect();
    return owner != nullptr && owner->IsHorizontal() ? r.m_Width : r.m_Height;
}

managed::Ref<CellView> ListCellSource::GetCellView(CellScroller* owner, int32_t dataIndex, int32_t cellIndex)
{
    if (owner == nullptr)
        managed::ThrowNullReference();
    managed::Ref<CellView> dequeued = owner->DequeueCell(cellPrefab.Get());
    LuaCellView* cell = dynamic_cast<LuaCellView*>(dequeued.Get());
    if (cell == nullptr)
        managed::ThrowNullReference();
    managed::Ref<CellRefreshClosure> closure = managed::New<CellRefreshClosure>();
    closure->cell = cell;
    closure->dataIndex = dataIndex;
    closure->cellIndex = cellIndex;
    closure->owner = this;
    managed::Method* invoke = managed::FindMethod(CellRefreshClosure::StaticClass(), "Invoke", 0);
    cell->refreshAction = managed::Delegate::Create(managed::Ref<managed::Object>(closure.Get()), invoke,
                                                    CellCallbackTypes::CellRefreshAction());
    Fill(cell, dataIndex, cellIndex);
    return dequeued;
}

void ListCellSource::Fill(LuaCellView* cell, int32_t dataIndex, int32_t cellIndex)
{
    if (!fillFunction)
    {
        // A missing fill function is the script's error, logged like any other.
        QuarnEngine::Debug::LogError(managed::String::NewUTF8("Object reference not set to an instance of an object").Get());
        return;
    }
    void* args[3] = {static_cast<managed::Object*>(cell), &dataIndex, &cellIndex};
    managed::Ref<managed::Exception> error;
    fillFunction->Invoke(args, error);
    if (error)
        csd::LogError(error);
}

managed::Ref<QuarnEngine::Object> ListCellSource::InstantiatePrefab()
{
    if (!cellPrefab)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::GameObjectOf(cellPrefab.Get());
    return UICore::UIObjectCalls::CloneWithParent(go.Get(), nullptr, false);
}

// ---- FuncCellSource
int32_t FuncCellSource::GetNumberOfCells(CellScroller*)
{
    return CallIntCallback(countFunction.Get(), nullptr);
}

float FuncCellSource::GetCellViewSize(CellScroller*, int32_t dataIndex)
{
    void* args[1] = {&dataIndex};
    return float(CallIntCallback(sizeFunction.Get(), args));
}

managed::Ref<CellView> FuncCellSource::GetCellView(CellScroller* owner, int32_t dataIndex, int32_t cellIndex)
{
    if (!cellFunction)
        managed::ThrowNullReference();
    void* args[3] = {static_cast<managed::Object*>(owner), &dataIndex, &cellIndex};
    managed::Ref<managed::Object> result = cellFunction->Call(args);
    return managed::Ref<CellView>(dynamic_cast<CellView*>(result.Get()));
}

void RegisterCellSourceClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<LuaCellView>(image, gamenames::kGameNamespace, "LuaCellView")
        .Parent(CellView::StaticClass())
        .Flags(managed::kClassSealed)
        .Method("RefreshCellView", &LuaCellView::RefreshCellView);
    managed::ClassBuilder<CellRefreshClosure>(image, gamenames::kGameNamespace, "CellRefreshClosure")
        .Method("Invoke", &CellRefreshClosure::Invoke);
    managed::ClassBuilder<ListCellSource>(image, gamenames::kGameNamespace, "ListCellSource")
        .Parent(behaviour)
        .Field("cellPrefab", &ListCellSource::cellPrefab, CellView::StaticClass(), managed::kFieldPublic)
        .Method("Awake", &ListCellSource::Awake)
        .Method("InstantiatePrefab", &ListCellSource::InstantiatePrefab);
    managed::ClassBuilder<FuncCellSource>(image, gamenames::kGameNamespace, "FuncCellSource").Constructor();
    // The callback types exist before any script hands a function over.
    CellCallbackTypes::CellCountFunction();
    CellCallbackTypes::CellSizeFunction();
    CellCallbackTypes::CellFillFunction();
    CellCallbackTypes::CellFactoryFunction();
    CellCallbackTypes::CellRefreshAction();
}
} // namespace VelmoraGame
