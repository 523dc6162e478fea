// Shared set-up of the engine benchmarks: one window and Core for the whole benchmark binary,
// made the engine's instance and the effect registry's core, with effects read from the
// source tree's shader folder. Log lines go to stderr. When no device can be made, the reason
// is printed and core stays null, so each benchmark can skip itself.
#pragma once

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/effect/Effect.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace benchtest
{
// The including target defines VESK_SOURCE_DIR as the project's source folder.
struct BenchmarkCore
{
    std::unique_ptr<platform::Window> window;
    Core* core = nullptr;

    BenchmarkCore(uint32_t width, uint32_t height)
    {
        CoreLog::SetSink([](const char* text, size_t length) { std::fwrite(text, 1, length, stderr); });
        std::string error;
        window = platform::Window::Create("Vesk", width, height, false, &error);
        if (!window || Core::Create(window.get(), true, &core) != 0)
        {
            std::fprintf(stderr, "no device: %s\n", error.c_str());
            core = nullptr;
            return;
        }
        Core::Instance = core;
        Effect::EngineCore = core;
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
    }
};
} // namespace benchtest
