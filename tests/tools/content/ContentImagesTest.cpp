// The generated images: sizes and formats as the engine's readers take them, transparency of
// the overlay cards, seamless sky edges, tileable and looping wave frames, looping flames.
#include "ContentTreeFixture.h"

#include "tools/content/ImageIO.h"
#include "tools/content/NightSky.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace
{

int MaxChannelDiff(const uint8_t* a, const uint8_t* b, int channels)
{
    int d = 0;
    for (int c = 0; c < channels; ++c)
        d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    return d;
}

double MeanDiff(const Image& a, const Image& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// Loads name1..nameN with the reader; all must share one size and channel count.
std::vector<Image> LoadSequence(const std::string& prefix, const std::string& suffix, int count,
                                const std::function<bool(const std::string&, Image&)>& read)
{
    std::vector<Image> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const std::string path = prefix + std::to_string(i + 1) + suffix;
        EXPECT_TRUE(read(path, frames[size_t(i)])) << path;
    }
    return frames;
}

// The step from the last frame back to the first is no bigger than the steps inside the loop.
void ExpectLoops(const std::vector<Image>& frames)
{
    double largestStep = 0.0, smallestStep = 1e9;
    for (size_t i = 0; i + 1 < frames.size(); ++i)
    {
        const double step = MeanDiff(frames[i], frames[i + 1]);
        largestStep = std::max(largestStep, step);
        smallestStep = std::min(smallestStep, step);
    }
    const double wrap = MeanDiff(frames.back(), frames.front());
    EXPECT_GT(smallestStep, 0.0) << "frames must move";
    EXPECT_LE(wrap, largestStep * 1.2) << "the last frame must flow into the first";
}

} // namespace

TEST_F(ContentTree, CardsAreSixteenByNineWithTransparentOverlays)
{
    const std::string textures = Generate("loading,fin.,vesk,adventure,programmer,artist") + "/textures/";
    struct Card
    {
        const char* name;
        bool opaque;
    } cards[] = {{"loading.png", true},      {"fin.png", true},          {"vesk.png", false},  {"adventure.png", false},
                 {"programmer1.png", false}, {"programmer2.png", false}, {"artist.png", false}};
    for (const Card& card : cards)
    {
        SCOPED_TRACE(card.name);
        Image image;
        ASSERT_TRUE(ImageIO::ReadPng(textures + card.name, image));
        EXPECT_EQ(image.width, 1280);
        EXPECT_EQ(image.height, 720);
        EXPECT_EQ(image.channels, card.opaque ? 3 : 4);
        if (card.opaque)
            continue;
        int opaqueText = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                opaqueText += image.At(x, y)[3] == 255 && image.At(x, y)[0] > 150;
        EXPECT_EQ(image.At(0, 0)[3], 0);
        EXPECT_EQ(image.At(1279, 0)[3], 0);
        EXPECT_GT(opaqueText, 500) << "the lettering is solid and light";
    }
}

TEST_F(ContentTree, SkyFacesMeetWithoutSeamsAndShowTheMoon)
{
    const std::string textures = Generate("night") + "/textures/";
    const std::vector<Image> faces = LoadSequence(textures + "night", ".png", NightSky::FaceCount, ImageIO::ReadPng);
    for (const Image& face : faces)
    {
        ASSERT_EQ(face.width, NightSky::Size);
        ASSERT_EQ(face.height, NightSky::Size);
        ASSERT_EQ(face.channels, 3);
    }
    const int n = NightSky::Size;
    // Every border texel against the texel of the neighbouring face at the same edge point,
    // and against its own inner neighbour as the measure of what a step inside a face is.
    std::vector<int> seams, inners;
    for (int f = 0; f < NightSky::FaceCount; ++f)
    {
        for (int k = 0; k < n; ++k)
        {
            const int border[4][4] = {{0, k, 1, k}, {n - 1, k, n - 2, k}, {k, 0, k, 1}, {k, n - 1, k, n - 2}};
            for (const auto& b : border)
            {
                float u = (b[0] + 0.5f) / n, v = (b[1] + 0.5f) / n;
                if (b[0] == 0)
                    u = 0.0f;
                if (b[0] == n - 1)
                    u = 1.0f;
                if (b[1] == 0)
                    v = 0.0f;
                if (b[1] == n - 1)
                    v = 1.0f;
                const NightSky::Vec p = NightSky::FacePoint(f, u, v);
                for (int g = 0; g < NightSky::FaceCount; ++g)
                {
                    float gu, gv;
                    if (g == f || !NightSky::FaceUv(g, p, gu, gv) || gu < -1e-4f || gu > 1.0001f || gv < -1e-4f ||
                        gv > 1.0001f)
                        continue;
                    const int gi = std::clamp(int(gu * n), 0, n - 1), gj = std::clamp(int(gv * n), 0, n - 1);
                    const Image& a = faces[size_t(f)];
                    const Image& other = faces[size_t(g)];
                    const int seam = MaxChannelDiff(a.At(b[0], b[1]), other.At(gi, gj), 3);
                    seams.push_back(seam);
                    inners.push_back(MaxChannelDiff(a.At(b[0], b[1]), a.At(b[2], b[3]), 3));
                    break;
                }
            }
        }
    }
    // Four side edges and four top edges are shared (the bottom is open): 8 edges seen from both
    // faces. Across an edge the sky changes like across any two neighbouring texels: on average
    // and in the tail (stars are point features, so single texel pairs may differ a lot anywhere).
    ASSERT_GE(seams.size(), size_t(16 * n - 16));
    auto mean = [](const std::vector<int>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    };
    auto tail = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() * 995 / 1000];
    };
    EXPECT_LE(mean(seams), mean(inners) * 1.5 + 0.5);
    EXPECT_LE(tail(seams), tail(inners) + 2);

    // The moon sits on the z = +s face, where the outdoor light comes from.
    float u, v;
    ASSERT_TRUE(NightSky::FaceUv(2, NightSky::MoonDirection(), u, v));
    ASSERT_TRUE(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f);
    EXPECT_GT(faces[2].At(int(u * n), int(v * n))[0], 150);
}

TEST_F(ContentTree, WaveFramesTileAndLoop)
{
    const std::string textures = Generate("waveanim") + "/textures/";
    const std::vector<Image> frames = LoadSequence(textures + "waveanim/hm_", ".tga", 16, ImageIO::ReadTga);
    const std::vector<uint8_t> header = Bytes(textures + "waveanim/hm_1.tga");
    ASSERT_GE(header.size(), 18u);
    EXPECT_EQ(header[2], 2); // uncompressed true colour
    EXPECT_EQ(header[16], 24);
    for (const Image& frame : frames)
    {
        ASSERT_EQ(frame.width, 256);
        ASSERT_EQ(frame.height, 256);
        // Across the wrap the height changes no more than between any two neighbours inside.
        int wrap = 0, inner = 0;
        for (int k = 0; k < 256; ++k)
        {
            wrap = std::max({wrap, MaxChannelDiff(frame.At(0, k), frame.At(255, k), 3),
                             MaxChannelDiff(frame.At(k, 0), frame.At(k, 255), 3)});
            for (int j = 0; j < 255; ++j)
                inner = std::max({inner, MaxChannelDiff(frame.At(j, k), frame.At(j + 1, k), 3),
                                  MaxChannelDiff(frame.At(k, j), frame.At(k, j + 1), 3)});
        }
        EXPECT_LE(wrap, inner);
        EXPECT_EQ(frame.At(10, 20)[0], frame.At(10, 20)[2]) << "grey";
    }
    ExpectLoops(frames);
}

TEST_F(ContentTree, FlameFramesLoopOnTransparency)
{
    const std::string textures = Generate("flame") + "/textures/";
    const std::vector<Image> frames = LoadSequence(textures + "flame/flame", ".png", 20, ImageIO::ReadPng);
    for (const Image& frame : frames)
    {
        ASSERT_EQ(frame.width, 64);
        ASSERT_EQ(frame.height, 128);
        ASSERT_EQ(frame.channels, 4);
        EXPECT_EQ(frame.At(0, 0)[3], 0);
        EXPECT_EQ(frame.At(63, 127)[3], 0);
        EXPECT_GT(frame.At(32, 80)[3], 200) << "the flame body is solid";
    }
    ExpectLoops(frames);
}

TEST_F(ContentTree, FireBaseIsAnUncompressed24BitBitmapOfEmbers)
{
    const std::string path = Generate("FireBase") + "/textures/FireBase.bmp";
    const std::vector<uint8_t> bytes = Bytes(path);
    ASSERT_EQ(bytes.size(), 54u + 64 * 3 * 128);
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(bytes[30], 0);
    Image image;
    ASSERT_TRUE(ImageIO::ReadBmp(path, image));
    EXPECT_EQ(image.At(0, 0)[0], 0);
    EXPECT_GT(image.At(32, 64)[0], 180) << "the middle log glows";
    EXPECT_GT(image.At(32, 64)[0], image.At(32, 64)[2]) << "orange, not blue";
}
