#pragma once
// A component that can be enabled and disabled and that receives per-frame calls. It is
// registered with its behaviour managers exactly while it is enabled and its game object is
// active (the registration rule, UpdateManagerState); each concrete class decides which
// managers it joins in AddToManager and leaves them in RemoveFromManager.
#include <cstdint>
#include "engine/object/Component.h"

class Behaviour : public Component
{
public:
    explicit Behaviour(MemLabelId label) : Component(label), m_Enabled(1), m_AddedToManager(0) {}
    ~Behaviour() override;

    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The component's deactivation hook: leaves the managers.
    void Deactivate(int mode) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override;

    // The per-frame calls of the three managers.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

    // When added, clears the flag and leaves the managers.
    void RemoveFromManagers();
    // The registration rule with the game object's active state.
    void UpdateManagerState(bool gameObjectActive);
    bool IsAddedToManager() const { return m_AddedToManager != 0; }
    uint8_t GetEnabledByte() const { return m_Enabled; }

    // The serialized fields after the component's: "m_Enabled", then alignment.
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

private:
    bool IsGameObjectActive() const;

    uint8_t m_Enabled;
    uint8_t m_AddedToManager;
};

// The six transfer bodies of Behaviour (the component's field, then "m_Enabled"), installed by
// the serializer library (InstallBehaviourTransfers). Without them Behaviour transfers only
// what the component's installed bodies transfer.
struct BehaviourTransferFunctions
{
    void (*binaryWrite)(Behaviour& self, BinaryWriteTransfer& transfer) = nullptr;
    void (*binaryRead)(Behaviour& self, BinaryReadTransfer& transfer) = nullptr;
    void (*remap)(Behaviour& self, PPtrRemapTransfer& transfer) = nullptr;
    void (*buildTypeTree)(Behaviour& self, TypeTreeBuildTransfer& transfer) = nullptr;
    void (*swappedBinaryRead)(Behaviour& self, SwappedBinaryReadTransfer& transfer) = nullptr;
    void (*readTypeTree)(Behaviour& self, TypeTreeReadTransfer& transfer) = nullptr;
};
void SetBehaviourTransferFunctions(const BehaviourTransferFunctions* functions);

// Gives Behaviour its class functions (the three behaviour managers are made by its
// initialiser and destroyed by its clean-up).
void SetBehaviourClassImplementation();
