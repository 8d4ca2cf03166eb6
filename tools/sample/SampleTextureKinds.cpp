#include "tools/sample/SampleTextureKinds.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"

namespace sampletexturekinds_detail
{
template <typename T>
T* Make(long long localID, const char* name)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = pm.GetInstanceIDFromPathAndLocalID(samplecontent::kSampleSkyFile, localID);
    Object* o = Object::Produce(T::GetTypeStatic(), id, kMemBaseObject, 0);
    if (o == nullptr)
        return nullptr;
    o->Reset();
    o->SetName(name);
    return static_cast<T*>(o);
}
} // namespace sampletexturekinds_detail

namespace samplecontent
{
void SampleSkyTexel(int32_t face, int32_t x, int32_t y, uint8_t out[4])
{
    // Faces differ in hue; +Y (face 2) is the bright zenith, -Y (face 3) the dark ground.
    const uint8_t base = face == 2 ? 230 : (face == 3 ? 40 : 140);
    out[0] = uint8_t(base / 2 + face * 10);
    out[1] = uint8_t(base / 2 + x * 4);
    out[2] = uint8_t(base - y * 4 + 20);
    out[3] = 255;
}

void SampleArrayTexel(int32_t slice, int32_t x, int32_t y, uint8_t out[4])
{
    out[0] = uint8_t(x * 16);
    out[1] = uint8_t(y * 16);
    out[2] = uint8_t(40 + slice * 60);
    out[3] = 255;
}

bool WriteSampleTextureKinds(const std::string& dataFolder)
{
    namespace d = sampletexturekinds_detail;
    const int32_t size = kSampleSkySize;
    Cubemap* sky = d::Make<Cubemap>(kSampleSkyCubemap, "SampleSky");
    Texture2DArray* array = d::Make<Texture2DArray>(kSampleStreamedArray, "SampleStreamedArray");
    bool ok = sky != nullptr && array != nullptr && sky->InitFaces(size, size, kTexFormatRGBA32, 0, 6, 1);
    std::vector<uint8_t> stream;
    if (ok)
    {
        // The array's slices are made here and kept in the stream file only: its record holds
        // the sizes and the stream range, not the pixels.
        const size_t slice = size_t(size) * size * 4;
        stream.resize(slice * kSampleArraySlices);
        for (int32_t s = 0; s < kSampleArraySlices; ++s)
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    SampleArrayTexel(s, x, y, &stream[s * slice + (size_t(y) * size + x) * 4]);
        TextureImageData* faces = sky->GetImageData();
        for (int32_t f = 0; f < 6; ++f)
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    SampleSkyTexel(f, x, y, faces->GetLevelData(f, 0) + (size_t(y) * size + x) * 4);
        GLTextureSettings& skySettings = sky->GetSettingsForWrite();
        skySettings.m_WrapU = skySettings.m_WrapV = skySettings.m_WrapW = 1;
        // Sampling devices without arrays still write the array record: the stored form does not
        // depend on the device.
        array->GetSettingsForWrite().m_FilterMode = 0;
        array->SetIsReadable(false);
        array->SetStoredLayout(size, size, kSampleArraySlices, kTexFormatRGBA32, uint64_t(slice));
        StreamingInfo& info = array->GetStreamDataForWrite();
        info.offset = 0;
        info.size = uint32_t(stream.size());
        info.path = kSampleSkyStreamFile;
    }
    if (!ok)
        WriteLogEntry("The sample sky and texture array cannot be made", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleSkyFile);
        writer.AddObject(kSampleSkyCubemap, *sky);
        writer.AddObject(kSampleStreamedArray, *array);
        const std::string folder = dataFolder.empty() || dataFolder.back() == '/' ? dataFolder : dataFolder + "/";
        ok = writer.WriteToFile((folder + kSampleSkyFile).c_str());
        if (ok)
        {
            FILE* f = std::fopen((folder + kSampleSkyStreamFile).c_str(), "wb");
            ok = f != nullptr && std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
            if (f != nullptr)
                ok = std::fclose(f) == 0 && ok;
        }
        if (!ok)
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Writing %s%s failed", folder.c_str(),
                                kSampleSkyFile);
    }
    if (sky != nullptr)
        DeleteObject(sky);
    if (array != nullptr)
        DeleteObject(array);
    GetPersistentManager().UnloadStream(kSampleSkyFile);
    return ok;
}
} // namespace samplecontent
