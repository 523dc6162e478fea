#include "platform/gpu/Object.h"

#include "platform/gpu/Device.h"

namespace gpu
{
namespace
{
uint64_t g_nextId = 1;
}

Object::Object(Device* device) : m_device(device), m_id(g_nextId++)
{
    if (m_device)
    {
        m_device->AddRef();
        m_device->ChildCreated();
    }
}

Object::~Object()
{
    if (m_device)
    {
        m_device->ChildDestroyed();
        m_device->Release();
    }
}

uint32_t Object::Release()
{
    if (m_refCount > 1)
        return --m_refCount;
    m_refCount = 0;
    if (m_device)
    {
        // GL names die with the object: its context must be current, and no binding or
        // cache entry may keep its id.
        m_device->MakeCurrent();
        m_device->Forget(this);
    }
    delete this;
    return 0;
}
} // namespace gpu
