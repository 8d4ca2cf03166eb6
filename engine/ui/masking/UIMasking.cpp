#include "engine/ui/masking/UIMasking.h"

#include <string>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/ClassCast.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/masking/PlacementInputs.h"
#include "engine/ui/masking/UIStencilProperties.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace uimasking_detail
{
typedef managed::Object MObj;
typedef managed::Ref<QuarnEngine::Component> ComponentRef;
typedef managed::Ref<QuarnEngine::Canvas> CanvasRef;

const char* const kDepthError = "Mask nesting is limited to eight levels; this mask draws without stencil";
const char* const kMissingPrefix = "UI masking: material '";
const char* const kMissingSuffixes[6] = {
    "' has no stencil reference property; drawn without masking",
    "' has no stencil operation property; drawn without masking",
    "' has no stencil compare property; drawn without masking",
    "' has no stencil read mask property; drawn without masking",
    "' has no stencil write mask property; drawn without masking",
    "' has no colour write mask property; drawn without masking"};
const char* const kCullMarker = "UI cull changed";

bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}
bool Same(const QuarnEngine::Object* a, const QuarnEngine::Object* b)
{
    return QuarnEngine::ObjectIdentity::op_Equality(a, b);
}

// ---- engine calls by their internal-call names ----
bool OverrideSorting(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_overrideSorting");
    return call(canvas);
}
MObj* RootCanvas(MObj* canvas)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Canvas::get_rootCanvas");
    return call(canvas);
}
bool ActiveAndEnabled(MObj* behaviour)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(behaviour);
}
bool RendererCull(MObj* renderer)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasRenderer::get_cull");
    return call(renderer);
}
void RendererSetCull(MObj* renderer, bool value)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.CanvasRenderer::set_cull");
    call(renderer, value);
}
// The engine renderer behind a live wrapper.
UI::CanvasRenderer* NativeRenderer(MObj* renderer)
{
    QuarnEngine::Object* wrapper = dynamic_cast<QuarnEngine::Object*>(renderer);
    Object* native = wrapper != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
    return native != nullptr && native->Is<UI::CanvasRenderer>() ? static_cast<UI::CanvasRenderer*>(native) : nullptr;
}
bool RendererHasMoved(MObj* renderer)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasRenderer::get_hasMoved");
    return call(renderer);
}
void RendererEnableClip(MObj* renderer, const QuarnEngine::Rect& rect)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Rect*)> call(
        "QuarnEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping");
    call(renderer, &rect);
}
void RendererDisableClip(MObj* renderer)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.CanvasRenderer::DisableRectClipping");
    call(renderer);
}
void RendererSetPopInstruction(MObj* renderer, bool value)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.CanvasRenderer::set_hasPopInstruction");
    call(renderer, value);
}
void RendererSetPopCount(MObj* renderer, int32_t count)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.CanvasRenderer::set_popMaterialCount");
    call(renderer, count);
}
void RendererSetPopMaterial(MObj* renderer, MObj* material, int32_t index)
{
    static managed::InternalCall<void (*)(MObj*, MObj*, int32_t)> call("QuarnEngine.CanvasRenderer::SetPopMaterial");
    call(renderer, material, index);
}
void AddProfilerMarker(const char* name, MObj* context)
{
    const void* fn = managed::ResolveInternalCall("QuarnEngine.UISystemProfilerApi::AddMarker",
                                                  managed::InternalCallSignatureOf<void (*)(managed::String*, MObj*)>());
    if (fn == nullptr)
        return;
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    reinterpret_cast<void (*)(managed::String*, MObj*)>(const_cast<void*>(fn))(text.Get(), context);
}
bool ContainsScreenPoint(MObj* rect, const QuarnEngine::Vector2& point, MObj* camera)
{
    static managed::InternalCall<bool (*)(MObj*, const QuarnEngine::Vector2*, MObj*)> call(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint");
    return call(rect, &point, camera);
}
int32_t PropertyId(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return QuarnEngine::ShaderMembers::PropertyToID(text.Get());
}
bool HasProperty(MObj* material, int32_t id)
{
    static managed::InternalCall<bool (*)(MObj*, int32_t)> call("QuarnEngine.Material::HasProperty");
    return call(material, id);
}
void SetInt(MObj* material, int32_t id, int32_t value)
{
    static managed::InternalCall<void (*)(MObj*, int32_t, int32_t)> call("QuarnEngine.Material::SetIntImpl");
    call(material, id, value);
}
void SwitchKeyword(MObj* material, const char* keyword, bool on)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> enable("QuarnEngine.Material::EnableKeyword");
    static managed::InternalCall<void (*)(MObj*, managed::String*)> disable("QuarnEngine.Material::DisableKeyword");
    managed::Ref<managed::String> text = managed::String::NewUTF8(keyword);
    if (on)
        enable(material, text.Get());
    else
        disable(material, text.Get());
}
std::string NameOf(MObj* object)
{
    static managed::InternalCall<managed::String* (*)(MObj*)> call("QuarnEngine.Object::get_name");
    managed::Ref<managed::String> name(call(object));
    if (!name)
        return std::string();
    std::string out(size_t(name->GetLength()) * 3, '\0');
    const int written = managed::ConvertUTF16toUTF8(name->GetChars(), size_t(name->GetLength()), &out[0]);
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}
void SetName(MObj* object, const std::string& name)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> call("QuarnEngine.Object::set_name");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name.c_str());
    call(object, text.Get());
}
void SetHideFlags(MObj* object, int32_t flags)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Object::set_hideFlags");
    call(object, flags);
}

// The components of a transform's object (inactive ones excluded).
void ComponentsOn(QuarnEngine::Component* at, managed::List<ComponentRef>* out)
{
    QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(at, out);
}

template <typename T>
bool AnyOn(QuarnEngine::Component* at, bool (*accept)(T*))
{
    UICore::PooledList<ComponentRef> list;
    ComponentsOn(at, list.Get());
    for (int32_t i = 0; i < list->Count(); ++i)
        if (T* t = UICore::CachedCast<T>(list->Get(i).Get()))
            if (accept == nullptr || accept(t))
                return true;
    return false;
}

// Rect masks on the object and its ancestors, nearest first.
void RectMasksInParents(QuarnEngine::Component* at, std::vector<managed::Ref<UICore::RectMask2D>>& out)
{
    out.clear();
    UICore::PooledList<ComponentRef> list;
    QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Component>(at, false, list.Get());
    for (int32_t i = 0; i < list->Count(); ++i)
        if (UICore::RectMask2D* m = UICore::CachedCast<UICore::RectMask2D>(list->Get(i).Get()))
            out.push_back(managed::Ref<UICore::RectMask2D>(m));
}

// True when some canvas of the list (topmost first) sorts on its own and lies outside the
// ancestry of the given transform.
bool SortingCanvasBetween(managed::List<CanvasRef>* canvases, QuarnEngine::Transform* maskTransform)
{
    for (int32_t i = canvases->Count() - 1; i >= 0; --i)
    {
        QuarnEngine::Canvas* canvas = canvases->Get(i).Get();
        managed::Ref<QuarnEngine::Transform> ct = QuarnEngine::ComponentAccess::GetTransform(canvas);
        if (!UICore::MaskSearch::IsSelfOrDescendant(ct.Get(), maskTransform) && OverrideSorting(canvas))
            return true;
    }
    return false;
}

managed::Ref<QuarnEngine::CanvasRenderer> RendererOf(UICore::Graphic* graphic)
{
    return graphic != nullptr ? graphic->GetCanvasRenderer() : managed::Ref<QuarnEngine::CanvasRenderer>();
}
} // namespace uimasking_detail

namespace UICore
{
namespace md = uimasking_detail;

// ---------------- ClippableGraphic ----------------
ClippableGraphic::ClippableGraphic() = default;
ClippableGraphic::~ClippableGraphic() = default;

void ClippableGraphic::SetOnCullChanged(managed::Delegate* listeners)
{
    m_OnCullChanged = listeners;
}

void ClippableGraphic::SetAcceptsMasks(bool value)
{
    if (m_AcceptsMasks == value)
        return;
    m_AcceptsMasks = value;
    m_StencilDirty = true;
    MarkMaterialDirty();
}

managed::Ref<QuarnEngine::Material> ClippableGraphic::AdjustMaterial(QuarnEngine::Material* baseMaterial)
{
    managed::Ref<QuarnEngine::Material> base(baseMaterial);
    if (m_StencilDirty)
    {
        managed::Ref<QuarnEngine::Transform> own = GetTransform();
        managed::Ref<QuarnEngine::Transform> root = MaskSearch::FindSortingRoot(own.Get());
        m_StencilValue = m_AcceptsMasks ? MaskSearch::CountStencilDepth(own.Get(), root.Get()) : 0;
        m_StencilDirty = false;
    }
    if (m_StencilValue <= 0)
        return base;
    {
        PooledList<md::ComponentRef> list;
        md::ComponentsOn(this, list.Get());
        for (int32_t i = 0; i < list->Count(); ++i)
            if (Mask* mask = CachedCast<Mask>(list->Get(i).Get()))
                if (mask->IsActive())
                    return base;
    }
    const int32_t id = int32_t((1u << (uint32_t(m_StencilValue) & 31u)) - 1u);
    managed::Ref<QuarnEngine::Material> variant =
        StencilMaterialCache::Add(baseMaterial, id, kStencilKeep, kCompareEqual, 15, id, 0);
    // The new variant is taken before the old one goes, so an unchanged one never hits zero.
    StencilMaterialCache::Remove(m_MaskedMaterial.Get());
    m_MaskedMaterial = variant;
    return variant;
}

void ClippableGraphic::ApplyCull(const QuarnEngine::Rect& clipRect, bool valid)
{
    const bool culled = !valid || !clipRect.Overlaps(GetRootCanvasRect(), true);
    UpdateCull(culled);
}

void ClippableGraphic::UpdateCull(bool culled)
{
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!md::IsAlive(renderer.Get()))
        return;
    const bool before = md::RendererCull(renderer.Get());
    md::RendererSetCull(renderer.Get(), culled);
    if (before == culled)
        return;
    md::AddProfilerMarker(md::kCullMarker, this);
    managed::Ref<managed::Delegate> listeners = m_OnCullChanged;
    if (listeners)
    {
        bool value = culled;
        void* args[1] = {&value};
        listeners->Call(args);
    }
    MarkVerticesDirty();
}

void ClippableGraphic::ApplyClipRect(const QuarnEngine::Rect& clipRect, bool valid)
{
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!md::IsAlive(renderer.Get()))
        return;
    if (valid)
        md::RendererEnableClip(renderer.Get(), clipRect);
    else
        md::RendererDisableClip(renderer.Get());
}

QuarnEngine::Rect ClippableGraphic::GetRootCanvasRect()
{
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    if (!md::IsAlive(rt.Get()))
        return QuarnEngine::Rect(0, 0, 0, 0);
    const QuarnEngine::Rect r = rt->get_rect();
    const QuarnEngine::Vector3 local[4] = {QuarnEngine::Vector3(r.get_xMin(), r.get_yMin(), 0),
                                           QuarnEngine::Vector3(r.get_xMin(), r.get_yMax(), 0),
                                           QuarnEngine::Vector3(r.get_xMax(), r.get_yMax(), 0),
                                           QuarnEngine::Vector3(r.get_xMax(), r.get_yMin(), 0)};
    for (int i = 0; i < 4; ++i)
        m_CornerScratch[i] = rt->TransformPoint(local[i]);
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (md::IsAlive(canvas.Get()))
    {
        managed::Ref<QuarnEngine::Canvas> root(dynamic_cast<QuarnEngine::Canvas*>(md::RootCanvas(canvas.Get())));
        if (md::IsAlive(root.Get()))
        {
            managed::Ref<QuarnEngine::Transform> rootTransform = QuarnEngine::ComponentAccess::GetTransform(root.Get());
            for (int i = 0; i < 4; ++i)
                m_CornerScratch[i] = rootTransform->InverseTransformPoint(m_CornerScratch[i]);
        }
    }
    return QuarnEngine::Rect(m_CornerScratch[0].x, m_CornerScratch[0].y, m_CornerScratch[2].x - m_CornerScratch[0].x,
                             m_CornerScratch[2].y - m_CornerScratch[0].y);
}

void ClippableGraphic::RefreshMasking()
{
    m_StencilDirty = true;
    MarkMaterialDirty();
}

void ClippableGraphic::UpdateClipParent()
{
    managed::Ref<RectMask2D> next;
    if (m_AcceptsMasks && IsActive())
        next = MaskSearch::FindRectMaskFor(this);
    if (m_ClipParent && (next.Get() != m_ClipParent.Get() || !next->IsActive()))
    {
        m_ClipParent->RemoveTarget(this);
        UpdateCull(false);
    }
    if (next && next->IsActive())
        next->AddTarget(this);
    m_ClipParent = next;
}

void ClippableGraphic::OnEnable()
{
    Graphic::OnEnable();
    m_StencilDirty = true;
    UpdateClipParent();
    MarkMaterialDirty();
    if (md::AnyOn<Mask>(this, nullptr))
        MaskSearch::NotifyStencilChanged(this);
}

void ClippableGraphic::OnDisable()
{
    Graphic::OnDisable();
    m_StencilDirty = true;
    MarkMaterialDirty();
    UpdateClipParent();
    StencilMaterialCache::Remove(m_MaskedMaterial.Get());
    m_MaskedMaterial = nullptr;
    if (md::AnyOn<Mask>(this, nullptr))
        MaskSearch::NotifyStencilChanged(this);
}

void ClippableGraphic::OnTransformParentChanged()
{
    Graphic::OnTransformParentChanged();
    if (!IsActiveAndEnabled())
        return;
    m_StencilDirty = true;
    UpdateClipParent();
    MarkMaterialDirty();
}

void ClippableGraphic::OnCanvasHierarchyChanged()
{
    Graphic::OnCanvasHierarchyChanged();
    if (!IsActiveAndEnabled())
        return;
    m_StencilDirty = true;
    UpdateClipParent();
    MarkMaterialDirty();
}

// ---------------- Mask ----------------
managed::Ref<QuarnEngine::RectTransform> Mask::GetRectTransform()
{
    if (!m_CachedRectTransform)
        m_CachedRectTransform = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    return m_CachedRectTransform;
}

managed::Ref<Graphic> Mask::GetGraphic()
{
    if (!m_CachedGraphic)
    {
        PooledList<md::ComponentRef> list;
        md::ComponentsOn(this, list.Get());
        for (int32_t i = 0; i < list->Count(); ++i)
            if (Graphic* g = CachedCast<Graphic>(list->Get(i).Get()))
            {
                m_CachedGraphic = g;
                break;
            }
    }
    return m_CachedGraphic;
}

void Mask::SetDrawMaskGraphic(bool value)
{
    if (m_DrawMaskGraphic == value)
        return;
    m_DrawMaskGraphic = value;
    managed::Ref<Graphic> graphic = GetGraphic();
    if (md::IsAlive(graphic.Get()))
        graphic->MarkMaterialDirty();
}

bool Mask::IsMaskingActive()
{
    if (!IsActive())
        return false;
    managed::Ref<Graphic> graphic = GetGraphic();
    return md::IsAlive(graphic.Get());
}

managed::Ref<QuarnEngine::Material> Mask::AdjustMaterial(QuarnEngine::Material* baseMaterial)
{
    managed::Ref<QuarnEngine::Material> base(baseMaterial);
    if (!IsMaskingActive())
        return base;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
    managed::Ref<QuarnEngine::Transform> root = MaskSearch::FindSortingRoot(own.Get());
    const int32_t depth = MaskSearch::CountStencilDepth(own.Get(), root.Get());
    if (depth >= 8)
    {
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(this);
        UILog::Error(md::kDepthError, go.Get());
        return base;
    }
    const int32_t colour = m_DrawMaskGraphic ? 15 : 0;
    managed::Ref<QuarnEngine::Material> pop;
    managed::Ref<Graphic> graphic = GetGraphic();
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = md::RendererOf(graphic.Get());
    if (depth == 0)
    {
        managed::Ref<QuarnEngine::Material> mask =
            StencilMaterialCache::Add(baseMaterial, 1, kStencilReplace, kCompareAlways, colour);
        StencilMaterialCache::Remove(m_MaskMaterial.Get());
        m_MaskMaterial = mask;
        pop = StencilMaterialCache::Add(baseMaterial, 1, kStencilZero, kCompareAlways, 0);
    }
    else
    {
        const int32_t bit = int32_t(1u << (uint32_t(depth) & 31u));
        managed::Ref<QuarnEngine::Material> mask = StencilMaterialCache::Add(
            baseMaterial, bit | (bit - 1), kStencilReplace, kCompareEqual, colour, bit - 1, bit | (bit - 1));
        StencilMaterialCache::Remove(m_MaskMaterial.Get());
        m_MaskMaterial = mask;
        if (md::IsAlive(renderer.Get()))
            md::RendererSetPopInstruction(renderer.Get(), true);
        pop = StencilMaterialCache::Add(baseMaterial, bit - 1, kStencilReplace, kCompareEqual, 0, bit - 1,
                                        bit | (bit - 1));
    }
    StencilMaterialCache::Remove(m_PopMaterial.Get());
    m_PopMaterial = pop;
    if (md::IsAlive(renderer.Get()))
    {
        md::RendererSetPopCount(renderer.Get(), 1);
        md::RendererSetPopMaterial(renderer.Get(), m_PopMaterial.Get(), 0);
    }
    return m_MaskMaterial;
}

bool Mask::IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera)
{
    if (!IsActiveAndEnabled())
        return true;
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    return md::ContainsScreenPoint(rt.Get(), screenPoint, eventCamera);
}

void Mask::OnEnable()
{
    UIComponentBase::OnEnable();
    managed::Ref<Graphic> graphic = GetGraphic();
    if (md::IsAlive(graphic.Get()))
    {
        managed::Ref<QuarnEngine::CanvasRenderer> renderer = graphic->GetCanvasRenderer();
        if (md::IsAlive(renderer.Get()))
            md::RendererSetPopInstruction(renderer.Get(), true);
        graphic->MarkMaterialDirty();
    }
    MaskSearch::NotifyStencilChanged(this);
}

void Mask::OnDisable()
{
    UIComponentBase::OnDisable();
    managed::Ref<Graphic> graphic = GetGraphic();
    if (md::IsAlive(graphic.Get()))
    {
        graphic->MarkMaterialDirty();
        managed::Ref<QuarnEngine::CanvasRenderer> renderer = graphic->GetCanvasRenderer();
        if (md::IsAlive(renderer.Get()))
        {
            md::RendererSetPopInstruction(renderer.Get(), false);
            md::RendererSetPopCount(renderer.Get(), 0);
        }
    }
    StencilMaterialCache::Remove(m_MaskMaterial.Get());
    m_MaskMaterial = nullptr;
    StencilMaterialCache::Remove(m_PopMaterial.Get());
    m_PopMaterial = nullptr;
    MaskSearch::NotifyStencilChanged(this);
}

// ---------------- StencilMaterialCache ----------------
std::vector<StencilEntry>& StencilMaterialCache::Entries()
{
    static std::vector<StencilEntry>* entries = new std::vector<StencilEntry>();
    return *entries;
}

managed::Ref<QuarnEngine::Material> StencilMaterialCache::Add(QuarnEngine::Material* baseMaterial, int32_t stencilId,
                                                              int32_t operation, int32_t compare, int32_t colorMask,
                                                              int32_t readMask, int32_t writeMask)
{
    managed::Ref<QuarnEngine::Material> base(baseMaterial);
    if (stencilId <= 0 && colorMask == 15)
        return base;
    if (baseMaterial == nullptr)
        return managed::Ref<QuarnEngine::Material>();
    namespace sp = StencilProperties;
    const char* const names[6] = {sp::kStencilRef,       sp::kStencilOp,         sp::kStencilComp,
                                  sp::kStencilReadMask, sp::kStencilWriteMask, sp::kColorMask};
    int32_t ids[6];
    for (int i = 0; i < 6; ++i)
    {
        ids[i] = md::PropertyId(names[i]);
        if (!md::HasProperty(baseMaterial, ids[i]))
        {
            UILog::Warning((std::string(md::kMissingPrefix) + md::NameOf(baseMaterial) + md::kMissingSuffixes[i]).c_str(),
                           baseMaterial);
            return base;
        }
    }
    std::vector<StencilEntry>& entries = Entries();
    for (StencilEntry& e : entries)
        if (md::Same(e.m_BaseMaterial.Get(), baseMaterial) && e.m_StencilId == stencilId &&
            e.m_Operation == operation && e.m_Compare == compare && e.m_ReadMask == readMask &&
            e.m_WriteMask == writeMask && e.m_ColorMask == colorMask)
        {
            ++e.m_UseCount;
            return e.m_VariantMaterial;
        }
    StencilEntry entry;
    entry.m_UseCount = 1;
    entry.m_BaseMaterial = base;
    entry.m_VariantMaterial = QuarnEngine::MaterialMembers::ConstructWithMaterial(baseMaterial);
    if (!entry.m_VariantMaterial)
        return base;
    md::SetHideFlags(entry.m_VariantMaterial.Get(), 61);
    entry.m_StencilId = stencilId;
    entry.m_Operation = operation;
    entry.m_Compare = compare;
    entry.m_ReadMask = readMask;
    entry.m_WriteMask = writeMask;
    entry.m_ColorMask = colorMask;
    entry.m_AlphaClip = operation != kStencilKeep && writeMask > 0;
    md::SetName(entry.m_VariantMaterial.Get(),
                "UI stencil variant [ref " + std::to_string(stencilId) + " op " + std::to_string(operation) +
                    " cmp " + std::to_string(compare) + " wmask " + std::to_string(writeMask) + " rmask " +
                    std::to_string(readMask) + " cmask " + std::to_string(colorMask) + " aclip " +
                    (entry.m_AlphaClip ? "1" : "0") + "] of " + md::NameOf(baseMaterial));
    QuarnEngine::Material* variant = entry.m_VariantMaterial.Get();
    const int32_t values[6] = {stencilId, operation, compare, readMask, writeMask, colorMask};
    for (int i = 0; i < 6; ++i)
        md::SetInt(variant, ids[i], values[i]);
    const int32_t clipToggle = md::PropertyId(sp::kAlphaClipToggle);
    if (md::HasProperty(variant, clipToggle))
        md::SetInt(variant, clipToggle, entry.m_AlphaClip ? 1 : 0);
    md::SwitchKeyword(variant, sp::kAlphaClipKeyword, entry.m_AlphaClip);
    entries.push_back(entry);
    return entries.back().m_VariantMaterial;
}

void StencilMaterialCache::Remove(QuarnEngine::Material* variant)
{
    if (variant == nullptr)
        return;
    std::vector<StencilEntry>& entries = Entries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].m_VariantMaterial.Get() != variant)
            continue;
        if (--entries[i].m_UseCount == 0)
        {
            managed::Ref<QuarnEngine::Material> held = entries[i].m_VariantMaterial;
            entries.erase(entries.begin() + std::ptrdiff_t(i));
            ObjectDestroyer::DestroyNow(held.Get());
        }
        return;
    }
}

void StencilMaterialCache::ClearAll()
{
    std::vector<StencilEntry> entries;
    entries.swap(Entries());
    for (StencilEntry& e : entries)
    {
        ObjectDestroyer::DestroyNow(e.m_VariantMaterial.Get());
        e.m_BaseMaterial = nullptr;
    }
}

// ---------------- MaskSearch ----------------
managed::Ref<QuarnEngine::Transform> MaskSearch::FindSortingRoot(QuarnEngine::Transform* start)
{
    if (!md::IsAlive(start))
        return managed::Ref<QuarnEngine::Transform>();
    PooledList<md::CanvasRef> canvases;
    QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Canvas>(start, false, canvases.Get());
    QuarnEngine::Canvas* found = nullptr;
    for (int32_t i = 0; i < canvases->Count(); ++i)
    {
        found = canvases->Get(i).Get();
        if (md::OverrideSorting(found))
            break;
    }
    if (found == nullptr)
        return managed::Ref<QuarnEngine::Transform>();
    return QuarnEngine::ComponentAccess::GetTransform(found);
}

int32_t MaskSearch::CountStencilDepth(QuarnEngine::Transform* start, QuarnEngine::Transform* stopAfter)
{
    if (md::Same(start, stopAfter) || !md::IsAlive(start))
        return 0;
    int32_t depth = 0;
    managed::Ref<QuarnEngine::Transform> t = start->get_parentInternal();
    while (md::IsAlive(t.Get()))
    {
        PooledList<md::ComponentRef> list;
        md::ComponentsOn(t.Get(), list.Get());
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            Mask* mask = CachedCast<Mask>(list->Get(i).Get());
            if (mask == nullptr || !md::IsAlive(mask) || !mask->IsMaskingActive())
                continue;
            managed::Ref<Graphic> graphic = mask->GetGraphic();
            if (graphic->IsActive())
            {
                ++depth;
                break;
            }
        }
        if (md::Same(t.Get(), stopAfter))
            break;
        t = t->get_parentInternal();
    }
    return depth;
}

bool MaskSearch::IsSelfOrDescendant(QuarnEngine::Transform* ancestor, QuarnEngine::Transform* candidate)
{
    if (!md::IsAlive(ancestor) || !md::IsAlive(candidate))
        return false;
    if (md::Same(ancestor, candidate))
        return true;
    managed::Ref<QuarnEngine::Transform> t = candidate->get_parentInternal();
    while (md::IsAlive(t.Get()))
    {
        if (md::Same(t.Get(), ancestor))
            return true;
        t = t->get_parentInternal();
    }
    return false;
}

managed::Ref<RectMask2D> MaskSearch::FindRectMaskFor(IClipTarget* target)
{
    if (target == nullptr)
        return managed::Ref<RectMask2D>();
    managed::Ref<QuarnEngine::RectTransform> rt = target->GetClipRectTransform();
    if (!md::IsAlive(rt.Get()))
        return managed::Ref<RectMask2D>();
    std::vector<managed::Ref<RectMask2D>> masks;
    md::RectMasksInParents(rt.Get(), masks);
    managed::Ref<QuarnEngine::GameObject> own = QuarnEngine::ComponentAccess::GetGameObject(rt.Get());
    for (const managed::Ref<RectMask2D>& candidate : masks)
    {
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(candidate.Get());
        if (md::Same(go.Get(), own.Get()) || !candidate->IsActiveAndEnabled())
            continue;
        PooledList<md::CanvasRef> canvases;
        QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Canvas>(rt.Get(), false, canvases.Get());
        managed::Ref<QuarnEngine::Transform> ct = QuarnEngine::ComponentAccess::GetTransform(candidate.Get());
        if (md::SortingCanvasBetween(canvases.Get(), ct.Get()))
            return managed::Ref<RectMask2D>();
        return candidate;
    }
    return managed::Ref<RectMask2D>();
}

void MaskSearch::CollectRectMasks(RectMask2D* clipper, std::vector<managed::Ref<RectMask2D>>& result)
{
    result.clear();
    if (clipper == nullptr)
        return;
    std::vector<managed::Ref<RectMask2D>> masks;
    md::RectMasksInParents(clipper, masks);
    if (masks.empty())
        return;
    PooledList<md::CanvasRef> canvases;
    QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Canvas>(clipper, false, canvases.Get());
    for (size_t i = masks.size(); i-- > 0;)
    {
        if (!masks[i]->IsActive())
            continue;
        managed::Ref<QuarnEngine::Transform> mt = QuarnEngine::ComponentAccess::GetTransform(masks[i].Get());
        if (md::SortingCanvasBetween(canvases.Get(), mt.Get()))
            continue;
        result.push_back(masks[i]);
    }
}

void MaskSearch::NotifyStencilChanged(QuarnEngine::Component* component)
{
    if (component == nullptr)
        return;
    PooledList<md::ComponentRef> list;
    QuarnEngine::ComponentLookups::GetComponentsInChildren<QuarnEngine::Component>(component, false, list.Get());
    managed::Ref<QuarnEngine::GameObject> own = QuarnEngine::ComponentAccess::GetGameObject(component);
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(c);
        if (md::Same(go.Get(), own.Get()))
            continue;
        if (IMaskTarget* target = dynamic_cast<IMaskTarget*>(c))
            target->RefreshMasking();
    }
}

void MaskSearch::NotifyRectMaskChanged(QuarnEngine::Component* component)
{
    if (component == nullptr)
        return;
    PooledList<md::ComponentRef> list;
    QuarnEngine::ComponentLookups::GetComponentsInChildren<QuarnEngine::Component>(component, false, list.Get());
    managed::Ref<QuarnEngine::GameObject> own = QuarnEngine::ComponentAccess::GetGameObject(component);
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(c);
        if (md::Same(go.Get(), own.Get()))
            continue;
        if (IClipTarget* target = dynamic_cast<IClipTarget*>(c))
            target->RefreshClipping();
    }
}

// ---------------- ObjectDestroyer ----------------
void ObjectDestroyer::Destroy(managed::Object* object)
{
    if (object == nullptr)
        return;
    static managed::InternalCall<bool (*)()> playing("QuarnEngine.Application::get_isPlaying");
    if (playing())
    {
        if (QuarnEngine::GameObject* go = dynamic_cast<QuarnEngine::GameObject*>(object))
        {
            static managed::InternalCall<managed::Object* (*)(managed::Object*)> transformOf(
                "QuarnEngine.GameObject::get_transform");
            static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> setParent(
                "QuarnEngine.Transform::set_parentInternal");
            managed::Ref<managed::Object> t(transformOf(go));
            if (t)
                setParent(t.Get(), nullptr);
        }
        static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy("QuarnEngine.Object::Destroy");
        destroy(dynamic_cast<QuarnEngine::Object*>(object), 0.0f);
        return;
    }
    static managed::InternalCall<void (*)(managed::Object*, bool)> now("QuarnEngine.Object::DestroyImmediate");
    now(object, false);
}

void ObjectDestroyer::DestroyNow(managed::Object* object)
{
    if (object == nullptr)
        return;
    static managed::InternalCall<bool (*)()> editor("QuarnEngine.Application::get_isEditor");
    if (editor())
    {
        static managed::InternalCall<void (*)(managed::Object*, bool)> now("QuarnEngine.Object::DestroyImmediate");
        now(object, false);
        return;
    }
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy("QuarnEngine.Object::Destroy");
    destroy(dynamic_cast<QuarnEngine::Object*>(object), 0.0f);
}

// ---------------- RectClipper and RectMask2D ----------------
QuarnEngine::Rect RectClipper::GetCanvasRect(QuarnEngine::RectTransform* rect, QuarnEngine::Canvas* canvas)
{
    if (!md::IsAlive(canvas) || !md::IsAlive(rect))
        return QuarnEngine::Rect(0, 0, 0, 0);
    const QuarnEngine::Rect r = rect->get_rect();
    const QuarnEngine::Vector3 local[4] = {QuarnEngine::Vector3(r.get_xMin(), r.get_yMin(), 0),
                                           QuarnEngine::Vector3(r.get_xMin(), r.get_yMax(), 0),
                                           QuarnEngine::Vector3(r.get_xMax(), r.get_yMax(), 0),
                                           QuarnEngine::Vector3(r.get_xMax(), r.get_yMin(), 0)};
    managed::Ref<QuarnEngine::Transform> ct = QuarnEngine::ComponentAccess::GetTransform(canvas);
    for (int i = 0; i < 4; ++i)
    {
        m_WorldCorners[i] = rect->TransformPoint(local[i]);
        m_CanvasCorners[i] = ct->InverseTransformPoint(m_WorldCorners[i]);
    }
    return QuarnEngine::Rect(m_CanvasCorners[0].x, m_CanvasCorners[0].y, m_CanvasCorners[2].x - m_CanvasCorners[0].x,
                             m_CanvasCorners[2].y - m_CanvasCorners[0].y);
}

managed::Ref<QuarnEngine::RectTransform> RectMask2D::GetRectTransform()
{
    if (!m_CachedRectTransform)
        m_CachedRectTransform = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    return m_CachedRectTransform;
}

QuarnEngine::Rect RectMask2D::GetCanvasRect()
{
    if (m_TopCanvasDirty || (m_TopCanvas && !md::IsAlive(m_TopCanvas.Get())))
    {
        m_TopCanvas = nullptr;
        m_TopCanvasTransform = nullptr;
        PooledList<md::CanvasRef> canvases;
        QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Canvas>(this, false, canvases.Get());
        if (canvases->Count() > 0)
            m_TopCanvas = canvases->Get(canvases->Count() - 1);
        m_TopCanvasDirty = false;
    }
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    // The rect in the canvas's space is a function of both places alone: the same places as at
    // the last measure give the same rect.
    bool keyed = false;
    if (md::IsAlive(rt.Get()) && md::IsAlive(m_TopCanvas.Get()))
    {
        if (!m_TopCanvasTransform || !md::IsAlive(m_TopCanvasTransform.Get()))
            m_TopCanvasTransform = QuarnEngine::ComponentAccess::GetTransform(m_TopCanvas.Get());
        m_InputsScratch.clear();
        keyed = PlacementInputs::Append(rt.Get(), m_InputsScratch) &&
                PlacementInputs::Append(m_TopCanvasTransform.Get(), m_InputsScratch);
        if (keyed && m_CanvasRectKnown && m_InputsScratch == m_CanvasRectInputs)
            return m_CanvasRect;
    }
    ++m_CanvasRectMeasures;
    m_CanvasRect = m_Clipper.GetCanvasRect(rt.Get(), m_TopCanvas.Get());
    m_CanvasRectKnown = keyed;
    if (keyed)
        m_CanvasRectInputs.swap(m_InputsScratch);
    return m_CanvasRect;
}

void RectMask2D::ApplyClipping()
{
    if (m_ChainDirty)
    {
        MaskSearch::CollectRectMasks(this, m_MaskChain);
        m_ChainDirty = false;
    }
    std::vector<IClipRectSource*> sources;
    sources.reserve(m_MaskChain.size());
    for (const managed::Ref<RectMask2D>& m : m_MaskChain)
        sources.push_back(m.Get());
    bool valid = false;
    const QuarnEngine::Rect rect = ClipRectMath::FindClipRect(sources.data(), int32_t(sources.size()), valid);
    const bool changed = rect.get_x() != m_LastClipRect.get_x() || rect.get_y() != m_LastClipRect.get_y() ||
                         rect.get_width() != m_LastClipRect.get_width() ||
                         rect.get_height() != m_LastClipRect.get_height();
    // The targets hold the last rect given to them until it, its validity or the set changes (a
    // renderer keeps a rect it was given). A target whose renderer is not the one it was given
    // to gets it again below.
    const bool reapply = changed || valid != m_LastClipValid || m_ForceApply;
    if (m_Targets.empty())
    {
        if (reapply)
        {
            m_LastClipRect = rect;
            m_LastClipValid = valid;
            m_ForceApply = false;
        }
        return;
    }
    // Nothing changed, every target settled, and no watched renderer moved or went away: every
    // target holds its rect and cull, and none needs a look.
    if (!reapply && !changed && !m_TargetMoved && m_AllSettled)
        return;
    m_TargetMoved = false;
    // Targets may leave the set while they are told; walk a copy.
    const std::vector<TargetRef> targets = m_Targets;
    if (reapply)
    {
        for (const TargetRef& t : targets)
            t.target->ApplyClipRect(rect, valid);
        m_LastClipRect = rect;
        m_LastClipValid = valid;
        m_ForceApply = false;
        ++m_ClipsApplied;
    }
    bool allSettled = true;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const TargetRef& t = targets[i];
        // Settled, its renderer neither moved nor gone, the rect as it was: its cull stands.
        if (!changed && !reapply && t.settled && t.watch && !t.watch->moved)
            continue;
        ++m_TargetsVisited;
        bool settled = false;
        if (ClippableGraphic* graphic = t.graphic)
        {
            managed::Ref<QuarnEngine::CanvasRenderer> renderer = graphic->GetCanvasRenderer();
            const bool alive = md::IsAlive(renderer.Get());
            if (alive && !reapply && renderer.Get() != t.clippedRenderer.Get())
            {
                t.target->ApplyClipRect(m_LastClipRect, m_LastClipValid);
                ++m_ClipsApplied;
            }
            if (renderer.Get() != t.clippedRenderer.Get())
                RememberRenderer(i, t.target, alive ? renderer.Get() : nullptr);
            // Watched from this look on: a move after it is told.
            UI::CanvasRenderer* native = alive ? md::NativeRenderer(renderer.Get()) : nullptr;
            const bool moved = alive && md::RendererHasMoved(renderer.Get());
            settled = native != nullptr && !moved;
            WatchRenderer(i, t.target, native, settled);
            allSettled = allSettled && settled;
            if (!changed && alive && !moved)
                continue;
        }
        else
            allSettled = false;
        t.target->ApplyCull(m_LastClipRect, m_LastClipValid);
        ++m_CullsApplied;
    }
    // A target added or removed meanwhile forces the next step to look at them all anyway.
    m_AllSettled = allSettled;
}

RectMask2D::TargetRef* RectMask2D::FindTargetRef(size_t at, IClipTarget* target)
{
    if (at < m_Targets.size() && m_Targets[at].target == target)
        return &m_Targets[at];
    for (TargetRef& t : m_Targets)
        if (t.target == target)
            return &t;
    return nullptr;
}

void RectMask2D::WatchRenderer(size_t at, IClipTarget* target, UI::CanvasRenderer* renderer, bool settled)
{
    TargetRef* t = FindTargetRef(at, target);
    if (t == nullptr)
        return;
    if (!t->watch)
    {
        t->watch = std::make_shared<UI::CanvasRendererMoveWatch>();
        t->watch->anyMoved = &m_TargetMoved;
    }
    t->watch->Watch(renderer);
    t->settled = settled;
}

void RectMask2D::RememberRenderer(size_t at, IClipTarget* target, managed::Object* renderer)
{
    if (TargetRef* t = FindTargetRef(at, target))
        t->clippedRenderer = managed::Ref<managed::Object>(renderer);
}

bool RectMask2D::HasTarget(IClipTarget* target) const
{
    for (const TargetRef& t : m_Targets)
        if (t.target == target)
            return true;
    return false;
}

void RectMask2D::AddTarget(IClipTarget* target)
{
    if (target == nullptr)
        return;
    m_ChainDirty = true;
    if (!HasTarget(target))
    {
        TargetRef ref;
        ref.target = target;
        ref.holder = managed::Ref<managed::Object>(target->GetClipTargetObject());
        ref.graphic = dynamic_cast<ClippableGraphic*>(target);
        m_Targets.push_back(ref);
    }
    m_ForceApply = true;
    m_AllSettled = false;
}

void RectMask2D::RemoveTarget(IClipTarget* target)
{
    if (target == nullptr)
        return;
    m_ChainDirty = true;
    target->ApplyClipRect(QuarnEngine::Rect(0, 0, 0, 0), false);
    for (size_t i = 0; i < m_Targets.size(); ++i)
        if (m_Targets[i].target == target)
        {
            m_Targets.erase(m_Targets.begin() + std::ptrdiff_t(i));
            break;
        }
    m_ForceApply = true;
    m_AllSettled = false;
}

bool RectMask2D::IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera)
{
    if (!IsActiveAndEnabled())
        return true;
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    return md::ContainsScreenPoint(rt.Get(), screenPoint, eventCamera);
}

void RectMask2D::OnEnable()
{
    UIComponentBase::OnEnable();
    m_ChainDirty = true;
    m_TopCanvasDirty = true;
    ClipperList::Register(this);
    MaskSearch::NotifyRectMaskChanged(this);
}

void RectMask2D::OnDisable()
{
    UIComponentBase::OnDisable();
    m_Targets.clear();
    m_AllSettled = false;
    m_MaskChain.clear();
    m_TopCanvasDirty = true;
    ClipperList::Unregister(this);
    MaskSearch::NotifyRectMaskChanged(this);
}

void RectMask2D::OnTransformParentChanged()
{
    UIComponentBase::OnTransformParentChanged();
    m_ChainDirty = true;
    m_TopCanvasDirty = true;
}

void RectMask2D::OnCanvasHierarchyChanged()
{
    UIComponentBase::OnCanvasHierarchyChanged();
    m_ChainDirty = true;
    m_TopCanvasDirty = true;
}

// ---------------- registration ----------------
void RegisterUIMaskingClasses(managed::Image& image)
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    managed::ClassBuilder<ClippableGraphic> clippable(image, kUINamespace, "ClippableGraphic");
    clippable.Parent(Graphic::StaticClass()).Flags(managed::kClassAbstract);
    clippable.Field("m_AcceptsMasks", &ClippableGraphic::m_AcceptsMasks, managed::kFieldPrivate);
    if (stored != nullptr)
        clippable.FieldAttribute(stored);
    managed::ClassBuilder<Mask> mask(image, kUINamespace, "Mask");
    mask.Parent(UIComponentBase::StaticClass());
    managed::Ref<managed::String> former = managed::String::NewUTF8("m_ShowGraphic");
    mask.Field("m_DrawMaskGraphic", &Mask::m_DrawMaskGraphic, managed::kFieldPrivate)
        .FieldAttributeInstance(managed::Ref<managed::Object>(
            managed::New<QuarnEngine::FormerlySerializedAsAttribute>(former.Get()).Get()));
    if (stored != nullptr)
        mask.FieldAttribute(stored);
    managed::ClassBuilder<RectMask2D>(image, kUINamespace, "RectMask2D").Parent(UIComponentBase::StaticClass());
}
} // namespace UICore
