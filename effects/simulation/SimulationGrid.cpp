/*
 * Owns the simulation volumes and the slice quads, and wraps the device calls that every
 * simulation pass goes through. Draw applies a technique's first pass, binds the target volume
 * with a viewport sized to it, and issues one indexed draw over all 64 slices. Bind and Set feed
 * effect variables, and Unbind clears the render target so that a volume just written can be bound
 * as an input. Callers bracket a step with Begin and End. The pressure solve ping-pongs between
 * volumes 4 and 6 while reading volume 5.
 */
#include "effects/simulation/SimulationGrid.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/effect/StaticBuffer.h"
#include "core/texture/CoreTexture3D.h"
#include "core/texture/CoreTextureShared.h"

SimulationGrid::SimulationGrid(Core* core, std::initializer_list<VolumeLayout> volumes, CoreEffectPass* layoutPass)
    : m_core(core)
{
    // A throw leaves the members made so far to release themselves.
    CreateSliceGeometry(layoutPass);
    // The slice geometry is built first, then the volumes.
    CreateVolumes(volumes);
}

SimulationGrid::~SimulationGrid() = default;

std::array<float, SimulationGrid::SliceVertexCount * 3> SimulationGrid::SliceVertices()
{
    std::array<float, SliceVertexCount * 3> v{};
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (uint32_t i = 0; i < Size; ++i)
        for (int c = 0; c < 4; ++c)
        {
            float* out = &v[(i * 4 + c) * 3];
            out[0] = corners[c][0];
            out[1] = corners[c][1];
            // Slice i lies at i / 64. For example, slice 10 is at 0.15625 and slice 63 at
            // 0.984375, so z never reaches 1.
            out[2] = static_cast<float>(i) / Size;
        }
    return v;
}

std::array<uint16_t, SimulationGrid::SliceIndexCount> SimulationGrid::SliceIndices()
{
    std::array<uint16_t, SliceIndexCount> indices{};
    const uint16_t pattern[6] = {0, 1, 2, 1, 2, 3};
    for (uint32_t i = 0; i < Size; ++i)
        for (int k = 0; k < 6; ++k)
            indices[i * 6 + k] = static_cast<uint16_t>(4 * i + pattern[k]);
    return indices;
}

void SimulationGrid::CreateSliceGeometry(CoreEffectPass* layoutPass)
{
    const auto vertices = SliceVertices();
    // The buffer is 256 vertices × 3 floats × 4 bytes = 3072 bytes; the index buffer below is 384
    // × 2 = 768 bytes.
    m_vertexBuffer.Reset(CreateStaticBuffer(m_core, vertices.data(), static_cast<uint32_t>(sizeof(vertices)),
                                            gpu::Bind::VertexBuffer, nullptr,
                                            "Couldn't create VertexBuffer for quads."));
    const auto indices = SliceIndices();
    m_indexBuffer.Reset(CreateStaticBuffer(m_core, indices.data(), static_cast<uint32_t>(sizeof(indices)),
                                           gpu::Bind::IndexBuffer, nullptr, "Couldn't create IndexBuffer for quads."));
    // A layout that cannot be made is logged by the pass; draws then go without one.
    if (layoutPass)
        layoutPass->CreateInputLayout(&PositionInputElement, 1, m_layout.Put());
}

void SimulationGrid::CreateVolumes(std::initializer_list<VolumeLayout> volumes)
{
    // The count is checked before any volume is created.
    if (volumes.size() > MaxVolumes)
        throw CoreDirectXExc("Too many simulation volumes");
    const float zero[4] = {0, 0, 0, 0};
    for (const VolumeLayout& layout : volumes)
    {
        const int n = m_count++;
        // m_packed[n] must be set before the texture is created, because Width(n) reads it. A
        // packed volume is 16 × 64 × 64.
        m_packed[n] = layout.packed;
        const gpu::Format format = layout.format;
        if (m_core->CreateTexture3D(Width(n), Size, Size, format, m_volumes[n].Put()) != 0)
            throw CoreDirectXExc("Error creating 3D texture");
        gpu::RenderTargetViewDesc target;
        target.format = format;
        target.viewDimension = gpu::RtvDimension::Texture3D;
        target.mipSlice = 0;
        target.firstArraySlice = 0;
        // An array size of 64 covers every depth slice, so one view can target the whole volume.
        target.arraySize = Size;
        if (CreateTextureRenderTargetView(m_volumes[n]->m_texture.Get(), &target, m_targetViews[n].Put()) != 0)
            throw CoreDirectXExc("Error creating RenderTargetView 3D texture");
        // Every new volume starts at zero.
        m_core->m_device->ClearRenderTargetView(m_targetViews[n], zero);
        gpu::ShaderResourceViewDesc view;
        view.format = format;
        view.viewDimension = gpu::SrvDimension::Texture3D;
        view.mostDetailedMip = 0;
        view.mipLevels = 1;
        if (CreateTextureShaderResourceView(m_volumes[n]->m_texture.Get(), &view,
                                            m_volumes[n]->m_shaderResourceView.Put()) != 0)
            throw CoreDirectXExc("Error creating ShaderResourceView 3D texture");
    }
}

gpu::ShaderResourceView* SimulationGrid::View(int n) const
{
    return m_volumes[n]->m_shaderResourceView;
}

void SimulationGrid::Begin()
{
    m_core->SaveViewports();
    const gpu::Viewport slice{0, 0, static_cast<float>(Size), static_cast<float>(Size), 0, 1};
    m_core->m_device->RSSetViewports(1, &slice);
}

void SimulationGrid::End()
{
    // End rebinds the Core's own targets, replacing whatever volume Target left bound.
    m_core->ApplyRenderTargets();
    m_core->RestoreViewports();
}

void SimulationGrid::Target(int n)
{
    m_core->m_device->OMSetRenderTargets(1, &m_targetViews[n], nullptr);
    // The viewport follows the volume's width: 16 texels across for packed volumes and 64
    // otherwise. This replaces the viewport Begin set.
    const gpu::Viewport slice{0, 0, static_cast<float>(Width(n)), static_cast<float>(Size), 0, 1};
    m_core->m_device->RSSetViewports(1, &slice);
}

void SimulationGrid::Unbind()
{
    m_core->m_device->OMSetRenderTargets(0, nullptr, nullptr);
}

void SimulationGrid::Apply(CoreEffectTechnique* technique)
{
    // Only pass 0 is applied, so a technique's further passes never run here.
    technique->m_passes[0]->m_pass->Apply(0);
}

void SimulationGrid::DrawSlices()
{
    gpu::Device* device = m_core->m_device;
    device->IASetPrimitiveTopology(gpu::PrimitiveTopology::TriangleList);
    device->IASetInputLayout(m_layout);
    device->IASetIndexBuffer(m_indexBuffer, gpu::Format::R16_UINT, 0);
    const uint32_t stride = VertexStride, offset = 0;
    device->IASetVertexBuffers(0, 1, &m_vertexBuffer, &stride, &offset);
    // 384 indices draw 128 triangles, two per slice.
    device->DrawIndexed(SliceIndexCount, 0, 0);
}

void SimulationGrid::Draw(CoreEffectTechnique* technique, int target)
{
    // The pass is applied before the target is bound, and both happen before the draw.
    Apply(technique);
    Target(target);
    DrawSlices();
}

void SimulationGrid::Clear(int n, const float color[4])
{
    m_core->m_device->ClearRenderTargetView(m_targetViews[n], color);
}

void SimulationGrid::Bind(CoreEffectShaderResourceVariable* variable, int n) const
{
    // A negative index clears the slot.
    variable->m_shaderResource->SetResource(n < 0 ? nullptr : View(n));
}

void SimulationGrid::Set(CoreEffectScalarVariable* variable, float value)
{
    variable->m_scalar->SetFloat(value);
}

void SimulationGrid::Set(CoreEffectVectorVariable* variable, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    variable->m_vector->SetFloatVector(v);
}

void SimulationGrid::ComputeDivergence(const PressureSolve& solve, int velocity)
{
    Bind(solve.velocity, velocity);
    Draw(solve.computeDivergence, DivergenceVolume);
    // The velocity input is released so that the same volume can later be written.
    Bind(solve.velocity, -1);
}

void SimulationGrid::SolvePressure(const PressureSolve& solve)
{
    Bind(solve.divergence, DivergenceVolume);
    // Each round runs PressureVolume → PressureScratchVolume → PressureVolume, which makes six
    // sweeps ending in PressureVolume. Unbinding first frees the volume that was just written so
    // it can be read.
    for (int round = 0; round < JacobiRounds; ++round)
    {
        Unbind();
        Bind(solve.pressure, PressureVolume);
        Draw(solve.jacobi, PressureScratchVolume);
        Unbind();
        Bind(solve.pressure, PressureScratchVolume);
        Draw(solve.jacobi, PressureVolume);
    }
    Bind(solve.pressure, -1);
}

void SimulationGrid::Project(const PressureSolve& solve, int velocity, int target)
{
    // PressureVolume was the last Jacobi target, so it is unbound before being read here.
    Unbind();
    Bind(solve.velocity, velocity);
    Bind(solve.pressure, PressureVolume);
    Draw(solve.project, target);
    Bind(solve.velocity, -1);
    Bind(solve.pressure, -1);
}

void FindEffectNames(CoreEffect& effect, const std::string& fileName, std::initializer_list<EffectName> names)
{
    for (const EffectName& n : names)
    {
        bool found;
        if (n.technique)
        {
            *n.technique = effect.GetTechniqueByName(n.name);
            // A technique with no passes counts as missing, because Apply uses pass 0.
            found = *n.technique && (*n.technique)->m_passCount > 0;
        }
        else if (n.resource)
            found = (*n.resource = effect.GetVariableByName<CoreEffectShaderResourceVariable>(n.name)) != nullptr;
        else if (n.scalar)
            found = (*n.scalar = effect.GetVariableByName<CoreEffectScalarVariable>(n.name)) != nullptr;
        else
            found = (*n.vector = effect.GetVariableByName<CoreEffectVectorVariable>(n.name)) != nullptr;
        // Lookup stops at the first name not found, so the wrappers for later names keep their
        // previous values.
        if (!found)
            throw CoreDirectXExc(std::string(n.technique ? "Could't find technique '" : "Could't find variable '") +
                                 n.name + "' in " + Effect::PathOf(fileName) +
                                 " (the file compiled without it: is it cut short or edited?)");
    }
}
