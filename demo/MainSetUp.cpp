#include "demo/Main.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "core/files/DataPath.h"
#include "core/texture/CoreTexture1D.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "demo/CameraKey.h"
#include "demo/SoundBank.h"
#include "effects/flame/CandleFlameModel.h"
#include "effects/flame/CandleFlameRenderer.h"
#include "effects/outdoor/OceanModel.h"
#include "effects/outdoor/SkyboxModel.h"
#include "effects/simulation/FireSimulationModel.h"
#include "effects/simulation/FluidSimulationModel.h"
#include "effects/volume/EnvironmentMap.h"
#include "effects/volume/ModelVolumeTransformer.h"
#include "effects/volume/TransferFunction.h"
#include "effects/volume/VolumeModel.h"
#include "effects/volume/VolumeRenderer.h"
#include "fullscreen/HDRRenderer.h"
#include "fullscreen/PostProcess.h"
#include "lighting/SHLighting.h"
#include "lighting/ShadowMap.h"
#include "lighting/SphereRepresentation.h"
#include "platform/gpu/StartUpHeap.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"
#include "scene/StaticModel.h"
#include "scene/import/SceneGraphLoader.h"

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

Main* Main::Instance = nullptr;
std::string Main::ClientSizeOrigin;

namespace
{
constexpr float kFieldOfView = 0.7853982f; // pi / 4
constexpr float kIndoorFar = 2200.0f;
constexpr float kOutdoorFar = 60000.0f;
const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};
// The water pours into the basin that is the island's first model; the environment map is
// taken from there too.
const Vec3 kWaterCentre(-2478.666f, 67.112f, -808.186f);
constexpr float kWaterTurn = 0.2094395f; // pi / 15 about y
constexpr float kWaterScale = 15.0f;
constexpr float kRightAngle = 1.5707964f;
const Vec3 kFirePosition(-168.27896f, -70.22059f, -223.77508f);
const Vec3 kSkullPosition(541.0f, 1032.0f, 5.73f);
// The heap the set-up fills, most of it the driver's storage of textures (about 370 MiB at
// 1280 x 720, growing with the window) and buffers: about 500 MiB. Address space for larger
// windows is marked for huge pages too; what is not used costs no memory.
constexpr size_t kStartUpAddressSpace = size_t(1) << 30;
constexpr size_t kStartUpStorage = size_t(512) << 20;
// The effect files the set-up loads, in the order it loads them.
const std::vector<std::string> kEffectFiles = {"CandleFlameRenderer.fx",
                                               "DebugModels.fx",
                                               "SHLightingDebug.fx",
                                               "PostProcess.fx",
                                               "Shader.fx",
                                               "VolumeRenderer.fx",
                                               "FluidSimulation.fx",
                                               "ModelVolumeTransformer.fx",
                                               "FireSimulation.fx",
                                               "Ocean.fx",
                                               "Skybox.fx"};

void SetTranslation(Model* model, const Vec3& t)
{
    Matrix parent = model->GetParentMatrix();
    parent(3, 0) = t.x;
    parent(3, 1) = t.y;
    parent(3, 2) = t.z;
    model->SetParentMatrix(parent);
}

Matrix Scaling(float s)
{
    Matrix m = Matrix::Identity();
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    return m;
}

Vec3 Normalized(float x, float y, float z)
{
    const Vec3 v(x, y, z);
    Vec3 n;
    Vec3Normalize(&n, &v);
    return n;
}
} // namespace

int Main::Init(platform::Window* window, bool fullscreen)
{
    // The GPU objects made below come from a heap backed by huge pages.
    gpu::StartUpHeap heap(kStartUpAddressSpace);
    CoreLog::Init();
    CoreLog::SetMessageBoxOwner(window);
    // The effects compile on worker threads while the device, textures and scenes are made;
    // each load below then only creates its effect.
    Effect::Precompile(kEffectFiles);
    m_window = window;
    m_fullscreen = fullscreen;
    SphereRepresentation::BuildWedgeTable();
    if (fullscreen)
        platform::Window::ShowCursor(false);
    // The device's own code (8007000e) does not tell a user that the size asked too much.
    auto reportOutOfMemory = [window] {
        int width = 0, height = 0;
        if (window)
            window->GetClientSize(&width, &height);
        const std::string origin = ClientSizeOrigin.empty() ? "" : " (client size " + ClientSizeOrigin + ")";
        CoreLog::Info("Out of memory for the %d x %d render targets%s", width, height, origin.c_str());
    };
    const CoreResult result = Core::Create(window, !fullscreen, &m_core);
    if (result == CoreResultCode::OutOfMemory)
        reportOutOfMemory();
    if (result != 0)
        return result;
    try
    {
        CoreTexture2D* backBuffer = m_core->GetBackBuffer();
        const uint32_t width = backBuffer->m_width, height = backBuffer->m_height;
        backBuffer->Release();
        const gpu::Viewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        m_core->m_device->RSSetViewports(1, &viewport);
        SetUpCameras(float(width) / float(height));

        Core::Instance = m_core;
        Effect::EngineCore = m_core;
        m_flameRenderer = CandleFlameRenderer::Create(m_core);
        m_shLighting = SHLighting::Create(m_core);
        m_shLighting->InitDebugEffect();
        m_hdrRenderer = new HDRRenderer(m_core);
        m_hdrRenderer->Exposure = 0.8f;
        m_soundBank = new SoundBank();
        m_soundBank->Load();
        m_postProcess = new PostProcess(m_core);
        ShowLoadingScreen();

        // The heap's pages are faulted in on other cores while the scenes are imported (the
        // effects are compiled by then), ahead of the shadow maps, volumes and targets.
        heap.Populate(kStartUpStorage);
        if (!LoadScenes())
            return 8;
        m_indoorGraph->SetIndoor(1);
        m_phase = PhaseOutdoor;
        SetUpLights();
        m_outdoorShadowMap = new ShadowMap(m_core, 1024, 2);
        m_outdoorGraph->SetShadowMap(m_outdoorShadowMap);
        m_indoorShadowMap = new ShadowMap(m_core, 1536, 1);
        m_indoorGraph->SetShadowMap(m_indoorShadowMap);
        m_volumeRenderer = VolumeRenderer::Create(m_core);
        SetUpWater();
        SetUpFire();
        if (!SetUpOceanAndSky())
            return 8;

        Effect::SetClipPlane(Vec3(0.0f, 1.0f, 0.0f), 100000.0f);
        ShowCast cast;
        cast.sounds = m_soundBank;
        cast.exposure = ExposureControls::Of(m_hdrRenderer);
        cast.images = &m_images;
        cast.indoorLights = {m_indoorGraph->GetLightDirections(), m_indoorGraph->GetLightColors(),
                             m_indoorGraph->GetLightCount()};
        cast.fire = m_fire;
        cast.water = m_water;
        cast.skull = {&m_skull->Visible, &m_skull->Alpha, m_skull};
        cast.hideIndoorModels = [this](Script& indoor) {
            HideModelsUntil(m_indoorGraph->GetModels(), ShowTimelines::kTreasureTime, indoor, SHReceiverPart);
        };
        Stage(cast, m_outdoorGraph->GetModel("schiff"));
        // Every card the timelines will show is read now: a broken one ends the show here.
        m_images.CheckExpected();
    }
    catch (CoreExc e)
    {
        CoreLog::Info("%s", e.what());
        // What failed last on the device is what threw: most of set-up's memory is the
        // window-sized targets of the passes.
        if (m_core->m_device->LastFailure() == gpu::kOutOfMemory)
            reportOutOfMemory();
        return 8;
    }
    // A press shorter than a frame is seen through its key-down event.
    m_host.keyDown = [window](platform::Key key) {
        return window->WasKeyPressed(key) || window->IsKeyDown(key);
    };
    m_host.blendOverlay = [this](const Overlay& overlay) {
        BlendOverlay(overlay);
    };
    // Every effect the show draws with is loaded by now.
    Effect::DropPrecompiled();
    m_ready = true;
    return 0;
}

bool Main::LoadScenes()
{
    m_sceneLoader = new SceneGraphLoader(m_core);
    m_sceneLoader->Init();
    CandleFlameRenderer* flames = m_flameRenderer;
    m_sceneLoader->SetFlameFactory([flames](const std::string& name, Core* core, const float box[6]) -> Model* {
        return new CandleFlameModel(name, core, flames, box);
    });
    m_indoorGraph = m_sceneLoader->Load("..\\models\\island.FBX", m_flameRenderer, nullptr);
    // Without the island the show cannot start: stop here, so that the island's errors are the
    // last entries the user is shown, not the ship's import log.
    if (!m_indoorGraph)
        return false;
    // The island's first model is the water's basin: the water is voxelised from it and it is
    // placed with the water. Without one there is nothing to pour the water into.
    if (m_indoorGraph->GetModels().empty())
    {
        CoreLog::Info("The island scene has no model to hold the water: ..\\models\\island.FBX");
        return false;
    }
    // The treasure room joins the island's graph; a room that cannot be read leaves the island.
    m_sceneLoader->Load("..\\models\\schatzraum.FBX", m_flameRenderer, m_indoorGraph);
    m_outdoorGraph = m_sceneLoader->Load("..\\models\\ghostship.FBX", m_flameRenderer, nullptr);
    return m_indoorGraph && m_outdoorGraph;
}

void Main::SetUpLights()
{
    m_outdoorGraph->AddLight(Normalized(-0.307f, -0.438f, -0.845f), Vec3(2.0f, 2.0f, 2.0f));
    m_outdoorGraph->SetLightCamera(&m_outdoorLightCamera);
    m_indoorGraph->AddLight(Normalized(0.005737f, -0.612488f, -0.790466f), Vec3(0.091f, 0.1f, 0.1f));
    m_indoorGraph->AddLight(Normalized(-0.995606f, 0.06537f, 0.067139f), Vec3(0.17011718f, 0.10859375f, 0.030078124f));
    m_indoorGraph->SetLightCamera(&m_indoorLightCamera);
}

void Main::SetUpWater()
{
    m_environmentMap = new EnvironmentMap(m_core, m_indoorGraph, 512, &kWaterCentre);
    const float box[6] = {0.0f, 0.0f, 0.0f, 10.0f, 10.0f, 10.0f};
    m_water = new FluidSimulationModel("Water", m_core, m_volumeRenderer, 64, 64, 64, box, m_environmentMap);
    m_indoorGraph->AddModel(m_water);

    // The basin is voxelised into the obstacles while both still stand in the 10-unit box.
    Model* basin = m_indoorGraph->GetModels().front();
    ModelVolumeTransformer voxeliser(m_core, m_water->GetObstacleTexture(), m_water->GetObstacleTarget());
    voxeliser.Transform(Scaling(10.0f), basin);
    voxeliser.Release();
    m_water->Reset();

    // Rows (cos, 0, -sin), (0, 1, 0), (sin, 0, cos): a turn about y in the row-vector convention.
    Matrix turn = Matrix::Identity();
    turn(0, 0) = turn(2, 2) = std::cos(kWaterTurn);
    turn(0, 2) = -std::sin(kWaterTurn);
    turn(2, 0) = std::sin(kWaterTurn);
    for (Model* model : {static_cast<Model*>(m_water), basin})
    {
        SetTranslation(model, kWaterCentre);
        Matrix local;
        MatrixMultiply(&local, &model->GetLocalMatrix(), &turn);
        model->SetLocalMatrix(local);
    }
    const float waterBox[6] = {0.0f, 0.0f, 0.0f, 150.0f, 150.0f, 150.0f};
    m_water->SetBoundingBox(waterBox);
    Matrix parent = basin->GetParentMatrix();
    parent(0, 0) = parent(1, 1) = parent(2, 2) = kWaterScale;
    basin->SetParentMatrix(parent);

    // The cave does not change: its reflection is taken once, without the water.
    m_environmentMap->SetRender(true);
    m_environmentMap->Render(m_shLighting, 0.0f, 0.0f, m_water);
}

void Main::SetUpFire()
{
    TransferFunction transfer;
    const std::string path = DataPath::Native("..\\transfer-functions\\fire.btf");
    if (!transfer.Load(path))
        throw CoreInputExc("Cannot load transfer function file: " + path);
    // The fire glows: its colours are taken ten times over, its opacity as it stands.
    std::vector<uint8_t> bytes(TransferFunction::TableBytes);
    transfer.ToRGBA8(bytes.data());
    std::vector<float> table(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        table[i] = float(bytes[i]) / 255.0f * (i % 4 == 3 ? 1.0f : 10.0f);
    const void* data[1] = {table.data()};
    CoreTexture1D* texture = nullptr;
    if (m_core->CreateTexture1D(data, TransferFunction::TableSize, gpu::Format::R32G32B32A32_FLOAT, &texture) != 0)
        throw CoreDirectXExc("Transfer function texture creation failed!");
    const float box[6] = {0.0f, 0.0f, 0.0f, 200.0f, 200.0f, 400.0f};
    m_fire = new FireSimulationModel("Fire", m_core, m_volumeRenderer, 64, 64, 64, box, texture);
    SetTranslation(m_fire, kFirePosition);
    m_indoorGraph->AddModel(m_fire);
}

bool Main::SetUpOceanAndSky()
{
    // The ocean goes in before the skull, the sky in front of everything: the outdoor passes
    // draw the first model first and apart.
    auto* ocean = new OceanModel(m_core);
    if (!ocean->Init(1.0f, 60000.0f))
    {
        delete ocean;
        return false;
    }
    m_outdoorGraph->AddModel(ocean);
    SetUpSkull();
    auto* sky = new SkyboxModel(m_core);
    if (!sky->Init(40000.0f, 0.0f))
    {
        delete sky;
        return false;
    }
    sky->SetReflectionReader(ocean);
    m_outdoorGraph->AddModelFront(sky);
    return true;
}

void Main::SetUpSkull()
{
    const float box[6] = {0.0f, 0.0f, 0.0f, 256.0f, 256.0f, 256.0f};
    m_skull = VolumeModel::Load(DataPath::Native("..\\volume-models\\cthead128x128x128.dat"),
                                DataPath::Native("..\\transfer-functions\\zuv_cthead_skull.btf"), m_core,
                                m_volumeRenderer, box);
    m_outdoorGraph->AddModel(m_skull);
    SetTranslation(m_skull, kSkullPosition);
    m_skullBaseHeight = kSkullPosition.y;
    Matrix local = Matrix::Identity();
    MatrixRotateX(&local, kRightAngle);
    MatrixRotateZ(&local, kRightAngle);
    m_skull->SetLocalMatrix(local);
    m_skull->Visible = false;
    m_skull->Alpha = 0.0f;
}

ActivatableModel* Main::SHReceiverPart(Model* model)
{
    if (!model || typeid(*model) != typeid(StaticModel))
        return nullptr;
    auto* mesh = static_cast<StaticModel*>(model);
    const StaticModel::MaterialList& materials = mesh->GetMaterials();
    if (materials.empty() || !materials.front() || !materials.front()->GetProperty())
        return nullptr;
    return materials.front()->GetProperty()->SHReceiver ? mesh : nullptr;
}

void Main::SetUpCameras(float aspect)
{
    m_indoorViewCamera.SetPerspective(kFieldOfView, aspect, 1.0f, kIndoorFar);
    m_outdoorViewCamera.SetPerspective(kFieldOfView, aspect, 1.0f, kOutdoorFar);
    // Provisional poses; the timelines point both cameras at their paths' first keys.
    for (CoreCamera* camera : {&m_indoorViewCamera, &m_outdoorViewCamera})
        camera->LookAt(Vec3(0.0f, 0.0f, -1.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));

    m_outdoorLightCamera.SetPerspective(kFieldOfView, 1.0f, 10000.0f, 16000.0f);
    m_outdoorLightCamera.LookAt(Vec3(4449.0254f, 7071.145f, 11791.995f), Vec3(4448.744f, 7070.88f, 11791.073f),
                                Vec3(0.0f, 1.0f, 0.0f));
    m_indoorLightCamera.SetPerspective(kFieldOfView, 1.0f, 20.0f, 3000.0f);
    m_indoorLightCamera.LookAt(Vec3(-667.90436f, 740.7884f, 836.2643f), Vec3(-667.8986f, 740.1759f, 835.4738f),
                               Vec3(0.0f, 1.0f, 0.0f));
}

void Main::ShowLoadingScreen()
{
    m_loadingImage.Reset(Texture::Get("loading.png", true));
    m_core->m_device->ClearRenderTargetView(m_core->m_currentRenderTargetView, kBackground);
    m_core->m_device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    // An image the cache could not make leaves the cleared screen.
    if (m_loadingImage)
        BlendOverlay({m_loadingImage->m_shaderResourceView, 1.0f});
    Present();
}

void Main::Stage(ShowCast cast, Model* ship)
{
    cast.outdoorViewCamera = &m_outdoorViewCamera;
    cast.indoorViewCamera = &m_indoorViewCamera;
    cast.indoorLightCamera = &m_indoorLightCamera;
    cast.overlays = &m_overlays;
    m_cast = cast;
    m_ship = ship;
    if (ship)
        m_shipBase = ship->GetLocalMatrix();
    CreateOutdoorScript();
    CreateIndoorScript();
}

void Main::CreateOutdoorScript()
{
    ShowTimelines::CreateOutdoor(m_outdoorScript, m_cast);
}

void Main::CreateIndoorScript()
{
    ShowTimelines::CreateIndoor(m_indoorScript, m_cast);
}

void Main::LoadCameraPath(const char* path, std::vector<CameraKey>& out)
{
    CameraKey::LoadFile(path, out);
}

void Main::Destroy()
{
    // The timelines and the overlay queue hold images of the texture cache: they go first,
    // while the device they were made on still exists. The device itself goes last.
    m_outdoorScript.Clear();
    m_indoorScript.Clear();
    m_overlays.clear();
    m_loadingImage.Reset();
    m_ready = false;
    m_ship = nullptr;
    m_cast = ShowCast();
    SphereRepresentation::FreeWedgeTable();
    Effect::DropPrecompiled();
    ReleaseScenes();
    if (m_shLighting)
    {
        m_shLighting->Destroy();
        m_shLighting = nullptr;
    }
    delete m_hdrRenderer;
    m_hdrRenderer = nullptr;
    if (m_soundBank)
    {
        m_soundBank->Release();
        delete m_soundBank;
        m_soundBank = nullptr;
    }
    delete m_postProcess; // with its hold on the effect
    m_postProcess = nullptr;
    // The flames' renderer outlives the scenes but not the device it draws on.
    if (m_flameRenderer)
    {
        m_flameRenderer->Destroy();
        m_flameRenderer = nullptr;
    }
    delete m_outdoorShadowMap;
    m_outdoorShadowMap = nullptr;
    delete m_indoorShadowMap;
    m_indoorShadowMap = nullptr;
    if (m_core)
    {
        Core::Instance = nullptr;
        Effect::EngineCore = nullptr;
        m_core->Release();
        m_core = nullptr;
    }
    if (m_fullscreen)
    {
        if (m_window)
            m_window->SetFullscreen(false);
        platform::Window::ShowCursor(true);
    }
    CoreLog::Stop();
    CoreLog::SetMessageBoxOwner(nullptr);
}

void Main::ReleaseScenes()
{
    // Each graph deletes its models (the water, fire, skull, ocean and sky among them); the
    // renderer and the cube map they draw with go after them.
    m_water = nullptr;
    m_fire = nullptr;
    m_skull = nullptr;
    delete m_indoorGraph;
    m_indoorGraph = nullptr;
    delete m_outdoorGraph;
    m_outdoorGraph = nullptr;
    delete m_sceneLoader;
    m_sceneLoader = nullptr;
    delete m_environmentMap;
    m_environmentMap = nullptr;
    if (m_volumeRenderer)
    {
        m_volumeRenderer->Destroy();
        m_volumeRenderer = nullptr;
    }
}
