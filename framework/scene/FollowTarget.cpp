#include "framework/scene/FollowTarget.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
void FollowTarget::Update()
{
    if (!QuarnEngine::ObjectIdentity::IsAlive(target.Get()))
        return;
    const QuarnEngine::Quaternion r = target->get_rotation();
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
    own->set_rotation(QuarnEngine::Quaternion::Multiply(
        r, QuarnEngine::Quaternion::Euler(rotationOffset.x, rotationOffset.y, rotationOffset.z)));
    const QuarnEngine::Vector3 p = target->get_position();
    const QuarnEngine::Vector3 d = QuarnEngine::Quaternion::MultiplyVector(r, positionOffset);
    own->set_position(QuarnEngine::Vector3(p.x + d.x, p.y + d.y, p.z + d.z));
}

managed::Class* RegisterFollowTargetClass()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<FollowTarget>(image, "VelmoraRuntime", "FollowTarget")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("target", &FollowTarget::target, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
            .Field("positionOffset", &FollowTarget::positionOffset)
            .Field("rotationOffset", &FollowTarget::rotationOffset)
            .Method("Update", &FollowTarget::Update);
        return FollowTarget::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
