#pragma once
// Components for the game object tests. They borrow the type records of component classes this
// library does not implement (MeshFilter, OcclusionArea, Camera, FlareLayer) so the class tree,
// the message tables and the required-component table are the engine's.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"

class Probe : public Component
{
public:
    explicit Probe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    static const Type* GetTypeStatic() { return &TypeStorage::MeshFilter; }

    void PostLoad(int mode) override;
    void Deactivate(int mode) override;
    void WillDestroyComponent() override;
    uint32_t GetSupportedMessages() override { return supported; }
    void SupportedMessagesDidChange(uint32_t mask) override { lastMaskChange = mask; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;

    // Serialized: a reference and a value.
    int32_t target = 0;
    int32_t value = 0;

    std::string tag;
    uint32_t supported = 0;
    uint32_t lastMaskChange = 0xFFFFFFFF;
    std::function<void(Probe&, int)> onDeactivate;
    std::function<void(Probe&)> onMessage;
    std::function<void(Probe&)> onPostLoad;
    template <typename Kind>
    void TransferBody(Kind& transfer);
};

class OtherProbe : public Probe
{
public:
    explicit OtherProbe(MemLabelId label) : Probe(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::OcclusionArea; }
    static const Type* GetTypeStatic() { return &TypeStorage::OcclusionArea; }
};

class CameraProbe : public Probe
{
public:
    explicit CameraProbe(MemLabelId label) : Probe(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    static const Type* GetTypeStatic() { return &TypeStorage::Camera; }
};

class FlareProbe : public Probe
{
public:
    explicit FlareProbe(MemLabelId label) : Probe(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::FlareLayer; }
    static const Type* GetTypeStatic() { return &TypeStorage::FlareLayer; }
};

// A component class with a wake-up bucket of its own (after other components).
class AnimatorProbe : public Probe
{
public:
    explicit AnimatorProbe(MemLabelId label) : Probe(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Animator; }
    static const Type* GetTypeStatic() { return &TypeStorage::Animator; }
    // Records "Animator" first: clones lose their tags, their class still shows.
    void PostLoad(int mode) override;
};

// An asset-like object with data and no game object (the Material record).
class DataAsset : public EditorExtension
{
public:
    explicit DataAsset(MemLabelId label) : EditorExtension(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Material; }
    static const Type* GetTypeStatic() { return &TypeStorage::Material; }
    const char* GetName() const override { return name.c_str(); }
    void SetName(const char* n) override { name = n; }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    std::string name;
    float numbers[3] = {0, 0, 0};
};

// Everything the probes did, in order ("PostLoad8 a", "Deactivate0 b", ...).
std::vector<std::string>& Events();
std::string CaptureLog(void (*body)(void*), void* context);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
int CountOf(const std::string& text, const std::string& what);

class GameObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { Events().clear(); }
    void TearDown() override;

    // A registered game object with a Transform (and an optional parent), own flag active.
    GameObject* MakeGO(const char* name, GameObject* parent = nullptr, bool active = true);
    template <typename T = Probe>
    T* AddProbe(GameObject* go, const char* tag)
    {
        T* p = static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
        p->tag = tag;
        go->AddComponentInternal(p);
        return p;
    }
    static Transform* T(GameObject* go) { return go->QueryTransform(); }
    static bool Alive(int32_t id) { return FindObjectInInstanceIDMap(id) != nullptr; }

    std::vector<int32_t> m_Roots;
};
