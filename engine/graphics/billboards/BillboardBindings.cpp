// The billboard renderer's asset member. A managed renderer without a live native one raises
// NullReferenceException; an argument that is not a live billboard asset stands for none.
#include "engine/graphics/billboards/BillboardBindings.h"

#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace billboardbindings_detail
{
typedef managed::Object MObj;

::BillboardRenderer& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->Is<::BillboardRenderer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::BillboardRenderer*>(native);
}
MObj* GetBillboard(MObj* self)
{
    ::BillboardRenderer& r = Self(self);
    ::BillboardAsset* asset = r.GetCachedBillboard();
    return asset != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(asset)) : nullptr;
}
void SetBillboard(MObj* self, MObj* asset)
{
    ::BillboardRenderer& r = Self(self);
    Object* native = asset != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(asset)) : nullptr;
    r.SetBillboard(native != nullptr && native->Is<::BillboardAsset>() ? native->GetInstanceID() : 0);
}
} // namespace billboardbindings_detail

namespace QuarnEngine
{
void RegisterBillboardScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        // The renderer base comes with the scripting API's module classes.
        RegisterSpatialApiClasses();
        managed::ClassBuilder<BillboardAsset>(*image, "QuarnEngine", "BillboardAsset").Parent(RegisterObjectClass());
        managed::ClassBuilder<BillboardRenderer>(*image, "QuarnEngine", "BillboardRenderer")
            .Parent(Renderer::StaticClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterBillboardScriptingCalls()
{
    namespace d = billboardbindings_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.BillboardRenderer::get_billboard", &d::GetBillboard);
    managed::RegisterTypedInternalCall("QuarnEngine.BillboardRenderer::set_billboard", &d::SetBillboard);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterBillboardScriptingClasses(); });
    }
}
