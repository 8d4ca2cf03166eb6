#include "engine/scripting/api/SpatialApiRegistration.h"
#include <mutex>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ContactFilter2D.h"
#include "engine/scripting/api/Hash128.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RenderBuffer.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/Class.h"

namespace QuarnEngine
{
void RegisterSpatialApiClasses()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
                       RegisterGyroscopeAndBones(image);
                       RegisterModuleClasses(image);
                       RegisterBounds(image);
                       RegisterBoneWeight(image);
                       RegisterRect(image);
                       RegisterMatrix4x4(image);
                       RegisterRay(image);
                       RegisterRaycastHits(image);
                       RegisterHash128(image);
                       RegisterPlane(image);
                       RegisterContactRecords(image);
                       RegisterRenderTextureDescriptor(image);
                       RegisterRenderBuffer(image);
                       RegisterTransformOperations(image);
                       RegisterRectTransformOperations(image);
                       RegisterRectTransformUtility(image);
                   });
}
} // namespace QuarnEngine
