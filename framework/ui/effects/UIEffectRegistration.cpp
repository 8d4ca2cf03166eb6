// The effect classes in "VelmoraRuntime.dll": stored fields (with the engine's serialize-field
// attribute), component menu entries under "Velmora/UI/Effects/" and the image mirror's tooltip.
#include "framework/ui/effects/UIEffectRegistration.h"

#include <string>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/GeometryEffects.h"
#include "framework/ui/effects/ImageMirror.h"
#include "framework/ui/effects/TextSpacingEffects.h"
#include "framework/ui/effects/UIEffectMaterial.h"
#include "framework/ui/effects/UIGradient.h"
#include "framework/ui/UIClassRegistration.h"
#include "framework/ui/VariableBinds.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace effectregistration_detail
{
managed::Ref<managed::Object> Menu(const char* name)
{
    return VelmoraRuntime::UIClassRegistration::Menu((std::string("Velmora/UI/Effects/") + name).c_str());
}
using VelmoraRuntime::UIClassRegistration::Stored;

// The gray-scale effect as the variable binds reach it.
QuarnEngine::Object* FindGrayScale(managed::Object* bind)
{
    QuarnEngine::Component* component = dynamic_cast<QuarnEngine::Component*>(bind);
    if (component == nullptr)
        return nullptr;
    managed::Ref<VelmoraRuntime::GrayScale> effect =
        QuarnEngine::ComponentLookups::GetComponent<VelmoraRuntime::GrayScale>(component);
    return effect.Get();
}

void SetGrayLevel(QuarnEngine::Object* effect, int32_t level)
{
    if (VelmoraRuntime::GrayScale* grey = dynamic_cast<VelmoraRuntime::GrayScale*>(effect))
        grey->SetGreyLevel(level);
}
} // namespace effectregistration_detail

namespace VelmoraRuntime
{
void RegisterUIEffectClasses()
{
    namespace d = effectregistration_detail;
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::ClassBuilder<ListMeshEffect>(*image, ns, "ListMeshEffect")
            .Parent(UICore::BaseMeshEffect::StaticClass())
            .Flags(managed::kClassAbstract);
        managed::Class* listEffect = ListMeshEffect::StaticClass();
        managed::Class* meshEffect = UICore::BaseMeshEffect::StaticClass();
        managed::Class* component = UICore::UIComponentBase::StaticClass();

        managed::ClassBuilder<CurvedText> curved(*image, ns, "CurvedText");
        curved.Parent(listEffect).AttributeInstance(d::Menu("Curved Text"));
        d::Stored(curved, "m_Mode", &CurvedText::m_Mode);
        d::Stored(curved, "m_Curve", &CurvedText::m_Curve, QuarnEngine::AnimationCurve::StaticClass());
        d::Stored(curved, "m_CurveScale", &CurvedText::m_CurveScale);
        d::Stored(curved, "m_TimeScale", &CurvedText::m_TimeScale);
        d::Stored(curved, "m_TimeOffset", &CurvedText::m_TimeOffset);

        managed::ClassBuilder<CylinderText> cylinder(*image, ns, "CylinderText");
        cylinder.Parent(meshEffect).AttributeInstance(d::Menu("Cylinder Text"));
        d::Stored(cylinder, "m_Radius", &CylinderText::m_Radius);

        managed::ClassBuilder<Skew> skew(*image, ns, "Skew");
        skew.Parent(listEffect).AttributeInstance(d::Menu("Skew"));
        d::Stored(skew, "m_Mode", &Skew::m_Mode);
        d::Stored(skew, "m_BottomLeft", &Skew::m_BottomLeft);
        d::Stored(skew, "m_BottomRight", &Skew::m_BottomRight);
        d::Stored(skew, "m_TopLeft", &Skew::m_TopLeft);
        d::Stored(skew, "m_TopRight", &Skew::m_TopRight);

        managed::ClassBuilder<Flippable> flip(*image, ns, "Flippable");
        flip.Parent(meshEffect).AttributeInstance(d::Menu("Flippable"));
        d::Stored(flip, "m_Horizontal", &Flippable::m_Horizontal);
        d::Stored(flip, "m_Vertical", &Flippable::m_Vertical);

        managed::ClassBuilder<LetterSpacing> spacing(*image, ns, "LetterSpacing");
        spacing.Parent(listEffect).AttributeInstance(d::Menu("Letter Spacing"));
        d::Stored(spacing, "m_Spacing", &LetterSpacing::m_Spacing);

        managed::ClassBuilder<TextExpand> expand(*image, ns, "TextExpand");
        expand.Parent(meshEffect).AttributeInstance(d::Menu("Text Expand"));
        d::Stored(expand, "m_Width", &TextExpand::m_Width);
        d::Stored(expand, "m_SkipGaps", &TextExpand::m_SkipGaps, managed::Corlib().int32->GetArrayClass(1));

        managed::ClassBuilder<ImageMirror> mirror(*image, ns, "ImageMirror");
        mirror.Parent(listEffect).AttributeInstance(d::Menu("Image Mirror"));
        d::Stored(mirror, "m_MirrorType", &ImageMirror::m_MirrorType);
        mirror.FieldAttributeInstance(UIClassRegistration::Tooltip("The mirror type."));

        managed::ClassBuilder<UIGradient> gradient(*image, ns, "UIGradient");
        gradient.Parent(listEffect).AttributeInstance(d::Menu("Gradient"));
        d::Stored(gradient, "m_GradientType", &UIGradient::m_GradientType);
        d::Stored(gradient, "m_Direction", &UIGradient::m_Direction);
        d::Stored(gradient, "m_BlendMode", &UIGradient::m_BlendMode);
        d::Stored(gradient, "m_Color1", &UIGradient::m_Color1);
        d::Stored(gradient, "m_Color2", &UIGradient::m_Color2);
        d::Stored(gradient, "m_UseGraphicAlpha", &UIGradient::m_UseGraphicAlpha);

        managed::ClassBuilder<DepthEffect> depth(*image, ns, "DepthEffect");
        depth.Parent(listEffect).AttributeInstance(d::Menu("Depth Effect"));
        d::Stored(depth, "m_EffectColor", &DepthEffect::m_EffectColor);
        d::Stored(depth, "m_EffectDistance", &DepthEffect::m_EffectDistance);
        d::Stored(depth, "m_Perspective", &DepthEffect::m_Perspective);
        d::Stored(depth, "m_TextOnly", &DepthEffect::m_TextOnly);
        d::Stored(depth, "m_UseGraphicAlpha", &DepthEffect::m_UseGraphicAlpha);

        managed::ClassBuilder<OuterBevel> bevel(*image, ns, "OuterBevel");
        bevel.Parent(listEffect).AttributeInstance(d::Menu("Outer Bevel"));
        d::Stored(bevel, "m_HighlightColor", &OuterBevel::m_HighlightColor);
        d::Stored(bevel, "m_ShadowColor", &OuterBevel::m_ShadowColor);
        d::Stored(bevel, "m_BevelDistance", &OuterBevel::m_BevelDistance);
        d::Stored(bevel, "m_UseGraphicAlpha", &OuterBevel::m_UseGraphicAlpha);

        managed::ClassBuilder<UIEffectMaterial>(*image, ns, "UIEffectMaterial").Parent(component);

        managed::ClassBuilder<UIBlur> blur(*image, ns, "UIBlur");
        blur.Parent(component).AttributeInstance(d::Menu("UI Blur"));
        d::Stored(blur, "m_BlurAmount", &UIBlur::m_BlurAmount);

        managed::ClassBuilder<GrayScale> grey(*image, ns, "GrayScale");
        grey.Parent(component).AttributeInstance(d::Menu("Gray Scale"));
        d::Stored(grey, "m_GreyLevel", &GrayScale::m_GreyLevel);

        managed::ClassBuilder<InnerBevel> inner(*image, ns, "InnerBevel");
        inner.Parent(listEffect).AttributeInstance(d::Menu("Inner Bevel"));
        d::Stored(inner, "m_HighlightColor", &InnerBevel::m_HighlightColor);
        d::Stored(inner, "m_HighlightMode", &InnerBevel::m_HighlightMode);
        d::Stored(inner, "m_ShadowColor", &InnerBevel::m_ShadowColor);
        d::Stored(inner, "m_ShadowMode", &InnerBevel::m_ShadowMode);
        d::Stored(inner, "m_BevelDistance", &InnerBevel::m_BevelDistance);

        managed::ClassBuilder<OverlayTexture> overlay(*image, ns, "OverlayTexture");
        overlay.Parent(listEffect).AttributeInstance(d::Menu("Overlay Texture"));
        d::Stored(overlay, "m_Texture", &OverlayTexture::m_Texture, QuarnEngine::Texture::StaticClass());
        d::Stored(overlay, "m_OverlayMode", &OverlayTexture::m_OverlayMode);
        d::Stored(overlay, "m_UVMode", &OverlayTexture::m_UVMode);
        d::Stored(overlay, "m_Strength", &OverlayTexture::m_Strength);

        GrayScaleHooks& hooks = GetGrayScaleHooks();
        hooks.find = &d::FindGrayScale;
        hooks.setGrayLevel = &d::SetGrayLevel;
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
