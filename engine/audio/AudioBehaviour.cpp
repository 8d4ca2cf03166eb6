#include "engine/audio/AudioBehaviour.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

namespace audiobehaviour_detail
{
// Abstract: nothing can be made by its class id or name.
Object* ProduceNothing(MemLabelId, int)
{
    return nullptr;
}
} // namespace audiobehaviour_detail

AudioBehaviour::~AudioBehaviour() = default;

const Type* AudioBehaviour::GetTypeRecord() const
{
    return &TypeStorage::AudioBehaviour;
}

const Type* AudioBehaviour::GetTypeStatic()
{
    return &TypeStorage::AudioBehaviour;
}

void AudioBehaviour::RegisterType()
{
    ClassImplementation implementation;
    implementation.factory = audiobehaviour_detail::ProduceNothing;
    implementation.size = int32_t(sizeof(AudioBehaviour));
    SetClassImplementation(TypeStorage::AudioBehaviour, implementation);
}
