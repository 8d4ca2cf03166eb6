#pragma once
// The object base classes below Object: EditorExtension -> Component -> Behaviour. Their
// destructors release nothing; what an object must undo happens in CleanupBeforeDestroy.
#include "engine/object/Object.h"

class GameObject;

class EditorExtension : public Object
{
public:
    explicit EditorExtension(MemLabelId label) : Object(label) {}
    ~EditorExtension() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
};

namespace Quarn
{
class Component : public EditorExtension
{
public:
    explicit Component(MemLabelId label) : EditorExtension(label) {}
    ~Component() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    GameObject* GetGameObjectPtr() const { return m_GameObject; }

protected:
    GameObject* m_GameObject = nullptr;
};
} // namespace Quarn
using Quarn::Component;

class Behaviour : public Component
{
public:
    explicit Behaviour(MemLabelId label) : Component(label) {}
    ~Behaviour() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
};

// Gives the base classes their factories (Component's makes a bare component).
void SetBaseClassImplementations();
