#pragma once
// QuarnEngine.ComputeBuffer: the handle of a native GPU buffer (first field the native
// pointer, zero once released). Dispose releases it and suppresses the finaliser; a buffer
// never released is reported by its finaliser, which leaves the native buffer alone.
// Released on the main thread.
#include <cstdint>
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class ComputeBuffer : public managed::Object
{
    MANAGED_OBJECT(ComputeBuffer)
public:
    ComputeBuffer() { SetFlags(kFlagReleaseOnMainThread); }
    void* m_Ptr = nullptr;

    void Dispose();
    void Dispose(bool disposing);
    // "QuarnEngine.ComputeBuffer::DestroyBuffer(QuarnEngine.ComputeBuffer)".
    static void DestroyBuffer(ComputeBuffer* buffer);
    // The constructor: a new wrapper whose native buffer "QuarnEngine.ComputeBuffer::InitBuffer"
    // makes (count elements of stride bytes, the buffer type's flags); its argument errors raise.
    static managed::Ref<ComputeBuffer> Construct(int32_t count, int32_t stride, int32_t type);

    // The warning of a buffer the garbage collector had to dispose of.
    static const char* const kNotReleasedWarning;

protected:
    void Finalize() override;
};

// Makes the class record in "QuarnEngine.dll" (once).
void RegisterComputeBuffer();
} // namespace QuarnEngine
