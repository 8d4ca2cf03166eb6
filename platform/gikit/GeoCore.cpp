#include "platform/gikit/GeoCore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Geo
{
void* AnsiAllocator::Allocate(size_t size, size_t alignment, const char*)
{
    if (size == 0)
        return nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size) != 0)
        return nullptr;
    return p;
}

void AnsiAllocator::Free(void* ptr, const char*)
{
    std::free(ptr);
}

namespace detail
{
AnsiAllocator g_FallbackAllocator;
std::atomic<IGeoAllocator*> g_Allocator{nullptr};
} // namespace detail

void SetAllocator(IGeoAllocator* allocator)
{
    detail::g_Allocator.store(allocator, std::memory_order_release);
}

IGeoAllocator* GetAllocator()
{
    IGeoAllocator* a = detail::g_Allocator.load(std::memory_order_acquire);
    return a != nullptr ? a : &detail::g_FallbackAllocator;
}

void* AlignedMalloc(size_t size, size_t alignment, const char* annotation)
{
    if (size == 0)
        return nullptr;
    return GetAllocator()->Allocate(size, alignment, annotation);
}

void AlignedFree(void* ptr, const char* annotation)
{
    if (ptr != nullptr)
        GetAllocator()->Free(ptr, annotation);
}

MemoryStream::MemoryStream(const void* data, uint64_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size)
{
}

MemoryStream::~MemoryStream()
{
    AlignedFree(m_Owned, "MemoryStream");
}

uint64_t MemoryStream::Read(void* destination, uint64_t size, uint64_t count)
{
    uint64_t n = size * count;
    if (n == 0 || (count != 0 && n / count != size))
        return 0;
    if (m_Position > m_Size || n > m_Size - m_Position)
    {
        m_Ok = false;
        return 0;
    }
    std::memcpy(destination, m_Data + m_Position, n);
    m_Position += n;
    return count;
}

bool MemoryStream::Seek(uint64_t position)
{
    m_Position = position;
    return true;
}

uint64_t MemoryStream::Write(const void* source, uint64_t size, uint64_t count)
{
    uint64_t n = size * count;
    if (n == 0)
        return 0;
    if (m_Data != nullptr && m_Owned == nullptr)
    {
        m_Ok = false; // a read-only view
        return 0;
    }
    if (m_Position + n > m_Capacity)
    {
        uint64_t capacity = m_Capacity < 256 ? 256 : m_Capacity;
        while (capacity < m_Position + n)
            capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(AlignedMalloc(capacity, 16, "MemoryStream"));
        if (grown == nullptr)
        {
            m_Ok = false;
            return 0;
        }
        std::memset(grown, 0, capacity);
        if (m_Owned != nullptr)
            std::memcpy(grown, m_Owned, m_Size);
        AlignedFree(m_Owned, "MemoryStream");
        m_Owned = grown;
        m_Data = grown;
        m_Capacity = capacity;
    }
    std::memcpy(m_Owned + m_Position, source, n);
    m_Position += n;
    if (m_Position > m_Size)
        m_Size = m_Position;
    return count;
}

GeoRGBXTexture* GeoRGBXTexture::Create()
{
    void* p = AlignedMalloc(sizeof(GeoRGBXTexture), 16, "GeoRGBXTexture");
    return p == nullptr ? nullptr : new (p) GeoRGBXTexture();
}

GeoRGBXTexture::~GeoRGBXTexture()
{
    AlignedFree(m_Texels, "GeoRGBXTexture texels");
}

void GeoRGBXTexture::Release()
{
    this->~GeoRGBXTexture();
    AlignedFree(this, "GeoRGBXTexture");
}

bool GeoRGBXTexture::Resize(uint32_t width, uint32_t height)
{
    uint64_t count = uint64_t(width) * height;
    uint32_t* texels = nullptr;
    if (count != 0)
    {
        texels = static_cast<uint32_t*>(AlignedMalloc(count * 4, 16, "GeoRGBXTexture texels"));
        if (texels == nullptr)
            return false;
        std::memset(texels, 0, count * 4);
    }
    AlignedFree(m_Texels, "GeoRGBXTexture texels");
    m_Texels = texels;
    m_Width = width;
    m_Height = height;
    return true;
}

bool GeoRGBXTexture::Read(IGeoInputStream& stream)
{
    uint32_t size[2];
    if (stream.Read(size, 4, 2) != 2)
        return false;
    uint64_t bytes = uint64_t(size[0]) * size[1] * 4;
    if (bytes > stream.Remaining() || !Resize(size[0], size[1]))
        return false;
    if (bytes != 0 && stream.Read(m_Texels, 4, bytes / 4) != bytes / 4)
        return false;
    return stream.IsOk();
}

bool GeoRGBXTexture::Write(IGeoStream& stream) const
{
    uint32_t size[2] = {m_Width, m_Height};
    if (stream.Write(size, 4, 2) != 2)
        return false;
    uint64_t count = uint64_t(m_Width) * m_Height;
    return count == 0 || stream.Write(m_Texels, 4, count) == count;
}
} // namespace Geo

namespace Enlighten
{
namespace detail
{
std::atomic<LogDispatcher::Handler> g_LogHandler{nullptr};
std::atomic<void*> g_LogUserData{nullptr};
} // namespace detail

void LogDispatcher::SetHandler(Handler handler, void* userData)
{
    detail::g_LogUserData.store(userData, std::memory_order_relaxed);
    detail::g_LogHandler.store(handler, std::memory_order_release);
}

void LogDispatcher::Dispatch(uint32_t type, const char* message)
{
    Handler h = detail::g_LogHandler.load(std::memory_order_acquire);
    if (h != nullptr)
        h(type, message, detail::g_LogUserData.load(std::memory_order_relaxed));
}
} // namespace Enlighten
