// Frustum geometry, sorting layer order, probe clearing, the no-op gizmos and the quality values
// kept by the device and the player settings, as internal calls.
#include "engine/graphics/camera/bindings/RenderingUtilityBindings.h"

#include <cstring>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/TagManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace renderingutilitybindings_detail
{
typedef managed::Object MObj;

// A managed Plane array whose elements have the native plane's layout, or null.
managed::Array* PlaneArrayOf(MObj* object)
{
    managed::Array* array = dynamic_cast<managed::Array*>(object);
    if (array == nullptr || array->GetElementClass() == nullptr || array->GetElementSize() != int32_t(sizeof(Plane)))
        return nullptr;
    return array;
}

// The six planes go straight into the caller's storage, so a short (or foreign) array is refused
// before anything is written.
void ExtractPlanes(MObj* planes, const QuarnEngine::Matrix4x4* matrix)
{
    managed::Array* array = PlaneArrayOf(planes);
    if (array == nullptr || array->GetLength() < uint64_t(kPlaneFrustumCount))
        RaiseArgumentException("Planes array must hold at least 6 planes.");
    Matrix4x4f m;
    std::memcpy(m.m_Data, matrix, sizeof(m.m_Data));
    Plane extracted[kPlaneFrustumCount];
    ExtractProjectionPlanes(m, extracted);
    std::memcpy(array->GetData(), extracted, sizeof(extracted));
}

// Inside or intersecting every plane of the array; no planes cut nothing away.
bool TestPlanesAABBCall(MObj* planes, const QuarnEngine::Bounds* bounds)
{
    managed::Array* array = PlaneArrayOf(planes);
    if (planes != nullptr && array == nullptr)
        RaiseArgumentException("Planes array must hold planes.");
    const int count = array != nullptr ? int(array->GetLength()) : 0;
    const AABB box(Vector3f(bounds->m_Center.x, bounds->m_Center.y, bounds->m_Center.z),
                   Vector3f(bounds->m_Extents.x, bounds->m_Extents.y, bounds->m_Extents.z));
    return TestPlanesAABB(count > 0 ? array->Data<Plane>() : nullptr, count, box);
}

// Gizmos draw in an editor's scene view only; a player ignores them.
void GizmoDrawLine(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*) {}
void GizmoDrawSphere(const QuarnEngine::Vector3*, float) {}
void GizmoSetColor(const QuarnEngine::Color*) {}

int32_t SortingLayerValueFromID(int32_t id)
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->GetSortingLayerIndexFromID(uint32_t(id)) : 0;
}

void ClearHarmonics(SphericalHarmonicsL2* sh)
{
    sh->Clear();
}

// Without a device the engine's default, -1 (let the driver decide).
int32_t GetMaxQueuedFrames()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetMaxBufferedFrames() : -1;
}
void SetMaxQueuedFrames(int32_t frames)
{
    const int32_t clamped = frames < -1 ? -1 : (frames > 10 ? 10 : frames);
    if (GfxDevice* device = GetGfxDevice())
        device->SetMaxBufferedFrames(clamped);
}

// Desired and active are the same: the player applies its colour space at start-up.
int32_t GetColorSpace()
{
    return GetActiveColorSpace();
}
} // namespace renderingutilitybindings_detail

void RegisterRenderingUtilityScriptingCalls()
{
    namespace d = renderingutilitybindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.GeometryUtility::INTERNAL_CALL_Internal_ExtractPlanes", &d::ExtractPlanes);
    RegisterTypedInternalCall("QuarnEngine.GeometryUtility::INTERNAL_CALL_TestPlanesAABB", &d::TestPlanesAABBCall);
    RegisterTypedInternalCall("QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine", &d::GizmoDrawLine);
    RegisterTypedInternalCall("QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireSphere", &d::GizmoDrawSphere);
    RegisterTypedInternalCall("QuarnEngine.Gizmos::INTERNAL_CALL_DrawSphere", &d::GizmoDrawSphere);
    RegisterTypedInternalCall("QuarnEngine.Gizmos::INTERNAL_set_color", &d::GizmoSetColor);
    RegisterTypedInternalCall("QuarnEngine.SortingLayer::GetLayerValueFromID", &d::SortingLayerValueFromID);
    RegisterTypedInternalCall("QuarnEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal",
                              &d::ClearHarmonics);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_maxQueuedFrames", &d::GetMaxQueuedFrames);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::set_maxQueuedFrames", &d::SetMaxQueuedFrames);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_desiredColorSpace", &d::GetColorSpace);
    RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_activeColorSpace", &d::GetColorSpace);
}
