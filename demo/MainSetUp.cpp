#include "demo/Main.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/CoreTexture2D.h"
#include "core/Effect.h"
#include "core/Texture.h"
#include "demo/CameraKey.h"
#include "demo/SoundBank.h"
#include "effects/screen/HDRRenderer.h"
#include "effects/screen/PostProcess.h"
#include "scene/Model.h"

Main* Main::Instance = nullptr;

namespace
{
constexpr float kFieldOfView = 0.7853982f; // pi / 4
constexpr float kIndoorFar = 2200.0f;
constexpr float kOutdoorFar = 60000.0f;
const float kBackground[4] = {0.0f, 0.125f, 0.3f, 1.0f};
} // namespace

int Main::Init(platform::Window* window, bool fullscreen)
{
    CoreLog::Init();
    m_window = window;
    m_fullscreen = fullscreen;
    if (fullscreen)
        platform::Window::ShowCursor(false);
    const CoreResult result = Core::Create(window, !fullscreen, &m_core);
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
        m_hdrRenderer = new HDRRenderer(m_core);
        m_hdrRenderer->Exposure = 0.8f;
        m_soundBank = new SoundBank();
        m_soundBank->Load();
        m_postProcess = new PostProcess(m_core);
        ShowLoadingScreen();

        Effect::SetClipPlane(Vec3(0.0f, 1.0f, 0.0f), 100000.0f);
        ShowCast cast;
        cast.sounds = m_soundBank;
        cast.exposure = ExposureControls::Of(m_hdrRenderer);
        cast.images = &m_images;
        Stage(cast, nullptr);
    }
    catch (CoreExc e)
    {
        CoreLog::Info("%s", e.what());
        return 8;
    }
    m_host.keyDown = [window](platform::Key key) { return window->IsKeyDown(key); };
    m_host.blendOverlay = [this](const Overlay& overlay) { BlendOverlay(overlay); };
    m_ready = true;
    return 0;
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
    Texture* texture = Texture::Get("loading.png", true);
    m_core->m_device->ClearRenderTargetView(m_core->m_currentRenderTargetView, kBackground);
    m_core->m_device->ClearDepthStencilView(m_core->m_currentDepthStencilView, gpu::ClearFlag::Depth, 1.0f, 0);
    // An image the cache could not make leaves the cleared screen.
    if (texture)
    {
        BlendOverlay({texture->m_shaderResourceView, 1.0f});
        Texture::Release(texture);
    }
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
    m_ready = false;
    delete m_hdrRenderer;
    m_hdrRenderer = nullptr;
    if (m_soundBank)
    {
        m_soundBank->Release();
        delete m_soundBank;
        m_soundBank = nullptr;
    }
    if (m_postProcess)
    {
        Effect::Release(m_postProcess->m_effect);
        delete m_postProcess;
        m_postProcess = nullptr;
    }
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
}
