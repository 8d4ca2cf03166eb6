#include "engine/animation/legacy/LegacyCurveTargets.h"
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include "engine/animation/module/PropertyBindingCache.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/GameObjectQueries.h"

namespace
{
LegacyTypeTreeCache* gLegacyTypeTreeCache = nullptr;
// The animated marks of transforms, kept beside the objects: the object flag word has no
// accessor for its free bits.
std::unordered_set<const Transform*> gAnimatedTransforms;

const uint32_t kLegacyBoolByteFlag = 0x100u;

// A property id the packed binding type can hold (24 bits); an unknown property (-1) would spill
// into the component bits.
bool PackableMaterialPropertyID(int32_t id)
{
    return id >= 0 && id <= 0xFFFFFF;
}

bool ResolveMaterialProperty(const char* name, void*& targetPtr, uint32_t& targetType)
{
    intptr_t materialIndex = 0;
    const char* rest = name;
    if (name[0] == '[')
    {
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr)
            return false;
        materialIndex = intptr_t(std::strtol(name + 1, nullptr, 10));
        rest = dot + 1;
    }
    const char* dot = std::strchr(rest, '.');
    if (dot == nullptr)
    {
        const int32_t id = ShaderPropertyIDFromName(rest);
        if (!PackableMaterialPropertyID(id))
        {
            targetType = kLegacyUnbound;
            targetPtr = nullptr;
            return false;
        }
        targetType = uint32_t(id) * 16u + kLegacyMaterialFloat;
        targetPtr = reinterpret_cast<void*>(materialIndex);
        return true;
    }
    const core::string property(rest, size_t(dot - rest), kMemString);
    const int32_t id = ShaderPropertyIDFromName(property.c_str());
    if (!PackableMaterialPropertyID(id))
    {
        targetType = kLegacyUnbound;
        targetPtr = nullptr;
        return false;
    }
    const char letter = dot[1];
    const char last = name[std::strlen(name) - 1];
    uint32_t kind = kLegacyMaterialColorComponent;
    uint32_t component = 0;
    switch (letter)
    {
        case 'r':
            if (dot[2] != 0)
            {
                targetType = kLegacyUnbound;
                targetPtr = nullptr;
                return false;
            }
            component = 0;
            break;
        case 'g': case 'y': component = 1; break;
        case 'b': case 'z': component = 2; break;
        case 'a': case 'w': component = 3; break;
        case 'x': component = 0; break;
        case 's':
            kind = kLegacyMaterialScaleOffsetComponent;
            component = last == 'x' ? 0 : 1;
            break;
        case 'o':
            kind = kLegacyMaterialScaleOffsetComponent;
            component = last == 'x' ? 2 : 3;
            break;
        default:
            targetType = kLegacyUnbound;
            targetPtr = nullptr;
            return false;
    }
    targetType = uint32_t(id) * 16u + kind + (component << 28);
    targetPtr = reinterpret_cast<void*>(materialIndex);
    return true;
}

bool ResolveGenericProperty(LegacyTypeTreeCache& cache, const Type* type, Object& object, const char* name,
                            void*& targetPtr, uint32_t& targetType)
{
    const bool isScript = type == &TypeStorage::ManagedBehaviour || object.IsDerivedFrom(&TypeStorage::ManagedBehaviour);
    const ScriptPropertyBindingHooks& hooks = GetScriptPropertyBindingHooks();
    const TypeTree* tree = isScript ? nullptr : cache.Find(type);
    TypeTree* generated = nullptr;
    if (tree == nullptr)
    {
        generated = new TypeTree(kMemTypeTree);
        if (isScript)
        {
            if (hooks.generateTypeTree != nullptr)
                hooks.generateTypeTree(object, *generated);
        }
        else
            GenerateTypeTree(object, *generated, 0);
        tree = generated;
        if (!isScript)
            cache.Insert(type, generated);
    }
    targetType = kLegacyUnbound;
    targetPtr = nullptr;
    const TypeTreeIterator node = tree->Root().FindChild(name);
    if (!node.IsNull() && node.ByteOffset() != -1)
    {
        targetType = LegacyBindingTypeForNode(node);
        if (targetType != kLegacyUnbound)
        {
            const uint32_t offset = uint32_t(node.ByteOffset());
            if ((offset & 0x80000000u) != 0)
            {
                const void* objectClass = nullptr;
                void* instance = hooks.getManagedObject != nullptr ? hooks.getManagedObject(object, &objectClass) : nullptr;
                if (instance == nullptr)
                    targetType = kLegacyUnbound;
                else
                    targetPtr = static_cast<char*>(instance) + (offset & 0x7fffffffu);
            }
            else
                targetPtr = reinterpret_cast<char*>(&object) + offset;
        }
    }
    if (isScript)
        delete generated;
    return targetType != kLegacyUnbound;
}

void CollectTopMarked(Transform& t, std::vector<Transform*>& out)
{
    if (HasAnimatedTransformMark(t))
    {
        out.push_back(&t);
        return;
    }
    for (Transform* child : t.GetChildren())
        CollectTopMarked(*child, out);
}
} // namespace

LegacyTypeTreeCache::~LegacyTypeTreeCache()
{
    Clear();
}

const TypeTree* LegacyTypeTreeCache::Find(const Type* type) const
{
    const std::map<const Type*, TypeTree*>::const_iterator it = m_Trees.find(type);
    return it != m_Trees.end() ? it->second : nullptr;
}

void LegacyTypeTreeCache::Insert(const Type* type, TypeTree* tree)
{
    TypeTree*& slot = m_Trees[type];
    delete slot;
    slot = tree;
}

void LegacyTypeTreeCache::Clear()
{
    for (std::pair<const Type* const, TypeTree*>& entry : m_Trees)
        delete entry.second;
    m_Trees.clear();
}

LegacyTypeTreeCache& GetLegacyTypeTreeCache()
{
    if (gLegacyTypeTreeCache == nullptr)
        gLegacyTypeTreeCache = new LegacyTypeTreeCache();
    return *gLegacyTypeTreeCache;
}

void DestroyLegacyTypeTreeCache()
{
    delete gLegacyTypeTreeCache;
    gLegacyTypeTreeCache = nullptr;
}

int32_t ShaderPropertyIDFromName(const char* name)
{
    return ShaderPropertyIDFromScriptString(name);
}

bool CommonStringEqual(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    const char* table = GetCommonStringTable();
    const size_t size = GetCommonStringTableSize();
    const bool aCommon = a >= table && a < table + size;
    const bool bCommon = b >= table && b < table + size;
    if (aCommon && bCommon)
        return a == b;
    return std::strcmp(a, b) == 0;
}

uint32_t LegacyBindingTypeForNode(const TypeTreeIterator& node)
{
    const char* type = node.Type();
    if (CommonStringEqual(type, "float"))
        return kLegacyFloatField;
    if (CommonStringEqual(type, "bool"))
        return kLegacyBoolField;
    if (CommonStringEqual(type, "UInt8") && (node.GetNode().m_MetaFlag & kLegacyBoolByteFlag) != 0)
        return kLegacyBoolField;
    if (CommonStringEqual(type, "PPtr<Material>"))
        return kLegacyMaterialReference;
    if (CommonStringEqual(type, "PPtr<Sprite>"))
        return kLegacySpriteReference;
    return kLegacyUnbound;
}

bool ResolveLegacyCurveTarget(LegacyTypeTreeCache& cache, const Type* type, Object& object, const char* name,
                              void*& targetPtr, uint32_t& targetType)
{
    if (type == &TypeStorage::Transform)
    {
        Transform& t = static_cast<Transform&>(object);
        struct Channel
        {
            const char* name;
            uint32_t type;
            void* address;
        } channels[] = {
            {"m_LocalPosition", kLegacyLocalPosition, &t.m_LocalPosition},
            {"m_LocalScale", kLegacyLocalScale, &t.m_LocalScale},
            {"m_LocalRotation", kLegacyLocalRotation, &t.m_LocalRotation},
            {"m_LocalEuler", kLegacyLocalEuler, &t.m_LocalRotation},
        };
        for (const Channel& c : channels)
            if (std::strcmp(name, c.name) == 0)
            {
                targetType = c.type;
                targetPtr = c.address;
                return true;
            }
    }
    else if (type == &TypeStorage::Material)
        return ResolveMaterialProperty(name, targetPtr, targetType);
    else if (type == &TypeStorage::GameObject && std::strcmp(name, "m_IsActive") == 0)
    {
        targetType = kLegacyGameObjectActive;
        targetPtr = &object;
        return true;
    }
    return ResolveGenericProperty(cache, type, object, name, targetPtr, targetType);
}

bool BindLegacyCurveGeneric(const LegacyCurveDescription& curve, Object*& targetObject, Transform& target,
                            void*& targetPtr, uint32_t& targetType, LegacyBoundCurve& bound)
{
    PropertyBindingCache* cache = GetPropertyBindingCache();
    if (cache == nullptr)
        return false;
    GenericBinding binding;
    cache->CreateBinding(curve.path.c_str(), curve.script, curve.type, curve.attribute.c_str(), false, binding);
    BoundProperty property;
    if (cache->BindFloatCurve(binding, target, property) == nullptr || property.kind == kUnbound)
        return false;
    bound.targetObject = property.target;
    bound.targetPtr = property.address;
    bound.targetType = uint32_t(property.kind);
    targetObject = bound.targetObject;
    targetPtr = bound.targetPtr;
    targetType = bound.targetType;
    return true;
}

bool BindLegacyCurve(LegacyTypeTreeCache& cache, const LegacyCurveDescription& curve, LegacyBoundCurve& out,
                     Transform& root)
{
    Transform* t = curve.path.empty() ? &root : root.Find(curve.path.c_str());
    if (t == nullptr)
        return false;
    Object* object = nullptr;
    if (curve.type == &TypeStorage::GameObject)
        object = t->GetGameObjectPtr();
    else if (curve.type == &TypeStorage::Transform)
        object = t;
    else if (curve.type == &TypeStorage::Material)
    {
        if (t->GetGameObjectPtr() != nullptr)
            object = GetComponentOfTypeOrScript(t->GetGameObject(), &TypeStorage::Renderer, nullptr);
        if (object == nullptr)
            return false;
    }
    else
    {
        Object* generic = nullptr;
        void* address = nullptr;
        uint32_t type = kLegacyUnbound;
        LegacyBoundCurve bound = out;
        if (!BindLegacyCurveGeneric(curve, generic, *t, address, type, bound))
            return false;
        out.targetObject = generic;
        out.targetPtr = address;
        out.targetType = type;
        out.targetInstanceID = generic != nullptr ? generic->GetInstanceID() : 0;
        return true;
    }
    if (object == nullptr)
        return false;
    void* address = nullptr;
    uint32_t type = kLegacyUnbound;
    if (!ResolveLegacyCurveTarget(cache, curve.type, *object, curve.attribute.c_str(), address, type))
        return false;
    out.targetPtr = address;
    out.targetType = type;
    out.targetObject = object;
    out.targetInstanceID = object->GetInstanceID();
    return true;
}

void NotifyLegacyTargetChanged(const LegacyBoundCurve& curve)
{
    if ((curve.targetType == kLegacyFloatField || curve.targetType == kLegacyBoolField) && curve.targetObject != nullptr)
        curve.targetObject->PostLoad(16);
}

LegacyMaterialHooks& GetLegacyMaterialHooks()
{
    static LegacyMaterialHooks hooks;
    return hooks;
}

bool WriteLegacyMaterialProperty(Object& material, uint32_t bindingType, float value)
{
    if (!IsLegacyMaterialBinding(bindingType))
        return false;
    const LegacyMaterialHooks& hooks = GetLegacyMaterialHooks();
    const int32_t id = LegacyMaterialPropertyID(bindingType);
    const int component = LegacyMaterialComponent(bindingType);
    switch (LegacyMaterialKind(bindingType))
    {
        case kLegacyMaterialFloat:
            if (hooks.setFloat != nullptr)
                hooks.setFloat(material, id, value);
            return true;
        case kLegacyMaterialColorComponent:
            if (hooks.setColorComponent != nullptr)
                hooks.setColorComponent(material, id, component, value);
            return true;
        case kLegacyMaterialScaleOffsetComponent:
            if (hooks.setTextureScaleOffsetComponent != nullptr)
                hooks.setTextureScaleOffsetComponent(material, id, component, value);
            return true;
        default:
            return false;
    }
}

void SetAnimatedTransformMark(Transform& transform, bool marked)
{
    if (marked)
        gAnimatedTransforms.insert(&transform);
    else
        gAnimatedTransforms.erase(&transform);
}

bool HasAnimatedTransformMark(const Transform& transform)
{
    return gAnimatedTransforms.count(&transform) != 0;
}

void ClearAnimatedTransformMarks(Transform& transform)
{
    SetAnimatedTransformMark(transform, false);
    for (Transform* child : transform.GetChildren())
        ClearAnimatedTransformMarks(*child);
}

void CollectTopAnimatedTransforms(Transform& transform, std::vector<Transform*>& out)
{
    CollectTopMarked(transform, out);
}
