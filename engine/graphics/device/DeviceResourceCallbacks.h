#pragma once
// Two callback lists of the graphics device layer: the first runs after the device has
// (re)created its resources, the second when it releases them. Modules that keep device-bound
// caches (font textures, generated text meshes) register here.
#include "engine/core/log/CallbackArray.h"

CallbackArray& GetDeviceResourcesCreatedCallbacks();
CallbackArray& GetDeviceResourcesReleasedCallbacks();
