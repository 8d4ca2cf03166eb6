#pragma once
// Small game-side UI utilities for scripts: the end-of-edit listener and the hex recolouring of
// a hierarchy (images and raw images, each keeping its alpha), ParentGatedObjects (objects shown only
// under a UI3D display), TriggerForwarder (a trigger contact to a script callback), SiblingRaiser
// (lift an object to the top of its siblings and put it back), the two layer tables and the
// sprite load by asset id into an image through the framework's sprite cache. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class Collider;
class GameObject;
}

namespace VelmoraGame
{
struct UIScriptUtilities
{
    // Loads the sprite (bundle, asset) through the shared sprite cache; on arrival an image that
    // still exists shows it (the cache keeps the image's reference) and onLoaded runs; the
    // load's own reference goes back in every case with a sprite, also when onLoaded fails.
    // Answers the cache's request.
    static managed::Ref<managed::Object> LoadSprite(managed::Object* image, managed::String* bundleName, managed::String* assetName,
                           managed::Delegate* onLoaded);
    // Adds a listener (taking the entered text) to the field's end-of-edit event.
    static void AddEndEditListener(managed::Object* inputField, managed::Delegate* listener);
    // Characters 0-5 as RGB hex; a shorter or non-hex text raises FormatException and nothing is
    // recoloured. Both kinds must be present in the hierarchy for anything to change.
    static void SetColorHex(QuarnEngine::GameObject* gameObject, managed::String* hex);
};

// The layer numbers of the two world layers (filled on first use) and their masks.
struct LayerIds
{
    static const char* const kGroundLayerName;
    static const char* const kActorLayerName;
    static int32_t Ground();
    static int32_t Actor();
};
struct LayerMasks
{
    static int32_t Ground();
    static int32_t Actor();
};

class ParentGatedObjects : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ParentGatedObjects)
public:
    void Start();
    managed::Ref<managed::Array> targets;
};

class TriggerForwarder : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(TriggerForwarder)
public:
    // The 3-D trigger-enter message with the other collider (the engine refuses a receiver
    // that takes any other parameter type).
    void OnTriggerEnter(QuarnEngine::Collider* other);
    managed::Ref<managed::Delegate> onTrigger;
};

class SiblingRaiser : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SiblingRaiser)
public:
    void Capture();
    void Raise();
    void Restore();
    void RestoreAndClear();
    void Reraise();
    void RestoreIfRaised();

    bool raised = false;
    int32_t siblingCount = 0;
    int32_t homeIndex = 0;

private:
    void SetIndex(int32_t index);
};

void RegisterUIScriptUtilityClasses(managed::Image& image);
} // namespace VelmoraGame
