#pragma once
// PNG and JPEG decoders over libpng and libjpeg-turbo, fed by a read function (usually a
// memory source), and the PNG encoder. A decoder opens (reads the header), decodes once into
// caller memory in one of a few 32- or 24-bit layouts, top-down or bottom-up, and is
// destroyed. Any library error makes it failed: size 0 x 0, library state released, every
// later call a no-op. The decoders log nothing; callers check IsFailed().
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"


// Delivers up to `count` bytes; fewer means the data has ended.
typedef uint64_t (*ImageReadFunction)(void* context, void* destination, uint64_t count);
// Receives the encoded stream piece by piece.
typedef void (*ImageWriteFunction)(void* output, const void* bytes, size_t count);

struct ImageMemorySource
{
    const uint8_t* pointer = nullptr;
    uint64_t remaining = 0;
};

// Copies min(count, remaining) bytes from an ImageMemorySource and advances it.
uint64_t ReadFromMemory(void* source, void* destination, uint64_t count);

class ImageDecoder
{
public:
    ImageDecoder() = default;
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Stores the read pair and reads the header.
    void Open(void* readContext, ImageReadFunction readFunction);
    // Reads from a memory block (the decoder keeps the source); null data fails with size 0.
    void OpenMemory(const void* data, uint64_t size);
    virtual void ReadHeader() = 0;
    // `destination` holds height rows of `rowBytes`; flip bit 0 stores the file's first row
    // last. Formats: PNG BGRA32, ARGB32, RGBA32; JPEG also RGB24 and BGR24.
    virtual void Decode(void* destination, int32_t rowBytes, int32_t flip, int32_t format) = 0;

    bool IsFailed() const { return m_Failed; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

    // Asks the read function for `count` bytes; the count delivered.
    uint64_t Read(void* destination, uint64_t count) { return m_ReadFunction(m_ReadContext, destination, count); }

protected:
    void MarkFailed()
    {
        m_Failed = true;
        m_Width = 0;
        m_Height = 0;
    }

    bool m_Failed = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    void* m_ReadContext = nullptr;
    ImageReadFunction m_ReadFunction = nullptr;
    ImageMemorySource m_Memory;
};

class PngDecoder : public ImageDecoder
{
public:
    ~PngDecoder() override;
    void ReadHeader() override;
    void Decode(void* destination, int32_t rowBytes, int32_t flip, int32_t format) override;

private:
    void Release();
    void* m_Png = nullptr;  // png_struct
    void* m_Info = nullptr; // png_info
    void* m_Rows = nullptr; // row pointer array while decoding (freed on a library error too)
};

class JpegDecoder : public ImageDecoder
{
public:
    ~JpegDecoder() override;
    void ReadHeader() override;
    void Decode(void* destination, int32_t rowBytes, int32_t flip, int32_t format) override;

private:
    void Release();
    void* m_Decompress = nullptr; // jpeg_decompress_struct
    void* m_Error = nullptr;      // error manager followed by its jump buffer
    void* m_InkRow = nullptr;     // one CMYK row while a CMYK picture decodes (freed on an error too)
};

// 1 on success, 0 on failure (a partial stream may have been written). channels 3: RGB,
// anything else RGBA; rows are written from the last in memory to the first.
int32_t EncodePNG(const void* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t channels,
                  void* output, ImageWriteFunction writeFunction);
// Write function appending to a dynamic_array<uint8_t>.
void AppendToByteArray(void* output, const void* bytes, size_t count);
