#pragma once
// The registration list of the scripting API classes of "QuarnEngine.dll" that the engine
// core makes: each group adds one line to RegisterQuarnEngineApiClasses. Idempotent.
namespace QuarnEngine
{
void RegisterQuarnEngineApiClasses();
} // namespace QuarnEngine
