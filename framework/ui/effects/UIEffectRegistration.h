#pragma once
// Registers the framework's UI effect classes in "VelmoraRuntime.dll" and fills the gray-scale
// hook of the variable binds. Called with the UI binding's classes.
namespace VelmoraRuntime
{
void RegisterUIEffectClasses();
}
