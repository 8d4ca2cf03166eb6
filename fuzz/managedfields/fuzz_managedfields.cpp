// Reads the bytes as the serialized fields of a nested, array-heavy script class, of a UI graphic
// and of the UI's image, raw image, shadow, layout groups, layout element, fitters, canvas
// scaler, the interactive controls (button, toggle, slider, scrollbar, scroll view), text,
// input field and drop-down through the binary reader, the byte-swapping reader and the
// type-tree reader (with the tree the builder makes for each class), then writes what was
// read back; GUI skins (styles, custom styles, settings) read the same way have their style map
// built.
#include <cstddef>
#include <cstdint>
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "fuzz/managedfields/ManagedFieldsFuzzClasses.h"

namespace managedfieldsfuzz
{
template <typename T>
managed::Ref<T> ReadAndWriteBack(const dynamic_array<uint8_t>& bytes, ManagedScriptCache& entry, const TypeTree& tree)
{
    managed::Ref<T> object = managed::New<T>();
    {
        MemoryCacheReader cacher(const_cast<dynamic_array<uint8_t>&>(bytes));
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        TransferManagedObject(kManagedTransferBinaryRead, &transfer, object.Get(), T::StaticClass(), &entry);
        transfer.GetCachedReader().End();
    }
    {
        MemoryCacheReader cacher(const_cast<dynamic_array<uint8_t>&>(bytes));
        SwappedBinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        TransferManagedObject(kManagedTransferSwappedBinaryRead, &transfer, object.Get(), T::StaticClass(), &entry);
        transfer.GetCachedReader().End();
    }
    {
        MemoryCacheReader cacher(const_cast<dynamic_array<uint8_t>&>(bytes));
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
        TransferManagedObject(kManagedTransferTypeTreeRead, &transfer, object.Get(), T::StaticClass(), &entry);
        transfer.EndTransfer();
        transfer.GetCachedReader().End();
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter cacher(written);
    BinaryWriteTransfer transfer;
    transfer.GetCachedWriter().InitWrite(cacher);
    TransferManagedObject(kManagedTransferBinaryWrite, &transfer, object.Get(), T::StaticClass(), &entry);
    transfer.GetCachedWriter().CompleteWriting();
    return object;
}

// What a timeline does with loaded data: spans, edge times and lengths (times out of the tick
// range raise the managed range error, which a loader's caller sees).
void UseTimelineData(QuarnEngine::Timeline::SequenceTrack* track, QuarnEngine::Timeline::SequenceAsset* asset)
{
    try
    {
        track->GetEnd();
        for (const managed::Ref<QuarnEngine::Timeline::SequenceClip>& clip : track->GetClips())
        {
            clip->ToLocalTime(clip->GetStart() + 0.5);
            clip->GetExtrapolatedDuration();
        }
        track->GetChildTracks();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
    try
    {
        asset->GetDuration();
        asset->GetOutputTracks();
        asset->GetFixedDuration();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}
// What the effects do with loaded fields: evaluate the curve over and past its keys, resolve the
// skipped gaps, size the mirror (non-finite and huge values must not reach a buffer).
void UseEffectData(VelmoraRuntime::CurvedText* curved, VelmoraRuntime::TextExpand* expand,
                   VelmoraRuntime::ImageMirror* mirror)
{
    try
    {
        for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 7.0f})
            VelmoraRuntime::EvaluateEffectCurve(curved->m_Curve.Get(), curved->m_TimeScale * (curved->m_TimeOffset + t));
        for (int32_t gap = -2; gap < 4; ++gap)
            expand->IsSkippedGap(gap, 4);
        mirror->PreferredWidth();
        mirror->PreferredHeight();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}
} // namespace managedfieldsfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace managedfieldsfuzz;
    ManagedScriptCache& entry = StartManagedFieldsFuzz();
    const TypeTree& tree = FuzzRootTree();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize(size);
    if (size != 0)
        memcpy(bytes.data(), data, size);
    managed::LocalScope scope;
    managed::Ref<FuzzRoot> root = managed::New<FuzzRoot>();
    {
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        TransferManagedObject(kManagedTransferBinaryRead, &transfer, root.Get(), FuzzRoot::StaticClass(), &entry);
        transfer.GetCachedReader().End();
    }
    {
        MemoryCacheReader cacher(bytes);
        SwappedBinaryReadTransfer transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        TransferManagedObject(kManagedTransferSwappedBinaryRead, &transfer, root.Get(), FuzzRoot::StaticClass(), &entry);
        transfer.GetCachedReader().End();
    }
    {
        MemoryCacheReader cacher(bytes);
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.BeginTransfer("Base", "ManagedBehaviour", nullptr, 0);
        TransferManagedObject(kManagedTransferTypeTreeRead, &transfer, root.Get(), FuzzRoot::StaticClass(), &entry);
        transfer.EndTransfer();
        transfer.GetCachedReader().End();
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(written);
        BinaryWriteTransfer transfer;
        transfer.GetCachedWriter().InitWrite(cacher);
        TransferManagedObject(kManagedTransferBinaryWrite, &transfer, root.Get(), FuzzRoot::StaticClass(), &entry);
        transfer.GetCachedWriter().CompleteWriting();
    }
    ReadAndWriteBack<FuzzGraphic>(bytes, GraphicFieldsEntry(), FuzzGraphicTree());
    ReadAndWriteBack<UICore::Image>(bytes, UIFieldsEntry<UICore::Image>(), UIFieldsTree<UICore::Image>());
    ReadAndWriteBack<UICore::RawImage>(bytes, UIFieldsEntry<UICore::RawImage>(), UIFieldsTree<UICore::RawImage>());
    ReadAndWriteBack<UICore::Shadow>(bytes, UIFieldsEntry<UICore::Shadow>(), UIFieldsTree<UICore::Shadow>());
    ReadAndWriteBack<UICore::VerticalLayoutGroup>(bytes, UIFieldsEntry<UICore::VerticalLayoutGroup>(),
                                                  UIFieldsTree<UICore::VerticalLayoutGroup>());
    ReadAndWriteBack<UICore::GridLayoutGroup>(bytes, UIFieldsEntry<UICore::GridLayoutGroup>(),
                                              UIFieldsTree<UICore::GridLayoutGroup>());
    ReadAndWriteBack<UICore::LayoutElement>(bytes, UIFieldsEntry<UICore::LayoutElement>(),
                                            UIFieldsTree<UICore::LayoutElement>());
    ReadAndWriteBack<UICore::ContentSizeFitter>(bytes, UIFieldsEntry<UICore::ContentSizeFitter>(),
                                                UIFieldsTree<UICore::ContentSizeFitter>());
    ReadAndWriteBack<UICore::AspectRatioFitter>(bytes, UIFieldsEntry<UICore::AspectRatioFitter>(),
                                                UIFieldsTree<UICore::AspectRatioFitter>());
    ReadAndWriteBack<UICore::CanvasScaler>(bytes, UIFieldsEntry<UICore::CanvasScaler>(),
                                           UIFieldsTree<UICore::CanvasScaler>());
    ReadAndWriteBack<UIControls::Button>(bytes, UIFieldsEntry<UIControls::Button>(), UIFieldsTree<UIControls::Button>());
    ReadAndWriteBack<UIControls::Toggle>(bytes, UIFieldsEntry<UIControls::Toggle>(), UIFieldsTree<UIControls::Toggle>());
    ReadAndWriteBack<UIControls::Slider>(bytes, UIFieldsEntry<UIControls::Slider>(), UIFieldsTree<UIControls::Slider>());
    ReadAndWriteBack<UIControls::Scrollbar>(bytes, UIFieldsEntry<UIControls::Scrollbar>(),
                                            UIFieldsTree<UIControls::Scrollbar>());
    ReadAndWriteBack<UIControls::ScrollRect>(bytes, UIFieldsEntry<UIControls::ScrollRect>(),
                                             UIFieldsTree<UIControls::ScrollRect>());
    ReadAndWriteBack<UICore::Text>(bytes, UIFieldsEntry<UICore::Text>(), UIFieldsTree<UICore::Text>());
    ReadAndWriteBack<UICore::InputField>(bytes, UIFieldsEntry<UICore::InputField>(), UIFieldsTree<UICore::InputField>());
    ReadAndWriteBack<UICore::Dropdown>(bytes, UIFieldsEntry<UICore::Dropdown>(), UIFieldsTree<UICore::Dropdown>());
    namespace V = VelmoraRuntime;
    managed::Ref<V::CurvedText> curved =
        ReadAndWriteBack<V::CurvedText>(bytes, UIFieldsEntry<V::CurvedText>(), UIFieldsTree<V::CurvedText>());
    managed::Ref<V::TextExpand> expand =
        ReadAndWriteBack<V::TextExpand>(bytes, UIFieldsEntry<V::TextExpand>(), UIFieldsTree<V::TextExpand>());
    managed::Ref<V::ImageMirror> mirror =
        ReadAndWriteBack<V::ImageMirror>(bytes, UIFieldsEntry<V::ImageMirror>(), UIFieldsTree<V::ImageMirror>());
    UseEffectData(curved.Get(), expand.Get(), mirror.Get());
    ReadAndWriteBack<V::CylinderText>(bytes, UIFieldsEntry<V::CylinderText>(), UIFieldsTree<V::CylinderText>());
    ReadAndWriteBack<V::Skew>(bytes, UIFieldsEntry<V::Skew>(), UIFieldsTree<V::Skew>());
    ReadAndWriteBack<V::UIGradient>(bytes, UIFieldsEntry<V::UIGradient>(), UIFieldsTree<V::UIGradient>());
    ReadAndWriteBack<V::DepthEffect>(bytes, UIFieldsEntry<V::DepthEffect>(), UIFieldsTree<V::DepthEffect>());
    ReadAndWriteBack<V::OuterBevel>(bytes, UIFieldsEntry<V::OuterBevel>(), UIFieldsTree<V::OuterBevel>());
    ReadAndWriteBack<V::InnerBevel>(bytes, UIFieldsEntry<V::InnerBevel>(), UIFieldsTree<V::InnerBevel>());
    ReadAndWriteBack<V::OverlayTexture>(bytes, UIFieldsEntry<V::OverlayTexture>(), UIFieldsTree<V::OverlayTexture>());
    ReadAndWriteBack<V::GrayScale>(bytes, UIFieldsEntry<V::GrayScale>(), UIFieldsTree<V::GrayScale>());
    namespace T = QuarnEngine::Timeline;
    managed::Ref<T::PlayableTrack> track =
        ReadAndWriteBack<T::PlayableTrack>(bytes, UIFieldsEntry<T::PlayableTrack>(), UIFieldsTree<T::PlayableTrack>());
    managed::Ref<T::SequenceAsset> asset =
        ReadAndWriteBack<T::SequenceAsset>(bytes, UIFieldsEntry<T::SequenceAsset>(), UIFieldsTree<T::SequenceAsset>());
    UseTimelineData(track.Get(), asset.Get());
    managed::Ref<QuarnEngine::GUISkin> skin = ReadAndWriteBack<QuarnEngine::GUISkin>(
        bytes, UIFieldsEntry<QuarnEngine::GUISkin>(), UIFieldsTree<QuarnEngine::GUISkin>());
    managed::Ref<managed::Array> styles = skin->GetStyles();
    for (uint64_t i = 0; i < styles->GetLength(); ++i)
        static_cast<QuarnEngine::GUIStyle*>(styles->GetRef(int64_t(i)))->CalcScreenSize(QuarnEngine::Vector2{1, 1});
    return 0;
}
