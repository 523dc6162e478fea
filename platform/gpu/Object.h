// Reference-counted base of every GPU object. Each object carries a process-unique id that the
// device's caches key on (never addresses or GL names, which get reused). A device child holds
// a reference on its device, so the device and its GL context outlive every object made on it.
#pragma once

#include <cstdint>

namespace gpu
{
class Device;

class Object
{
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t AddRef() { return ++m_refCount; }
    // Drops one reference; the last one destroys the object. Returns the count left.
    uint32_t Release();
    uint32_t RefCount() const { return m_refCount; }

    uint64_t Id() const { return m_id; }
    Device* GetDevice() const { return m_device; }

protected:
    // device: the owning device (a reference is taken), or null for the device itself.
    explicit Object(Device* device);
    virtual ~Object();

    Device* m_device;

private:
    uint32_t m_refCount = 1;
    uint64_t m_id;
};

// Releases and clears a pointer to any reference-counted object.
template <typename T>
inline void SafeRelease(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}
} // namespace gpu
