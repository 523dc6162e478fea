// The sea of the outdoor scene: one static mesh of 250 concentric rings of 120 segments around
// the origin, radii growing with the cube of the ring index from the inner to the outer radius,
// so it is dense near the centre and reaches the horizon. Vertex y carries the ring index; the
// effect lifts the surface from a looping animation of 16 height maps held in one texture array,
// blending two neighbouring frames by a slowly advancing phase, and shades it with the
// reflection and refraction targets that the scene graph renders before its main pass. Each
// frame's texels are also packed with their two forward neighbours once at load into a second
// array, so that the surface's pixels read a slope with one fetch per frame instead of three.
// The triangles are stored chunk by chunk (bands of rings cut into sectors), so that a draw
// passes only the runs of chunks that can reach the view, and the vertex stage shades only
// the vertices of those.
#pragma once

#include "core/math/Matrix.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"
#include "scene/Model.h"

#include <cstdint>
#include <memory>
#include <vector>

class CoreTexture2D;
class MaterialOcean;

// A run of the index buffer: first index and count.
struct IndexRun
{
    uint32_t first;
    uint32_t count;
};

// The triangles of a band of rings within a sector of segments, and a box around the surface
// they can make: x and z over their vertices, y over every height the waves can lift them to.
struct OceanChunk
{
    IndexRun indices;
    float boxMin[3];
    float boxMax[3];
};

// The two wave frames a draw blends and the weight of the second.
struct WaveFrames
{
    int first;
    int second;
    float blend;
};

class OceanModel : public Model
{
public:
    static constexpr int Rings = 250;
    static constexpr int Segments = 120;
    static constexpr int FrameCount = 16;
    static constexpr float PhaseRate = 0.015f;  // wave frames per second
    static constexpr float WaveHeight = 120.0f; // the y extent of the model's box
    // How far the waves can lift the surface above or below sea level (y = 0): "Ocean.fx"
    // adds two layers of heights weighing 1 and 0.35, each within half of WaveHeight / 2 of
    // sea level; one unit more for rounding.
    static constexpr float MaxLift = 0.25f * 1.35f * WaveHeight + 1.0f;
    static constexpr int BandRings = 10;     // rows of quads per chunk
    static constexpr int SectorSegments = 4; // segments per chunk
    // How far the sea's normals move its look-ups into the reflection target, in texture
    // coordinates ("Ocean.fx" Distortion).
    static constexpr float Distortion = 0.025f;

    explicit OceanModel(Core* core);
    ~OceanModel() override;

    // Builds the mesh, the wave frames and the material; false (the reason logged) when any
    // of them fails.
    bool Init(float innerRadius, float outerRadius);
    void CreateGrid();
    void LoadWaveTextures();
    // The neighbour array of the loaded frames (see WaveNeighbours); none (logged) for frames
    // that are not square RGBA8; throws CoreDirectXExc when the frames cannot be read back or the
    // array cannot be made.
    void CreateWaveNeighbours();
    void CreateMaterial();
    void Release();

    // Draws in the main passes only (the sea is absent from its own reflection and refraction
    // and casts no shadow); each draw advances the phase by dt.
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    // The mesh: x, y, z per vertex (ring i, segment j at i * Segments + j) and the triangle list,
    // chunk after chunk (band by band, each band sector by sector; within a chunk ring by ring),
    // with the chunks' runs and boxes when chunks is given.
    static void BuildGrid(float innerRadius, float outerRadius, std::vector<float>* positions,
                          std::vector<uint32_t>* indices, std::vector<OceanChunk>* chunks = nullptr);
    // The index runs of the chunks whose boxes are not wholly outside one side of the view
    // (worldViewProjection in the row-vector convention, clip space -w <= x, y <= w,
    // 0 <= z <= w), neighbouring chunks joined into one run.
    // top, when given, receives the highest normalised device y that the kept chunks' boxes
    // reach in front of the near plane (-1 when none is kept).
    static void VisibleRuns(const std::vector<OceanChunk>& chunks, const Matrix& worldViewProjection,
                            std::vector<IndexRun>* runs, float* top = nullptr);
    // The first row of a reflection target height rows high that the sea can read in a main
    // pass seen through viewProjection: the rows above it may hold anything.
    int FirstReflectionRow(const Matrix& viewProjection, int height) const;
    // The phase after dt seconds, kept within [0, 16) however long the step.
    static float AdvancePhase(float phase, float dt);
    static WaveFrames SelectFrames(float phase);
    // The neighbour array's texels from the frames' red channels (RGBA8, size x size, frame after
    // frame): at texel (x, y) of slice k, frame k's height there, one texel on along x and one
    // texel on along y, the frame wrapping at its edges; alpha 255.
    static std::vector<uint8_t> WaveNeighbours(const std::vector<uint8_t>& frames, int size, int frameCount);

    float GetPhase() const { return m_phase; }
    void SetPhase(float phase) { m_phase = phase; }
    int GetIndexCount() const { return m_indexCount; }
    const std::vector<IndexRun>& GetDrawnRuns() const { return m_runs; }
    // Whether draws pass the whole mesh rather than the chunks in view (the pictures are the same).
    void SetDrawAllChunks(bool all) { m_drawAllChunks = all; }
    MaterialOcean* GetMaterial() const { return m_material.get(); }
    gpu::ShaderResourceView* GetWaveView() const { return m_waveView; }
    gpu::ShaderResourceView* GetNeighbourView() const { return m_neighbourView; }

private:
    gpu::Ref<CoreTexture2D> m_waveTexture;
    gpu::Ref<gpu::ShaderResourceView> m_waveView;
    gpu::Ref<gpu::Texture2D> m_neighbourTexture;
    gpu::Ref<gpu::ShaderResourceView> m_neighbourView;
    gpu::Ref<gpu::Buffer> m_indexBuffer;
    gpu::Ref<gpu::Buffer> m_vertexBuffer;
    std::unique_ptr<MaterialOcean> m_material;
    std::vector<OceanChunk> m_chunks;
    std::vector<IndexRun> m_runs; // those of the last draw
    bool m_drawAllChunks = false;
    Matrix m_world = Matrix::Identity(); // that of the last draw
    float m_innerRadius = 0.0f;
    float m_outerRadius = 0.0f;
    float m_phase = 0.0f;
    int32_t m_indexCount = 0;
};
