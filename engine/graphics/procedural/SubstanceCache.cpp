// Cache files of generated images: one folder per material (named by its hash bytes) in the
// asset-bundle cache, one "%u.cache" file per output (a 20-byte header, then one LZ4 block),
// listed in the folder's "__info". Files are checked against the image they must describe
// before use; a bad one is deleted and its output computed again.
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Lz4Compression.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/MipMap.h"
#include "platform/pal/FileAttributes.h"

namespace substancecache_detail
{
const uint32_t kMagic = 0xF0000D01u;
const size_t kHeaderBytes = 20;

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The bytes ApplyOutput uploads for an image of this size, mip byte and kit format.
uint64_t MipChainBytes(uint32_t width, uint32_t height, uint8_t mipmapCount, uint8_t pixelFormat)
{
    if (width == 0 || height == 0)
        return 0;
    const int32_t levels = mipmapCount != 0 ? mipmapCount : int32_t(ComputeMipLevelCount(width, height, 1));
    return ComputeMipChainSize(int32_t(width), int32_t(height), ProceduralTexture::EngineFormatFromKit(pixelFormat), levels);
}

void RemovePath(dynamic_array<core::string>& list, const core::string& path)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == path)
        {
            list.erase(list.begin() + i);
            return;
        }
}

int64_t FileLength(const core::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// "__info" lists the files by their names in the folder: the cache's index parser takes plain
// relative names only.
core::string FileName(const ProceduralTextureDesc& desc)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%u.cache", PackageIdentifier(desc));
    return core::string(name);
}

::CacheFolder* CurrentCache()
{
    return GetAssetBundleCache().GetCurrentCache();
}

void FreeImage(SubstanceOutputImage& image)
{
    if (image.buffer != nullptr)
        SubstanceSystem::OnFree(image.buffer);
    image.buffer = nullptr;
}
} // namespace substancecache_detail

core::string ProceduralMaterialData::CacheFolder() const
{
    namespace d = substancecache_detail;
    ::CacheFolder* cache = d::CurrentCache();
    if (cache == nullptr)
        return core::string();
    core::string name;
    char digits[8];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(digits, sizeof(digits), "%u", unsigned(m_Hash.hashData.bytes[i]));
        name += digits;
    }
    return cache->GetItemPath(name.c_str(), true);
}

bool ProceduralMaterialData::ReadCacheFile(const core::string& path, std::map<int32_t, SubstanceOutputImage>& jobOutputs,
                                           const ProceduralTextureDesc& desc)
{
    namespace d = substancecache_detail;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    uint8_t header[d::kHeaderBytes];
    bool valid = length >= long(d::kHeaderBytes) && std::fread(header, 1, sizeof(header), f) == sizeof(header);
    uint32_t compressed = 0, uncompressed = 0;
    if (valid)
    {
        compressed = d::ReadU32(header + 12);
        uncompressed = d::ReadU32(header + 16);
        valid = d::ReadU32(header) == d::kMagic && uint64_t(length) == uint64_t(compressed) + d::kHeaderBytes;
    }
    SubstanceOutputImage image{};
    bool readable = false;
    if (valid)
    {
        image.width = uint16_t(header[4] | (header[5] << 8));
        image.height = uint16_t(header[6] | (header[7] << 8));
        image.pixelFormat = header[8];
        image.channelsOrder = header[9];
        image.mipmapCount = header[10];
        image.reserved = header[11];
        // The pixels must be exactly what the upload reads for the header's image.
        const uint64_t expected = d::MipChainBytes(image.width, image.height, image.mipmapCount, image.pixelFormat);
        // An LZ4 block expands at most about 255 times: a larger U cannot be met by the file.
        if (compressed != 0 && uncompressed != 0 && expected == uncompressed &&
            uint64_t(uncompressed) <= uint64_t(compressed) * 255u + 64u)
        {
            uint8_t* packed = static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, compressed, 16));
            if (packed != nullptr && std::fread(packed, 1, compressed, f) == compressed)
            {
                image.buffer = SubstanceSystem::OnMalloc(uncompressed, 16);
                if (image.buffer != nullptr)
                {
                    Lz4Decompressor lz4;
                    size_t sourceSize = compressed, produced = uncompressed;
                    readable = lz4.Decompress(packed, &sourceSize, image.buffer, &produced) && produced == uncompressed;
                }
            }
            if (packed != nullptr)
                QUARN_FREE(kMemTempAlloc, packed);
        }
    }
    std::fclose(f);
    if (!(valid && readable))
    {
        d::FreeImage(image);
        return false;
    }
    SubstanceOutputImage& entry = jobOutputs[desc.textureID];
    d::FreeImage(entry);
    entry = image;
    return true;
}

bool ProceduralMaterialData::ReadCache(std::map<int32_t, SubstanceOutputImage>& jobOutputs, std::set<uint32_t>& outputsRead)
{
    namespace d = substancecache_detail;
    if (!UsesCache())
        return false;
    const core::string folder = CacheFolder();
    if (folder.empty())
        return false;
    dynamic_array<core::string> files(kMemTempAlloc);
    if (!ReadItemInfo(folder.c_str(), nullptr, &files) || files.empty())
        return false;
    std::map<int32_t, SubstanceOutputImage> local;
    bool all = true;
    for (const ProceduralTextureDesc& desc : textures)
    {
        if (desc.textureID == 0)
            continue;
        const core::string name = d::FileName(desc);
        const core::string path = AppendPathName(folder, name);
        if (ReadCacheFile(path, local, desc))
            outputsRead.insert(PackageIdentifier(desc));
        else
        {
            DeleteFileOrDirectory(path);
            d::RemovePath(files, name);
            all = false;
        }
    }
    for (std::pair<const int32_t, SubstanceOutputImage>& entry : local)
    {
        SubstanceOutputImage& target = jobOutputs[entry.first];
        d::FreeImage(target);
        target = entry.second;
    }
    if (files.empty())
    {
        DeleteFileOrDirectory(folder);
        return false;
    }
    const int64_t now = GetCacheCurrentTime();
    WriteItemInfo(folder.c_str(), files, now);
    if (::CacheFolder* cache = d::CurrentCache())
        cache->TouchItem(folder.c_str(), now);
    return all;
}

bool ProceduralMaterialData::WriteCacheFile(const core::string& path, const ProceduralTextureDesc& desc,
                                            const SubstanceOutputImage& image)
{
    namespace d = substancecache_detail;
    if (d::FileLength(path) >= 0 &&
        (desc.uploadState == kProceduralUploadBaked || desc.uploadState == kProceduralUploadGenerated))
        return true;
    // The bytes the upload reads, in the image's own format (the kit's images are what is uploaded).
    const uint64_t bytes = d::MipChainBytes(image.width, image.height, image.mipmapCount, image.pixelFormat);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = false;
    Lz4Compressor lz4;
    const size_t bound = lz4.GetMaxCompressedSize(size_t(bytes));
    uint8_t* packed = bytes != 0 && image.buffer != nullptr ? static_cast<uint8_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, bound, 16))
                                                           : nullptr;
    if (bytes != 0 && image.buffer != nullptr && packed == nullptr)
        ErrorStringMsg("Could not allocate %d bytes for cache data compression", int(bound));
    else
    {
        size_t compressed = bound;
        if (packed == nullptr || !lz4.Compress(image.buffer, size_t(bytes), packed, &compressed))
        {
            if (packed != nullptr)
                ErrorString("LZ4 compression failure during cache data compression");
            else
                ErrorString("Error while writing compressed cache data");
        }
        else if (d::CurrentCache() == nullptr || d::CurrentCache()->MakeSpace(int64_t(compressed) + int64_t(d::kHeaderBytes)))
        {
            uint8_t header[d::kHeaderBytes];
            d::WriteU32(header, d::kMagic);
            header[4] = uint8_t(image.width);
            header[5] = uint8_t(image.width >> 8);
            header[6] = uint8_t(image.height);
            header[7] = uint8_t(image.height >> 8);
            header[8] = image.pixelFormat;
            header[9] = image.channelsOrder;
            header[10] = image.mipmapCount;
            header[11] = image.reserved;
            d::WriteU32(header + 12, uint32_t(compressed));
            d::WriteU32(header + 16, uint32_t(bytes));
            ok = compressed != 0 && std::fwrite(header, 1, sizeof(header), f) == sizeof(header) &&
                 std::fwrite(packed, 1, compressed, f) == compressed;
            if (!ok)
                ErrorString("Error while writing compressed cache data");
        }
    }
    if (packed != nullptr)
        QUARN_FREE(kMemTempAlloc, packed);
    if (std::fclose(f) != 0)
        ok = false;
    pal::GetFileAttributes().SetBackupMark(path.c_str());
    return ok;
}

void ProceduralMaterialData::WriteCache(const std::map<int32_t, SubstanceOutputImage>& jobOutputs,
                                        const std::set<uint32_t>& outputsRead)
{
    namespace d = substancecache_detail;
    if (!UsesCache() || (m_Flags & kProceduralFlagCacheWritten) != 0)
        return;
    const core::string folder = CacheFolder();
    if (folder.empty())
        return;
    dynamic_array<core::string> files(kMemTempAlloc);
    ReadItemInfo(folder.c_str(), nullptr, &files);
    for (const std::pair<const int32_t, SubstanceOutputImage>& entry : jobOutputs)
    {
        const ProceduralTextureDesc* desc = nullptr;
        for (const ProceduralTextureDesc& candidate : textures)
            if (candidate.textureID == entry.first)
            {
                desc = &candidate;
                break;
            }
        if (desc == nullptr || outputsRead.count(PackageIdentifier(*desc)) != 0)
            continue;
        const core::string name = d::FileName(*desc);
        const core::string path = AppendPathName(folder, name);
        if (WriteCacheFile(path, *desc, entry.second))
        {
            bool listed = false;
            for (const core::string& f : files)
                listed = listed || f == name;
            if (!listed)
                files.push_back(name);
        }
        else
        {
            DeleteFileOrDirectory(path);
            d::RemovePath(files, name);
        }
    }
    if (files.empty())
    {
        DeleteFileOrDirectory(folder);
        return;
    }
    if (::CacheFolder* cache = d::CurrentCache())
        for (const core::string& f : files)
        {
            const core::string path = AppendPathName(folder, f);
            const int64_t length = d::FileLength(path);
            cache->AddItem(path.c_str(), length > 0 ? length : 0);
        }
    WriteItemInfo(folder.c_str(), files, GetCacheCurrentTime());
    m_Flags |= kProceduralFlagCacheWritten;
}
