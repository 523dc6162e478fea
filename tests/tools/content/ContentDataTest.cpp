// The generated sounds, volume, transfer functions and configuration, and the determinism of
// the whole generator.
#include "ContentTreeFixture.h"

#include "demo/MusicTracks.h"
#include "tools/content/AudioFile.h"
#include "tools/content/ContentGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

// One expected sound: its file, the leading bytes of its container, its channel count, an
// inclusive duration range in seconds, and whether it must loop without a click.
struct SoundCase
{
    const char* file;
    const char* magic; // "RIFF", "FORM" or "" for MP3
    int channels;
    double minSeconds;
    double maxSeconds;
    bool loops;
};

// Peak, RMS, DC and, for loops, the jump across the loop point against the typical step.
void CheckSound(const std::string& path, const SoundCase& c)
{
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ContentTree::Bytes(path);
    ASSERT_GT(bytes.size(), 64u);
    // An empty magic means MP3. The file must start with an ID3 tag or with a frame sync, where
    // the first byte is 0xFF and the second has its top three bits set.
    if (*c.magic)
        EXPECT_EQ(std::memcmp(bytes.data(), c.magic, 4), 0);
    else
        EXPECT_TRUE(std::memcmp(bytes.data(), "ID3", 3) == 0 || (bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0));
    Sound sound;
    ASSERT_TRUE(AudioFile::Read(path, sound));
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_GE(sound.Seconds(), c.minSeconds);
    EXPECT_LE(sound.Seconds(), c.maxSeconds);
    double peak = 0.0, sum = 0.0, squares = 0.0, steps = 0.0;
    // Samples are interleaved, so the next sample of the same channel lies ch entries further on.
    const size_t ch = size_t(sound.channels), frames = sound.Frames();
    for (size_t i = 0; i < sound.samples.size(); ++i)
    {
        const double s = sound.samples[i];
        peak = std::max(peak, std::fabs(s));
        sum += s;
        squares += s * s;
        // steps sums the absolute change between consecutive frames in each channel. The final
        // frame has no successor.
        if (i + ch < sound.samples.size())
            steps += std::fabs(sound.samples[i + ch] - s);
    }
    // n counts samples over all channels, so the RMS and DC figures average across the channels.
    const double n = double(sound.samples.size());
    EXPECT_GT(peak, 0.5) << "loud enough";
    EXPECT_LT(peak, 0.999) << "not clipped";
    EXPECT_GT(std::sqrt(squares / n), 0.03) << "not mostly silence";
    EXPECT_LT(std::fabs(sum / n), 0.01) << "no DC offset";
    if (c.loops)
    {
        // The jump from the last frame back to the first must stay under eight times the average
        // step. With an average step of 0.01, for example, the loop jump must be under 0.08.
        const double typicalStep = steps / n;
        for (size_t k = 0; k < ch; ++k)
            EXPECT_LT(std::fabs(sound.samples[(frames - 1) * ch + k] - sound.samples[k]), typicalStep * 8.0)
                << "the loop point clicks";
    }
}

} // namespace

TEST_F(ContentTree, SoundEffectsHaveTheirFormatsLengthsAndSeamlessLoops)
{
    const std::string audio = Generate(".wav,.aiff") + "/audio/";
    const SoundCase cases[] = {
        {"thunder.wav", "RIFF", 1, 4.0, 8.0, false},     {"ocean.aiff", "FORM", 2, 20.0, 60.0, true},
        {"ghostship.wav", "RIFF", 1, 10.0, 60.0, true},  {"fire.wav", "RIFF", 1, 5.0, 30.0, true},
        {"water.wav", "RIFF", 1, 5.0, 30.0, true},       {"DeepEvilLaugh.wav", "RIFF", 1, 10.0, 16.0, false},
        {"explosion_2.wav", "RIFF", 1, 3.0, 8.0, false}, {"knock.wav", "RIFF", 1, 1.5, 4.0, false},
        {"burning.wav", "RIFF", 1, 2.0, 5.0, false},     {"pixielaugh.wav", "RIFF", 1, 0.8, 3.0, false},
    };
    for (const SoundCase& c : cases)
        CheckSound(audio + c.file, c);
}

TEST_F(ContentTree, MusicTracksAreStereoMp3LongerThanTheirPhases)
{
    const std::string audio = Generate(".mp3") + "/audio/";
    CheckSound(audio + MusicTracks::kFirst, {MusicTracks::kFirst, "", 2, 105.0, 130.0, false});
    CheckSound(audio + MusicTracks::kSecond, {MusicTracks::kSecond, "", 2, 128.0, 150.0, false});
}

TEST_F(ContentTree, HeadVolumeIsA12BitCubeWithTheCrownInTheLowSlices)
{
    const std::vector<uint8_t> bytes = Bytes(Generate("cthead") + "/volume-models/cthead128x128x128.dat");
    // 4194310 = 6 + 2 · 128³: a 6-byte header of three 16-bit sizes, followed by 128³ 16-bit
    // samples.
    ASSERT_EQ(bytes.size(), 4194310u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes[size_t(i) * 2] | bytes[size_t(i) * 2 + 1] << 8, 128);
    const int n = 128;
    auto sample = [&](int x, int y, int z) {
        // z is the outermost index and x the fastest, with 2 bytes per sample after the header.
        const size_t at = 6 + 2 * ((size_t(z) * n + size_t(y)) * n + size_t(x));
        return int(bytes[at] | bytes[at + 1] << 8);
    };
    long bone = 0, teeth = 0, air = 0;
    double teethY = 0, teethZ = 0;
    int top = n, maximum = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const int v = sample(x, y, z);
                maximum = std::max(maximum, v);
                // The thresholds on the 12-bit scale: under 200 is air, over 2000 is bone and over
                // 3500 is teeth.
                air += v < 200;
                if (v > 2000)
                {
                    ++bone;
                    // top ends as the smallest z that holds any bone.
                    top = std::min(top, z);
                }
                if (v > 3500)
                {
                    ++teeth;
                    teethY += y;
                    teethZ += z;
                }
            }
    const double voxels = double(n) * n * n;
    EXPECT_LE(maximum, 4095);
    EXPECT_GT(air / voxels, 0.3) << "air around the head";
    EXPECT_GT(bone / voxels, 0.02);
    EXPECT_LT(bone / voxels, 0.25);
    EXPECT_LT(top, n / 4) << "the crown lies in the low slices";
    ASSERT_GT(teeth, 50);
    EXPECT_LT(teethY / teeth, n / 2.0) << "the face looks towards low y";
    EXPECT_GT(teethZ / teeth, n / 2.0) << "the teeth are below the centre";
    const int brain = sample(64, 70, 40);
    EXPECT_GT(brain, 900);
    EXPECT_LT(brain, 1500);

    // Bone carries the light that reaches it: the first bone met coming down onto the crown is
    // far brighter than the first met looking into an eye socket (centred at x 49, z 66).
    auto firstBone = [&](int x, int y, int z, int dy, int dz) {
        // Steps from (x, y, z) by (dy, dz) until it meets a sample over 2000. It returns the
        // sample one step further on, inside the bone, or 0 if the ray leaves the cube first.
        for (; y >= 0 && y < n && z >= 0 && z < n; y += dy, z += dz)
            if (sample(x, y, z) > 2000)
                return sample(x, y + dy, z + dz);
        return 0;
    };
    // One ray comes down the z axis at x 64, y 70; the other runs along +y at x 49, z 66. The
    // first bone on the crown ray must be brighter by more than 600.
    EXPECT_GT(firstBone(64, 70, 0, 0, 1), firstBone(49, 0, 66, 1, 0) + 600);
}

TEST_F(ContentTree, TransferFunctionsAreWellFormedTables)
{
    const std::string dir = Generate(".btf") + "/transfer-functions/";
    struct Table
    {
        std::vector<std::pair<int, float>> alpha;
        std::vector<std::pair<int, float>> red;
    };
    // The layout is two uint32 counts (colour keys nc, alpha keys na), then nc 16-byte records of
    // an int32 position and three floats, then na 8-byte records of an int32 position and a float.
    // For nc 3 and na 4 that gives 8 + 48 + 32 = 88 bytes. On a size mismatch the table comes back
    // empty, and the ASSERT_FALSE calls below stop the test.
    auto load = [&](const std::string& name) {
        const std::vector<uint8_t> b = Bytes(dir + name);
        Table t;
        EXPECT_GE(b.size(), 8u);
        if (b.size() < 8)
            return t;
        uint32_t nc, na;
        std::memcpy(&nc, b.data(), 4);
        std::memcpy(&na, b.data() + 4, 4);
        EXPECT_EQ(b.size(), 8u + 16u * nc + 8u * na) << name;
        if (b.size() != 8u + 16u * nc + 8u * na)
            return t;
        for (uint32_t i = 0; i < nc; ++i)
        {
            int32_t p;
            float rgb[3];
            std::memcpy(&p, b.data() + 8 + 16 * i, 4);
            std::memcpy(rgb, b.data() + 12 + 16 * i, 12);
            for (float c : rgb)
                EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << name;
            // Only the red channel is kept, for the skull's light-versus-shadow check.
            t.red.push_back({p, rgb[0]});
        }
        for (uint32_t i = 0; i < na; ++i)
        {
            int32_t p;
            float a;
            std::memcpy(&p, b.data() + 8 + 16 * nc + 8 * i, 4);
            std::memcpy(&a, b.data() + 12 + 16 * nc + 8 * i, 4);
            EXPECT_TRUE(a >= 0.0f && a <= 1.0f) << name;
            t.alpha.push_back({p, a});
        }
        for (auto* keys : {&t.alpha, &t.red})
        {
            // The key positions must cover 0 to 4095 and strictly increase.
            EXPECT_EQ(keys->front().first, 0) << name;
            EXPECT_EQ(keys->back().first, 4095) << name;
            for (size_t i = 1; i < keys->size(); ++i)
                EXPECT_LT((*keys)[i - 1].first, (*keys)[i].first) << name;
        }
        return t;
    };
    // Interpolates linearly between neighbouring keys. For position 2000 between (1000, 0.2) and
    // (3000, 0.6), t is 0.5 and the result 0.4. Positions past the last key give its value.
    auto at = [](const std::vector<std::pair<int, float>>& keys, int position) {
        for (size_t i = 1; i < keys.size(); ++i)
            if (position <= keys[i].first)
            {
                const float t = float(position - keys[i - 1].first) / float(keys[i].first - keys[i - 1].first);
                return keys[i - 1].second + t * (keys[i].second - keys[i - 1].second);
            }
        return keys.back().second;
    };
    const Table fire = load("fire.btf");
    ASSERT_FALSE(fire.alpha.empty());
    // An exact comparison: with fire's first alpha key at position 0, at returns that key's own
    // value.
    EXPECT_EQ(at(fire.alpha, 0), 0.0f);
    for (size_t i = 1; i < fire.alpha.size(); ++i)
        EXPECT_GE(fire.alpha[i].second, fire.alpha[i - 1].second) << "fire opacity rises with heat";
    EXPECT_GT(at(fire.red, 4000), 0.9f);

    const Table skull = load("zuv_cthead_skull.btf");
    ASSERT_FALSE(skull.alpha.empty());
    EXPECT_LT(at(skull.alpha, 100), 0.001f) << "air is clear";
    EXPECT_LT(at(skull.alpha, 1100), 0.02f) << "soft tissue is at most a haze";
    EXPECT_GT(at(skull.alpha, 2850), 0.25f) << "bone is dense";
    EXPECT_LT(at(skull.alpha, 2850), 0.6f) << "a wall of bone lets a little through";
    // The red at 3400 must exceed three times the red at 2300.
    EXPECT_GT(at(skull.red, 3400), 3.0f * at(skull.red, 2300)) << "lit bone is pale, bone in shadow dark";
}

TEST_F(ContentTree, ConfigurationAndFolders)
{
    const std::string root = Generate("config");
    std::ifstream config(root + "/bin/config.txt");
    int width = 0, height = 0, fullScreen = -1;
    // The file holds three whitespace-separated integers. If it is missing or short, the initial
    // 0, 0 and -1 remain and the checks fail.
    config >> width >> height >> fullScreen;
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(fullScreen, 0);
    for (const char* folder :
         {"spherecache", "textures/waveanim", "textures/flame", "audio", "volume-models", "transfer-functions"})
        EXPECT_TRUE(std::filesystem::is_directory(root + "/" + folder)) << folder;
}

TEST_F(ContentTree, TwoRunsWriteIdenticalBytes)
{
    // Two separate generated trees are compared file by file.
    const std::string first = Generate("");
    const std::string second = Generate("");
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(first))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string relative = std::filesystem::relative(entry.path(), first).string();
        // Files are compared whole, byte for byte, at the same path relative to each root.
        EXPECT_TRUE(Bytes(entry.path().string()) == Bytes(second + "/" + relative)) << relative;
        ++files;
    }
    // 7 cards, 5 sky faces, 16 wave frames, 20 flames, the fire base, 12 sounds, the volume,
    // 2 transfer functions and the configuration.
    EXPECT_EQ(files, 65u);
}
