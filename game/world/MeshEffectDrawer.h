#pragma once
// MeshEffectDrawer: draws one mesh every frame in world space with a material it builds and
// owns (shader, texture, a few parameters and, with the extra switch on, a light's direction).
// The mesh's bounds are widened so far that it is never culled.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Material;
class Mesh;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
// The effect shader's property and keyword names (project constants).
struct MeshEffectNames
{
    static const char* const kMainTexture;
    static const char* const kIntValue;
    static const char* const kFloatA;
    static const char* const kFloatB;
    static const char* const kColor;
    static const char* const kExtraKeyword;
    static const char* const kExtraColor;
    static const char* const kExtraFloatA;
    static const char* const kExtraFloatB;
    static const char* const kLightDirection;
};

class MeshEffectDrawer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MeshEffectDrawer)
public:
    managed::Ref<QuarnEngine::Object> meshSource;
    managed::Ref<managed::Object> shader;
    managed::Ref<managed::Object> mainTexture;
    int32_t intValue = 1;
    float floatA = 1.5f;
    float floatB = 0.5f;
    QuarnEngine::Color color{1, 1, 1, 1};
    bool extraEnabled = false;
    QuarnEngine::Color extraColor{0.8f, 1, 1, 1};
    float extraFloatA = 0.002f;
    float extraFloatB = 0.4f;
    managed::Ref<QuarnEngine::Transform> light;
    managed::Ref<QuarnEngine::Mesh> mesh;
    managed::Ref<QuarnEngine::Material> material;

    bool Setup();
    bool EnsureMesh();
    bool EnsureMaterial();
    bool ApplyProperties();

    void OnValidate();
    void OnEnable();
    void Update();
    void OnDisable();

private:
    void DropMaterial();
};

void RegisterMeshEffectDrawerClasses(managed::Image& image);
} // namespace VelmoraGame
