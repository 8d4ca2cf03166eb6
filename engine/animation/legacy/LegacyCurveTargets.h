#pragma once
// Resolves a legacy clip curve (path, class, attribute, script) against a hierarchy: a transform
// channel, a float or bool field of a native or script component, a game object's active
// state, a material property of a renderer, or an object-reference field. Binding runs when the
// legacy player rebinds, not per frame. Main thread only.
#include <cstdint>
#include <map>
#include <vector>
#include "engine/core/containers/String.h"

class Object;
class Transform;
class Type;
class TypeTree;
class TypeTreeIterator;

enum LegacyBindingType : uint32_t
{
    kLegacyUnbound = 0,
    kLegacyLocalPosition = 1,
    kLegacyLocalRotation = 2,
    kLegacyLocalScale = 3,
    kLegacyLocalEuler = 4,
    kLegacyFloatField = 5,
    kLegacyBoolField = 6,
    kLegacyGameObjectActive = 7,
    kLegacyMaterialReference = 8,
    kLegacySpriteReference = 9,
    // Material properties: (shader property id * 16) + kind + (component << 28).
    kLegacyMaterialFloat = 10,
    kLegacyMaterialColorComponent = 11,
    kLegacyMaterialScaleOffsetComponent = 12,
};

inline uint32_t LegacyMaterialKind(uint32_t type)
{
    return type & 0xf;
}
inline int32_t LegacyMaterialPropertyID(uint32_t type)
{
    return int32_t((type & 0x0ffffff0u) >> 4);
}
inline int32_t LegacyMaterialComponent(uint32_t type)
{
    return int32_t(type >> 28);
}
inline bool IsLegacyMaterialBinding(uint32_t type)
{
    return type >= kLegacyMaterialFloat && LegacyMaterialKind(type) >= kLegacyMaterialFloat;
}

// Type trees generated per class; script component trees are never kept (their layout
// depends on the script).
class LegacyTypeTreeCache
{
public:
    LegacyTypeTreeCache() = default;
    ~LegacyTypeTreeCache();
    LegacyTypeTreeCache(const LegacyTypeTreeCache&) = delete;
    LegacyTypeTreeCache& operator=(const LegacyTypeTreeCache&) = delete;
    // The kept tree of a class, or null.
    const TypeTree* Find(const Type* type) const;
    void Insert(const Type* type, TypeTree* tree);
    size_t size() const { return m_Trees.size(); }
    void Clear();

private:
    std::map<const Type*, TypeTree*> m_Trees;
};

// The process-wide cache shared by the legacy player and script sampling; created on first use.
LegacyTypeTreeCache& GetLegacyTypeTreeCache();
void DestroyLegacyTypeTreeCache();

struct LegacyCurveDescription
{
    core::string path;
    const Type* type = nullptr;
    core::string attribute;
    int32_t script = 0;
};

struct LegacyBoundCurve
{
    void* targetPtr = nullptr; // for material properties the material index
    uint32_t targetType = kLegacyUnbound;
    Object* targetObject = nullptr;
    int32_t targetInstanceID = 0;
};

bool ResolveLegacyCurveTarget(LegacyTypeTreeCache& cache, const Type* type, Object& object, const char* name,
                              void*& targetPtr, uint32_t& targetType);
bool BindLegacyCurve(LegacyTypeTreeCache& cache, const LegacyCurveDescription& curve, LegacyBoundCurve& out,
                     Transform& root);
// Through the animator's property binding cache: properties only custom binders know.
bool BindLegacyCurveGeneric(const LegacyCurveDescription& curve, Object*& targetObject, Transform& target,
                            void*& targetPtr, uint32_t& targetType, LegacyBoundCurve& bound);
uint32_t LegacyBindingTypeForNode(const TypeTreeIterator& node);
// Pointer equality for two names of the common string table, else a byte comparison.
bool CommonStringEqual(const char* a, const char* b);
// After a float or bool field was written the target hears of it (PostLoad, mode 16).
void NotifyLegacyTargetChanged(const LegacyBoundCurve& curve);
// The shader property id of a material property name, through the game-object query hooks.
int32_t ShaderPropertyIDFromName(const char* name);

// What the legacy player needs of materials; filled by the material system's owner. While an
// entry is empty, writes of that kind change nothing.
struct LegacyMaterialHooks
{
    void (*setFloat)(Object& material, int32_t propertyID, float value) = nullptr;
    // One component (0..3) of a colour or vector property.
    void (*setColorComponent)(Object& material, int32_t propertyID, int component, float value) = nullptr;
    // One component of a texture's scale-and-offset (scale x, scale y, offset x, offset y).
    void (*setTextureScaleOffsetComponent)(Object& material, int32_t propertyID, int component, float value) = nullptr;
};
LegacyMaterialHooks& GetLegacyMaterialHooks();
// Writes `value` to the material property a packed binding type (kinds 10, 11, 12) names;
// false for any other type.
bool WriteLegacyMaterialProperty(Object& material, uint32_t bindingType, float value);

// Marks on the transforms the legacy player animates.
void SetAnimatedTransformMark(Transform& transform, bool marked);
bool HasAnimatedTransformMark(const Transform& transform);
void ClearAnimatedTransformMarks(Transform& transform);
void CollectTopAnimatedTransforms(Transform& transform, std::vector<Transform*>& out);
