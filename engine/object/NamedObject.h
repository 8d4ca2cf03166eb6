#pragma once
// The base of every asset class with a user-visible name (materials, meshes, textures,
// clips, ...): one field, the name, serialized as "m_Name".
#include "engine/core/containers/InternedString.h"
#include "engine/object/BaseClasses.h"

class NamedObject : public EditorExtension
{
public:
    explicit NamedObject(MemLabelId label) : EditorExtension(label) {}
    ~NamedObject() override;

    const Type* GetTypeRecord() const override;
    // Never null; "" when unnamed.
    const char* GetName() const override { return m_Name.c_str(); }
    // The same text leaves the name untouched; another is interned under the object's label.
    void SetName(const char* name) override;
    // Installed by the serializer library (InstallNamedObjectTransfers); subclasses call these
    // before transferring their own fields.
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static const Type* GetTypeStatic();

    const InternedString& GetNameString() const { return m_Name; }

    // The serialized field; the body lives with the serializers (NamedObjectTransfer.cpp).
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

protected:
    InternedString m_Name;
};
