#include "engine/object/ScriptingGCHandle.h"
#include <atomic>

namespace
{
ClearScriptingObjectNativePointerFunc gClearNativePointer = nullptr;
std::atomic<intptr_t> gNextHandle{1};
} // namespace

void ScriptingGCHandle::Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness)
{
    Release();
    if (object == nullptr)
        return;
    m_Handle = gNextHandle++;
    m_Weakness = weakness;
    if (weakness == kGCHandleStrong)
        m_CachedTarget = object;
    else
        m_WeakTarget = object;
}

void ScriptingGCHandle::Release()
{
    m_Handle = kNoHandle;
    m_Weakness = kGCHandleNone;
    m_CachedTarget = nullptr;
    m_WeakTarget = nullptr;
}

ScriptingObjectPtr ScriptingGCHandleGetTarget(const ScriptingGCHandle& handle)
{
    if (handle.m_Handle == ScriptingGCHandle::kNoHandle)
        return nullptr;
    return handle.m_Weakness == kGCHandleStrong ? handle.m_CachedTarget : handle.m_WeakTarget;
}

void SetClearScriptingObjectNativePointer(ClearScriptingObjectNativePointerFunc func)
{
    gClearNativePointer = func;
}

void ClearScriptingObjectNativePointer(ScriptingObjectPtr object)
{
    if (gClearNativePointer != nullptr && object != nullptr)
        gClearNativePointer(object);
}
