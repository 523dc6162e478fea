// What the fire and the water share: up to eleven volumes over a 64^3 grid, each with a render-target
// view over all of its depth slices and a shader-resource view, and the 64 slice quads that draw
// a pass over a whole volume in one indexed draw. Slice i lies at z = i / 64; the effect's
// geometry shader sends each quad to the layer its z names. The quads of a slice wind both ways,
// so every pass drawn through the grid must cull nothing and blend nothing.
//
// A scalar volume may be packed: a 16 x 64 x 64 four-channel half volume whose texel (X, y, z)
// holds cells 4X .. 4X + 3 of row (y, z) in x, y, z, w. Its bytes are those of a one-channel
// 64^3 half volume, and a pass over it reads one texel per neighbour for four cells. The pressure
// solve's three volumes are packed.
#pragma once

#include "core/effect/CoreEffectTechnique.h"
#include "core/effect/CoreEffectVariable.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

class Core;
class CoreEffect;
class CoreEffectPass;
class CoreTexture3D;

// The names both simulations make their velocity divergence-free with.
struct PressureSolve
{
    CoreEffectShaderResourceVariable* velocity = nullptr;   // TextureVelocity1
    CoreEffectShaderResourceVariable* divergence = nullptr; // TextureTempScalar0
    CoreEffectShaderResourceVariable* pressure = nullptr;
    CoreEffectTechnique* computeDivergence = nullptr;
    CoreEffectTechnique* jacobi = nullptr;
    CoreEffectTechnique* project = nullptr;
};

class SimulationGrid
{
public:
    // Volumes of the pressure solve: pressure carried between steps, divergence, and the
    // second pressure buffer of the Jacobi sweeps.
    static constexpr int PressureVolume = 4;
    static constexpr int DivergenceVolume = 5;
    static constexpr int PressureScratchVolume = 6;
    static constexpr int JacobiRounds = 3; // two sweeps each, ending in the pressure volume

    static constexpr uint32_t Size = 64;
    static constexpr uint32_t CellsPerPack = 4;
    static constexpr int MaxVolumes = 11;
    static constexpr uint32_t SliceVertexCount = Size * 4;
    static constexpr uint32_t SliceIndexCount = Size * 6;
    static constexpr uint32_t VertexStride = 12;

    // How a volume holds its cells: one texel each in `format`, or packed.
    struct VolumeLayout
    {
        gpu::Format format;
        bool packed = false;
    };
    static constexpr VolumeLayout PackedVolume{gpu::Format::R16G16B16A16_FLOAT, true};

    // Builds the slice geometry (its input layout matched against layoutPass; a failure there is
    // only logged) and one volume per layout (at most MaxVolumes; volumes 4 to 6 must be packed),
    // each cleared to 0. Throws CoreDirectXExc with the message of the first thing that could not
    // be made; nothing made before it is left behind.
    SimulationGrid(Core* core, std::initializer_list<VolumeLayout> volumes, CoreEffectPass* layoutPass);
    ~SimulationGrid();
    SimulationGrid(const SimulationGrid&) = delete;
    SimulationGrid& operator=(const SimulationGrid&) = delete;

    // The slice quads: vertices TL, TR, BL, BR of each slice as x, y, z floats, and the six
    // 16-bit indices of each slice.
    static std::array<float, SliceVertexCount * 3> SliceVertices();
    static std::array<uint16_t, SliceIndexCount> SliceIndices();

    // Saves the device's viewports and sets one over a 64 x 64 slice.
    void Begin();
    // Binds the Core's current render-target and depth-stencil views again and restores the
    // viewports Begin saved.
    void End();
    // Binds volume n's render-target view alone, with no depth-stencil view, and a viewport
    // over one of its slices.
    void Target(int n);
    // Binds no render target.
    void Unbind();
    // Pass 0 of the technique.
    static void Apply(CoreEffectTechnique* technique);
    // One indexed draw of every slice quad.
    void DrawSlices();
    // Pass 0 of the technique drawn over every slice of volume `target`.
    void Draw(CoreEffectTechnique* technique, int target);
    void Clear(int n, const float color[4]);

    // Binds a shader input to volume n's view, or to none for n < 0.
    void Bind(CoreEffectShaderResourceVariable* variable, int n) const;
    static void Set(CoreEffectScalarVariable* variable, float value);
    static void Set(CoreEffectVectorVariable* variable, float x, float y, float z, float w);

    // The divergence of `velocity` into the divergence volume.
    void ComputeDivergence(const PressureSolve& solve, int velocity);
    // Six Jacobi sweeps, warm-started from the pressure volume and ending in it; the
    // divergence stays bound afterwards.
    void SolvePressure(const PressureSolve& solve);
    // `velocity` minus the pressure gradient, into `target`.
    void Project(const PressureSolve& solve, int velocity, int target);

    int Count() const { return m_count; }
    bool Packed(int n) const { return m_packed[n]; }
    // Texels across volume n: the grid's size, or a quarter of it where packed.
    uint32_t Width(int n) const { return m_packed[n] ? Size / CellsPerPack : Size; }
    CoreTexture3D* Volume(int n) const { return m_volumes[n]; }
    gpu::ShaderResourceView* View(int n) const;
    gpu::RenderTargetView* TargetView(int n) const { return m_targetViews[n]; }
    gpu::InputLayout* Layout() const { return m_layout; }

private:
    void CreateSliceGeometry(CoreEffectPass* layoutPass);
    void CreateVolumes(std::initializer_list<VolumeLayout> volumes);

    Core* m_core;
    gpu::Ref<gpu::InputLayout> m_layout;
    gpu::Ref<gpu::Buffer> m_vertexBuffer;
    gpu::Ref<gpu::Buffer> m_indexBuffer;
    int m_count = 0;
    bool m_packed[MaxVolumes] = {};
    gpu::Ref<CoreTexture3D> m_volumes[MaxVolumes]; // each with its shader-resource view
    gpu::Ref<gpu::RenderTargetView> m_targetViews[MaxVolumes];
};

// One name of an effect and where its wrapper goes.
struct EffectName
{
    EffectName(const char* name, CoreEffectShaderResourceVariable** out) : name(name), resource(out) {}
    EffectName(const char* name, CoreEffectScalarVariable** out) : name(name), scalar(out) {}
    EffectName(const char* name, CoreEffectVectorVariable** out) : name(name), vector(out) {}
    EffectName(const char* name, CoreEffectTechnique** out) : name(name), technique(out) {}

    const char* name;
    CoreEffectShaderResourceVariable** resource = nullptr;
    CoreEffectScalarVariable** scalar = nullptr;
    CoreEffectVectorVariable** vector = nullptr;
    CoreEffectTechnique** technique = nullptr;
};

// Looks the names up in the order given. The first one missing (or of another kind) stops
// construction: CoreDirectXExc "Could't find variable '<name>'" or "Could't find technique
// '<name>'", followed by " in " and the path of the effect file fileName, and why.
void FindEffectNames(CoreEffect& effect, const std::string& fileName, std::initializer_list<EffectName> names);
