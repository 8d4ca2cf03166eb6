#pragma once
// The object model started once for the particle system fuzz target and its seed maker: the
// particle system class with the component's stored part.
#include <cstdarg>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"

// Damaged input logs a line per refused read: kept off the console so the fuzzer runs fast.
inline bool QuietParticleSystemFuzz(int, const char*, va_list)
{
    return false;
}

inline void InitializeParticleSystemFuzzOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    RegisterParticleSystemClasses();
    RegisterAndNumberNativeClasses();
    InstallGameObjectTransfers();
    SetConsoleHook(QuietParticleSystemFuzz);
}
