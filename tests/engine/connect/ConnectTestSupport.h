#pragma once
// Shared set-up of the connect tests: an in-memory preference store behind the engine's store
// hooks, wall and monotonic clocks the tests set, folders for the platform layer.
#include <map>
#include <string>
#include "tests/engine/web/CloudTestSupport.h"

namespace connecttest
{
// Installs the store (emptied) and the clocks (wall clock at `wallMs`).
void InstallFakes(uint64_t wallMs = 1700000000000ull);
void RemoveFakes();
std::map<std::string, std::string>& Prefs();
int PrefsSaves();
void SetWallMs(uint64_t ms);
void AdvanceWallMs(uint64_t ms);
void SetMonotonicNs(uint64_t ns);

using cloudtest::TestFolders;
} // namespace connecttest
