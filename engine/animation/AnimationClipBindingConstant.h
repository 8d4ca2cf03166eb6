#pragma once
// The table that ties every value of a clip's muscle clip to a property of the animated object
// (one GenericBinding a value), and the objects its object-reference curves select.
// Transfers compiled in AnimationClipBindingConstant.cpp.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Object.h"

struct GenericBinding
{
    uint32_t path = 0;      // hash of the animated transform's path
    uint32_t attribute = 0; // hash (or number) of the animated attribute
    PPtr<Object> script;    // the script of a script-component binding
    int32_t typeID = -1;    // class id of the bound component type, -1 for none
    uint8_t customType = 0;
    uint8_t isPPtrCurve = 0;

    static constexpr uint64_t kMinimumStreamSize = 28;
    static const char* GetTypeString() { return "GenericBinding"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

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
