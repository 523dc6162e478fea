// Reference-counted base of the engine objects: the count starts at 1, Release destroys
// the object (Destroy, then delete) when the count is below 2 and otherwise decrements.
#pragma once

#include <cstdint>

class ICoreBase
{
public:
    ICoreBase() = default;
    ICoreBase(const ICoreBase&) = delete;
    ICoreBase& operator=(const ICoreBase&) = delete;

    virtual void AddRef() { ++m_refCount; }

    void Release()
    {
        if (m_refCount < 2)
        {
            Destroy();
            delete this;
        }
        else
        {
            --m_refCount;
        }
    }

    uint32_t GetRefCount() const { return m_refCount; }

protected:
    virtual ~ICoreBase() = default;
    // Releases everything the object holds; runs once, right before deletion.
    virtual void Destroy() = 0;

private:
    uint32_t m_refCount = 1;
};
