// A platform-neutral description of one vertex input element, in the vocabulary of the effect
// framework's input layouts; the GPU layer maps it onto vertex attribute formats and bindings.
#pragma once

enum class InputFormat
{
    R32G32B32_FLOAT,    // three 32-bit floats
    R32G32_FLOAT,       // two 32-bit floats
    R32G32B32A32_FLOAT, // four 32-bit floats
    R32G32B32A32_UINT,  // four 32-bit unsigned integers, read as integers (uint4)
};

enum class InputClassification
{
    PerVertexData,
    PerInstanceData,
};

struct InputElementDesc
{
    const char* SemanticName;
    unsigned SemanticIndex;
    InputFormat Format;
    unsigned InputSlot;
    unsigned AlignedByteOffset;
    InputClassification InputSlotClass;
    unsigned InstanceDataStepRate;
};

// The whole layout of position-only vertex buffers (debug spheres, lighting debug drawing),
// passed with an element count of 1.
inline constexpr InputElementDesc PositionInputElement = {
    "POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertexData, 0};
