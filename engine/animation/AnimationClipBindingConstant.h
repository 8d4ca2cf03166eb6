#pragma once
// The table that ties every value of a clip's muscle clip to a property of the animated object
// (one GenericBinding a value), and the objects its object-reference curves select.
// Transfers compiled in AnimationClipBindingConstant.cpp.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Object.h"
#include "engine/player/services/AnimationBinding.h"

struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding> genericBindings = dynamic_array<GenericBinding>(kMemDynamicArray);
    dynamic_array<PPtr<Object>> pptrCurveMapping = dynamic_array<PPtr<Object>>(kMemDynamicArray);

    void Clear()
    {
        genericBindings.clear_dealloc();
        pptrCurveMapping.clear_dealloc();
    }
    static const char* GetTypeString() { return "AnimationClipBindingConstant"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
