// The textures the three scenes name: procedural, tileable where they repeat, 8-bit RGB PNG in
// power-of-two sizes. Each is a function of its texel position only, so they are reproducible,
// and they are made in parallel.
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tools/content/Image.h"
#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"
#include "tools/scenes/SceneMath.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

// Channels may leave 0..1 during mixing; Render clamps them when it stores bytes.
struct Rgb
{
    double r, g, b;
};

Rgb operator*(const Rgb& c, double s)
{
    return {c.r * s, c.g * s, c.b * s};
}
// t is clamped, so weights such as embers * 1.5 saturate at the second colour instead of
// overshooting it.
Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    t = Clamp01(t);
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)};
}

using Shader = std::function<Rgb(double u, double v)>;

struct TextureSpec
{
    const char* name;
    int width, height;
    Shader shade;
};

// u and v are scaled by period and period is also passed as the wrap size, so the noise repeats
// exactly once over 0..1 and the texture tiles.
float Fbm(double u, double v, int period, int octaves, uint32_t seed, double gain = 0.5)
{
    return Noise::Fbm(float(u * period), float(v * period), 0.5f, octaves, float(gain), seed, period, period);
}

float Ridged(double u, double v, int period, int octaves, uint32_t seed)
{
    return Noise::Ridged(float(u * period), float(v * period), 0.5f, octaves, 0.5f, seed, period, period);
}

Noise::Cell Cells(double u, double v, int period, uint32_t seed)
{
    return Noise::Worley(float(u * period), float(v * period), seed, period, period);
}

// Raising the ridged noise to the sixth power keeps only its sharpest crests, which are cut into
// the height as cracks. Rock and RockNormal share this height, so the normal map matches the
// colour map.
double RockHeight(double u, double v)
{
    const double crack = std::pow(Ridged(u, v, 4, 4, 12u), 6.0);
    return 0.5 + 0.5 * Fbm(u, v, 6, 5, 11u) - 0.6 * crack;
}

Rgb Rock(double u, double v)
{
    const double h = RockHeight(u, v);
    const double tint = Fbm(u, v, 3, 3, 13u);
    return Mix({0.20, 0.19, 0.18}, {0.42, 0.40, 0.36}, h) * (0.9 + 0.2 * tint);
}

Rgb RockNormal(double u, double v)
{
    // e is one texel of the 256-texel normal map; the difference spans two texels.
    const double e = 1.0 / 256.0, strength = 6.0;
    const double dx = (RockHeight(u + e, v) - RockHeight(u - e, v)) * strength;
    const double dy = (RockHeight(u, v + e) - RockHeight(u, v - e)) * strength;
    const Vec3d n = Normalize({-dx, -dy, 1.0});
    // Maps the normal from -1..1 to 0..1; a flat spot gives (0.5, 0.5, 1.0), stored as (128, 128,
    // 255).
    return {0.5 + 0.5 * n.x, 0.5 + 0.5 * n.y, 0.5 + 0.5 * n.z};
}

Rgb Sand(double u, double v)
{
    const double grain = Fbm(u, v, 64, 2, 21u), dunes = Fbm(u, v, 4, 3, 22u);
    Rgb c = Mix({0.36, 0.31, 0.24}, {0.52, 0.46, 0.36}, 0.5 + 0.4 * dunes + 0.25 * grain);
    const Noise::Cell pebble = Cells(u, v, 24, 23u);
    // Only cells whose id is a multiple of 3 get a pebble, out to 0.18 from the cell's feature
    // point. The blend falls from 1 at the centre to 0.5 at the rim, and bits 4 to 6 of the id
    // pick one of eight grey levels.
    if (pebble.f1 < 0.18 && (pebble.id % 3) == 0)
        c = Mix(c, Rgb{0.28, 0.27, 0.26} * (0.8 + 0.4 * ((pebble.id >> 4) % 8) / 8.0), 1.0 - pebble.f1 / 0.18 * 0.5);
    return c;
}

Rgb RockWet(double u, double v)
{
    const double h = 0.5 + 0.5 * Fbm(u, v, 6, 5, 31u);
    Rgb c = Mix({0.08, 0.09, 0.09}, {0.24, 0.25, 0.25}, h);
    // Moss noise is stretched: four times the frequency across u, half along v.
    const double moss = Fbm(u * 4.0, v * 0.5, 4, 4, 32u);
    return Mix(c, {0.12, 0.22, 0.10}, SmoothStep(0.15, 0.55, moss) * 0.8);
}

Rgb HearthStone(double u, double v)
{
    const Noise::Cell c = Cells(u, v, 5, 41u);
    // f2 - f1 is small where two cells meet, so the stones' edges go near black as dark joints.
    const double edge = SmoothStep(0.0, 0.12, c.f2 - c.f1);
    const double soot = 0.5 + 0.5 * Fbm(u, v, 8, 4, 42u);
    return Mix({0.03, 0.03, 0.03}, Rgb{0.20, 0.18, 0.16} * (0.6 + 0.4 * soot), edge);
}

Rgb CharredWood(double u, double v)
{
    const double grain = Fbm(u * 1.0, v * 12.0, 8, 3, 51u);
    Rgb c = Rgb{0.06, 0.05, 0.04} * (0.8 + 0.4 * grain);
    // The eighth power keeps only the ridge peaks as glowing streaks; the 1.5 factor lets their
    // cores reach full ember colour through Mix's clamp.
    const double embers = std::pow(Ridged(u, v * 3.0, 6, 3, 52u), 8.0);
    return Mix(c, {0.9, 0.35, 0.06}, embers * 1.5);
}

// Planks are count rows along v. Each plank's hashed shade both brightens it and offsets its
// grain, so neighbours differ. At f = 0.03 the first gap step is 0.5, giving 0.35 + 0.65 * 0.5 =
// 0.675 brightness near the joint.
Rgb Planks(double u, double v, int count, const Rgb& dark, const Rgb& light, uint32_t seed)
{
    const double row = v * count;
    const int plank = static_cast<int>(std::floor(row));
    const double f = row - plank;
    const double shade = Noise::HashUnit(plank, 0, 0, seed);
    const double grain = Fbm(u + shade, f / count, 16, 4, seed + 1, 0.6);
    Rgb c = Mix(dark, light, 0.45 + 0.35 * grain + 0.25 * (shade - 0.5));
    const double gap = SmoothStep(0.0, 0.06, f) * SmoothStep(1.0, 0.94, f);
    return c * (0.35 + 0.65 * gap);
}

Rgb WoodPlanks(double u, double v)
{
    return Planks(u, v, 8, {0.22, 0.15, 0.09}, {0.48, 0.36, 0.22}, 61u);
}

Rgb Barrel(double u, double v)
{
    // u and v are swapped, so the 12 staves run across u; at v = 0.18 and v = 0.82, within 0.04, a
    // hoop replaces the wood.
    Rgb c = Planks(v, u, 12, {0.26, 0.16, 0.08}, {0.50, 0.34, 0.18}, 71u);
    for (double band : {0.18, 0.82})
        if (std::fabs(v - band) < 0.04)
            c = Mix({0.16, 0.15, 0.14}, {0.45, 0.22, 0.10}, 0.5 + 0.5 * Fbm(u, v, 16, 3, 72u));
    return c;
}

Rgb Iron(double u, double v)
{
    const double rust = SmoothStep(-0.1, 0.4, Fbm(u, v, 6, 5, 81u));
    return Mix({0.18, 0.18, 0.19}, {0.42, 0.20, 0.08}, rust) * (0.85 + 0.3 * Fbm(u, v, 32, 2, 82u));
}

Rgb CandleWax(double u, double v)
{
    return Rgb{0.86, 0.82, 0.70} * (0.93 + 0.07 * Fbm(u, v, 4, 3, 91u));
}

Rgb Brick(double u, double v)
{
    const int rows = 16, columns = 8;
    const double row = v * rows;
    const int r = static_cast<int>(std::floor(row));
    // Odd rows are shifted by half a brick. A brick is 1/8 wide and 1/16 tall, twice as wide as
    // tall on a square texture, so halving the horizontal distance keeps the mortar the same width
    // in texels.
    const double col = u * columns + (r % 2) * 0.5;
    const int c = static_cast<int>(std::floor(col));
    const double fr = row - r, fc = col - c;
    const double mortar = std::min({fr, 1.0 - fr, (fc)*0.5, (1.0 - fc) * 0.5});
    // In odd rows c reaches columns at the right edge, and c % columns wraps it to 0, so the half
    // bricks at the seam share one tone and the texture tiles.
    const double tone = Noise::HashUnit(c % columns, r, 0, 101u);
    Rgb brick = Mix({0.30, 0.16, 0.11}, {0.50, 0.30, 0.20}, tone) * (0.8 + 0.3 * Fbm(u, v, 16, 4, 102u));
    return Mix({0.32, 0.30, 0.27}, brick, SmoothStep(0.04, 0.09, mortar));
}

Rgb Flagstone(double u, double v)
{
    const Noise::Cell c = Cells(u, v, 4, 111u);
    const double tone = (c.id % 97) / 97.0;
    Rgb flag = Mix({0.28, 0.27, 0.25}, {0.46, 0.44, 0.40}, tone) * (0.85 + 0.25 * Fbm(u, v, 12, 4, 112u));
    return Mix({0.10, 0.09, 0.08}, flag, SmoothStep(0.02, 0.07, c.f2 - c.f1));
}

Rgb PillarStone(double u, double v)
{
    // v is split into four courses; their joints darken to 0.4 within 0.03 of a course edge.
    const double f = v * 4.0 - std::floor(v * 4.0);
    const double joint = SmoothStep(0.0, 0.03, f) * SmoothStep(1.0, 0.97, f);
    Rgb c = Rgb{0.55, 0.52, 0.47} * (0.85 + 0.2 * Fbm(u, v, 8, 5, 121u));
    return c * (0.4 + 0.6 * joint);
}

Rgb DoorWood(double u, double v)
{
    Rgb c = Planks(v, u, 5, {0.18, 0.11, 0.06}, {0.36, 0.23, 0.12}, 131u);
    // Iron bands replace the wood within 0.025 of v = 0.2 and v = 0.8.
    for (double band : {0.2, 0.8})
        if (std::fabs(v - band) < 0.025)
            c = Iron(u, v);
    // su and sv are offsets from the centre of a 5 by 10 grid cell; a small ellipse at each centre
    // becomes a grey rivet.
    const double su = u * 5.0 - std::floor(u * 5.0) - 0.5, sv = v * 10.0 - std::floor(v * 10.0) - 0.5;
    if (su * su + sv * sv * 0.25 < 0.012)
        c = Rgb{0.30, 0.29, 0.28};
    return c;
}

Rgb Chest(double u, double v)
{
    Rgb c = Planks(u, v, 6, {0.25, 0.13, 0.06}, {0.45, 0.26, 0.12}, 141u);
    // A gold trim covers the outer 0.05 of each edge and a strip 0.025 either side of u = 0.5.
    const double edge = std::min({u, 1.0 - u, v, 1.0 - v});
    if (edge < 0.05 || std::fabs(u - 0.5) < 0.025)
        c = Mix({0.45, 0.33, 0.10}, {0.80, 0.65, 0.28}, 0.5 + 0.5 * Fbm(u, v, 16, 3, 142u));
    return c;
}

Rgb Gold(double u, double v)
{
    const Noise::Cell c = Cells(u, v, 10, 151u);
    // The edges are reversed: coin is 1 within 0.2 of a cell's feature point and 0 beyond 0.45, so
    // round coins sit on a dark base.
    const double coin = SmoothStep(0.45, 0.2, c.f1);
    const double shine = 0.5 + 0.5 * std::cos(c.f1 * 9.0 + (c.id % 7));
    return Mix({0.35, 0.22, 0.04}, Mix({0.75, 0.55, 0.12}, {1.0, 0.86, 0.45}, shine), coin);
}

Rgb Gems(double u, double v)
{
    const Noise::Cell c = Cells(u, v, 6, 161u);
    static const Rgb hues[] = {{0.7, 0.05, 0.1}, {0.05, 0.6, 0.2}, {0.1, 0.2, 0.8}, {0.5, 0.1, 0.7}};
    // Each cell takes one of four hues from its id, and the facet term brightens it in bands near
    // the cell borders.
    const Rgb hue = hues[c.id % 4];
    const double facet = 0.6 + 0.4 * std::fabs(std::sin((c.f2 - c.f1) * 12.0));
    return hue * facet;
}

Rgb Pixie(double u, double v)
{
    // Only v is used: a vertical gradient from green to warm yellow.
    return Mix({0.75, 0.95, 0.55}, {1.0, 0.88, 0.45}, v);
}

Rgb ShipWood(double u, double v)
{
    Rgb c = Planks(u, v, 10, {0.10, 0.11, 0.08}, {0.28, 0.29, 0.22}, 171u);
    const double rot = SmoothStep(0.1, 0.6, Fbm(u, v, 4, 4, 172u));
    return Mix(c, {0.12, 0.22, 0.14}, rot * 0.7);
}

Rgb SailTattered(double u, double v)
{
    const double weave = 0.9 + 0.1 * Fbm(u, v, 64, 2, 181u);
    Rgb c = Mix({0.30, 0.33, 0.28}, {0.50, 0.54, 0.46}, 0.5 + 0.5 * Fbm(u, v, 4, 4, 182u)) * weave;
    const Noise::Cell hole = Cells(u, v, 5, 183u);
    if (hole.id % 3 == 0)
        c = Mix({0.02, 0.03, 0.02}, c, SmoothStep(0.16, 0.26, hole.f1 + 0.08 * Fbm(u, v, 16, 3, 184u)));
    return c;
}

Rgb ShipLantern(double u, double v)
{
    // d is 0 at the centre and 1 at the middle of each edge; beyond that Mix's clamp holds the
    // dark green.
    const double d = std::hypot(u - 0.5, v - 0.5) * 2.0;
    return Mix({0.75, 1.0, 0.80}, {0.10, 0.35, 0.15}, d);
}

const std::vector<TextureSpec>& Specs()
{
    // Built once on first use; the order fixes the names' order and the split of work among the
    // writer threads.
    static const std::vector<TextureSpec> specs = {
        {"rock.png", 512, 512, Rock},
        {"rock_n.png", 256, 256, RockNormal},
        {"sand.png", 512, 512, Sand},
        {"rock_wet.png", 256, 256, RockWet},
        {"hearth_stone.png", 256, 256, HearthStone},
        {"charred_wood.png", 256, 256, CharredWood},
        {"wood_planks.png", 512, 512, WoodPlanks},
        {"barrel.png", 256, 256, Barrel},
        {"iron.png", 128, 128, Iron},
        {"candle_wax.png", 64, 64, CandleWax},
        {"brick.png", 512, 512, Brick},
        {"flagstone.png", 512, 512, Flagstone},
        {"pillar_stone.png", 256, 256, PillarStone},
        {"door_wood.png", 256, 512, DoorWood},
        {"chest.png", 512, 512, Chest},
        {"gold.png", 256, 256, Gold},
        {"gems.png", 256, 256, Gems},
        {"pixie.png", 64, 64, Pixie},
        {"ship_wood.png", 512, 512, ShipWood},
        {"sail_tattered.png", 512, 512, SailTattered},
        {"ship_lantern.png", 64, 64, ShipLantern},
    };
    return specs;
}

Image Render(const TextureSpec& spec)
{
    Image image(spec.width, spec.height, 3);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
        {
            // Image rows run top down; v runs bottom up, as texture coordinates do.
            const double u = (x + 0.5) / spec.width, v = 1.0 - (y + 0.5) / spec.height;
            const Rgb c = spec.shade(u, v);
            uint8_t* p = image.At(x, y);
            // Values are clamped and rounded to the nearest byte.
            p[0] = static_cast<uint8_t>(std::lround(255.0 * Clamp01(c.r)));
            p[1] = static_cast<uint8_t>(std::lround(255.0 * Clamp01(c.g)));
            p[2] = static_cast<uint8_t>(std::lround(255.0 * Clamp01(c.b)));
        }
    return image;
}

} // namespace

// Names in Specs order, the same order WriteSceneTextures uses.
std::vector<std::string> SceneTextureNames()
{
    std::vector<std::string> names;
    for (const TextureSpec& s : Specs())
        names.push_back(s.name);
    return names;
}

void WriteSceneTextures(const std::string& textureDir)
{
    const std::vector<TextureSpec>& specs = Specs();
    std::vector<Image> images(specs.size());
    // hardware_concurrency may return 0, so the count is held between 1 and 8.
    const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 8u));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w]() {
            // Worker w renders specs w, w + workers and so on, so each index is rendered exactly
            // once and each image slot has one writer; with 8 workers worker 0 renders 0, 8 and
            // 16.
            for (size_t i = w; i < specs.size(); i += workers)
                images[i] = Render(specs[i]);
        });
    for (std::thread& t : threads)
        t.join();
    // Files are written only after every thread has joined. The first failure throws, and files
    // already written stay.
    for (size_t i = 0; i < specs.size(); ++i)
        if (!ImageIO::WritePng(textureDir + "/" + specs[i].name, images[i]))
            throw std::runtime_error("Cannot write texture " + textureDir + "/" + specs[i].name);
}

} // namespace scenes
