#pragma once
// Shared by the navigation-data fuzz target and its seed maker. The first byte chooses the class
// (byte / 5 % 3: NavMeshData, NavMeshProjectSettings, NavMeshSettings) and the reader (byte % 5:
// binary, swapped binary, type tree, swapped type tree, version-1 type tree of the data).
#include <cstdint>
#include "tests/engine/navigation/settings/NavMeshDataVersionOneForm.h"

namespace navmeshdatafuzz
{
void InitializeOnce();
constexpr int kReaderCount = 5;
constexpr int kClassCount = 3;
inline uint8_t Selector(int classIndex, int reader)
{
    return uint8_t(classIndex * kReaderCount + reader);
}
} // namespace navmeshdatafuzz
