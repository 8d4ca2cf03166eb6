#pragma once
// Loading the project-wide managers from the global managers file at start-up: slot i of
// the manager table is the object with local identifier i + 1 of that file; the assets file
// beside it holds the preload data as object 1.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class Object;

// Loads slots 0, 1, 10, 6, 11 and 18 in that order. Answers an error text, empty on success.
core::string LoadGlobalManagersWithoutGraphics(const char* managersPath);
// Loads every registered project-wide manager whose bit is set in the mask, then the preload
// data's objects and the whole assets file. Answers an error text, empty on success.
core::string LoadGlobalManagersWithGraphics(const char* managersPath, const char* assetsPath, uint32_t slotMask);

// The player's start-up steps around the loaders, with their console messages. The first
// checks that the managers file exists in the data folder; both answer false when start-up
// must stop.
bool PlayerLoadGlobalManagersWithoutGraphics(const char* dataFolder);
bool PlayerLoadGlobalManagersWithGraphics();

// The preload data class lives with scene loading; it hands over the ids of its asset list
// through this function, installed when the class is set up.
typedef void (*PreloadDataAssetsFunction)(Object& preloadData, dynamic_array<int32_t>& outInstanceIDs);
void SetPreloadDataAssetsFunction(PreloadDataAssetsFunction function);
