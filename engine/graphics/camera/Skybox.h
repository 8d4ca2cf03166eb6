#pragma once
// The Skybox component (class 45): a skybox material a camera on the same game object draws
// behind its scene when it clears to the skybox, and RenderSkybox, which draws a material as a
// six-sided box (one pass per face) or as a generated sphere. The box and sphere vertex buffers
// live on the device from first use until ReleaseSkyboxMeshes.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

class Camera;
class Material;
class Matrix4x4f;

class Skybox : public Behaviour
{
public:
    explicit Skybox(MemLabelId label);
    ~Skybox() override;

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
    // Behaviour managers: a skybox joins none.
    void AddToManager() override {}
    void RemoveFromManager() override {}

    // The dereferenced material (null when unset or missing).
    Material* GetMaterial() const;
    int32_t GetMaterialInstanceID() const { return m_CustomSkybox; }
    void SetMaterialInstanceID(int32_t material) { m_CustomSkybox = material; }

private:
    int32_t m_CustomSkybox = 0;
};

void RegisterSkyboxClass();
// Draws the material's skybox for the camera (the device matrices are restored afterwards).
void RenderSkybox(Material* material, Camera& camera);
// Draws the skybox around the origin with the given view and projection (a cube-map capture): the
// box or sphere scaled by `boxScale`; a six-sided material draws only its pass `onlyFace` when
// that is 0..5, all six when it is -1. The device matrices are restored afterwards.
void RenderSkyboxAroundOrigin(Material* material, const Matrix4x4f& view, const Matrix4x4f& projection,
                              float boxScale, int32_t onlyFace);
void ReleaseSkyboxMeshes();
// The generated sphere's unit vertices, three per triangle (built once).
const dynamic_array<Vector3f>& GetSkyboxSphereVertices();
// The cube's 36 vertices: position and texture coordinate per vertex.
struct SkyboxCubeVertex
{
    float position[3];
    uint32_t color;
    float uv[2];
};
const SkyboxCubeVertex* GetSkyboxCubeVertices();
