// Renders chosen moments of the show into PNG files, so that what a viewer sees can be checked
// by eye: the show runs on its own copy of the built data tree in a window of the given size,
// is advanced in coarse steps to a few seconds before each moment and then at a fixed step
// (so the simulations have warmed up as they do in the show), and the presented frame is written.
//
//   show_frames [--size WxH] [--step S] [--warm S] [--coarse S] [--out DIR] PHASE:SECONDS...
//
// PHASE is "outdoor" or "indoor" and SECONDS a time on that phase's own timeline clock.
#include "tests/demo/ShowDriver.h"
#include "tools/content/Image.h"
#include "tools/content/ImageIO.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct Moment
{
    int phase = Main::PhaseOutdoor;
    float time = 0.0f;
    std::string name;
};

bool ParseMoment(const std::string& text, Moment* moment)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string phase = text.substr(0, colon);
    if (phase == "outdoor")
        moment->phase = Main::PhaseOutdoor;
    else if (phase == "indoor")
        moment->phase = Main::PhaseIndoor;
    else
        return false;
    char* end = nullptr;
    const std::string seconds = text.substr(colon + 1);
    moment->time = std::strtof(seconds.c_str(), &end);
    if (seconds.empty() || *end != '\0' || !(moment->time >= 0.0f))
        return false;
    moment->name = phase + "-" + seconds;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: show_frames [--size WxH] [--step S] [--warm S] [--coarse S] [--out DIR] "
                         "outdoor|indoor:SECONDS...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    int width = 1280, height = 720;
    float step = 0.1f, warm = 6.0f, coarse = 2.0f;
    std::string out = ".";
    std::vector<Moment> moments;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue)
        {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                return Usage();
        }
        else if ((arg == "--step" || arg == "--warm" || arg == "--coarse") && hasValue)
        {
            const float value = std::strtof(argv[++i], nullptr);
            if (!(value > 0.0f) && !(arg == "--warm" && value == 0.0f))
                return Usage();
            (arg == "--step" ? step : arg == "--warm" ? warm : coarse) = value;
        }
        else if (arg == "--out" && hasValue)
            out = argv[++i];
        else
        {
            Moment moment;
            if (!ParseMoment(arg, &moment))
                return Usage();
            moments.push_back(moment);
        }
    }
    if (moments.empty())
        return Usage();
    std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) {
        return a.phase != b.phase ? a.phase < b.phase : a.time < b.time;
    });
    // The driver runs from the tree's bin folder: the output folder is made absolute first.
    std::filesystem::create_directories(out);
    const std::filesystem::path folder = std::filesystem::absolute(out);

    if (!ShowTree::Available())
    {
        std::fprintf(stderr, "show_frames: the show's data tree is not built\n");
        return 1;
    }
    ShowDriver show(width, height);
    std::string error;
    if (!show.Start(&error))
    {
        std::fprintf(stderr, "show_frames: %s\n", error.c_str());
        return 1;
    }
    for (const Moment& moment : moments)
    {
        if (!show.AdvanceTo(moment.phase, moment.time, coarse, warm, step))
        {
            std::fprintf(stderr, "show_frames: the show ended before %s\n", moment.name.c_str());
            return 1;
        }
        Image image;
        const std::vector<uint8_t> bytes = show.BackBuffer(&image.width, &image.height);
        image.channels = 4;
        image.pixels = bytes;
        for (size_t i = 3; i < image.pixels.size(); i += 4)
            image.pixels[i] = 255; // the window shows no alpha
        const std::string path = (folder / (moment.name + ".png")).string();
        if (image.pixels.size() != size_t(image.width) * image.height * 4 || !ImageIO::WritePng(path, image))
        {
            std::fprintf(stderr, "show_frames: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (show time %.2f s)\n", path.c_str(), show.Total());
    }
    return 0;
}
