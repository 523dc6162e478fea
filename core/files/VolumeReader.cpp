/*
 * Reads a .dat volume into a zero-filled float cube and a histogram of its sample values. ReadDat
 * caps the cube size from the header, checks that the stream holds every sample, reads them in one
 * block, then copies each row into its centred place while counting values. Every failure goes
 * through fail, which restores the stream, and slot and cube are written only once all steps
 * succeed.
 */
#include "core/files/VolumeReader.h"

#include "core/CoreLog.h"
#include "core/files/StreamMark.h"

#include <algorithm>
#include <new>

namespace
{
CoreResult OutOfMemory()
{
    CoreLog::Info("Couldn't load your Texture: OutOfMem");
    return CoreResultCode::OutOfMemory;
}
} // namespace

CoreResult ReadDat(std::istream& in, VolumeSlot& slot, std::unique_ptr<float[]>& cube)
{
    StreamMark mark(in);
    // Every early return goes through this, so the stream is rewound and its flags cleared before
    // the code comes back.
    auto fail = [&mark](CoreResult code) {
        mark.Restore();
        return code;
    };

    uint8_t header[6];
    if (!StreamMark::ReadExact(in, header, sizeof(header)))
    {
        CoreLog::Info("Volume file ends before its header is complete");
        return fail(CoreResultCode::WrongFormat);
    }
    const uint32_t sizeX = StreamMark::U16(header);
    const uint32_t sizeY = StreamMark::U16(header + 2);
    const uint32_t sizeZ = StreamMark::U16(header + 4);
    // Each size is at most 65535, so side³ cannot overflow 64 bits; for 100 × 200 × 50 the cube
    // has side 200, or 8,000,000 floats.
    const uint64_t side = std::max({sizeX, sizeY, sizeZ});
    const uint64_t cubeFloats = side * side * side;
    if (cubeFloats > kMaxVolumeCubeFloats)
    {
        CoreLog::Info("Volume of %u x %u x %u samples is too large", sizeX, sizeY, sizeZ);
        return fail(CoreResultCode::OutOfMemory);
    }

    // The samples in one piece first, so a file shorter than its header claims costs no cube.
    const size_t sampleCount = static_cast<size_t>(sizeX) * sizeY * sizeZ;
    const uint64_t available = StreamMark::Remaining(in);
    // Remaining gives UINT64_MAX when the stream cannot tell its length, so this check passes and
    // only the short-read check below catches a truncated file.
    if (available < sampleCount * 2)
    {
        CoreLog::Info("Volume file ends after %zu of its %zu samples", static_cast<size_t>(available / 2), sampleCount);
        return fail(CoreResultCode::WrongFormat);
    }
    std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[sampleCount * 2]);
    if (!samples)
        return fail(OutOfMemory());
    const size_t got = StreamMark::ReadSome(in, samples.get(), sampleCount * 2);
    if (got != sampleCount * 2)
    {
        CoreLog::Info("Volume file ends after %zu of its %zu samples", got / 2, sampleCount);
        return fail(CoreResultCode::WrongFormat);
    }
    std::unique_ptr<float[]> values(new (std::nothrow) float[cubeFloats]());
    std::unique_ptr<uint32_t[]> histogram(new (std::nothrow) uint32_t[kVolumeBinCount]());
    if (!values || !histogram)
        return fail(OutOfMemory());

    // The data sit centred in the cube (offsets rounded down); the rest stays 0.
    const size_t s = static_cast<size_t>(side);
    // For sizeX 100 in a side of 200 the data start at x 50; with an odd gap the extra zero column
    // falls on the high side.
    const size_t offsetX = (s - sizeX) / 2;
    const size_t offsetY = (s - sizeY) / 2;
    const size_t offsetZ = (s - sizeZ) / 2;
    uint32_t largest = 0;
    const uint8_t* src = samples.get();
    for (size_t z = 0; z < sizeZ; ++z)
    {
        for (size_t y = 0; y < sizeY; ++y)
        {
            // Start of row (y, z) in the cube; x then runs contiguously from it.
            float* dst = values.get() + ((z + offsetZ) * s + (y + offsetY)) * s + offsetX;
            for (size_t x = 0; x < sizeX; ++x, src += 2)
            {
                const uint32_t v = StreamMark::U16(src);
                // v · 2⁻¹² is exact in single precision; values of 4096 and above give 1 or
                // more and stay out of the histogram.
                dst[x] = static_cast<float>(v) * (1.0f / 4096.0f);
                // The running maximum of the bins is kept here, so no second pass over the
                // histogram is needed.
                if (v < kVolumeBinCount)
                    largest = std::max(largest, ++histogram[v]);
            }
        }
    }

    slot.width = sizeX;
    slot.height = sizeY;
    slot.depth = sizeZ;
    slot.side = static_cast<uint32_t>(side);
    slot.histogram = std::move(histogram);
    slot.binCount = kVolumeBinCount;
    slot.largestBin = largest;
    cube = std::move(values);
    return CoreResultCode::Success;
}
