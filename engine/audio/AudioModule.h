#pragma once
// The audio module: its IAudio object, its player-loop slots and its registration function,
// which the client's module list names.
struct ModuleCallbacks;
void RegisterAudioModule(ModuleCallbacks& callbacks);
