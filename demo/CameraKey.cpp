#include "demo/CameraKey.h"

#include "core/CoreLog.h"
#include "core/DataPath.h"

#include <fstream>
#include <locale>

void CameraKey::LoadFile(const char* path, std::vector<CameraKey>& out)
{
    CoreLog::Info("Loading camera positions from file: %s", path);
    std::ifstream in(DataPath::Native(path));
    if (!in.is_open())
    {
        CoreLog::Info("Error opening camera position file: %s", path);
        return;
    }
    Parse(in, out);
}

void CameraKey::Parse(std::istream& in, std::vector<CameraKey>& out)
{
    in.imbue(std::locale::classic());

    CameraKey key;
    float* const fields[10] = {&key.Time,     &key.Eye.x,    &key.Eye.y,    &key.Eye.z, &key.LookAt.x,
                               &key.LookAt.y, &key.LookAt.z, &key.Up.x,     &key.Up.y,  &key.Up.z};
    while (!in.eof() && !in.fail())
    {
        for (float* field : fields)
        {
            // Read into a temporary: a failed extraction stores 0, and the value must stay.
            float value;
            if (in >> value)
                *field = value;
        }
        out.push_back(key);
    }
}
