#pragma once
// The frame slots of the behaviour managers and the delayed-call manager: Update, FixedUpdate
// and LateUpdate of enabled behaviours, and the delayed calls and coroutines of each point of
// the frame (mode 4 early, 1 in every fixed step, 2 after Update and after LateUpdate, 32 at
// the end of a rendered frame). Filled at the end of engine initialisation, cleared at shutdown.

void RegisterScriptPlayerLoopSlots();
void UnregisterScriptPlayerLoopSlots();
