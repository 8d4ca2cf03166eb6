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
    m_Weakness = weakness;
    if (object == nullptr)
        return;
    managed::Object* o = static_cast<managed::Object*>(object);
    if (weakness == kGCHandleStrong)
    {
        m_Handle = intptr_t(managed::GCHandleNew(o, managed::kGCHandleKindStrong));
        m_CachedTarget = object;
    }
    else if (weakness == kGCHandleWeak)
        m_Handle = intptr_t(managed::GCHandleNew(o, managed::kGCHandleKindWeak));
}

void ScriptingGCHandle::Release()
{
    if (m_Handle != kNoHandle)
        managed::GCHandleFree(uint32_t(m_Handle));
    m_Handle = kNoHandle;
    m_Weakness = kGCHandleNone;
    m_CachedTarget = nullptr;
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
