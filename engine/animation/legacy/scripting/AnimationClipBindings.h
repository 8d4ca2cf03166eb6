#pragma once
// The legacy clip's internal calls: its events as managed AnimationEvent arrays
// ("AddEventInternal", "SetEventsInternal", "GetEventsInternal") and curve editing
// ("SetCurve", "ClearCurves").
void RegisterAnimationClipScriptingCalls();
