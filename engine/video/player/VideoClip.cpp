#include "engine/video/player/VideoClip.h"

#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace videoclip_detail
{
Object* ProduceVideoClip(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) VideoClip(label);
}
} // namespace videoclip_detail

VideoClip::VideoClip(MemLabelId label)
    : NamedObject(label),
      m_OriginalPath(kMemVideo),
      m_AudioChannelCount(kMemDynamicArray),
      m_AudioSampleRate(kMemDynamicArray),
      m_AudioLanguage(kMemVideo)
{
    m_ExternalResources.source = core::string(kMemString);
}

VideoClip::~VideoClip() = default;

const Type* VideoClip::GetTypeRecord() const
{
    return &TypeStorage::VideoClip;
}
const Type* VideoClip::GetTypeStatic()
{
    return &TypeStorage::VideoClip;
}

void VideoClip::RegisterClass()
{
    ClassImplementation implementation;
    implementation.factory = videoclip_detail::ProduceVideoClip;
    implementation.size = int32_t(sizeof(VideoClip));
    SetClassImplementation(TypeStorage::VideoClip, implementation);
}

core::string VideoClip::GetResourcePath() const
{
    const core::string& source = m_ExternalResources.source;
    if (source.empty() || source[0] == '/' || source.find(':') != core::string::npos || !IsPersistent())
        return source;
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr)
        return source;
    const ObjectIdentifier id = manager->InstanceIDToIdentifier(GetInstanceID());
    SerializedFile* file = manager->GetSerializedFile(manager->PathNameAt(id.serializedFileIndex).c_str());
    if (file == nullptr)
        return source;
    const core::string& filePath = file->GetPath();
    const size_t slash = filePath.rfind('/');
    if (slash == core::string::npos)
        return source;
    core::string joined(filePath.c_str(), size_t(slash + 1), kMemString);
    joined += source;
    return joined;
}

template <class TransferFunction>
void VideoClip::TransferClipFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // The resource record holds no object reference.
        transfer.Transfer(m_ExternalResources, "m_ExternalResources");
    }
    else
    {
        transfer.Transfer(m_OriginalPath, "m_OriginalPath", 1);
        transfer.Transfer(m_ProxyWidth, "m_ProxyWidth", 1);
        transfer.Transfer(m_ProxyHeight, "m_ProxyHeight", 1);
        transfer.Transfer(m_Width, "Width", 1);
        transfer.Transfer(m_Height, "Height", 1);
        transfer.Transfer(m_FrameRate, "m_FrameRate", 1);
        transfer.Transfer(m_FrameCount, "m_FrameCount", 1);
        int32_t format = m_Format;
        transfer.Transfer(format, "m_Format", 1);
        m_Format = format;
        transfer.Transfer(m_AudioChannelCount, "m_AudioChannelCount", 1);
        transfer.Align();
        transfer.Transfer(m_AudioSampleRate, "m_AudioSampleRate", 1);
        transfer.Align();
        transfer.Transfer(m_AudioLanguage, "m_AudioLanguage", 1);
        transfer.Align();
        transfer.Transfer(m_ExternalResources, "m_ExternalResources");
        transfer.Transfer(m_HasSplitAlpha, "m_HasSplitAlpha");
    }
}

void VideoClip::Transfer(BinaryWriteTransfer& transfer) { TransferClipFields(transfer); }
void VideoClip::Transfer(BinaryReadTransfer& transfer) { TransferClipFields(transfer); }
void VideoClip::Transfer(PPtrRemapTransfer& transfer) { TransferClipFields(transfer); }
void VideoClip::Transfer(TypeTreeBuildTransfer& transfer) { TransferClipFields(transfer); }
void VideoClip::Transfer(SwappedBinaryReadTransfer& transfer) { TransferClipFields(transfer); }
void VideoClip::Transfer(TypeTreeReadTransfer& transfer) { TransferClipFields(transfer); }
