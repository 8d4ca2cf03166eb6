#pragma once
// Engine look-ups the render helpers share.
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Camera;
}

namespace VelmoraRuntime
{
namespace RenderCalls
{
// The camera on the component's game object, or null.
managed::Ref<QuarnEngine::Camera> CameraBeside(managed::Object* component);
} // namespace RenderCalls
} // namespace VelmoraRuntime
