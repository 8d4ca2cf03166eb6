#pragma once
// Start-up of the timeline's track kinds: their classes join the timeline assembly when it opens
// (after the core's), and the core's hooks for animation, audio and director lookups are filled.
namespace QuarnEngine
{
namespace Timeline
{
// Queues the registration (once) and fills the hooks; safe to call again.
void RegisterTimelineTrackKinds();
} // namespace Timeline
} // namespace QuarnEngine
