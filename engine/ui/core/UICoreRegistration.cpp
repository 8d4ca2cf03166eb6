// The UI core's classes in "QuarnEngine.UI.dll" and the engine calls they need that no other
// module offers yet (the white texture, the renderer colour as managed methods).
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AttributeHelperEngine.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace graphic_detail
{
void RendererSetColorMethod(QuarnEngine::CanvasRenderer* self, QuarnEngine::Color color);
QuarnEngine::Color RendererGetColorMethod(QuarnEngine::CanvasRenderer* self);
extern managed::Method* g_RendererSetColor;

managed::Object* WhiteTextureCall()
{
    static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.Texture2D::get_whiteTexture");
    return call();
}
} // namespace graphic_detail

namespace uicoreregistration_detail
{
managed::Object* WhiteTexture()
{
    Texture2D* white = AreBuiltinTexturesInitialized() ? GetWhiteTexture() : nullptr;
    return white != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(white)) : nullptr;
}

// Graphic's public members as script code reaches them.
QuarnEngine::Color GetColor(UICore::Graphic* self)
{
    return self->GetColor();
}
void SetColor(UICore::Graphic* self, QuarnEngine::Color color)
{
    self->SetColor(color);
}
bool GetRaycastTarget(UICore::Graphic* self)
{
    return self->GetRaycastTarget();
}
void SetRaycastTarget(UICore::Graphic* self, bool value)
{
    self->SetRaycastTarget(value);
}
managed::Ref<QuarnEngine::Material> GetMaterial(UICore::Graphic* self)
{
    return self->GetMaterial();
}
void SetMaterial(UICore::Graphic* self, QuarnEngine::Material* material)
{
    self->SetMaterial(material);
}
managed::Ref<QuarnEngine::Material> GetDefaultMaterial(UICore::Graphic* self)
{
    return self->GetDefaultMaterial();
}
managed::Ref<QuarnEngine::Material> GetRenderMaterialOf(UICore::Graphic* self)
{
    return self->GetRenderMaterial();
}
managed::Ref<QuarnEngine::Texture> GetMainTexture(UICore::Graphic* self)
{
    return self->GetMainTexture();
}
int32_t GetDepth(UICore::Graphic* self)
{
    return self->GetDepth();
}
managed::Ref<QuarnEngine::RectTransform> GetRectTransform(UICore::Graphic* self)
{
    return self->GetRectTransform();
}
managed::Ref<QuarnEngine::Canvas> GetCanvas(UICore::Graphic* self)
{
    return self->GetCanvas();
}
managed::Ref<QuarnEngine::CanvasRenderer> GetCanvasRenderer(UICore::Graphic* self)
{
    return self->GetCanvasRenderer();
}
void MarkAllDirtyOf(UICore::Graphic* self)
{
    self->MarkAllDirty();
}
void MarkLayoutDirtyOf(UICore::Graphic* self)
{
    self->MarkLayoutDirty();
}
void MarkVerticesDirtyOf(UICore::Graphic* self)
{
    self->MarkVerticesDirty();
}
void MarkMaterialDirtyOf(UICore::Graphic* self)
{
    self->MarkMaterialDirty();
}
void SizeToContentOf(UICore::Graphic* self)
{
    self->SizeToContent();
}
bool HitTestOf(UICore::Graphic* self, QuarnEngine::Vector2 point, QuarnEngine::Camera* camera)
{
    return self->HitTest(point, camera);
}
QuarnEngine::Rect GetPixelSnappedRectOf(UICore::Graphic* self)
{
    return self->GetPixelSnappedRect();
}
QuarnEngine::Vector2 SnapPointToPixelOf(UICore::Graphic* self, QuarnEngine::Vector2 point)
{
    return self->SnapPointToPixel(point);
}
void FadeColorOf(UICore::Graphic* self, QuarnEngine::Color target, float duration, bool ignoreTimeScale,
                    bool useAlpha)
{
    self->FadeColor(target, duration, ignoreTimeScale, useAlpha);
}
void FadeColorChannelsOf(UICore::Graphic* self, QuarnEngine::Color target, float duration, bool ignoreTimeScale,
                       bool useAlpha, bool useRGB)
{
    self->FadeColor(target, duration, ignoreTimeScale, useAlpha, useRGB);
}
void FadeAlphaOf(UICore::Graphic* self, float alpha, float duration, bool ignoreTimeScale)
{
    self->FadeAlpha(alpha, duration, ignoreTimeScale);
}
void Rebuild(UICore::Graphic* self, int32_t phase)
{
    self->Rebuild(UICore::RebuildPhase(phase));
}

// ---- Graphic's members as internal calls (how the Lua wrappers reach them) ----
UICore::Graphic& GraphicOf(managed::Object* self)
{
    UICore::Graphic* g = dynamic_cast<UICore::Graphic*>(self);
    if (g == nullptr)
        managed::ThrowNullReference();
    return *g;
}
template <typename T>
managed::Object* Local(const managed::Ref<T>& r)
{
    return managed::KeepLocal(static_cast<managed::Object*>(r.Get()));
}
void CallGetColor(managed::Object* self, QuarnEngine::Color* out)
{
    *out = GraphicOf(self).GetColor();
}
void CallSetColor(managed::Object* self, const QuarnEngine::Color* value)
{
    GraphicOf(self).SetColor(*value);
}
bool CallGetRaycastTarget(managed::Object* self)
{
    return GraphicOf(self).GetRaycastTarget();
}
void CallSetRaycastTarget(managed::Object* self, bool value)
{
    GraphicOf(self).SetRaycastTarget(value);
}
managed::Object* CallGetMaterial(managed::Object* self)
{
    return Local(GraphicOf(self).GetMaterial());
}
void CallSetMaterial(managed::Object* self, managed::Object* material)
{
    GraphicOf(self).SetMaterial(dynamic_cast<QuarnEngine::Material*>(material));
}
managed::Object* CallGetDefaultMaterial(managed::Object* self)
{
    return Local(GraphicOf(self).GetDefaultMaterial());
}
managed::Object* CallGetRenderMaterialOf(managed::Object* self)
{
    return Local(GraphicOf(self).GetRenderMaterial());
}
managed::Object* CallGetMainTexture(managed::Object* self)
{
    return Local(GraphicOf(self).GetMainTexture());
}
int32_t CallGetDepth(managed::Object* self)
{
    return GraphicOf(self).GetDepth();
}
managed::Object* CallGetRectTransform(managed::Object* self)
{
    return Local(GraphicOf(self).GetRectTransform());
}
managed::Object* CallGetCanvas(managed::Object* self)
{
    return Local(GraphicOf(self).GetCanvas());
}
managed::Object* CallGetCanvasRenderer(managed::Object* self)
{
    return Local(GraphicOf(self).GetCanvasRenderer());
}
void CallMarkAllDirty(managed::Object* self)
{
    GraphicOf(self).MarkAllDirty();
}
void CallMarkLayoutDirty(managed::Object* self)
{
    GraphicOf(self).MarkLayoutDirty();
}
void CallMarkVerticesDirty(managed::Object* self)
{
    GraphicOf(self).MarkVerticesDirty();
}
void CallMarkMaterialDirty(managed::Object* self)
{
    GraphicOf(self).MarkMaterialDirty();
}
void CallSizeToContent(managed::Object* self)
{
    GraphicOf(self).SizeToContent();
}
void CallFadeColor(managed::Object* self, QuarnEngine::Color target, float duration, bool ignoreTimeScale,
                        bool useAlpha)
{
    GraphicOf(self).FadeColor(target, duration, ignoreTimeScale, useAlpha);
}
void CallFadeAlpha(managed::Object* self, float alpha, float duration, bool ignoreTimeScale)
{
    GraphicOf(self).FadeAlpha(alpha, duration, ignoreTimeScale);
}
bool CallHitTest(managed::Object* self, QuarnEngine::Vector2 point, managed::Object* camera)
{
    return GraphicOf(self).HitTest(point, dynamic_cast<QuarnEngine::Camera*>(camera));
}

void RegisterGraphicCalls()
{
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::INTERNAL_get_color", &CallGetColor);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::INTERNAL_set_color", &CallSetColor);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_raycastTarget", &CallGetRaycastTarget);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::set_raycastTarget", &CallSetRaycastTarget);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_material", &CallGetMaterial);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::set_material", &CallSetMaterial);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_defaultMaterial", &CallGetDefaultMaterial);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::GetRenderMaterial", &CallGetRenderMaterialOf);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_mainTexture", &CallGetMainTexture);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_depth", &CallGetDepth);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_rectTransform", &CallGetRectTransform);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_canvas", &CallGetCanvas);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::get_canvasRenderer", &CallGetCanvasRenderer);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::MarkAllDirty", &CallMarkAllDirty);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::MarkLayoutDirty", &CallMarkLayoutDirty);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::MarkVerticesDirty", &CallMarkVerticesDirty);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::MarkMaterialDirty", &CallMarkMaterialDirty);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::SizeToContent", &CallSizeToContent);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::FadeColor", &CallFadeColor);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::FadeAlpha", &CallFadeAlpha);
    RegisterTypedInternalCall("QuarnEngine.UI.Graphic::HitTest", &CallHitTest);
}

managed::Ref<managed::Object> FormerName(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
}

void RegisterAssembly(managed::Image& image)
{
    using UICore::Graphic;
    UICore::RegisterUIComponentBaseClass(image);
    UICore::RegisterRebuildRegistryClasses(image);
    UICore::RegisterVertexHelperClass(image);
    UICore::RegisterTweenClasses(image);
    UICore::RegisterLayoutClasses(image);
    namespace d = uicoreregistration_detail;
    // Private fields are stored when they carry the engine's serialize-field attribute.
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* serializeField = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    managed::ClassBuilder<Graphic> graphic(image, UICore::kUINamespace, "Graphic");
    graphic.Parent(UICore::UIComponentBase::StaticClass()).Flags(managed::kClassAbstract);
    // A graphic hands its mesh to the object's canvas renderer: one added from code gets a
    // renderer with it, as one stored in a prefab comes with its own.
    if (managed::Class* renderer = QuarnEngine::CanvasRenderer::StaticClass())
    {
        managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(renderer);
        graphic.AttributeInstance(
            managed::Ref<managed::Object>(managed::New<QuarnEngine::NeedsComponentAttribute>(type.Get()).Get()));
    }
    graphic.Field("m_Material", &Graphic::m_Material, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("m_Mat"));
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
    graphic.Field("m_Color", &Graphic::m_Color, managed::kFieldPrivate);
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
    graphic.Field("m_RaycastTarget", &Graphic::m_RaycastTarget, managed::kFieldPrivate);
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
    graphic
        .SelfMethod("GetColor", &d::GetColor)
        .SelfMethod("SetColor", &d::SetColor)
        .SelfMethod("GetRaycastTarget", &d::GetRaycastTarget)
        .SelfMethod("SetRaycastTarget", &d::SetRaycastTarget)
        .SelfMethod("GetMaterial", &d::GetMaterial)
        .SelfMethod("SetMaterial", &d::SetMaterial)
        .SelfMethod("GetDefaultMaterial", &d::GetDefaultMaterial)
        .SelfMethod("GetRenderMaterial", &d::GetRenderMaterialOf)
        .SelfMethod("GetMainTexture", &d::GetMainTexture)
        .SelfMethod("GetDepth", &d::GetDepth)
        .SelfMethod("GetRectTransform", &d::GetRectTransform)
        .SelfMethod("GetCanvas", &d::GetCanvas)
        .SelfMethod("GetCanvasRenderer", &d::GetCanvasRenderer)
        .SelfMethod("MarkAllDirty", &d::MarkAllDirtyOf)
        .SelfMethod("MarkLayoutDirty", &d::MarkLayoutDirtyOf)
        .SelfMethod("MarkVerticesDirty", &d::MarkVerticesDirtyOf)
        .SelfMethod("MarkMaterialDirty", &d::MarkMaterialDirtyOf)
        .SelfMethod("SizeToContent", &d::SizeToContentOf)
        .SelfMethod("HitTest", &d::HitTestOf)
        .SelfMethod("GetPixelSnappedRect", &d::GetPixelSnappedRectOf)
        .SelfMethod("SnapPointToPixel", &d::SnapPointToPixelOf)
        .SelfMethod("FadeColor", &d::FadeColorOf)
        .SelfMethod("FadeColorChannels", &d::FadeColorChannelsOf)
        .SelfMethod("FadeAlpha", &d::FadeAlphaOf)
        .SelfMethod("Rebuild", &d::Rebuild)
        .Method("GetDefaultUIMaterial", &Graphic::GetDefaultUIMaterial);
    managed::ClassBuilder<UICore::CanvasGraphicTable>(image, UICore::kUINamespace, "CanvasGraphicTable");
    UICore::RegisterUIMaskingClasses(image);
    UICore::RegisterUIImageClasses(image);
    UICore::RegisterMeshEffectClasses(image);
    UICore::RegisterLayoutComponentClasses(image);
}

void AddRendererColorMethods(managed::Image&)
{
    QuarnEngine::RegisterCanvasScriptingClasses();
    managed::Class* renderer = QuarnEngine::CanvasRenderer::StaticClass();
    if (renderer == nullptr || graphic_detail::g_RendererSetColor != nullptr)
        return;
    graphic_detail::g_RendererSetColor = managed::AddSelfMethod(renderer, "SetColor", &graphic_detail::RendererSetColorMethod);
    managed::AddSelfMethod(renderer, "GetColor", &graphic_detail::RendererGetColorMethod);
}
} // namespace uicoreregistration_detail

namespace UICore
{
void RegisterUICoreScripting()
{
    namespace d = uicoreregistration_detail;
    d::RegisterGraphicCalls();
    RegisterUIImageCalls();
    RegisterLayoutComponentCalls();
    if (managed::FindInternalCall("QuarnEngine.Texture2D::get_whiteTexture") == nullptr)
        managed::RegisterTypedInternalCall("QuarnEngine.Texture2D::get_whiteTexture", &d::WhiteTexture);
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration("QuarnEngine.dll", &d::AddRendererColorMethods);
    managed::AddAssemblyRegistration(kUIAssemblyName, &d::RegisterAssembly);
}
} // namespace UICore
