#include "engine/physics/PhysicsAudio.h"
#include "engine/audio/AudioSource.h"
#include "engine/object/GameObject.h"
#include "engine/physics/Rigidbody.h"

namespace physicsaudio_detail
{
bool RigidbodyVelocity(GameObject& gameObject, Vector3f* velocity)
{
    const Rigidbody* body = gameObject.QueryComponent<Rigidbody>();
    if (body == nullptr)
        return false;
    if (velocity != nullptr)
        *velocity = body->GetVelocity();
    return true;
}
bool HasRigidbody(GameObject& gameObject)
{
    return gameObject.QueryComponent<Rigidbody>() != nullptr;
}
} // namespace physicsaudio_detail

void ConnectPhysicsToAudio()
{
    AudioSourcePhysicsHooks& hooks = GetAudioSourcePhysicsHooks();
    hooks.getRigidbodyVelocity = &physicsaudio_detail::RigidbodyVelocity;
    hooks.hasRigidbody = &physicsaudio_detail::HasRigidbody;
}
