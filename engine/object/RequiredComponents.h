#pragma once
// Which native component class needs which other component on the same game object. Rows
// whose classes are unregistered are skipped by the reader; a row applies to the component
// class and every class derived from it.
#include <cstddef>

class Type;

struct NativeRequiredComponent
{
    const Type* component;
    const Type* required;
};

struct NativeRequiredComponents
{
    const NativeRequiredComponent* rows;
    size_t count;
};

NativeRequiredComponents GetNativeRequiredComponents();

// The component rule tables, built once per process from the registered classes: which
// classes each component class requires (the rows above, spread over derived classes),
// which it conflicts with, and the exact classes of which a game object may hold several.
// Each set is sorted by record address and holds unique entries.
struct ComponentTypeSet
{
    const Type* const* types;
    size_t count;
    bool Contains(const Type* type) const;
};

// Builds the tables when not built yet; every reader calls it first.
void BuildComponentRequirementTables();
// Empty sets for classes without entries.
ComponentTypeSet GetRequiredComponentTypes(const Type* type);
ComponentTypeSet GetConflictingComponentTypes(const Type* type);
bool IsMultipleComponentAllowed(const Type* type);
// Forgets the tables (they are built again on next use); run by the runtime clean-up.
void ReleaseComponentRequirementTables();
