#pragma once
// The asset that carries a compiled avatar constant (skeleton, default pose, human description)
// with the table that turns name ids back into transform paths and bone names. Animators bind
// their hierarchy and humanoid data through it and hear "OnDidModifyAvatar" when it changes.
#include <cstdint>
#include <map>
#include "engine/animation/kinemo/AvatarConstantStore.h"
#include "engine/core/containers/String.h"
#include "engine/object/NamedObject.h"
#include "engine/player/services/ObjectUserList.h"

class Avatar : public NamedObject
{
public:
    explicit Avatar(MemLabelId label);
    ~Avatar() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    // Rebuilds the human skeleton index array when it is missing or of the wrong length.
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    kinemo::AvatarConstant* GetAsset() const { return m_Store.GetConstant(); }
    bool IsHuman() const { return m_Store.IsHuman(); }
    kinemo::AvatarConstantStore& GetStore() { return m_Store; }
    std::map<uint32_t, core::string>& GetNameTable() { return m_TOS; }
    // The name of an id, "" when unknown.
    const char* StringFromID(uint32_t id) const;
    ObjectUserList& GetUsers() { return m_Users; }

private:
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer);

    kinemo::AvatarConstantStore m_Store;
    std::map<uint32_t, core::string> m_TOS;
    ObjectUserList m_Users;
};
