#pragma once
// The wind classes in the serialized-file fuzz target: a read wind asset or zone holds only
// finite values (a non-finite one would reach the tree shaders), and a read tree's wind asset
// reference is only looked up.
#include <cmath>
#include "engine/object/ClassTypes.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/WindModule.h"
#include "engine/terrain/wind/WindZone.h"

inline void RegisterWindFuzzClasses()
{
    RegisterWindClasses();
    Tree::RegisterClass();
}

inline bool IsWindFuzzClass(const Type* type)
{
    return type == &TypeStorage::WindZone || type == &TypeStorage::SpeedTreeWindAsset || type == &TypeStorage::Tree;
}

inline void CheckReadWindObject(Object& object)
{
    if (object.GetTypeRecord() == &TypeStorage::SpeedTreeWindAsset)
    {
        const SpeedTreeWindBlock& block = static_cast<SpeedTreeWindAsset&>(object).GetWind();
        const float* values = reinterpret_cast<const float*>(&block);
        for (int i = 0; i < 337; ++i)
            if (!std::isfinite(values[i]))
                __builtin_trap();
    }
    else if (object.GetTypeRecord() == &TypeStorage::WindZone)
    {
        const WindZone& zone = static_cast<WindZone&>(object);
        const float values[5] = {zone.GetRadius(), zone.GetWindMain(), zone.GetWindTurbulence(),
                                 zone.GetWindPulseMagnitude(), zone.GetWindPulseFrequency()};
        for (float v : values)
            if (!std::isfinite(v))
                __builtin_trap();
    }
    else if (object.GetTypeRecord() == &TypeStorage::Tree)
        (void)static_cast<Tree&>(object).GetWindAsset();
}
