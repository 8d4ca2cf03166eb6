#pragma once
// NavMeshObstacle (class 208): the behaviour that marks a box or capsule around its game object
// as blocked. The navigation manager keeps it in its obstacle registry and, each frame, either
// lets the crowd steer around it or hands it to the carving service; the component decides when
// it counts as moving or stationary and when its carved shape is out of date.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

// What the carving service reads of an obstacle.
struct ObstacleCarveRecord
{
    int32_t shape;
    Vector3f centre;
    Vector3f extents;
    Vector3f axisX;
    Vector3f axisY;
    Vector3f axisZ;
    Vector3f boundsMin;
    Vector3f boundsMax;
};

class NavMeshObstacle : public Behaviour
{
public:
    enum Shape : int32_t
    {
        kCapsule = 0,
        kBox = 1,
    };
    enum ChangeFlags : uint32_t
    {
        kPositionChanged = 1,
        kRotationChanged = 2,
        kScaleChanged = 4,
        kForceRefresh = 8,
    };

    explicit NavMeshObstacle(MemLabelId label);
    ~NavMeshObstacle() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void ResetToRendererBounds();
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction> void TransferFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;
    // The velocity message's bit, when that message is tracked in the game object's mask.
    uint32_t GetSupportedMessages() override;

    void OnDidVelocityChange(const Vector3f& velocity) { m_Velocity = velocity; }
    void HandleNavMeshCreated() {}
    void HandleNavMeshCleanup() {}
    void UpdateMovementState(float dt);
    Vector3f ComputeScaledExtents() const;
    void ComputeWorldPose(Vector3f& centre, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const;
    void FillCarveRecord(ObstacleCarveRecord& record) const;
    bool MovedBeyond(float threshold) const;
    void RecordTransformState();
    void MarkTransformChanged() { m_ChangeFlags |= kPositionChanged | kRotationChanged | kScaleChanged; }

    int32_t GetRegistryIndex() const { return m_RegistryIndex; }
    int32_t& RegistryIndexRef() { return m_RegistryIndex; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    uint32_t GetChangeFlags() const { return m_ChangeFlags; }
    uint32_t GetMoving() const { return m_Moving; }
    float GetStationaryTime() const { return m_StationaryTime; }
    uint32_t GetVersion() const { return m_Version; }

    static void RegisterClass();
    static void OnClassStartup();
    static void OnClassShutdown();
    static int GetTransformChangeSystem();

    int32_t m_Shape;
    Vector3f m_Center;
    Vector3f m_Extents;
    float m_MoveThreshold;
    bool m_Carve;
    bool m_CarveOnlyStationary;
    float m_TimeToStationary;

private:
    int32_t m_RegistryIndex;
    Vector3f m_Velocity;
    Vector3f m_RecordedPosition;
    Quaternionf m_RecordedRotation;
    Vector3f m_RecordedScale;
    float m_RecordedSizeSqr;
    uint32_t m_ChangeFlags;
    uint32_t m_Moving;
    float m_StationaryTime;
    uint32_t m_Version;
};
