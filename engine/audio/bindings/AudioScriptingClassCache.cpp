#include "engine/audio/bindings/AudioScriptingClassCache.h"
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingClassCache.h"

namespace audioscriptingclasscache_detail
{
AudioScriptingClasses* g_Classes = nullptr;

AudioScriptingMethod LookupMethod(const char* nameSpace, const char* className, const char* methodName)
{
    AudioScriptingMethod m;
    m.method = LookupCacheMethod(true, "QuarnEngine.dll", nameSpace, className, methodName);
    // The runtime's methods carry no calling flags of their own: 0 for every entry.
    m.flags = 0;
    return m;
}
} // namespace audioscriptingclasscache_detail

void BuildAudioScriptingClasses()
{
    namespace d = audioscriptingclasscache_detail;
    void* memory = QUARN_MALLOC_ALIGNED(kMemScriptManager, sizeof(AudioScriptingClasses), 16);
    std::memset(memory, 0, sizeof(AudioScriptingClasses));
    AudioScriptingClasses* previous = d::g_Classes;
    AudioScriptingClasses* c = new (memory) AudioScriptingClasses;
    d::g_Classes = c;
    if (previous != nullptr)
        QUARN_FREE(kMemScriptManager, previous);
    const char* a = "QuarnEngine.dll";
    c->audioClipPlayable = LookupCacheClass(true, a, "QuarnEngine.Audio", "AudioClipPlayable");
    c->audioMixerPlayable = LookupCacheClass(true, a, "QuarnEngine.Audio", "AudioMixerPlayable");
    c->audioPlayableOutput = LookupCacheClass(true, a, "QuarnEngine.Audio", "AudioPlayableOutput");
    c->invokePCMReaderCallback_Internal = d::LookupMethod("QuarnEngine", "AudioClip", "InvokePCMReaderCallback_Internal");
    c->invokePCMSetPositionCallback_Internal =
        d::LookupMethod("QuarnEngine", "AudioClip", "InvokePCMSetPositionCallback_Internal");
    c->invokeOnAudioConfigurationChanged =
        d::LookupMethod("QuarnEngine", "AudioSettings", "InvokeOnAudioConfigurationChanged");
    c->webCamDevice = LookupCacheClass(false, a, "QuarnEngine", "WebCamDevice");
}

void FreeAudioScriptingClasses()
{
    namespace d = audioscriptingclasscache_detail;
    if (d::g_Classes == nullptr)
        return;
    QUARN_FREE(kMemScriptManager, d::g_Classes);
    d::g_Classes = nullptr;
}

AudioScriptingClasses* GetAudioScriptingClasses()
{
    namespace d = audioscriptingclasscache_detail;
    if (d::g_Classes == nullptr)
    {
        BuildAudioScriptingClasses();
        RegisterScriptingClassCache(&BuildAudioScriptingClasses, &FreeAudioScriptingClasses);
    }
    return d::g_Classes;
}

AudioScriptingClasses* GetAudioScriptingClassesPtr()
{
    return audioscriptingclasscache_detail::g_Classes;
}
