// The internal calls of QuarnEngine.CanvasRenderer. Each resolves the managed object to its
// native renderer first; a managed object without a live renderer raises NullReferenceException
// with an empty message.
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/bindings/CanvasBindings.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace UI
{
void RegisterCanvasEventMembers();
void RegisterVertexStreamCalls();
} // namespace UI

namespace canvasrendererbindings_detail
{
typedef managed::Object MObj;

UI::CanvasRenderer& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<UI::CanvasRenderer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<UI::CanvasRenderer*>(native);
}

template <class T>
T* NativeOf(MObj* object, const Type* type)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->IsDerivedFrom(type) ? static_cast<T*>(native) : nullptr;
}

void SetColor(MObj* self, const QuarnEngine::Color* c)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetColor(ColorRGBAf(c->r, c->g, c->b, c->a));
}
void GetColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBAf& c = Self(self).GetColor();
    out->r = c.r;
    out->g = c.g;
    out->b = c.b;
    out->a = c.a;
}
void EnableRectClipping(MObj* self, const QuarnEngine::Rect* rect)
{
    UI::CanvasRenderer& r = Self(self);
    const float values[4] = {rect->get_x(), rect->get_y(), rect->get_width(), rect->get_height()};
    r.EnableRectClipping(values);
}
void DisableRectClipping(MObj* self) { Self(self).DisableRectClipping(); }
void SetHasPopInstruction(MObj* self, bool on) { Self(self).SetHasPopInstruction(on); }
bool GetHasPopInstruction(MObj* self) { return Self(self).GetHasPopInstruction(); }
int32_t GetMaterialCount(MObj* self) { return Self(self).GetMaterialCount(); }
// A renderer draws with a few materials (a mask adds one per nesting level); a count past this
// is a script's mistake, refused before the engine's fatal out-of-memory path.
constexpr int32_t kMaxMaterialCount = 1 << 16;
void CheckMaterialCount(int32_t n, const char* member)
{
    if (n > kMaxMaterialCount)
        RaiseManagedException("System", "ArgumentOutOfRangeException",
                              "CanvasRenderer.%s %d is over the most a renderer takes (%d).", member, n,
                              kMaxMaterialCount);
}
void SetMaterialCount(MObj* self, int32_t n)
{
    CheckMaterialCount(n, "materialCount");
    Self(self).SetMaterialCount(n);
}
void SetMaterial(MObj* self, MObj* material, int32_t index)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetMaterial(NativeOf<Object>(material, &TypeStorage::Material), index);
}
int32_t GetPopMaterialCount(MObj* self) { return Self(self).GetPopMaterialCount(); }
void SetPopMaterialCount(MObj* self, int32_t n)
{
    CheckMaterialCount(n, "popMaterialCount");
    Self(self).SetPopMaterialCount(n);
}
void SetPopMaterial(MObj* self, MObj* material, int32_t index)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetPopMaterial(NativeOf<Object>(material, &TypeStorage::Material), index);
}
void SetTexture(MObj* self, MObj* texture)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetTexture(NativeOf<Texture>(texture, &TypeStorage::Texture));
}
void SetAlphaTexture(MObj* self, MObj* texture)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetAlphaTexture(NativeOf<Texture>(texture, &TypeStorage::Texture));
}
void SetMesh(MObj* self, MObj* mesh)
{
    UI::CanvasRenderer& r = Self(self);
    r.SetMesh(NativeOf<Mesh>(mesh, &TypeStorage::Mesh));
}
void Clear(MObj* self) { Self(self).Clear(); }
bool GetCull(MObj* self) { return Self(self).GetCull(); }
void SetCull(MObj* self, bool cull) { Self(self).SetCull(cull); }
int32_t GetAbsoluteDepth(MObj* self) { return Self(self).GetAbsoluteDepth(); }
bool GetHasMoved(MObj* self) { return Self(self).GetHasMoved(); }

// ---- QuarnEngine.CanvasGroup ----
UI::CanvasGroup& Group(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<UI::CanvasGroup>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<UI::CanvasGroup*>(native);
}
float GroupGetAlpha(MObj* self) { return Group(self).GetAlpha(); }
void GroupSetAlpha(MObj* self, float v) { Group(self).SetAlpha(v); }
bool GroupGetInteractable(MObj* self) { return Group(self).GetInteractable(); }
void GroupSetInteractable(MObj* self, bool v) { Group(self).SetInteractable(v); }
bool GroupGetBlocksRaycasts(MObj* self) { return Group(self).GetBlocksRaycasts(); }
void GroupSetBlocksRaycasts(MObj* self, bool v) { Group(self).SetBlocksRaycasts(v); }
bool GroupGetIgnoreParentGroups(MObj* self) { return Group(self).GetIgnoreParentGroups(); }
void GroupSetIgnoreParentGroups(MObj* self, bool v) { Group(self).SetIgnoreParentGroups(v); }
} // namespace canvasrendererbindings_detail

namespace QuarnEngine
{
void RegisterCanvasScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<CanvasRenderer>(*image, "QuarnEngine", "CanvasRenderer").Parent(RegisterComponentClass());
        managed::ClassBuilder<CanvasGroup>(*image, "QuarnEngine", "CanvasGroup").Parent(RegisterBehaviourClass());
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

namespace UI
{
void RegisterCanvasScriptingCalls()
{
    namespace d = canvasrendererbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::INTERNAL_CALL_SetColor", &d::SetColor);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::INTERNAL_CALL_GetColor", &d::GetColor);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping", &d::EnableRectClipping);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::DisableRectClipping", &d::DisableRectClipping);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::set_hasPopInstruction", &d::SetHasPopInstruction);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_hasPopInstruction", &d::GetHasPopInstruction);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_materialCount", &d::GetMaterialCount);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::set_materialCount", &d::SetMaterialCount);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SetMaterial", &d::SetMaterial);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_popMaterialCount", &d::GetPopMaterialCount);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::set_popMaterialCount", &d::SetPopMaterialCount);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SetPopMaterial", &d::SetPopMaterial);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SetTexture", &d::SetTexture);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SetAlphaTexture", &d::SetAlphaTexture);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::SetMesh", &d::SetMesh);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::Clear", &d::Clear);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_cull", &d::GetCull);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::set_cull", &d::SetCull);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_absoluteDepth", &d::GetAbsoluteDepth);
    RegisterTypedInternalCall("QuarnEngine.CanvasRenderer::get_hasMoved", &d::GetHasMoved);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::get_alpha", &d::GroupGetAlpha);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::set_alpha", &d::GroupSetAlpha);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::get_interactable", &d::GroupGetInteractable);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::set_interactable", &d::GroupSetInteractable);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::get_blocksRaycasts", &d::GroupGetBlocksRaycasts);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::set_blocksRaycasts", &d::GroupSetBlocksRaycasts);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::get_ignoreParentGroups", &d::GroupGetIgnoreParentGroups);
    RegisterTypedInternalCall("QuarnEngine.CanvasGroup::set_ignoreParentGroups", &d::GroupSetIgnoreParentGroups);
    RegisterVertexStreamCalls();

    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterCanvasScriptingClasses(); });
    }
    RegisterCanvasEventMembers();
}
} // namespace UI
