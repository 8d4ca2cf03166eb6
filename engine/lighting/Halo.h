#pragma once
// Halos: soft glowing squares facing the camera around points of the scene. The halo component
// (class 122) and lights that draw a halo register entries with the one halo manager; the
// camera's halo step builds one triangle strip of all visible halos (21 vertices each, joined
// by degenerate triangles) and draws it with the halo material. The halo-layer component
// (class 125) carries nothing and changes nothing. Main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/lighting/HaloSerialization.h"
#include "engine/object/Behaviour.h"

class Transform;
class Light;
class Material;
struct GlobalShaderState;

struct HaloEntry
{
    Transform* transform = nullptr;
    Vector3f worldPosition;
    Vector3f viewPosition;
    uint32_t color = 0; // 8-bit RGBA, bytes r, g, b, a
    float size = 1.0f;
    int32_t handle = 0;
    uint32_t layerMask = 1;
};

// One strip vertex: position, colour bytes, texture coordinate (24 bytes).
struct HaloVertex
{
    Vector3f position;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "halo vertices are 24 bytes");

enum
{
    kHaloVerticesPerHalo = 21,
    kHalosPerBlock = 64,
};

// The camera values the halo pass reads.
struct HaloCamera
{
    Matrix4x4f worldToCamera;
    Vector3f position;
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool stereo = false;
    bool linearColorSpace = false;
};

class HaloManager
{
public:
    // Handle 1 for an empty list, else the last entry's handle + 1.
    int32_t AddHalo();
    // The first entry with the handle gets the four values; an unknown handle changes nothing.
    void UpdateHalo(int32_t handle, Transform* transform, uint32_t color, uint32_t layerMask, float size);
    // Removes the first entry with the handle, keeping the order of the others.
    void DeleteHalo(int32_t handle);
    const dynamic_array<HaloEntry>& GetEntries() const { return m_Entries; }

    // Refreshes the entries' positions and fills the strip of the visible halos (replacing
    // `out`); returns the halo count. A halo closer than its size or behind the camera, or on a
    // layer the camera does not render, is left out.
    int BuildHaloStrip(const HaloCamera& camera, dynamic_array<HaloVertex>& out);
    // The visible halos in blocks of 64, filled by geometry jobs into one dynamic-VBO chunk and
    // drawn as one strip with pass 0 of the halo material (the graphics settings' light-halo
    // shader); nothing with a replacement shader, no entries, no device or no material. Answers
    // the number of jobs scheduled.
    int RenderHalos(const HaloCamera& camera, bool hasReplacementShader, GlobalShaderState& passContext);

private:
    dynamic_array<HaloEntry> m_Entries = dynamic_array<HaloEntry>(kMemRenderer);
    dynamic_array<HaloVertex> m_Scratch = dynamic_array<HaloVertex>(kMemRenderer);
};

// Null before CreateHaloManager and after DestroyHaloManager.
HaloManager* GetHaloManager();
void CreateHaloManager();
void DestroyHaloManager();

// The 21 vertices of one halo (its view position, or its world position for stereo cameras).
void FillHaloVertices(const HaloEntry& entry, const HaloCamera& camera, HaloVertex* out);

class Halo : public Behaviour
{
public:
    explicit Halo(MemLabelId label);
    ~Halo() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Reset() override;
    void PostLoad(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    const ColorRGBA32& GetColor() const { return m_Fields.m_Color; }
    void SetColor(const ColorRGBA32& color);
    float GetSize() const { return m_Fields.m_Size; }
    void SetSize(float size);
    int32_t GetHandle() const { return m_Handle; }

private:
    void WriteEntry();
    HaloSerializedFields m_Fields;
    int32_t m_Handle = 0;
};

class HaloLayer : public Behaviour
{
public:
    explicit HaloLayer(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// Forgets the cached halo material (the object stays).
void ForgetHaloMaterial();

// The two classes, the manager, the lights' halo entries in the lighting services and the
// cameras' halo step.
void RegisterHaloClasses();
