#pragma once
// QuarnEngine.Ray (origin and unit direction) and the hit records that native physics fills in
// place: QuarnEngine.RaycastHit and QuarnEngine.RaycastHit2D. The records' collider field is a
// plain reference written by native code (an engine wrapper the native side keeps alive), so
// the records never go through the generic by-value marshalling.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
class Collider;
class Collider2D;
class Rigidbody;
class Transform;

struct Ray
{
    Vector3 m_Origin;
    Vector3 m_Direction;

    Ray() = default;
    // The direction is stored normalised (a too-short one becomes zero).
    Ray(Vector3 origin, Vector3 direction);

    Vector3 get_origin() const { return m_Origin; }
    void set_origin(Vector3 v) { m_Origin = v; }
    Vector3 get_direction() const { return m_Direction; }
    void set_direction(Vector3 v) { m_Direction = Vector3::NormalizeValue(v); }
    Vector3 GetPoint(float distance) const;
    managed::Ref<managed::String> ToString() const;
};

struct RaycastHit
{
    Vector3 m_Point;
    Vector3 m_Normal;
    int32_t m_FaceID;
    float m_Distance;
    Vector2 m_UV;
    Collider* m_Collider;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    int32_t get_triangleIndex() const { return m_FaceID; }
    Collider* get_collider() const { return m_Collider; }
    Vector3 GetBarycentric() const;
    Vector2 GetTextureCoord() const;
    Vector2 get_textureCoord2() const;
    // Obsolete ("Use textureCoord2 instead"): exactly textureCoord2.
    Vector2 SecondTexCoordAlias() const { return get_textureCoord2(); }
    Vector2 GetLightmapCoord() const;
    managed::Ref<Rigidbody> GetRigidbody() const;
    managed::Ref<Transform> GetTransform() const;
    // The native texture-coordinate lookup of one set.
    Vector2 CalculateTexCoord(int32_t set) const;
};

struct RaycastHit2D
{
    Vector2 m_Centroid;
    Vector2 m_Point;
    Vector2 m_Normal;
    float m_Distance;
    float m_Fraction;
    Collider2D* m_Collider;

    Vector2 GetPoint() const { return m_Point; }
    Vector2 GetNormal() const { return m_Normal; }
    float GetDistance() const { return m_Distance; }
    Collider2D* GetCollider() const { return m_Collider; }
};

extern const char* const kSecondTexCoordObsoleteMessage;

void RegisterRay(managed::Image& image);
void RegisterRaycastHits(managed::Image& image);
} // namespace QuarnEngine
