// Tiny scenes built in code for the scene-graph tests and benchmark: axis-aligned boxes and
// flat plates as static models with one colour material on "Shader.fx" (optionally carrying
// blocker spheres), a node that only carries blocker spheres, and the light camera of a
// directional light.
#pragma once

#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"
#include "scene/MaterialColor.h"
#include "scene/StaticModel.h"
#include "scene/VertexLayouts.h"

#include <memory>
#include <string>
#include <vector>

namespace scenetest
{
struct BoxSpec
{
    std::string name;
    Vec3 low, high;
    Vec3 color;
    LightingModel lighting = LightingModel::Diffuse;
    bool castsShadow = true;
    bool receiver = false;
    int subdivisions = 1;           // quads per face edge
    std::vector<Vec4> spheres = {}; // the box's sphere set in its own coordinates; none when empty
};

// A sphere set holding spheres (centre and radius each), null for none. The debug colours come
// from the process-wide generator as in a real set.
inline SphereRepresentation* MakeSphereSet(const std::vector<Vec4>& spheres)
{
    if (spheres.empty())
        return nullptr;
    auto* set = new SphereRepresentation(static_cast<int>(spheres.size()), 8);
    for (size_t i = 0; i < spheres.size(); ++i)
        set->GetSpheres()[i] = spheres[i];
    return set;
}

// The box's six faces, each a grid of subdivisions² quads wound clockwise seen from outside
// (Direct3D's front faces), normals outward.
inline StaticModel* MakeBox(Core* core, const BoxSpec& spec)
{
    std::vector<VertexUntextured> vertices;
    std::vector<uint32_t> indices;
    const Vec3 size = spec.high - spec.low;
    const int n = spec.subdivisions;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
        {
            float normal[3] = {0, 0, 0};
            normal[axis] = side ? 1.0f : -1.0f;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const uint32_t base = static_cast<uint32_t>(vertices.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i)
                {
                    float p[3];
                    p[axis] = side ? (&spec.high.x)[axis] : (&spec.low.x)[axis];
                    p[u] = (&spec.low.x)[u] + (&size.x)[u] * i / n;
                    p[v] = (&spec.low.x)[v] + (&size.x)[v] * j / n;
                    VertexUntextured vertex{};
                    vertex.Position = Vec3(p[0], p[1], p[2]);
                    vertex.Normal = Vec3(normal[0], normal[1], normal[2]);
                    float t[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                    t[u] = 1.0f;
                    b[v] = 1.0f;
                    vertex.Tangent = Vec3(t[0], t[1], t[2]);
                    vertex.Binormal = Vec3(b[0], b[1], b[2]);
                    vertices.push_back(vertex);
                }
            // cross(+u, +v) points along +axis for every axis; a triangle whose edge cross
            // product points outward is clockwise seen from outside, Direct3D's front face.
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                {
                    const uint32_t a = base + j * (n + 1) + i, bi = a + 1, c = a + (n + 1), d = c + 1;
                    const uint32_t quad[2][6] = {{a, c, bi, bi, c, d}, {a, bi, c, bi, d, c}};
                    indices.insert(indices.end(), quad[side], quad[side] + 6);
                }
        }
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(vertices.data()),
                               reinterpret_cast<const uint8_t*>(vertices.data() + vertices.size()));
    auto* property = new MaterialProperty;
    property->AmbientColor = spec.color * 0.1f;
    property->DiffuseColor = spec.color;
    property->Lighting = spec.lighting;
    property->SHReceiver = spec.receiver;
    unsigned elementCount = 0;
    const InputElementDesc* elements = VertexLayouts::Elements(VertexLayout::Untextured, &elementCount);
    StaticModel::MaterialList materials;
    materials.emplace_back(new MaterialColor(core, property, elements, elementCount, false));
    const float box[6] = {spec.low.x, spec.low.y, spec.low.z, spec.high.x, spec.high.y, spec.high.z};
    const int vertexCount = static_cast<int>(vertices.size());
    const int indexCount = static_cast<int>(indices.size());
    return new StaticModel(spec.name, core, std::move(indices), std::move(bytes), sizeof(VertexUntextured), vertexCount,
                           std::move(materials), {indexCount}, nullptr, box, MakeSphereSet(spec.spheres),
                           spec.castsShadow);
}

// A node that draws nothing: it carries blocker spheres placed by one transform (identity:
// the spheres are given in world coordinates) and a position.
class SphereNode : public Model
{
public:
    SphereNode(const std::string& name, const std::vector<Vec4>& spheres, const Vec3& position = Vec3(0, 0, 0),
               const Matrix& transform = Matrix::Identity())
        : Model(nullptr, name, kBox, false, MakeSphereSet(spheres)), m_position(position), m_transform(transform)
    {
    }
    Vec3* GetPosition(Vec3* out) const override
    {
        *out = m_position;
        return out;
    }
    Matrix* GetSphereTransform(Matrix* out, int) const override
    {
        *out = m_transform;
        return out;
    }
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override {}

private:
    static constexpr float kBox[6] = {0, 0, 0, 0, 0, 0};
    Vec3 m_position;
    Matrix m_transform;
};

// A perspective light camera at distance from target, looking along direction (the way the
// light travels), seeing a square of about width across at the target.
inline void AimLight(CoreCamera* camera, const Vec3& direction, const Vec3& target, float distance, float width)
{
    Vec3 d = direction;
    Vec3Normalize(&d, &d);
    const Vec3 eye = target - d * distance;
    camera->SetPerspective(2.0f * std::atan(0.5f * width / distance), 1.0f, distance * 0.5f, distance * 2.0f);
    const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    camera->LookAt(eye, target, up);
}
} // namespace scenetest
