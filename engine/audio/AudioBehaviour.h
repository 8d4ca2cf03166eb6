#pragma once
// The abstract common base of the audio components (sources and listeners): no data and no
// behaviour beyond Behaviour's; it places the two components under one class in the type tree.
#include "engine/object/Behaviour.h"

class AudioBehaviour : public Behaviour
{
public:
    explicit AudioBehaviour(MemLabelId label) : Behaviour(label) {}
    ~AudioBehaviour() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    // Registers the abstract class: its factory produces nothing.
    static void RegisterType();
};
static_assert(sizeof(AudioBehaviour) == sizeof(Behaviour), "the audio base adds no data");
