#pragma once
// UI3DDisplay: a live 3D object shown inside the UI. A camera that renders only the display layer
// draws into a temporary render texture that a raw image shows; the object is parented under
// the component (or its auto-fit transform, whose scale cancels the canvas's), put on the layer
// by the camera's UI3DDisplayLayerSync (which gives the object its layers back when it leaves),
// and turned by dragging. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/events/EventDispatch.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Camera;
class GameObject;
class RenderTexture;
class Transform;
} // namespace QuarnEngine
namespace UICore
{
class RawImage;
}

namespace VelmoraGame
{
class UI3DDisplayLayerSync;

class UI3DDisplay : public QuarnEngine::ManagedBehaviour, public UIEvents::IDragReceiver
{
    MANAGED_OBJECT(UI3DDisplay)
public:
    static const int32_t kMaxTextureWidth = 1200;
    static const int32_t kMaxTextureHeight = 800;

    void Awake();
    void OnEnable();
    void OnDisable();
    void OnDestroy();
    void Update();

    // The display calls (each ends in DisplayCore).
    void Display(QuarnEngine::GameObject* object, QuarnEngine::Vector3 cameraPosition, QuarnEngine::Vector3 cameraEuler);
    void Display(QuarnEngine::GameObject* object, QuarnEngine::Vector3 objectOffset, QuarnEngine::Vector3 cameraPosition,
                 QuarnEngine::Vector3 cameraEuler);
    void Display(QuarnEngine::GameObject* object, QuarnEngine::Vector3 cameraPosition, QuarnEngine::Vector3 cameraEuler,
                 float fieldOfView, float nearClip, float farClip);
    void DisplayOrthographic(QuarnEngine::GameObject* object, QuarnEngine::Vector3 cameraPosition,
                             QuarnEngine::Vector3 cameraEuler);
    void DisplayOrthographic(QuarnEngine::GameObject* object, QuarnEngine::Vector3 cameraPosition,
                             QuarnEngine::Vector3 cameraEuler, float size, float nearClip, float farClip);
    void Display(QuarnEngine::GameObject* object, QuarnEngine::Camera* templateCamera);
    void DisplayCore(QuarnEngine::GameObject* object, bool orthographic, QuarnEngine::Vector3 objectOffset,
                     QuarnEngine::Vector3 cameraPosition, QuarnEngine::Quaternion cameraRotation, float orthographicSize,
                     float fieldOfView, float nearClip, float farClip);

    // The camera the display draws with, set from a script: while the display holds its texture,
    // the camera left stops drawing into it and the one set, when alive, takes it over.
    void SetDisplayCamera(QuarnEngine::Camera* camera);
    void ClearDisplay();
    void ResetRotation();
    void SetRotation(float x, float y, float z);
    void SetScale(float x, float y, float z);
    void OnDrag(UIEvents::PointerEventInfo* eventData) override;
    // Fits the texture size and answers a new temporary render texture of it (16-bit depth); the
    // caller owns it.
    managed::Ref<QuarnEngine::RenderTexture> CreateRenderTexture();
    void UpdateOrthographicSize();
    void FitTextureSize();

    // ---- serialized
    managed::Ref<UICore::RawImage> displayImage;
    managed::Ref<QuarnEngine::Camera> displayCamera;
    int32_t displayLayer = 0;
    float dragSpeed = 10.0f;
    QuarnEngine::Vector3 rotation = QuarnEngine::Vector3(0, 0, 0);
    QuarnEngine::Vector3 scale = QuarnEngine::Vector3(1, 1, 1);
    managed::Ref<QuarnEngine::Transform> autoFitTransform;
    bool scaleCompensation = false;
    float compensationThreshold = 0.1503516f;
    float compensationExponent = 2.5f;

    // ---- run time
    float dragAngle = 0;
    managed::Ref<UI3DDisplayLayerSync> layerSync;
    managed::Ref<QuarnEngine::RenderTexture> renderTexture;
    managed::Ref<QuarnEngine::GameObject> displayObject;
    QuarnEngine::Vector3 basePosition = QuarnEngine::Vector3(0, 0, 0);
    float orthographicSize = 0;
    int32_t textureWidth = 512;
    int32_t textureHeight = 512;
    bool fitted = false;

private:
    void FindLayerSync();
    // R × (drag angle about R × up), R the rotation field's.
    QuarnEngine::Quaternion DisplayRotation() const;
    void ApplyWorldRotation();
};

void RegisterUI3DDisplayClasses(managed::Image& image);
} // namespace VelmoraGame
