#pragma once
// QuarnEngine.RenderTextureDescriptor: eleven 32-bit fields describing a render texture to the
// native texture module, which reads and fills the record whole. Depth bits are stored as an
// index into {0, 16, 24}; the named flags are bits of descriptorFlags.
#include <cstdint>

namespace managed
{
class Image;
}

namespace QuarnEngine
{
struct RenderTextureDescriptor
{
    int32_t width;
    int32_t height;
    int32_t antiAliasing;
    int32_t volumeDepth;
    int32_t colorFormat;
    int32_t depthIndex;
    int32_t dimension;
    int32_t samplingMode;
    int32_t usageMode;
    int32_t descriptorFlags;
    int32_t memorylessMode;

    enum FlagBits : int32_t
    {
        kUseMipMap = 1 << 0,
        kAutoGenerateMips = 1 << 1,
        kSRGB = 1 << 2,
        kEnableRandomWrite = 1 << 4,
        kScriptCreated = 1 << 5,
        kConstructorFlag = 1 << 7,
    };

    RenderTextureDescriptor() = default;
    RenderTextureDescriptor(int32_t w, int32_t h, int32_t format = 7, int32_t depthBufferBits = 0)
    {
        *this = Create(w, h, format, depthBufferBits);
    }

    static RenderTextureDescriptor Create(int32_t width, int32_t height, int32_t colorFormat = 7,
                                          int32_t depthBufferBits = 0);
    // The class initialiser's table {0, 16, 24}.
    static const int32_t* DepthBitsTable();

    // n <= 0 stores 0, n > 16 stores 2, else 1.
    void SetDepthBits(int32_t bits);
    // Raises IndexOutOfRangeException for an index outside 0..2 (a record native code wrote).
    int32_t GetDepthBits() const;
    void SetFlag(int32_t mask, bool on) { descriptorFlags = on ? (descriptorFlags | mask) : (descriptorFlags & ~mask); }
    bool get_useMipMap() const { return (descriptorFlags & kUseMipMap) != 0; }
    void set_useMipMap(bool on) { SetFlag(kUseMipMap, on); }
    bool get_autoGenerateMips() const { return (descriptorFlags & kAutoGenerateMips) != 0; }
    void set_autoGenerateMips(bool on) { SetFlag(kAutoGenerateMips, on); }
    bool get_sRGB() const { return (descriptorFlags & kSRGB) != 0; }
    void set_sRGB(bool on) { SetFlag(kSRGB, on); }
    bool get_enableRandomWrite() const { return (descriptorFlags & kEnableRandomWrite) != 0; }
    void set_enableRandomWrite(bool on) { SetFlag(kEnableRandomWrite, on); }
    bool get_createdFromScript() const { return (descriptorFlags & kScriptCreated) != 0; }
    void set_createdFromScript(bool on) { SetFlag(kScriptCreated, on); }
};

// The five validation messages, in check order, and their parameter name.
extern const char* const kRenderTextureDescriptorErrors[5];
extern const char* const kRenderTextureDescriptorParam;
extern const char* const kRenderTextureSourceParam;

void RegisterRenderTextureDescriptor(managed::Image& image);
} // namespace QuarnEngine
