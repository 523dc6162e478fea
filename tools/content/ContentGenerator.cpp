/*
 * Lists the data-tree files as named jobs and runs a chosen subset of them in parallel. Jobs
 * builds each job as a name (the relative path it writes) and a closure that takes the root
 * folder. Run first creates the folders, then splits the filter on commas and keeps the jobs whose
 * name contains any part. It runs the kept jobs through Parallel::For. Failures are reported on
 * stderr under a mutex and folded into an atomic flag, which becomes the result.
 */
#include "tools/content/ContentGenerator.h"

#include "demo/MusicTracks.h"
#include "tools/content/AudioFile.h"
#include "tools/content/CandleFlame.h"
#include "tools/content/CtHead.h"
#include "tools/content/EmberBed.h"
#include "tools/content/Music.h"
#include "tools/content/NightSky.h"
#include "tools/content/OceanWaves.h"
#include "tools/content/Parallel.h"
#include "tools/content/SoundEffects.h"
#include "tools/content/TextCards.h"
#include "tools/content/TransferTables.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace
{

// Run creates every folder listed here before any job starts. The jobs write into these folders.
const char* const Folders[] = {"bin",   "textures",           "textures/waveanim", "textures/flame",
                               "audio", "transfer-functions", "volume-models",     "spherecache"};

std::string Textures(const std::string& root)
{
    return root + "/textures";
}

// Truncates any earlier file. The result is the stream state after the write; the file is closed
// when out leaves scope.
bool WriteConfig(const std::string& root)
{
    std::ofstream out(root + "/bin/config.txt", std::ios::trunc);
    out << "1280 720 0\n";
    return bool(out);
}

} // namespace

std::vector<ContentGenerator::Job> ContentGenerator::Jobs()
{
    std::vector<Job> jobs;
    // Appends to the jobs vector captured by reference, so the order of the add calls is the order
    // Jobs returns.
    auto add = [&](std::string name, std::function<bool(const std::string&)> run) {
        jobs.push_back({std::move(name), std::move(run)});
    };
    // Captures the file, the generator and the type by value. The sound is synthesised only when
    // the job runs, on whatever thread takes it.
    auto sound = [&](const char* file, Sound (*make)(), AudioFile::Type type) {
        add(std::string("audio/") + file,
            [file, make, type](const std::string& r) { return AudioFile::Write(r + "/audio/" + file, make(), type); });
    };
    sound(MusicTracks::kSecond, Music::AdventureTrack, AudioFile::Type::Mp3);
    sound(MusicTracks::kFirst, Music::SeaTrack, AudioFile::Type::Mp3);
    add("volume-models/cthead128x128x128.dat",
        [](const std::string& r) { return CtHead::Write(r + "/volume-models"); });
    sound("DeepEvilLaugh.wav", SoundEffects::EvilLaugh, AudioFile::Type::Wav);
    sound("ocean.aiff", SoundEffects::Ocean, AudioFile::Type::Aiff);
    sound("ghostship.wav", SoundEffects::GhostShip, AudioFile::Type::Wav);
    sound("thunder.wav", SoundEffects::Thunder, AudioFile::Type::Wav);
    sound("fire.wav", SoundEffects::Fire, AudioFile::Type::Wav);
    sound("water.wav", SoundEffects::Water, AudioFile::Type::Wav);
    sound("explosion_2.wav", SoundEffects::Explosion, AudioFile::Type::Wav);
    sound("knock.wav", SoundEffects::Knock, AudioFile::Type::Wav);
    sound("burning.wav", SoundEffects::Burning, AudioFile::Type::Wav);
    sound("pixielaugh.wav", SoundEffects::PixieLaugh, AudioFile::Type::Wav);
    // One job per face, named night1.png, night2.png and so on. The face index is captured by
    // value so each closure keeps its own.
    for (int face = 0; face < NightSky::FaceCount; ++face)
        add("textures/night" + std::to_string(face + 1) + ".png",
            [face](const std::string& r) { return NightSky::WriteFace(Textures(r), face); });
    // Job names are what the filter matches, so the filter "flame" selects only textures/flame
    // here.
    add("textures/waveanim", [](const std::string& r) { return OceanWaves::WriteFrames(Textures(r)); });
    add("textures/flame", [](const std::string& r) { return CandleFlame::WriteFrames(Textures(r)); });
    add("textures/FireBase.bmp", [](const std::string& r) { return EmberBed::Write(Textures(r)); });
    add("textures/vesk.png", [](const std::string& r) { return TextCards::WriteTitle(Textures(r)); });
    add("textures/loading.png", [](const std::string& r) { return TextCards::WriteLoading(Textures(r)); });
    add("textures/fin.png", [](const std::string& r) { return TextCards::WriteFin(Textures(r)); });
    add("textures/adventure.png", [](const std::string& r) { return TextCards::WriteSubtitle(Textures(r)); });
    add("textures/programmer1.png", [](const std::string& r) {
        return TextCards::WriteCredit(Textures(r), "programmer1.png", "code", "Mara Lindqvist", true);
    });
    add("textures/programmer2.png", [](const std::string& r) {
        return TextCards::WriteCredit(Textures(r), "programmer2.png", "code", "Tomás Ferreira", false);
    });
    add("textures/artist.png", [](const std::string& r) {
        return TextCards::WriteCredit(Textures(r), "artist.png", "art", "Ines Okafor", false);
    });
    add("transfer-functions/fire.btf",
        [](const std::string& r) { return TransferTables::WriteFire(r + "/transfer-functions"); });
    add("transfer-functions/zuv_cthead_skull.btf",
        [](const std::string& r) { return TransferTables::WriteSkull(r + "/transfer-functions"); });
    // WriteConfig already takes the root and returns bool, so it is used as the job directly.
    add("bin/config.txt", WriteConfig);
    return jobs;
}

bool ContentGenerator::MakeFolders(const std::string& root)
{
    std::error_code error;
    for (const char* folder : Folders)
    {
        // create_directories succeeds for folders that already exist, so reruns work. The
        // error_code overload reports instead of throwing, and the first failure ends the loop.
        std::filesystem::create_directories(std::filesystem::path(root) / folder, error);
        if (error)
        {
            fprintf(stderr, "vesk_content: cannot create %s/%s: %s\n", root.c_str(), folder, error.message().c_str());
            return false;
        }
    }
    return true;
}

bool ContentGenerator::Run(const std::string& root, unsigned threads, const std::string& filter)
{
    if (!MakeFolders(root))
        return false;
    std::vector<std::string> parts;
    // Clamping npos to size ends the last part at the end of the string, and empty parts are
    // skipped. For example, "flame,,audio" gives "flame" (from 0, comma 5), then nothing (comma
    // 6), then "audio" (comma 12), and then from = 13 ends the loop. An empty filter gives no
    // parts.
    for (size_t from = 0; from <= filter.size();)
    {
        const size_t comma = std::min(filter.find(',', from), filter.size());
        if (comma > from)
            parts.push_back(filter.substr(from, comma - from));
        from = comma + 1;
    }
    std::vector<Job> jobs;
    for (Job& job : Jobs())
    {
        // Substring match: "audio" selects every audio job, and a job that matches several parts
        // is still kept once.
        const bool wanted = parts.empty() || std::any_of(parts.begin(), parts.end(), [&](const std::string& p) {
                                return job.name.find(p) != std::string::npos;
                            });
        if (wanted)
            jobs.push_back(std::move(job));
    }

    // The flag is atomic because jobs on different threads may clear it. The mutex serialises the
    // failure messages.
    std::atomic<bool> ok{true};
    std::mutex reportMutex;
    Parallel::For(
        int(jobs.size()),
        [&](int i) {
            // A failing job is reported and recorded, but the other indices still run their jobs.
            if (!jobs[size_t(i)].run(root))
            {
                std::lock_guard<std::mutex> lock(reportMutex);
                fprintf(stderr, "vesk_content: could not write %s\n", jobs[size_t(i)].name.c_str());
                ok = false;
            }
        },
        threads);
    // Reads the atomic flag into the bool result.
    return ok;
}
