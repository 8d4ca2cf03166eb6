#pragma once
// Where GI data files lie and how they are read: file names from data hashes, opening under the
// scene's GI folder (with the archive's "Lightmaps" fallback), the kit's format names, the
// engine's texel grid, the probe position file, and QuarnGeoStream, the kit stream over an
// engine file accessor.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/Hash128.h"
#include "platform/gikit/GeoCore.h"

class FileAccessor;
namespace Enlighten
{
class KitDataObject;
}

// The hash's 32 digits in a folder named by the first two: "3f/3f...digits.ext".
core::string MakeGIDataFileName(const Hash128& hash, const core::string& extension);
// Opens folder/relativeName for reading; for an "archive:/" folder a missing file is looked for
// again under the folder's grandparent's "Lightmaps". Logs unless quiet.
bool OpenGIDataFile(FileAccessor& accessor, const core::string& folder, const core::string& relativeName, bool quiet);
// The fallback folder of an "archive:/" data folder ("archive:/Scene/GI/Town" gives
// "archive:/Scene/Lightmaps"); empty for other folders.
core::string GetGIArchiveFallbackFolder(const core::string& folder);

// "ref", "sse", "nil", "nil", "nil", "neo" by index; above 5 "nil", -1 "neo".
const char* GetKitDataFormatName(int32_t index);
// The name of a loaded object's 16-bit format field; "ref" for a null object.
const char* GetObjectDataFormatName(const Enlighten::KitDataObject* object);

// The engine's grid of 32-bit values per texel (chart ids of the albedo image).
struct TexelGrid
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t* values = nullptr;
};
TexelGrid* CreateTexelGrid(int32_t width, int32_t height);
void DestroyTexelGrid(TexelGrid* grid);
// i32 width, i32 height, then width x height i32 values. An empty grid (a side of 0) reads as
// success and keeps the old values; a negative side, or values the stream cannot hold, fail.
bool ReadTexelGrid(TexelGrid& grid, Geo::IGeoInputStream& stream);

struct ProbePosition
{
    float x, y, z, w;
};
// The probe positions of a probe set ("pos": u32 count, then count x 16 bytes).
struct ProbeSetPositions
{
    ProbeSetPositions();
    dynamic_array<ProbePosition, 16> positions;
};
ProbeSetPositions* CreateProbeSetPositions();
void ReleaseProbeSetPositions(ProbeSetPositions* positions);
// Null when the count or the positions are not all there.
ProbeSetPositions* ReadProbeSetPositions(Geo::IGeoInputStream& stream);

// The kit stream over an open file accessor (not owned, not closed) with one 4096-byte window.
class QuarnGeoStream : public Geo::IGeoStream
{
public:
    static constexpr uint64_t kWindowSize = 4096;
    static constexpr uint64_t kDirectChunk = 536870912; // 512 MiB

    explicit QuarnGeoStream(FileAccessor* accessor) : m_Accessor(accessor) {}
    ~QuarnGeoStream() override = default;

    uint64_t Read(void* destination, uint64_t size, uint64_t count) override;
    uint64_t Tell() override { return m_Position; }
    bool Seek(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsDirect() const override { return m_Direct; }
    bool IsOk() const override { return m_Ok; }
    uint64_t Remaining() override;
    uint64_t Write(const void* source, uint64_t size, uint64_t count) override;

    uint64_t GetWindowStart() const { return m_WindowStart; }
    uint64_t GetWindowLength() const { return m_WindowLength; }

private:
    FileAccessor* m_Accessor;
    bool m_Ok = true;
    bool m_Direct = false;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowLength = 0;
    uint8_t m_Window[kWindowSize];
};
