#pragma once
// A bound controller's evolving records: its memory (state machine memories, layer weights,
// parameter values), the step input with one request entry per layer, and the per-step scratch
// (state machine workspaces and outputs, trigger flags, motion set weights).
#include <cstdint>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/StateMachine.h"

namespace kinemo
{

struct ControllerStepInput
{
    float stepFactor = 1.0f; // handed to every state machine evaluation of a step
    uint64_t reserved0 = 0;
    uint64_t reserved1 = 0;
    StateMachineRequest* layerEntries = nullptr; // one per layer; null for no layers
};

struct ControllerScratch
{
    StateMachineWorkspace** stateMachineWorkspaces = nullptr;
    StateMachineOutput** stateMachineOutputs = nullptr;
    uint8_t* parameterFlags = nullptr; // one byte per bool or trigger parameter; null for none
    uint32_t stateMachineCount = 0;
    float* motionSetWeights = nullptr; // as many as the largest motion set count; null for 0
};

ControllerStepInput* CreateControllerStepInput(const ControllerConstant& constant, memory::Allocator& allocator);
void DestroyControllerStepInput(ControllerStepInput* input, memory::Allocator& allocator);
// Layer weights start at the layers' default weights, values at the constant's defaults.
ControllerMemory* CreateControllerMemory(const ControllerConstant& constant, memory::Allocator& allocator);
void DestroyControllerMemory(ControllerMemory* memory, memory::Allocator& allocator);
ControllerScratch* CreateControllerScratch(const ControllerConstant& constant, memory::Allocator& allocator);
void DestroyControllerScratch(ControllerScratch* scratch, memory::Allocator& allocator);

// The animator's reset of the triggers that taken transitions consumed: each flagged trigger
// parameter is cleared, and so is its flag; other triggers keep their values.
void ResetConsumedTriggers(const ValueArrayConstant& constant, ValueArray& values, uint8_t* parameterFlags);

} // namespace kinemo
