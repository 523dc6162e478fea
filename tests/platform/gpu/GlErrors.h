// GPU tests fail on any GL error they cause: the shared fixtures turn the device layer's error
// capture on before they make a device, and check what it kept after every test.
#pragma once

#include "platform/gpu/Device.h"

#include <gtest/gtest.h>

#include <string>

namespace gputest
{
// Before the first device of a suite is made.
inline void StartGlErrorCapture()
{
    gpu::Device::CaptureGlErrors(true);
    gpu::Device::TakeGlErrors();
}

inline void ExpectNoGlErrors()
{
    for (const std::string& error : gpu::Device::TakeGlErrors())
        ADD_FAILURE() << "GL error: " << error;
}
} // namespace gputest
