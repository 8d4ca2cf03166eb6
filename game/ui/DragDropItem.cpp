#include "game/ui/DragDropItem.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace dragdropitem_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

QuarnEngine::Vector3 WorldPosition(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_position");
    QuarnEngine::Vector3 out(0, 0, 0);
    call(t, &out);
    return out;
}

void SetWorldPosition(QuarnEngine::Transform* t, const QuarnEngine::Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Vector3*)> call("QuarnEngine.Transform::INTERNAL_set_position");
    call(t, &v);
}

bool OverrideSorting(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_overrideSorting");
    return call(canvas);
}
void SetOverrideSorting(MObj* canvas, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Canvas::set_overrideSorting");
    call(canvas, on);
}
int32_t SortingOrder(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_sortingOrder");
    return call(canvas);
}
void SetSortingOrder(MObj* canvas, int32_t order)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Canvas::set_sortingOrder");
    call(canvas, order);
}

void Info(const char* text, QuarnEngine::Object* context)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text);
    QuarnEngine::Debug::LogWithContext(s.Get(), context);
}

void Raise(managed::Delegate* listeners, void** args)
{
    if (listeners != nullptr)
        listeners->Call(args);
}
} // namespace dragdropitem_detail

namespace VelmoraGame
{
namespace ddi = dragdropitem_detail;

void DragDropItem::OnBeginDrag(UIEvents::PointerEventInfo*)
{
    if (!draggable)
        return;
    managed::Ref<QuarnEngine::GameObject> go = ddi::UIObjectCalls::GameObjectOf(this);
    if (!go)
        return;
    managed::Ref<managed::Object> canvas = ddi::UIObjectCalls::GetComponent(go.Get(), QuarnEngine::Canvas::StaticClass());
    m_AddedCanvas = !ddi::Alive(canvas.Get());
    if (m_AddedCanvas)
        canvas = ddi::UIObjectCalls::AddComponent(go.Get(), QuarnEngine::Canvas::StaticClass());
    else
    {
        m_SavedOverride = ddi::OverrideSorting(canvas.Get());
        m_SavedOrder = ddi::SortingOrder(canvas.Get());
    }
    m_DragCanvas = canvas;
    if (ddi::Alive(canvas.Get()))
    {
        ddi::SetOverrideSorting(canvas.Get(), true);
        ddi::SetSortingOrder(canvas.Get(), kDragSortingOrder);
    }
    managed::Ref<QuarnEngine::Transform> t = ddi::UIObjectCalls::TransformOf(go.Get());
    savedPosition = ddi::WorldPosition(t.Get());
    m_PositionSaved = true;
    ddi::Raise(beginDragListeners.Get(), nullptr);
    ddi::Info("DragDropItem: drag began", this);
}

void DragDropItem::OnDrag(UIEvents::PointerEventInfo* eventData)
{
    if (!draggable || eventData == nullptr)
        return;
    managed::Ref<QuarnEngine::GameObject> go = ddi::UIObjectCalls::GameObjectOf(this);
    QuarnEngine::RectTransform* rect =
        go ? dynamic_cast<QuarnEngine::RectTransform*>(ddi::UIObjectCalls::TransformOf(go.Get()).Get()) : nullptr;
    if (rect == nullptr)
        return;
    QuarnEngine::Vector3 world(0, 0, 0);
    managed::Ref<QuarnEngine::Camera> camera = eventData->PressCamera();
    if (QuarnEngine::RectTransformUtility::ScreenPointToWorldPointOnPlane(rect, eventData->position, camera.Get(), world))
        ddi::SetWorldPosition(rect, world);
}

void DragDropItem::OnEndDrag(UIEvents::PointerEventInfo*)
{
    if (!draggable)
        return;
    Restore();
    ddi::Raise(endDragListeners.Get(), nullptr);
    ddi::Info("DragDropItem: drag ended", this);
}

void DragDropItem::Restore()
{
    managed::Ref<QuarnEngine::GameObject> go = ddi::UIObjectCalls::GameObjectOf(this);
    if (!go)
        return;
    if (m_PositionSaved)
        ddi::SetWorldPosition(ddi::UIObjectCalls::TransformOf(go.Get()).Get(), savedPosition);
    if (ddi::Alive(m_DragCanvas.Get()))
    {
        if (m_AddedCanvas)
            ddi::UIObjectCalls::DestroyImmediate(static_cast<QuarnEngine::Object*>(m_DragCanvas.Get()));
        else
        {
            ddi::SetSortingOrder(m_DragCanvas.Get(), m_SavedOrder);
            ddi::SetOverrideSorting(m_DragCanvas.Get(), m_SavedOverride);
        }
    }
    m_DragCanvas = nullptr;
    m_AddedCanvas = false;
}

void DragDropItem::OnDrop(UIEvents::PointerEventInfo* eventData)
{
    if (!droppable || eventData == nullptr || !eventData->dragTarget)
        return;
    managed::Ref<managed::Object> found =
        ddi::UIObjectCalls::GetComponent(eventData->dragTarget.Get(), DragDropItem::StaticClass());
    auto* source = dynamic_cast<DragDropItem*>(found.Get());
    if (source == nullptr)
        return;
    if (!dropListeners)
        return;
    void* args[2] = {source->payload.Get(), static_cast<managed::Object*>(eventData->dragTarget.Get())};
    dropListeners->Call(args);
    ddi::Info("DragDropItem: item dropped", this);
}

void RegisterDragDropClasses(managed::Image& image)
{
    managed::ClassBuilder<DragDropItem>(image, gamenames::kGameNamespace, "DragDropItem")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Restore", &DragDropItem::Restore);
    using ddi::MObj;
#define QUARN_DRAGDROP_LIST(NAME, FIELD)                                                                               \
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::add_" #NAME, +[](MObj* o, managed::Ref<managed::Delegate> d) { \
        auto* item = dynamic_cast<DragDropItem*>(o);                                                                   \
        if (item == nullptr)                                                                                           \
            managed::ThrowNullReference();                                                                             \
        item->FIELD = managed::Delegate::Combine(item->FIELD, d);                                                      \
    });                                                                                                                \
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::remove_" #NAME, +[](MObj* o, managed::Ref<managed::Delegate> d) { \
        auto* item = dynamic_cast<DragDropItem*>(o);                                                                   \
        if (item == nullptr)                                                                                           \
            managed::ThrowNullReference();                                                                             \
        item->FIELD = managed::Delegate::Remove(item->FIELD, d);                                                       \
    })
    QUARN_DRAGDROP_LIST(onBeginDrag, beginDragListeners);
    QUARN_DRAGDROP_LIST(onEndDrag, endDragListeners);
    QUARN_DRAGDROP_LIST(onDrop, dropListeners);
#undef QUARN_DRAGDROP_LIST
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::get_payload", +[](MObj* o) {
        auto* item = dynamic_cast<DragDropItem*>(o);
        if (item == nullptr)
            managed::ThrowNullReference();
        return managed::KeepLocal(item->payload.Get());
    });
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::set_payload", +[](MObj* o, MObj* v) {
        auto* item = dynamic_cast<DragDropItem*>(o);
        if (item == nullptr)
            managed::ThrowNullReference();
        item->payload = v;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::set_draggable", +[](MObj* o, bool v) {
        auto* item = dynamic_cast<DragDropItem*>(o);
        if (item == nullptr)
            managed::ThrowNullReference();
        item->draggable = v;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::set_droppable", +[](MObj* o, bool v) {
        auto* item = dynamic_cast<DragDropItem*>(o);
        if (item == nullptr)
            managed::ThrowNullReference();
        item->droppable = v;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.DragDropItem::Restore", +[](MObj* o) {
        auto* item = dynamic_cast<DragDropItem*>(o);
        if (item == nullptr)
            managed::ThrowNullReference();
        item->Restore();
    });
}
} // namespace VelmoraGame
