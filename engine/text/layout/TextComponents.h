#pragma once
// The two text components that draw cached generated text meshes: TextMesh (a component that
// fills its own mesh for the MeshRenderer beside it; one font pixel is the font's pixel scale x
// the character size in world units) and GUIText (a legacy screen-space element drawn at a
// viewport point, pixel-correct or scaled with the viewport).
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/camera/GUIElement.h"
#include "engine/object/Component.h"

class GfxDevice;
class Material;
class Mesh;

namespace TextRendering
{
class Font;
struct GeneratedTextMesh;
} // namespace TextRendering

namespace TextRenderingPrivate
{
class TextMesh : public Component
{
public:
    explicit TextMesh(MemLabelId label);
    ~TextMesh() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void PostLoad(int mode) override;
    void CleanupBeforeDestroy() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Regenerates the mesh from the cache.
    void ApplyToMesh();
    // Hands the mesh (and, when its first slot is empty, the font's material) to the renderer.
    void SetupMeshRenderer();
    Mesh* GetMesh();
    // The font, or the built-in one (null when that is missing too).
    TextRendering::Font* GetFont() const;

    // Setters regenerate only on a change.
    const core::string& GetText() const { return m_Text; }
    void SetText(const core::string& text);
    int32_t GetFontID() const { return m_Font; }
    void SetFontID(int32_t font);
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size);
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float offset);
    int32_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int32_t alignment);
    int32_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int32_t anchor);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float size);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size);
    bool GetRichText() const { return m_RichText; }
    void SetRichText(bool rich);
    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 color);

    // Content tools: the stored fields without regenerating (no text module runs there).
    void SetFontIDNoApply(int32_t font) { m_Font = font; }
    void SetFieldsNoApply(const core::string& text, int32_t anchor, int32_t alignment, float characterSize)
    {
        m_Text = text;
        m_Anchor = int16_t(anchor);
        m_Alignment = int16_t(alignment);
        m_CharacterSize = characterSize;
    }

    static void InitializeClass();
    // Regenerations so far (tests).
    int32_t GetApplyCount() const { return m_ApplyCount; }

private:
    core::string m_Text;
    float m_OffsetZ;
    float m_CharacterSize;
    float m_LineSpacing;
    int16_t m_Anchor;
    int16_t m_Alignment;
    float m_TabSize;
    int32_t m_FontSize;
    int32_t m_FontStyle;
    bool m_RichText;
    int32_t m_Font; // instance id
    ColorRGBA32 m_Color;
    Mesh* m_Mesh;
    int32_t m_ApplyCount;
};

class GUIText : public GUIElement
{
public:
    explicit GUIText(MemLabelId label);
    ~GUIText() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void RenderGUIElement(const Rectf& cameraRect) override;
    Rectf GetScreenRect(const Rectf& cameraRect) override;
    // False when neither the set ones nor the built-in font and its material are there.
    bool GetFontAndMaterial(TextRendering::Font*& font, Material*& material);

    core::string m_Text;
    int16_t m_Anchor;
    int16_t m_Alignment;
    Vector2f m_PixelOffset;
    float m_LineSpacing;
    float m_TabSize;
    int32_t m_Font;     // instance id
    int32_t m_Material; // instance id
    int32_t m_FontSize;
    int32_t m_FontStyle;
    ColorRGBA32 m_Color;
    bool m_PixelCorrect;
    bool m_RichText;

private:
    TextRendering::GeneratedTextMesh* LookUp(TextRendering::Font* font);
};
} // namespace TextRenderingPrivate

namespace TextRendering
{
// How GUIText applies its material's passes: null entries use the material's own pass count
// and SetPass. Tests bind their own programs here.
struct TextDrawHooks
{
    int (*passCount)(Material& material) = nullptr;
    bool (*applyPass)(Material& material, int pass) = nullptr;
};
TextDrawHooks& GetTextDrawHooks();

// Draws a text mesh's triangles (positions, colours, first texture coordinates) with the pass
// already applied, through one dynamic-VBO chunk of the device.
void DrawTextMesh(GfxDevice& device, const Mesh& mesh);

// Factories and class functions of TextMesh and GUIText (before classes are numbered).
void RegisterTextComponentClasses();
// ApplyToMesh on every live TextMesh.
void RefreshAllTextMeshComponents();
// "QuarnEngine.TextMesh" internal calls.
void RegisterTextMeshScriptingCalls();
} // namespace TextRendering
