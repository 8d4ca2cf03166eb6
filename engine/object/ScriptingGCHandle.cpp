#include "engine/object/ScriptingGCHandle.h"
#include <atomic>
#include "platform/managed/Runtime.h"

namespace
{
std::atomic<ClearScriptingObjectNativePointerFunc> gClearNativePointer{nullptr};
} // namespace

void ScriptingGCHandle::Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness)
{
    Release();
    if (object != nullptr)
    {
        managed::Object* o = static_cast<managed::Object*>(object);
        if (weakness == kGCHandleStrong)
        {
            __atomic_store_n(&m_Handle, intptr_t(managed::GCHandleNew(o, managed::kGCHandleKindStrong)),
                             __ATOMIC_RELEASE);
            __atomic_store_n(&m_CachedTarget, object, __ATOMIC_RELEASE);
        }
        else if (weakness == kGCHandleWeak)
            __atomic_store_n(&m_Handle, intptr_t(managed::GCHandleNew(o, managed::kGCHandleKindWeak)),
                             __ATOMIC_RELEASE);
    }
    __atomic_store_n(&m_Weakness, weakness, __ATOMIC_RELEASE);
}

void ScriptingGCHandle::Release()
{
    intptr_t handle = GetHandle();
    __atomic_store_n(&m_Weakness, kGCHandleNone, __ATOMIC_RELEASE);
    __atomic_store_n(&m_CachedTarget, ScriptingObjectPtr(nullptr), __ATOMIC_RELEASE);
    __atomic_store_n(&m_Handle, kNoHandle, __ATOMIC_RELEASE);
    if (handle != kNoHandle)
        managed::GCHandleFree(uint32_t(handle));
}

ScriptingObjectPtr ScriptingGCHandleGetTarget(uint32_t handle)
{
    managed::Ref<managed::Object> target = managed::GCHandleGetTarget(handle);
    return managed::KeepLocal(target);
}

ScriptingObjectPtr ScriptingGCHandleGetTarget(const ScriptingGCHandle& handle)
{
    if (handle.GetWeakness() == kGCHandleStrong)
        return handle.GetCachedTarget();
    if (handle.GetHandle() == ScriptingGCHandle::kNoHandle)
        return nullptr;
    return ScriptingGCHandleGetTarget(uint32_t(handle.GetHandle()));
}

void SetClearScriptingObjectNativePointer(ClearScriptingObjectNativePointerFunc func)
{
    gClearNativePointer.store(func);
}

void ClearScriptingObjectNativePointer(ScriptingObjectPtr object)
{
    ClearScriptingObjectNativePointerFunc f = gClearNativePointer.load();
    if (f != nullptr && object != nullptr)
        f(object);
}
