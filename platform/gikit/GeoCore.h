#pragma once
// The kit's base layer: GUIDs, releasable objects, the allocator entry, the log dispatcher and the
// stream interfaces through which its data readers read.
#include <cstddef>
#include <cstdint>

namespace Geo
{
struct GeoGuid
{
    uint64_t A = 0;
    uint64_t B = 0;

    friend bool operator==(const GeoGuid& a, const GeoGuid& b) { return a.A == b.A && a.B == b.B; }
    friend bool operator!=(const GeoGuid& a, const GeoGuid& b) { return !(a == b); }
    friend bool operator<(const GeoGuid& a, const GeoGuid& b) { return a.A != b.A ? a.A < b.A : a.B < b.B; }
};

class IGeoReleasable
{
public:
    virtual void Release() = 0;

protected:
    virtual ~IGeoReleasable() = default;
};

// The allocation entry of every kit object. The glue installs its own allocator; without one the
// kit falls back to the C library's aligned allocation.
class IGeoAllocator
{
public:
    virtual ~IGeoAllocator() = default;
    virtual void* Allocate(size_t size, size_t alignment, const char* annotation) = 0;
    virtual void Free(void* ptr, const char* annotation) = 0;
};

class AnsiAllocator : public IGeoAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* annotation) override;
    void Free(void* ptr, const char* annotation) override;
};

void SetAllocator(IGeoAllocator* allocator);
IGeoAllocator* GetAllocator();
// Null for a size of 0 or when the allocation fails.
void* AlignedMalloc(size_t size, size_t alignment, const char* annotation);
void AlignedFree(void* ptr, const char* annotation);

template <typename T, typename... Args>
T* GeoNew(const char* annotation, Args&&... args)
{
    void* p = AlignedMalloc(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), annotation);
    return p == nullptr ? nullptr : new (p) T(static_cast<Args&&>(args)...);
}
template <typename T>
void GeoDelete(T* object, const char* annotation)
{
    if (object == nullptr)
        return;
    object->~T();
    AlignedFree(object, annotation);
}

// Read side of a kit stream.
class IGeoInputStream
{
public:
    virtual ~IGeoInputStream() = default;
    // Reads size x count bytes; returns count on success, 0 on failure.
    virtual uint64_t Read(void* destination, uint64_t size, uint64_t count) = 0;
    // Moves the position forward by `bytes` (the kit's skip; streams keep it).
    virtual bool Skip(uint64_t bytes) { return Seek(Tell() + bytes); }
    virtual uint64_t Tell() = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual bool IsDirect() const = 0;
    virtual bool IsOk() const = 0;
    // Bytes left after the position, UINT64_MAX when unknown: the readers refuse a count whose
    // bytes cannot be there before they allocate for it.
    virtual uint64_t Remaining() { return UINT64_MAX; }
};

class IGeoStream : public IGeoInputStream
{
public:
    virtual uint64_t Write(const void* source, uint64_t size, uint64_t count) = 0;
};

// A stream over bytes in memory (the tools' writers, tests and fuzzing). Reads past the end fail
// and clear the ok flag for good.
class MemoryStream : public IGeoStream
{
public:
    MemoryStream() = default;
    MemoryStream(const void* data, uint64_t size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    uint64_t Read(void* destination, uint64_t size, uint64_t count) override;
    uint64_t Tell() override { return m_Position; }
    bool Seek(uint64_t position) override;
    bool IsDirect() const override { return false; }
    bool IsOk() const override { return m_Ok; }
    uint64_t Remaining() override { return m_Position < m_Size ? m_Size - m_Position : 0; }
    uint64_t Write(const void* source, uint64_t size, uint64_t count) override;

    const uint8_t* Data() const { return m_Data; }
    uint64_t Size() const { return m_Size; }

private:
    const uint8_t* m_Data = nullptr;
    uint8_t* m_Owned = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_Capacity = 0;
    uint64_t m_Position = 0;
    bool m_Ok = true;
};

// An RGBX image of 32-bit texels in its own serialised form: u32 width, u32 height, texels.
class GeoRGBXTexture : public IGeoReleasable
{
public:
    static GeoRGBXTexture* Create();
    void Release() override;
    bool Read(IGeoInputStream& stream);
    bool Write(IGeoStream& stream) const;
    bool Resize(uint32_t width, uint32_t height);

    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint32_t* GetTexels() { return m_Texels; }
    const uint32_t* GetTexels() const { return m_Texels; }

private:
    GeoRGBXTexture() = default;
    ~GeoRGBXTexture() override;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t* m_Texels = nullptr;
};

} // namespace Geo

namespace Enlighten
{
enum LogType : uint32_t
{
    kLogInfo = 1,
    kLogWarning = 8,
    kLogError = 16,
};
// The log dispatcher: one handler takes every kit message (the glue forwards them to the engine
// log). Without a handler messages are dropped.
class LogDispatcher
{
public:
    typedef void (*Handler)(uint32_t type, const char* message, void* userData);
    static void SetHandler(Handler handler, void* userData);
    static void Dispatch(uint32_t type, const char* message);
};
} // namespace Enlighten
