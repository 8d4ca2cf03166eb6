#pragma once
// A behaviour that projects a material onto the renderers inside a frustum placed at its
// transform. The camera manager holds the enabled projectors by their material's render queue;
// when a camera prepares its render nodes, each projector selects the camera's nodes inside its
// frustum and outside its ignored layers and adds one custom node, whose drawing draws every
// receiver again with each pass of the material and three built-in projector matrices.
// Main thread only.
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/object/Behaviour.h"

class RenderNodeQueue;
class LinearPageAllocator;
struct RenderNode;
struct SharedMaterialData;

// The camera manager keeps projectors through this record.
struct CameraManagerProjector
{
    class Projector* owner;
};

// What the projector reaches in the material system and the drawing code (materials and the
// forward loop land later). Null entries take the absent path: the render queue is taken as
// 2000 (sorted at 2501), the material has one pass, a pass never applies (nothing is drawn),
// no shader ignores projectors and a mesh has no sub-meshes.
struct ProjectorHooks
{
    // The loaded material of an instance id (null: the object when it is a Material).
    Object* (*resolveMaterial)(int32_t instanceID) = nullptr;
    int32_t (*materialRenderQueue)(Object& material) = nullptr;
    int32_t (*materialPassCount)(Object& material, int32_t subShader) = nullptr;
    // Applies a pass of a material (instance id) with its shared data and keywords; false when
    // it did not.
    bool (*applyPass)(int32_t materialID, SharedMaterialData* shared, int32_t subShader, int32_t pass) = nullptr;
    // Whether the shader of a receiver's material slot is flagged to ignore projectors.
    bool (*materialIgnoresProjectors)(const SharedMaterialData* material) = nullptr;
    int32_t (*subMeshCount)(const RenderNode& node) = nullptr;
    // Draws one sub-mesh of a receiver with the current pass.
    void (*drawReceiver)(const RenderNode& node, int32_t subMesh) = nullptr;
};
ProjectorHooks& GetProjectorHooks();

// The record one projector node carries (in the queue's linear data).
struct ProjectorRenderData
{
    SharedMaterialData* sharedMaterial;
    Matrix4x4f projection;
    Matrix4x4f distance;
    Matrix4x4f clip;
    Matrix4x4f viewProjection;
    int32_t material;
    int32_t subShader;
    int32_t passCount;
    int32_t receiverCount;
    const int32_t* receivers;
    int32_t renderQueue;
    RenderNodeQueue* queue;
};

class Projector : public Behaviour
{
public:
    static const int32_t kSerializedVersion = 2;
    explicit Projector(MemLabelId label);
    ~Projector() override;

    void Reset() override;
    void CheckConsistency() override;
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
    void AddToManager() override;
    void RemoveFromManager() override;
    static void InitializeClass();

    // The projection of the fields (perspective or orthographic).
    Matrix4x4f GetProjectionMatrix() const;
    // The four matrices, the material, subshader 0 and its pass count (shared data not taken).
    void CalculateRenderData(Object* material, ProjectorRenderData& out) const;
    // The four matrices from a projection, its planes and the rigid world-to-local matrix.
    static void ComputeRenderMatrices(const Matrix4x4f& projection, float nearPlane, float farPlane,
                                      const Matrix4x4f& worldToLocal, ProjectorRenderData& out);
    // 1 when a node was added at `nextFree`, else 0.
    int32_t PrepareRenderNode(int32_t renderQueue, uint32_t nextFree, RenderNodeQueue& queue,
                              LinearPageAllocator& allocator);
    // The projector node's draw and cleanup operations (the draw context is the GfxDevice, or
    // null for the engine's device).
    static void RenderProjectorNode(const RenderNode& node, void* context);
    static void CleanupProjectorNode(RenderNode& node);
    // The render queue key a material gives: its queue, 2501 without one or for 2000.
    static int32_t RenderQueueKeyFor(Object* material);

    float m_NearClipPlane;
    float m_FarClipPlane;
    float m_FieldOfView;
    float m_AspectRatio;
    bool m_Orthographic;
    float m_OrthographicSize;
    uint32_t m_IgnoreLayers;
    int32_t m_Material;

private:
    Object* ResolveMaterial() const;
    CameraManagerProjector m_ManagerRecord;
    // Whether the camera manager lists the record (main thread only): a projector is taken out
    // on the main thread when it is disabled or destroyed, so that its destructor, which may run
    // on the batch-delete thread, leaves the manager's list alone.
    bool m_InManager = false;
};

// Registers class 119 and fills the node queue's projector hooks.
void RegisterProjectorClass();
// Fills the material entries of ProjectorHooks that are still null with the shaders module's
// materials: render queue, pass count, pass application through the global shader state, and
// the receiver shader's "IgnoreProjector" tag (the player's start-up; tests set their own).
void InstallProjectorMaterialHooks();
