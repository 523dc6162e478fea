// The content of the show: the outdoor timeline (the ship on the night sea, credits and title,
// lightning with thunder, the skull) and the indoor one (the fire put out, the light turning,
// the water, the treasure appearing, sounds at the treasure, the last card). Each builder reads
// its camera key file, points its phase's view camera at the first key and appends its
// entries in a fixed order; a key file whose path runs far past the timeline's last entry (its
// phase lasts as long) is named in the log.
#pragma once

#include "demo/Overlay.h"
#include "demo/ScriptEntryHDRExposure.h"
#include "demo/ScriptEntryLight.h"
#include "demo/ScriptEntryVolume.h"

#include <functional>
#include <string>

class ActivatableModel;
class CoreCamera;
class OverlayImages;
class Script;
class SoundBank;

// Everything the timelines act on, as the director's set-up hands it over (tests hand fakes).
struct ShowCast
{
    SoundBank* sounds = nullptr;
    ExposureControls exposure;
    CoreCamera* outdoorViewCamera = nullptr;
    CoreCamera* indoorViewCamera = nullptr;
    CoreCamera* indoorLightCamera = nullptr;
    SceneLights indoorLights;
    ActivatableModel* fire = nullptr;
    ActivatableModel* water = nullptr;
    VolumeControls skull;
    OverlayList* overlays = nullptr;
    OverlayImages* images = nullptr;
    std::string outdoorKeyFile = "..\\script\\CamOutdoor.txt";
    std::string indoorKeyFile = "..\\script\\CamIndoor.txt";
    // Hides the indoor models that appear later and appends the entries that show them again
    // to the timeline it is given; run in the middle of the indoor timeline's entries.
    std::function<void(Script&)> hideIndoorModels;
};

class ShowTimelines
{
public:
    // When the hidden indoor models appear.
    static constexpr float kTreasureTime = 90.0f;

    static void CreateOutdoor(Script& script, const ShowCast& cast);
    static void CreateIndoor(Script& script, const ShowCast& cast);
};
