#pragma once
// The handle an object keeps on its scripting object. The managed runtime is not part of
// the build yet: this is the plain value an Object embeds, {handle, weakness, cached
// target}, with the target held directly. The runtime replaces the internals and installs
// the hook that clears a scripting object's pointer back to its native object.
#include <cstdint>

typedef void* ScriptingObjectPtr;

enum ScriptingGCHandleWeakness : int32_t
{
    kGCHandleNone = 0,
    kGCHandleWeak = 1,
    kGCHandleStrong = 2,
};

class ScriptingGCHandle
{
public:
    static const intptr_t kNoHandle = -1;

    bool HasTarget() const { return m_Handle != kNoHandle; }
    intptr_t GetHandle() const { return m_Handle; }
    ScriptingGCHandleWeakness GetWeakness() const { return m_Weakness; }
    ScriptingObjectPtr GetCachedTarget() const { return m_CachedTarget; }

    void Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness);
    void AcquireStrong(ScriptingObjectPtr object) { Acquire(object, kGCHandleStrong); }
    void Release();

private:
    friend ScriptingObjectPtr ScriptingGCHandleGetTarget(const ScriptingGCHandle& handle);

    intptr_t m_Handle = kNoHandle;
    ScriptingGCHandleWeakness m_Weakness = kGCHandleNone;
    ScriptingObjectPtr m_CachedTarget = nullptr;
    // Stand-in for the runtime's handle table: the target of a weak handle.
    ScriptingObjectPtr m_WeakTarget = nullptr;
};

ScriptingObjectPtr ScriptingGCHandleGetTarget(const ScriptingGCHandle& handle);

// Clears a scripting object's pointer to its native object; a no-op until the scripting
// runtime installs its function.
typedef void (*ClearScriptingObjectNativePointerFunc)(ScriptingObjectPtr object);
void SetClearScriptingObjectNativePointer(ClearScriptingObjectNativePointerFunc func);
void ClearScriptingObjectNativePointer(ScriptingObjectPtr object);
