#pragma once
// Shared by the terrain-data fuzz target and its seed maker: the process start-up, the selector
// byte (0 binary, 1 swapped binary, 2 type tree of the current form, 3 type tree of the version-1
// form, shared with the transfer tests).
#include <cstdint>
#include "tests/engine/terrain/TerrainVersionOneForm.h"

namespace terraindatafuzz
{
void InitializeOnce();
constexpr int kSelectorCount = 4;

using terrainversionone::OldTerrainData;
} // namespace terraindatafuzz
