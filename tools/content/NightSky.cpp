#include "tools/content/NightSky.h"

#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"
#include "tools/content/Parallel.h"
#include "tools/content/Rng.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using Vec = NightSky::Vec;

Vec Add(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec Sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Scale(Vec a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Normalize(Vec a)
{
    return Scale(a, 1.0f / std::sqrt(Dot(a, a)));
}

float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Corners 0, 1 and 3 of each face on the unit box: texture coordinates (0,0), (1,0), (0,1).
// Sides span y -1..1 (the skybox is centred on the horizon), the top lies at y = 1.
const Vec Corners[NightSky::FaceCount][3] = {
    {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}}, // z = -s
    {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}},      // x = +s
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}},     // z = +s
    {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, 1}},  // x = -s
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}},    // top
};

struct Colour
{
    float r, g, b;
};

Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Star
{
    Vec direction;
    float brightness;
    Colour tint;
};

// Stars are fixed points on the sphere: each face splats those that land on it, so a star on
// an edge shows on both faces. Denser and brighter along the band of the galaxy.
const std::vector<Star>& Stars()
{
    static const std::vector<Star> stars = [] {
        std::vector<Star> list;
        Rng rng(0x5747A125);
        const Vec galaxyPole = Normalize({0.35f, 0.55f, -0.76f});
        while (list.size() < 14000)
        {
            const Vec d = Normalize({float(rng.Normal()), float(rng.Normal()), float(rng.Normal())});
            const float band = std::exp(-std::pow(Dot(d, galaxyPole) / 0.22f, 2.0f));
            if (rng.Uniform() > 0.35 + 0.65 * band)
                continue;
            // Magnitudes: many faint stars, few bright ones.
            const float m = float(std::pow(rng.Uniform(), 7.0));
            const float brightness = 0.05f + 1.6f * m + float(rng.Uniform()) * 0.08f;
            const float temperature = float(rng.Uniform());
            const Colour tint = temperature < 0.2f    ? Colour{1.0f, 0.82f, 0.65f}
                                : temperature < 0.75f ? Colour{1.0f, 0.97f, 0.92f}
                                                      : Colour{0.78f, 0.86f, 1.0f};
            list.push_back({d, brightness, tint});
        }
        return list;
    }();
    return stars;
}

const Colour Zenith{0.0035f, 0.006f, 0.018f};
const Colour Horizon{0.018f, 0.028f, 0.042f};
const Colour Glow{0.075f, 0.09f, 0.08f};
const Colour MoonLight{0.98f, 0.96f, 0.88f};
const Colour CloudDark{0.0045f, 0.006f, 0.010f};
const Colour CloudLit{0.30f, 0.32f, 0.33f};

// Sky colour without stars, and how much the clouds cover the stars behind them.
Colour SkyColour(Vec d, float& starVisibility)
{
    const Vec moon = NightSky::MoonDirection();
    const float elevation = d.y;
    const float h = std::max(elevation, 0.0f);
    const float cosMoon = Dot(d, moon);
    const float moonAngle = std::acos(std::clamp(cosMoon, -1.0f, 1.0f));

    // Gradient, with a faint glow that hugs the horizon and leans towards the moon's side.
    Colour c = Mix(Horizon, Zenith, std::pow(h, 0.45f));
    const Vec flat = Normalize({d.x, 0.0f, d.z + 1e-6f});
    const Vec moonFlat = Normalize({moon.x, 0.0f, moon.z});
    const float towardsMoon = 0.5f + 0.5f * Dot(flat, moonFlat);
    const float glow = std::exp(-std::fabs(elevation) / 0.07f) * (0.35f + 0.65f * towardsMoon * towardsMoon);
    c = Mix(c, Glow, glow * 0.45f);
    if (elevation < 0.0f)
        c = Mix(c, Colour{0.004f, 0.007f, 0.010f}, Smoothstep(0.0f, 0.25f, -elevation));

    // The galaxy: a soft band with dark lanes.
    const Vec galaxyPole = Normalize({0.35f, 0.55f, -0.76f});
    const float band = std::exp(-std::pow(Dot(d, galaxyPole) / 0.16f, 2.0f));
    const float lanes = 0.5f + 0.5f * Noise::Fbm(d.x * 7.0f, d.y * 7.0f, d.z * 7.0f, 5, 0.55f, 41);
    const float milky = band * Smoothstep(0.25f, 0.75f, lanes) * Smoothstep(-0.02f, 0.3f, elevation);
    c = Mix(c, Colour{0.05f, 0.055f, 0.07f}, milky * 0.5f);

    // Moon glow: a tight aureole and a broad haze.
    const float aureole = std::exp(-moonAngle / 0.035f) * 0.55f + std::exp(-moonAngle / 0.25f) * 0.16f;
    c = Mix(c, MoonLight, std::min(1.0f, aureole));

    // The moon's disc with a soft limb, darker limb shading and grey maria.
    const float moonRadius = 0.026f; // about 3 degrees across
    float disc = 0.0f;
    if (moonAngle < moonRadius * 1.3f)
    {
        const Vec east = Normalize(Cross({0, 1, 0}, moon));
        const Vec north = Cross(moon, east);
        const float px = Dot(d, east) / moonRadius, py = Dot(d, north) / moonRadius;
        const float r = std::sqrt(px * px + py * py);
        disc = Smoothstep(1.04f, 0.96f, r);
        const float limb = std::sqrt(std::max(0.0f, 1.0f - r * r * 0.85f));
        const float maria = Smoothstep(0.05f, 0.45f, Noise::Fbm(px * 1.6f + 3.0f, py * 1.6f, 0.5f, 4, 0.55f, 77));
        const float craters = 0.5f + 0.5f * Noise::Fbm(px * 6.0f, py * 6.0f, 1.5f, 3, 0.5f, 78);
        const float shade = (0.78f + 0.22f * limb) * (1.0f - 0.32f * maria) * (0.92f + 0.08f * craters);
        c = Mix(c, Colour{MoonLight.r * shade, MoonLight.g * shade, MoonLight.b * shade * 0.97f}, disc);
    }

    // Clouds: a fractal layer seen in perspective (the direction projected onto a plane above
    // the sea), so the banks flatten and crowd towards the horizon. Dark, with silver edges on
    // the moon's side; they drift in front of the moon too.
    float cloudAlpha = 0.0f;
    if (elevation > -0.03f)
    {
        const float lift = 1.0f / (elevation + 0.09f);
        const float px = d.x * lift * 0.55f, pz = d.z * lift * 0.55f;
        const float warp = Noise::Fbm(px * 0.8f, pz * 0.8f, 2.5f, 3, 0.5f, 91) * 0.6f;
        const float n = Noise::Fbm(px * 0.6f + warp, pz * 1.4f - warp, 0.5f, 6, 0.55f, 90);
        const float density = Smoothstep(-0.10f, 0.30f, n) * Smoothstep(-0.03f, 0.04f, elevation);
        const float edge = Smoothstep(0.0f, 0.5f, density) * Smoothstep(1.0f, 0.35f, density);
        const float moonLit = std::exp(-moonAngle / 0.5f);
        Colour cloud = Mix(CloudDark, CloudLit, std::min(1.0f, edge * moonLit * 0.8f + moonLit * 0.06f));
        cloud = Mix(cloud, Horizon, std::exp(-std::max(elevation, 0.0f) / 0.05f) * 0.7f); // haze far away
        cloudAlpha = density * 0.92f;
        c = Mix(c, cloud, cloudAlpha);
    }

    const float extinction = Smoothstep(-0.01f, 0.25f, elevation);
    starVisibility = (1.0f - cloudAlpha) * extinction * (1.0f - disc) * (1.0f - std::min(1.0f, aureole * 1.5f));
    return c;
}

uint8_t ToSrgbByte(float v)
{
    return uint8_t(std::clamp(std::pow(std::max(v, 0.0f), 1.0f / 2.2f), 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

NightSky::Vec NightSky::FacePoint(int face, float u, float v)
{
    const Vec* c = Corners[face];
    return Add(c[0], Add(Scale(Sub(c[1], c[0]), u), Scale(Sub(c[2], c[0]), v)));
}

bool NightSky::FaceUv(int face, Vec direction, float& u, float& v)
{
    const Vec* c = Corners[face];
    const Vec du = Sub(c[1], c[0]), dv = Sub(c[2], c[0]);
    const Vec normal = Normalize(Cross(du, dv));
    const float plane = Dot(c[0], normal); // signed distance of the face plane (+-1)
    const float along = Dot(direction, normal);
    if (along * plane <= 1e-6f)
        return false;
    const Vec p = Scale(direction, plane / along);
    u = Dot(Sub(p, c[0]), du) / Dot(du, du);
    v = Dot(Sub(p, c[0]), dv) / Dot(dv, dv);
    return true;
}

NightSky::Vec NightSky::MoonDirection()
{
    return Normalize({0.307f, 0.438f, 0.845f});
}

Image NightSky::RenderFace(int face, int size)
{
    std::vector<float> rgb(size_t(size) * size * 3);
    std::vector<float> starVisibility(size_t(size) * size);
    std::vector<Vec> directions(size_t(size) * size);
    Parallel::For(size, [&](int j) {
        for (int i = 0; i < size; ++i)
        {
            const size_t k = size_t(j) * size + i;
            directions[k] = Normalize(FacePoint(face, (i + 0.5f) / size, (j + 0.5f) / size));
            const Colour c = SkyColour(directions[k], starVisibility[k]);
            rgb[k * 3] = c.r;
            rgb[k * 3 + 1] = c.g;
            rgb[k * 3 + 2] = c.b;
        }
    });
    // Stars: a Gaussian of fixed angular width around each star's direction.
    const float sigma = 0.0011f * 1024.0f / float(size);
    const int reach = 4;
    for (const Star& star : Stars())
    {
        float u, v;
        if (!FaceUv(face, star.direction, u, v) || u < -0.01f || u > 1.01f || v < -0.01f || v > 1.01f)
            continue;
        const int ci = int(std::floor(u * size)), cj = int(std::floor(v * size));
        for (int j = cj - reach; j <= cj + reach; ++j)
        {
            for (int i = ci - reach; i <= ci + reach; ++i)
            {
                if (i < 0 || j < 0 || i >= size || j >= size)
                    continue;
                const size_t k = size_t(j) * size + i;
                const float angle = std::acos(std::clamp(Dot(directions[k], star.direction), -1.0f, 1.0f));
                const float w =
                    star.brightness * std::exp(-0.5f * (angle / sigma) * (angle / sigma)) * starVisibility[k];
                rgb[k * 3] += w * star.tint.r;
                rgb[k * 3 + 1] += w * star.tint.g;
                rgb[k * 3 + 2] += w * star.tint.b;
            }
        }
    }
    Image image(size, size, 3);
    for (size_t k = 0; k < rgb.size(); ++k)
        image.pixels[k] = ToSrgbByte(rgb[k]);
    return image;
}

bool NightSky::WriteFace(const std::string& textureDir, int face)
{
    return ImageIO::WritePng(textureDir + "/night" + std::to_string(face + 1) + ".png", RenderFace(face, Size));
}
