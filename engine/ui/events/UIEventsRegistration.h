#pragma once
// Registers the UI event system's classes ("QuarnEngine.EventSystems" in "QuarnEngine.UI.dll"),
// queued after the UI core's classes they derive from.
namespace UIEvents
{
void RegisterUIEventsScripting();
// The members the Lua wrappers reach as internal calls (called by RegisterUIEventsScripting).
void RegisterUIEventCalls();
} // namespace UIEvents
