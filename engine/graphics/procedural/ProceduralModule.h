#pragma once
// The procedural-material module's registration: its three classes, the loader's hooks, the
// player-loop slot and the texture module's class of procedural textures.
struct ModuleCallbacks;

// Registers SubstanceArchive, ProceduralMaterial and ProceduralTexture and fills the hooks.
// Running it again is harmless.
void RegisterProceduralClasses();
void RegisterProceduralMaterialsModule(ModuleCallbacks& callbacks);
