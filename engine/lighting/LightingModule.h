#pragma once
// The lighting module's registration: the Light and RenderSettings class implementations (set
// before the engine numbers its classes) and the module's entry in the client's module list.
struct ModuleCallbacks;

// Factories and class functions of Light (108) and RenderSettings (104). The render settings'
// class start-up creates the light list and the neighbouring managers; its shutdown destroys them.
void RegisterLightingClasses();
void RegisterLightingModule(ModuleCallbacks& callbacks);
