#pragma once
// A custom-label allocator for container tests: records every request so that tests can
// check the sizes, alignments and labels the containers ask for.
#include <malloc.h>
#include <cstdlib>
#include <set>
#include <vector>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryManager.h"

class RecordingAllocator : public BaseAllocator
{
public:
    struct Request
    {
        size_t size;
        size_t alignment;
        bool reallocation;
    };

    RecordingAllocator() : BaseAllocator("RecordingAllocator") {}

    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = nullptr;
        if (posix_memalign(&p, alignment < 16 ? 16 : alignment, size ? size : 1) != 0)
            return nullptr;
        requests.push_back({size, alignment, false});
        live.insert(p);
        return p;
    }
    void* Reallocate(void* ptr, size_t size, size_t alignment) override
    {
        if (ptr == nullptr)
            return Allocate(size, alignment);
        requests.push_back({size, alignment, true});
        void* p = nullptr;
        if (posix_memalign(&p, alignment < 16 ? 16 : alignment, size ? size : 1) != 0)
            return nullptr;
        size_t old = malloc_usable_size(ptr);
        memcpy(p, ptr, old < size ? old : size);
        live.erase(ptr);
        free(ptr);
        live.insert(p);
        return p;
    }
    void Deallocate(void* ptr) override
    {
        if (ptr == nullptr)
            return;
        ++frees;
        live.erase(ptr);
        free(ptr);
    }
    bool Contains(const void* ptr) const override { return live.count(const_cast<void*>(ptr)) != 0; }
    size_t GetPtrSize(const void* ptr) const override { return malloc_usable_size(const_cast<void*>(ptr)); }

    std::vector<Request> requests;
    std::set<void*> live;
    int frees = 0;
};

// Registers a RecordingAllocator under a fresh custom label for the test's lifetime. Labels
// reach their allocators once the engine's start-up has set up the regular allocators.
class ScopedRecordingLabel
{
public:
    ScopedRecordingLabel() : label(Register(allocator)) {}
    static MemLabelId Register(RecordingAllocator& a)
    {
        GetMemoryManager().InitializeMainThread();
        return GetMemoryManager().AddCustomAllocator(&a);
    }
    ~ScopedRecordingLabel() { GetMemoryManager().RemoveCustomAllocator(label); }
    RecordingAllocator allocator;
    MemLabelId label;
};
