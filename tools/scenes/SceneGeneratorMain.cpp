// Generates the show's scene files, camera key files and scene textures:
//   vesk_scene_generator <show folder> [--preview <folder>]
// With --preview it also renders contact sheets of the flights' views into the folder.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/scenes/ScenePreview.h"
#include "tools/scenes/ShowScenes.h"

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--preview") == 0))
    {
        std::fprintf(stderr, "usage: %s <show folder> [--preview <folder>]\n", argv[0]);
        return 2;
    }
    try
    {
        const auto start = std::chrono::steady_clock::now();
        scenes::WriteShowScenes(argv[1]);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("scenes written to %s in %.2f s\n", argv[1], seconds);
        if (argc == 4)
            scenes::ScenePreview::RenderFlights(argv[3]);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "scene generation failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
