#pragma once
// Arrays of engine strings.
#include <cstddef>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

// Resizes `array` to `size`: new elements are copies of `fill`, removed ones are destroyed.
inline void ResizeStringArray(dynamic_array<core::string>& array, size_t size, const core::string& fill)
{
    array.resize_initialized(size, fill);
}
