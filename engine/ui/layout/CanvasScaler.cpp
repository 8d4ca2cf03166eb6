#include "engine/ui/layout/CanvasScaler.h"

#include <cmath>
#include <limits>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Runtime.h"

namespace canvasscaler_detail
{
typedef managed::Object MObj;

float EngineWidth()
{
    return float(QuarnEngine::Screen::get_width());
}

float EngineHeight()
{
    return float(QuarnEngine::Screen::get_height());
}

float EngineDpi()
{
    return QuarnEngine::Screen::get_dpi();
}

int32_t EngineDisplayCount()
{
    managed::Ref<managed::Array> displays = QuarnEngine::Display::GetDisplays();
    return displays ? int32_t(displays->GetLength()) : 0;
}

QuarnEngine::Vector2 EngineDisplaySize(int32_t index)
{
    managed::Ref<managed::Array> displays = QuarnEngine::Display::GetDisplays();
    if (!displays || index < 0 || uint64_t(index) >= displays->GetLength())
        return QuarnEngine::Vector2(0, 0);
    QuarnEngine::Display* display = static_cast<QuarnEngine::Display*>(displays->GetRef(index));
    if (display == nullptr)
        return QuarnEngine::Vector2(0, 0);
    return QuarnEngine::Vector2(float(display->get_renderingWidth()), float(display->get_renderingHeight()));
}

bool IsRootCanvas(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_isRootCanvas");
    return call(canvas);
}

int32_t RenderMode(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_renderMode");
    return call(canvas);
}

int32_t TargetDisplay(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_targetDisplay");
    return call(canvas);
}

void SetScaleFactor(MObj* canvas, float value)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Canvas::set_scaleFactor");
    call(canvas, value);
}

void SetReferencePixelsPerUnit(MObj* canvas, float value)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Canvas::set_referencePixelsPerUnit");
    call(canvas, value);
}

bool CanvasAlive(const QuarnEngine::Canvas* canvas)
{
    return canvas != nullptr && QuarnEngine::ObjectIdentity::IsAlive(canvas);
}
} // namespace canvasscaler_detail

namespace UICore
{
float (*CanvasScalerScreen::width)() = &canvasscaler_detail::EngineWidth;
float (*CanvasScalerScreen::height)() = &canvasscaler_detail::EngineHeight;
float (*CanvasScalerScreen::dpi)() = &canvasscaler_detail::EngineDpi;
int32_t (*CanvasScalerScreen::displayCount)() = &canvasscaler_detail::EngineDisplayCount;
QuarnEngine::Vector2 (*CanvasScalerScreen::displaySize)(int32_t) = &canvasscaler_detail::EngineDisplaySize;

void CanvasScalerScreen::UseEngine()
{
    width = &canvasscaler_detail::EngineWidth;
    height = &canvasscaler_detail::EngineHeight;
    dpi = &canvasscaler_detail::EngineDpi;
    displayCount = &canvasscaler_detail::EngineDisplayCount;
    displaySize = &canvasscaler_detail::EngineDisplaySize;
}

namespace canvasscaler_setters
{
// A non-finite value is refused (the last one stays); a finite one is taken, raised to `least`.
void StoreFinite(float& field, float value, float least = -std::numeric_limits<float>::infinity())
{
    if (std::isfinite(value))
        field = value < least ? least : value;
}
} // namespace canvasscaler_setters

void CanvasScaler::SetScaleFactor(float value)
{
    canvasscaler_setters::StoreFinite(m_ScaleFactor, value, 0.01f);
}
void CanvasScaler::SetReferencePixelsPerUnit(float value)
{
    canvasscaler_setters::StoreFinite(m_ReferencePixelsPerUnit, value);
}
void CanvasScaler::SetWidthHeightBlend(float value)
{
    canvasscaler_setters::StoreFinite(m_WidthHeightBlend, value);
}
void CanvasScaler::SetFallbackDpi(float value)
{
    canvasscaler_setters::StoreFinite(m_FallbackDpi, value);
}
void CanvasScaler::SetSpriteDpi(float value)
{
    canvasscaler_setters::StoreFinite(m_SpriteDpi, value, 1.0f);
}
void CanvasScaler::SetGeneratedPixelsPerUnit(float value)
{
    canvasscaler_setters::StoreFinite(m_GeneratedPixelsPerUnit, value);
}

void CanvasScaler::SetReferenceResolution(const QuarnEngine::Vector2& value)
{
    if (!std::isfinite(value.x) || !std::isfinite(value.y))
        return;
    m_ReferenceResolution = value;
    // Tiny components would make the reference rule divide by (almost) zero.
    const float kMinimum = 0.00001f;
    for (float* v : {&m_ReferenceResolution.x, &m_ReferenceResolution.y})
    {
        if (*v > -kMinimum && *v < kMinimum)
            *v = *v < 0 ? -kMinimum : kMinimum;
    }
}

bool CanvasScaler::CanvasUsable() const
{
    return canvasscaler_detail::CanvasAlive(m_Canvas.Get());
}

void CanvasScaler::OnEnable()
{
    m_Canvas = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Canvas>(this);
    Apply();
}

void CanvasScaler::OnDisable()
{
    // Without a canvas only the remembered values are reset (there is nothing to write to).
    PushScaleFactor(1);
    PushReferencePixelsPerUnit(100);
}

void CanvasScaler::Apply()
{
    namespace d = canvasscaler_detail;
    if (!CanvasUsable() || !d::IsRootCanvas(m_Canvas.Get()))
        return;
    if (d::RenderMode(m_Canvas.Get()) == 2)
    {
        ApplyWorldSpace();
        return;
    }
    switch (m_ScaleMode)
    {
    case kScaleFixedPixelSize:
        ApplyFixedPixelSize();
        break;
    case kScaleScreenReference:
        ApplyScreenReference();
        break;
    case kScaleFixedPhysicalSize:
        ApplyFixedPhysicalSize();
        break;
    default:
        break;
    }
}

void CanvasScaler::ApplyWorldSpace()
{
    PushScaleFactor(m_GeneratedPixelsPerUnit);
    PushReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

void CanvasScaler::ApplyFixedPixelSize()
{
    PushScaleFactor(m_ScaleFactor);
    PushReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

float CanvasScaler::ScreenReferenceScale(float screenWidth, float screenHeight) const
{
    // A stored reference of 0 or below (loads bypass the setters) would divide by zero.
    const float rx = screenWidth / std::fmax(m_ReferenceResolution.x, 1e-5f);
    const float ry = screenHeight / std::fmax(m_ReferenceResolution.y, 1e-5f);
    switch (m_ScreenMatchMode)
    {
    case kMatchBlendWidthHeight:
    {
        float b = m_WidthHeightBlend;
        b = b < 0 ? 0 : (b > 1 ? 1 : b);
        // Blending the logarithms keeps a screen twice as wide and half as high at scale 1.
        const float lx = std::log2(rx);
        const float ly = std::log2(ry);
        return std::pow(2.0f, lx + (ly - lx) * b);
    }
    case kMatchFitInside:
        return std::fmin(rx, ry);
    case kMatchCover:
        return std::fmax(rx, ry);
    default:
        return 0;
    }
}

void CanvasScaler::ApplyScreenReference()
{
    float w = CanvasScalerScreen::width();
    float h = CanvasScalerScreen::height();
    const int32_t display = canvasscaler_detail::TargetDisplay(m_Canvas.Get());
    if (display > 0 && display < CanvasScalerScreen::displayCount())
    {
        const QuarnEngine::Vector2 size = CanvasScalerScreen::displaySize(display);
        w = size.x;
        h = size.y;
    }
    // No surface yet (or minimised): a size of 0 has no scale; the canvas keeps its last one.
    if (!(w > 0 && h > 0))
        return;
    PushScaleFactor(ScreenReferenceScale(w, h));
    PushReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
}

float CanvasScaler::UnitsPerInch(int32_t unit)
{
    switch (unit)
    {
    case kUnitCentimeters:
        return 2.54f;
    case kUnitMillimeters:
        return 25.4f;
    case kUnitInches:
        return 1;
    case kUnitPoints:
        return 72;
    case kUnitPicas:
        return 6;
    default:
        return 1;
    }
}

void CanvasScaler::ApplyFixedPhysicalSize()
{
    float dpi = CanvasScalerScreen::dpi();
    if (dpi == 0)
        dpi = m_FallbackDpi;
    const float u = UnitsPerInch(m_PhysicalUnit);
    PushScaleFactor(dpi / u);
    PushReferencePixelsPerUnit(u * m_ReferencePixelsPerUnit / std::fmax(m_SpriteDpi, 1.0f));
}

void CanvasScaler::PushScaleFactor(float value)
{
    if (value == m_LastScaleFactor)
        return;
    if (CanvasUsable())
        canvasscaler_detail::SetScaleFactor(m_Canvas.Get(), value);
    m_LastScaleFactor = value;
}

void CanvasScaler::PushReferencePixelsPerUnit(float value)
{
    if (value == m_LastReferencePixelsPerUnit)
        return;
    if (CanvasUsable())
        canvasscaler_detail::SetReferencePixelsPerUnit(m_Canvas.Get(), value);
    m_LastReferencePixelsPerUnit = value;
}
} // namespace UICore
