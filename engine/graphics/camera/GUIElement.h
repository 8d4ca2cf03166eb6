#pragma once
// The abstract legacy screen-space element: a behaviour whose transform position is a point in
// normalised viewport coordinates. A camera's GUI layer draws every registered element through
// RenderGUIElement and hit-tests them through GetScreenRect. Enabled elements register their
// instance ids here; the layer pass that walks them joins later.
#include <cstdint>
#include <vector>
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

// The instance ids of the registered (enabled) elements, in registration order.
const std::vector<int32_t>& GetRegisteredGUIElements();
