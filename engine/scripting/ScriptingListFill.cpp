#include "engine/scripting/ScriptingListFill.h"

#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

void* ScriptingListPrepareFill(managed::Object* list, int32_t elementSize, int32_t count)
{
    if (list == nullptr || count < 0 || !IsCorlibList(list->GetClass()))
        return nullptr;
    managed::Class* klass = list->GetClass();
    ScriptingFieldPtr itemsField = ScriptingClassGetFieldByName(klass, "_items");
    ScriptingFieldPtr sizeField = ScriptingClassGetFieldByName(klass, "_size");
    ScriptingFieldPtr versionField = ScriptingClassGetFieldByName(klass, "_version");
    managed::Class* arrayClass = itemsField != nullptr ? ScriptingFieldGetType(itemsField) : nullptr;
    managed::Class* element = arrayClass != nullptr ? arrayClass->elementClass : nullptr;
    if (sizeField == nullptr || versionField == nullptr || element == nullptr ||
        element->ArrayElementSize() != elementSize)
        return nullptr;
    char* base = reinterpret_cast<char*>(list);
    managed::Ref<managed::Array>& items =
        *reinterpret_cast<managed::Ref<managed::Array>*>(base + ScriptingFieldGetOffset(itemsField));
    if (!items || items->GetLength() < uint64_t(count))
    {
        managed::Ref<managed::Array> grown = managed::Array::New(element, uint64_t(count));
        if (!grown)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        items = grown;
    }
    *reinterpret_cast<int32_t*>(base + ScriptingFieldGetOffset(sizeField)) = count;
    ++*reinterpret_cast<int32_t*>(base + ScriptingFieldGetOffset(versionField));
    return items->GetData();
}

managed::Array* ScriptingListGetItems(managed::Object* list)
{
    if (list == nullptr || !IsCorlibList(list->GetClass()))
        return nullptr;
    ScriptingFieldPtr items = GetCorlibListItemsField(list->GetClass());
    if (items == nullptr)
        return nullptr;
    return *reinterpret_cast<managed::Array**>(reinterpret_cast<char*>(list) + ScriptingFieldGetOffset(items));
}
