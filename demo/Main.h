// The director: builds the show, runs each frame and tears the show down again. The shell
// creates one, stores it in Main::Instance and releases it at the end.
#pragma once

#include "core/ICoreBase.h"

#include <vector>

class Core;
class HDRRenderer;
struct CameraKey;

namespace platform
{
class Window;
}

class Main : public ICoreBase
{
public:
    static Main* Instance;

    Main() = default;

    // Set-up: 0 on success, a nonzero code when the show cannot be built.
    int Init(platform::Window* window, bool fullscreen);

    // One frame; false when the show is over.
    bool Frame(float dt, float totalTime, bool windowActive);

    // New client size of the window; 0 on success.
    int Resize(int width, int height);

    // Appends the keys of a camera key file to out (see CameraKey::LoadFile).
    static void LoadCameraPath(const char* path, std::vector<CameraKey>& out);

    // The frame's scene through the HDR pipeline into the back buffer.
    void Render(float dt, float totalTime);

protected:
    void Destroy() override;

private:
    platform::Window* m_window = nullptr;
    bool m_fullscreen = false;
    Core* m_core = nullptr;
    HDRRenderer* m_hdrRenderer = nullptr;
};
