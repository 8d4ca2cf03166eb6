#pragma once
// Which native component class needs which other component on the same game object. Rows
// whose classes are unregistered are skipped by the reader; a row applies to the component
// class and every class derived from it.
#include <cstddef>

class Type;

struct NativeRequiredComponent
{
    const Type* component;
    const Type* required;
};

struct NativeRequiredComponents
{
    const NativeRequiredComponent* rows;
    size_t count;
};

NativeRequiredComponents GetNativeRequiredComponents();
