#pragma once
// The handle an object keeps on its scripting object: {handle, weakness, cached target}.
// The handle number is the managed runtime's handle slot (32 bits, held in a 64-bit word,
// all bits set when there is none). A strong handle keeps its target in the cached field,
// so reading it needs no runtime call; a weak one asks the runtime every time.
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
    static constexpr intptr_t kNoHandle = -1;

    // Read without a lock while the wrapper lock's holder may be binding: each field is one
    // atomic word, the weakness published last.
    bool HasTarget() const { return GetHandle() != kNoHandle; }
    intptr_t GetHandle() const { return __atomic_load_n(&m_Handle, __ATOMIC_ACQUIRE); }
    ScriptingGCHandleWeakness GetWeakness() const { return __atomic_load_n(&m_Weakness, __ATOMIC_ACQUIRE); }
    ScriptingObjectPtr GetCachedTarget() const { return __atomic_load_n(&m_CachedTarget, __ATOMIC_ACQUIRE); }

    // A null object leaves the handle empty (the weakness is still stored).
    void Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness);
    void AcquireStrong(ScriptingObjectPtr object) { Acquire(object, kGCHandleStrong); }
    // Frees the runtime handle when one is held; an empty handle is only reset.
    void Release();

private:
    intptr_t m_Handle = kNoHandle;
    ScriptingGCHandleWeakness m_Weakness = kGCHandleNone;
    ScriptingObjectPtr m_CachedTarget = nullptr;
};

// The target: the cached one when strong, else the runtime's current target of the handle
// (null once the object died), else null. A weak target handed out stays alive until the
// calling thread's managed locals are released.
ScriptingObjectPtr ScriptingGCHandleGetTarget(const ScriptingGCHandle& handle);
// The runtime's current target of a handle number.
ScriptingObjectPtr ScriptingGCHandleGetTarget(uint32_t handle);

// Clears a scripting object's pointer to its native object; a no-op until the scripting
// runtime installs its function.
typedef void (*ClearScriptingObjectNativePointerFunc)(ScriptingObjectPtr object);
void SetClearScriptingObjectNativePointer(ClearScriptingObjectNativePointerFunc func);
void ClearScriptingObjectNativePointer(ScriptingObjectPtr object);
