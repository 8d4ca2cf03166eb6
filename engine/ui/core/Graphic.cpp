#include "engine/ui/core/Graphic.h"

#include "engine/object/ComponentSetEpoch.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace graphic_detail
{
typedef managed::Object MObj;

// Where the component stands in a list found again; past the end when it is gone (the caller's
// loop step then moves past it, or ends the loop).
template <typename Entry>
size_t PlaceOf(const std::vector<Entry>& entries, const QuarnEngine::Component* component)
{
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].component == component)
            return k;
    return entries.size();
}
typedef managed::Ref<QuarnEngine::Component> ComponentRef;
typedef managed::Ref<QuarnEngine::Canvas> CanvasRef;

managed::Ref<UICore::VertexHelper> g_VertexHelper;
managed::Ref<UICore::CanvasGraphicTable> g_Table;
UICore::CanvasGraphicTable::GraphicList* g_EmptyGraphics = nullptr;

bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

// ---- engine calls, by their internal-call names ----
bool RendererCull(MObj* renderer)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasRenderer::get_cull");
    return call(renderer);
}
void RendererSetMesh(MObj* renderer, MObj* mesh)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.CanvasRenderer::SetMesh");
    call(renderer, mesh);
}
void RendererClear(MObj* renderer)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.CanvasRenderer::Clear");
    call(renderer);
}
void RendererSetMaterialCount(MObj* renderer, int32_t count)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.CanvasRenderer::set_materialCount");
    call(renderer, count);
}
void RendererSetMaterial(MObj* renderer, MObj* material, int32_t index)
{
    static managed::InternalCall<void (*)(MObj*, MObj*, int32_t)> call("QuarnEngine.CanvasRenderer::SetMaterial");
    call(renderer, material, index);
}
void RendererSetTexture(MObj* renderer, MObj* texture)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.CanvasRenderer::SetTexture");
    call(renderer, texture);
}
int32_t RendererDepth(MObj* renderer)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.CanvasRenderer::get_absoluteDepth");
    return call(renderer);
}
bool ActiveAndEnabled(MObj* behaviour)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(behaviour);
}
int32_t CanvasRenderMode(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_renderMode");
    return call(canvas);
}
float CanvasScaleFactor(MObj* canvas)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Canvas::get_scaleFactor");
    return call(canvas);
}
bool CanvasPixelPerfect(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_pixelPerfect");
    return call(canvas);
}
bool CanvasOverrideSorting(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_overrideSorting");
    return call(canvas);
}
bool GroupBlocksRaycasts(MObj* group)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_blocksRaycasts");
    return call(group);
}
bool GroupIgnoresParentGroups(MObj* group)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_ignoreParentGroups");
    return call(group);
}

template <typename T>
managed::Ref<T> Wrapped(MObj* object)
{
    return managed::Ref<T>(dynamic_cast<T*>(object));
}

void CombineInto(managed::Ref<managed::Delegate>& chain, managed::Delegate* action)
{
    chain = managed::Delegate::Combine(chain, managed::Ref<managed::Delegate>(action));
}

void RemoveFrom(managed::Ref<managed::Delegate>& chain, managed::Delegate* action)
{
    chain = managed::Delegate::Remove(chain, managed::Ref<managed::Delegate>(action));
}

void CallChain(const managed::Ref<managed::Delegate>& chain)
{
    managed::Ref<managed::Delegate> held = chain;
    if (held)
        held->Call(nullptr);
}

// The renderer's colour setter as a managed method of the CanvasRenderer class (the fade's
// change listener).
void RendererSetColorMethod(QuarnEngine::CanvasRenderer* self, QuarnEngine::Color color)
{
    UICore::Graphic::SetRendererColor(self, color);
}
QuarnEngine::Color RendererGetColorMethod(QuarnEngine::CanvasRenderer* self)
{
    return UICore::Graphic::GetRendererColor(self);
}
managed::Method* g_RendererSetColor = nullptr;

MObj* WhiteTextureCall();
} // namespace graphic_detail

namespace UICore
{
managed::Ref<QuarnEngine::Material> Graphic::s_DefaultMaterial;
managed::Ref<QuarnEngine::Texture> Graphic::s_WhiteTexture;
managed::Ref<QuarnEngine::Mesh> Graphic::s_WorkMesh;

Graphic::Graphic()
{
    m_ColorTweenDriver.SetHost(this);
    m_UseLegacyMeshGeneration = true;
}

Graphic::~Graphic() = default;

QuarnEngine::Color Graphic::GetRendererColor(QuarnEngine::CanvasRenderer* renderer)
{
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Color*)> call(
        "QuarnEngine.CanvasRenderer::INTERNAL_CALL_GetColor");
    QuarnEngine::Color c(0, 0, 0, 0);
    call(renderer, &c);
    return c;
}

void Graphic::SetRendererColor(QuarnEngine::CanvasRenderer* renderer, const QuarnEngine::Color& color)
{
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Color*)> call(
        "QuarnEngine.CanvasRenderer::INTERNAL_CALL_SetColor");
    call(renderer, &color);
}

// ---- properties ----
void Graphic::SetColor(const QuarnEngine::Color& color)
{
    if (PropertySetter::SetColorIfChanged(m_Color, color))
        MarkVerticesDirty();
}

void Graphic::MarkAllDirty()
{
    MarkLayoutDirty();
    MarkVerticesDirty();
    MarkMaterialDirty();
}

void Graphic::MarkLayoutDirty()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    LayoutRebuildTask::MarkForRebuild(rect.Get());
    graphic_detail::CallChain(m_OnLayoutDirty);
}

void Graphic::MarkVerticesDirty()
{
    if (!IsActive())
        return;
    m_VerticesDirty = true;
    CanvasRebuildRegistry::RegisterForGraphics(this);
    graphic_detail::CallChain(m_OnVerticesDirty);
}

void Graphic::MarkMaterialDirty()
{
    if (!IsActive())
        return;
    m_MaterialDirty = true;
    CanvasRebuildRegistry::RegisterForGraphics(this);
    graphic_detail::CallChain(m_OnMaterialDirty);
}

managed::Ref<QuarnEngine::Material> Graphic::GetDefaultUIMaterial()
{
    if (!graphic_detail::IsAlive(s_DefaultMaterial.Get()))
    {
        static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.Canvas::GetDefaultCanvasMaterial");
        s_DefaultMaterial = graphic_detail::Wrapped<QuarnEngine::Material>(call());
    }
    return s_DefaultMaterial;
}

managed::Ref<QuarnEngine::Material> Graphic::GetDefaultMaterial()
{
    return GetDefaultUIMaterial();
}

managed::Ref<QuarnEngine::Material> Graphic::GetMaterial()
{
    if (graphic_detail::IsAlive(m_Material.Get()))
        return m_Material;
    return GetDefaultMaterial();
}

void Graphic::SetMaterial(QuarnEngine::Material* material)
{
    if (QuarnEngine::ObjectIdentity::op_Equality(m_Material.Get(), material))
        return;
    m_Material = material;
    MarkMaterialDirty();
}

managed::Ref<QuarnEngine::Material> Graphic::GetRenderMaterial()
{
    managed::Ref<QuarnEngine::Material> material = GetMaterial();
    if (m_MeshModifiersEpoch != GetComponentSetEpoch())
        FindMeshModifiers();
    for (size_t i = 0; i < m_MaterialAdjusters.size(); ++i)
    {
        const MaterialAdjusterEntry entry = m_MaterialAdjusters[i];
        material = entry.adjuster->AdjustMaterial(material.Get());
        if (m_MeshModifiersEpoch == GetComponentSetEpoch())
            continue;
        // The call changed components: the rest are those after it, if it is still there.
        FindMeshModifiers();
        i = graphic_detail::PlaceOf(m_MaterialAdjusters, entry.component);
    }
    return material;
}

managed::Ref<QuarnEngine::Texture> Graphic::GetMainTexture()
{
    return s_WhiteTexture;
}

// ---- caches ----
managed::Ref<QuarnEngine::RectTransform> Graphic::GetRectTransform()
{
    if (!m_CachedRectTransform)
        m_CachedRectTransform = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    return m_CachedRectTransform;
}

managed::Ref<QuarnEngine::Transform> Graphic::GetTransform()
{
    return QuarnEngine::ComponentAccess::GetTransform(this);
}

managed::Ref<QuarnEngine::Canvas> Graphic::GetCanvas()
{
    if (!graphic_detail::IsAlive(m_CachedCanvas.Get()))
        FindCanvas();
    return m_CachedCanvas;
}

void Graphic::FindCanvas()
{
    PooledList<graphic_detail::CanvasRef> canvases;
    QuarnEngine::ComponentLookups::GetComponentsInParent<QuarnEngine::Canvas>(this, false, canvases.Get());
    if (canvases->Count() == 0)
    {
        m_CachedCanvas = nullptr;
        return;
    }
    for (int32_t i = 0; i < canvases->Count(); ++i)
    {
        graphic_detail::CanvasRef canvas = canvases->Get(i);
        if (graphic_detail::ActiveAndEnabled(canvas.Get()))
        {
            m_CachedCanvas = canvas;
            return;
        }
    }
}

managed::Ref<QuarnEngine::CanvasRenderer> Graphic::GetCanvasRenderer()
{
    if (!graphic_detail::IsAlive(m_CachedCanvasRenderer.Get()))
        m_CachedCanvasRenderer = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::CanvasRenderer>(this);
    return m_CachedCanvasRenderer;
}

int32_t Graphic::GetDepth()
{
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer)
        managed::ThrowNullReference();
    return graphic_detail::RendererDepth(renderer.Get());
}

managed::Ref<QuarnEngine::Mesh> Graphic::GetWorkMesh()
{
    if (!graphic_detail::IsAlive(s_WorkMesh.Get()))
    {
        s_WorkMesh = QuarnEngine::Mesh::Construct();
        static managed::InternalCall<void (*)(managed::Object*, managed::String*)> setName(
            "QuarnEngine.Object::set_name");
        static managed::InternalCall<void (*)(managed::Object*, int32_t)> setHideFlags(
            "QuarnEngine.Object::set_hideFlags");
        managed::Ref<managed::String> name = managed::String::NewUTF8("UI Work Mesh");
        setName(s_WorkMesh.Get(), name.Get());
        setHideFlags(s_WorkMesh.Get(), 61);
    }
    return s_WorkMesh;
}

VertexHelper* Graphic::GetSharedVertexHelper()
{
    if (!graphic_detail::g_VertexHelper)
    {
        graphic_detail::g_VertexHelper = managed::New<VertexHelper>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&graphic_detail::g_VertexHelper));
    }
    return graphic_detail::g_VertexHelper.Get();
}

// ---- pixel snapping ----
QuarnEngine::Rect Graphic::GetPixelSnappedRect()
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    if (!rect)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (graphic_detail::IsAlive(canvas.Get()) && graphic_detail::CanvasRenderMode(canvas.Get()) != 2 &&
        graphic_detail::CanvasScaleFactor(canvas.Get()) != 0.0f && graphic_detail::CanvasPixelPerfect(canvas.Get()))
    {
        static managed::InternalCall<void (*)(managed::Object*, managed::Object*, QuarnEngine::Rect*)> adjust(
            "QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect");
        QuarnEngine::Rect out(0, 0, 0, 0);
        adjust(rect.Get(), canvas.Get(), &out);
        return out;
    }
    return rect->get_rect();
}

QuarnEngine::Vector2 Graphic::SnapPointToPixel(const QuarnEngine::Vector2& point)
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (graphic_detail::IsAlive(canvas.Get()) && graphic_detail::CanvasRenderMode(canvas.Get()) != 2 &&
        graphic_detail::CanvasScaleFactor(canvas.Get()) != 0.0f && graphic_detail::CanvasPixelPerfect(canvas.Get()))
    {
        static managed::InternalCall<void (*)(const QuarnEngine::Vector2*, managed::Object*, managed::Object*,
                                              QuarnEngine::Vector2*)>
            adjust("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint");
        managed::Ref<QuarnEngine::Transform> transform = GetTransform();
        QuarnEngine::Vector2 out(0, 0);
        adjust(&point, transform.Get(), canvas.Get(), &out);
        return out;
    }
    return point;
}

// ---- rebuild ----
void Graphic::Rebuild(RebuildPhase phase)
{
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer)
        managed::ThrowNullReference();
    if (graphic_detail::RendererCull(renderer.Get()))
        return;
    if (phase != kRebuildBeforeRender)
        return;
    if (m_VerticesDirty)
    {
        ApplyGeometry();
        m_VerticesDirty = false;
    }
    if (m_MaterialDirty)
    {
        ApplyMaterial();
        m_MaterialDirty = false;
    }
}

void Graphic::ApplyGeometry()
{
    if (m_UseLegacyMeshGeneration)
        BuildMeshLegacy();
    else
        BuildMesh();
}

void Graphic::FindMeshModifiers()
{
    m_MeshModifiers.clear();
    m_MaterialAdjusters.clear();
    PooledList<graphic_detail::ComponentRef> components;
    QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(this, components.Get());
    for (int32_t i = 0; i < components->Count(); ++i)
    {
        QuarnEngine::Component* c = components->Get(i).Get();
        if (IMeshModifier* modifier = dynamic_cast<IMeshModifier*>(c))
            m_MeshModifiers.push_back(MeshModifierEntry{c, modifier});
        if (IMaterialAdjuster* adjuster = dynamic_cast<IMaterialAdjuster*>(c))
            m_MaterialAdjusters.push_back(MaterialAdjusterEntry{c, adjuster});
    }
    m_MeshModifiersEpoch = GetComponentSetEpoch();
}

template <typename Target>
void Graphic::ModifyWithModifiers(Target* target)
{
    if (m_MeshModifiersEpoch != GetComponentSetEpoch())
        FindMeshModifiers();
    for (size_t i = 0; i < m_MeshModifiers.size(); ++i)
    {
        const MeshModifierEntry entry = m_MeshModifiers[i];
        entry.modifier->ModifyMesh(target);
        if (m_MeshModifiersEpoch == GetComponentSetEpoch())
            continue;
        FindMeshModifiers();
        i = graphic_detail::PlaceOf(m_MeshModifiers, entry.component);
    }
}

void Graphic::BuildMesh()
{
    VertexHelper* helper = GetSharedVertexHelper();
    // The block the fill below refills was last written a whole pass of graphics ago: asked for
    // now, it arrives while the mesh is populated (a hint only; the work mesh is not made here).
    static managed::OptionalInternalCall<void (*)(managed::Object*)> prefetch(
        "QuarnEngine.Mesh::PrefetchSpareForRefill");
    if (prefetch.Get() != nullptr && graphic_detail::IsAlive(s_WorkMesh.Get()))
        prefetch.Get()(s_WorkMesh.Get());
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    bool usable = false;
    if (graphic_detail::IsAlive(rect.Get()))
    {
        const QuarnEngine::Rect r = rect->get_rect();
        usable = r.get_width() >= 0 && r.get_height() >= 0;
    }
    if (usable)
        OnPopulateMesh(helper);
    else
        helper->Clear();
    ModifyWithModifiers(helper);
    managed::Ref<QuarnEngine::Mesh> mesh = GetWorkMesh();
    helper->FillMesh(mesh.Get());
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer)
        managed::ThrowNullReference();
    graphic_detail::RendererSetMesh(renderer.Get(), mesh.Get());
}

void Graphic::BuildMeshLegacy()
{
    managed::Ref<QuarnEngine::Mesh> mesh = GetWorkMesh();
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    bool usable = false;
    if (graphic_detail::IsAlive(rect.Get()))
    {
        const QuarnEngine::Rect r = rect->get_rect();
        usable = r.get_width() >= 0 && r.get_height() >= 0;
    }
    VertexHelper* pending = nullptr;
    if (usable)
    {
        m_DeferLegacyFill = true;
        m_LegacyPending = nullptr;
        struct Reset
        {
            Graphic* g;
            ~Reset() { g->m_DeferLegacyFill = false; }
        } reset{this};
        OnPopulateMesh(mesh.Get());
        pending = m_LegacyPending;
        m_LegacyPending = nullptr;
    }
    else
    {
        static managed::InternalCall<void (*)(managed::Object*, bool)> clear("QuarnEngine.Mesh::Clear");
        clear(mesh.Get(), true);
    }
    ModifyLegacyMesh(mesh.Get(), pending);
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer)
        managed::ThrowNullReference();
    graphic_detail::RendererSetMesh(renderer.Get(), mesh.Get());
}

void Graphic::OnPopulateMesh(QuarnEngine::Mesh* mesh)
{
    VertexHelper* helper = GetSharedVertexHelper();
    OnPopulateMesh(helper);
    if (m_DeferLegacyFill)
    {
        // The legacy rebuild fills the mesh when it is read, or once at the end.
        m_DeferLegacyFill = false;
        m_LegacyPending = helper;
        return;
    }
    helper->FillMesh(mesh);
}

void Graphic::ModifyLegacyMesh(QuarnEngine::Mesh* mesh, VertexHelper* pending)
{
    // `pending` holds what the mesh would hold had it been filled. A modifier that edits through
    // a helper gets one with that content (what it would read back from the mesh) as long as the
    // fill would keep it whole; any other modifier, or a fill that would refuse or drop part of
    // the content, gets the mesh filled first, as before. The shared helper is copied (its
    // content stays as the populate left it); a helper of this rebuild is edited in place (the
    // next modifier would have read back its result).
    managed::Ref<VertexHelper> own;
    struct Release
    {
        managed::Ref<VertexHelper>& helper;
        ~Release()
        {
            if (helper)
                helper->Dispose();
        }
    } release{own};
    auto flush = [&]() {
        if (pending != nullptr)
            pending->FillMesh(mesh);
        pending = nullptr;
    };
    if (m_MeshModifiersEpoch != GetComponentSetEpoch())
        FindMeshModifiers();
    for (size_t i = 0; i < m_MeshModifiers.size(); ++i)
    {
        const MeshModifierEntry entry = m_MeshModifiers[i];
        if (pending != nullptr && entry.modifier->EditsMeshThroughHelper() && pending->FillKeepsWhole())
        {
            if (pending != own.Get())
            {
                if (!own)
                    own = managed::New<VertexHelper>();
                own->CopyFrom(*pending);
                pending = own.Get();
            }
            entry.modifier->ModifyMesh(pending);
        }
        else
        {
            flush();
            entry.modifier->ModifyMesh(mesh);
        }
        if (m_MeshModifiersEpoch == GetComponentSetEpoch())
            continue;
        FindMeshModifiers();
        i = graphic_detail::PlaceOf(m_MeshModifiers, entry.component);
    }
    flush();
}

void Graphic::OnPopulateMesh(VertexHelper* vh)
{
    const QuarnEngine::Rect r = GetPixelSnappedRect();
    const float x0 = r.get_x();
    const float y0 = r.get_y();
    const float x1 = r.get_x() + r.get_width();
    const float y1 = r.get_y() + r.get_height();
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    vh->Clear();
    vh->AddVertex(QuarnEngine::Vector3(x0, y0, 0), c, QuarnEngine::Vector2(0, 0));
    vh->AddVertex(QuarnEngine::Vector3(x0, y1, 0), c, QuarnEngine::Vector2(0, 1));
    vh->AddVertex(QuarnEngine::Vector3(x1, y1, 0), c, QuarnEngine::Vector2(1, 1));
    vh->AddVertex(QuarnEngine::Vector3(x1, y0, 0), c, QuarnEngine::Vector2(1, 0));
    vh->AddTriangle(0, 1, 2);
    vh->AddTriangle(2, 3, 0);
}

void Graphic::ApplyMaterial()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer)
        managed::ThrowNullReference();
    graphic_detail::RendererSetMaterialCount(renderer.Get(), 1);
    managed::Ref<QuarnEngine::Material> material = GetRenderMaterial();
    graphic_detail::RendererSetMaterial(renderer.Get(), material.Get(), 0);
    managed::Ref<QuarnEngine::Texture> texture = GetMainTexture();
    graphic_detail::RendererSetTexture(renderer.Get(), texture.Get());
}

// ---- hit test ----
bool Graphic::HitTest(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera)
{
    if (!IsActiveAndEnabled())
        return false;
    PooledList<graphic_detail::ComponentRef> components;
    bool ignoreParentGroups = false;
    managed::Ref<QuarnEngine::Transform> current = GetTransform();
    while (graphic_detail::IsAlive(current.Get()))
    {
        components->Clear();
        QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(current.Get(), components.Get());
        bool continueUpwards = true;
        for (int32_t i = 0; i < components->Count(); ++i)
        {
            QuarnEngine::Component* component = components->Get(i).Get();
            if (QuarnEngine::Canvas* canvas = dynamic_cast<QuarnEngine::Canvas*>(component))
                if (graphic_detail::IsAlive(canvas) && graphic_detail::CanvasOverrideSorting(canvas))
                    continueUpwards = false;
            QuarnEngine::CanvasGroup* group = dynamic_cast<QuarnEngine::CanvasGroup*>(component);
            IRaycastFilter* filter = dynamic_cast<IRaycastFilter*>(component);
            if (group == nullptr && filter == nullptr)
                continue;
            bool accepted = true;
            if (group != nullptr)
            {
                // The engine's canvas group filters by its blocks-raycasts flag; a group switched
                // off filters nothing and stops nothing above it.
                if (!graphic_detail::IsAlive(group) || !graphic_detail::ActiveAndEnabled(group))
                    continue;
                if (ignoreParentGroups)
                    continue;
                ignoreParentGroups = graphic_detail::GroupIgnoresParentGroups(group);
                accepted = graphic_detail::GroupBlocksRaycasts(group);
            }
            else
                accepted = filter->IsRaycastAccepted(screenPoint, eventCamera);
            if (!accepted)
                return false;
        }
        if (!continueUpwards)
            break;
        current = current->get_parentInternal();
    }
    return true;
}

// ---- fading ----
void Graphic::FadeColor(const QuarnEngine::Color& target, float duration, bool ignoreTimeScale, bool useAlpha)
{
    FadeColor(target, duration, ignoreTimeScale, useAlpha, true);
}

void Graphic::FadeColor(const QuarnEngine::Color& target, float duration, bool ignoreTimeScale, bool useAlpha,
                        bool useRGB)
{
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!graphic_detail::IsAlive(renderer.Get()) || (!useRGB && !useAlpha))
        return;
    const QuarnEngine::Color current = GetRendererColor(renderer.Get());
    if (current.r == target.r && current.g == target.g && current.b == target.b && current.a == target.a)
    {
        m_ColorTweenDriver.Stop();
        return;
    }
    ColorTween tween;
    tween.m_FromColor = current;
    tween.m_ToColor = target;
    tween.m_Duration = duration;
    tween.m_Channels = useRGB && useAlpha ? kColorTweenAll : (useRGB ? kColorTweenRGB : kColorTweenAlpha);
    tween.m_UnscaledTime = ignoreTimeScale;
    if (graphic_detail::g_RendererSetColor == nullptr)
        managed::RaiseException("System", "MissingMethodException", "CanvasRenderer.SetColor");
    managed::Ref<managed::Delegate> listener = managed::Delegate::Create(
        managed::Ref<managed::Object>(renderer.Get()), graphic_detail::g_RendererSetColor);
    tween.AddChangeListener(listener.Get());
    m_ColorTweenDriver.Play(tween);
}

void Graphic::FadeAlpha(float alpha, float duration, bool ignoreTimeScale)
{
    FadeColor(AlphaToColor(alpha), duration, ignoreTimeScale, true, false);
}

// ---- listeners ----
void Graphic::AddLayoutDirtyListener(managed::Delegate* action)
{
    graphic_detail::CombineInto(m_OnLayoutDirty, action);
}
void Graphic::RemoveLayoutDirtyListener(managed::Delegate* action)
{
    graphic_detail::RemoveFrom(m_OnLayoutDirty, action);
}
void Graphic::AddVerticesDirtyListener(managed::Delegate* action)
{
    graphic_detail::CombineInto(m_OnVerticesDirty, action);
}
void Graphic::RemoveVerticesDirtyListener(managed::Delegate* action)
{
    graphic_detail::RemoveFrom(m_OnVerticesDirty, action);
}
void Graphic::AddMaterialDirtyListener(managed::Delegate* action)
{
    graphic_detail::CombineInto(m_OnMaterialDirty, action);
}
void Graphic::RemoveMaterialDirtyListener(managed::Delegate* action)
{
    graphic_detail::RemoveFrom(m_OnMaterialDirty, action);
}

// ---- life cycle ----
void Graphic::OnEnable()
{
    FindCanvas();
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    CanvasGraphicTable::AddGraphic(canvas.Get(), this);
    if (!graphic_detail::IsAlive(s_WhiteTexture.Get()))
        s_WhiteTexture = graphic_detail::Wrapped<QuarnEngine::Texture>(graphic_detail::WhiteTextureCall());
    MarkAllDirty();
}

void Graphic::OnDisable()
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    CanvasGraphicTable::RemoveGraphic(canvas.Get(), this);
    CanvasRebuildRegistry::Unregister(this);
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (graphic_detail::IsAlive(renderer.Get()))
        graphic_detail::RendererClear(renderer.Get());
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    LayoutRebuildTask::MarkForRebuild(rect.Get());
}

void Graphic::OnRectTransformDimensionsChange()
{
    if (!GameObjectActiveInHierarchy())
        return;
    MarkVerticesDirty();
    if (!CanvasRebuildRegistry::IsLayoutPassRunning())
        MarkLayoutDirty();
}

void Graphic::OnBeforeTransformParentChanged()
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    CanvasGraphicTable::RemoveGraphic(canvas.Get(), this);
    managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
    LayoutRebuildTask::MarkForRebuild(rect.Get());
}

void Graphic::OnTransformParentChanged()
{
    m_CachedCanvas = nullptr;
    if (!IsActive())
        return;
    FindCanvas();
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    CanvasGraphicTable::AddGraphic(canvas.Get(), this);
    MarkAllDirty();
}

void Graphic::OnDidApplyAnimationProperties()
{
    MarkAllDirty();
}

void Graphic::OnCanvasHierarchyChanged()
{
    managed::Ref<QuarnEngine::Canvas> old = m_CachedCanvas;
    m_CachedCanvas = nullptr;
    if (!IsActive())
        return;
    FindCanvas();
    if (QuarnEngine::ObjectIdentity::NotEqual(m_CachedCanvas.Get(), old.Get()))
    {
        CanvasGraphicTable::RemoveGraphic(old.Get(), this);
        if (IsActive())
        {
            managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
            CanvasGraphicTable::AddGraphic(canvas.Get(), this);
        }
    }
}

// ---- CanvasGraphicTable ----
CanvasGraphicTable::~CanvasGraphicTable()
{
    for (auto& entry : m_GraphicsByCanvas)
        delete entry.second;
}

CanvasGraphicTable* CanvasGraphicTable::GetInstance()
{
    namespace d = graphic_detail;
    if (!d::g_Table)
    {
        d::g_Table = managed::New<CanvasGraphicTable>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&d::g_Table));
        d::g_EmptyGraphics = new GraphicList();
    }
    return d::g_Table.Get();
}

void CanvasGraphicTable::AddGraphic(QuarnEngine::Canvas* canvas, Graphic* graphic)
{
    if (!graphic_detail::IsAlive(canvas))
        return;
    CanvasGraphicTable* self = GetInstance();
    auto it = self->m_GraphicsByCanvas.find(canvas);
    if (it != self->m_GraphicsByCanvas.end())
    {
        it->second->AddUnique(managed::Ref<Graphic>(graphic));
        return;
    }
    // A new canvas entry: the emptied entries of destroyed canvases go first, so entries do not
    // pile up as canvases come and go.
    self->DropFromDeadCanvases(nullptr);
    GraphicList* list = new GraphicList();
    list->Add(managed::Ref<Graphic>(graphic));
    self->m_GraphicsByCanvas[canvas] = list;
    self->m_Keys[canvas] = canvas;
}

void CanvasGraphicTable::RemoveGraphic(QuarnEngine::Canvas* canvas, Graphic* graphic)
{
    if (!graphic_detail::IsAlive(canvas))
    {
        // The canvas died before the graphic left it: the entry under the dead canvas would hold
        // the graphic for good, so the graphic leaves every entry whose canvas is gone.
        if (graphic != nullptr)
            GetInstance()->DropFromDeadCanvases(graphic);
        return;
    }
    CanvasGraphicTable* self = GetInstance();
    auto it = self->m_GraphicsByCanvas.find(canvas);
    if (it == self->m_GraphicsByCanvas.end())
        return;
    // A live canvas keeps its list even when it empties: callers may be walking the list that
    // GetGraphics handed out (a raycast disabling a graphic). Lists of destroyed canvases go.
    it->second->Remove(managed::Ref<Graphic>(graphic));
}

void CanvasGraphicTable::DropFromDeadCanvases(Graphic* graphic)
{
    for (auto it = m_GraphicsByCanvas.begin(); it != m_GraphicsByCanvas.end();)
    {
        if (graphic_detail::IsAlive(it->first))
        {
            ++it;
            continue;
        }
        if (graphic != nullptr)
            it->second->Remove(managed::Ref<Graphic>(graphic));
        if (it->second->Count() != 0)
        {
            ++it;
            continue;
        }
        delete it->second;
        m_Keys.erase(it->first);
        it = m_GraphicsByCanvas.erase(it);
    }
}

const CanvasGraphicTable::GraphicList& CanvasGraphicTable::GetGraphics(QuarnEngine::Canvas* canvas)
{
    CanvasGraphicTable* self = GetInstance();
    auto it = self->m_GraphicsByCanvas.find(canvas);
    return it != self->m_GraphicsByCanvas.end() ? *it->second : *graphic_detail::g_EmptyGraphics;
}
} // namespace UICore
