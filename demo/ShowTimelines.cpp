#include "demo/ShowTimelines.h"

#include "core/CoreLog.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"
#include "demo/CameraKey.h"
#include "demo/Script.h"
#include "demo/ScriptEntryActivatableModelAnimate.h"
#include "demo/ScriptEntryActivatableModelRender.h"
#include "demo/ScriptEntryAudio.h"
#include "demo/ScriptEntryCamera.h"
#include "demo/ScriptEntryTextureBlend.h"
#include "demo/SoundBank.h"

#include <vector>

namespace
{
// Appends the entries of one timeline, named as the show's table names them.
class Builder
{
public:
    Builder(Script& script, const ShowCast& cast) : m_script(script), m_cast(cast) {}

    void Overlay(float start, const char* file, float duration, float fadeIn, float fadeOut)
    {
        Add(new ScriptEntryTextureBlend(start, m_cast.overlays, m_cast.images, file, duration, fadeIn, fadeOut));
    }
    void Song(float start, SoundBank::Sound* sound, ScriptAudioCommand command, float duration, float volume)
    {
        Add(new ScriptEntryAudio(start, sound, command, duration, volume));
    }
    void Sound(float start, SoundBank::Sound* sound, Vec3 position, float volume, int loopCount)
    {
        Add(new ScriptEntryAudio(start, sound, &position, volume, loopCount));
    }
    void Exposure(float start, float target, float duration)
    {
        Add(new ScriptEntryHDRExposure(start, m_cast.exposure, target, duration));
    }
    // A lightning flash: up to 100 over 0.1 s from start, then back to `after` over 0.2 s from
    // `fall`. The fall starts from whatever the rise reached.
    void Flash(float start, float fall, float after)
    {
        Exposure(start, 100.0f, 0.1f);
        Exposure(fall, after, 0.2f);
    }
    void BrightPass(float start, bool on) { Add(new ScriptEntryHDRExposure(start, m_cast.exposure, on)); }
    void Render(float start, ActivatableModel* model, bool on)
    {
        Add(new ScriptEntryActivatableModelRender(start, model, on));
    }
    void Animate(float start, ActivatableModel* model, bool on)
    {
        Add(new ScriptEntryActivatableModelAnimate(start, model, on));
    }
    void Add(ScriptEntry* entry) { m_script.AddEntry(entry); }

private:
    Script& m_script;
    const ShowCast& m_cast;
};

// The keys of a camera key file, with the view camera pointed at the first. Without keys (the
// file is missing or empty) the camera keeps its set-up pose, and the path entry built from
// the empty list finishes at once without moving it.
std::vector<CameraKey> LoadPath(const std::string& file, CoreCamera* viewCamera)
{
    std::vector<CameraKey> keys;
    CameraKey::LoadFile(file.c_str(), keys);
    if (!keys.empty())
        viewCamera->LookAt(keys[0].Eye, keys[0].LookAt, keys[0].Up);
    return keys;
}

// How far a camera path may run past the last entry of its timeline before its file is named.
// The show's own paths end within seconds of it (they carry the camera through the closing
// fades), and a slower ending than that is the author's choice; a minute more is no ending but
// a slip in the file (95000 for 95.000), and as the phase lasts until its path ends, the show
// would hold a moving camera over nothing for all that time without a word.
constexpr float kPathOverrun = 60.0f;

// Names the key file when its path (the entry built from keys) ends far past the rest of the
// timeline. The phase still follows its keys: the file may mean it.
void ReportPathOverrun(const std::string& file, const std::vector<CameraKey>& keys, const ScriptEntryCamera& path,
                       const Script& script)
{
    const float lastEntry = script.GetLastStartTime();
    const float pathEnd = path.GetStartTime() + path.GetEndTime();
    if (keys.empty() || !(pathEnd > lastEntry + kPathOverrun))
        return;
    // The path ends at the first key that reaches its end time: the key to look at in the file.
    size_t key = 0;
    while (key + 1 < keys.size() && keys[key].Time < path.GetEndTime())
        ++key;
    CoreLog::Info("Camera position file %s: key %zu at %g s ends its path at %g s on the timeline, %g s after the "
                  "timeline's last entry (%g s); the phase lasts until then",
                  file.c_str(), key + 1, double(keys[key].Time), double(pathEnd), double(pathEnd - lastEntry),
                  double(lastEntry));
}

const Vec3 kThunderPosition(-100.0f, 500.0f, -100.0f);
const Vec3 kTreasureSpot(-1803.5598f, 53.500675f, 477.79224f);
} // namespace

void ShowTimelines::CreateOutdoor(Script& script, const ShowCast& cast)
{
    const std::vector<CameraKey> keys = LoadPath(cast.outdoorKeyFile, cast.outdoorViewCamera);
    const SoundBank& s = *cast.sounds;
    const VolumeControls& skull = cast.skull;
    Builder b(script, cast);

    // The loading card fades out over the sea; sea, ship and music start.
    b.Overlay(0.0f, "loading.png", 1.0f, 0.0f, 1.0f);
    b.Song(0.0f, s.ocean, ScriptAudioPlay, 5.0f, 0.3f);
    b.Sound(0.0f, s.ghostShip, Vec3(0.0f, 0.0f, 0.0f), 1.0f, -1);
    b.Song(0.0f, s.firstMusicTrack, ScriptAudioPlay, 0.0f, 0.6f);
    b.Exposure(0.0f, 0.0f, 0.0f);
    b.Exposure(1.0f, 0.08f, 5.0f);
    auto* path = new ScriptEntryCamera(5.0f, keys, cast.outdoorViewCamera);
    b.Add(path);
    // Credits and title.
    b.Overlay(10.0f, "programmer2.png", 7.0f, 3.0f, 3.0f);
    b.Overlay(20.0f, "programmer1.png", 7.0f, 3.0f, 3.0f);
    b.Overlay(30.0f, "artist.png", 7.0f, 3.0f, 3.0f);
    b.Overlay(52.0f, "vesk.png", 15.0f, 1.0f, 3.0f);
    // Lightning with thunder.
    b.Flash(52.0f, 52.1f, 0.08f);
    b.Flash(52.5f, 52.6f, 0.08f);
    b.Sound(52.5f, s.thunder, kThunderPosition, 8.0f, 0);
    b.Overlay(60.5f, "adventure.png", 6.5f, 0.2f, 3.0f);
    b.Flash(60.0f, 60.1f, 0.08f);
    b.Flash(60.5f, 60.6f, 0.08f);
    b.Sound(60.2f, s.thunder, kThunderPosition, 8.0f, 0);
    b.Exposure(70.0f, 0.18f, 15.0f);
    // The skull appears, turns and fades away to a laugh.
    b.Add(ScriptEntryVolume::SetRender(85.0f, skull, true));
    b.Add(ScriptEntryVolume::Fade(85.0f, skull, 3.0f, 1.0f));
    b.Add(ScriptEntryVolume::Rotate(85.0f, skull, 8.0f, 1.0f));
    b.Sound(85.5f, s.deepEvilLaugh, Vec3(541.0f, 1032.0f, 5.73f), 4.0f, 0);
    b.Add(ScriptEntryVolume::Fade(89.0f, skull, 3.0f, 0.0f));
    b.Add(ScriptEntryVolume::SetRender(92.5f, skull, false));
    b.Flash(84.5f, 84.6f, 0.18f);
    b.Flash(85.0f, 85.1f, 0.18f);
    b.Sound(84.7f, s.thunder, kThunderPosition, 8.0f, 0);
    // Fade out.
    b.Exposure(100.0f, 0.0f, 5.0f);
    b.Song(100.0f, s.firstMusicTrack, ScriptAudioStop, 5.0f, 0.6f);
    b.Song(100.0f, s.ocean, ScriptAudioStop, 5.0f, 0.3f);
    b.Song(105.0f, s.ghostShip, ScriptAudioStop, 0.0f, 0.15f);
    ReportPathOverrun(cast.outdoorKeyFile, keys, *path, script);
}

void ShowTimelines::CreateIndoor(Script& script, const ShowCast& cast)
{
    const std::vector<CameraKey> keys = LoadPath(cast.indoorKeyFile, cast.indoorViewCamera);
    const SoundBank& s = *cast.sounds;
    Builder b(script, cast);

    // The fire burns in the cave.
    b.Song(0.0f, s.secondMusicTrack, ScriptAudioPlay, 0.0f, 0.6f);
    b.Sound(0.0f, s.fire, Vec3(-152.08719f, -114.02263f, -220.1217f), 0.8f, -1);
    b.BrightPass(0.0f, true);
    b.Exposure(0.0f, 0.0f, 0.0f);
    b.Exposure(1.0f, 0.8f, 5.0f);
    auto* path = new ScriptEntryCamera(0.0f, keys, cast.indoorViewCamera);
    b.Add(path);
    b.Animate(0.0f, cast.fire, true);
    b.Render(0.0f, cast.fire, true);
    // The fire goes out; the light turns towards the water.
    b.Song(52.0f, s.fire, ScriptAudioStop, 0.0f, 0.0f);
    CameraKey lightPose;
    lightPose.Eye = Vec3(-3531.9165f, 804.65356f, -788.21869f);
    lightPose.LookAt = Vec3(-3531.0793f, 804.10681f, -788.19891f);
    lightPose.Up = Vec3(0.0f, 1.0f, 0.0f);
    b.Add(new ScriptEntryCamera(53.5f, &lightPose, 0.02f, cast.indoorLightCamera));
    Vec3 lightDirection(-0.837158f, 0.546692f, -0.019775f);
    Vec3Normalize(&lightDirection, &lightDirection);
    b.Add(new ScriptEntryLight(53.5f, 2.5f, lightDirection, 1, true, cast.indoorLights));
    b.Animate(52.0f, cast.fire, false);
    b.Render(52.0f, cast.fire, false);
    // The water runs.
    b.Render(56.0f, cast.water, true);
    b.Animate(60.0f, cast.water, true);
    b.Sound(59.5f, s.water, Vec3(-2458.3137f, 79.13378f, -828.2749f), 1.0f, -1);

    // The treasure waits, hidden, for the water to stop.
    if (cast.hideIndoorModels)
        cast.hideIndoorModels(script);

    b.Song(kTreasureTime, s.water, ScriptAudioStop, 3.0f, 1.0f);
    b.Render(kTreasureTime, cast.water, false);
    b.Animate(kTreasureTime, cast.water, false);
    // Sounds at the treasure, a knock at the door, and the last card.
    b.Sound(105.0f, s.pixieLaugh, kTreasureSpot, 0.3f, 0);
    b.Sound(114.0f, s.burning, kTreasureSpot, 2.0f, 0);
    b.Sound(119.0f, s.explosion, kTreasureSpot, 8.0f, 0);
    b.Sound(121.5f, s.knock, Vec3(-2136.4636f, 0.0f, 485.94684f), 16.0f, 0);
    b.Exposure(125.0f, 0.0f, 5.0f);
    b.Overlay(125.0f, "fin.png", 10.0f, 1.0f, 4.0f);
    b.Song(125.0f, s.deepEvilLaugh, ScriptAudioPlay, 0.0f, 1.0f);
    b.Song(128.0f, s.secondMusicTrack, ScriptAudioStop, 0.0f, 0.6f);
    b.Song(130.0f, s.deepEvilLaugh, ScriptAudioStop, 5.0f, 1.0f);
    ReportPathOverrun(cast.indoorKeyFile, keys, *path, script);
}
