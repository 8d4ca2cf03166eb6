#pragma once
// CanvasScaler: sets its root canvas's scale factor and reference pixels per unit every frame,
// by a fixed factor, against a reference resolution or for a fixed physical size (world-space
// canvases by their own rule). A value is written only when it differs from the last one
// written. Screen and display sizes come through CanvasScalerScreen (the engine's calls by
// default). Main thread only.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/UIComponentBase.h"

namespace QuarnEngine
{
class Canvas;
}

namespace UICore
{
enum CanvasScaleMode : int32_t
{
    kScaleFixedPixelSize = 0,
    kScaleScreenReference = 1,
    kScaleFixedPhysicalSize = 2,
};

enum ScreenMatchMode : int32_t
{
    kMatchBlendWidthHeight = 0,
    kMatchFitInside = 1,
    kMatchCover = 2,
};

enum PhysicalUnit : int32_t
{
    kUnitCentimeters = 0,
    kUnitMillimeters = 1,
    kUnitInches = 2,
    kUnitPoints = 3,
    kUnitPicas = 4,
};

// What the scaler reads of the screen and the display list; tests replace the entries.
struct CanvasScalerScreen
{
    static float (*width)();
    static float (*height)();
    static float (*dpi)();
    static int32_t (*displayCount)();
    // Rendering size of display `index` (1 and above).
    static QuarnEngine::Vector2 (*displaySize)(int32_t index);
    // Restores the engine's calls.
    static void UseEngine();
};

class CanvasScaler : public UIComponentBase
{
    MANAGED_OBJECT(CanvasScaler)
public:
    // The float setters refuse a non-finite value (the last one stays): it would reach the
    // canvas's scale through every mode's formula.
    int32_t GetScaleMode() const { return m_ScaleMode; }
    void SetScaleMode(int32_t value) { m_ScaleMode = value; }
    float GetReferencePixelsPerUnit() const { return m_ReferencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float value);
    float GetScaleFactor() const { return m_ScaleFactor; }
    void SetScaleFactor(float value);
    QuarnEngine::Vector2 GetReferenceResolution() const { return m_ReferenceResolution; }
    void SetReferenceResolution(const QuarnEngine::Vector2& value);
    int32_t GetScreenMatchMode() const { return m_ScreenMatchMode; }
    void SetScreenMatchMode(int32_t value) { m_ScreenMatchMode = value; }
    float GetWidthHeightBlend() const { return m_WidthHeightBlend; }
    void SetWidthHeightBlend(float value);
    int32_t GetPhysicalUnit() const { return m_PhysicalUnit; }
    void SetPhysicalUnit(int32_t value) { m_PhysicalUnit = value; }
    float GetFallbackDpi() const { return m_FallbackDpi; }
    void SetFallbackDpi(float value);
    float GetSpriteDpi() const { return m_SpriteDpi; }
    void SetSpriteDpi(float value);
    float GetGeneratedPixelsPerUnit() const { return m_GeneratedPixelsPerUnit; }
    void SetGeneratedPixelsPerUnit(float value);

    // Replaceable steps.
    virtual void Apply();
    virtual void ApplyWorldSpace();
    virtual void ApplyFixedPixelSize();
    virtual void ApplyScreenReference();
    virtual void ApplyFixedPhysicalSize();
    void PushScaleFactor(float value);
    void PushReferencePixelsPerUnit(float value);
    // The scale of the reference rule for a screen size (the rule's arithmetic alone).
    float ScreenReferenceScale(float screenWidth, float screenHeight) const;
    static float UnitsPerInch(int32_t unit);

    void OnEnable() override;
    void OnDisable() override;
    void Update() { Apply(); }

    // ---- serialized
    int32_t m_ScaleMode = kScaleFixedPixelSize;
    float m_ReferencePixelsPerUnit = 100;
    float m_ScaleFactor = 1;
    QuarnEngine::Vector2 m_ReferenceResolution = QuarnEngine::Vector2(800, 600);
    int32_t m_ScreenMatchMode = kMatchBlendWidthHeight;
    float m_WidthHeightBlend = 0;
    int32_t m_PhysicalUnit = kUnitPoints;
    float m_FallbackDpi = 96;
    float m_SpriteDpi = 96;
    float m_GeneratedPixelsPerUnit = 1;
    // ---- run time
    managed::Ref<QuarnEngine::Canvas> m_Canvas;
    float m_LastScaleFactor = 1;
    float m_LastReferencePixelsPerUnit = 100;

private:
    bool CanvasUsable() const;
};

} // namespace UICore
