/*
 * Maps each Result to its fixed message text, keeping the rule stated in the header that every
 * text ends in a full stop and a blank.
 */
#include "platform/audio/AudioTypes.h"

namespace platform::audio
{
const char* ErrorString(Result result)
{
    switch (result)
    {
    case Result::Ok: return "No errors. ";
    case Result::BadCommand: return "The object does not support this command. ";
    case Result::ChannelAlloc: return "No channel could be found or stolen for the sound. ";
    case Result::FileBad: return "The file could not be read or is damaged. ";
    case Result::FileNotFound: return "The file was not found. ";
    case Result::Format: return "The file's audio format is not supported. ";
    case Result::Initialized: return "The sound system is already initialised. ";
    case Result::Uninitialized: return "The sound system is not initialised. ";
    case Result::InvalidHandle: return "The channel or sound handle is no longer valid. ";
    case Result::InvalidParam: return "An argument is out of range or missing. ";
    case Result::InvalidVector: return "A listener direction is zero or not finite. ";
    case Result::Memory: return "Out of memory or audio resources. ";
    case Result::Needs3D: return "The command needs a 3D sound. ";
    case Result::OutputInit: return "The audio output device could not be opened; playing silently. ";
    case Result::Internal: return "The audio library reported an internal error. ";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to Result,
    // so callers always get a printable text.
    return "Unknown error. ";
}
} // namespace platform::audio
