/*
 * Keeps one process-wide set of drawing objects for debug spheres: an effect, its technique and
 * variables, an input layout and a unit-sphere mesh in static vertex and index buffers. Init fills
 * the set once and DrawSphere draws from it. Release empties the set, and Init may fill it again
 * afterwards. A null core in the set marks it empty, so DrawSphere does nothing outside Init and
 * Release.
 */
#include "lighting/DebugModels.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/InputElementDesc.h"
#include "core/effect/StaticBuffer.h"
#include "core/math/SphereMesh.h"
#include "platform/gpu/Ref.h"

#include <memory>

namespace
{
// Everything Init makes; the defaults are the empty state that Release assigns.
struct DebugModelsState
{
    Core* core = nullptr; // set last: non-null means initialised
    gpu::Ref<Effect> effect;
    CoreEffectTechnique* technique = nullptr;
    CoreEffectVectorVariable* colour = nullptr;
    CoreEffectMatrixVariable* world = nullptr;
    gpu::Ref<gpu::InputLayout> layout;
    gpu::Ref<gpu::Buffer> vertexBuffer;
    gpu::Ref<gpu::Buffer> indexBuffer;
    uint32_t indexCount = 0;
};

// Never destroyed: at exit the device may be gone; Release gives the objects back before.
DebugModelsState& s_state = *new DebugModelsState();

} // namespace

void DebugModels::Init(Core* core)
{
    if (s_state.core)
        return;
    // Built aside and moved in whole: a throw releases what was made and leaves the state empty.
    DebugModelsState state;
    state.effect.Reset(Effect::Require("DebugModels.fx", "Failed compiling the DebugModels Shader!"));
    CoreEffect* effect = state.effect->m_effect;
    // The layout is made from the technique's first pass: without one it cannot be made.
    const char* const layoutFailure = "D3D Buffer layout creation failed!";
    state.technique = state.effect->RequireTechnique("RenderDebugSphere", layoutFailure);
    state.colour = effect->GetVariableByName<CoreEffectVectorVariable>("Color");
    state.world = effect->GetVariableByName<CoreEffectMatrixVariable>("World");
    // Any nonzero return from layout creation counts as failure and throws before the state is
    // moved in.
    if (state.technique->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, state.layout.Put()) != 0)
        throw CoreDirectXExc(layoutFailure);

    Vec3* positions = nullptr;
    uint16_t* indices = nullptr;
    unsigned vertexCount = 0, indexCount = 0;
    if (CreateSphereMesh(32, 32, 1.0f, &positions, &indices, &vertexCount, &indexCount) != 0)
        throw CoreDirectXExc("Out of Mem!");
    // The unique pointers delete the mesh arrays with delete[] when Init returns or throws, after
    // the buffers have been made from them.
    const std::unique_ptr<Vec3[]> ownedPositions(positions);
    const std::unique_ptr<uint16_t[]> ownedIndices(indices);
    // Twelve bytes a position, the same stride DrawSphere binds.
    state.vertexBuffer.Reset(CreateStaticBuffer(core, positions, 12 * vertexCount, gpu::Bind::VertexBuffer, nullptr,
                                                "D3D Buffer creation failed!"));
    // Two bytes an index, matching the R16_UINT format DrawSphere binds.
    state.indexBuffer.Reset(CreateStaticBuffer(core, indices, 2 * indexCount, gpu::Bind::IndexBuffer, nullptr,
                                               "D3D Buffer creation failed!"));
    state.indexCount = indexCount;
    state.core = core;
    // The move replaces the empty state only once every step above has succeeded.
    s_state = std::move(state);
}

Matrix DebugModels::SphereWorld(const Vec3& centre, float radius)
{
    Matrix world = Matrix::Identity();
    // Radius on the diagonal and centre in row 3: centre (1, 2, 3) with radius 2 gives diagonal 2
    // and a fourth row of (1, 2, 3, 1).
    world.m[0][0] = world.m[1][1] = world.m[2][2] = radius;
    world.m[3][0] = centre.x;
    world.m[3][1] = centre.y;
    world.m[3][2] = centre.z;
    return world;
}

void DebugModels::DrawSphere(const Vec3& centre, float radius, const Vec4& colour)
{
    if (!s_state.core)
        return;
    gpu::Device* device = s_state.core->m_device;
    // Color and World may be missing from the effect; a missing one is skipped rather than set.
    if (s_state.world)
        s_state.world->m_matrix->SetMatrix(SphereWorld(centre, radius).Data());
    device->IASetInputLayout(s_state.layout);
    device->IASetIndexBuffer(s_state.indexBuffer, gpu::Format::R16_UINT, 0);
    const uint32_t stride = 12, offset = 0;
    device->IASetVertexBuffers(0, 1, &s_state.vertexBuffer, &stride, &offset);
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    if (s_state.colour)
        s_state.colour->m_vector->SetFloatVector(&colour.x);
    s_state.technique->m_passes[0]->m_pass->Apply(0);
    device->DrawIndexed(s_state.indexCount, 0, 0);
}

void DebugModels::Release()
{
    // Assigning the empty state drops every Ref and nulls core, so later DrawSphere calls draw
    // nothing.
    s_state = DebugModelsState();
}

Effect* DebugModels::GetEffect()
{
    return s_state.effect;
}
