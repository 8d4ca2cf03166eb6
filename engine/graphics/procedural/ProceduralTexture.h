#pragma once
// ProceduralTexture (class 186): one output texture of a procedural material. Its pixels come
// from a 1 x 1 placeholder, then a baked image stored with it, then the images generation
// delivers; readable materials keep the last generated 8-bit RGBA image for pixel reads.
#include "engine/graphics/procedural/ProceduralTypes.h"
#include "engine/graphics/textures/Texture.h"

class ProceduralMaterial;

class ProceduralTexture : public Texture
{
public:
    explicit ProceduralTexture(MemLabelId label);
    ~ProceduralTexture() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void PostLoadThreaded() override;
    bool ClassFlagQuery() const override { return false; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    bool HasMipMap() const override { return m_TextureParameters.mipLevels != 1; }
    int32_t CountMipmaps() const override { return m_TextureParameters.mipLevels; }
    int32_t GetDataWidth() const override { return m_TextureParameters.width; }
    int32_t GetDataHeight() const override { return m_TextureParameters.height; }
    int32_t GetDimension() const override { return 2; }
    void UnloadFromDevice(bool force = false) override;
    void UploadToDevice() override;
    // The pixel-read path (GetPixels32).
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    void UploadBaked();
    void UploadPlaceholder();
    // Puts a generated image on the device; the image's pixel memory stays with the caller.
    void ApplyOutput(const SubstanceOutputImage& image);
    void RebindMaterialProperties();
    bool ReadBakedPixels(ImageReference& target) const;

    ProceduralTextureDesc& GetDesc() { return m_Desc; }
    const ProceduralTextureDesc& GetDesc() const { return m_Desc; }
    // The material's binding: a copy of the description with the usage mode and validity.
    void FillDesc(ProceduralTextureDesc& out) const;
    static void ClearDesc(ProceduralTextureDesc& out);
    const TextureParameters& GetTextureParameters() const { return m_TextureParameters; }
    TextureParameters& GetBakedParameters() { return m_BakedParameters; }
    dynamic_array<uint8_t>& GetBakedData() { return m_BakedData; }
    bool IsGenerated() const { return m_Generated; }
    int32_t GetOwningMaterial() const { return m_OwningMaterial; }
    void SetOwningMaterial(int32_t instanceID) { m_OwningMaterial = instanceID; }
    void SetRebindTextureID(int32_t id) { m_RebindTextureID = id; }
    PPtr<ProceduralMaterial> m_SubstanceMaterial;

    // Engine texture format of a kit pixel format code (unknown codes: error, then RGBA32).
    static int32_t EngineFormatFromKit(uint8_t code);
    // Target format of a `Format` choice: 0 gives 33, 2 gives 32, 1 and 3 give 4.
    static int32_t TargetFormatFromFormat(int32_t format);

private:
    template <class TransferFunction>
    void TransferTexture(TransferFunction& transfer);
    void ApplySamplerSettings(bool hasMips, int32_t colorSpace);
    void SendPixels(const uint8_t* pixels, uint64_t bytes, const TextureParameters& params);

    int32_t m_OwningMaterial = 0;
    TextureParameters m_TextureParameters;
    dynamic_array<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
    int32_t m_RebindTextureID = 0;
    ProceduralTextureDesc m_Desc;
    bool m_Generated = false;
};

void RegisterProceduralTextureClass();
