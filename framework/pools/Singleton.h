#pragma once
// One lazily made instance per T (T has a parameterless constructor). Not locked: main thread
// only. Managed classes are held by a managed reference, plain ones by the holder itself.
#include <memory>
#include <type_traits>
#include "platform/managed/Object.h"

namespace VelmoraRuntime
{
template <typename T>
class Singleton
{
public:
    static T* Instance()
    {
        Holder& holder = GetHolder();
        if (!holder)
        {
            if constexpr (std::is_base_of_v<managed::Object, T>)
                holder = managed::New<T>();
            else
                holder = std::make_unique<T>();
        }
        return holder.get_pointer();
    }
    static bool HasInstance() { return bool(GetHolder()); }

protected:
    Singleton() = default;

private:
    struct ManagedHolder : managed::Ref<T>
    {
        using managed::Ref<T>::operator=;
        T* get_pointer() const { return this->Get(); }
    };
    struct PlainHolder : std::unique_ptr<T>
    {
        using std::unique_ptr<T>::operator=;
        T* get_pointer() const { return this->get(); }
    };
    typedef std::conditional_t<std::is_base_of_v<managed::Object, T>, ManagedHolder, PlainHolder> Holder;
    static Holder& GetHolder()
    {
        static Holder holder;
        return holder;
    }
};
} // namespace VelmoraRuntime
