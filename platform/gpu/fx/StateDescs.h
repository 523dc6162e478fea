// Turns the state-object initialisers of an effect file (blend, depth-stencil, rasterizer and
// sampler blocks) into the device's state descriptors. One table per kind of block names each
// field, says whether it takes an index and writes it; the scanner checks field names against it.
// Fields left out keep Direct3D 10's defaults; values are read without regard to case.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/fx/EffectDesc.h"

#include <string>

namespace gpu::fx
{
// A state block's field: its name as the tables spell it and whether it takes a render-target
// index ("BlendEnable[2]").
struct StateFieldInfo
{
    const char* name = nullptr;
    bool indexed = false;
};

// How many render targets an indexed field addresses.
constexpr uint32_t kStateRenderTargets = 8;

// "sampler", "blend", "depth-stencil" or "rasterizer", for messages.
const char* StateKindName(StateKind kind);
// Finds a field of a block of that kind by name, without regard to case.
bool FindStateField(StateKind kind, const std::string& name, StateFieldInfo* info);

// Each returns false and sets `error` to "field = value" for a value it does not understand.
bool MakeBlendDesc(const StateBlock& block, BlendDesc* desc, std::string* error);
bool MakeDepthStencilDesc(const StateBlock& block, DepthStencilDesc* desc, std::string* error);
bool MakeRasterizerDesc(const StateBlock& block, RasterizerDesc* desc, std::string* error);
bool MakeSamplerDesc(const StateBlock& block, SamplerDesc* desc, std::string* error);
// One assignment of a block of that kind on its own, as the compiler checks each while reading it.
bool CheckStateAssignment(StateKind kind, const StateAssignment& assignment, std::string* error);
} // namespace gpu::fx
