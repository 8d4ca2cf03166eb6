#pragma once
// Registers the coroutine support classes of "QuarnEngine.dll": the yield instructions and
// conditional yields, Coroutine, ComputeBuffer, CullingGroup, SetupCoroutine, the scene
// events and the main-thread synchronization context. Idempotent.
namespace QuarnEngine
{
void RegisterCoroutineApiClasses();
} // namespace QuarnEngine
