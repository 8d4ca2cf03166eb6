#pragma once
// Registers the UI event system's classes ("QuarnEngine.EventSystems" in "QuarnEngine.UI.dll"),
// queued after the UI core's classes they derive from.
namespace UIEvents
{
void RegisterUIEventsScripting();
}
