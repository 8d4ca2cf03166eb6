#pragma once
// The UI binding's classes in "VelmoraRuntime.dll": the variable, name and event tables, the
// event binds and the variable binds (once; after the engine UI's classes).
namespace VelmoraRuntime
{
void RegisterUIBindClasses();
// The members scripts reach, as internal calls by name (done by RegisterUIBindClasses).
void RegisterUIBindScriptCalls();
} // namespace VelmoraRuntime
