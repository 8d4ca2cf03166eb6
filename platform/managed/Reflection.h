#pragma once
// System.Reflection over the class registry: member objects for fields, methods,
// constructors and properties (their get_X/set_X methods; indexers are "Item"), attributes
// as instances carrying their values, and look-ups by name with binding flags and exact
// parameter types. Binder and parameter-modifier objects are not emulated (absent).
#include "platform/managed/Runtime.h"

namespace managed
{
enum BindingFlags : int32_t
{
    kBindingDefault = 0,
    kBindingIgnoreCase = 1,
    kBindingDeclaredOnly = 2,
    kBindingInstance = 4,
    kBindingStatic = 8,
    kBindingPublic = 16,
    kBindingNonPublic = 32,
    kBindingFlattenHierarchy = 64,
};

// An attribute class registered without a C++ type of its own: the record is kept per
// instance, as for exceptions. Its factory makes one for any such attribute class.
class AttributeObject : public Object
{
public:
    explicit AttributeObject(const Class* klass = nullptr) : m_AttributeClass(klass) {}
    Class* GetClass() const override;
    static Class* StaticClass() { return Corlib().attribute; }
    static Ref<Object> Factory(const Class* klass);

private:
    const Class* m_AttributeClass;
};

class MemberInfo : public Object
{
public:
    Ref<String> get_Name() const;
    Ref<TypeObject> get_DeclaringType() const;
    // Object[] of the member's attribute instances; with `inherit`, those of the bases'
    // class or overridden method too. The typed form keeps the ones deriving from `type`.
    Ref<Array> GetCustomAttributes(bool inherit) const;
    Ref<Array> GetCustomAttributesOfType(const TypeObject* type, bool inherit) const;
    bool IsDefined(const TypeObject* type, bool inherit) const;

protected:
    // The member's own attribute lists and the next level up for `inherit` (null: none).
    virtual Vector<Class*>* AttributeClasses() const = 0;
    virtual Vector<Object*>* AttributeObjects() const = 0;
    virtual const MemberInfo* InheritedFrom(Ref<Object>& holder) const;
    virtual const char* Name() const = 0;
    virtual Class* Owner() const = 0;
};

class FieldInfo final : public MemberInfo
{
    MANAGED_OBJECT(FieldInfo)
public:
    explicit FieldInfo(Field* field) : m_Field(field) {}
    Field* GetField() const { return m_Field; }
    Ref<TypeObject> get_FieldType() const;
    bool get_IsStatic() const { return m_Field->IsStatic(); }
    bool get_IsPublic() const { return (m_Field->flags & 7) == kFieldPublic; }
    bool get_IsPrivate() const { return (m_Field->flags & 7) == kFieldPrivate; }
    bool get_IsInitOnly() const { return (m_Field->flags & kFieldInitOnly) != 0; }
    bool get_IsLiteral() const { return (m_Field->flags & kFieldLiteral) != 0; }
    bool get_IsNotSerialized() const { return (m_Field->flags & kFieldNotSerialized) != 0; }
    // Values boxed; the target is the object (a boxed value for value types), ignored for
    // static fields. Wrong targets raise TargetException / ArgumentException.
    Ref<Object> GetValue(Object* target) const;
    void SetValue(Object* target, Object* value) const;

protected:
    Vector<Class*>* AttributeClasses() const override { return &m_Field->attributes; }
    Vector<Object*>* AttributeObjects() const override { return &m_Field->attributeObjects; }
    const char* Name() const override { return m_Field->name; }
    Class* Owner() const override { return m_Field->parent; }

private:
    void* Address(Object* target) const;
    Field* m_Field;
};

class ParameterInfo final : public Object
{
    MANAGED_OBJECT(ParameterInfo)
public:
    ParameterInfo(Class* type, int32_t position) : m_Type(type), m_Position(position) {}
    Ref<TypeObject> get_ParameterType() const { return TypeObject::Of(m_Type); }
    int32_t get_Position() const { return m_Position; }
    Ref<String> get_Name() const;

private:
    Class* m_Type;
    int32_t m_Position;
};

class MethodBase : public MemberInfo
{
public:
    Method* GetMethod() const { return m_Method; }
    bool get_IsStatic() const { return m_Method->IsStatic(); }
    bool get_IsPublic() const { return (m_Method->flags & 7) == kMethodPublic; }
    bool get_IsPrivate() const { return (m_Method->flags & 7) == kMethodPrivate; }
    bool get_IsVirtual() const { return (m_Method->flags & kMethodVirtual) != 0; }
    bool get_IsAbstract() const { return (m_Method->flags & kMethodAbstract) != 0; }
    Ref<Array> GetParameters() const;
    // Checks the target and each argument (Object[]; null for none) against the
    // parameters: TargetException, TargetParameterCountException, ArgumentException. An
    // exception raised by the method comes wrapped in TargetInvocationException.
    Ref<Object> Invoke(Object* target, Array* arguments) const;

protected:
    explicit MethodBase(Method* method) : m_Method(method) {}
    Vector<Class*>* AttributeClasses() const override { return &m_Method->attributes; }
    Vector<Object*>* AttributeObjects() const override { return &m_Method->attributeObjects; }
    const char* Name() const override { return m_Method->name; }
    Class* Owner() const override { return m_Method->owner; }
    Method* m_Method;
};

class MethodInfo final : public MethodBase
{
    MANAGED_OBJECT(MethodInfo)
public:
    explicit MethodInfo(Method* method) : MethodBase(method) {}
    Ref<TypeObject> get_ReturnType() const { return TypeObject::Of(m_Method->returnType); }

protected:
    const MemberInfo* InheritedFrom(Ref<Object>& holder) const override;
};

// A constructor; a class with a factory and no registered ".ctor" answers one default
// constructor made from the factory (null method).
class ConstructorInfo final : public MethodBase
{
    MANAGED_OBJECT(ConstructorInfo)
public:
    ConstructorInfo(Class* owner, Method* method) : MethodBase(method), m_Owner(owner) {}
    // A new instance from the arguments (Object[]; null for none).
    Ref<Object> Invoke(Array* arguments) const;

protected:
    Vector<Class*>* AttributeClasses() const override;
    Vector<Object*>* AttributeObjects() const override;
    const char* Name() const override { return ".ctor"; }
    Class* Owner() const override { return m_Owner; }

private:
    Class* m_Owner;
};

class PropertyInfo final : public MemberInfo
{
    MANAGED_OBJECT(PropertyInfo)
public:
    PropertyInfo(Class* owner, const char* name, Method* getter, Method* setter)
        : m_Owner(owner), m_Name(name), m_Getter(getter), m_Setter(setter)
    {
    }
    Ref<TypeObject> get_PropertyType() const;
    bool get_CanRead() const { return m_Getter != nullptr; }
    bool get_CanWrite() const { return m_Setter != nullptr; }
    Method* Getter() const { return m_Getter; }
    Method* Setter() const { return m_Setter; }
    Ref<MethodInfo> GetGetMethod() const;
    Ref<MethodInfo> GetSetMethod() const;
    // The indexer's parameters (empty for plain properties).
    Ref<Array> GetIndexParameters() const;
    // `index`: Object[] of indexer arguments, or null.
    Ref<Object> GetValue(Object* target, Array* index) const;
    void SetValue(Object* target, Object* value, Array* index) const;

protected:
    Vector<Class*>* AttributeClasses() const override;
    Vector<Object*>* AttributeObjects() const override;
    const char* Name() const override { return m_Name; }
    Class* Owner() const override { return m_Owner; }

private:
    Class* m_Owner;
    const char* m_Name;
    Method* m_Getter;
    Method* m_Setter;
};

// ---- look-ups (also registered as System.Type's members) ----------------------------------
// Defaults as the core library's: public instance and static members.
const int32_t kBindingDefaultLookup = kBindingPublic | kBindingInstance | kBindingStatic;

Ref<FieldInfo> TypeGetField(const TypeObject* type, const String* name, int32_t flags = kBindingDefaultLookup);
Ref<Array> TypeGetFields(const TypeObject* type, int32_t flags = kBindingDefaultLookup);
// `types`: Type[] of exact parameter types, or null for any. Several matches without
// `types` raise AmbiguousMatchException.
Ref<MethodInfo> TypeGetMethod(const TypeObject* type, const String* name, int32_t flags = kBindingDefaultLookup,
                              const Array* types = nullptr);
Ref<Array> TypeGetMethods(const TypeObject* type, int32_t flags = kBindingDefaultLookup);
Ref<PropertyInfo> TypeGetProperty(const TypeObject* type, const String* name,
                                  int32_t flags = kBindingDefaultLookup);
Ref<Array> TypeGetProperties(const TypeObject* type, int32_t flags = kBindingDefaultLookup);
Ref<ConstructorInfo> TypeGetConstructor(const TypeObject* type, const Array* types,
                                        int32_t flags = kBindingPublic | kBindingInstance);
Ref<Array> TypeGetConstructors(const TypeObject* type, int32_t flags = kBindingPublic | kBindingInstance);
// The class's attribute instances (Type.GetCustomAttributes): own, then the bases' with
// `inherit`; only those deriving from `filter` when it is given.
Ref<Array> TypeGetCustomAttributes(const TypeObject* type, const TypeObject* filter, bool inherit);

// Converts an argument object for a parameter class as reflection's default binder does
// (exact class, derived class, widening primitive, null for references); false when it
// cannot. `slot` receives the value (8-byte aligned, at least the parameter's size) or the
// reference, and `out` the pointer an invoker wants. A value copied into the slot borrows the
// argument's references (a caller that keeps the slot beyond the argument retains them).
bool BindArgument(Class* parameter, Object* argument, void* slot, void*& out);

// The first attribute instance deriving from `attribute` on the class (then its bases with
// `inherit`), or null: the C++ side's form of GetCustomAttributes(type, inherit)[0].
Object* FindClassAttribute(Class* klass, const Class* attribute, bool inherit);
template <typename A>
A* FindClassAttribute(Class* klass, bool inherit = true)
{
    return static_cast<A*>(FindClassAttribute(klass, A::StaticClass(), inherit));
}

// ---- Activator and Convert ----------------------------------------------------------------
// The constructor whose parameters the arguments (Object[], null for none) bind to; a class
// without registered constructors uses its factory for no arguments. Raises
// MissingMethodException ("Constructor on type 'X' not found."), for abstract classes too.
Ref<Object> ActivatorCreateInstance(const TypeObject* type, const Array* arguments = nullptr);
Ref<Object> CreateInstanceOf(Class* klass, Object* const* arguments, int32_t count);
// Convert.ChangeType: null stays null (InvalidCastException for a value type), a value
// already of the type is itself, numbers, booleans, chars and strings convert between
// each other with the core library's checks (FormatException, OverflowException,
// InvalidCastException).
Ref<Object> ConvertChangeType(Object* value, const TypeObject* type);
Ref<Object> ChangeTypeToClass(Object* value, Class* target);
} // namespace managed
