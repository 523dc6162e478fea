// Vocabulary of the sound layer: result codes with their texts, sound modes, 3D vectors,
// channel handles and the opaque sound type. Shared by the layer's interface, its OpenAL
// implementation and the code above it; includes no audio library.
#pragma once

#include <cstdint>
#include <string>

namespace platform::audio
{
enum class Result : int
{
    Ok = 0,
    BadCommand,
    ChannelAlloc,
    FileBad,
    FileNotFound,
    Format,
    Initialized,
    Uninitialized,
    InvalidHandle,
    InvalidParam,
    InvalidVector,
    Memory,
    Needs3D,
    OutputInit,
    Internal,
};

// Readable text of a result; every text ends in a full stop and a blank, so that a context
// can follow it directly.
const char* ErrorString(Result result);

// Sound creation modes (bit flags). A sound without ThreeD plays at the listener.
using Mode = uint32_t;
constexpr Mode kModeDefault = 0x0;
constexpr Mode kModeLoopOff = 0x1;
constexpr Mode kModeLoopNormal = 0x2;
constexpr Mode kModeLoopBidi = 0x4; // reported by callers' checks; creation refuses it
constexpr Mode kModeTwoD = 0x8;
constexpr Mode kModeThreeD = 0x10;

using InitFlags = uint32_t;
constexpr InitFlags kInitNormal = 0x0; // left-handed 3D coordinates

// Channel index meaning "any free channel" for PlaySound.
constexpr int kChannelFree = -1;

// Priorities run from 0 (most important) to 256; new channels start at 128.
constexpr int kPriorityDefault = 128;
constexpr int kPriorityLeast = 256;

struct Vector
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A playing channel, named by pool slot and generation. Once the channel ends (stopped,
// finished or stolen) its generation moves on, so an old handle fails with InvalidHandle
// instead of controlling whatever plays on that slot next. The zero handle is no channel.
struct Channel
{
    uint32_t id = 0;

    explicit operator bool() const { return id != 0; }
    bool operator==(const Channel& other) const { return id == other.id; }
    bool operator!=(const Channel& other) const { return id != other.id; }
};

// A loaded sound or an open stream; created and released through its System.
class Sound
{
public:
    virtual ~Sound() = default;

    // What is wrong with the sound's file although it plays (a header that promises more sound
    // than the file holds), in words for the message that names the file; empty for a whole
    // file. Such a sound plays what the file holds.
    std::string damage;
};
} // namespace platform::audio
