// Holding an engine object whose life ends with its Destroy() (the renderers and the lighting
// tables free themselves there): the factories build into a DestroyingPtr, so a throw while the
// object is built destroys it, and release() hands it to the caller once it is whole.
#pragma once

#include <memory>

template <typename T>
struct DestroyDeleter
{
    void operator()(T* object) const { object->Destroy(); }
};

template <typename T>
using DestroyingPtr = std::unique_ptr<T, DestroyDeleter<T>>;
