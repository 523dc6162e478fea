// Turns the state-object initialisers of an effect file (blend, depth-stencil, rasterizer and
// sampler blocks) into the device's state descriptors. Fields left out keep Direct3D 10's
// defaults; values are read without regard to case, as effect files write them either way.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/fx/EffectDesc.h"

#include <string>

namespace gpu::fx
{
// Each returns false and sets `error` to "field = value" for a value it does not understand.
bool MakeBlendDesc(const StateBlock& block, BlendDesc* desc, std::string* error);
bool MakeDepthStencilDesc(const StateBlock& block, DepthStencilDesc* desc, std::string* error);
bool MakeRasterizerDesc(const StateBlock& block, RasterizerDesc* desc, std::string* error);
bool MakeSamplerDesc(const StateBlock& block, SamplerDesc* desc, std::string* error);
// One assignment of a block of that kind on its own, as the compiler checks each while reading it.
bool CheckStateAssignment(StateKind kind, const StateAssignment& assignment, std::string* error);
} // namespace gpu::fx
