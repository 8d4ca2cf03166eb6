#pragma once
// The 3D physics module: its IPhysics object and its registration function, which the client's
// module list names. The manager class's initialiser starts the kit and fills the player-loop
// slots 34, 44 and 51.
struct ModuleCallbacks;
void RegisterPhysicsModule(ModuleCallbacks& callbacks);
