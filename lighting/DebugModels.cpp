#include "lighting/DebugModels.h"

#include "core/Core.h"
#include "core/CoreEffect.h"
#include "core/CoreExc.h"
#include "core/Effect.h"
#include "core/InputElementDesc.h"
#include "core/SphereMesh.h"
#include "core/StaticBuffer.h"

#include <memory>

namespace
{
struct DebugModelsState
{
    Core* core = nullptr; // set last: non-null means initialised
    Effect* effect = nullptr;
    CoreEffectTechnique* technique = nullptr;
    CoreEffectVectorVariable* colour = nullptr;
    CoreEffectMatrixVariable* world = nullptr;
    gpu::InputLayout* layout = nullptr;
    gpu::Buffer* vertexBuffer = nullptr;
    gpu::Buffer* indexBuffer = nullptr;
    uint32_t indexCount = 0;
};

DebugModelsState s_state;

} // namespace

void DebugModels::Init(Core* core)
{
    if (s_state.core)
        return;
    try
    {
        s_state.effect = Effect::Get("DebugModels.fx");
        if (!s_state.effect)
            throw CoreDirectXExc("Failed compiling the DebugModels Shader!");
        CoreEffect* effect = s_state.effect->m_effect;
        s_state.technique = effect->GetTechniqueByName("RenderDebugSphere");
        s_state.colour = effect->GetVariableByName<CoreEffectVectorVariable>("Color");
        s_state.world = effect->GetVariableByName<CoreEffectMatrixVariable>("World");
        if (!s_state.technique || s_state.technique->m_passCount == 0 ||
            s_state.technique->m_passes[0]->CreateInputLayout(&PositionInputElement, 1, &s_state.layout) != 0)
            throw CoreDirectXExc("D3D Buffer layout creation failed!");

        Vec3* positions = nullptr;
        uint16_t* indices = nullptr;
        unsigned vertexCount = 0, indexCount = 0;
        if (CreateSphereMesh(32, 32, 1.0f, &positions, &indices, &vertexCount, &indexCount) != 0)
            throw CoreDirectXExc("Out of Mem!");
        const std::unique_ptr<Vec3[]> ownedPositions(positions);
        const std::unique_ptr<uint16_t[]> ownedIndices(indices);
        s_state.vertexBuffer = CreateStaticBuffer(core, positions, 12 * vertexCount, gpu::Bind::VertexBuffer, nullptr,
                                                  "D3D Buffer creation failed!");
        s_state.indexBuffer = CreateStaticBuffer(core, indices, 2 * indexCount, gpu::Bind::IndexBuffer, nullptr,
                                                 "D3D Buffer creation failed!");
        s_state.indexCount = indexCount;
    }
    catch (CoreExc&)
    {
        Release();
        throw;
    }
    s_state.core = core;
}

Matrix DebugModels::SphereWorld(const Vec3& centre, float radius)
{
    Matrix world = Matrix::Identity();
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
    gpu::SafeRelease(s_state.vertexBuffer);
    gpu::SafeRelease(s_state.indexBuffer);
    gpu::SafeRelease(s_state.layout);
    if (s_state.effect)
        Effect::Release(s_state.effect);
    s_state = DebugModelsState();
}

Effect* DebugModels::GetEffect()
{
    return s_state.effect;
}
