// GI debug textures: one kind of a system's data (albedo, emission, output, input points) as a
// texture for the debug views, and the hash that tells a view when to rebuild it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/lighting/gi/HLRTManager.h"
#include "engine/object/Object.h"

namespace gidebug_detail
{
const RadiosityData* FindData(const EnlightenRuntimeManager& manager, const Hash128& input)
{
    auto g = manager.m_GuidToHash.find(input);
    if (g == manager.m_GuidToHash.end())
        return nullptr;
    auto r = manager.m_LoadedData.m_RadiosityData.find(g->second);
    return r != manager.m_LoadedData.m_RadiosityData.end() ? &r->second : nullptr;
}

uint8_t ToByte(float v)
{
    const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return uint8_t(c * 255.0f + 0.5f);
}

// Copies the system's w x h block of an atlas texture into `texels`; false when the block lies
// outside the atlas or the texture has no pixels.
bool ReadAtlasBlock(const EnlightenRuntimeManager& manager, const Hash128& input, int32_t slot, int32_t w, int32_t h,
                    std::vector<uint32_t>& texels)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenSystemInformation* info = nullptr;
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        if (s.inputSystemHash == input)
            info = &s;
    auto g = manager.m_GuidToHash.find(input);
    if (info == nullptr || g == manager.m_GuidToHash.end())
        return false;
    auto system = manager.m_AtlasedSystems.find(input);
    if (system == manager.m_AtlasedSystems.end() || system->second->m_AtlasRecord == nullptr)
        return false;
    Object* o = FindObjectInInstanceIDMap(system->second->m_AtlasRecord->textureIds[slot]);
    Texture2D* atlas = o != nullptr && o->IsDerivedFrom(&TypeStorage::Texture2D) ? static_cast<Texture2D*>(o) : nullptr;
    if (atlas == nullptr || atlas->GetImageData() == nullptr || GetBytesFromTextureFormat(TextureFormat(atlas->GetTextureFormat())) != 4)
        return false;
    const int64_t size = atlas->GetDataWidth();
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || info->atlasOffsetX + int64_t(w) > size ||
        info->atlasOffsetY + int64_t(h) > atlas->GetDataHeight())
        return false;
    const uint32_t* image = reinterpret_cast<const uint32_t*>(atlas->GetImageData()->GetLevelData(0, 0));
    texels.resize(size_t(w) * h);
    Mutex::AutoLock lock(system->second->m_AtlasRecord->lock.mutex);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&texels[size_t(y) * w], image + (info->atlasOffsetY + y) * size + info->atlasOffsetX, size_t(w) * 4);
    return true;
}
} // namespace gidebug_detail

Texture2D* BuildDebugTexture(EnlightenRuntimeManager& manager, const Hash128& input, int32_t type)
{
    namespace d = gidebug_detail;
    const RadiosityData* data = d::FindData(manager, input);
    if (data == nullptr || data->radSystemCore == nullptr)
        return nullptr;
    int32_t w = 0, h = 0;
    std::vector<uint32_t> texels;
    Enlighten::RadSystemCore* core = data->radSystemCore;
    switch (type)
    {
    case kGITextureAlbedo:
    case kGITextureEmissive:
    {
        const uint8_t* source = type == kGITextureAlbedo ? data->albedoTextureData : data->emissiveTextureData;
        if (source == nullptr || !Enlighten::GetAlbedoOutputSize(core, w, h) || w <= 0 || h <= 0)
            return nullptr;
        texels.resize(size_t(w) * h);
        std::memcpy(texels.data(), source, texels.size() * 4);
        break;
    }
    case kGITextureIrradiance:
    case kGITextureDirectionality:
    {
        w = int32_t(core->GetFields().outputWidth);
        h = int32_t(core->GetFields().outputHeight);
        // A chunked terrain's first system shows the whole terrain: its chunks share their edges.
        int32_t chunksX = 0, chunksY = 0;
        LightmapSettings* settings = GetLightmapSettingsPtr();
        if (settings != nullptr && settings->GetEnlightenSceneMapping().GetTerrainChunkCounts(&chunksX, &chunksY, input) &&
            chunksX > 0 && chunksY > 0 && chunksX <= kMaxTextureSide && chunksY <= kMaxTextureSide)
        {
            const int64_t tw = int64_t(chunksX) * (w - 1) + 1, th = int64_t(chunksY) * (h - 1) + 1;
            if (tw > kMaxTextureSide || th > kMaxTextureSide)
                return nullptr;
            w = int32_t(tw);
            h = int32_t(th);
        }
        if (w <= 0 || h <= 0 || !d::ReadAtlasBlock(manager, input, type == kGITextureIrradiance ? 0 : 1, w, h, texels))
            return nullptr;
        break;
    }
    case kGITextureInputWorkspace:
    {
        dynamic_array<GIDebugPoint> points(kMemTempAlloc);
        const int32_t n = Enlighten::GetNumberOfPointsInInputWorkspace(data->inputWorkspace);
        if (n <= 0 || !GetInputWorkspaceDebugPoints(manager, input, points))
            return nullptr;
        w = std::max(1, int32_t(std::sqrt(double(n))));
        h = n / w + 1;
        texels.assign(size_t(w) * h, 0u);
        for (size_t i = 0; i < points.size() && i < texels.size(); ++i)
        {
            const float* c = points[i].colour;
            texels[i] = uint32_t(d::ToByte(c[0])) | uint32_t(d::ToByte(c[1])) << 8 | uint32_t(d::ToByte(c[2])) << 16 |
                        uint32_t(d::ToByte(c[3])) << 24;
        }
        break;
    }
    default:
        return nullptr;
    }
    Texture2D* texture = BuildSystemTexture(w, h, type);
    if (texture == nullptr)
        return nullptr;
    uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    if (GetBytesFromTextureFormat(TextureFormat(texture->GetTextureFormat())) != 4)
    {
        DeleteObject(texture);
        return nullptr;
    }
    // RGB9e5 texels are copied raw; the other kinds are 32-bit colours.
    std::memcpy(pixels, texels.data(), texels.size() * 4);
    texture->UploadTexture();
    return texture;
}

Hash128 GetDebugTextureHash(const EnlightenRuntimeManager& manager, const Hash128& input, int32_t type)
{
    Hash128 hash = input;
    hash.Append(&type, sizeof(type));
    if (type == kGITextureAlbedo || type == kGITextureEmissive)
        hash.Append(&manager.m_AlbedoUploadCount, sizeof(manager.m_AlbedoUploadCount));
    else if (type == kGITextureIrradiance || type == kGITextureDirectionality || type == kGITextureInputWorkspace)
        hash.Append(&manager.m_OutputTextureVersion, sizeof(manager.m_OutputTextureVersion));
    return hash;
}

bool GetInputWorkspaceDebugPoints(EnlightenRuntimeManager& manager, const Hash128& input, dynamic_array<GIDebugPoint>& out)
{
    const RadiosityData* data = gidebug_detail::FindData(manager, input);
    if (manager.m_UpdateManager == nullptr || data == nullptr || data->inputWorkspace == nullptr)
        return false;
    float* lighting = static_cast<float*>(CopyInputLightingBuffer(manager.m_UpdateManager, Geo::GeoGuid{input.hashData.u64[0], input.hashData.u64[1]}));
    const int32_t n = Enlighten::GetNumberOfPointsInInputWorkspace(data->inputWorkspace);
    for (int32_t i = 0; i < n; ++i)
    {
        Enlighten::InputWorkspaceDebugPoint point;
        float colour[3] = {0, 0, 0};
        if (!Enlighten::GetInputWorkspaceDebugPoint(data->inputWorkspace, i, point))
            continue;
        Enlighten::GetInputWorkspaceLitDebugPoint(data->inputWorkspace, lighting, i, point, colour);
        GIDebugPoint record;
        record.flags = 1u << 24;
        record.position[0] = point.position[0];
        record.position[1] = point.position[1];
        record.position[2] = point.position[2];
        record.position[3] = 1.0f;
        record.colour[0] = colour[0];
        record.colour[1] = colour[1];
        record.colour[2] = colour[2];
        record.colour[3] = 1.0f;
        record.normal[0] = point.normal[0];
        record.normal[1] = point.normal[1];
        out.push_back(record);
    }
    if (lighting != nullptr)
        Geo::AlignedFree(lighting, "inputBuffer");
    return true;
}

bool DilateAndDownsample(const uint8_t* image, int32_t width, int32_t height, int32_t downsampleSteps, int32_t dilationPasses,
                         uint8_t* destination, const int32_t* chartGrid)
{
    if (image == nullptr || destination == nullptr || width <= 0 || height <= 0)
        return false;
    const size_t bytes = size_t(width) * height * 4;
    std::vector<uint8_t> a(image, image + bytes), b(bytes, 0);
    if (downsampleSteps < 0 || downsampleSteps > 30)
        return false;
    // The chart grid has the size of the downsampled image.
    const size_t gridWidth = size_t(width) >> downsampleSteps;
    if (chartGrid != nullptr && (gridWidth << downsampleSteps != size_t(width) || (size_t(height) >> downsampleSteps) << downsampleSteps != size_t(height)))
        return false;
    for (int pass = 0; pass < dilationPasses; ++pass)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const size_t i = (size_t(y) * width + x) * 4;
                if (a[i + 3] != 0)
                {
                    std::memcpy(&b[i], &a[i], 4);
                    continue;
                }
                float sumAlpha = 0.0f, sum[3] = {0, 0, 0};
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int32_t nx = x + dx, ny = y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        const size_t j = (size_t(ny) * width + nx) * 4;
                        if (a[j + 3] == 0)
                            continue;
                        if (chartGrid != nullptr && chartGrid[size_t(ny >> downsampleSteps) * gridWidth + size_t(nx >> downsampleSteps)] !=
                                                        chartGrid[size_t(y >> downsampleSteps) * gridWidth + size_t(x >> downsampleSteps)])
                            continue;
                        const float alpha = a[j + 3] / 255.0f;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += alpha * (a[j + c] / 255.0f);
                        sumAlpha += alpha;
                        ++n;
                    }
                if (n == 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    b[i + c] = uint8_t(sum[c] / sumAlpha * 255.0f);
                b[i + 3] = uint8_t(sumAlpha / float(n) * 255.0f);
            }
        a.swap(b);
    }
    int32_t w = width, h = height;
    for (int step = 0; step < downsampleSteps; ++step)
    {
        if ((w & 1) != 0 || (h & 1) != 0)
            return false;
        const int32_t hw = w / 2, hh = h / 2;
        for (int32_t y = 0; y < hh; ++y)
            for (int32_t x = 0; x < hw; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const uint32_t s = a[((size_t(2 * y) * w) + 2 * x) * 4 + c] + a[((size_t(2 * y) * w) + 2 * x + 1) * 4 + c] +
                                       a[((size_t(2 * y + 1) * w) + 2 * x) * 4 + c] + a[((size_t(2 * y + 1) * w) + 2 * x + 1) * 4 + c];
                    a[(size_t(y) * hw + x) * 4 + c] = uint8_t(s / 4);
                }
        w = hw;
        h = hh;
    }
    std::memcpy(destination, a.data(), size_t(w) * h * 4);
    return true;
}
