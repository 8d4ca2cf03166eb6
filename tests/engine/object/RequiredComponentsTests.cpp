#include <gtest/gtest.h>
#include <set>
#include "engine/object/ClassTypes.h"
#include "engine/object/RequiredComponents.h"

namespace
{
// The reader's rule: skip rows with an unregistered class, and apply each row to the
// component class and every class derived from it.
std::set<const Type*> RequiredFor(const Type* component)
{
    std::set<const Type*> required;
    NativeRequiredComponents table = GetNativeRequiredComponents();
    for (size_t i = 0; i < table.count; ++i)
    {
        const NativeRequiredComponent& row = table.rows[i];
        if (!row.component->IsRegistered() || !row.required->IsRegistered())
            continue;
        if (component->IsDerivedFrom(row.component))
            required.insert(row.required);
    }
    return required;
}
} // namespace

TEST(RequiredComponents, TableHasItsRowsAndOnlySixAreInert)
{
    NativeRequiredComponents table = GetNativeRequiredComponents();
    ASSERT_EQ(table.count, 89u);
    int inert = 0;
    for (size_t i = 0; i < table.count; ++i)
        if (!table.rows[i].component->IsRegistered() || !table.rows[i].required->IsRegistered())
            ++inert;
    EXPECT_EQ(inert, 6);
    EXPECT_EQ(table.rows[0].component, &TypeStorage::BillboardRenderer);
    EXPECT_EQ(table.rows[88].component, &TypeStorage::SpriteMask);
}

TEST(RequiredComponents, RequirementsFollowTheClassTree)
{
    EXPECT_EQ(RequiredFor(&TypeStorage::FlareLayer), (std::set<const Type*>{&TypeStorage::Camera}));
    EXPECT_EQ(RequiredFor(&TypeStorage::Canvas), (std::set<const Type*>{&TypeStorage::RectTransform}));
    EXPECT_EQ(RequiredFor(&TypeStorage::CompositeCollider2D),
              (std::set<const Type*>{&TypeStorage::Transform, &TypeStorage::Rigidbody2D}));
    EXPECT_EQ(RequiredFor(&TypeStorage::HingeJoint), (std::set<const Type*>{&TypeStorage::Rigidbody}));
    EXPECT_EQ(RequiredFor(&TypeStorage::AudioEchoFilter), (std::set<const Type*>{&TypeStorage::AudioBehaviour}));
    EXPECT_TRUE(RequiredFor(&TypeStorage::GameObject).empty());
    // Every class derived from Collider2D needs a Transform, whether or not it has a row.
    for (const Type* t : {&TypeStorage::CircleCollider2D, &TypeStorage::PolygonCollider2D,
                          &TypeStorage::EdgeCollider2D, &TypeStorage::CompositeCollider2D})
        EXPECT_EQ(RequiredFor(t).count(&TypeStorage::Transform), 1u) << t->className;
}
