#pragma once
// An animation event: a script method called by name when playback passes a clip time, with
// its string, object, float and integer parameters. Transfer compiled in AnimationEvent.cpp.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/object/Object.h"

struct AnimationEvent
{
    float time = 0.0f;
    core::string functionName;
    core::string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    // Set only while the event is delivered; never stored.
    void* stateSender = nullptr;
    const void* animatorStateInfo = nullptr;
    const void* animatorClipInfo = nullptr;

    // time, two string lengths, an object reference and three 4-byte values.
    static constexpr uint64_t kMinimumStreamSize = 36;
    static const char* GetTypeString() { return "AnimationEvent"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};
