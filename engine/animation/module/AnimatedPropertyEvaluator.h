#pragma once
// Drives fields of a script playable's managed object from a clip: every float curve whose
// attribute names a float, double or bool field of the object is bound once and written at each
// evaluation. The field lookup and the write belong to the playables layer (hooks below).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class AnimationClip;

struct AnimatedPropertyFieldHooks
{
    // (dotted field path, managed object) -> value type and byte offset; false when unbound.
    bool (*bindField)(const char* path, void* instance, int32_t* valueType, int32_t* offset) = nullptr;
    void (*writeField)(int32_t valueType, int32_t offset, void* instance, float value) = nullptr;
};
AnimatedPropertyFieldHooks& GetAnimatedPropertyFieldHooks();

class AnimatedPropertyEvaluator
{
public:
    struct Binding
    {
        uint32_t curveIndex;
        int32_t valueType;
        int32_t offset;
    };

    AnimatedPropertyEvaluator(AnimationClip& clip, void* instance);
    virtual ~AnimatedPropertyEvaluator();

    void Evaluate(void* instance, float time) const;
    size_t GetBindingCount() const { return m_Bindings.size(); }
    int32_t GetClipInstanceID() const { return m_Clip; }

private:
    int32_t m_Clip;
    dynamic_array<Binding> m_Bindings;
};

// Null for a null clip (memory label Animation).
AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(AnimationClip* clip, void* instance);
void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator);
void EvaluateAnimatedProperties(AnimatedPropertyEvaluator* evaluator, void* instance, float time);
