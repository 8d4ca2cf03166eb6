#include "tools/sample/SampleTextures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"

namespace sampletextures_detail
{
// ETC2 RGBA8 block: an EAC alpha block (base alpha, multiplier 0) then a differential-mode
// colour block of one colour (zero deltas, table 0, every index 0), both big-endian.
void MakeETC2Block(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t out[16])
{
    out[0] = a;
    std::memset(out + 1, 0, 7);
    const uint32_t r5 = r >> 3, g5 = g >> 3, b5 = b >> 3;
    const uint32_t high = (r5 << 27) | (g5 << 19) | (b5 << 11) | (1u << 1);
    out[8] = uint8_t(high >> 24);
    out[9] = uint8_t(high >> 16);
    out[10] = uint8_t(high >> 8);
    out[11] = uint8_t(high);
    std::memset(out + 12, 0, 4);
}

// Fills every level of an uncompressed texture with the sample pattern.
void FillPattern(Texture2D& texture, long long localID)
{
    TextureImageData* data = texture.GetImageData();
    const int32_t bpp = GetBytesFromTextureFormat(data->format);
    for (int32_t m = 0; m < data->mipCount; ++m)
    {
        uint8_t* level = data->GetLevelData(0, m);
        const int32_t w = std::max(1, data->width >> m), h = std::max(1, data->height >> m);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                uint8_t texel[4];
                samplecontent::SampleTexel(localID, m, x, y, texel);
                std::memcpy(level + (size_t(y) * w + x) * bpp, texel, size_t(bpp));
            }
    }
}

Texture2D* Make(long long localID, const char* name)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = pm.GetInstanceIDFromPathAndLocalID(samplecontent::kSampleTexturesFile, localID);
    Object* o = Object::Produce(&TypeStorage::Texture2D, id, kMemBaseObject, 0);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    o->SetName(name);
    return static_cast<Texture2D*>(o);
}
} // namespace sampletextures_detail

namespace samplecontent
{
void SampleTexel(long long localID, int32_t mip, int32_t x, int32_t y, uint8_t out[4])
{
    // Distinct per level, so a level skipped on upload shows in the drawn pixels.
    out[0] = uint8_t(x * 15 + mip * 40);
    out[1] = uint8_t(y * 15);
    out[2] = uint8_t(localID == kSampleTextureRGB24 ? 200 - (x + y) * 5 : 60 * mip + 20);
    out[3] = uint8_t(localID == kSampleTextureStreamed ? 128 + x * 8 : 255);
}

bool WriteSampleTextures(const std::string& dataFolder)
{
    namespace d = sampletextures_detail;
    const int32_t size = kSampleTextureSize;
    std::vector<Texture2D*> made;
    bool ok = true;
    Texture2D* rgba = d::Make(kSampleTextureRGBA32, "SampleRGBA32");
    Texture2D* rgb = d::Make(kSampleTextureRGB24, "SampleRGB24");
    Texture2D* etc = d::Make(kSampleTextureETC2, "SampleETC2");
    Texture2D* streamed = d::Make(kSampleTextureStreamed, "SampleStreamed");
    for (Texture2D* t : {rgba, rgb, etc, streamed})
        if (t != nullptr)
            made.push_back(t);
    ok = made.size() == 4 && rgba->InitTexture(size, size, kTexFormatRGBA32, kTextureCreateMipMaps, 1, -1, 0) &&
         rgb->InitTexture(size, size, kTexFormatRGB24, 0, 1, -1, 0) && etc->InitTexture(size, size, 47, 0, 1, -1, 0) &&
         streamed->InitTexture(size, size, kTexFormatRGBA32, 0, 1, -1, 0);
    if (!ok)
        WriteLogEntry("The sample textures cannot be made", 0, __FILE__, __LINE__, kLogModeError, 0);
    std::vector<uint8_t> stream;
    if (ok)
    {
        d::FillPattern(*rgba, kSampleTextureRGBA32);
        d::FillPattern(*rgb, kSampleTextureRGB24);
        d::FillPattern(*streamed, kSampleTextureStreamed);
        // Point sampling: the drawn pixels are the texels themselves.
        for (Texture2D* t : made)
            t->GetSettingsForWrite().m_FilterMode = 0;
        uint8_t* blocks = etc->GetImageData()->pixels;
        for (int32_t by = 0; by < size / 4; ++by)
            for (int32_t bx = 0; bx < size / 4; ++bx)
                d::MakeETC2Block(uint8_t(bx * 60 + 10), uint8_t(by * 60 + 10), uint8_t(200 - bx * 20),
                                 uint8_t(255 - by * 40), blocks + (by * (size / 4) + bx) * 16);
        const TextureImageData* pixels = streamed->GetImageData();
        stream.assign(kSampleStreamOffset, 0);
        stream.insert(stream.end(), pixels->pixels, pixels->pixels + pixels->GetDataSize());
        StreamingInfo& info = streamed->GetStreamDataForWrite();
        info.offset = kSampleStreamOffset;
        info.size = uint32_t(pixels->GetDataSize());
        info.path = kSampleTexturesStreamFile;
    }
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleTexturesFile);
        writer.AddObject(kSampleTextureRGBA32, *rgba);
        writer.AddObject(kSampleTextureRGB24, *rgb);
        writer.AddObject(kSampleTextureETC2, *etc);
        writer.AddObject(kSampleTextureStreamed, *streamed);
        const std::string folder = dataFolder.empty() || dataFolder.back() == '/' ? dataFolder : dataFolder + "/";
        ok = writer.WriteToFile((folder + kSampleTexturesFile).c_str());
        if (!ok)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Writing %s%s failed", folder.c_str(),
                                kSampleTexturesFile);
        if (ok)
        {
            FILE* f = std::fopen((folder + kSampleTexturesStreamFile).c_str(), "wb");
            ok = f != nullptr && std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
            if (f != nullptr)
                ok = std::fclose(f) == 0 && ok;
        }
    }
    for (Texture2D* t : made)
        DeleteObject(t);
    GetPersistentManager().UnloadStream(kSampleTexturesFile);
    return ok;
}
} // namespace samplecontent
