#pragma once
// Shared by the navigation-data fuzz target and its seed maker. The first byte chooses the class
// (byte / 5 % 5: NavMeshData, NavMeshProjectSettings, NavMeshSettings, NavMeshAgent,
// NavMeshObstacle) and the reader (byte % 5: binary, swapped binary, type tree, swapped type tree,
// the old type tree: version 1 of the data, versions 1 and 2 of the obstacle by the byte's parity).
#include <cstdint>
#include "tests/engine/navigation/runtime/NavObstacleOldForms.h"
#include "tests/engine/navigation/settings/NavMeshDataVersionOneForm.h"

namespace navmeshdatafuzz
{
void InitializeOnce();
constexpr int kReaderCount = 5;
constexpr int kClassCount = 5;
inline uint8_t Selector(int classIndex, int reader)
{
    return uint8_t(classIndex * kReaderCount + reader);
}
} // namespace navmeshdatafuzz
