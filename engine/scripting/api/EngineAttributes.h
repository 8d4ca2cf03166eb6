#pragma once
// The marker attributes of "QuarnEngine.dll" that the core class cache names: the assembly and
// serialization markers of "QuarnEngine" and the native-container attributes of
// "QuarnEngine.Collections". They carry no fields; the engine only asks whether a class or a
// field bears one. Idempotent.
namespace QuarnEngine
{
void RegisterEngineAttributeClasses();
} // namespace QuarnEngine
