#include "engine/object/BaseClasses.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"

namespace
{
Object* ProduceComponent(MemLabelId label, int)
{
    return QUARN_NEW_ALIGNED(Component, label, 16)(label);
}
} // namespace

void SetBaseClassImplementations()
{
    SetGameObjectClassImplementation();
    SetBehaviourClassImplementation();
    // The component module may have set a fuller implementation already.
    if (GetClassImplementation(TypeStorage::Component) != nullptr)
        return;
    ClassImplementation component;
    component.factory = ProduceComponent;
    component.size = int32_t(sizeof(Component));
    SetClassImplementation(TypeStorage::Component, component);
}
