#pragma once
// MinimapCamera marks the orthographic camera that framed the scene's map picture: it disables
// the camera at awake, keeps its frame (lower corner, half size, heading) and converts between
// world positions and normalised map positions (-0.5..0.5 on the square the camera saw, x scaled
// by Height / Width). One instance is registered at a time. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
class Camera;
}

namespace VelmoraRuntime
{
class MinimapCamera : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MinimapCamera)
public:
    static MinimapCamera* GetInstance();

    void Awake();
    void OnDestroy();
    QuarnEngine::Vector2 WorldToMap(const QuarnEngine::Vector3& world) const;
    QuarnEngine::Vector3 MapToWorld(const QuarnEngine::Vector2& map) const;

    managed::Ref<QuarnEngine::Object> GetMapTexture() const { return MapTexture; }
    void SetMapTexture(QuarnEngine::Object* texture) { MapTexture = texture; }
    int32_t GetWidth() const { return Width; }
    int32_t GetHeight() const { return Height; }

    // Inspector fields.
    managed::Ref<QuarnEngine::Object> MapTexture;
    int32_t Width = 512;
    int32_t Height = 512;

    // The frame taken at awake.
    float Heading = 0;
    managed::Ref<QuarnEngine::Camera> Camera;
    float OriginX = 0, OriginZ = 0;
    float HalfSize = 0;
    float Aspect = 1;
};

managed::Class* RegisterMinimapCameraClass();
} // namespace VelmoraRuntime
