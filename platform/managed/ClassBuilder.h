#pragma once
// Registration next to each class: ClassBuilder<T>(image, "Namespace", "Name").Field(...)
// .Method(...). Invokers are generated from member-function and function pointers.
#include <cstring>
#include <tuple>
#include <utility>
#include "platform/managed/Runtime.h"

namespace managed
{
namespace detail
{
template <typename T>
struct IsRef : std::false_type
{
};
template <typename T>
struct IsRef<Ref<T>> : std::true_type
{
    typedef T element;
};

template <typename C>
C* TargetAs(void* target)
{
    if (target == nullptr)
        ThrowNullReference();
    if constexpr (std::is_base_of_v<Object, C>)
        return static_cast<C*>(static_cast<Object*>(target));
    else
        return static_cast<C*>(target);
}

// One argument pointer as the parameter type wants it.
template <typename A>
decltype(auto) ArgFrom(void* p)
{
    using U = std::remove_cv_t<std::remove_reference_t<A>>;
    if constexpr (IsRef<U>::value)
        return U(static_cast<typename IsRef<U>::element*>(static_cast<Object*>(p)));
    else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<Object, std::remove_pointer_t<U>>)
        return static_cast<U>(static_cast<Object*>(p));
    else if constexpr (std::is_same_v<U, Object**>)
        return static_cast<Object**>(p); // an out parameter: the caller's variable
    else if constexpr (std::is_lvalue_reference_v<A>)
        return *static_cast<U*>(p);
    else
        return U(*static_cast<U*>(p));
}

template <typename R>
Ref<Object> ToResult(R&& r)
{
    using U = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (IsRef<U>::value)
        return Ref<Object>(static_cast<Object*>(r.Get()));
    else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<Object, std::remove_pointer_t<U>>)
        return Ref<Object>(static_cast<Object*>(r));
    else
        return Ref<Object>(Box<U>(r).Get());
}

template <typename F>
F LoadCallable(const Method& m)
{
    F f;
    std::memcpy(&f, m.callable, sizeof(F));
    return f;
}

template <typename F>
struct Invoker;

template <typename C, typename R, typename... A>
struct Invoker<R (C::*)(A...)>
{
    typedef R (C::*F)(A...);
    static Ref<Object> Call(const Method& m, void* target, void** args)
    {
        return Do(m, target, args, std::index_sequence_for<A...>());
    }
    template <size_t... I>
    static Ref<Object> Do(const Method& m, void* target, void** args, std::index_sequence<I...>)
    {
        (void)args;
        C* self = TargetAs<C>(target);
        F f = LoadCallable<F>(m);
        if constexpr (std::is_void_v<R>)
        {
            (self->*f)(ArgFrom<A>(args[I])...);
            return nullptr;
        }
        else
            return ToResult((self->*f)(ArgFrom<A>(args[I])...));
    }
};

template <typename C, typename R, typename... A>
struct Invoker<R (C::*)(A...) const>
{
    typedef R (C::*F)(A...) const;
    static Ref<Object> Call(const Method& m, void* target, void** args)
    {
        return Do(m, target, args, std::index_sequence_for<A...>());
    }
    template <size_t... I>
    static Ref<Object> Do(const Method& m, void* target, void** args, std::index_sequence<I...>)
    {
        (void)args;
        const C* self = TargetAs<C>(target);
        F f = LoadCallable<F>(m);
        if constexpr (std::is_void_v<R>)
        {
            (self->*f)(ArgFrom<A>(args[I])...);
            return nullptr;
        }
        else
            return ToResult((self->*f)(ArgFrom<A>(args[I])...));
    }
};

template <typename R, typename... A>
struct Invoker<R (*)(A...)>
{
    typedef R (*F)(A...);
    static Ref<Object> Call(const Method& m, void* target, void** args)
    {
        (void)target;
        return Do(m, args, std::index_sequence_for<A...>());
    }
    template <size_t... I>
    static Ref<Object> Do(const Method& m, void** args, std::index_sequence<I...>)
    {
        (void)args;
        F f = LoadCallable<F>(m);
        if constexpr (std::is_void_v<R>)
        {
            f(ArgFrom<A>(args[I])...);
            return nullptr;
        }
        else
            return ToResult(f(ArgFrom<A>(args[I])...));
    }
};

// An instance method written as a free function taking the instance first (used for value
// types such as the primitives, whose C++ type has no members).
template <typename F>
struct SelfFunction
{
    F function;
};
template <typename S, typename R, typename... A>
struct Invoker<SelfFunction<R (*)(S*, A...)>>
{
    typedef R (*F)(S*, A...);
    static Ref<Object> Call(const Method& m, void* target, void** args)
    {
        return Do(m, target, args, std::index_sequence_for<A...>());
    }
    template <size_t... I>
    static Ref<Object> Do(const Method& m, void* target, void** args, std::index_sequence<I...>)
    {
        (void)args;
        S* self = TargetAs<std::remove_const_t<S>>(target);
        F f = LoadCallable<F>(m);
        if constexpr (std::is_void_v<R>)
        {
            f(self, ArgFrom<A>(args[I])...);
            return nullptr;
        }
        else
            return ToResult(f(self, ArgFrom<A>(args[I])...));
    }
};

// A constructor: builds a new T from the arguments and answers it.
template <typename T, typename... A>
struct ConstructorInvoker
{
    static Ref<Object> Call(const Method&, void*, void** args) { return Do(args, std::index_sequence_for<A...>()); }
    template <size_t... I>
    static Ref<Object> Do(void** args, std::index_sequence<I...>)
    {
        (void)args;
        if constexpr (std::is_base_of_v<Object, T>)
        {
            Ref<T> made = New<T>(ArgFrom<A>(args[I])...);
            if (!made)
                RaiseException("System", "OutOfMemoryException", nullptr);
            return Ref<Object>(static_cast<Object*>(made.Get()));
        }
        else
        {
            T value(ArgFrom<A>(args[I])...);
            return Ref<Object>(Box<T>(value).Get());
        }
    }
};

template <typename T>
Class* ParamClass()
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_void_v<U>)
        return Corlib().voidType;
    else
        return ClassOfRef<U>::Get();
}

template <typename A>
constexpr bool IsByRefParam()
{
    using U = std::remove_cv_t<std::remove_reference_t<A>>;
    return std::is_same_v<U, Object**> ||
           (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>);
}
template <typename... A>
uint32_t ByRefMask()
{
    uint32_t mask = 0, bit = 1;
    ((mask |= IsByRefParam<A>() ? bit : 0, bit <<= 1), ...);
    return mask;
}

template <typename F>
struct Signature;
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)>
{
    static void Fill(Method& m)
    {
        m.returnType = ParamClass<R>(), (m.parameters.push_back(ParamClass<A>()), ...);
        m.byRefParameters = ByRefMask<A...>();
    }
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const>
{
    static void Fill(Method& m)
    {
        m.returnType = ParamClass<R>(), (m.parameters.push_back(ParamClass<A>()), ...);
        m.byRefParameters = ByRefMask<A...>();
    }
};
template <typename R, typename... A>
struct Signature<R (*)(A...)>
{
    static void Fill(Method& m)
    {
        m.returnType = ParamClass<R>(), (m.parameters.push_back(ParamClass<A>()), ...);
        m.byRefParameters = ByRefMask<A...>();
    }
};
template <typename S, typename R, typename... A>
struct Signature<SelfFunction<R (*)(S*, A...)>>
{
    static void Fill(Method& m)
    {
        m.returnType = ParamClass<R>(), (m.parameters.push_back(ParamClass<A>()), ...);
        m.byRefParameters = ByRefMask<A...>();
    }
};

// The byte offset a data member pointer stands for (the Itanium ABI stores it as such).
template <typename M, typename C>
int32_t MemberOffset(M C::*member)
{
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are offsets");
    ptrdiff_t offset;
    std::memcpy(&offset, &member, sizeof(offset));
    return int32_t(offset);
}

template <typename T>
Ref<Object> DefaultFactory(const Class*)
{
    if constexpr (std::is_base_of_v<Object, T>)
        return Ref<Object>(New<T>().Get());
    else
    {
        T value{};
        return Ref<Object>(Box<T>(value).Get());
    }
}
} // namespace detail

// An instance method from a member function, or a static one from a plain function.
template <typename F>
Method* AddMethod(Class* owner, const char* name, F function, uint32_t flags = kMethodPublic)
{
    static_assert(sizeof(F) <= sizeof(((Method*)nullptr)->callable), "callable fits");
    Method* m = CreateMethod(owner, name);
    m->flags = flags;
    if constexpr (!std::is_member_function_pointer_v<F>)
        m->flags |= kMethodStatic;
    std::memcpy(m->callable, &function, sizeof(F));
    m->invoker = &detail::Invoker<F>::Call;
    detail::Signature<F>::Fill(*m);
    return m;
}

// An instance method from a free function whose first parameter is the instance.
template <typename S, typename R, typename... A>
Method* AddSelfMethod(Class* owner, const char* name, R (*function)(S*, A...), uint32_t flags = kMethodPublic)
{
    typedef R (*F)(S*, A...);
    Method* m = CreateMethod(owner, name);
    m->flags = flags & ~uint32_t(kMethodStatic);
    std::memcpy(m->callable, &function, sizeof(F));
    m->invoker = &detail::Invoker<detail::SelfFunction<F>>::Call;
    detail::Signature<detail::SelfFunction<F>>::Fill(*m);
    return m;
}

// A constructor (".ctor") of T taking A...: an instance method by its flags, whose invoker
// ignores the target and answers the new object (the boxed value for value types).
template <typename T, typename... A>
Method* AddConstructor(Class* owner, uint32_t flags = kMethodPublic)
{
    Method* m = CreateMethod(owner, ".ctor");
    m->flags = (flags & ~uint32_t(kMethodStatic)) | kMethodSpecialName | kMethodNewObject;
    m->invoker = &detail::ConstructorInvoker<T, A...>::Call;
    m->returnType = Corlib().voidType;
    (m->parameters.push_back(detail::ParamClass<A>()), ...);
    return m;
}

template <typename T>
class ClassBuilder
{
public:
    ClassBuilder(Image& image, const char* nameSpace, const char* name, ClassKind kind = ClassKind(-1))
    {
        m_Class = CreateClass(&image, nameSpace, name);
        if constexpr (std::is_base_of_v<Object, T>)
        {
            T::s_Class = m_Class;
            m_Class->kind = kind == ClassKind(-1) ? kClassKindClass : kind;
            m_Class->instanceSize = int32_t(sizeof(T));
            m_Class->parent = Corlib().object;
            if constexpr (std::is_abstract_v<T>)
                m_Class->flags |= kClassAbstract;
            else if constexpr (std::is_default_constructible_v<T>)
                m_Class->factory = &detail::DefaultFactory<T>;
        }
        else
        {
            ValueClassSlot<T>::klass = m_Class;
            m_Class->kind = kind == ClassKind(-1) ? (std::is_enum_v<T> ? kClassKindEnum : kClassKindValueType) : kind;
            m_Class->typeCode = kTypeValueType;
            m_Class->instanceSize = int32_t(sizeof(T));
            m_Class->parent = m_Class->kind == kClassKindEnum ? Corlib().enumType : Corlib().valueType;
            if constexpr (std::is_enum_v<T>)
                m_Class->elementClass = ClassOf<std::underlying_type_t<T>>();
            if constexpr (std::is_default_constructible_v<T>)
                m_Class->factory = &detail::DefaultFactory<T>;
        }
    }

    template <typename P>
    ClassBuilder& Parent()
    {
        m_Class->parent = ClassOf<P>();
        return *this;
    }
    ClassBuilder& Parent(Class* parent)
    {
        m_Class->parent = parent;
        return *this;
    }
    ClassBuilder& NestedIn(Class* outer)
    {
        m_Class->declaringClass = outer;
        outer->nested.push_back(m_Class);
        return *this;
    }
    ClassBuilder& Interface(Class* iface)
    {
        m_Class->interfaces.push_back(iface);
        return *this;
    }
    ClassBuilder& Flags(uint32_t flags)
    {
        m_Class->flags |= flags;
        return *this;
    }
    ClassBuilder& Attribute(Class* attribute)
    {
        m_Class->attributes.push_back(attribute);
        return *this;
    }

    // Offsets count the 16-byte header for value types too, as for a boxed value (the
    // value's own offset plus 16), so one rule reads a field of an object or of a box.
    template <typename M, typename C>
    ClassBuilder& Field(const char* name, M C::*member, uint32_t flags = kFieldPublic)
    {
        static_assert(std::is_base_of_v<C, T>, "the member belongs to the class or a base");
        CreateField(m_Class, name, detail::ParamClass<M>(), FieldOffset(member), flags);
        return *this;
    }
    // A field of another declared type (a raw pointer field seen as System.IntPtr).
    template <typename M, typename C>
    ClassBuilder& Field(const char* name, M C::*member, Class* type, uint32_t flags)
    {
        CreateField(m_Class, name, type, FieldOffset(member), flags);
        return *this;
    }
    template <typename M>
    ClassBuilder& StaticField(const char* name, M* address, uint32_t flags = kFieldPublic)
    {
        ::managed::Field* f = CreateField(m_Class, name, detail::ParamClass<M>(), 0, flags | kFieldStatic);
        f->staticAddress = address;
        return *this;
    }

    // A constant (static literal field) of the class's own type: an enum's members.
    template <typename V>
    ClassBuilder& Literal(const char* name, V value)
    {
        static_assert(std::is_trivially_copyable_v<V>, "literals are plain values");
        void* storage = AllocateRegistryMemory(sizeof(V));
        std::memcpy(storage, &value, sizeof(V));
        ::managed::Field* f = CreateField(m_Class, name, m_Class, 0, kFieldPublic | kFieldStatic | kFieldLiteral);
        f->staticAddress = storage;
        return *this;
    }

    // An instance method from a member function, or a static one from a plain function.
    template <typename F>
    ClassBuilder& Method(const char* name, F function, uint32_t flags = kMethodPublic)
    {
        m_LastMethod = AddMethod(m_Class, name, function, flags);
        return *this;
    }
    ClassBuilder& MethodAttribute(Class* attribute)
    {
        m_LastMethod->attributes.push_back(attribute);
        return *this;
    }
    // An instance method written as a free function taking the instance first.
    template <typename S, typename R, typename... A>
    ClassBuilder& SelfMethod(const char* name, R (*function)(S*, A...), uint32_t flags = kMethodPublic)
    {
        m_LastMethod = AddSelfMethod(m_Class, name, function, flags);
        return *this;
    }
    template <typename... A>
    ClassBuilder& Constructor(uint32_t flags = kMethodPublic)
    {
        m_LastMethod = AddConstructor<T, A...>(m_Class, flags);
        return *this;
    }
    // Attributes as instances carrying their values (the instance's class is the attribute).
    ClassBuilder& AttributeInstance(const Ref<Object>& attribute)
    {
        AddAttributeInstance(m_Class->attributes, m_Class->attributeObjects, attribute);
        return *this;
    }
    ClassBuilder& MethodAttributeInstance(const Ref<Object>& attribute)
    {
        AddAttributeInstance(m_LastMethod->attributes, m_LastMethod->attributeObjects, attribute);
        return *this;
    }
    ClassBuilder& FieldAttributeInstance(const Ref<Object>& attribute)
    {
        ::managed::Field* f = m_Class->fields.back();
        AddAttributeInstance(f->attributes, f->attributeObjects, attribute);
        return *this;
    }
    ClassBuilder& FieldAttribute(Class* attribute)
    {
        m_Class->fields.back()->attributes.push_back(attribute);
        return *this;
    }

    Class* Get() const { return m_Class; }
    operator Class*() const { return m_Class; }

private:
    template <typename M, typename C>
    static int32_t FieldOffset(M C::*member)
    {
        return detail::MemberOffset(member) + (std::is_base_of_v<Object, T> ? 0 : 16);
    }
    Class* m_Class;
    ::managed::Method* m_LastMethod = nullptr;
};

} // namespace managed
