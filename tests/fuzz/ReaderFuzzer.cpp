// libFuzzer entry for one file reader, chosen when the target is built. Besides the sanitizers'
// checks it holds the reader to its contract: on refusal the stream is back at its start with a
// clean state and nothing is handed out; on success every promised output byte is readable.
#include "core/CoreLog.h"
#include "core/files/ImageReaders.h"
#include "core/files/VolumeReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <zlib.h>

namespace
{
[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "reader contract broken: %s\n", what);
    std::abort();
}

// Reads every byte so that a buffer shorter than the reported size shows up under ASan.
unsigned Touch(const void* data, size_t size)
{
    const volatile unsigned char* p = static_cast<const volatile unsigned char*>(data);
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += p[i];
    return sum;
}

#if defined(VESK_FUZZ_PNG)
// Rewrites every chunk's checksum, so that mutated chunk contents reach the decoder instead of
// all ending at the checksum test.
void FixPngChecksums(std::string& file)
{
    size_t at = 8;
    while (at + 12 <= file.size())
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data()) + at;
        const uint64_t length = uint64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (length > file.size() - at - 12)
            return;
        const uLong crc = crc32(0, p + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i)
            file[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}
#endif

template <typename Slot, typename Out>
void CheckRefusal(std::istream& in, const Slot& slot, const Out& out)
{
    if (!in.good() || in.tellg() != std::streampos(0))
        Broken("stream not restored");
    if (out || slot.width != 0 || slot.height != 0)
        Broken("refusal changed the output");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CoreLog::SetSink([](const char*, size_t) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file(reinterpret_cast<const char*>(data), size);
#if defined(VESK_FUZZ_PNG)
    FixPngChecksums(file);
#endif
    std::istringstream in(file);
#if defined(VESK_FUZZ_DAT)
    // Cubes between 4 MiB and the reader's limit only cost time to zero (a header of 0 x 600 x
    // 600 makes one from six bytes); leave them out so the short runs stay productive.
    if (size >= 6)
    {
        const uint64_t side = std::max({data[0] | data[1] << 8, data[2] | data[3] << 8, data[4] | data[5] << 8});
        if (side * side * side > (uint64_t(1) << 20) && side * side * side <= kMaxVolumeCubeFloats)
            return 0;
    }
    VolumeSlot slot;
    std::unique_ptr<float[]> cube;
    if (ReadDat(in, slot, cube) != 0)
    {
        CheckRefusal(in, slot, cube);
        return 0;
    }
    const uint64_t side = slot.side;
    if (slot.side < slot.width || slot.side < slot.height || slot.side < slot.depth || !slot.histogram)
        Broken("volume sizes");
    Touch(cube.get(), side * side * side * sizeof(float));
    Touch(slot.histogram.get(), slot.binCount * sizeof(uint32_t));
#else
#if defined(VESK_FUZZ_JPEG)
    auto reader = ReadJpeg;
#elif defined(VESK_FUZZ_PNG)
    auto reader = ReadPng;
#elif defined(VESK_FUZZ_BMP)
    auto reader = ReadBmp;
#else
    auto reader = ReadTga;
#endif
    ImageSlot slot;
    std::unique_ptr<uint8_t[]> pixels;
    if (reader(in, slot, pixels) != 0)
    {
        CheckRefusal(in, slot, pixels);
        return 0;
    }
    if (!pixels || slot.width == 0 || slot.height == 0 || slot.width > kMaxImageDimension ||
        slot.height > kMaxImageDimension)
        Broken("image sizes");
    Touch(pixels.get(), size_t(slot.width) * slot.height * ImageBytesPerPixel(slot.format));
#endif
    return 0;
}
