#pragma once
// DragDropItem: a UI item dragged onto other items (also the drop target). While dragged it
// draws above everything through a canvas of its own with a very high sorting order and follows
// the pointer in its plane; released, it goes back. A droppable target reports the dragged
// item's payload and object. An item that already has a canvas keeps it: its sorting settings
// are put back afterwards and only a canvas the drag added is destroyed; the start position is
// restored by a saved flag (an item may start at the origin). Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/events/EventDispatch.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed

namespace VelmoraGame
{
class DragDropItem : public QuarnEngine::ManagedBehaviour,
                     public UIEvents::IBeginDragReceiver,
                     public UIEvents::IDragReceiver,
                     public UIEvents::IEndDragReceiver,
                     public UIEvents::IDropReceiver
{
    MANAGED_OBJECT(DragDropItem)
public:
    // On top of every canvas: the highest order a canvas holds (its 16-bit order would wrap a
    // wider value such as 999999 to 16959, below a drop-down's list).
    static constexpr int32_t kDragSortingOrder = 32767;

    void OnBeginDrag(UIEvents::PointerEventInfo* eventData) override;
    void OnDrag(UIEvents::PointerEventInfo* eventData) override;
    void OnEndDrag(UIEvents::PointerEventInfo* eventData) override;
    void OnDrop(UIEvents::PointerEventInfo* eventData) override;
    void Restore();

    bool draggable = false;
    bool droppable = false;
    managed::Ref<managed::Object> payload;
    managed::Ref<managed::Delegate> beginDragListeners;
    managed::Ref<managed::Delegate> endDragListeners;
    managed::Ref<managed::Delegate> dropListeners;
    QuarnEngine::Vector3 savedPosition = QuarnEngine::Vector3(0, 0, 0);
    bool m_PositionSaved = false;
    // The canvas the drag uses: added by it, or the item's own (its settings remembered).
    managed::Ref<managed::Object> m_DragCanvas;
    bool m_AddedCanvas = false;
    bool m_SavedOverride = false;
    int32_t m_SavedOrder = 0;
};

void RegisterDragDropClasses(managed::Image& image);
} // namespace VelmoraGame
