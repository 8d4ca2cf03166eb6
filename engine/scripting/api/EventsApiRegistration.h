#pragma once
// The events group of "QuarnEngine.dll": serialisable events and their calls, assertions,
// application callbacks, attribute queries, the native entry points (culling, displays,
// layout measuring, render pipelines, fonts, sprite atlases, video players, tracked nodes),
// the small records and attributes, and the asset bundle loading overloads. Idempotent.
namespace QuarnEngine
{
void RegisterEventsApiClasses();
} // namespace QuarnEngine
