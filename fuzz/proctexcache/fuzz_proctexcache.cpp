// Cache files of generated images are read back from disk, where they may be truncated or
// altered: any bytes must be refused or read without a crash or an out-of-bounds access, and a
// file that is read must hold exactly the pixels its header's image needs.
#include <unistd.h>
#include <cstdarg>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/MipMap.h"

namespace
{
bool QuietConsole(int, const char*, va_list)
{
    return false;
}

const std::string& InputPath()
{
    // In the run's working folder: a run never leaves files outside its own folder.
    static const std::string path =
        (std::filesystem::current_path() / ("quarn-fuzz-proctexcache-" + std::to_string(getpid()) + ".cache")).string();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        started = true;
        SetConsoleHook(&QuietConsole);
    }
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;
    ProceduralMaterialData record;
    record.m_LoadingBehavior = 4;
    ProceduralTextureDesc desc;
    desc.textureID = 7;
    desc.substanceTextureUID = uint64_t(40) << 32;
    std::map<int32_t, SubstanceOutputImage> outputs;
    if (record.ReadCacheFile(core::string(InputPath().c_str()), outputs, desc))
    {
        SubstanceOutputImage& image = outputs[7];
        const int32_t levels = image.mipmapCount != 0 ? image.mipmapCount
                                                      : int32_t(ComputeMipLevelCount(image.width, image.height, 1));
        const uint64_t bytes = ComputeMipChainSize(image.width, image.height,
                                                   ProceduralTexture::EngineFormatFromKit(image.pixelFormat), levels);
        // Every byte the upload would read is there.
        volatile uint8_t sum = 0;
        const uint8_t* pixels = static_cast<const uint8_t*>(image.buffer);
        for (uint64_t i = 0; i < bytes; ++i)
            sum = uint8_t(sum + pixels[i]);
        (void)sum;
    }
    for (auto& entry : outputs)
        SubstanceSystem::OnFree(entry.second.buffer);
    std::remove(InputPath().c_str());
    return 0;
}
