// System.WeakReference over the runtime's weak handles.
#include "platform/managed/WeakReference.h"
#include "platform/managed/ClassBuilder.h"

namespace managed
{
WeakReference::WeakReference(Object* target, bool trackResurrection) : m_TrackResurrection(trackResurrection)
{
    if (target != nullptr)
        m_Handle = GCHandleNew(target, kGCHandleKindWeak);
}

WeakReference::~WeakReference()
{
    if (m_Handle != kInvalidGCHandle)
        GCHandleFree(m_Handle);
}

Ref<Object> WeakReference::get_Target() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Handle == kInvalidGCHandle)
        return nullptr;
    return GCHandleGetTarget(m_Handle);
}

void WeakReference::set_Target(Object* target)
{
    uint32_t handle = target != nullptr ? GCHandleNew(target, kGCHandleKindWeak) : kInvalidGCHandle;
    uint32_t old;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = m_Handle;
        m_Handle = handle;
    }
    if (old != kInvalidGCHandle)
        GCHandleFree(old);
}

void RegisterWeakReference(Image& image)
{
    ClassBuilder<WeakReference>(image, "System", "WeakReference")
        .Constructor<Object*>()
        .Constructor<Object*, bool>()
        .Method("get_Target", &WeakReference::get_Target, kMethodPublic | kMethodVirtual)
        .Method("set_Target", &WeakReference::set_Target, kMethodPublic | kMethodVirtual)
        .Method("get_IsAlive", &WeakReference::get_IsAlive, kMethodPublic | kMethodVirtual)
        .Method("get_TrackResurrection", &WeakReference::get_TrackResurrection, kMethodPublic | kMethodVirtual);
}
} // namespace managed
