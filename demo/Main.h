// The director: builds the show, runs each frame and tears the show down again. The shell
// creates one, stores it in Main::Instance and releases it at the end. Set-up and teardown
// live in MainSetUp.cpp, the frame's work in MainFrame.cpp.
#pragma once

#include "core/ICoreBase.h"
#include "core/math/CoreCamera.h"
#include "core/math/Matrix.h"
#include "core/texture/Texture.h"
#include "demo/Overlay.h"
#include "demo/Script.h"
#include "demo/ShowTimelines.h"
#include "demo/TextureCacheImages.h"
#include "platform/gpu/Ref.h"
#include "platform/window/Window.h"

#include <functional>
#include <string>
#include <vector>

class ActivatableModel;
class CandleFlameRenderer;
class Core;
class EnvironmentMap;
class FireSimulationModel;
class FluidSimulationModel;
class HDRRenderer;
class Model;
class PostProcess;
class SceneGraph;
class SceneGraphLoader;
class ShadowMap;
class SHLighting;
class SoundBank;
class VolumeModel;
class VolumeRenderer;
struct CameraKey;

class Main : public ICoreBase
{
public:
    static Main* Instance;

    // The phases of the show, each with its timeline and view camera.
    enum Phase
    {
        PhaseOutdoor = 0,
        PhaseIndoor = 1
    };

    // What a frame needs from the window: the key state and the blending of one overlay image
    // over the back buffer. Set-up binds them to the window and the post-processing; a run
    // without a window binds its own.
    struct Host
    {
        std::function<bool(platform::Key)> keyDown;
        std::function<void(const Overlay&)> blendOverlay;
    };

    Main() = default;

    // Set-up: 0 on success, the device's code when it cannot be created, 8 for any other
    // failure (the teardown then frees what was built). When the device ran out of memory, the
    // last entry logged says so with the client size ("Out of memory for the 16384 x 16384
    // render targets (client size from config.txt)").
    int Init(platform::Window* window, bool fullscreen);
    // Where the client size came from, as the shell words it ("from config.txt"), for the
    // message of a set-up that runs out of memory at that size; empty when no one said.
    static std::string ClientSizeOrigin;
    // Draws and presents the loading image once. The image stays held until the first update:
    // the outdoor timeline's overlay of the same file, fetched there, then finds it in the
    // texture cache instead of decoding it and generating its mips again.
    void ShowLoadingScreen();

    // One frame; false when the show is over.
    bool Frame(float dt, float totalTime, bool windowActive);
    void Update(float dt, float totalTime);
    // The frame's scene through the HDR pipeline into the back buffer.
    void Render(float dt, float totalTime);
    // Whether Render has what it needs (the back buffer's view and the HDR targets).
    bool CanRender() const;
    // Whether Render's tone map will write every pixel of the back buffer.
    bool ToneMapCoversBackBuffer() const;
    // Blends the queued overlays over the back buffer in queue order, then empties the queue.
    void DrawOverlays();
    // New client size of the window; 0 on success. Ignored before set-up has finished and for
    // an empty size.
    int Resize(int width, int height);

    // The ship's roll and the skull's bob of the outdoor phase.
    void AnimateShip(float dt, float totalTime);
    void AnimateSkull(float dt, float totalTime);
    // A sine of the given period and amplitude (degrees) in radians, measured from
    // *periodStart, which moves to time once a whole period has passed.
    static float Oscillate(float time, float* periodStart, float period, float amplitudeDegrees);

    // Of a model, the switchable part that the treasure step hides: set for a plain static model
    // whose first material receives spherical-harmonics lighting, null for any other model.
    using HiddenPart = std::function<ActivatableModel*(Model*)>;
    // Hides, children before their parent, every model of the trees whose hidden part is set,
    // and appends to script an entry that shows it again at time.
    static void HideModelsUntil(const std::vector<Model*>& models, float time, Script& script,
                                const HiddenPart& hiddenPart);
    // The hidden part of the show's treasure: a model whose dynamic type is exactly StaticModel
    // (a skinned or any other derived model does not count) and whose first material receives
    // spherical-harmonics lighting. A model without materials receives nothing.
    static ActivatableModel* SHReceiverPart(Model* model);

    // Appends the keys of a camera key file to out (see CameraKey::LoadFile).
    static void LoadCameraPath(const char* path, std::vector<CameraKey>& out);
    void CreateOutdoorScript();
    void CreateIndoorScript();

    // Hands the timelines their cast (the director points it at its own cameras and overlay
    // list), builds both timelines and takes ship as the model that rolls (may be null). Set-up
    // does this with the show's objects; a run without a window with its own.
    void Stage(ShowCast cast, Model* ship);
    void SetHost(Host host) { m_host = std::move(host); }
    const Host& GetHost() const { return m_host; }

    int GetPhase() const { return m_phase; }
    const Script& GetOutdoorScript() const { return m_outdoorScript; }
    const Script& GetIndoorScript() const { return m_indoorScript; }
    const CoreCamera& GetOutdoorViewCamera() const { return m_outdoorViewCamera; }
    const CoreCamera& GetIndoorViewCamera() const { return m_indoorViewCamera; }
    const CoreCamera& GetIndoorLightCamera() const { return m_indoorLightCamera; }
    SceneGraph* GetIndoorGraph() const { return m_indoorGraph; }
    SceneGraph* GetOutdoorGraph() const { return m_outdoorGraph; }
    const HDRRenderer* GetHdrRenderer() const { return m_hdrRenderer; }

protected:
    void Destroy() override;

private:
    void SetUpCameras(float aspect);
    // Loads the three scene files; false (logged) when a graph is missing or the island has no
    // model to hold the water.
    bool LoadScenes();
    void SetUpLights();
    // The water in the island's first model (its basin), voxelised from it, and the cube map of
    // the cave it reflects, rendered once.
    void SetUpWater();
    void SetUpFire();
    void SetUpSkull();
    // The sea and the night sky of the outdoor scene; false (logged) when either cannot be made.
    bool SetUpOceanAndSky();
    void ReleaseScenes();
    void BlendOverlay(const Overlay& overlay);
    void Present();

    platform::Window* m_window = nullptr;
    bool m_fullscreen = false;
    bool m_ready = false;
    Host m_host;
    Core* m_core = nullptr;
    CoreCamera m_indoorViewCamera;
    CoreCamera m_outdoorViewCamera;
    CoreCamera m_outdoorLightCamera;
    CoreCamera m_indoorLightCamera;
    PostProcess* m_postProcess = nullptr;
    SceneGraph* m_outdoorGraph = nullptr;
    SceneGraph* m_indoorGraph = nullptr;
    SceneGraphLoader* m_sceneLoader = nullptr;
    SHLighting* m_shLighting = nullptr;
    CandleFlameRenderer* m_flameRenderer = nullptr;
    ShadowMap* m_outdoorShadowMap = nullptr;
    ShadowMap* m_indoorShadowMap = nullptr;
    VolumeRenderer* m_volumeRenderer = nullptr;
    EnvironmentMap* m_environmentMap = nullptr;
    // Owned by their scene graphs.
    FluidSimulationModel* m_water = nullptr;
    FireSimulationModel* m_fire = nullptr;
    VolumeModel* m_skull = nullptr;
    int m_phase = PhaseOutdoor;
    // The ship, its local matrix before any roll, the roll periods' starts and the angles.
    Model* m_ship = nullptr;
    Matrix m_shipBase = Matrix::Identity();
    float m_rollXStart = 0.0f;
    float m_rollZStart = 0.0f;
    float m_rollX = 0.0f;
    float m_rollZ = 0.0f;
    // The skull bobs about its base height.
    float m_skullBaseHeight = 1032.0f;
    float m_skullPeriodStart = 0.0f;
    HDRRenderer* m_hdrRenderer = nullptr;
    SoundBank* m_soundBank = nullptr;
    TextureCacheImages m_images;
    ShowCast m_cast;
    Script m_indoorScript;
    Script m_outdoorScript;
    OverlayList m_overlays;
    gpu::Ref<Texture> m_loadingImage; // until the first update
};
