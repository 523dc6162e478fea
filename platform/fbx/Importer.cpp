#include "platform/fbx/Importer.h"

#include "platform/fbx/FileCheck.h"
#include "platform/fbx/Scene.h"
#include "platform/fbx/SceneReader.h"
#include "platform/text/FileText.h"

#include <assimp/Importer.hpp>
#include <assimp/ai_assert.h>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

// The installed Assimp checks its internal assumptions even in release builds and ends the
// process when one fails, which a malformed file can provoke. Defining the handler here
// replaces the library's (the executable's definition takes precedence at dynamic link time);
// throwing makes the read fail with this text instead. This file is always linked with the
// importer, so the replacement cannot be dropped by the linker.
namespace Assimp
{
void aiAssertViolation(const char* failedExpression, const char* file, int line)
{
    char text[512];
    std::snprintf(text, sizeof(text), "Assimp internal assertion failed: %s (%s:%d)", failedExpression, file, line);
    throw std::runtime_error(text);
}
} // namespace Assimp

namespace fbxio
{

namespace
{
// Assimp's FBX reader declares 7.1 to 7.4 and reads the later 7.5 to 7.7 files too (the 7.5
// binary layout with 64-bit record offsets included); no later format is known to it.
constexpr int kOldestVersion = 7100;
constexpr int kNewestVersion = 7700;

struct OptionKey
{
    const char* path;
    const char* key;
};

// The SDK options that have a reader switch; Shape, Gobo and Global_Settings have none. Of
// these the installed reader honours Material and Link (weights); it reads textures and
// animations whatever their switches say (measured with Assimp 5.2.5).
const OptionKey kOptions[] = {
    {"Import|AdvOptGrp|FileFormat|Fbx|Material", AI_CONFIG_IMPORT_FBX_READ_MATERIALS},
    {"Import|AdvOptGrp|FileFormat|Fbx|Texture", AI_CONFIG_IMPORT_FBX_READ_TEXTURES},
    {"Import|AdvOptGrp|FileFormat|Fbx|Link", AI_CONFIG_IMPORT_FBX_READ_WEIGHTS},
    {"Import|AdvOptGrp|FileFormat|Fbx|Animation", AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS},
};

std::string StripStackPrefix(const std::string& name)
{
    static const std::string prefix = "AnimStack::";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}
} // namespace

struct Importer::Impl
{
    Assimp::Importer reader;
    const aiScene* source = nullptr;
    // The file as read by Initialize, kept so that Import can read it again when an option
    // changed after the first read.
    std::vector<char> bytes;
    bool optionsChanged = false;
    FileCheck check;
    std::string readError;
    std::string error;
    int errorCode = kNoError;

    Impl()
    {
        // Pivots stay separate helper nodes (folded by the scene reader), curves of one key
        // stay, every geometry layer is read; cameras and lights are not needed.
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES, false);
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, true);
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
        reader.SetPropertyBool(AI_CONFIG_IMPORT_FBX_STRICT_MODE, false);
        reader.SetPropertyBool(AI_CONFIG_FBX_USE_SKELETON_BONE_CONTAINER, false);
        reader.SetPropertyBool(AI_CONFIG_FBX_CONVERT_TO_M, false);
    }

    void Fail(int code, const std::string& text)
    {
        errorCode = code;
        error = text;
    }

    void Reset()
    {
        reader.FreeScene();
        source = nullptr;
        bytes.clear();
        optionsChanged = false;
        check = FileCheck();
        readError.clear();
        error.clear();
        errorCode = kNoError;
    }

    // Checks the file in `bytes` and reads it.
    bool Read()
    {
        // An ASCII file saved with a byte-order mark: neither the check nor Assimp's tokeniser
        // looks past the mark for the text behind it.
        bytes.erase(bytes.begin(), bytes.begin() + platform::ByteOrderMarkLength(bytes.data(), bytes.size()));
        check = CheckFile(bytes.data(), bytes.size());
        if (!check.isFbx)
        {
            Fail(kImportFailed, "Unrecognised file format: " + check.error);
            return false;
        }
        if (check.version != 0 && check.version < kOldestVersion)
        {
            Fail(kVersionTooOld, "FBX-DOM unsupported, old format version, supported are only FBX 2011, FBX 2012 and "
                                 "FBX 2013");
            return false;
        }
        if (check.version > kNewestVersion)
        {
            Fail(kVersionTooNew, "File version is not supported yet");
            return false;
        }
        if (!check.error.empty())
        {
            Fail(kCorruptFile, "Corrupt file: " + check.error);
            return false;
        }
        ReadSource();
        return true;
    }

    // The Assimp read of the checked file with the current options; a failure is kept for
    // Import to report.
    void ReadSource()
    {
        reader.FreeScene();
        source = nullptr;
        readError.clear();
        optionsChanged = false;
        try
        {
            source = reader.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
        }
        catch (const std::exception& e)
        {
            source = nullptr;
            readError = e.what();
        }
        if (!source && readError.empty())
            readError = reader.GetErrorString();
        if (!source && readError.empty())
            readError = "the file could not be read";
    }
};

Importer::Importer() : m_impl(std::make_unique<Impl>()) {}

Importer::~Importer() = default;

Version Importer::GetSdkVersion()
{
    return {kNewestVersion / 1000, kNewestVersion % 1000 / 100, kNewestVersion % 100};
}

bool Importer::Initialize(const std::string& fileName)
{
    m_impl->Reset();
    // Only a regular file is a scene: opening a named pipe would wait for a writer for good, and
    // a folder opens but does not read.
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        m_impl->Fail(kFileNotReadable, "Unable to open file \"" + fileName + "\".");
        return false;
    }
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
    {
        m_impl->Fail(kFileNotReadable, "Unable to open file \"" + fileName + "\".");
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxFileBytes)
    {
        m_impl->Fail(kFileNotReadable, "File \"" + fileName + "\" is not a readable file of at most 1 GiB.");
        return false;
    }
    std::vector<char>& bytes = m_impl->bytes;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(bytes.data(), size))
    {
        m_impl->Fail(kFileNotReadable, "Unable to read file \"" + fileName + "\".");
        return false;
    }
    return m_impl->Read();
}

bool Importer::InitializeFromMemory(const char* data, size_t size)
{
    m_impl->Reset();
    m_impl->bytes.assign(data, data + size);
    return m_impl->Read();
}

Version Importer::GetFileVersion() const
{
    const int v = m_impl->check.version;
    return {v / 1000, v % 1000 / 100, v % 100};
}

bool Importer::IsFbx() const
{
    return m_impl->check.isFbx;
}

int Importer::GetTakeCount() const
{
    return m_impl->source ? static_cast<int>(m_impl->source->mNumAnimations) : 0;
}

std::string Importer::GetCurrentTakeName() const
{
    // The file's current take is not kept by the reader; the first take stands for it.
    return GetTakeCount() > 0 ? GetTakeInfo(0).name : std::string();
}

TakeInfo Importer::GetTakeInfo(int index) const
{
    TakeInfo info;
    if (index < 0 || index >= GetTakeCount())
        return info;
    info.name = StripStackPrefix(m_impl->source->mAnimations[index]->mName.C_Str());
    info.importName = info.name;
    return info;
}

void Importer::SetOption(const std::string& path, bool value)
{
    // Every switch is on unless set otherwise.
    for (const OptionKey& option : kOptions)
        if (path == option.path && m_impl->reader.GetPropertyBool(option.key, true) != value)
        {
            m_impl->reader.SetPropertyBool(option.key, value);
            m_impl->optionsChanged = true;
        }
}

bool Importer::Import(Scene* scene)
{
    scene->Clear();
    // Initialize has read the file already (its takes are reported before the options are
    // set); an option that changed since must still decide what the import holds.
    if (m_impl->optionsChanged && m_impl->source)
        m_impl->ReadSource();
    if (!m_impl->source)
    {
        m_impl->Fail(kImportFailed, m_impl->readError.empty() ? "no file was read" : m_impl->readError);
        return false;
    }
    std::string error;
    bool ok = false;
    try
    {
        ok = ReadScene(*m_impl->source, scene, &error);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    if (!ok)
    {
        scene->Clear();
        m_impl->Fail(kImportFailed, error);
    }
    m_impl->reader.FreeScene();
    m_impl->source = nullptr;
    m_impl->bytes.clear();
    m_impl->bytes.shrink_to_fit();
    return ok;
}

const std::string& Importer::GetLastErrorString() const
{
    return m_impl->error;
}

int Importer::GetLastErrorCode() const
{
    return m_impl->errorCode;
}

} // namespace fbxio
