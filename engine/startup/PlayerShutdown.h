#pragma once
// The player's quit and the engine clean-up: the "OnApplicationQuit" broadcast (which a script
// may cancel), then every object destroyed in a fixed order, modules cleaned up and the
// engine's services released.

// False when the quit was refused (not forced and a script cancelled it).
bool PlayerQuit(bool force);
void CleanupEngineSystems();
