#include <gtest/gtest.h>
#include <vector>
#include "engine/core/utility/KnownCast.h"

namespace knowncasttest
{
// A diamond without virtual bases: a Whole holds two Roots (through Left and through Right), so
// the same class reached through either Root sits at another offset from each target.
struct Root
{
    virtual ~Root() = default;
    int rootField = 0;
};
struct Left : Root
{
    int leftField = 1;
};
struct Right : Root
{
    int rightField = 2;
};
struct Whole : Left, Right
{
    int wholeField = 3;
};
struct Other : Root
{
    int otherField = 4;
};
// A class placed after a base of its own without a virtual table: its Root is not at offset 0.
struct Plain
{
    double pad[3] = {0, 0, 0};
};
struct Shifted : Plain, Left
{
};

struct CastCase
{
    const char* name;
    Root* object;
};

// Every cast gives dynamic_cast's pointer, whatever the classes seen before it: the rows take
// turns among classes, and the two Roots of one Whole (same class, other offsets) follow each
// other.
TEST(KnownCast, GivesDynamicCastsPointerForEveryClassAndSubobjectInTurn)
{
    Whole whole;
    Left left;
    Right right;
    Other other;
    Shifted shifted;
    Root root;
    Root* wholeThroughLeft = static_cast<Left*>(&whole);
    Root* wholeThroughRight = static_cast<Right*>(&whole);
    ASSERT_NE(static_cast<void*>(wholeThroughLeft), static_cast<void*>(wholeThroughRight));
    const std::vector<CastCase> cases = {
        {"whole through left", wholeThroughLeft}, {"whole through right", wholeThroughRight},
        {"whole through left again", wholeThroughLeft}, {"left", &left},
        {"left again", &left}, {"right", &right},
        {"other", &other}, {"shifted", static_cast<Left*>(&shifted)},
        {"root", &root}, {"whole through right again", wholeThroughRight},
        {"null", nullptr}, {"whole through right once more", wholeThroughRight},
    };
    for (int round = 0; round < 2; ++round)
        for (const CastCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(KnownCast<Left>(c.object), dynamic_cast<Left*>(c.object));
            EXPECT_EQ(KnownCast<Right>(c.object), dynamic_cast<Right*>(c.object));
            EXPECT_EQ(KnownCast<Whole>(c.object), dynamic_cast<Whole*>(c.object));
            EXPECT_EQ(KnownCast<Other>(c.object), dynamic_cast<Other*>(c.object));
            EXPECT_EQ(KnownCast<Shifted>(c.object), dynamic_cast<Shifted*>(c.object));
            EXPECT_EQ(KnownCast<Root>(c.object), dynamic_cast<Root*>(c.object));
            const Root* constant = c.object;
            EXPECT_EQ(KnownCast<const Left>(constant), dynamic_cast<const Left*>(constant));
        }
    // A cross cast from one Root lands in the other branch of the same object.
    EXPECT_EQ(KnownCast<Right>(wholeThroughLeft), static_cast<Right*>(&whole));
    EXPECT_EQ(KnownCast<Left>(wholeThroughRight), static_cast<Left*>(&whole));
}

// Virtual bases while a class is built or taken down inside a larger one: the part's subobjects
// point at the larger class's construction tables, where its virtual bases lie elsewhere than in
// an object of the part's class alone, with the same class name and the same offset to the whole
// (the larger class adds no fields and puts a virtual base of its own between the part's two).
struct Base
{
    virtual ~Base() = default;
    int baseField = 5;
};
struct Target
{
    virtual ~Target() = default;
    int targetField = 6;
};
struct Between
{
    virtual ~Between() = default;
    int betweenFields[5] = {};
};
struct Part;
struct Seen
{
    const char* when;
    Target* known;
    Target* dynamic;
};
std::vector<Seen> g_Seen;
void CastFromBase(Part* part, const char* when);
struct Part : virtual Base, virtual Target
{
    Part() { CastFromBase(this, "constructing"); }
    ~Part() override { CastFromBase(this, "destroying"); }
};
struct Larger : virtual Base, virtual Between, Part
{
};
void CastFromBase(Part* part, const char* when)
{
    Base* base = part;
    g_Seen.push_back(Seen{when, KnownCast<Target>(base), dynamic_cast<Target*>(base)});
}

// Each row builds and drops its objects in turn, a part alone and inside the larger class,
// so each cast follows one from the other kind.
TEST(KnownCast, GivesDynamicCastsPointerWhileAClassWithVirtualBasesIsBuiltInsideALargerOne)
{
    struct Row
    {
        const char* name;
        bool larger[4];
    };
    const Row rows[] = {
        {"part, then larger", {false, true, false, true}},
        {"larger, then part", {true, false, true, false}},
        {"larger twice", {true, true, false, false}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (bool larger : row.larger)
        {
            g_Seen.clear();
            if (larger)
            {
                Larger whole;
                Base* base = &whole;
                EXPECT_EQ(KnownCast<Target>(base), dynamic_cast<Target*>(base));
            }
            else
            {
                Part alone;
                Base* base = &alone;
                EXPECT_EQ(KnownCast<Target>(base), dynamic_cast<Target*>(base));
            }
            ASSERT_EQ(g_Seen.size(), 2u);
            for (const Seen& seen : g_Seen)
            {
                EXPECT_EQ(seen.known, seen.dynamic) << (larger ? "larger, " : "alone, ") << seen.when;
            }
        }
    }
}

} // namespace knowncasttest
