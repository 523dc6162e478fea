// Software rasteriser for the scene preview.
#include "tools/scenes/ScenePreview.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"
#include "tools/scenes/ShowScenes.h"

namespace scenes
{

namespace
{

// Node transform (scale, then rotations X, Y, Z, then translation) applied to a point.
Vec3d ApplyNode(const fbx::Node& n, const Vec3d& p)
{
    // Y uses the same matrix as RotateY, so a node turned by RotateY's angle places points where
    // RotateY puts them; angles are in degrees.
    Vec3d q = Mul(p, n.scaling);
    const double rx = n.rotation.x * kPi / 180, ry = n.rotation.y * kPi / 180, rz = n.rotation.z * kPi / 180;
    q = {q.x, std::cos(rx) * q.y - std::sin(rx) * q.z, std::sin(rx) * q.y + std::cos(rx) * q.z};
    q = {std::cos(ry) * q.x + std::sin(ry) * q.z, q.y, -std::sin(ry) * q.x + std::cos(ry) * q.z};
    q = {std::cos(rz) * q.x - std::sin(rz) * q.y, std::sin(rz) * q.x + std::cos(rz) * q.y, q.z};
    return q + n.translation;
}

} // namespace

// Every mesh node of every scene is flattened into world-space triangles once, so Render only
// reads triangles_; the scenes are read only during construction.
ScenePreview::ScenePreview(const std::vector<const fbx::Scene*>& scenes, bool ocean)
{
    for (const fbx::Scene* scene : scenes)
        for (const fbx::Node& node : scene->nodes)
        {
            if (node.type != fbx::NodeType::Mesh)
                continue;
            const fbx::Mesh& mesh = scene->meshes[node.mesh];
            // The name hash makes the tint depend only on the node name, so identically named
            // nodes get the same colour on every run.
            uint32_t hash = 0;
            for (char c : node.name)
                hash = hash * 31u + static_cast<uint8_t>(c);
            const Vec3d tint{0.45 + 0.55 * Noise::HashUnit(int32_t(hash), 0, 0, 1u),
                             0.45 + 0.55 * Noise::HashUnit(int32_t(hash), 1, 0, 1u),
                             0.45 + 0.55 * Noise::HashUnit(int32_t(hash), 2, 0, 1u)};
            // The show places the water basin itself: scale 15, 12 degrees about Y, at the water
            // box's corner.
            const bool basin = node.name == "WaterBasin";
            // Applies the node's own transform first and then each ancestor's in turn up to the
            // node whose parent is negative; parent indices must point into the same scene's node
            // list.
            auto world = [&](Vec3d p) {
                if (basin)
                    return RotateY(p * 15.0, 12.0) + Vec3d{-2478.67, 67.11, -808.19};
                for (const fbx::Node* n = &node;; n = &scene->nodes[n->parent])
                {
                    p = ApplyNode(*n, p);
                    if (n->parent < 0)
                        break;
                }
                return p;
            };
            // Indices are taken three at a time; a trailing group of fewer than three is ignored.
            for (size_t c = 0; c + 2 < mesh.indices.size(); c += 3)
                triangles_.push_back({{world(mesh.points[mesh.indices[c]]), world(mesh.points[mesh.indices[c + 1]]),
                                       world(mesh.points[mesh.indices[c + 2]])},
                                      tint});
        }
    // The ocean is a 120000-unit square at y = 0 whose winding gives an upward normal, so it
    // shades as front-facing from above.
    if (ocean)
    {
        const double s = 60000;
        const Vec3d blue{0.15, 0.25, 0.45};
        triangles_.push_back({{{-s, 0, -s}, {-s, 0, s}, {s, 0, s}}, blue});
        triangles_.push_back({{{-s, 0, -s}, {s, 0, s}, {s, 0, -s}}, blue});
    }
}

// Each triangle goes to camera space, is clipped at z = 1, projected with a 45 degree vertical
// field of view and filled with a depth test; pixels no triangle covers keep the image's initial
// contents.
Image ScenePreview::Render(const CameraKey& key, int width, int height) const
{
    Image image(width, height, 3);
    std::vector<double> depth(size_t(width) * height, std::numeric_limits<double>::infinity());
    const Vec3d forward = Normalize(key.lookAt - key.eye);
    const Vec3d right = Normalize(Cross({0, 1, 0}, forward)); // left-handed: right = up x forward
    const Vec3d up = Cross(forward, right);
    const double tanHalf = std::tan(22.5 * kPi / 180.0), aspect = double(width) / height, nearZ = 1.0;
    for (const Triangle& t : triangles_)
    {
        Vec3d cam[3];
        for (int k = 0; k < 3; ++k)
        {
            const Vec3d d = t.p[k] - key.eye;
            // Camera coordinates: x along right, y along up, z is depth along the view direction.
            cam[k] = {Dot(d, right), Dot(d, up), Dot(d, forward)};
        }
        // Facing: the outward normal (b-a)x(c-a) against the direction to the eye.
        const Vec3d normal = Normalize(Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        // Facing is measured at the first vertex. Front faces get 0.25 to 1.0 of the tint; back
        // faces are magenta, from 0.3 when edge-on to 0.8 when seen squarely from behind.
        const double facing = Dot(normal, Normalize(key.eye - t.p[0]));
        const Vec3d colour =
            facing >= 0 ? t.tint * (0.25 + 0.75 * facing) : Vec3d{0.8, 0.1, 0.8} * (0.3 - 0.5 * facing);
        // Clip against the near plane.
        std::vector<Vec3d> poly;
        // Each edge keeps its start if in front of the near plane and adds the crossing point when
        // the edge crosses it, so one vertex behind gives a quad and two behind give a smaller
        // triangle.
        for (int k = 0; k < 3; ++k)
        {
            const Vec3d &a = cam[k], &b = cam[(k + 1) % 3];
            if (a.z >= nearZ)
                poly.push_back(a);
            if ((a.z >= nearZ) != (b.z >= nearZ))
                poly.push_back(Lerp(a, b, (nearZ - a.z) / (b.z - a.z)));
        }
        if (poly.size() < 3)
            continue;
        std::vector<Vec3d> screen;
        // A point on the view axis lands at (width / 2, height / 2); y is flipped because image
        // rows run top down, and depth is kept in z for the depth test.
        for (const Vec3d& p : poly)
            screen.push_back({(p.x / (p.z * tanHalf * aspect) + 1.0) * 0.5 * width,
                              (1.0 - p.y / (p.z * tanHalf)) * 0.5 * height, p.z});
        // The clipped polygon is convex, so a fan from its first vertex covers it.
        for (size_t f = 1; f + 1 < screen.size(); ++f)
        {
            const Vec3d &a = screen[0], &b = screen[f], &c = screen[f + 1];
            // Dividing the edge functions by the signed area makes the weights positive inside for
            // either screen winding, so nothing is culled here and back faces reach the magenta
            // shading.
            const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
            if (std::fabs(area) < 1e-12)
                continue;
            // The bounding box is clamped to the image, so off-screen parts cost nothing.
            const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
            const int x1 = std::min(width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
            const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
            const int y1 = std::min(height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                {
                    const double px = x + 0.5, py = y + 0.5;
                    const double w0 = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
                    const double w1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
                    const double w2 = 1.0 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0)
                        continue;
                    // Perspective-correct depth: interpolate 1/z.
                    const double z = 1.0 / (w0 / a.z + w1 / b.z + w2 / c.z);
                    double& d = depth[size_t(y) * width + x];
                    // Nearer wins; on equal depth the triangle drawn first keeps the pixel.
                    if (z >= d)
                        continue;
                    d = z;
                    // Fog fades with depth: at z = 6000 the colour is scaled by about 0.37.
                    const double fog = std::exp(-z / 6000.0);
                    uint8_t* p = image.At(x, y);
                    p[0] = uint8_t(255 * Clamp01(colour.x * fog));
                    p[1] = uint8_t(255 * Clamp01(colour.y * fog));
                    p[2] = uint8_t(255 * Clamp01(colour.z * fog));
                }
        }
    }
    return image;
}

namespace
{

// Renders one 320x180 tile per shot time on its own thread and lays them four to a row; 14 times
// give 4 rows with two tiles in the last. keys must not be empty.
Image ContactSheet(const ScenePreview& preview, const std::vector<CameraKey>& keys, const std::vector<double>& times)
{
    const int w = 320, h = 180, columns = 4;
    const int rows = int((times.size() + columns - 1) / columns);
    Image sheet(columns * w, rows * h, 3);
    std::vector<Image> tiles(times.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < times.size(); ++i)
        threads.emplace_back([&, i]() {
            // Picks the key whose time is nearest the shot time; on a tie the earlier key in the
            // list stays.
            const CameraKey* best = &keys.front();
            for (const CameraKey& k : keys)
                if (std::fabs(k.time - times[i]) < std::fabs(best->time - times[i]))
                    best = &k;
            // Each thread writes only its own tile slot, and Render is const, so the threads share
            // the preview without locking.
            tiles[i] = preview.Render(*best, w, h);
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < tiles.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint8_t* s = tiles[i].At(x, y);
                uint8_t* d = sheet.At(int(i % columns) * w + x, int(i / columns) * h + y);
                // A white line on each tile's top and left edge separates the tiles.
                const bool border = x == 0 || y == 0;
                d[0] = border ? 255 : s[0];
                d[1] = border ? 255 : s[1];
                d[2] = border ? 255 : s[2];
            }
    return sheet;
}

} // namespace

// The indoor preview draws the island and the treasure room together; the outdoor one draws the
// ghost ship over the ocean plane.
void ScenePreview::RenderFlights(const std::string& folder)
{
    const fbx::Scene island = BuildIsland(), room = BuildTreasureRoom(), ship = BuildGhostShip();
    const ScenePreview indoor({&island, &room});
    const ScenePreview outdoor({&ship}, true);
    const Image out =
        ContactSheet(outdoor, CameraFlights::Outdoor(), {0, 13, 18, 23, 28, 33, 42, 47, 62, 72, 78, 83, 88, 93});
    const Image in =
        ContactSheet(indoor, CameraFlights::Indoor(), {0,  8,  12, 24, 36, 44,  52,  56,  59,  63,  70,  77,
                                                       83, 86, 88, 90, 97, 105, 110, 114, 119, 120, 122, 127});
    // The outdoor sheet is written first; if it fails, the indoor one is not attempted.
    if (!ImageIO::WritePng(folder + "/preview_outdoor.png", out) ||
        !ImageIO::WritePng(folder + "/preview_indoor.png", in))
        throw std::runtime_error("Cannot write the preview images to " + folder);
}

} // namespace scenes
