// One scene of the show: its top-level models in drawing order (owned), every model by name,
// up to three directional lights, and the passes of a frame: the blocker spheres of the
// spherical-harmonics receivers gathered into world space (children before parents), the
// shadow-map splits, the broadcasts of camera, lights and spheres to every effect, for an
// outdoor graph the mirrored reflection and the clipped refraction into their own targets,
// and the main pass. The first top-level model of an outdoor graph (the sky) is drawn first
// and apart, without depth testing or depth clipping.
#pragma once

#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "platform/gpu/Ref.h"
#include "scene/RenderPass.h"

#include <map>
#include <string>
#include <vector>

class Core;
class CoreCamera;
class CoreTexture2D;
class Model;
class SceneEnvironmentMap;
class SHLighting;
class ShadowMap;
namespace gpu
{
class DepthStencilState;
class DepthStencilView;
class RasterizerState;
class RenderTargetView;
class ShaderResourceView;
} // namespace gpu

class SceneGraph
{
public:
    static constexpr unsigned MaxLights = 3;

    // Reflection and refraction targets at the size of core's back buffer, the states, and a
    // reference on core's current depth-stencil view. Throws CoreDirectXExc when a target or
    // one of its views cannot be made.
    explicit SceneGraph(Core* core);
    // Deletes the models (with their subtrees) and the environment maps, releases the rest.
    virtual ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    // Appends a top-level model and takes ownership. A null model, or one that already has a
    // parent (its parent deletes it), is refused with false.
    bool AddModel(Model* model);
    // The same, at the front: the outdoor graph's sky, drawn first and apart.
    bool AddModelFront(Model* model);
    // Indexes the model by name unless the name is taken (the first model of a name stays).
    void RegisterModel(Model* model);
    Model* GetModel(const std::string& name) const;
    const std::vector<Model*>& GetModels() const { return m_models; }

    // Stores a light (the caller normalises the direction). A fourth light is a fatal error:
    // "More than 3 lights".
    void AddLight(const Vec3& direction, const Vec3& color);
    // The light arrays, read and written in place by the timelines' light entries.
    Vec3* GetLightDirections() { return m_lightDirections; }
    Vec3* GetLightColors() { return m_lightColors; }
    unsigned GetLightCount() const { return m_lightCount; }

    // Nonzero: one pass with no reflection or refraction.
    void SetIndoor(int indoor) { m_indoor = indoor; }
    int IsIndoor() const { return m_indoor; }
    // Both are needed for shadows; neither is owned.
    void SetShadowMap(ShadowMap* shadowMap) { m_shadowMap = shadowMap; }
    void SetLightCamera(CoreCamera* camera) { m_lightCamera = camera; }
    ShadowMap* GetShadowMap() const { return m_shadowMap; }

    // Model::Update of every top-level model, in order. Nested models are drawn through their
    // parents but not updated here: the show's moving models (the skinned pixie, the fire and
    // the water) stand at the top of their graphs, and a model nested in a scene file keeps the
    // pose it was loaded with. Updating the nested ones too would set their animations going and
    // change what the show looks like; a parent that wants its children to move updates them in
    // its own Update.
    void Update(float dt, float time);
    // The frame's passes into core's current targets, with skip (may be null) left out.
    void Render(CoreCamera* camera, SHLighting* lighting, float dt, float time, Model* skip);
    void RenderEnvironmentMaps(SHLighting* lighting, float dt, float time);
    // Rebuilds the targets at the new size and takes core's current depth-stencil view again.
    // A zero size keeps everything; a failed creation throws CoreDirectXExc and keeps the old
    // targets.
    void Resize(unsigned width, unsigned height);
    // The sphere sets of the top-level models, where their owners put them.
    void DrawDebugSpheres();

    // Appends the spheres of model's subtree with a radius above 0 in world space: each
    // child's subtree first, in order, then the model's own set in set order.
    static void CollectSpheres(std::vector<Vec4>& spheres, const Model* model);

    gpu::ShaderResourceView* GetReflectionView() const { return m_reflection.shaderView; }
    gpu::ShaderResourceView* GetRefractionView() const { return m_refraction.shaderView; }
    CoreTexture2D* GetReflectionTexture() const { return m_reflection.texture; }
    CoreTexture2D* GetRefractionTexture() const { return m_refraction.texture; }

private:
    struct RenderTexture
    {
        gpu::Ref<CoreTexture2D> texture;
        gpu::Ref<gpu::RenderTargetView> targetView;
        gpu::Ref<gpu::ShaderResourceView> shaderView;
    };
    enum RasterizerIndex
    {
        SolidBack,
        SolidBackUnclipped,
        SolidFront,
        SolidFrontUnclipped,
        RasterizerCount
    };

    RenderTexture CreateRenderTexture(unsigned width, unsigned height);
    void CreateRasterizerStates();
    void CreateDepthStencilStates();
    void TakeDepthView();
    void SetStates(RasterizerIndex rasterizer, bool depth);
    void Broadcast(CoreCamera* camera, SHLighting* lighting, const Vec3* directions, const Vec4* spheres,
                   int sphereCount, const Vec3& shLight);
    void RenderShadowMaps(CoreCamera* camera, SHLighting* lighting, float dt, float time);
    void RenderReflection(CoreCamera* camera, SHLighting* lighting, float dt, float time);
    void RenderRefraction(CoreCamera* camera, SHLighting* lighting, float dt, float time);
    void BindTarget(gpu::RenderTargetView* target);

    std::vector<Model*> m_models;
    std::map<std::string, Model*> m_names;
    std::vector<SceneEnvironmentMap*> m_environmentMaps;
    std::vector<Model*> m_skipModels; // parallel to m_environmentMaps
    Vec3 m_lightDirections[MaxLights];
    Vec3 m_lightColors[MaxLights];
    unsigned m_lightCount = 0;
    int m_indoor = 0;
    Core* m_core;
    gpu::Ref<gpu::DepthStencilView> m_depthView;
    RenderTexture m_reflection;
    RenderTexture m_refraction;
    ShadowMap* m_shadowMap = nullptr;
    CoreCamera* m_lightCamera = nullptr;
    gpu::Ref<gpu::RasterizerState> m_rasterizerStates[RasterizerCount];
    gpu::Ref<gpu::DepthStencilState> m_depthOn;
    gpu::Ref<gpu::DepthStencilState> m_depthOff;
    std::vector<Vec4> m_spheres; // the frame's blockers, kept to reuse the allocation
};
