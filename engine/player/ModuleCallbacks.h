#pragma once
// How engine modules reach the player without being called by name: each module has one
// registration function that adds its initialise and clean-up functions to these lists; the
// player runs the lists at fixed points of start-up and shutdown.
#include "engine/core/log/CallbackArray.h"

struct ModuleCallbacks
{
    CallbackArray initialize;
    CallbackArray initializeLate; // every module adds one; nothing runs it
    CallbackArray cleanup;
    CallbackArray staticRegistration; // called with the record itself
    bool staticRegistrationDone = false;
};

// Created on first use; freed by FreeModuleCallbacks and by the runtime clean-up.
ModuleCallbacks& GetModuleCallbacks();
void FreeModuleCallbacks();

// One module's registration function: three registrations, into initializeLate, initialize
// and cleanup, in that order.
typedef void (*ModuleRegistrationFunction)(ModuleCallbacks& callbacks);
// The build's list of linked modules' registration functions, in the generated order that is
// also the order in which their callbacks run. The program sets it before start-up.
void SetModuleRegistrationList(const ModuleRegistrationFunction* list, int count);

// First time only: every module's registration function, the runtime initialisers not yet run,
// every staticRegistration entry with the record; then sets the done flag.
void RunModuleStaticRegistrationOnce(ModuleCallbacks& callbacks);

// Engine start-up without graphics: registration once, then every initialise entry in order.
void RunModuleInitializeCallbacks();
// Engine clean-up: registration once (it does nothing the second time), then every clean-up
// entry in order.
void RunModuleCleanupCallbacks();

// What runs the runtime initialisers not yet run: by default the start-up registry's
// ExecuteInitializations (null restores it).
typedef void (*RuntimeInitializersFunction)();
void SetRuntimeInitializersFunction(RuntimeInitializersFunction function);
