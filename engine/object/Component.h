#pragma once
// The base of everything that can be attached to a game object: the owner link and the
// component-level operations the game object calls (supported messages, destruction notice,
// deactivation, enabled state).
#include <cstdint>
#include "engine/object/EditorExtension.h"

class GameObject;
class MessageIdentifier;
struct MessageData;
class GenericSlowGarbageCollector;

// Deactivation modes handed to Component::Deactivate.
enum DeactivateOperation
{
    kNormalDeactivate = 0,
    kWillDestroySingleComponentDeactivate = 1,
    kWillDestroyGameObjectDeactivate = 2,
};

namespace Quarn
{
class Component : public EditorExtension
{
public:
    explicit Component(MemLabelId label) : EditorExtension(label), m_GameObject(nullptr) {}
    ~Component() override;

    // ---- Object operations, in the object's slot order
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    // Bodies installed by the serializer library (SetComponentTransferFunctions).
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // ---- component operations, in this slot order
    virtual uint32_t GetSupportedMessages() { return 0; }
    virtual void SupportedMessagesDidChange(uint32_t /*mask*/) {}
    virtual void WillDestroyComponent() {}
    virtual void Deactivate(int /*mode*/) {}
    virtual bool HasEnabledFlag() const { return false; }
    virtual bool GetEnabled() const { return true; }
    // Warns: only classes with an enabled flag (Behaviour) support it.
    virtual void SetEnabled(bool flag);

    static const Type* GetTypeStatic();

    // ---- owner
    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    GameObject& GetGameObject() const { return *m_GameObject; }
    int32_t GetGameObjectInstanceID() const;
    bool IsAttached() const { return m_GameObject != nullptr; }
    // Sets the owner link only; the game object's list is the caller's.
    void SetGameObjectInternal(GameObject* go) { m_GameObject = go; }

    // Forwards to the owner; a detached component sends nothing.
    void SendMessage(const MessageIdentifier& message, MessageData& data);
    // The owner's active-in-hierarchy state; false when detached.
    bool IsActive() const;
    // Garbage-collection walk: hands the owner's instance id (0 when detached) to the mark step.
    void CollectGameObjectReference(GenericSlowGarbageCollector& collector);

protected:
    GameObject* m_GameObject;
};
} // namespace Quarn
using Quarn::Component;

// The six transfer bodies of Component's own field ("m_GameObject"): installed by the serializer
// library; derived classes' bodies call the Component body first. A missing entry visits nothing.
struct ComponentTransferFunctions
{
    void (*binaryWrite)(Component& self, BinaryWriteTransfer& transfer) = nullptr;
    void (*binaryRead)(Component& self, BinaryReadTransfer& transfer) = nullptr;
    void (*remap)(Component& self, PPtrRemapTransfer& transfer) = nullptr;
    void (*buildTypeTree)(Component& self, TypeTreeBuildTransfer& transfer) = nullptr;
    void (*swappedBinaryRead)(Component& self, SwappedBinaryReadTransfer& transfer) = nullptr;
    void (*readTypeTree)(Component& self, TypeTreeReadTransfer& transfer) = nullptr;
};
void SetComponentTransferFunctions(const ComponentTransferFunctions* functions);
const ComponentTransferFunctions& GetComponentTransferFunctions();

// The mark step of the collector of unused objects: installed by the collector's module;
// without it the walk operations hand nothing over.
typedef void (*MarkObjectReachableFunction)(int32_t instanceID, GenericSlowGarbageCollector& collector);
void SetMarkObjectReachableFunction(MarkObjectReachableFunction function);
MarkObjectReachableFunction GetMarkObjectReachableFunction();
