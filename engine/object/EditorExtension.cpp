#include "engine/object/EditorExtension.h"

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
