#pragma once
// The particle module's registration: the particle system class (set before the engine numbers
// its classes), the "speed" to "simulationSpeed" field rename, the system manager, the module
// interface object and the scripting calls; and the module's entry in the client's module list.
struct ModuleCallbacks;

void RegisterParticleClasses();
void RegisterParticlesModule(ModuleCallbacks& callbacks);
