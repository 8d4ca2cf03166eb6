#pragma once
// Registers the framework's UI components (layouts, charts, circle images, event listener,
// pass-through and button helpers) in "VelmoraRuntime.dll". Called with the UI binding's classes.
namespace VelmoraRuntime
{
void RegisterUIComponentClasses();
}
