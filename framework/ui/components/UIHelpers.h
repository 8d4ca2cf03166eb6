#pragma once
// The framework's small UI helpers: static transform helpers (positions and scales from three
// numbers, a descendant by path or by name), a component base for texts that follow the
// current language, a field listing that takes in the base classes' fields, and two invisible
// graphics that only take raycasts (everywhere on the rectangle, or inside a 2D collider).
// Main thread only.
#include <cstdint>
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/UIComponentBase.h"

namespace managed
{
class Array;
class String;
class TypeObject;
} // namespace managed
namespace QuarnEngine
{
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
struct TransformHelper
{
    // A null transform raises NullReferenceException.
    static void SetPosition(QuarnEngine::Transform* transform, float x, float y, float z);
    static void SetLocalPosition(QuarnEngine::Transform* transform, float x, float y, float z);
    static void SetLocalScale(QuarnEngine::Transform* transform, float x, float y, float z);
    // Children named by the parts of the path split at "/" (empty parts stay), the first
    // matching child in enumeration order each time; an empty path is the transform itself.
    static managed::Ref<QuarnEngine::Transform> FindByPath(QuarnEngine::Transform* transform, managed::String* path);
    // Depth first, pre-order: the first transform named one of the names (null names match
    // nothing); null when none.
    static managed::Ref<QuarnEngine::Transform> FindDeep(QuarnEngine::Transform* transform, managed::String* name,
                                                         managed::String* name2 = nullptr,
                                                         managed::String* name3 = nullptr);
};

// Subclasses show the translation; ApplyTranslation runs on Refresh and on each language change
// while enabled.
class TranslatableBehaviour : public UICore::UIComponentBase
{
    MANAGED_OBJECT(TranslatableBehaviour)
public:
    ~TranslatableBehaviour() override;
    managed::Ref<managed::String> GetContext() const { return context; }
    managed::Ref<managed::String> GetText() const { return text; }
    managed::Ref<managed::String> GetPluralText() const { return pluralText; }
    int32_t GetNumber() const { return number; }
    void SetNumber(int32_t value) { number = value; }

    managed::Ref<managed::String> Translate() const;
    void Refresh() { ApplyTranslation(); }
    virtual void ApplyTranslation() {}
    void OnEnable() override;
    void OnDisable() override;
    bool IsListening() const { return m_Listening; }

    managed::Ref<managed::String> context;
    managed::Ref<managed::String> text;
    managed::Ref<managed::String> pluralText;
    int32_t number = 0;

private:
    uint64_t m_ListenerHandle = 0;
    bool m_Listening = false;
};

struct ReflectionHelper
{
    // FieldInfo[]: the type's fields for the flags, then those of each base class up to the
    // root object type that are not already listed.
    static managed::Ref<managed::Array> GetAllFields(managed::TypeObject* type, int32_t flags);
};

// Draws nothing; its rectangle takes raycasts.
class EmptyGraphic : public UICore::Graphic
{
    MANAGED_OBJECT(EmptyGraphic)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    managed::Ref<QuarnEngine::Material> GetMaterial() override { return nullptr; }
    managed::Ref<QuarnEngine::Texture> GetMainTexture() override { return nullptr; }
    bool GetRaycastTarget() override { return true; }
};

// Draws nothing; takes raycasts only inside the 2D collider on its object (cached at first use).
class ColliderRaycastGraphic : public UICore::Graphic, public UICore::IRaycastFilter
{
    MANAGED_OBJECT(ColliderRaycastGraphic)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override;
    managed::Ref<QuarnEngine::Material> GetMaterial() override { return nullptr; }
    managed::Ref<QuarnEngine::Texture> GetMainTexture() override { return nullptr; }
    // With an event camera the point is taken onto the rectangle's plane first; without one
    // (an overlay canvas) the raw screen point is tested. No collider: NullReferenceException.
    bool IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera) override;

    managed::Ref<QuarnEngine::Object> collider;
};

void RegisterUIHelperClasses();
} // namespace VelmoraRuntime
