#pragma once
// The two components of baked occlusion culling. OcclusionArea (class 192) marks a box of the
// scene and carries only its stored data. OcclusionPortal (class 41) is a gate between cells
// that can be open or closed at run time; its state goes into the renderer scene's portal
// state buffer while the loaded data lists it (portal index not -1). A portal that leaves its
// managers opens its gate, so culling never keeps a closed gate for a portal that is gone.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"

class OcclusionArea : public Component
{
public:
    static const int32_t kSerializedVersion = 2;
    explicit OcclusionArea(MemLabelId label);
    ~OcclusionArea() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    Vector3f m_Size;
    Vector3f m_Center;
    bool m_IsViewVolume;
};

class OcclusionPortal : public Component
{
public:
    explicit OcclusionPortal(MemLabelId label);
    ~OcclusionPortal() override;
    void PostLoad(int mode) override;
    void Deactivate(int mode) override; // leaves the managers
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // True without a game object, on an inactive one, or when m_Open is set.
    bool IsOpen() const;
    void SetOpen(bool open);
    int32_t GetPortalIndex() const { return m_PortalIndex; }
    void SetPortalIndex(int32_t index) { m_PortalIndex = index; }
    bool IsLinked() const { return m_Prev != nullptr; }
    void RemoveFromManagers();

    // The active portals, most recently linked first.
    static OcclusionPortal* GetFirstActive();
    OcclusionPortal* GetNextActive() const;
    // ClearStaticOcclusion's reset of every active portal's index.
    static void ResetAllPortalIndices();

    Vector3f m_Center;
    Vector3f m_Size;
    bool m_Open;

private:
    void Link();
    void Unlink();
    void WriteGateState(bool open);

    OcclusionPortal* m_Prev;
    OcclusionPortal* m_Next;
    int32_t m_PortalIndex;
};

// Registers classes 192 and 41 (called by RegisterOcclusionCullingClasses).
void RegisterOcclusionPortalClasses();
