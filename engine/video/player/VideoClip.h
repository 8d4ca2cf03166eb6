#pragma once
// VideoClip (class 329): the asset that describes one imported video. The encoded stream lives in
// a streamed resource file; the clip records where, in which container, the picture and audio
// properties and the source file it was made from. Nothing changes a clip after loading.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/object/NamedObject.h"

class VideoClip : public NamedObject
{
public:
    explicit VideoClip(MemLabelId label);
    ~VideoClip() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferClipFields(TransferFunction& transfer);

    static void RegisterClass();

    // The stream's path to open: a relative resource path lies beside the serialized file the
    // clip came from; absolute paths, archive paths and clips made at run time keep theirs.
    core::string GetResourcePath() const;

    uint16_t GetAudioTrackCount() const { return uint16_t(m_AudioChannelCount.size()); }

    core::string m_OriginalPath;
    uint32_t m_ProxyWidth = 0;
    uint32_t m_ProxyHeight = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    double m_FrameRate = 0.0;
    uint64_t m_FrameCount = 0;
    int32_t m_Format = 6;
    dynamic_array<uint16_t> m_AudioChannelCount;
    dynamic_array<uint32_t> m_AudioSampleRate;
    dynamic_array<core::string> m_AudioLanguage;
    StreamedResource m_ExternalResources;
    bool m_HasSplitAlpha = false;
};
