#include "tools/content/CtHead.h"

#include "tools/content/Noise.h"
#include "tools/content/Parallel.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace
{

struct V3
{
    float x, y, z;
};

V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}

// Approximate signed distance to an ellipsoid with radii r centred at c.
float Ellipsoid(V3 p, V3 c, V3 r)
{
    const V3 q = p - c;
    const float k0 = Length({q.x / r.x, q.y / r.y, q.z / r.z});
    const float k1 = Length({q.x / (r.x * r.x), q.y / (r.y * r.y), q.z / (r.z * r.z)});
    return k1 > 0.0f ? k0 * (k0 - 1.0f) / k1 : -std::min(r.x, std::min(r.y, r.z));
}

// Signed distance to a capsule from a to b with radius r.
float Capsule(V3 p, V3 a, V3 b, float r)
{
    const V3 pa = p - a, ba = b - a;
    const float h = std::clamp(Dot(pa, ba) / Dot(ba, ba), 0.0f, 1.0f);
    return Length(pa - ba * h) - r;
}

// Smooth minimum: blends two shapes with a fillet of size k.
float SmoothUnion(float a, float b, float k)
{
    const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
    return b + (a - b) * h - k * h * (1.0f - h);
}

// Fraction of a voxel inside a shape, from its signed distance (soft edge of about a voxel).
float Coverage(float distance, float voxel)
{
    return std::clamp(0.5f - distance / (1.5f * voxel), 0.0f, 1.0f);
}

// Point on the horseshoe arc of a jaw or tooth row: angle 0 at the front, +-90 degrees at the sides.
V3 Arc(V3 centre, float rx, float rz, float angle)
{
    return {centre.x + rx * std::sin(angle), centre.y, centre.z + rz * std::cos(angle)};
}

struct Tissues
{
    float head; // soft-tissue envelope
    float brain;
    float eyes;
    float airway; // nasal cavity and sinuses (air inside the head)
    float bone;
    float teeth;
    float thin; // thin bone: the floors of the eye sockets and the nasal cavity
};

// Signed distances of every tissue at point p of the head's frame: x right, y up, z forward,
// the head filling about -0.9..0.9.
Tissues Evaluate(V3 p)
{
    Tissues t{};
    const V3 craniumC{0.0f, 0.24f, -0.10f}, craniumR{0.57f, 0.54f, 0.70f};
    const float outer = Ellipsoid(p, craniumC, craniumR);
    const float inner = Ellipsoid(p, craniumC, {0.515f, 0.485f, 0.645f});
    float cranium = std::max(outer, -inner);

    // Facial skeleton: a shell under the front of the cranium, with the cheeks and upper jaw.
    const float faceOuter = Ellipsoid(p, {0.0f, -0.20f, 0.27f}, {0.47f, 0.38f, 0.40f});
    const float faceInner = Ellipsoid(p, {0.0f, -0.18f, 0.23f}, {0.41f, 0.32f, 0.35f});
    const float face = std::max(std::max(faceOuter, -faceInner), -(p.y + 0.40f)); // ends above the teeth
    float bone = SmoothUnion(cranium, face, 0.05f);

    // Brow ridge and cheekbones, then the arches back to the ears.
    for (float side : {-1.0f, 1.0f})
    {
        bone = SmoothUnion(bone, Capsule(p, {side * 0.05f, 0.14f, 0.60f}, {side * 0.34f, 0.13f, 0.50f}, 0.04f), 0.04f);
        bone =
            SmoothUnion(bone, Capsule(p, {side * 0.40f, -0.14f, 0.38f}, {side * 0.53f, -0.12f, -0.02f}, 0.045f), 0.04f);
        bone =
            SmoothUnion(bone, Capsule(p, {side * 0.33f, -0.02f, 0.50f}, {side * 0.40f, -0.14f, 0.38f}, 0.05f), 0.04f);
    }

    // Eye sockets and the pear-shaped nasal opening are cut from the front.
    const float orbitL = Ellipsoid(p, {-0.22f, 0.0f, 0.62f}, {0.15f, 0.14f, 0.18f});
    const float orbitR = Ellipsoid(p, {0.22f, 0.0f, 0.62f}, {0.15f, 0.14f, 0.18f});
    const float nasal = std::min(Ellipsoid(p, {0.0f, -0.22f, 0.62f}, {0.085f, 0.13f, 0.22f}),
                                 Ellipsoid(p, {0.0f, -0.29f, 0.60f}, {0.11f, 0.07f, 0.2f}));
    bone = std::max(bone, -std::min(std::min(orbitL, orbitR), nasal));
    // Nasal bones bridging the opening's top.
    bone = std::min(bone, Capsule(p, {0.0f, -0.02f, 0.62f}, {0.0f, -0.10f, 0.68f}, 0.03f));

    // Lower jaw: a horseshoe of capsules with the rami rising to the joints below the ears.
    const V3 jawC{0.0f, -0.62f, 0.10f};
    float jaw = 1e9f;
    const int segments = 12;
    for (int i = 0; i < segments; ++i)
    {
        const float a0 = -1.45f + 2.9f * i / segments, a1 = -1.45f + 2.9f * (i + 1) / segments;
        jaw = std::min(jaw, Capsule(p, Arc(jawC, 0.36f, 0.40f, a0), Arc(jawC, 0.36f, 0.40f, a1), 0.06f));
        jaw = std::min(jaw, Capsule(p, Arc(jawC + V3{0.0f, 0.07f, 0.0f}, 0.35f, 0.39f, a0),
                                    Arc(jawC + V3{0.0f, 0.07f, 0.0f}, 0.35f, 0.39f, a1), 0.05f));
    }
    for (float side : {-1.0f, 1.0f})
    {
        const V3 angle = Arc(jawC, 0.36f, 0.40f, side * 1.45f);
        jaw = std::min(jaw, Capsule(p, angle, {side * 0.44f, -0.16f, -0.06f}, 0.06f));
        jaw =
            std::min(jaw, Capsule(p, angle + V3{0.0f, 0.0f, 0.09f}, {side * 0.43f, -0.22f, 0.04f}, 0.05f)); // coronoid
    }
    jaw = std::min(jaw, Capsule(p, Arc(jawC, 0.36f, 0.40f, -0.2f), Arc(jawC, 0.36f, 0.40f, 0.2f), 0.075f)); // chin
    bone = std::min(bone, jaw);

    // Teeth: two rows of small rounded crowns between the jaws.
    float teeth = 1e9f;
    for (int row = 0; row < 2; ++row)
    {
        const V3 c = row == 0 ? V3{0.0f, -0.42f, 0.24f} : V3{0.0f, -0.52f, 0.22f};
        for (int i = 0; i < 14; ++i)
        {
            const float a = -1.25f + 2.5f * (i + 0.5f) / 14;
            const V3 centre = Arc(c, 0.27f, 0.33f, a);
            teeth = std::min(teeth, Ellipsoid(p, centre, {0.032f, 0.055f, 0.03f}));
        }
    }

    // Top of the spine: vertebrae with discs of soft tissue between them.
    for (int i = 0; i < 4; ++i)
    {
        const float y = -0.52f - i * 0.13f;
        bone = std::min(bone, Capsule(p, {0.0f, y, -0.28f}, {0.0f, y - 0.07f, -0.28f}, 0.09f));
        bone = std::min(bone, Capsule(p, {0.0f, y - 0.03f, -0.34f}, {0.0f, y - 0.05f, -0.48f}, 0.035f));
    }

    t.bone = bone;
    // Thin bone at the back of the sockets and inside the nose: darker than its light alone says.
    t.thin = std::min(std::min(Ellipsoid(p, {-0.22f, 0.0f, 0.42f}, {0.17f, 0.16f, 0.14f}),
                               Ellipsoid(p, {0.22f, 0.0f, 0.42f}, {0.17f, 0.16f, 0.14f})),
                      Ellipsoid(p, {0.0f, -0.22f, 0.45f}, {0.12f, 0.15f, 0.16f}));
    t.teeth = teeth;
    t.brain = Ellipsoid(p, craniumC + V3{0.0f, -0.02f, 0.0f}, {0.50f, 0.46f, 0.63f});
    t.eyes = std::min(Ellipsoid(p, {-0.22f, 0.0f, 0.56f}, {0.11f, 0.11f, 0.11f}),
                      Ellipsoid(p, {0.22f, 0.0f, 0.56f}, {0.11f, 0.11f, 0.11f}));
    t.airway = std::min(Ellipsoid(p, {0.0f, -0.20f, 0.42f}, {0.09f, 0.12f, 0.22f}), // nasal cavity
                        std::min(Ellipsoid(p, {-0.2f, -0.22f, 0.36f}, {0.1f, 0.09f, 0.1f}),
                                 Ellipsoid(p, {0.2f, -0.22f, 0.36f}, {0.1f, 0.09f, 0.1f}))); // sinuses
    const float skin = SmoothUnion(Ellipsoid(p, craniumC, craniumR + V3{0.06f, 0.06f, 0.06f}),
                                   Ellipsoid(p, {0.0f, -0.32f, 0.28f}, {0.50f, 0.46f, 0.48f}), 0.12f);
    const float neck = Capsule(p, {0.0f, -0.45f, -0.15f}, {0.0f, -1.3f, -0.2f}, 0.34f);
    t.head = SmoothUnion(skin, neck, 0.1f);
    return t;
}

// What the shape pass leaves per voxel: the value of everything but bone and teeth, and how
// much of the voxel bone, teeth and thin bone fill.
struct Voxel
{
    float soft;
    float bone;
    float teeth;
    float thin;
    float texture;
};

// Directions spread evenly over the sphere (a Fibonacci lattice), in data axes.
std::vector<V3> SphereDirections(int count)
{
    std::vector<V3> directions;
    const float golden = 2.39996323f;
    for (int i = 0; i < count; ++i)
    {
        const float z = 1.0f - 2.0f * (i + 0.5f) / count;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        directions.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    return directions;
}

// How much of the night sky's light reaches a point: the weighted share of directions that
// leave the volume without meeting bone, the sky above weighing more than the sea below,
// relative to an open surface facing straight up (1).
class SkyLight
{
public:
    SkyLight(const std::vector<uint8_t>& solid, int size)
        : m_solid(solid), m_size(size), m_directions(SphereDirections(64))
    {
        // Up in the head is -z in the data.
        float open = 0.0f;
        for (const V3& d : m_directions)
        {
            const float up = std::max(0.0f, -d.z);
            m_weights.push_back(0.05f + 0.95f * up * up * up);
            open += d.z < 0.0f ? m_weights.back() : 0.0f;
        }
        m_open = open;
    }

    bool Inside(long x, long y, long z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < m_size && y < m_size && z < m_size;
    }
    bool Solid(long x, long y, long z) const
    {
        return Inside(x, y, z) && m_solid[(size_t(z) * m_size + size_t(y)) * m_size + size_t(x)];
    }

    float At(int x, int y, int z) const
    {
        float lit = 0.0f;
        for (size_t i = 0; i < m_directions.size(); ++i)
            lit += Escapes(x, y, z, m_directions[i]) ? m_weights[i] : 0.0f;
        return std::min(1.0f, lit / m_open);
    }

private:
    bool Escapes(int x, int y, int z, V3 d) const
    {
        for (float t = 1.0f;; t += 1.0f)
        {
            const long px = std::lround(x + d.x * t), py = std::lround(y + d.y * t), pz = std::lround(z + d.z * t);
            if (!Inside(px, py, pz))
                return true;
            if (Solid(px, py, pz))
                return false;
        }
    }

    const std::vector<uint8_t>& m_solid;
    int m_size;
    std::vector<V3> m_directions;
    std::vector<float> m_weights;
    float m_open = 1.0f;
};

// Bone samples run from kBoneDark (in full shadow) to kBoneBright (in the open); the transfer
// function turns that range into dark and pale bone of the same opacity.
constexpr float kBoneDark = 2200.0f, kBoneBright = 3400.0f, kTeethDark = 3500.0f, kTeethBright = 4000.0f;

} // namespace

std::vector<uint16_t> CtHead::Render(int size)
{
    const size_t count = size_t(size) * size * size;
    std::vector<Voxel> voxels(count);
    const float voxel = 2.0f / size;
    Parallel::For(size, [&](int z) {
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                // Data axes to head axes: up = -z (crown in the low slices), forward = -y.
                const float dx = (x + 0.5f) * voxel - 1.0f, dy = (y + 0.5f) * voxel - 1.0f,
                            dz = (z + 0.5f) * voxel - 1.0f;
                const V3 p{dx * 0.98f, -dz * 0.98f + 0.04f, -dy * 0.98f};
                const Tissues t = Evaluate(p);
                const float grain = Noise::HashUnit(x, y, z, 99) - 0.5f;
                const float texture = Noise::Fbm(p.x * 9.0f, p.y * 9.0f, p.z * 9.0f, 3, 0.5f, 31);
                float value = 15.0f + 30.0f * (grain + 0.5f);
                const float headCover = Coverage(t.head, voxel);
                value += (1000.0f + 40.0f * texture - value) * headCover;
                value += (1130.0f + 30.0f * texture - value) * Coverage(t.brain, voxel);
                value += (1060.0f - value) * Coverage(t.eyes, voxel);
                value += (40.0f - value) * Coverage(t.airway, voxel) * headCover;
                Voxel& v = voxels[(size_t(z) * size + y) * size + x];
                v.soft = value + 28.0f * grain;
                v.bone = Coverage(t.bone, voxel * 2.0f);
                v.teeth = Coverage(t.teeth, voxel);
                v.thin = Coverage(t.thin, voxel * 6.0f);
                v.texture = texture;
            }
        }
    });

    std::vector<uint8_t> solid(count);
    for (size_t i = 0; i < count; ++i)
        solid[i] = voxels[i].bone >= 0.5f || voxels[i].teeth >= 0.5f;
    const SkyLight sky(solid, size);
    auto index = [size](int x, int y, int z) {
        return (size_t(z) * size + y) * size + x;
    };
    auto boned = [&](size_t i) {
        return voxels[i].bone > 0.0f || voxels[i].teeth > 0.0f;
    };

    // The light of the open space next to the bone, then each bone voxel takes the brightest
    // light of the open space within a wall's thickness: a wall is as light as its lit face all
    // through, so the one-voxel steps of the march do not turn a change of light inside a wall
    // into rings. Hollows stay dark, since all the open space around their walls is.
    constexpr int reach = 3;
    std::vector<float> lightField(count, -1.0f);
    Parallel::For(size, [&](int z) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                if (solid[index(x, y, z)])
                    continue;
                bool nearBone = false;
                for (int dz = -reach; dz <= reach && !nearBone; ++dz)
                    for (int dy = -reach; dy <= reach && !nearBone; ++dy)
                        for (int dx = -reach; dx <= reach && !nearBone; ++dx)
                            nearBone = sky.Solid(x + dx, y + dy, z + dz);
                if (nearBone)
                    lightField[index(x, y, z)] = sky.At(x, y, z);
            }
    });
    // The brightest within the reach: a cube's maximum, one axis at a time.
    for (int axis = 0; axis < 3; ++axis)
    {
        std::vector<float> next(count);
        const size_t stride = axis == 0 ? 1 : axis == 1 ? size_t(size) : size_t(size) * size;
        Parallel::For(size, [&](int z) {
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const int c[3] = {x, y, z};
                    const size_t i = index(x, y, z);
                    float best = -1.0f;
                    for (int d = std::max(0, c[axis] - reach); d <= std::min(size - 1, c[axis] + reach); ++d)
                        best = std::max(best, lightField[i + (long(d) - c[axis]) * long(stride)]);
                    next[i] = best;
                }
        });
        lightField.swap(next);
    }

    std::vector<uint16_t> samples(count);
    Parallel::For(size, [&](int z) {
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const size_t i = index(x, y, z);
                const Voxel& v = voxels[i];
                float value = v.soft;
                if (boned(i))
                {
                    const float light = std::max(0.0f, lightField[i]) * (1.0f - 0.6f * v.thin);
                    const float bone = kBoneDark + (kBoneBright - kBoneDark) * light + 60.0f * v.texture;
                    value += (bone - value) * v.bone;
                    value += (kTeethDark + (kTeethBright - kTeethDark) * light - value) * v.teeth;
                }
                samples[i] = uint16_t(std::clamp(std::lround(value), 0l, 4095l));
            }
        }
    });
    return samples;
}

bool CtHead::Write(const std::string& volumeDir)
{
    const std::vector<uint16_t> samples = Render(Size);
    std::vector<uint8_t> bytes;
    bytes.reserve(6 + samples.size() * 2);
    for (int i = 0; i < 3; ++i)
    {
        bytes.push_back(uint8_t(Size & 0xFF));
        bytes.push_back(uint8_t(Size >> 8));
    }
    for (uint16_t s : samples)
    {
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t(s >> 8));
    }
    std::ofstream out(volumeDir + "/cthead128x128x128.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
