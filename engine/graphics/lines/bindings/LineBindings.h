#pragma once
// The scripting classes of the strip renderers (QuarnEngine.LineRenderer and
// QuarnEngine.TrailRenderer, registered in "QuarnEngine.dll") and their internal calls.
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
class LineRenderer : public Renderer
{
    MANAGED_OBJECT(LineRenderer)
};

class TrailRenderer : public Renderer
{
    MANAGED_OBJECT(TrailRenderer)
};

// Registers the classes (once); the engine assembly's opening calls it.
void RegisterLineScriptingClasses();

// The position members with a vector argument or result (through the internal calls).
void LineRendererSetPosition(LineRenderer* self, int32_t index, const Vector3& position);
Vector3 LineRendererGetPosition(LineRenderer* self, int32_t index);
Vector3 TrailRendererGetPosition(TrailRenderer* self, int32_t index);
} // namespace QuarnEngine

// Registers the internal calls and queues the classes for the engine assembly. Running it again
// is harmless.
void RegisterLineScriptingCalls();

struct LineParameters;
// The width and colour properties shared by both renderers (what the internal calls do).
float GetLineStartWidth(const LineParameters& p);
float GetLineEndWidth(const LineParameters& p);
void SetLineStartWidth(LineParameters& p, float value);
void SetLineEndWidth(LineParameters& p, float value);
struct ColorRGBAf;
ColorRGBAf GetLineStartColor(const LineParameters& p);
ColorRGBAf GetLineEndColor(const LineParameters& p);
void SetLineStartColor(LineParameters& p, const ColorRGBAf& color);
void SetLineEndColor(LineParameters& p, const ColorRGBAf& color);

// The animation binding of "m_Parameters.widthMultiplier" (custom binding 30) of both renderers:
// the setter writes the owner's private copy without validation. Registered with the animation
// module when it is present.
class GenericPropertyBinding;
const int kLineWidthBindingType = 30;
GenericPropertyBinding* GetLineWidthAnimationBinding();
void RegisterLineAnimationBindings();
void CleanupLineAnimationBindings();
