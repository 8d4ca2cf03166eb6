#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/Debug.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/GC.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
const char* const ComputeBuffer::kNotReleasedWarning =
    "The garbage collector is disposing of a ComputeBuffer that was never released. Call ComputeBuffer.Dispose() "
    "to release it explicitly.";

void ComputeBuffer::DestroyBuffer(ComputeBuffer* buffer)
{
    static managed::InternalCall<void (*)(ComputeBuffer*)> call(
        "QuarnEngine.ComputeBuffer::DestroyBuffer(QuarnEngine.ComputeBuffer)");
    call(buffer);
}

managed::Ref<ComputeBuffer> ComputeBuffer::Construct(int32_t count, int32_t stride, int32_t type)
{
    RegisterComputeBuffer();
    managed::Ref<ComputeBuffer> buffer = managed::New<ComputeBuffer>();
    if (!buffer)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t)> call(
        "QuarnEngine.ComputeBuffer::InitBuffer");
    call(buffer.Get(), count, stride, type);
    return buffer;
}

void ComputeBuffer::Dispose()
{
    Dispose(true);
    managed::GC::SuppressFinalize(this);
}

void ComputeBuffer::Dispose(bool disposing)
{
    if (disposing)
        DestroyBuffer(this);
    else if (m_Ptr != nullptr)
        Debug::LogWarning(managed::String::NewUTF8(kNotReleasedWarning).Get());
    m_Ptr = nullptr;
}

void ComputeBuffer::Finalize()
{
    managed::Ref<managed::Exception> failure;
    try
    {
        Dispose(false);
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        failure = thrown.exception;
    }
    managed::Object::Finalize();
    if (failure)
        LogFinaliserReleaseFailure(failure.Get());
}

void RegisterComputeBuffer()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<ComputeBuffer>(image, "QuarnEngine", "ComputeBuffer")
            .Flags(managed::kClassSealed)
            .Field("m_Ptr", &ComputeBuffer::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate)
            .Method("Dispose", static_cast<void (ComputeBuffer::*)()>(&ComputeBuffer::Dispose))
            .Method("Dispose", static_cast<void (ComputeBuffer::*)(bool)>(&ComputeBuffer::Dispose),
                    managed::kMethodPrivate)
            .Method("DestroyBuffer", &ComputeBuffer::DestroyBuffer, managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
