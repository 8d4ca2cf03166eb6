#pragma once
// A pointer with the label it was allocated under; freed under that label on destruction.
#include "engine/core/memory/MemoryMacros.h"

struct LabeledAllocation
{
    void* ptr;
    MemLabelId label;

    LabeledAllocation() : ptr(nullptr), label(kMemDefault) {}
    LabeledAllocation(void* p, MemLabelId l) : ptr(p), label(l) {}
    LabeledAllocation(const LabeledAllocation&) = delete;
    LabeledAllocation& operator=(const LabeledAllocation&) = delete;
    LabeledAllocation(LabeledAllocation&& other) noexcept : ptr(other.ptr), label(other.label) { other.ptr = nullptr; }
    LabeledAllocation& operator=(LabeledAllocation&& other) noexcept
    {
        if (this != &other)
        {
            if (ptr != nullptr)
                FreeMemory(ptr, label);
            ptr = other.ptr;
            label = other.label;
            other.ptr = nullptr;
        }
        return *this;
    }
    ~LabeledAllocation()
    {
        if (ptr != nullptr)
            FreeMemory(ptr, label);
    }
};
