// One generation pass on the worker: the cache first, then changed inputs and needed outputs
// pushed to the kit, the computation (image inputs fetched through the main thread), and the
// cache written; image-input slots and their format conversions.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace substancegeneration_detail
{
void PostError(const ProceduralMaterialData& record, int32_t code, const char* message)
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    SubstanceCommand c;
    c.kind = kSubstanceCommandError;
    c.first = record.materialID;
    c.second = code;
    // The message is a literal: it outlives the command.
    c.image.buffer = const_cast<char*>(message);
    system->PostReply(c);
}

bool IsFused(const ProceduralMaterialData& record, const SubstanceInput& input)
{
    return (record.m_Flags & kProceduralFlagFusedLinkInputs) != 0 &&
           (input.name == "$outputsize" || input.name == "$randomseed");
}

SubstanceHandle* HandleOf(const ProceduralMaterialData& record)
{
    return record.linkedData != nullptr ? record.linkedData->handle : nullptr;
}

struct RequestFormat
{
    int32_t engineFormat;
    uint32_t bytesPerPixel;
    bool grey;
    bool sixteen;
};

bool LookUpFormat(uint8_t code, RequestFormat& out)
{
    switch (code)
    {
    case 0: out = {kTexFormatRGBA32, 4, false, false}; return true;
    case 8: out = {kTexFormatRGB24, 3, false, false}; return true;
    case 12: out = {kTexFormatRGB24, 1, true, false}; return true;
    case 16: out = {kTexFormatRGBA32, 8, false, true}; return true;
    case 24: out = {kTexFormatRGB24, 6, false, true}; return true;
    case 28: out = {kTexFormatRGB24, 2, true, true}; return true;
    default: return false;
    }
}
} // namespace substancegeneration_detail

// --- image-input slots ---------------------------------------------------------------------

SubstanceTextureInput::SubstanceTextureInput(const SubstanceTextureInput& other)
    : textureID(other.textureID), image(other.image), lastRequest(other.lastRequest)
{
    // The copy starts without the slot's own memory: its record points nowhere.
    image.buffer = nullptr;
}

SubstanceTextureInput& SubstanceTextureInput::operator=(const SubstanceTextureInput& other)
{
    if (this == &other)
        return *this;
    if (pixels != nullptr)
        QUARN_DELETE(pixels, kMemSubstance);
    pixels = nullptr;
    FreeBuffer();
    textureID = other.textureID;
    image = other.image;
    image.buffer = nullptr;
    lastRequest = other.lastRequest;
    return *this;
}

SubstanceTextureInput::~SubstanceTextureInput()
{
    if (pixels != nullptr)
        QUARN_DELETE(pixels, kMemSubstance);
    pixels = nullptr;
    FreeBuffer();
}

void SubstanceTextureInput::FreeBuffer()
{
    if (buffer != nullptr)
        QUARN_FREE(kMemSubstance, buffer);
    buffer = nullptr;
}

void SubstanceTextureInput::ConvertImage(bool grey, bool sixteenBits, uint32_t /*bytesPerPixel*/)
{
    if (pixels == nullptr || pixels->GetImageData() == nullptr)
        return;
    const int32_t w = pixels->GetWidth(), h = pixels->GetHeight();
    const int32_t rowBytes = pixels->GetRowBytes();
    const int32_t channels = pixels->GetFormat() == kTexFormatRGBA32 ? 4 : 3;
    const uint8_t* src = pixels->GetImageData();
    if (grey && !sixteenBits)
    {
        Image* single = QUARN_NEW(Image, kMemSubstance)(w, h, kTexFormatAlpha8);
        uint8_t* dst = single->GetImageData();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                const uint8_t* t = src + size_t(y) * size_t(rowBytes) + size_t(x) * size_t(channels);
                dst[size_t(y) * size_t(single->GetRowBytes()) + size_t(x)] = uint8_t((uint32_t(t[0]) + t[1] + t[2]) / 3);
            }
        QUARN_DELETE(pixels, kMemSubstance);
        pixels = single;
        image.buffer = single->GetImageData();
        return;
    }
    if (!sixteenBits || buffer == nullptr)
        return;
    uint16_t* dst = reinterpret_cast<uint16_t*>(buffer);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint8_t* t = src + size_t(y) * size_t(rowBytes) + size_t(x) * size_t(channels);
            if (grey)
                *dst++ = uint16_t((uint32_t(t[0]) + t[1] + t[2]) * 256u / 3u);
            else
                for (int32_t c = 0; c < channels; ++c)
                    *dst++ = uint16_t(uint32_t(t[c]) * 257u);
        }
}

void ApplyTextureInput(ProceduralMaterialData& record, uint32_t inputIndex, SubstanceKitImageRequest* request)
{
    namespace d = substancegeneration_detail;
    size_t slotIndex = 0;
    const SubstanceInput* input = nullptr;
    for (const SubstanceInput& candidate : record.m_Inputs)
    {
        if (candidate.internalIndex == inputIndex)
        {
            input = &candidate;
            break;
        }
        if (candidate.internalType == kSubstanceKitInputImage)
            ++slotIndex;
    }
    if (input == nullptr || slotIndex >= record.textureInputs.size() || request == nullptr)
    {
        d::PostError(record, 0, "Failed to push Substance texture input : unexpected error");
        return;
    }
    d::RequestFormat format;
    if (!d::LookUpFormat(request->pixelFormat, format))
    {
        ErrorStringMsg("Failed to push Substance texture input : unsupported format %d for input %s",
                       int(request->pixelFormat), input->name.c_str());
        return;
    }
    SubstanceTextureInput& slot = record.textureInputs[slotIndex];
    if (slot.lastRequest.width != request->width || slot.lastRequest.height != request->height ||
        slot.lastRequest.pixelFormat != request->pixelFormat || slot.pixels == nullptr ||
        slot.pixels->GetFormat() != format.engineFormat)
    {
        slot.lastRequest = *request;
        slot.image.width = uint16_t(request->width);
        slot.image.height = uint16_t(request->height);
        slot.image.pixelFormat = request->pixelFormat;
        slot.image.mipmapCount = request->mipmaps;
        slot.image.channelsOrder = 0;
        if (slot.pixels == nullptr)
            slot.pixels = QUARN_NEW(Image, kMemSubstance)();
        slot.pixels->ReformatImage(int32_t(request->width), int32_t(request->height), format.engineFormat);
        slot.FreeBuffer();
        if (format.sixteen)
        {
            const size_t bytes = size_t(request->width) * size_t(request->height) * format.bytesPerPixel;
            slot.buffer = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemSubstance, bytes != 0 ? bytes : 1, 16));
            if (slot.buffer == nullptr)
            {
                d::PostError(record, 0, "Could not allocate memory for textureInput.buffer (ApplyTextureInput)");
                return;
            }
            slot.image.buffer = slot.buffer;
        }
        else
            slot.image.buffer = slot.pixels->GetImageData();
    }
    SubstanceSystem* system = GetSubstanceSystem();
    if (slot.pixels->GetImageData() != nullptr)
    {
        const size_t imageBytes = size_t(slot.pixels->GetRowBytes()) * size_t(slot.pixels->GetHeight());
        if (slot.textureID != 0 && system != nullptr)
        {
            system->RequestTextureInput(record.materialID, slot.textureID, slot.pixels);
            slot.ConvertImage(format.grey, format.sixteen, format.bytesPerPixel);
        }
        else
        {
            // No texture feeds transparent black, in the 16-bit buffer as in the image.
            std::memset(slot.pixels->GetImageData(), 0, imageBytes);
            if (slot.buffer != nullptr)
                std::memset(slot.buffer, 0,
                            size_t(request->width) * size_t(request->height) * format.bytesPerPixel);
        }
    }
    request->image = slot.image;
    if (system != nullptr && d::HandleOf(record) != nullptr)
    {
        SubstanceCommand c;
        c.kind = kSubstanceCommandRegister;
        c.pointer = d::HandleOf(record);
        c.first = record.materialID;
        system->PostReply(c);
    }
}

// --- the pass ----------------------------------------------------------------------------

void ProceduralMaterialData::ApplyInputs(bool& changed, int32_t pass, std::set<uint32_t>& outputsToCompute)
{
    namespace d = substancegeneration_detail;
    SubstanceHandle* handle = d::HandleOf(*this);
    size_t imageInputs = 0;
    for (SubstanceInput& input : m_Inputs)
    {
        const bool image = input.internalType == kSubstanceKitInputImage;
        const size_t slotIndex = imageInputs;
        if (image)
            ++imageInputs;
        const bool fused = d::IsFused(*this, input);
        if ((input.flags & kSubstanceInputApplyAlways) != 0)
            changed = true;
        else if (fused)
            continue;
        if (pass == 0)
        {
            if ((input.flags & (kSubstanceInputApplyAlways | kSubstanceInputChanged)) == 0 && !image)
                continue;
            if (!fused)
            {
                const void* value = nullptr;
                int32_t ints[4];
                bool push = true;
                if (input.internalType >= 0 && input.internalType <= 3)
                    value = input.value.scalar;
                else if (SubstanceInputTypeIsInteger(input.internalType))
                {
                    for (int i = 0; i < 4; ++i)
                        ints[i] = SubstanceInputToInt(input.value.scalar[i]);
                    value = ints;
                }
                else if (image)
                {
                    if (slotIndex < textureInputs.size())
                        value = &textureInputs[slotIndex].image;
                    else
                    {
                        d::PostError(*this, 0, "Failed to apply substance input image");
                        push = false;
                    }
                }
                else
                {
                    d::PostError(*this, 0, "Unsupported substance input type");
                    push = false;
                }
                if (push && (handle == nullptr || substanceHandlePushValue(handle, 0, input.internalIndex,
                                                                           uint32_t(input.internalType), value, nullptr) != 0))
                    d::PostError(*this, 0, "Failed to apply substance input");
            }
            for (uint32_t id : input.alteredTexturesUID)
                outputsToCompute.insert(id);
        }
        else
        {
            if ((input.flags & (kSubstanceInputChanged | kSubstanceInputHintAlways)) != 0)
            {
                if ((input.flags & kSubstanceInputNeverHint) == 0)
                {
                    const int32_t code = handle != nullptr ? substanceHandlePushValue(handle, kSubstancePushHint, input.internalIndex,
                                                                                      uint32_t(input.internalType), nullptr, nullptr)
                                                           : int32_t(kSubstanceKitBadState);
                    if (code != 0)
                        d::PostError(*this, code, "Failed to apply substance input as hint");
                }
                changed = true;
                input.flags &= ~uint32_t(kSubstanceInputChanged);
            }
            if ((input.flags & kSubstanceInputApplyAlways) != 0)
            {
                changed = true;
                input.flags &= ~uint32_t(kSubstanceInputApplyAlways);
            }
        }
    }
}

void ProceduralMaterialData::ApplyOutputs(bool& changed, int32_t pass, std::set<uint32_t>& outputsToCompute,
                                          const std::set<uint32_t>& outputsRead)
{
    namespace d = substancegeneration_detail;
    SubstanceSystem* system = GetSubstanceSystem();
    if (pass == 0)
        for (const ProceduralTextureDesc& desc : textures)
            if (desc.textureID != 0 && !desc.valid)
            {
                outputsToCompute.insert(PackageIdentifier(desc));
                changed = true;
            }
    if (system == nullptr)
        return;
    std::map<uint32_t, ProceduralTextureDesc>& map = system->GetOutputMap();
    map.clear();
    dynamic_array<uint32_t> listed(kMemTempAlloc);
    for (const ProceduralTextureDesc& desc : textures)
    {
        if (desc.textureID == 0)
            continue;
        const uint32_t id = PackageIdentifier(desc);
        if (outputsToCompute.count(id) != 0 && outputsRead.count(id) == 0)
        {
            map[LinkedIdentifier(desc)] = desc;
            listed.push_back(LinkedIdentifier(desc));
        }
    }
    if (listed.empty())
    {
        outputsToCompute.clear();
        changed = false;
        return;
    }
    SubstanceHandle* handle = d::HandleOf(*this);
    const uint32_t flags = pass == 0 ? kSubstancePushOutputs : (kSubstancePushOutputs | kSubstancePushHint);
    const int32_t code = handle != nullptr ? substanceHandlePushOutputList(handle, flags, listed.data(), uint32_t(listed.size()), 0)
                                           : int32_t(kSubstanceKitBadState);
    if (code != 0)
        d::PostError(*this, code, "Failed to apply substance texture outputs");
}

bool ProceduralMaterialData::Generate(std::map<int32_t, SubstanceOutputImage>& jobOutputs)
{
    namespace d = substancegeneration_detail;
    if ((m_Flags & kProceduralFlagBroken) != 0)
        return true;
    std::set<uint32_t> outputsRead;
    if (ReadCache(jobOutputs, outputsRead))
    {
        for (SubstanceInput& input : m_Inputs)
            input.flags &= ~uint32_t(kSubstanceInputApplyAlways);
        m_Flags &= ~uint32_t(kProceduralFlagRebuildAll);
        return true;
    }
    SubstanceSystem* system = GetSubstanceSystem();
    SubstanceHandle* handle = d::HandleOf(*this);
    if (system == nullptr || handle == nullptr)
        return true;
    system->SwitchBudget(*linkedData);
    const bool force = (m_Flags & kProceduralFlagRebuildAll) != 0;
    m_Flags &= ~uint32_t(kProceduralFlagRebuildAll);
    bool changed = false;
    std::set<uint32_t> outputsToCompute;
    ApplyInputs(changed, 0, outputsToCompute);
    const bool readable = (m_Flags & kProceduralFlagReadable) != 0;
    if (force || readable)
        for (const ProceduralTextureDesc& desc : textures)
            outputsToCompute.insert(PackageIdentifier(desc));
    ApplyOutputs(changed, 0, outputsToCompute, outputsRead);
    ApplyInputs(changed, 1, outputsToCompute);
    ApplyOutputs(changed, 1, outputsToCompute, outputsRead);
    if (force)
        changed = true;
    if (!readable && !changed)
    {
        substanceHandleFlush(handle);
        return false;
    }
    const int32_t code = substanceHandleCompute(handle, 0);
    if (code != 0)
        d::PostError(*this, code, "Failed to start substance computation");
    substanceHandleFlush(handle);
    WriteCache(jobOutputs, outputsRead);
    return true;
}
