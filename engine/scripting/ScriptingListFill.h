#pragma once
// Filling a core-library generic list (List<T>) from native data, as the engine's list-filling
// bindings do: the list's item array is replaced only when shorter than the count (by one of
// exactly the count), the count is set and the version advanced.
#include <cstdint>

namespace managed
{
class Array;
class Object;
}

// The list's first `count` item slots, ready to be written, or null (nothing changed) when
// `list` is not a List or its elements are not `elementSize` bytes. Raises OutOfMemoryException
// when a new item array cannot be had.
void* ScriptingListPrepareFill(managed::Object* list, int32_t elementSize, int32_t count);

// The item array behind a core-library List as it is (its length is the list's capacity); null
// for null or for any object that is not such a List.
managed::Array* ScriptingListGetItems(managed::Object* list);
