#pragma once
// The kit's output textures: the updater points the solver straight into the system's block of
// the atlas texture's CPU image. Begin and end of write take the atlas's write lock, which the
// upload of the atlas image takes too, so an upload never sees a half-written output.
#include <cstdint>
#include "engine/core/threads/Mutex.h"
#include "platform/gikit/GiSolver.h"

// One per atlas record: held by the solver while it writes an output and by the main thread while
// it uploads the atlas image.
struct GIAtlasWriteLock
{
    Mutex mutex;
};

class QuarnGPUTextureUpdater : public Enlighten::IGpuTextureUpdater
{
public:
    enum OutputKind : int32_t
    {
        kIrradiance = 0,
        kDirectionality = 1,
    };
    // Allocated through the kit allocator ("QuarnGPUTextureUpdater").
    static QuarnGPUTextureUpdater* Create(int32_t formatCode, int32_t rowPitch, int32_t width, int32_t height, void* texels,
                                          int32_t colourSpace, int32_t outputKind, GIAtlasWriteLock* lock);
    void Release() override;
    void* GetTexelAddress(int32_t) override { return m_Texels; }
    int32_t GetRowPitch() const override { return m_RowPitch; }
    int32_t GetSlicePitch() const override { return 0; }
    bool IsCpuWritable() const override { return true; }
    void EndWrite() override;
    void Reserved0() override {}
    void BeginWrite() override;
    void Reserved1() override {}
    bool IsFormatCompatible(int32_t formatCode) const override { return formatCode == m_FormatCode; }

    int32_t m_FormatCode = 3;
    int32_t m_RowPitch = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    void* m_Texels = nullptr;
    int32_t m_ColourSpace = -1;
    int32_t m_OutputKind = 0;
    GIAtlasWriteLock* m_Lock = nullptr;

    QuarnGPUTextureUpdater() = default;
    ~QuarnGPUTextureUpdater() override = default;
};

class QuarnGPUTexture : public Enlighten::IGpuTexture
{
public:
    void Release() override;
    Enlighten::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

    QuarnGPUTextureUpdater* m_Updater = nullptr;

    QuarnGPUTexture() = default;
    ~QuarnGPUTexture() override = default;
};

// Null for a null updater; the texture owns the updater.
QuarnGPUTexture* CreateGPUTexture(QuarnGPUTextureUpdater* updater);

// The kit's format code of an output: 11 for an irradiance output in RGB9e5 texels
// (texture format 22), 3 otherwise.
int32_t GetGIOutputFormatCode(int32_t outputKind, int32_t irradianceTextureFormat);
// The updater of a system's output at (x, y) of an atlas `atlasWidth` texels wide whose CPU image
// starts at `imageBase`, in texture format `textureFormat`, with the active colour space of now.
QuarnGPUTextureUpdater* CreateGIOutputUpdater(int32_t outputKind, int32_t irradianceTextureFormat, int32_t textureFormat,
                                              int32_t atlasWidth, uint8_t* imageBase, int32_t x, int32_t y, int32_t width,
                                              int32_t height, GIAtlasWriteLock* lock);
