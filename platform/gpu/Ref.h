// An owning reference to a reference-counted object (the GPU objects here, the engine's textures
// and buffers above): it holds one reference and releases it when destroyed, reset or assigned
// over. Copying takes another reference (AddRef); moving hands the one reference on.
//
// A Ref converts to the raw pointer where a call takes one, and its address reads as a list of
// one object (T* const*, as in OMSetRenderTargets(1, &target, ...)), so code that draws with a
// member reads the same whether the member owns or not. That address cannot be written through:
// out-parameters of the creating calls go through Put(), which releases what the Ref held and
// gives the address of its now null pointer.
#pragma once

#include <cstddef>
#include <utility>

namespace gpu
{
template <typename T>
class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes over the caller's reference (no AddRef).
    explicit Ref(T* adopted) : m_object(adopted) {}
    Ref(const Ref& other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->AddRef();
    }
    Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~Ref() { Reset(); }

    // Copy or move through the by-value parameter; the old object is released last, so
    // assigning a Ref to itself keeps its object.
    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Another reference to an object someone else holds (AddRef).
    static Ref Share(T* object)
    {
        if (object)
            object->AddRef();
        return Ref(object);
    }

    T* Get() const { return m_object; }
    operator T*() const& { return m_object; }
    // A temporary's pointer would die with it: take Get() or Detach() from it explicitly.
    operator T*() const&& = delete;
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

    // Releases the held object and takes over adopted's reference.
    void Reset(T* adopted = nullptr)
    {
        T* old = m_object;
        m_object = adopted;
        if (old)
            old->Release();
    }
    // Releases the held object; the creating call writes the new one through the address.
    T** Put()
    {
        Reset();
        return &m_object;
    }
    // The held pointer as a list of one, for calls that take a list of objects.
    T* const* operator&() const { return &m_object; }
    // Gives the reference up to the caller, leaving this Ref null.
    T* Detach() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};
} // namespace gpu
