#pragma once
// The names of GfxDevice's virtual operations in their binding order (the destructor, which
// takes the first two vtable entries, is not listed): 234 named operations, 236 entries.
enum
{
    kGfxDeviceOperationCount = 234,
    kGfxDeviceVirtualTableEntries = 236,
};

// Null outside 0 .. kGfxDeviceOperationCount - 1.
const char* GetGfxDeviceOperationName(int index);
// The index of an operation by name, -1 when there is none.
int FindGfxDeviceOperation(const char* name);
