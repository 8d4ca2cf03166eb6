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
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Collections.h"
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
    // As with the size: a point that is no number puts the group at no distance from any camera,
    // and every camera culls it for good.
    if (!std::isfinite(value->x) || !std::isfinite(value->y) || !std::isfinite(value->z))
    {
        WriteLogEntry("LODGroup localReferencePoint must be finite", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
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
// largest side; a group without renderers keeps both, one whose bounds are a single point keeps
// its size (0 would cull it at every distance, which the size setter refuses).
void RecalculateBounds(MObj* self)
{
    LODGroup& group = Self(self);
    MinMaxAABB bounds;
    group.CalculateLocalBounds(bounds);
    if (!bounds.IsValid())
        return;
    const Vector3f size = bounds.max - bounds.min;
    group.SetLocalReferencePoint(bounds.GetCenter());
    const float largest = std::max(size.x, std::max(size.y, size.z));
    if (std::isfinite(largest) && largest > 0.0f)
        group.SetSize(largest);
    group.RefreshManagerEntry();
}

// ---- the levels: read one at a time, written whole so the manager sees a consistent list
const LOD& LevelAt(LODGroup& group, int32_t index)
{
    if (index < 0 || index >= group.GetLODCount())
        RaiseIndexOutOfRangeException("LOD index %d is outside the group's %d levels", index, group.GetLODCount());
    return group.GetLOD(index);
}
float GetLODHeight(MObj* self, int32_t index)
{
    return LevelAt(Self(self), index).screenRelativeHeight;
}
float GetLODFadeWidth(MObj* self, int32_t index)
{
    return LevelAt(Self(self), index).fadeTransitionWidth;
}
// The level's renderers that still exist, as a Renderer array.
managed::Array* GetLODRenderers(MObj* self, int32_t index)
{
    const LOD& level = LevelAt(Self(self), index);
    dynamic_array<ScriptingObjectPtr> wrappers(kMemTempAlloc);
    for (const LODRenderer& r : level.renderers)
        if (Object* renderer = PPtrDereference(r.renderer))
            if (ScriptingObjectPtr wrapper = GetScriptingWrapperForObject(renderer))
                wrappers.push_back(wrapper);
    return static_cast<managed::Array*>(
        ScriptingArrayFromObjects(wrappers.data(), int(wrappers.size()), QuarnEngine::Renderer::StaticClass()));
}
// Levels past the manager's eight would never be selected, so scripts cannot make them.
void SetLODCount(MObj* self, int32_t count)
{
    LODGroup& group = Self(self);
    if (count < 0 || count > kMaximumLODLevels)
        RaiseArgumentException("A LOD group holds 0 to %d levels, not %d", int(kMaximumLODLevels), count);
    dynamic_array<LOD> levels(group.GetLODs());
    const float last = levels.empty() ? 1.0f : levels.back().screenRelativeHeight;
    levels.resize(size_t(count));
    for (size_t i = size_t(group.GetLODCount()); i < levels.size(); ++i)
        levels[i].screenRelativeHeight = last * 0.5f / float(i + 1 - size_t(group.GetLODCount()));
    group.SetLODs(levels.data(), count);
}
// One level replaced: a height in 0..1 below the finer level's and above the coarser one's, a
// fade width in 0..1, and renderers that are all Renderers (nulls are skipped).
void SetLOD(MObj* self, int32_t index, float height, float fadeWidth, managed::Array* renderers)
{
    LODGroup& group = Self(self);
    LevelAt(group, index);
    if (!(height >= 0.0f && height <= 1.0f) || !(fadeWidth >= 0.0f && fadeWidth <= 1.0f))
        RaiseArgumentException("LOD %d: the height (%g) and the fade transition width (%g) must lie in 0..1", index,
                               double(height), double(fadeWidth));
    if ((index > 0 && height >= group.GetLOD(index - 1).screenRelativeHeight) ||
        (index + 1 < group.GetLODCount() && height <= group.GetLOD(index + 1).screenRelativeHeight))
        RaiseArgumentException("LOD %d: the height %g does not lie between its neighbours' heights", index,
                               double(height));
    LOD level;
    level.screenRelativeHeight = height;
    level.fadeTransitionWidth = fadeWidth;
    const int64_t n = renderers != nullptr ? int64_t(renderers->GetLength()) : 0;
    for (int64_t i = 0; i < n; ++i)
    {
        ScriptingObjectPtr element = ScriptingArrayGetRef(renderers, int32_t(i));
        if (element == nullptr)
            continue;
        Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(element));
        if (native == nullptr || !native->IsDerivedFrom(&TypeStorage::Renderer))
            RaiseArgumentException("LOD %d: renderer %d is not a Renderer", index, int(i));
        level.renderers.push_back(LODRenderer{native->GetInstanceID()});
    }
    dynamic_array<LOD> levels(group.GetLODs());
    levels[size_t(index)] = level;
    group.SetLODs(levels.data(), int(levels.size()));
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
    RegisterTypedInternalCall("QuarnEngine.LODGroup::GetLODScreenRelativeTransitionHeight", &d::GetLODHeight);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::GetLODFadeTransitionWidth", &d::GetLODFadeWidth);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::GetLODRenderers", &d::GetLODRenderers);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_lodCount", &d::SetLODCount);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::SetLOD", &d::SetLOD);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::get_crossFadeAnimationDuration", &d::GetCrossFadeDuration);
    RegisterTypedInternalCall("QuarnEngine.LODGroup::set_crossFadeAnimationDuration", &d::SetCrossFadeDuration);
}
