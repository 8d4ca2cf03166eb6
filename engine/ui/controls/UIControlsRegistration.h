#pragma once
// Registers the interactive controls (selectable, button, toggle and group, slider, scrollbar,
// scroll view and their events) in "QuarnEngine.UI.dll", queued after the UI core and the event
// system, and their members as internal calls for the Lua wrappers.
namespace UIControls
{
void RegisterUIControlsScripting();
// The members the Lua wrappers reach (called by RegisterUIControlsScripting).
void RegisterUIControlCalls();
} // namespace UIControls
