#include "engine/lighting/gi/GIDataFiles.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "platform/gikit/GiData.h"

core::string MakeGIDataFileName(const Hash128& hash, const core::string& extension)
{
    core::string digits = Hash128ToString(hash);
    core::string name = digits.substr(0, 2);
    name += "/";
    name += digits;
    name += ".";
    name += extension;
    return name;
}

namespace gidatafiles
{
// Paths the file systems take as they are: absolute ones and those of a mounted scheme.
bool IsOwnFileSystemPath(const core::string& path)
{
    return (!path.empty() && path[0] == '/') || path.find(":/") != core::string::npos;
}

bool OpenJoined(FileAccessor& accessor, const core::string& folder, const core::string& relativeName)
{
    core::string path = AppendPathName(folder, relativeName);
    if (!IsOwnFileSystemPath(folder))
        path = ResolvePath(path);
    return accessor.Open(path.c_str(), 0, 3);
}
} // namespace gidatafiles

core::string GetGIArchiveFallbackFolder(const core::string& folder)
{
    if (std::strncmp(folder.c_str(), "archive:/", 9) != 0)
        return core::string();
    return AppendPathName(DeleteLastPathNameComponent(DeleteLastPathNameComponent(folder)), "Lightmaps");
}

bool OpenGIDataFile(FileAccessor& accessor, const core::string& folder, const core::string& relativeName, bool quiet)
{
    if (gidatafiles::OpenJoined(accessor, folder, relativeName))
        return true;
    core::string lightmaps = GetGIArchiveFallbackFolder(folder);
    if (!lightmaps.empty() && gidatafiles::OpenJoined(accessor, lightmaps, relativeName))
        return true;
    if (!quiet)
        ErrorStringMsg("Failed opening GI file: '%s'.\n", relativeName.c_str());
    return false;
}

const char* GetKitDataFormatName(int32_t index)
{
    static const char* const kNames[6] = {"ref", "sse", "nil", "nil", "nil", "neo"};
    if (index == -1)
        return "neo";
    if (index < 0 || index > 5)
        return "nil";
    return kNames[index];
}

const char* GetObjectDataFormatName(const Enlighten::KitDataObject* object)
{
    if (object == nullptr)
        return "ref";
    uint16_t format = object->GetFormat();
    return GetKitDataFormatName(format == 0xFFFF ? -1 : int32_t(format));
}

TexelGrid* CreateTexelGrid(int32_t width, int32_t height)
{
    TexelGrid* grid = QUARN_NEW(TexelGrid, kMemGI)();
    grid->width = width;
    grid->height = height;
    int64_t count = int64_t(width) * int64_t(height);
    if (width > 0 && height > 0)
        grid->values = static_cast<int32_t*>(QUARN_MALLOC_ALIGNED(kMemGI, size_t(count) * 4, 16));
    return grid;
}

void DestroyTexelGrid(TexelGrid* grid)
{
    if (grid == nullptr)
        return;
    if (grid->values != nullptr)
        QUARN_FREE(kMemGI, grid->values);
    QUARN_DELETE(grid, kMemGI);
}

bool ReadTexelGrid(TexelGrid& grid, Geo::IGeoInputStream& stream)
{
    int32_t size[2];
    if (stream.Read(&size[0], 4, 1) != 1 || stream.Read(&size[1], 4, 1) != 1)
        return false;
    // The size in 64 bits: a large grid must not wrap into a small allocation.
    if (size[0] < 0 || size[1] < 0)
        return false;
    uint64_t count = uint64_t(size[0]) * uint64_t(size[1]);
    if (count == 0)
        return true;
    if (count * 4 > stream.Remaining())
        return false;
    if (grid.values != nullptr)
        QUARN_FREE(kMemGI, grid.values);
    grid.values = static_cast<int32_t*>(QUARN_MALLOC_ALIGNED(kMemGI, count * 4, 16));
    grid.width = size[0];
    grid.height = size[1];
    return stream.Read(grid.values, 4, count) == count;
}

ProbeSetPositions::ProbeSetPositions() : positions(kMemDynamicArray) {}

ProbeSetPositions* CreateProbeSetPositions()
{
    void* memory = Geo::AlignedMalloc(sizeof(ProbeSetPositions), 16, "ProbeSetPositions");
    return memory == nullptr ? nullptr : new (memory) ProbeSetPositions();
}

void ReleaseProbeSetPositions(ProbeSetPositions* positions)
{
    Geo::GeoDelete(positions, "ProbeSetPositions");
}

ProbeSetPositions* ReadProbeSetPositions(Geo::IGeoInputStream& stream)
{
    ProbeSetPositions* out = CreateProbeSetPositions();
    if (out == nullptr)
        return nullptr;
    uint32_t count = 0;
    bool ok = stream.Read(&count, 4, 1) == 1;
    if (ok && count != 0)
    {
        ok = uint64_t(count) * sizeof(ProbePosition) <= stream.Remaining();
        if (ok)
        {
            out->positions.reserve(count);
            out->positions.resize_uninitialized(count);
            ok = stream.Read(out->positions.data(), sizeof(ProbePosition), count) == count;
        }
    }
    if (!ok)
    {
        ReleaseProbeSetPositions(out);
        return nullptr;
    }
    return out;
}

uint64_t QuarnGeoStream::Remaining()
{
    uint64_t size = m_Accessor->Size();
    return m_Position < size ? size - m_Position : 0;
}

uint64_t QuarnGeoStream::Read(void* destination, uint64_t size, uint64_t count)
{
    uint64_t n = size * count;
    if (n == 0 || n / count != size)
        return 0;
    bool inWindow = m_Position >= m_WindowStart && m_Position - m_WindowStart <= m_WindowLength &&
                    n <= m_WindowLength - (m_Position - m_WindowStart);
    if (!inWindow)
    {
        uint64_t b = m_Position & ~(kWindowSize - 1);
        if (m_Position + n <= b + kWindowSize)
        {
            uint64_t got = 0;
            if (!m_Accessor->ReadAt(b, kWindowSize, m_Window, &got))
            {
                m_WindowLength = 0;
                m_Ok = false;
                return 0;
            }
            m_WindowStart = b;
            m_WindowLength = got;
            inWindow = m_Position - b <= got && n <= got - (m_Position - b);
        }
    }
    if (inWindow)
    {
        std::memcpy(destination, m_Window + (m_Position - m_WindowStart), n);
        m_Position += n;
        return count;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < n)
    {
        uint64_t chunk = n - done < kDirectChunk ? n - done : kDirectChunk;
        uint64_t got = 0;
        if (!m_Accessor->ReadAt(m_Position, chunk, out + done, &got) || got == 0)
        {
            m_Ok = false;
            return 0;
        }
        done += got;
        m_Position += got;
    }
    m_Direct = true;
    return count;
}

uint64_t QuarnGeoStream::Write(const void* source, uint64_t size, uint64_t count)
{
    uint64_t n = size * count;
    if (n == 0)
        return 0;
    uint64_t windowEnd = m_WindowStart + m_WindowLength;
    if (m_Position < m_WindowStart || m_Position + n > m_WindowStart + kWindowSize || m_Position > windowEnd)
    {
        if (m_WindowLength != 0)
        {
            uint64_t put = 0;
            if (!m_Accessor->WriteAt(m_WindowStart, m_WindowLength, m_Window, &put) || put != m_WindowLength)
            {
                m_Ok = false;
                return 0;
            }
        }
        m_WindowLength = 0;
        m_WindowStart = m_Position;
    }
    windowEnd = m_WindowStart + m_WindowLength;
    if (m_Position + n <= m_WindowStart + kWindowSize && m_Position <= windowEnd)
    {
        std::memcpy(m_Window + (m_Position - m_WindowStart), source, n);
        if (m_Position + n > windowEnd)
            m_WindowLength = m_Position + n - m_WindowStart;
        m_Position += n;
        return count;
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < n)
    {
        uint64_t chunk = n - done < kDirectChunk ? n - done : kDirectChunk;
        uint64_t put = 0;
        if (!m_Accessor->WriteAt(m_Position, chunk, in + done, &put) || put == 0)
        {
            m_Ok = false;
            return 0;
        }
        done += put;
        m_Position += put;
    }
    return count;
}
