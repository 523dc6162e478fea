/*
 * Checks that ReadDat turns a DAT stream into a float cube and a VolumeSlot. The cube's side is
 * the largest of the three dimensions, and the volume sits centred in it at integer offsets. Each
 * sample is divided by 4096, and a 4096-bin histogram counts the samples below 4096. On failure
 * ReadDat returns 6 for a cut file or 7 for oversized dimensions, logs one message, leaves both
 * outputs null and returns the stream to where reading began. The fixture routes CoreLog into
 * m_log so each test can count messages.
 */
#include "ImageFixtures.h"

#include "core/CoreLog.h"
#include "core/files/VolumeReader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
class VolumeReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each message becomes one string, so m_log.size() counts messages.
        CoreLog::SetSink([this](const char* text, size_t length) { m_log.emplace_back(text, length); });
    }
    // Clears the sink so no message reaches this lambda after the fixture that owns m_log is gone.
    void TearDown() override { CoreLog::SetSink(nullptr); }
    std::vector<std::string> m_log;
};

TEST_F(VolumeReaderTest, SamplesAreCentredInTheCube)
{
    // X = 2, Y = 4, Z = 3: side 4, offsets (1, 0, 0). Sample k holds the value k + 1.
    std::vector<uint16_t> samples(24);
    for (uint16_t k = 0; k < 24; ++k)
        samples[k] = static_cast<uint16_t>(k + 1);
    // The trailing text shows that the reader stops right after the last sample.
    std::istringstream in(fixtures::MakeDat(2, 4, 3, samples) + "trailing");
    VolumeSlot slot;
    std::unique_ptr<float[]> cube;
    ASSERT_EQ(ReadDat(in, slot, cube), 0);
    // 6 header bytes plus 24 samples of 2 bytes each.
    EXPECT_EQ(in.tellg(), std::streampos(6 + 48)); // exactly the 24 samples were consumed
    EXPECT_EQ(slot.width, 2u);
    EXPECT_EQ(slot.height, 4u);
    EXPECT_EQ(slot.depth, 3u);
    EXPECT_EQ(slot.side, 4u);
    EXPECT_EQ(slot.binCount, 4096u);
    // Values 1 to 24 each occur once, so no bin holds more than one.
    EXPECT_EQ(slot.largestBin, 1u);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // Offset 1 and width 2 give x in 1..2, depth 3 at offset 0 gives z in 0..2, and
                // height 4 fills every y.
                const bool inside = x >= 1 && x <= 2 && z <= 2;
                // The sample index is (z·4 + y)·2 + (x − 1); for example x = 2, y = 3, z = 2 gives
                // index 23, value 24, stored as 24/4096.
                const float want = inside ? float((z * 4 + y) * 2 + (x - 1) + 1) / 4096.0f : 0.0f;
                // The cube is laid out x fastest: (z·side + y)·side + x.
                ASSERT_EQ(cube[(z * 4 + y) * 4 + x], want) << x << "," << y << "," << z;
            }
}

TEST_F(VolumeReaderTest, ValuesAndHistogram)
{
    // 4095 falls in the last bin; 4096 lies past the histogram but is still read as 1.0.
    std::istringstream in(fixtures::MakeDat(4, 1, 1, {4095, 4096, 7, 7}));
    VolumeSlot slot;
    std::unique_ptr<float[]> cube;
    ASSERT_EQ(ReadDat(in, slot, cube), 0);
    // Side 4, offsets (0, 1, 1): the row sits at y = 1, z = 1.
    const float* row = cube.get() + (1 * 4 + 1) * 4;
    // 4095/4096, exact in a float.
    EXPECT_EQ(row[0], 0.999755859375f);
    EXPECT_EQ(row[1], 1.0f);
    EXPECT_EQ(row[2], 7.0f / 4096.0f);
    EXPECT_EQ(slot.histogram[4095], 1u);
    EXPECT_EQ(slot.histogram[7], 2u);
    // The two 7s make bin 7 the fullest.
    EXPECT_EQ(slot.largestBin, 2u);
    uint64_t counted = 0;
    for (uint32_t i = 0; i < slot.binCount; ++i)
        counted += slot.histogram[i];
    EXPECT_EQ(counted, 3u); // 4096 is left out
}

TEST_F(VolumeReaderTest, EmptyShortAndOversizedFiles)
{
    // code is the expected ReadDat result, side the expected cube side, and logged whether exactly
    // one message is expected.
    struct Case
    {
        const char* name;
        std::string file;
        CoreResult code;
        uint32_t side;
        bool logged;
    } cases[] = {
        {"empty volume", fixtures::MakeDat(0, 0, 0, {}), 0, 0, false},
        {"flat volume", fixtures::MakeDat(0, 3, 2, {}), 0, 3, false},
        {"header cut", std::string("\x02\x00\x02", 3), 6, 0, true},
        {"samples cut", fixtures::MakeDat(2, 2, 2, {1, 2, 3, 4, 5, 6, 7}), 6, 0, true},
        {"65535 cubed", fixtures::MakeDat(65535, 65535, 65535, {1, 2}), 7, 0, true},
        {"one long row", fixtures::MakeDat(65535, 1, 1, {1, 2}), 7, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.clear();
        // Two leading bytes, skipped with seekg, make position 2 the start, so a failed read must
        // rewind to 2 rather than to the stream's beginning.
        std::istringstream in("ab" + c.file);
        in.seekg(2);
        VolumeSlot slot;
        std::unique_ptr<float[]> cube;
        // The 65535 cases supply only two samples yet expect 7, not 6, so the size check comes
        // before any sample is read.
        EXPECT_EQ(ReadDat(in, slot, cube), c.code);
        EXPECT_EQ(slot.side, c.side);
        EXPECT_EQ(m_log.size(), c.logged ? 1u : 0u);
        if (c.code == 0)
        {
            // Even an empty or flat volume gets a histogram and a zeroed cube; the flat 0×3×2
            // volume still gets side 3.
            ASSERT_NE(slot.histogram, nullptr);
            // A 64-bit count keeps side cubed from wrapping.
            for (uint64_t i = 0; i < uint64_t(c.side) * c.side * c.side; ++i)
                ASSERT_EQ(cube[i], 0.0f);
        }
        else
        {
            EXPECT_EQ(cube, nullptr);
            EXPECT_EQ(slot.histogram, nullptr);
            // A failed read also leaves the stream with no error flags set.
            EXPECT_TRUE(in.good() && in.tellg() == std::streampos(2));
        }
    }
}
} // namespace
