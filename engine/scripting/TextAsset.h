#pragma once
// A named asset holding a block of text or arbitrary bytes ("m_Script"); the base of the
// script asset. The content keeps zero bytes and its length exactly as read.
#include "engine/core/containers/String.h"
#include "engine/object/NamedObject.h"

class TextAsset : public NamedObject
{
public:
    explicit TextAsset(MemLabelId label);
    ~TextAsset() override;

    void PostLoad(int /*mode*/) override {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    const core::string& GetScript() const { return m_Script; }
    void SetScript(const core::string& text) { m_Script = text; }

    static const uint32_t kScriptMetaFlags = 0x4000001;

protected:
    template <class TransferFunction>
    void TransferTextAssetFields(TransferFunction& transfer);

    core::string m_Script;
};

// Sets the factories of TextAsset, ManagedScript and ManagedRuntimeManager (before the class
// tree is numbered; running it again is harmless).
void RegisterScriptingNativeClasses();
