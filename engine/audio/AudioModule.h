#pragma once
// The audio module: its IAudio object, its player-loop slots and its registration function,
// which the client's module list names.
struct ModuleCallbacks;
void RegisterAudioModule(ModuleCallbacks& callbacks);
// The audio component classes (the abstract bases, sources and listeners), the script filter
// entries of the behaviour module and the manager's per-source steps; before the class tree is
// numbered (running it again is harmless).
void RegisterAudioComponentClasses();
// Stops every source with its one-shots (the player's quit step).
void StopAllAudioSources();
