#pragma once
// BaseVideoTexture: the abstract texture whose image is produced at run time by a video or
// camera source. It keeps an optional CPU image of 32-bit pixels (pixel-buffer mode), makes and
// updates the device texture from it, and gates its subclass's per-frame `Update` with a playing
// flag. Every post-loaded video texture is on one process-wide list, walked by the audio module
// once per frame, at scene-load integration and at shutdown. Main thread only.
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

class BaseVideoTexture : public Texture
{
public:
    explicit BaseVideoTexture(MemLabelId label);
    ~BaseVideoTexture() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    int64_t GetRuntimeMemorySize() const override { return int64_t(m_Width) * m_Height * 4; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return kTextureDimension2D; }
    void UnloadFromDevice(bool) override {}
    void UploadToDevice() override {}
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    virtual void InitVideoMemory(int32_t width, int32_t height);
    virtual void ReleaseVideoMemory();
    virtual uint32_t* GetImageBuffer() { return m_PixelBuffer; }
    virtual void UploadTextureData();
    virtual void Update() = 0;
    virtual void Play() { m_Playing = 1; }
    virtual void Pause() { m_Playing = 0; }
    virtual void Stop() { m_Playing = 0; }
    virtual bool IsPlaying() const { return m_Playing != 0; }
    virtual int32_t GetVideoRotationAngle() const { return 0; }
    virtual bool IsVideoVerticallyMirrored() const { return false; }
    // The pixel buffer's texture format: 5 (bytes alpha, red, green, blue).
    virtual int32_t GetBufferTextureFormat() const { return 5; }

    bool IsUpdatedThisFrame() const { return m_UpdatedThisFrame != 0; }
    bool IsPixelBufferMode() const { return m_PixelBufferMode != 0; }
    void SetPixelBufferMode(bool on) { m_PixelBufferMode = on ? 1 : 0; }

    // The walks over every video texture, in order of addition.
    static void UpdateVideoTextures();
    static void PauseVideoTextures();
    static void StopVideoTextures();
    static size_t GetVideoTextureCount();
    static BaseVideoTexture* GetVideoTexture(size_t index);
    // Drops the list's storage (exit).
    static void ReleaseVideoTextureList();

    static void RegisterClass();

protected:
    // Texel size 1/width, 1/height (1 where a side is 0).
    void SetSizeAndTexelSize(int32_t width, int32_t height);
    // Uploads the whole buffer as a new device texture (pixel-buffer mode), then the sampler.
    void CreateDeviceTexture();
    // Bilinear, clamped, no mipmaps, no depth comparison; sRGB as `colorSpace` selects.
    void ApplyVideoSamplerSettings(int32_t colorSpace);
    // The stored colour space under a linear project (the sRGB column), else 0.
    int32_t DeviceColorSpace() const;

    uint32_t* m_PixelBuffer = nullptr;
    int32_t m_Width = 16;
    int32_t m_Height = 16;
    uint8_t m_Playing = 0;
    uint8_t m_UpdatedThisFrame = 0;
    uint8_t m_PixelBufferMode = 1;
    // Where the pixel buffer's block starts: one spare row before the image in pixel-buffer
    // mode; the webcam's own buffer has none, so every release frees the block it allocated.
    void* m_PixelBlock = nullptr;
};
