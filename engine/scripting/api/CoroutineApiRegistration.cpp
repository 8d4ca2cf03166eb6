#include "engine/scripting/api/CoroutineApiRegistration.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/CullingGroup.h"
#include "engine/scripting/api/QuarnSynchronizationContext.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/api/YieldInstruction.h"

namespace QuarnEngine
{
void RegisterCoroutineApiClasses()
{
    RegisterYieldInstructions();
    RegisterConditionalYields();
    RegisterCoroutine();
    RegisterComputeBuffer();
    RegisterCullingGroup();
    RegisterSetupCoroutine();
    RegisterSceneManager();
    RegisterQuarnSynchronizationContext();
}
} // namespace QuarnEngine
