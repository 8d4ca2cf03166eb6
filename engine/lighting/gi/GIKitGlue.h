#pragma once
// The kit's allocator (engine memory, label GI) and log forwarding (kit errors become engine
// errors), installed at GI start-up and removed at shutdown.
#include "platform/gikit/GeoCore.h"

class GIKitAllocator : public Geo::IGeoAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* annotation) override;
    void Free(void* ptr, const char* annotation) override;
};

// Installs the allocator and the log handler; the allocator must outlive every kit object.
void InstallGIKit(GIKitAllocator* allocator);
void RemoveGIKit();
