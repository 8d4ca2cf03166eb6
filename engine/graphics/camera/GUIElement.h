#pragma once
// The abstract legacy screen-space element: a behaviour whose transform position is a point in
// normalised viewport coordinates. A camera's GUI layer (engine/graphics/effects/GUITexture.h)
// draws every registered element through RenderGUIElement and hit-tests them through
// GetScreenRect. Enabling and disabling an element only queues its registration; the queue is
// applied, in order, when a layer renders or hit-tests. Main thread only.
#include <cstdint>
#include <set>
#include "engine/core/math/Rectf.h"
#include "engine/object/Behaviour.h"

class GUIElement : public Behaviour
{
public:
    explicit GUIElement(MemLabelId label) : Behaviour(label) {}
    ~GUIElement() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void AddToManager() override;
    void RemoveFromManager() override;

    // Draws the element for a camera whose pixel rectangle is `cameraRect`.
    virtual void RenderGUIElement(const Rectf& cameraRect) = 0;
    // The element's rectangle in screen pixels.
    virtual Rectf GetScreenRect(const Rectf& cameraRect) = 0;
};

// Process-wide and alive until exit, so it does not allocate through the memory manager.
typedef std::set<int32_t> GUIElementIDSet;

// Applies the queued additions and removals in order and empties the queue.
void ApplyPendingGUIElementOperations();
// The registered instance ids in ascending order (as of the last ApplyPendingGUIElementOperations).
const GUIElementIDSet& GetRegisteredGUIElements();
// Drops an id that no longer resolves to an element.
void ForgetGUIElement(int32_t instanceID);
// The number of queued operations not yet applied.
size_t GetPendingGUIElementOperationCount();
// Empties the registry and the queue (the GUI layer class's shut-down).
void ClearGUIElementRegistry();
