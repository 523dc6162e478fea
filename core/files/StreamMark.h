// Stream bookkeeping shared by the file readers: a reader notes where it started so that, when
// it does not take the file, the next reader finds the stream exactly as it was handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

class StreamMark
{
public:
    explicit StreamMark(std::istream& in) : m_in(in), m_start(in.tellg()) {}

    // Clears the state flags and seeks back to the noted position.
    void Restore()
    {
        m_in.clear();
        if (m_start != std::streampos(-1))
            m_in.seekg(m_start);
    }

    // Reads up to `size` bytes and returns how many arrived. A stream that throws counts as
    // ended: readers call this from inside C libraries, which must not be unwound.
    static size_t ReadSome(std::istream& in, void* dst, size_t size)
    {
        try
        {
            in.read(static_cast<char*>(dst), static_cast<std::streamsize>(size));
            return static_cast<size_t>(in.gcount());
        }
        catch (...)
        {
            return 0;
        }
    }

    // True when exactly `size` bytes arrived.
    static bool ReadExact(std::istream& in, void* dst, size_t size) { return ReadSome(in, dst, size) == size; }

    // Skips `count` bytes; true when all of them were there.
    static bool Skip(std::istream& in, uint64_t count)
    {
        char scratch[4096];
        while (count > 0)
        {
            const size_t step = count < sizeof(scratch) ? static_cast<size_t>(count) : sizeof(scratch);
            if (!ReadExact(in, scratch, step))
                return false;
            count -= step;
        }
        return true;
    }

    // Bytes left between the read position and the end of a seekable stream, so a reader can
    // refuse a file shorter than its header claims before allocating for it. UINT64_MAX when
    // the stream cannot tell.
    static uint64_t Remaining(std::istream& in)
    {
        const std::streampos here = in.tellg();
        if (here == std::streampos(-1))
            return UINT64_MAX;
        in.seekg(0, std::ios::end);
        const std::streampos end = in.tellg();
        in.seekg(here);
        if (end == std::streampos(-1) || !in || end < here)
        {
            in.clear();
            in.seekg(here);
            return UINT64_MAX;
        }
        return static_cast<uint64_t>(end - here);
    }

    static uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t U32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }

private:
    std::istream& m_in;
    std::streampos m_start;
};
