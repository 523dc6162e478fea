// Shot tables of the two flights and their sampling.
#include "tools/scenes/CameraFlights.h"

#include <cmath>
#include <cstdio>

#include "tools/scenes/HermitePath.h"

namespace scenes
{

namespace
{

// One waypoint of a flight: the time in seconds, where the camera sits and the point it looks at.
struct Shot
{
    double time;
    Vec3d eye;
    Vec3d lookAt;
};

// Seconds of extra keys sampled before the first shot and after the last.
constexpr int kPads = 8;
constexpr int kLastKeyGap = 8;

struct Flight
{
    HermitePath eye, look;
    int firstKey = 0, lastKey = 0;

    // Shots feed both paths in table order, so the tables list them by rising time. The key range
    // pads the shot span on both sides; the outdoor table gives firstKey = 0 - 8 = -8 and lastKey
    // = 88 + 8 = 96.
    Flight(const std::vector<Shot>& shots, const Vec3d& endEye, const Vec3d& endLook)
    {
        for (const Shot& s : shots)
        {
            eye.Add(s.time, s.eye);
            look.Add(s.time, s.lookAt);
        }
        eye.SetEndVelocity(endEye);
        look.SetEndVelocity(endLook);
        // front() and back() need at least one shot; both tables have many.
        firstKey = static_cast<int>(std::floor(shots.front().time)) - kPads;
        lastKey = static_cast<int>(std::ceil(shots.back().time)) + kPads; // the end time is one before
    }

    // Evaluates the eye and look-at paths at the same time t, so a pose can be sampled between the
    // whole-second keys.
    CameraKey Pose(double t) const { return {t, eye.Evaluate(t), look.Evaluate(t)}; }

    // Keys once a second up to the end time, then one last key kLastKeyGap later. The show's fit
    // equals the mean of all keys at the last key's time, so a last key one second after the end
    // time would bend the path in its final second (by 150 units on the outdoor flight); further
    // out, that pull fades before the end time.
    std::vector<CameraKey> Keys() const
    {
        std::vector<CameraKey> keys;
        // Integer t converts to double in Pose. Outdoor gives keys -8 through 95 (104 keys) before
        // the final one.
        for (int t = firstKey; t < lastKey; ++t)
            keys.push_back(Pose(t));
        // lastKey - 1 is the end time. Outdoor puts the final key at 95 + 8 = 103, giving 105 keys
        // in all.
        keys.push_back(Pose(lastKey - 1 + kLastKeyGap));
        return keys;
    }
};

// Built once on first use and shared by Outdoor and OutdoorPose, so both see the same paths.
const Flight& OutdoorFlight()
{
    static const Flight flight(
        {
            {0, {-5200, 420, -6400}, {0, 1700, 0}},
            {13, {-3000, 380, -3600}, {0, 950, 0}},
            {23, {-1700, 320, -1200}, {400, 650, 0}},
            {33, {-2300, 1500, 250}, {700, 550, 0}},
            {42, {1300, 650, 2400}, {0, 850, 0}},
            {47, {2500, 450, 5000}, {-200, 1150, 0}},
            {62, {3300, 600, 6100}, {-200, 1250, 0}},
            {72, {3300, 650, 1000}, {500, 850, 0}},
            {78, {2000, 1000, -1500}, {540, 905, 5}},
            {83, {1350, 960, -1050}, {540, 905, 5}},
            {88, {1200, 1050, -1400}, {450, 1000, 0}},
        },
        {55, 20, -105}, {0, 15, 0});
    return flight;
}

// Consecutive shots with equal positions, such as times 0 and 3, 51 and 53, or 118 and 119, give
// the path the same point at both times. Fractional times add shots between whole seconds, but
// keys still fall on whole seconds.
const Flight& IndoorFlight()
{
    static const Flight flight(
        {
            {0, {-560, 80, -180}, {-68, -10, -24}},         {3, {-560, 80, -180}, {-68, -10, -24}},
            {12, {-420, 60, 220}, {-68, 0, -24}},           {24, {-200, 180, -520}, {-68, -10, -24}},
            {36, {-1000, 240, -560}, {-700, -20, -300}},    {44, {-760, 120, 60}, {-68, 0, -24}},
            {51, {-700, 130, 40}, {-68, 10, -24}},          {53, {-700, 130, 40}, {-68, 10, -24}},
            {56, {-1250, 220, -330}, {-2200, 140, -650}},   {59, {-1900, 220, -560}, {-2390, 110, -750}},
            {63, {-2160, 230, -900}, {-2384, 120, -759}},   {70, {-2330, 380, -1030}, {-2390, 100, -750}},
            {77, {-2680, 350, -880}, {-2390, 110, -750}},   {83, {-2600, 290, -520}, {-2390, 120, -750}},
            {84.25, {-2400, 230, -470}, {-2220, 20, -220}}, {85.5, {-2050, 190, -400}, {-1800, 150, 100}},
            {87, {-1840, 175, -170}, {-1790, 140, 300}},    {88.5, {-1800, 180, 160}, {-1760, 100, 600}},
            {89.5, {-1790, 200, 400}, {-1720, 40, 700}},    {90, {-1790, 200, 400}, {-1720, 40, 700}},
            {97, {-1520, 170, 470}, {-1720, 60, 700}},      {103.5, {-1600, 160, 410}, {-1790, 90, 490}},
            {105, {-1630, 140, 400}, {-1790, 95, 490}},     {110, {-1580, 230, 600}, {-1760, 80, 560}},
            {114, {-1640, 150, 390}, {-1804, 50, 478}},     {118, {-1560, 180, 420}, {-1800, 60, 490}},
            {119, {-1560, 180, 420}, {-1800, 60, 490}},     {120, {-1430, 250, 470}, {-1790, 120, 540}},
            {121, {-1500, 230, 460}, {-1900, 130, 500}},    {122.5, {-1560, 200, 500}, {-2140, 130, 486}},
            {127, {-1760, 180, 488}, {-2140, 120, 486}},
        },
        {-15, 0, 0}, {0, 0, 0});
    return flight;
}

} // namespace

std::vector<CameraKey> CameraFlights::Outdoor()
{
    return OutdoorFlight().Keys();
}

std::vector<CameraKey> CameraFlights::Indoor()
{
    return IndoorFlight().Keys();
}

CameraKey CameraFlights::OutdoorPose(double t)
{
    return OutdoorFlight().Pose(t);
}

CameraKey CameraFlights::IndoorPose(double t)
{
    return IndoorFlight().Pose(t);
}

// Each key becomes one line of time, eye xyz and look-at xyz to three decimals, followed by a
// fixed up vector of 0 1 0.
std::string CameraFlights::Format(const std::vector<CameraKey>& keys)
{
    std::string text;
    char line[256];
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const CameraKey& k = keys[i];
        std::snprintf(line, sizeof(line), "%.3f %.3f %.3f %.3f %.3f %.3f %.3f 0.000 1.000 0.000", k.time, k.eye.x,
                      k.eye.y, k.eye.z, k.lookAt.x, k.lookAt.y, k.lookAt.z);
        // Newlines go only between lines, so there is no trailing newline and an empty key list
        // yields an empty string.
        if (i > 0)
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace scenes
