/*
 * Runs the whole show in this process, from the bin folder of its own copy of the data tree. The
 * constructor optionally empties the sphere cache, remembers the working folder, enters bin and
 * opens the window. Start then creates Main, initialises it on that window and renders a first
 * frame. Frame, AdvanceTo and Clock all dereference m_main, so they need a Start that got past
 * creating Main. The destructor undoes these steps in reverse and returns to the remembered
 * folder.
 */
#include "tests/demo/ShowDriver.h"

#include "core/Core.h"
#include "core/texture/CoreTexture2D.h"
#include "platform/gpu/Device.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <filesystem>

ShowDriver::ShowDriver(int width, int height, bool emptySphereCache) : m_tree("")
{
    if (emptySphereCache)
    {
        // The cache folder sits beside bin inside the tree's copy, so emptying it leaves other
        // trees untouched.
        const std::filesystem::path cache = m_tree.Bin().parent_path() / "spherecache";
        std::filesystem::remove(cache);
        std::filesystem::create_directory(cache);
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd)))
        m_previousFolder = cwd;
    // On failure m_window stays null, so Start fails and reports this message.
    if (::chdir(m_tree.Bin().c_str()) != 0)
    {
        m_windowError = "cannot enter " + m_tree.Bin().string();
        return;
    }
    m_window = platform::Window::Create("Vesk", width, height, false, &m_windowError);
}

ShowDriver::~ShowDriver()
{
    // Main is released before the window it was initialised on is destroyed.
    if (m_main)
        m_main->Release();
    Main::Instance = nullptr;
    m_window.reset();
    if (!m_previousFolder.empty())
        (void)::chdir(m_previousFolder.c_str());
}

bool ShowDriver::Start(std::string* error)
{
    if (!m_window)
    {
        if (error)
            *error = "no window: " + m_windowError;
        return false;
    }
    Main::Instance = m_main = new Main();
    if (m_main->Init(m_window.get(), false) != 0)
    {
        if (error)
            *error = "the show's set-up failed";
        return false;
    }
    // A zero step draws the first frame without moving m_total.
    if (!Frame(0.0f))
    {
        if (error)
            *error = "the show ended at its first frame";
        return false;
    }
    return true;
}

bool ShowDriver::Frame(float dt)
{
    m_total += dt;
    const bool goOn = m_main->Frame(dt, m_total, true);
    glFinish();
    return goOn;
}

float ShowDriver::Clock(int phase) const
{
    return (phase == Main::PhaseOutdoor ? m_main->GetOutdoorScript() : m_main->GetIndoorScript()).GetClock();
}

bool ShowDriver::AdvanceTo(int phase, float time, float coarseStep, float fineSpan, float fineStep)
{
    // Coarse frames first run until the requested phase is current; only then is that phase's
    // clock compared with the target.
    while (m_main->GetPhase() < phase)
        if (!Frame(coarseStep))
            return false;
    // With time 31, fineSpan 0 and both steps 2, and the clock moving by each step, this loop
    // stops at clock 30, since 30 + 2 > 31.
    while (Clock(phase) + coarseStep <= time - fineSpan)
        if (!Frame(coarseStep))
            return false;
    while (Clock(phase) + fineStep <= time)
        if (!Frame(fineStep))
            return false;
    // Continuing that example, a last frame of 1 s lands exactly on 31.
    if (Clock(phase) < time)
        return Frame(time - Clock(phase));
    return true;
}

std::vector<uint8_t> ShowDriver::BackBuffer(int* width, int* height) const
{
    std::vector<uint8_t> bytes;
    const CoreTexture2D* buffer = Core::Instance->m_backBuffer;
    // A failed read returns no bytes, but the sizes are still set.
    if (Core::Instance->m_device->ReadSubresource(buffer->m_texture, 0, &bytes) != gpu::kOk)
        bytes.clear();
    *width = int(buffer->m_width);
    *height = int(buffer->m_height);
    return bytes;
}
