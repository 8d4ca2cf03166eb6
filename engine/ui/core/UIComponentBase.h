#pragma once
// UIComponentBase: the base behaviour of every UI component. Its life-cycle and hierarchy hooks
// are empty here and delivered by name by the engine; IsActive is the test every component
// makes before it marks itself dirty or reacts, IsGone the destroyed test.
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
}

namespace UICore
{
class UIComponentBase : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UIComponentBase)
public:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Enabled and its game object active in the hierarchy.
    virtual bool IsActive();
    virtual void OnRectTransformDimensionsChange() {}
    virtual void OnBeforeTransformParentChanged() {}
    virtual void OnTransformParentChanged() {}
    virtual void OnDidApplyAnimationProperties() {}
    virtual void OnCanvasGroupChanged() {}
    virtual void OnCanvasHierarchyChanged() {}
    // The component's native object is gone (it compares equal to null).
    bool IsGone() const;

    // The engine's calls the UI components share.
    bool IsActiveAndEnabled();
    bool GameObjectActiveInHierarchy();
};

// The assembly of the UI classes.
extern const char* const kUIAssemblyName;
extern const char* const kUINamespace;
managed::Class* RegisterUIComponentBaseClass(managed::Image& image);
} // namespace UICore
