#include "engine/object/BaseClasses.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"

EditorExtension::~EditorExtension() {}
const Type* EditorExtension::GetTypeRecord() const
{
    return &TypeStorage::EditorExtension;
}
const Type* EditorExtension::GetTypeStatic()
{
    return &TypeStorage::EditorExtension;
}

namespace Quarn
{
Component::~Component() {}
const Type* Component::GetTypeRecord() const
{
    return &TypeStorage::Component;
}
const Type* Component::GetTypeStatic()
{
    return &TypeStorage::Component;
}
} // namespace Quarn

Behaviour::~Behaviour() {}
const Type* Behaviour::GetTypeRecord() const
{
    return &TypeStorage::Behaviour;
}
const Type* Behaviour::GetTypeStatic()
{
    return &TypeStorage::Behaviour;
}

namespace
{
Object* ProduceComponent(MemLabelId label, int)
{
    return QUARN_NEW_ALIGNED(Component, label, 16)(label);
}
} // namespace

void SetBaseClassImplementations()
{
    // The component module may have set a fuller implementation already.
    if (GetClassImplementation(TypeStorage::Component) != nullptr)
        return;
    ClassImplementation component;
    component.factory = ProduceComponent;
    component.size = int32_t(sizeof(Component));
    SetClassImplementation(TypeStorage::Component, component);
}
