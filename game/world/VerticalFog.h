#pragma once
// VerticalFog: the camera's height-fog controller. Publishes the fog colour, the parameters
// (density, start height, end height) and the global fog keyword every frame, and blends over a
// transition time to the fog setting on top of its stack of overrides (the fog zones the
// colliders are in), or back to the scene's setting when the stack empties. FogZone: a trigger
// volume that pushes its setting while colliders are inside. FogOverride: replaces the scene's
// standard fog colour, mode and distances while enabled.
#include <cstdint>
#include <list>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Collider;
class Material;
} // namespace QuarnEngine

namespace VelmoraGame
{
class FogZone;

struct VerticalFogShaderIds
{
    static const char* const kColorName;
    static const char* const kParamsName;
    static const char* const kKeyword;
    static int32_t ColorId();
    static int32_t ParamsId();
};

class VerticalFog : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(VerticalFog)
public:
    using Overrides = std::list<FogZone*>;

    QuarnEngine::Color fogColor{0.35f, 0.35f, 0.65f, 1.0f};
    float fogDensity = 0.5f;
    float fogStartHeight = 0.0f;
    float fogEndHeight = -5.0f;

    QuarnEngine::Color baseColor{0, 0, 0, 0};
    float baseDensity = 0, baseStartHeight = 0, baseEndHeight = 0;
    QuarnEngine::Color fromColor{0, 0, 0, 0};
    float fromDensity = 0, fromStartHeight = 0, fromEndHeight = 0;
    QuarnEngine::Color toColor{0, 0, 0, 0};
    float toDensity = 0, toStartHeight = 0, toEndHeight = 0;
    float transitionTimer = -1.0f;
    float transitionTime = -1.0f;
    Overrides overrides;

    // The settings as properties; a change shows at the next publish.
    QuarnEngine::Color GetFogColor() const { return fogColor; }
    void SetFogColor(QuarnEngine::Color c) { fogColor = c; }
    float GetFogDensity() const { return fogDensity; }
    void SetFogDensity(float v) { fogDensity = v; }
    float GetFogStartHeight() const { return fogStartHeight; }
    void SetFogStartHeight(float v) { fogStartHeight = v; }
    float GetFogEndHeight() const { return fogEndHeight; }
    void SetFogEndHeight(float v) { fogEndHeight = v; }

    Overrides::iterator AddOverride(FogZone* source);
    void RemoveOverride(Overrides::iterator handle);
    // Drops a zone that goes away while it is still on the stack.
    void Forget(FogZone* source);

    void Update();
    void OnDisable();
    // Sets the keyword and the two global properties from the current values.
    void Publish();

private:
    void Recompute();
};

class FogZone : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FogZone)
public:
    managed::Ref<VerticalFog> verticalFog;
    QuarnEngine::Color fogColor{0.35f, 0.35f, 0.65f, 1.0f};
    float density = 0.5f;
    float startHeight = 0.0f;
    float endHeight = -5.0f;
    float transmitTime = 0.5f;
    int32_t insideCount = 0;
    bool onStack = false;
    VerticalFog::Overrides::iterator stackNode;

    void Awake();
    // The engine's trigger messages hand over the other collider (a parameter of another type
    // would have the messages refused).
    void OnTriggerEnter(QuarnEngine::Collider* other);
    void OnTriggerExit(QuarnEngine::Collider* other);
    void OnDestroy();
};

class FogOverride : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FogOverride)
public:
    QuarnEngine::Color fogColor{0, 0, 0, 0};
    int32_t fogMode = 1;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    QuarnEngine::Color savedColor{0, 0, 0, 0};
    int32_t savedMode = 0;
    float savedStart = 0.0f;
    float savedEnd = 0.0f;

    void OnEnable();
    void OnDisable();
};

// A companion without fields or life-cycle work: copies a material with the height fog's keyword
// enabled on the copy (a null material raises NullReferenceException). Nothing in the client
// calls it.
class MaterialKeywordCopy : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MaterialKeywordCopy)
public:
    static managed::Ref<QuarnEngine::Material> Copy(QuarnEngine::Material* source);
};

// The scene's standard fog (RenderSettings) as the fog override reaches it.
namespace SceneFog
{
QuarnEngine::Color Color();
void SetColor(const QuarnEngine::Color& c);
int32_t Mode();
void SetMode(int32_t mode);
float Start();
void SetStart(float d);
float End();
void SetEnd(float d);
} // namespace SceneFog

void RegisterVerticalFogClasses(managed::Image& image);
} // namespace VelmoraGame
