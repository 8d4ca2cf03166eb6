#pragma once
// The 2D physics module: its registration function (the client's module list names it). Module
// creation makes the PhysicsManager2D (the IPhysics2D instance); the settings class's
// initialisation creates the world and fills the player-loop slots 45 and 52.
struct ModuleCallbacks;
void RegisterPhysics2DModule(ModuleCallbacks& callbacks);
// The module's classes (settings, material, bodies, colliders), each once; programs that write
// or read scenes with 2D physics call it before the engine numbers its classes.
void RegisterPhysics2DClasses();
