// Builds a linked GL program from GLSL 450 stage sources (vertex, optional geometry, pixel;
// or compute alone).
// The effect runtime links the programs of its passes with it; GPU tests link small programs
// of their own. Programs are bound through Device::UseProgram.
#pragma once

#include <cstdint>
#include <string>

namespace gpu
{
class Device;

// Returns the program name, or 0 with the compiler's or linker's messages in log.
uint32_t LinkGlslProgram(Device* device, const char* vertex, const char* geometry, const char* pixel, std::string* log);
// The same for a compute program.
uint32_t LinkGlslComputeProgram(Device* device, const char* compute, std::string* log);
void DeleteGlslProgram(Device* device, uint32_t program);

// A vertex stage drawing one triangle over the viewport from the vertex index alone (three
// vertices, no inputs), for the device's own full-screen passes.
extern const char* const kFullScreenVertex;
// The fixed-function state of such a pass: every blend, depth, stencil, culling, clip
// distance, alpha-to-coverage and rasteriser discard off, colour target 0 written whole and
// filled polygons; the scissor test on only where asked. The device's state cache must be
// forgotten afterwards.
void SetFullScreenPassState(bool scissor);
} // namespace gpu
