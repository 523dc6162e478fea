// A cube map of a scene graph seen from one point: six 90° face cameras render the graph, one
// after the other, into one 512 × 512 float texture with its depth buffer, and each face is
// copied into its slice of the cube (faces +X, −X, +Y, −Y, +Z, −Z, memory row 0 at the face's
// top, as a cube sampler expects). The render flag gates rendering; the water reads the cube
// view when it reflects its surroundings.
#pragma once

#include "core/math/CoreCamera.h"
#include "core/math/Vec3.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Ref.h"
#include "scene/ActivatableModel.h"
#include "scene/SceneEnvironmentMap.h"

class Core;
class CoreTexture2D;
class SceneGraph;
namespace gpu
{
class DepthStencilView;
class RenderTargetView;
class ShaderResourceView;
} // namespace gpu

class EnvironmentMap : public ActivatableModel, public SceneEnvironmentMap
{
public:
    static constexpr unsigned FaceCount = 6;
    static constexpr unsigned FaceSize = 512;

    // Forward, up and right of each face camera, in face order (right = up × forward).
    struct FaceBasis
    {
        Vec3 forward, up, right;
    };
    static FaceBasis Basis(unsigned face);

    // The faces are FaceSize × FaceSize whatever size says. Throws CoreDirectXExc when a texture
    // or view cannot be made (a view failure logs its device result first); nothing is left
    // allocated then.
    EnvironmentMap(Core* core, SceneGraph* graph, unsigned size, const Vec3* centre);
    ~EnvironmentMap() override;
    EnvironmentMap(const EnvironmentMap&) = delete;
    EnvironmentMap& operator=(const EnvironmentMap&) = delete;

    // Draws the six faces with skipModel left out, when the render flag is set; Core's targets,
    // their stacks and the viewports are as before afterwards.
    void Render(SHLighting* lighting, float dt, float time, Model* skipModel) override;

    gpu::ShaderResourceView* GetCubeView() const { return m_cubeView; }
    CoreTexture2D* GetCubeTexture() const { return m_cube; }
    const CoreCamera& GetFaceCamera(unsigned face) const { return m_cameras[face]; }

private:
    void Release();
    void UpdateCameras();

    SceneGraph* m_graph;
    CoreCamera m_cameras[FaceCount];
    gpu::Ref<CoreTexture2D> m_cube;
    gpu::Ref<gpu::RenderTargetView> m_renderTarget;
    gpu::Ref<gpu::ShaderResourceView> m_cubeView;
    gpu::Ref<CoreTexture2D> m_depth;
    gpu::Ref<CoreTexture2D> m_renderTexture;
    gpu::Ref<gpu::DepthStencilView> m_depthStencil;
    gpu::Viewport m_viewport;
    Core* m_core;
    Vec3 m_centre;
    unsigned m_faceSize = FaceSize;
};
