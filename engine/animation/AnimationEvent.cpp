#include "engine/animation/AnimationEvent.h"
#include "engine/object/serialize/TransferFunctions.h"

template <typename TransferFunction>
void AnimationEvent::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(functionName);
    TRANSFER(data);
    TRANSFER(objectReferenceParameter);
    TRANSFER(floatParameter);
    TRANSFER(intParameter);
    TRANSFER(messageOptions);
}

INSTANTIATE_TEMPLATE_TRANSFER(AnimationEvent)
