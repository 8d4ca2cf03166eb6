#pragma once
// The managed entry points of the video player's events: eight static methods of
// QuarnEngine.Video.VideoPlayer, looked up once (and again after a reload of the managed
// classes). An entry whose method was not found stays empty.
#include "engine/scripting/ScriptingTypes.h"

struct VideoScriptingClasses
{
    ScriptingMethodPtr methods[8];
};

// Built on first use; registered with the scripting class caches for rebuilds.
VideoScriptingClasses* GetVideoScriptingClasses();
void BuildVideoScriptingClasses();
void CleanupVideoScriptingClasses();
