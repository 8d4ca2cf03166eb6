// Writes the seed corpus of the managed-fields fuzz target: the written form of a few filled
// FuzzRoot objects (run by hand when the class grows).
#include <cstdio>
#include <string>
#include <tuple>
#include "engine/core/math/AnimationCurve.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/serialization/GUIStyleRecord.h"
#include "fuzz/managedfields/ManagedFieldsFuzzClasses.h"
#include "platform/managed/Runtime.h"

int main(int argc, char** argv)
{
    using namespace managedfieldsfuzz;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    ManagedScriptCache& entry = StartManagedFieldsFuzz();
    for (int seed = 0; seed < 5; ++seed)
    {
        managed::LocalScope scope;
        managed::Ref<FuzzRoot> root = managed::New<FuzzRoot>();
        if (seed > 0)
        {
            root->ints = managed::Array::New(managed::Corlib().int32, uint64_t(seed * 3));
            root->node = managed::New<FuzzNode>();
            root->node->id = seed;
            root->node->name = managed::String::NewUTF8(seed % 2 ? "node" : "");
            root->node->values = managed::Array::New(managed::Corlib().single, uint64_t(seed));
            root->node->leaves = managed::Array::New(managed::ClassOf<FuzzLeaf>(), uint64_t(seed));
            root->node->children = managed::New<managed::List<managed::Ref<FuzzChild>>>();
            for (int c = 0; c < seed; ++c)
            {
                managed::Ref<FuzzChild> child = managed::New<FuzzChild>();
                child->bytes = managed::Array::New(managed::Corlib().byte, uint64_t(c + 1));
                child->strings = managed::Array::New(managed::Corlib().string, uint64_t(c));
                for (int s = 0; s < c; ++s)
                    child->strings->SetRef(s, managed::String::NewUTF8("text").Get());
                child->curves = managed::Array::New(QuarnEngine::AnimationCurve::StaticClass(), uint64_t(c % 3));
                if (c % 3 != 0)
                {
                    managed::Ref<QuarnEngine::AnimationCurve> curve = managed::New<QuarnEngine::AnimationCurve>();
                    static_cast<::AnimationCurve*>(curve->m_Ptr)->m_Curve.push_back(::Keyframe(0.5f, 1.0f));
                    child->curves->SetRef(0, curve.Get());
                }
                child->big = int64_t(c) << 33;
                root->node->children->Add(child);
            }
            root->nodes = managed::Array::New(FuzzNode::StaticClass(), uint64_t(seed - 1));
            root->vectors = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), uint64_t(seed));
        }
        dynamic_array<uint8_t> written;
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, root.Get(), FuzzRoot::StaticClass(), &entry);
        transfer.GetCachedWriter().CompleteWriting();
        std::string path = std::string(argv[1]) + "/root-" + std::to_string(seed);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(written.data(), 1, written.size(), f);
            std::fclose(f);
        }
    }
    // UI graphics as scenes store them: material reference, colour, raycast flag.
    for (int seed = 0; seed < 3; ++seed)
    {
        managed::LocalScope scope;
        managed::Ref<FuzzGraphic> graphic = managed::New<FuzzGraphic>();
        graphic->m_Color = QuarnEngine::Color(0.25f * float(seed), 0.5f, 1.0f, seed == 2 ? 0.0f : 1.0f);
        graphic->m_RaycastTarget = seed != 1;
        dynamic_array<uint8_t> written;
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, graphic.Get(), FuzzGraphic::StaticClass(),
                              &GraphicFieldsEntry());
        transfer.GetCachedWriter().CompleteWriting();
        std::string path = std::string(argv[1]) + "/ui-graphic-" + std::to_string(seed);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(written.data(), 1, written.size(), f);
            std::fclose(f);
        }
    }
    // The images and effects as scenes store them, away from their defaults: a filled radial
    // image, a sliced one without its centre, a raw image with a cropped uv rectangle, a shadow.
    auto writeUI = [&](const char* name, managed::Object* object, managed::Class* klass, ManagedScriptCache& entry) {
        dynamic_array<uint8_t> written;
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, object, klass, &entry);
        transfer.GetCachedWriter().CompleteWriting();
        std::string path = std::string(argv[1]) + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(written.data(), 1, written.size(), f);
            std::fclose(f);
        }
    };
    {
        // The entries first: they start the runtime with the UI classes.
        UIFieldsEntry<UICore::Image>();
        UIFieldsEntry<UICore::RawImage>();
        UIFieldsEntry<UICore::Shadow>();
        // The seeds' components belong to no game object: inactive, so setters mark nothing dirty.
        managed::RegisterTypedInternalCall("QuarnEngine.Behaviour::get_isActiveAndEnabled",
                                           +[](managed::Object*) -> bool { return false; });
        managed::LocalScope scope;
        managed::Ref<UICore::Image> filled = managed::New<UICore::Image>();
        filled->SetDrawMode(3);
        filled->SetFillMode(4);
        filled->SetFillFraction(0.35f);
        filled->SetClockwise(false);
        filled->SetFillStart(2);
        writeUI("ui-image-filled", filled.Get(), UICore::Image::StaticClass(), UIFieldsEntry<UICore::Image>());
        managed::Ref<UICore::Image> sliced = managed::New<UICore::Image>();
        sliced->SetDrawMode(1);
        sliced->SetDrawCenter(false);
        sliced->SetKeepAspect(true);
        writeUI("ui-image-sliced", sliced.Get(), UICore::Image::StaticClass(), UIFieldsEntry<UICore::Image>());
        managed::Ref<UICore::RawImage> raw = managed::New<UICore::RawImage>();
        raw->SetUvRect(QuarnEngine::Rect(0.25f, 0.0f, 0.5f, 2.0f));
        writeUI("ui-rawimage", raw.Get(), UICore::RawImage::StaticClass(), UIFieldsEntry<UICore::RawImage>());
        managed::Ref<UICore::Shadow> shadow = managed::New<UICore::Shadow>();
        writeUI("ui-shadow", shadow.Get(), UICore::Shadow::StaticClass(), UIFieldsEntry<UICore::Shadow>());
        // The controls away from their defaults: a button with a sprite-swap transition and
        // manual navigation, a toggle that is on, a whole-number slider, a stepped scrollbar, a
        // clamped horizontal scroll view.
        managed::Ref<UIControls::Button> button = managed::New<UIControls::Button>();
        button->m_Transition = UIControls::kTransitionSprite;
        button->m_Navigation.m_Mode = UIControls::kNavigationManual;
        button->m_Colors.m_FadeDuration = 0.25f;
        button->m_Interactable = false;
        writeUI("ui-button", button.Get(), UIControls::Button::StaticClass(), UIFieldsEntry<UIControls::Button>());
        managed::Ref<UIControls::Toggle> toggle = managed::New<UIControls::Toggle>();
        toggle->m_IsOn = true;
        toggle->m_Effect = UIControls::kToggleSnap;
        writeUI("ui-toggle", toggle.Get(), UIControls::Toggle::StaticClass(), UIFieldsEntry<UIControls::Toggle>());
        managed::Ref<UIControls::Slider> slider = managed::New<UIControls::Slider>();
        slider->m_MinValue = -5;
        slider->m_MaxValue = 20;
        slider->m_WholeNumbers = true;
        slider->m_Value = 7;
        slider->m_Direction = UIControls::kSliderDownward;
        writeUI("ui-slider", slider.Get(), UIControls::Slider::StaticClass(), UIFieldsEntry<UIControls::Slider>());
        managed::Ref<UIControls::Scrollbar> bar = managed::New<UIControls::Scrollbar>();
        bar->m_NumberOfSteps = 5;
        bar->m_Size = 0.4f;
        bar->m_Value = 0.75f;
        writeUI("ui-scrollbar", bar.Get(), UIControls::Scrollbar::StaticClass(), UIFieldsEntry<UIControls::Scrollbar>());
        managed::Ref<UIControls::ScrollRect> scroll = managed::New<UIControls::ScrollRect>();
        scroll->m_ScrollVertically = false;
        scroll->m_BoundsMode = UIControls::kScrollClamped;
        scroll->m_HorizontalBarShow = UIControls::kScrollbarWhenScrollableResizeView;
        scroll->m_HorizontalBarGap = -3;
        writeUI("ui-scrollrect", scroll.Get(), UIControls::ScrollRect::StaticClass(),
                UIFieldsEntry<UIControls::ScrollRect>());
        // The framework's effects: a curve with its scales, skipped gaps, a cylinder radius, a
        // quarter mirror, a gradient and a depth effect away from their defaults.
        namespace V = VelmoraRuntime;
        managed::Ref<V::CurvedText> curved = managed::New<V::CurvedText>();
        curved->m_Mode = 1;
        curved->m_CurveScale = 12;
        curved->m_TimeScale = 2;
        curved->m_TimeOffset = 0.25f;
        writeUI("ui-curvedtext", curved.Get(), V::CurvedText::StaticClass(), UIFieldsEntry<V::CurvedText>());
        managed::Ref<V::TextExpand> expand = managed::New<V::TextExpand>();
        expand->m_Width = 300;
        expand->m_SkipGaps = managed::Array::New(managed::Corlib().int32, 3);
        expand->m_SkipGaps->Data<int32_t>()[0] = 0;
        expand->m_SkipGaps->Data<int32_t>()[1] = -1;
        expand->m_SkipGaps->Data<int32_t>()[2] = 5;
        writeUI("ui-textexpand", expand.Get(), V::TextExpand::StaticClass(), UIFieldsEntry<V::TextExpand>());
        managed::Ref<V::CylinderText> cylinder = managed::New<V::CylinderText>();
        cylinder->m_Radius = 0;
        writeUI("ui-cylindertext", cylinder.Get(), V::CylinderText::StaticClass(), UIFieldsEntry<V::CylinderText>());
        managed::Ref<V::ImageMirror> mirror = managed::New<V::ImageMirror>();
        mirror->m_MirrorType = 2;
        writeUI("ui-imagemirror", mirror.Get(), V::ImageMirror::StaticClass(), UIFieldsEntry<V::ImageMirror>());
        managed::Ref<V::UIGradient> gradient = managed::New<V::UIGradient>();
        gradient->m_GradientType = 2;
        gradient->m_BlendMode = 2;
        gradient->m_Color1 = QuarnEngine::Color(1, 0, 0, 0.5f);
        writeUI("ui-gradient", gradient.Get(), V::UIGradient::StaticClass(), UIFieldsEntry<V::UIGradient>());
        managed::Ref<V::DepthEffect> depth = managed::New<V::DepthEffect>();
        depth->m_Perspective = QuarnEngine::Vector2(0.5f, 0.25f);
        depth->m_TextOnly = false;
        writeUI("ui-deptheffect", depth.Get(), V::DepthEffect::StaticClass(), UIFieldsEntry<V::DepthEffect>());
    }
    // Timeline tracks with clips (times, fades, edge modes) and timelines with their settings.
    for (int seed = 0; seed < 3; ++seed)
    {
        namespace T = QuarnEngine::Timeline;
        managed::LocalScope scope;
        managed::Ref<T::PlayableTrack> track = managed::New<T::PlayableTrack>();
        track->m_Solo = seed == 1;
        for (int c = 0; c <= seed; ++c)
        {
            managed::Ref<T::SequenceClip> clip = managed::New<T::SequenceClip>();
            clip->m_Start = 1.5 * c;
            clip->m_Duration = 1.0 + c;
            clip->m_ClipIn = 0.25 * c;
            clip->m_TimeScale = 1.0 + c;
            clip->m_EaseInDuration = 0.1 * seed;
            clip->m_PreEdgeMode = c % 5;
            clip->m_PostEdgeMode = (c + seed) % 5;
            clip->m_DisplayName = managed::String::NewUTF8("clip");
            track->m_Clips->Add(clip);
        }
        managed::Ref<T::SequenceAsset> asset = managed::New<T::SequenceAsset>();
        asset->m_Tracks = managed::New<T::SequenceAsset::TrackList>();
        asset->m_DurationMode = seed % 2;
        asset->m_FixedDuration = 2.5 * seed;
        for (auto [object, klass, name] :
             {std::tuple<managed::Object*, managed::Class*, const char*>{track.Get(), T::PlayableTrack::StaticClass(), "timeline-track-"},
              std::tuple<managed::Object*, managed::Class*, const char*>{asset.Get(), T::SequenceAsset::StaticClass(), "timeline-asset-"}})
        {
            ManagedScriptCache timelineEntry;
            timelineEntry.klass = klass;
            dynamic_array<uint8_t> written;
            MemoryCacheWriter cacher(written);
            BinaryWriteTransfer transfer;
            transfer.GetCachedWriter().InitWrite(cacher);
            TransferManagedObject(kManagedTransferBinaryWrite, &transfer, object, klass, &timelineEntry);
            transfer.GetCachedWriter().CompleteWriting();
            std::string path = std::string(argv[1]) + "/" + name + std::to_string(seed);
            if (FILE* f = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(written.data(), 1, written.size(), f);
                std::fclose(f);
            }
        }
    }
    // GUI skins: one laid out like the sample's default skin (the 20 styles with offsets, text
    // settings and a colour per state, the toolbar segment styles), one whose custom styles hold
    // a null and two equal names.
    {
        UIFieldsEntry<QuarnEngine::GUISkin>();
        managed::LocalScope scope;
        for (int kind = 0; kind < 2; ++kind)
        {
            managed::Ref<QuarnEngine::GUISkin> skin = managed::New<QuarnEngine::GUISkin>();
            skin->MakeStyleCache();
            for (int32_t slot = 0; slot < QuarnEngine::GUISkin::kSlotCount; ++slot)
            {
                ::GUIStyleRecordData& r = *static_cast<::GUIStyleRecordData*>(skin->GetSlot(slot)->m_Ptr);
                r.border = RectOffset{4, 4, 4, 4};
                r.padding = RectOffset{6, 6, 3, 3};
                r.margin = RectOffset{4, 4, 4, 4};
                r.fontSize = 12 + slot % 3;
                r.alignment = slot % 9;
                r.wordWrap = slot == QuarnEngine::GUISkin::kLabel;
                r.fixedHeight = slot >= QuarnEngine::GUISkin::kHorizontalSlider ? 12.0f : 0.0f;
                for (int32_t state = 0; state < 8; ++state)
                    r.states[state].textColor = ColorRGBAf(0.7f + 0.03f * float(state), 0.8f, 0.9f, 1.0f);
            }
            const char* const names[3] = {"buttonleft", "buttonmid", "buttonright"};
            const char* const odd[3] = {"segment", nullptr, "SEGMENT"};
            managed::Ref<managed::Array> custom = managed::Array::New(QuarnEngine::GUIStyle::StaticClass(), 3);
            for (int i = 0; i < 3; ++i)
            {
                const char* name = kind == 0 ? names[i] : odd[i];
                if (name == nullptr)
                    continue;
                managed::Ref<QuarnEngine::GUIStyle> style = managed::New<QuarnEngine::GUIStyle>();
                style->set_name(managed::String::NewUTF8(name).Get());
                style->set_fontSize(10 + i);
                custom->SetRef(i, style.Get());
            }
            skin->m_CustomStyles = custom;
            skin->get_settings()->m_CursorFlashSpeed = kind == 0 ? -1.0f : 0.0f;
            writeUI(kind == 0 ? "guiskin-sample" : "guiskin-null-duplicate-custom", skin.Get(),
                    QuarnEngine::GUISkin::StaticClass(), UIFieldsEntry<QuarnEngine::GUISkin>());
        }
    }
    return 0;
}
