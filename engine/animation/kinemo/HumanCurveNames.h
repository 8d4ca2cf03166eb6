#pragma once
// The 161 human curve names of humanoid clips (motion, root, goals, body muscles, finger muscles
// and translation values) and the lookup from a name's CRC-32 to its curve slot.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

namespace kinemo
{

const int32_t kHumanCurveNameCount = 161;

// Builds the names and their sorted id table; run once at start-up (again rebuilds them).
void BuildHumanCurveNames();
// The slot of the curve whose name has CRC-32 `id`, or -1.
int32_t FindHumanCurve(uint32_t id);
// Frees the names (module clean-up).
void ReleaseHumanCurveNames();
// The names by slot; empty before the build and after the release.
const dynamic_array<core::string>& GetHumanCurveNames();

} // namespace kinemo
