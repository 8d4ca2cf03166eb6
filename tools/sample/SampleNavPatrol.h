#pragma once
// The walkers' patrols (the game's NavPatrol on each navigation walker, see SampleNavAgents.h).
#include "tools/sample/SampleContent.h"

namespace samplegame
{
// Lists the patrol among the run-time scripts and sets the walkers' hook.
void AddNavPatrolContent(samplecontent::ProjectSettings& settings);
} // namespace samplegame
