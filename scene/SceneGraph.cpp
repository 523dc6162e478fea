/*
 * Runs a scene's frame. Render gathers the blocker spheres of every model subtree and renders the
 * shadow splits when a shadow map and a light camera are both set. For an outdoor graph it then
 * draws the mirrored reflection and the clipped refraction into their own half-float targets
 * before the main pass into core's current targets. Each pass binds its own targets, rasterizer
 * and depth states, and Broadcast pushes camera, lights, lighting tables and spheres to the
 * effects before the models draw. The constructor and Resize build the targets and take the depth
 * view that BindTarget reuses.
 */
#include "scene/SceneGraph.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/math/CoreCamera.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TextureWithViews.h"
#include "lighting/SHLighting.h"
#include "lighting/ShadowMap.h"
#include "lighting/SphereRepresentation.h"
#include "platform/gpu/PassTimer.h"
#include "scene/Model.h"
#include "scene/SceneEnvironmentMap.h"

#include <algorithm>

namespace
{
// The mirror of the reflection pass: the plane y = 0.
Matrix MirrorMatrix()
{
    Matrix m = Matrix::Identity();
    // Negating the y row reflects positions across the plane y = 0; the mirrored triangles flip
    // their winding, which the reflection pass answers by culling front faces.
    m.m[1][1] = -1.0f;
    return m;
}

// The refraction pass keeps what lies below the water, and a little above it when the camera
// looks from above.
const float kRefractionClipAboveWater = 15.6f;
// The clip plane every pass outside the reflection and refraction uses: far enough to clip nothing.
const float kNoClipDistance = 100000.0f;

const float kClearTarget[4] = {0.0f, 0.0f, 0.0f, 0.0f};
} // namespace

SceneGraph::SceneGraph(Core* core) : m_core(core)
{
    CoreTexture2D* backBuffer = core->GetBackBuffer();
    const unsigned width = backBuffer ? backBuffer->m_width : 0;
    const unsigned height = backBuffer ? backBuffer->m_height : 0;
    // The size is read before the release ends this hold on the back buffer; without a back buffer
    // the targets are requested at 0 by 0.
    if (backBuffer)
        backBuffer->Release();
    // A throw leaves the members made so far to release themselves.
    m_reflection = CreateRenderTexture(width, height);
    m_refraction = CreateRenderTexture(width, height);
    CreateRasterizerStates();
    CreateDepthStencilStates();
    TakeDepthView();
}

SceneGraph::~SceneGraph()
{
    for (Model* model : m_models)
        delete model;
    for (SceneEnvironmentMap* map : m_environmentMaps)
        delete map;
}

SceneGraph::RenderTexture SceneGraph::CreateRenderTexture(unsigned width, unsigned height)
{
    RenderTexture t;
    Texture2DRequest request;
    request.width = width;
    request.height = height;
    request.format = gpu::Format::R16G16B16A16_FLOAT;
    request.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    Texture2DViews views;
    // The views are written through the Refs of the returned struct, so the texture and both views
    // come out together or the call throws.
    views.shaderResource = t.shaderView.Put();
    views.renderTarget = t.targetView.Put();
    CreateTexture2DWithViews(m_core, request, t.texture.Put(), views);
    return t;
}

void SceneGraph::CreateRasterizerStates()
{
    struct Row
    {
        RasterizerIndex index;
        gpu::CullMode cull;
        bool depthClip;
    };
    // Four states from two choices: back or front culling, with depth clipping on or off; the
    // unclipped ones draw the first model, whose geometry may lie outside the depth range.
    const Row rows[] = {
        {SolidBack, gpu::CullMode::Back, true},
        {SolidBackUnclipped, gpu::CullMode::Back, false},
        {SolidFront, gpu::CullMode::Front, true},
        {SolidFrontUnclipped, gpu::CullMode::Front, false},
    };
    for (const Row& row : rows)
    {
        gpu::RasterizerDesc desc;
        desc.fillMode = gpu::FillMode::Solid;
        desc.cullMode = row.cull;
        // Clockwise triangles count as front faces.
        desc.frontCounterClockwise = false;
        desc.depthClipEnable = row.depthClip;
        desc.scissorEnable = false;
        desc.multisampleEnable = false;
        desc.antialiasedLineEnable = false;
        m_core->m_device->CreateRasterizerState(desc, m_rasterizerStates[row.index].Put());
    }
}

void SceneGraph::CreateDepthStencilStates()
{
    gpu::DepthStencilDesc desc;
    desc.depthEnable = true;
    desc.depthWriteMask = gpu::DepthWriteMask::All;
    desc.depthFunc = gpu::Comparison::Less;
    desc.stencilEnable = false;
    // Stencil is off, so these masks have no effect.
    desc.stencilReadMask = desc.stencilWriteMask = 0xFF;
    m_core->m_device->CreateDepthStencilState(desc, m_depthOn.Put());
    // The second state differs only in having depth testing off; with testing off no depth is
    // written either.
    desc.depthEnable = false;
    m_core->m_device->CreateDepthStencilState(desc, m_depthOff.Put());
}

void SceneGraph::TakeDepthView()
{
    // The graph holds its own reference on this view, so BindTarget keeps using it until Resize
    // takes core's current view again.
    m_depthView = gpu::Ref<gpu::DepthStencilView>::Share(m_core->m_currentDepthStencilView);
}

bool SceneGraph::AddModel(Model* model)
{
    if (!model || model->GetParent())
        return false;
    m_models.push_back(model);
    return true;
}

bool SceneGraph::AddModelFront(Model* model)
{
    if (!model || model->GetParent())
        return false;
    // Inserting at the front shifts every other model back, so this model becomes the one an
    // outdoor Render draws first and apart.
    m_models.insert(m_models.begin(), model);
    return true;
}

void SceneGraph::RegisterModel(Model* model)
{
    // The name index does not own anything; models are still deleted through m_models or their
    // parents.
    if (model)
        m_names.emplace(model->GetName(), model);
}

Model* SceneGraph::GetModel(const std::string& name) const
{
    const auto it = m_names.find(name);
    return it == m_names.end() ? nullptr : it->second;
}

void SceneGraph::AddLight(const Vec3& direction, const Vec3& color)
{
    // The check comes before the writes, so the index stays below MaxLights in them.
    if (m_lightCount >= MaxLights)
    {
        CoreLog::Error("More than 3 lights");
        return; // not reached while errors end the process; the arrays stay in bounds if they ever do not
    }
    m_lightDirections[m_lightCount] = direction;
    m_lightColors[m_lightCount] = color;
    ++m_lightCount;
}

void SceneGraph::Update(float dt, float time)
{
    for (Model* model : m_models)
        model->Update(dt, time);
}

void SceneGraph::CollectSpheres(std::vector<Vec4>& spheres, const Model* model)
{
    for (const Model* child : model->GetChildren())
        CollectSpheres(spheres, child);
    const SphereRepresentation* set = model->GetSphereRepresentation();
    if (!set)
        return;
    const Vec4* local = set->GetSpheres();
    for (int i = 0; i < set->GetCount(); ++i)
    {
        // The negated test also drops spheres whose radius is NaN, not only zero or negative ones.
        if (!(local[i].w > 0.0f))
            continue;
        Vec3 centre;
        float radius = 0.0f;
        set->GetWorldSphere(*model, i, &centre, &radius);
        spheres.emplace_back(centre.x, centre.y, centre.z, radius);
    }
}

void SceneGraph::SetStates(RasterizerIndex rasterizer, bool depth)
{
    // Rasterizer and depth state are set together so a pass never inherits a depth setting from
    // the previous one.
    m_core->m_device->RSSetState(m_rasterizerStates[rasterizer]);
    m_core->m_device->OMSetDepthStencilState(depth ? m_depthOn : m_depthOff, 0);
}

void SceneGraph::Broadcast(CoreCamera* camera, SHLighting* lighting, const Vec3* directions, const Vec4* spheres,
                           int sphereCount, const Vec3& shLight)
{
    // The table array starts zeroed so entries the lighting leaves unfilled stay null; without
    // lighting the effects get null instead of the tables.
    gpu::ShaderResourceView* tables[Effect::SHTableCount] = {};
    if (lighting)
        lighting->GetTableViews(tables);
    Effect::SetSharedVariables(camera, lighting ? tables : nullptr, directions, m_lightColors,
                               static_cast<int>(m_lightCount), spheres, sphereCount, shLight);
}

void SceneGraph::BindTarget(gpu::RenderTargetView* target)
{
    // The offscreen passes bind the graph's depth view, which is shared with the main pass, so
    // each of them clears depth before drawing.
    m_core->m_device->OMSetRenderTargets(1, &target, m_depthView);
    m_core->m_device->ClearRenderTargetView(target, kClearTarget);
    // The view bound with the target: the graph's own, which is core's current one whenever
    // the graph renders outside an environment map.
    if (m_depthView)
        m_core->m_device->ClearDepthStencilView(m_depthView, gpu::ClearFlag::Depth, 1.0f, 0);
}

void SceneGraph::Render(CoreCamera* camera, SHLighting* lighting, float dt, float time, Model* skip)
{
    // An empty graph draws nothing, which also keeps the m_models[0] accesses below in range.
    if (m_models.empty())
        return;
    const Matrix identity = Matrix::Identity();
    RenderTargetMap targets;
    m_spheres.clear();
    for (const Model* model : m_models)
        CollectSpheres(m_spheres, model);
    // With no spheres the effects get a null array and a count of 0.
    const Vec4* spheres = m_spheres.empty() ? nullptr : m_spheres.data();
    const int sphereCount = static_cast<int>(m_spheres.size());

    // With either piece missing, no splits are drawn and the models get Main instead of
    // MainShadowMap.
    const bool shadows = m_shadowMap && m_lightCamera;
    if (shadows)
        RenderShadowMaps(camera, lighting, dt, time);
    const RenderPass pass = shadows ? RenderPass::MainShadowMap : RenderPass::Main;

    Vec3 shLight(0, 0, 0);
    // The position passed as shLight comes from the model registered as "pixieBodie"; without such
    // a model it stays at the origin.
    if (Model* pixie = GetModel("pixieBodie"))
        pixie->GetPosition(&shLight);

    gpu::Device* device = m_core->m_device;
    if (!m_indoor)
    {
        // The reflection broadcasts mirrored lights and no spheres, so the real lights and spheres
        // are broadcast again before the refraction and the main pass.
        RenderReflection(camera, lighting, dt, time);
        Broadcast(camera, lighting, m_lightDirections, spheres, sphereCount, shLight);
        // Back culling is set here because the reflection left front culling bound and the
        // refraction pass sets no rasterizer state of its own.
        device->RSSetState(m_rasterizerStates[SolidBack]);
        RenderRefraction(camera, lighting, dt, time);
        const gpu::PassTimer::Scope timing("main pass");
        // The refraction may have left a clip plane near the water; a plane 100000 along +y clips
        // nothing in the main pass.
        Effect::SetClipPlane(Vec3(0, 1, 0), kNoClipDistance);
        device->OMSetRenderTargets(1, &m_core->m_currentRenderTargetView, m_core->m_currentDepthStencilView);
        m_core->ApplyDeferredClears();
        if (m_core->m_currentDepthStencilView)
            device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
        targets[0] = {m_reflection.texture, m_reflection.shaderView};
        targets[1] = {m_refraction.texture, m_refraction.shaderView};

        // Drawn first with depth off, the sky writes no depth, so every later model draws over it.
        SetStates(SolidBackUnclipped, false);
        m_models[0]->Render(&identity, dt, time, lighting, pass, &targets);
        SetStates(SolidBack, true);
        // Only models from index 1 on are compared with skip, so in this branch a skip equal to
        // the first model still has it drawn.
        for (size_t i = 1; i < m_models.size(); ++i)
            if (m_models[i] != skip)
                m_models[i]->Render(&identity, dt, time, lighting, pass, &targets);
    }
    else
    {
        const gpu::PassTimer::Scope timing("main pass");
        device->OMSetRenderTargets(1, &m_core->m_currentRenderTargetView, m_core->m_currentDepthStencilView);
        m_core->ApplyDeferredClears(); // the scene's clears join its first draws
        SetStates(SolidBack, true);
        Broadcast(camera, lighting, m_lightDirections, spheres, sphereCount, shLight);
        // With a model left out (an environment-map face), the first model is left out too.
        for (size_t i = skip ? 1 : 0; i < m_models.size(); ++i)
            if (m_models[i] != skip)
                m_models[i]->Render(&identity, dt, time, lighting, pass, &targets);
    }

    // The shadow texture is unbound only in frames that rendered shadows, after every pass that
    // draws with it.
    if (shadows)
        Effect::UnbindShadowTexture();
}

void SceneGraph::RenderShadowMaps(CoreCamera* camera, SHLighting* lighting, float dt, float time)
{
    const gpu::PassTimer::Scope timing("shadow maps");
    const Matrix identity = Matrix::Identity();
    // The shadow map reads both cameras before the first split begins.
    m_shadowMap->Update(camera, m_lightCamera);
    int split = 0;
    // The do-while draws at least one split; each time EndSplit returns true, every model is drawn
    // again for the next split.
    do
    {
        // split++ labels the timing scopes 0, 1, 2 and so on.
        const gpu::PassTimer::Scope splitTiming("shadow split", split++);
        SetStates(SolidBack, true);
        m_shadowMap->BeginSplit();
        // Every top-level model gets the Depth pass with no targets; a model that casts no shadow
        // may skip itself, as SkinnedModel does.
        for (Model* model : m_models)
            model->Render(&identity, dt, time, lighting, RenderPass::Depth, nullptr);
    } while (m_shadowMap->EndSplit());
}

void SceneGraph::RenderReflection(CoreCamera* camera, SHLighting* lighting, float dt, float time)
{
    const gpu::PassTimer::Scope timing("reflection");
    const Matrix mirror = MirrorMatrix();
    Vec3 mirrored[MaxLights];
    for (unsigned i = 0; i < m_lightCount; ++i)
        mirrored[i] = Vec3(m_lightDirections[i].x, -m_lightDirections[i].y, m_lightDirections[i].z);
    // The mirrored image gets no spheres and a zero light position.
    Broadcast(camera, lighting, mirrored, nullptr, 0, Vec3(0, 0, 0));
    BindTarget(m_reflection.targetView);

    // The first model draws before the clip plane is set, so it is mirrored whole; the plane with
    // normal (0,-1,0) at 0 then clips the remaining models against the water plane y = 0.
    SetStates(SolidFrontUnclipped, false);
    m_models[0]->Render(&mirror, dt, time, lighting, RenderPass::Reflection, nullptr);
    m_core->m_device->RSSetState(m_rasterizerStates[SolidFront]);
    Effect::SetClipPlane(Vec3(0, -1, 0), 0.0f);
    m_core->m_device->OMSetDepthStencilState(m_depthOn, 0);
    for (size_t i = 1; i < m_models.size(); ++i)
        m_models[i]->Render(&mirror, dt, time, lighting, RenderPass::Reflection, nullptr);
}

void SceneGraph::RenderRefraction(CoreCamera* camera, SHLighting* lighting, float dt, float time)
{
    const gpu::PassTimer::Scope timing("refraction");
    const Matrix identity = Matrix::Identity();
    // Only a camera above the water sets the 15.6 clip; otherwise the reflection's plane (0,-1,0)
    // at 0 stays in effect for the refraction.
    if (camera->Eye.y > 0.0f)
        Effect::SetClipPlane(Vec3(0, -1, 0), kRefractionClipAboveWater);
    BindTarget(m_refraction.targetView);
    // The models draw with the states the caller left: back culling and the reflection's depth-on
    // state.
    for (Model* model : m_models)
        model->Render(&identity, dt, time, lighting, RenderPass::Refraction, nullptr);
}

void SceneGraph::RenderEnvironmentMaps(SHLighting* lighting, float dt, float time)
{
    // m_skipModels is indexed in step with m_environmentMaps, so the two vectors must be grown
    // together.
    for (size_t i = 0; i < m_environmentMaps.size(); ++i)
        m_environmentMaps[i]->Render(lighting, dt, time, m_skipModels[i]);
}

void SceneGraph::Resize(unsigned width, unsigned height)
{
    if (width == 0 || height == 0)
        return;
    RenderTexture reflection = CreateRenderTexture(width, height);
    RenderTexture refraction = CreateRenderTexture(width, height); // a throw releases reflection
    // The members are replaced only after both creations succeed, so a throw leaves the old pair
    // in place.
    m_reflection = std::move(reflection);
    m_refraction = std::move(refraction);
    // The depth view is taken again so BindTarget uses core's view from after the resize.
    TakeDepthView();
}

void SceneGraph::DrawDebugSpheres()
{
    // Only the top-level sets are drawn, while CollectSpheres walks whole subtrees.
    for (const Model* model : m_models)
        if (const SphereRepresentation* set = model->GetSphereRepresentation())
            set->DrawDebug(*model);
}
