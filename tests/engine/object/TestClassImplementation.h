#pragma once
// Registers a test stand-in class T (constructed from a memory label) as the implementation
// of a class record, as a module does for its own classes at start-up.
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"

template <typename T>
Object* ProduceTest(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

template <typename T>
void SetTestImplementation(Type& storage)
{
    ClassImplementation impl;
    impl.factory = ProduceTest<T>;
    impl.size = int32_t(sizeof(T));
    SetClassImplementation(storage, impl);
}
