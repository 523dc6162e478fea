/*
 * Reports 6 (WrongFormat) for every stream and leaves the slot and buffer untouched.
 */
#include "core/VolumeReader.h"

CoreResult ReadDat(std::istream&, VolumeSlot&, std::unique_ptr<float[]>&) { return 6; }
