// GPU ray caster of 3D textures over "VolumeRenderer.fx". Each volume is the unit cube placed by
// its world matrix: its front faces (and the near-clip quad, for a camera inside the box) give
// the entry points into target A, its back faces the exit points into target B, both as volume
// coordinates in [0, 1]³ with alpha 1 where the box covers the pixel. One full-screen quad then
// marches each ray against the scene depth and blends it, premultiplied, over Core's current
// render target. Conventions the shaders keep:
// - one step per voxel of the smallest extent, the last step weighted by its fraction, opacity
//   corrected so that a constant opacity a per voxel gives 1 − (1 − a)^(length / voxel);
// - a ray stops once what it could still add is below half of 1/255 of the result, and pixels
//   without an entry point are left untouched, so neither changes the picture by 1/255;
// - the water's level set is read from its x channel: the surface is x = 0, liquid where x < 0;
// - the near-clip and cast quads cover only the box's screen rectangle (with a margin), where
//   the near-clip quad readies both targets in one pass (the near-clip entries, no exit)
//   instead of clearing them whole, and only writes "no entry" where the near plane lies
//   clear of the box; the box's front and back faces then write both in one draw;
// - the marches skip bricks of the volume that cannot add to the picture: a classified brick
//   whose values the transfer function maps to zero opacity, a fire brick whose opacity stays
//   below what could change the result by 1/255, a water brick without liquid (the water's
//   march leaves out at once the cube of up to five bricks a side around it that hold none).
//   The bricks (16 a side) are rebuilt on the GPU whenever the volume's content changed since,
//   so a static volume builds them once and a simulated one once per step, together with the
//   box around the occupied bricks: the skull's and the fire's quads cover only that box's
//   screen rectangle, and each ray samples only where it crosses that box, on the same sample
//   positions as the whole ray.
// Volume models draw in the main pass only (DrawsIn; with or without shadows): the shadow-map,
// reflection and refraction passes bind their own targets, which this caster does not draw into.
#pragma once

#include "core/math/Matrix.h"
#include "platform/gpu/Ref.h"
#include "scene/RenderPass.h"

#include <cstdint>
#include <unordered_map>

class Core;
class CoreEffectMatrixVariable;
class CoreEffectScalarVariable;
class CoreEffectShaderResourceVariable;
class CoreEffectTechnique;
class CoreEffectVectorVariable;
class CoreTexture2D;
class Effect;
class Model;
class TransferFunctionVolumeModel;
namespace gpu
{
struct Box;
class Buffer;
class InputLayout;
class RenderTargetView;
class ShaderResourceView;
} // namespace gpu

// What the level-set cast reads from the water: its model (local and parent matrices), the
// volume matrix that scales the unit cube to its box, its grid size, the level-set view and the
// cube view of its environment map (null: nothing is bound, the reflection reads black).
struct WaterLevelSet
{
    const Model* model = nullptr;
    Matrix volumeMatrix = Matrix::Identity();
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    gpu::ShaderResourceView* levelSet = nullptr;
    gpu::ShaderResourceView* environment = nullptr;
};

class VolumeRenderer
{
public:
    // Builds the renderer on core's back buffer size, holding a reference to core's depth view.
    // Throws CoreExc with the failing step's message (nothing is left allocated), or
    // CoreOutOfMemExc.
    static VolumeRenderer* Create(Core* core);
    // Releases everything and deletes the object.
    void Destroy();

    // A, B and the copy target with their views at width × height; throws CoreDirectXExc.
    void CreateTargets(uint32_t width, uint32_t height);
    // Releases the targets and the depth view (forgotten, so it is never released twice), then
    // CreateTargets. The caller hands the new depth view with SetDepthView after Core::Resize.
    void Resize(uint32_t width, uint32_t height);
    // Holds a reference to view (may be null) in place of the current depth view.
    void SetDepthView(gpu::ShaderResourceView* view);

    // Volume models draw only in the main pass, with or without shadows.
    static bool DrawsIn(RenderPass pass) { return pass == RenderPass::Main || pass == RenderPass::MainShadowMap; }
    // World = parent · local · volume · model parent (row vectors): the unit cube carried through
    // the model's local matrix, scaled by the volume matrix and placed by the parent matrix.
    static Matrix ComposeWorld(const Matrix* parent, const Model& model, const Matrix& volume);

    // The entry and exit passes into A and B for the current "World"; leaves Core's current
    // render target bound alone.
    void RenderEntryExit();
    // One classified volume through its transfer function; alphaInModel: the volume's second
    // channel is the opacity (the fire). Draws into Core's current render target and binds
    // Core's current render target and depth stencil again.
    void RenderVolume(TransferFunctionVolumeModel* model, const Matrix* parent, bool alphaInModel, float alpha);
    // The water surface, refracting a copy of the frame behind it and reflecting its environment.
    // Only the part of the frame the cast can read is copied: its quad's pixels, widened by the
    // refraction's largest shift and a texel for the filter. A frame of another size or format
    // than the copy target is logged and not copied.
    void RenderWaterLevelSet(const WaterLevelSet& water, const Matrix* parent);

    // Whether the casts skip empty space (on after creation); off, the quads cover the whole
    // screen and every ray samples its whole length, which the tests compare against.
    void SetEmptySpaceSkipping(bool on) { m_skipEmptySpace = on; }
    // Whether bricks of an even side are built from cells of two voxels a side (on after
    // creation); off, every brick reads its voxels, which the tests compare against. Every
    // brick grid is built again at its next cast.
    void SetBrickCells(bool on);
    // Brick grids built since creation.
    uint64_t BrickBuilds() const { return m_brickBuilds; }
    // The brick texels the casts last read for the volume behind this view (tests), or null: for
    // the water, the copy holding each brick's reach.
    gpu::ShaderResourceView* BricksOf(gpu::ShaderResourceView* volume) const;

    // Casts drawn since creation (volumes and water).
    uint64_t CastCount() const { return m_casts; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    gpu::ShaderResourceView* DepthView() const { return m_depthView; }

private:
    enum Technique
    {
        RenderBox,
        RenderCast,
        RenderCastAlphaInModel,
        RenderNearClip,
        RenderWaterLevelSetCast,
        BuildBricks,
        RenderNoEntryNoExit,
        TechniqueCount
    };

    explicit VolumeRenderer(Core* core);
    ~VolumeRenderer();
    void Build();
    void CreateGeometry();
    void ReleaseTargets();
    void SetWorld(const Matrix& world, uint32_t width, uint32_t height, uint32_t depth, float alpha);
    void DrawCast(Technique technique);
    void UnbindAndRestore(Technique technique);
    bool CopyFrameBehind();
    bool CopiedBox(uint32_t width, uint32_t height, gpu::Box* box) const;
    void SetScreenRect(const Matrix& world);
    bool ScreenRectOf(const Matrix& world, float rect[4]) const;
    // Whether the near plane lies clear of the box placed by world, on either side of it.
    bool NearPlaneMisses(const Matrix& world) const;
    // reaching: the water's bricks, with a copy holding each brick's reach, which its cast reads.
    void PrepareBricks(gpu::ShaderResourceView* volume, gpu::ShaderResourceView* transfer, bool reaching);
    gpu::ShaderResourceView* AlphaCounts(gpu::ShaderResourceView* transfer, uint64_t* version);

    // A float target one pass of BuildBricks draws, and its size. The views stand after the
    // texture they see, so they are released before it.
    struct BrickTarget
    {
        gpu::Ref<CoreTexture2D> texture;
        gpu::Ref<gpu::RenderTargetView> target;
        gpu::Ref<gpu::ShaderResourceView> view;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    // One brick texel per brick of a volume, the box around its occupied bricks for each kind
    // of cast, the cells the bricks are built from where their side is even, the water's copy
    // of the bricks with their reach, and what they were built from.
    struct BrickGrid
    {
        BrickTarget bricks;
        BrickTarget box;
        BrickTarget cells;
        BrickTarget reach;
        bool reaching = false;
        uint64_t volumeVersion = ~0ull;
        uint64_t transferId = 0;
        uint64_t transferVersion = ~0ull;
    };
    void MakeBrickTarget(uint32_t width, uint32_t height, BrickTarget* target);
    void DrawBrickPass(const BrickTarget& target, uint32_t pass);

    // Per transfer function: how many of its entries up to each have an opacity above zero.
    struct AlphaCountTable
    {
        gpu::Ref<CoreTexture2D> texture;
        gpu::Ref<gpu::ShaderResourceView> view;
        uint64_t version = ~0ull;
    };

    Core* m_core;
    gpu::Ref<Effect> m_effect;
    gpu::Ref<gpu::InputLayout> m_layout;
    gpu::Ref<gpu::Buffer> m_cubeVertices;
    gpu::Ref<gpu::Buffer> m_cubeIndices;
    gpu::Ref<gpu::Buffer> m_quadVertices;
    CoreEffectTechnique* m_techniques[TechniqueCount] = {};
    gpu::Ref<CoreTexture2D> m_entryTexture;
    gpu::Ref<CoreTexture2D> m_exitTexture;
    gpu::Ref<CoreTexture2D> m_copyTexture;
    gpu::Ref<gpu::RenderTargetView> m_entryTarget;
    gpu::Ref<gpu::RenderTargetView> m_exitTarget;
    gpu::Ref<gpu::ShaderResourceView> m_entryView;
    gpu::Ref<gpu::ShaderResourceView> m_exitView;
    gpu::Ref<gpu::ShaderResourceView> m_depthView;
    gpu::Ref<gpu::ShaderResourceView> m_copyView;
    CoreEffectShaderResourceVariable* m_txBack = nullptr;
    CoreEffectShaderResourceVariable* m_txFront = nullptr;
    CoreEffectShaderResourceVariable* m_txObject = nullptr;
    CoreEffectShaderResourceVariable* m_txTransfer = nullptr;
    CoreEffectShaderResourceVariable* m_txDepth = nullptr;
    CoreEffectShaderResourceVariable* m_txWaterDistortion = nullptr;
    CoreEffectShaderResourceVariable* m_txEnvironmentMap = nullptr;
    CoreEffectMatrixVariable* m_world = nullptr;
    CoreEffectMatrixVariable* m_invWorld = nullptr;
    CoreEffectScalarVariable* m_invWidth = nullptr;
    CoreEffectScalarVariable* m_invHeight = nullptr;
    CoreEffectScalarVariable* m_invDepth = nullptr;
    CoreEffectScalarVariable* m_alpha = nullptr;
    CoreEffectShaderResourceVariable* m_txBricks = nullptr;
    CoreEffectShaderResourceVariable* m_txAlphaCount = nullptr;
    CoreEffectShaderResourceVariable* m_txBrickBox = nullptr;
    CoreEffectVectorVariable* m_rectMargin = nullptr;
    CoreEffectVectorVariable* m_brickCount = nullptr;
    CoreEffectVectorVariable* m_brickSize = nullptr;
    CoreEffectVectorVariable* m_screenRect = nullptr;
    CoreEffectShaderResourceVariable* m_txBrickCells = nullptr;
    CoreEffectVectorVariable* m_cellCount = nullptr;
    // The caches own their targets and tables. They stand after every other owned member, so
    // they are released first, as the renderer is destroyed.
    std::unordered_map<uint64_t, BrickGrid> m_brickGrids;        // by the volume view's id
    std::unordered_map<uint64_t, AlphaCountTable> m_alphaCounts; // by the transfer view's id
    bool m_skipEmptySpace = true;
    bool m_brickCells = true;
    uint64_t m_brickBuilds = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint64_t m_casts = 0;
    bool m_copyRefused = false;
    // The cast quad's rectangle last set (normalised device coordinates: minimum x, y, maximum).
    float m_castRect[4] = {-1, -1, 1, 1};
    // Whether the entry pass computes where the near plane cuts the box (else no pixel's ray
    // can start inside it).
    bool m_nearClip = true;
};
