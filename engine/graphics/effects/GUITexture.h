#pragma once
// Legacy GUI textures and the texture drawing shared with scripts and the immediate-mode GUI:
// `GUITexture` (class 131) draws its texture over the rectangle its transform and pixel inset
// give, with optional nine-slice borders; `GUILayer` (class 92) on a camera draws every
// registered GUI element after the image effects and hit-tests them; `DrawGUITexture` draws a
// texture into a screen rectangle through "Hidden/Internal-GUITexture" (or a given material).
// The GUI matrix and pixel scale come from the immediate-mode GUI through GUIMatrixHooks
// (null: identity and 1). Main thread only.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/camera/GUIElement.h"

class Material;
class Matrix4x4f;
class ShaderPropertySheet;
class Texture;
struct GlobalShaderState;

// The immediate-mode GUI's matrix (and its inverse) and pixel scale; false / null: the identity
// and 1.
struct GUIMatrixHooks
{
    bool (*getMatrix)(Matrix4x4f& matrix, Matrix4x4f& inverse) = nullptr;
    float (*getPixelScale)() = nullptr;
};
GUIMatrixHooks& GetGUIMatrixHooks();

// Rounds to whole pixels (floor(c + 0.5)) in the GUI matrix's space.
Vector2f SnapPointToPixels(const Vector2f& point);
Rectf SnapRectToPixels(const Rectf& rect);

// Draws `texture` (source rectangle in texture coordinates) into the screen rectangle (GUI
// coordinates, y down) with borders in texture pixels scaled by `borderScale`; pass < 0 draws
// every pass of the material (null: the GUI texture material).
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
                    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, const ColorRGBA32& color,
                    float borderScale, float borderWidth, float cornerRadius, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material,
                    int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                    int32_t topBorder, int32_t bottomBorder, const ColorRGBA32& color, Material* material,
                    float borderScale, int32_t pass);

// The two cached materials (made on first use; null while their shader is not loaded).
Material* GetGUITextureMaterial();
Material* GetGUIRoundedRectMaterial();
void ForgetGUITextureMaterials();

class GUITexture : public GUIElement
{
public:
    explicit GUITexture(MemLabelId label);
    ~GUITexture() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void PostLoad(int mode) override;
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

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    const Rectf& GetPixelInset() const { return m_PixelInset; }
    void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
    int32_t GetLeftBorder() const { return m_LeftBorder; }
    int32_t GetRightBorder() const { return m_RightBorder; }
    int32_t GetTopBorder() const { return m_TopBorder; }
    int32_t GetBottomBorder() const { return m_BottomBorder; }
    void SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom);

    // The 4 x 4 grid's column and row coordinates and their u and v steps for a rectangle.
    void GetGrid(const Rectf& rect, float xs[4], float ys[4], float us[4], float vs[4]) const;

private:
    void RebuildSheet();
    void DrawGUITextureElement(const Rectf& rect);

    int32_t m_LeftBorder = 0, m_RightBorder = 0, m_TopBorder = 0, m_BottomBorder = 0;
    int32_t m_Texture = 0;
    ColorRGBAf m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    Rectf m_PixelInset;
    ShaderPropertySheet* m_Sheet = nullptr;
    int32_t m_SheetWidth = -1, m_SheetHeight = -1, m_SheetMipLimit = -1;
};

class GUILayer : public Behaviour
{
public:
    explicit GUILayer(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override {}
    void RemoveFromManager() override {}

    // Draws the registered elements on layers in `cullingMask`, by local z ascending.
    void Render(uint32_t cullingMask, GlobalShaderState& context, const Rectf& cameraRect);
    // The top-most element under the screen position (layer 2 never answers); null outside the
    // camera's viewport.
    GUIElement* HitTest(const Vector2f& screenPosition);
};

// The classes' implementations (factories); done at start-up.
void RegisterGUITextureClasses();
