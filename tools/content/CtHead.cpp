#include "tools/content/CtHead.h"

#include "tools/content/Noise.h"
#include "tools/content/Parallel.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

struct V3
{
    float x, y, z;
};

V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }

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
float Coverage(float distance, float voxel) { return std::clamp(0.5f - distance / (1.5f * voxel), 0.0f, 1.0f); }

// Point on the horseshoe arc of a jaw or tooth row: angle 0 at the front, +-90 degrees at the sides.
V3 Arc(V3 centre, float rx, float rz, float angle)
{
    return {centre.x + rx * std::sin(angle), centre.y, centre.z + rz * std::cos(angle)};
}

struct Tissues
{
    float head;   // soft-tissue envelope
    float brain;
    float eyes;
    float airway; // nasal cavity and sinuses (air inside the head)
    float bone;
    float diploe; // the spongy middle layer of the cranial vault
    float teeth;
    float thin;   // thin bone: the floors of the eye sockets and the nasal cavity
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
    const float face = std::max(std::max(faceOuter, -faceInner), -(p.y + 0.40f));  // ends above the teeth
    float bone = SmoothUnion(cranium, face, 0.05f);

    // Brow ridge and cheekbones, then the arches back to the ears.
    for (float side : {-1.0f, 1.0f}) {
        bone = SmoothUnion(bone, Capsule(p, {side * 0.05f, 0.14f, 0.60f}, {side * 0.40f, 0.13f, 0.48f}, 0.045f), 0.04f);
        bone = SmoothUnion(bone, Capsule(p, {side * 0.40f, -0.14f, 0.38f}, {side * 0.53f, -0.12f, -0.02f}, 0.045f), 0.04f);
        bone = SmoothUnion(bone, Capsule(p, {side * 0.33f, -0.02f, 0.50f}, {side * 0.40f, -0.14f, 0.38f}, 0.05f), 0.04f);
    }

    // Eye sockets and the pear-shaped nasal opening are cut from the front.
    const float orbitL = Ellipsoid(p, {-0.22f, 0.0f, 0.58f}, {0.15f, 0.14f, 0.22f});
    const float orbitR = Ellipsoid(p, {0.22f, 0.0f, 0.58f}, {0.15f, 0.14f, 0.22f});
    const float nasal = std::min(Ellipsoid(p, {0.0f, -0.22f, 0.62f}, {0.085f, 0.13f, 0.22f}),
                                 Ellipsoid(p, {0.0f, -0.29f, 0.60f}, {0.11f, 0.07f, 0.2f}));
    bone = std::max(bone, -std::min(std::min(orbitL, orbitR), nasal));
    // Nasal bones bridging the opening's top.
    bone = std::min(bone, Capsule(p, {0.0f, -0.02f, 0.62f}, {0.0f, -0.10f, 0.68f}, 0.03f));

    // Lower jaw: a horseshoe of capsules with the rami rising to the joints below the ears.
    const V3 jawC{0.0f, -0.62f, 0.10f};
    float jaw = 1e9f;
    const int segments = 12;
    for (int i = 0; i < segments; ++i) {
        const float a0 = -1.45f + 2.9f * i / segments, a1 = -1.45f + 2.9f * (i + 1) / segments;
        jaw = std::min(jaw, Capsule(p, Arc(jawC, 0.36f, 0.40f, a0), Arc(jawC, 0.36f, 0.40f, a1), 0.06f));
        jaw = std::min(jaw, Capsule(p, Arc(jawC + V3{0.0f, 0.07f, 0.0f}, 0.35f, 0.39f, a0),
                                    Arc(jawC + V3{0.0f, 0.07f, 0.0f}, 0.35f, 0.39f, a1), 0.05f));
    }
    for (float side : {-1.0f, 1.0f}) {
        const V3 angle = Arc(jawC, 0.36f, 0.40f, side * 1.45f);
        jaw = std::min(jaw, Capsule(p, angle, {side * 0.44f, -0.16f, -0.06f}, 0.06f));
        jaw = std::min(jaw, Capsule(p, angle + V3{0.0f, 0.0f, 0.09f}, {side * 0.43f, -0.22f, 0.04f}, 0.05f));  // coronoid
    }
    jaw = std::min(jaw, Capsule(p, Arc(jawC, 0.36f, 0.40f, -0.2f), Arc(jawC, 0.36f, 0.40f, 0.2f), 0.075f));  // chin
    bone = std::min(bone, jaw);

    // Teeth: two rows of small rounded crowns between the jaws.
    float teeth = 1e9f;
    for (int row = 0; row < 2; ++row) {
        const V3 c = row == 0 ? V3{0.0f, -0.42f, 0.24f} : V3{0.0f, -0.52f, 0.22f};
        for (int i = 0; i < 14; ++i) {
            const float a = -1.25f + 2.5f * (i + 0.5f) / 14;
            const V3 centre = Arc(c, 0.27f, 0.33f, a);
            teeth = std::min(teeth, Ellipsoid(p, centre, {0.032f, 0.055f, 0.03f}));
        }
    }

    // Top of the spine: vertebrae with discs of soft tissue between them.
    for (int i = 0; i < 4; ++i) {
        const float y = -0.52f - i * 0.13f;
        bone = std::min(bone, Capsule(p, {0.0f, y, -0.28f}, {0.0f, y - 0.07f, -0.28f}, 0.09f));
        bone = std::min(bone, Capsule(p, {0.0f, y - 0.03f, -0.34f}, {0.0f, y - 0.05f, -0.48f}, 0.035f));
    }

    t.bone = bone;
    // Thin bone at the back of the sockets and inside the nose: lower density, darker.
    t.thin = std::min(std::min(Ellipsoid(p, {-0.22f, 0.0f, 0.42f}, {0.17f, 0.16f, 0.14f}),
                               Ellipsoid(p, {0.22f, 0.0f, 0.42f}, {0.17f, 0.16f, 0.14f})),
                      Ellipsoid(p, {0.0f, -0.22f, 0.45f}, {0.12f, 0.15f, 0.16f}));
    t.teeth = teeth;
    t.diploe = std::max(Ellipsoid(p, craniumC, {0.548f, 0.518f, 0.678f}), -Ellipsoid(p, craniumC, {0.537f, 0.507f, 0.667f}));
    t.brain = Ellipsoid(p, craniumC + V3{0.0f, -0.02f, 0.0f}, {0.50f, 0.46f, 0.63f});
    t.eyes = std::min(Ellipsoid(p, {-0.22f, 0.0f, 0.56f}, {0.11f, 0.11f, 0.11f}),
                      Ellipsoid(p, {0.22f, 0.0f, 0.56f}, {0.11f, 0.11f, 0.11f}));
    t.airway = std::min(Ellipsoid(p, {0.0f, -0.20f, 0.42f}, {0.09f, 0.12f, 0.22f}),   // nasal cavity
                        std::min(Ellipsoid(p, {-0.2f, -0.22f, 0.36f}, {0.1f, 0.09f, 0.1f}),
                                 Ellipsoid(p, {0.2f, -0.22f, 0.36f}, {0.1f, 0.09f, 0.1f})));  // sinuses
    const float skin = SmoothUnion(Ellipsoid(p, craniumC, craniumR + V3{0.06f, 0.06f, 0.06f}),
                                   Ellipsoid(p, {0.0f, -0.32f, 0.28f}, {0.50f, 0.46f, 0.48f}), 0.12f);
    const float neck = Capsule(p, {0.0f, -0.45f, -0.15f}, {0.0f, -1.3f, -0.2f}, 0.34f);
    t.head = SmoothUnion(skin, neck, 0.1f);
    return t;
}

}  // namespace

std::vector<uint16_t> CtHead::Render(int size)
{
    std::vector<uint16_t> samples(size_t(size) * size * size);
    const float voxel = 2.0f / size;
    Parallel::For(size, [&](int z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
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
                const float boneValue = 2850.0f + 220.0f * texture - 650.0f * Coverage(t.diploe, voxel) -
                                        800.0f * Coverage(t.thin, voxel * 6.0f);
                value += (boneValue - value) * Coverage(t.bone, voxel);
                value += (3750.0f + 80.0f * texture - value) * Coverage(t.teeth, voxel);
                value += 28.0f * grain;
                samples[(size_t(z) * size + y) * size + x] = uint16_t(std::clamp(std::lround(value), 0l, 4095l));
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
    for (int i = 0; i < 3; ++i) {
        bytes.push_back(uint8_t(Size & 0xFF));
        bytes.push_back(uint8_t(Size >> 8));
    }
    for (uint16_t s : samples) {
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t(s >> 8));
    }
    std::ofstream out(volumeDir + "/cthead128x128x128.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
