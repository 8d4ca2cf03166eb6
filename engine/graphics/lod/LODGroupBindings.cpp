#include "engine/graphics/lod/LODGroupBindings.h"

#include <algorithm>
#include <cmath>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace lodgroupbindings_detail
{
typedef managed::Object MObj;

LODGroup& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::LODGroup))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<LODGroup*>(native);
}

void GetReferencePoint(MObj* self, QuarnEngine::Vector3* out)
{
    const Vector3f& p = Self(self).GetLocalReferencePoint();
    *out = QuarnEngine::Vector3(p.x, p.y, p.z);
}
void SetReferencePoint(MObj* self, const QuarnEngine::Vector3* value)
{
    LODGroup& group = Self(self);
    group.SetLocalReferencePoint(Vector3f(value->x, value->y, value->z));
    group.RefreshManagerEntry();
}
float GetSize(MObj* self)
{
    return Self(self).GetSize();
}
void SetSize(MObj* self, float size)
{
    LODGroup& group = Self(self);
    // A size that is not a finite positive number would make every level's height meaningless.
    if (!std::isfinite(size) || size <= 0.0f)
    {
        WriteLogEntry("LODGroup size must be a finite number above 0", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    group.SetSize(size);
    group.RefreshManagerEntry();
}
int32_t GetLODCount(MObj* self)
{
    return Self(self).GetLODCount();
}
int32_t GetFadeMode(MObj* self)
{
    return Self(self).GetFadeMode();
}
void SetFadeMode(MObj* self, int32_t mode)
{
    LODGroup& group = Self(self);
    group.SetFadeMode(std::clamp(mode, int32_t(kLODFadeNone), int32_t(kLODFadePercentage)));
    group.RefreshManagerEntry();
}
bool GetAnimateCrossFading(MObj* self)
{
    return Self(self).GetAnimateCrossFading();
}
void SetAnimateCrossFading(MObj* self, bool on)
{
    LODGroup& group = Self(self);
    group.SetAnimateCrossFading(on);
    group.RefreshManagerEntry();
}
bool GetEnabled(MObj* self)
{
    return Self(self).GetEnabled();
}
void SetEnabled(MObj* self, bool on)
{
    Self(self).SetEnabled(on);
}

// The reference point becomes the centre of the renderers' local bounds and the size their
// largest side; a group without renderers keeps both.
void RecalculateBounds(MObj* self)
{
    LODGroup& group = Self(self);
    MinMaxAABB bounds;
    group.CalculateLocalBounds(bounds);
    if (!bounds.IsValid())
        return;
    const Vector3f size = bounds.max - bounds.min;
    group.SetLocalReferencePoint(bounds.GetCenter());
    group.SetSize(std::max(size.x, std::max(size.y, size.z)));
    group.RefreshManagerEntry();
}

float GetCrossFadeDuration()
{
    LODGroupManager* manager = GetLODGroupManager();
    return manager != nullptr ? manager->GetCrossFadeDuration() : 0.0f;
}
void SetCrossFadeDuration(float seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0.0f)
    {
        WriteLogEntry("Cross-fade animation duration must be a finite number above 0", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    if (LODGroupManager* manager = GetLODGroupManager())
        manager->SetCrossFadeDuration(seconds);
}
} // namespace lodgroupbindings_detail

void RegisterLODGroupScriptingCalls()
{
    namespace d = lodgroupbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.LODGroup::INTERNAL_get_localReferencePoint", &d::GetReferencePoint);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::INTERNAL_set_localReferencePoint", &d::SetReferencePoint);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_size", &d::GetSize);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_size", &d::SetSize);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_lodCount", &d::GetLODCount);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_fadeMode", &d::GetFadeMode);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_fadeMode", &d::SetFadeMode);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_animateCrossFading", &d::GetAnimateCrossFading);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_animateCrossFading", &d::SetAnimateCrossFading);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_enabled", &d::GetEnabled);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_enabled", &d::SetEnabled);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::RecalculateBounds", &d::RecalculateBounds);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_crossFadeAnimationDuration", &d::GetCrossFadeDuration);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_crossFadeAnimationDuration", &d::SetCrossFadeDuration);
}
