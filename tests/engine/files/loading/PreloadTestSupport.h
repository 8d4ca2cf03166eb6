#pragma once
// The object model, file system and persistent manager for the loading tests, and a small
// asset class (standing in for meshes, which load operations integrate early).
#include <string>
#include "engine/object/NamedObject.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

class PreloadTestMesh : public NamedObject
{
public:
    explicit PreloadTestMesh(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Mesh; }
    static const Type* GetTypeStatic() { return &TypeStorage::Mesh; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        TRANSFER(m_Value);
    }
    void PostLoad(int mode) override { postLoadMode = mode; }
    int32_t m_Value = 0;
    int postLoadMode = -1;
};

// Standing in for textures, whose pixel uploads load operations wait for.
class PreloadTestTexture : public NamedObject
{
public:
    explicit PreloadTestTexture(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Texture2D; }
    static const Type* GetTypeStatic() { return &TypeStorage::Texture2D; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
    }
};

namespace preloadtest
{
// Once per test program.
void EnsureStarted();
std::string CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
} // namespace preloadtest
