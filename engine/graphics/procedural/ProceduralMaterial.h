#pragma once
// ProceduralMaterial (class 185): a material whose textures the procedural-texture kit generates
// from a linked package. This file holds its persistent form and the data record that travels
// to the worker thread; the behaviours (binding, linking, generation) reach the module through
// `ProceduralMaterialHooks`.
#include "engine/graphics/procedural/ProceduralTypes.h"
#include "engine/graphics/shaders/Material.h"

class ProceduralTexture;
class SubstanceArchive;

class ProceduralMaterial : public Material
{
public:
    explicit ProceduralMaterial(MemLabelId label);
    ~ProceduralMaterial() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // With the behaviours installed (InstallProceduralMaterialBehaviours): binds the textures,
    // queues the first generation by loading behaviour and joins the animated list.
    void PostLoad(int mode) override;
    void CleanupBeforeDestroy() override;

    void BindTextures();
    void FixAlphaSourceIdentifiers();
    void ReleaseLinkedData();
    // A renderer's own copy that still shares the source's textures until its first rebuild.
    static ProceduralMaterial* Clone(ProceduralMaterial& source);
    void CloneTextures(bool rename);
    static ProceduralTexture* CreateTextureCopy(ProceduralTexture& source, ProceduralMaterial& material);
    void RebuildTextures();
    // Main-thread end of a worker record: copied into its material (keeping input values set
    // meanwhile) and freed; the live material or null.
    static ProceduralMaterial* ReturnData(ProceduralMaterialData* record);
    void RefreshDescriptions();
    void UpdateAnimation(float time);
    void SetInput(const char* name, const float value[4]);
    bool CheckInputsEditable() const;
    SubstanceInput* FindInput(const char* name);
    void ApplyInputValue(SubstanceInput& input, const SubstanceValue& value);
    void CheckNotFrozen(const char* operation) const;
    // Texture::ReloadAll and the master texture limit: unload and/or regenerate every material.
    static void RebuildAll(bool unload, bool reload);
    float GetLastAnimationTime() const { return m_LastAnimationTime; }

    ProceduralMaterialData& GetData() { return m_Data; }
    const ProceduralMaterialData& GetData() const { return m_Data; }
    bool IsReadable() const { return (m_Data.m_Flags & kProceduralFlagReadable) != 0; }

    int32_t m_Width = 9;
    int32_t m_Height = 9;
    bool m_GenerateMipmaps = true;
    dynamic_array<PPtr<ProceduralTexture>> m_Textures;
    PPtr<SubstanceArchive> m_SubstancePackage;
    int32_t m_AnimationUpdateRate = 42;

private:
    template <class TransferFunction>
    void TransferProcedural(TransferFunction& transfer);
    ProceduralMaterialData m_Data;
    float m_LastAnimationTime = 0.0f;
};

// The material behaviours built elsewhere; a null entry takes the absent path named.
struct ProceduralMaterialHooks
{
    // The worker's copy came back: copy it into its material and free it; the live material or
    // null. Absent: the record is freed and null is returned.
    ProceduralMaterial* (*returnData)(ProceduralMaterialData* record) = nullptr;
    // The `$time` input follows the game clock. Absent: nothing.
    void (*updateAnimation)(ProceduralMaterial& material, float time) = nullptr;
    // Queues a generation of the material (release: its data is handed over). Absent: nothing.
    void (*queueSubstance)(ProceduralMaterial& material, bool release) = nullptr;
    // Frees the images of every texture-input slot of the material. Absent: nothing.
    void (*releaseTextureInputs)(ProceduralMaterial& material) = nullptr;
    // The worker's link pass over the pack list. Absent: every record is marked broken.
    void (*packSubstances)(dynamic_array<ProceduralMaterialData*>& list) = nullptr;
    // The worker's generation pass into the job outputs; true when they are to be handed on.
    // Absent: false (no outputs).
    bool (*generate)(ProceduralMaterialData& record) = nullptr;
    // Destroys and frees a worker record. Absent: the record is deleted with its label.
    void (*destroyData)(ProceduralMaterialData* record) = nullptr;
    // The image-input callback of the kit, run on the current job. Absent: nothing is served.
    void (*applyTextureInput)(ProceduralMaterialData& record, uint32_t inputIndex, SubstanceKitImageRequest* request) =
        nullptr;
    // The material's own post-load and pre-destruction steps. Absent: only the Material ones.
    void (*postLoad)(ProceduralMaterial& material) = nullptr;
    void (*cleanupBeforeDestroy)(ProceduralMaterial& material) = nullptr;
};
ProceduralMaterialHooks& GetProceduralMaterialHooks();
// Fills every hook with the module's behaviours (run by RegisterProceduralClasses), and the
// material clone and texture rebuild services of the graphics layer.
void InstallProceduralMaterialBehaviours();

// Registers ProceduralMaterial's factory and its class hooks (initialisation creates the
// procedural material system, clean-up destroys it).
void RegisterProceduralMaterialClass();
