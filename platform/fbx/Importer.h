// Opens a scene file the way the FBX SDK's importer does: Initialize checks the file (FBX
// signature, version, a structure walk that bounds every length the reader would trust) and
// reads it, after which the file's version and takes can be reported; Import fills a Scene.
// Failures carry a text and a code (1 version too new, 2 version too old, others below).
// The reader's internal assertions are turned into failed reads instead of ending the process.
#pragma once

#include <memory>
#include <string>

namespace fbxio
{

class Scene;

struct Version
{
    int major = 0, minor = 0, revision = 0;
};

struct TakeInfo
{
    std::string name;
    std::string description;
    std::string importName;
    bool importState = true;
};

enum ErrorCode
{
    kNoError = 0,
    kVersionTooNew = 1, // "File version is not supported yet"
    kVersionTooOld = 2, // "File version is not supported anymore"
    kFileNotReadable = 3,
    kCorruptFile = 4,
    kImportFailed = 5,
};

class Importer
{
public:
    Importer();
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // The newest file version this reader supports: 7.7.0; Initialize refuses later ones.
    static Version GetSdkVersion();
    // Largest scene file taken, in bytes.
    static constexpr size_t kMaxFileBytes = size_t(1) << 30;

    bool Initialize(const std::string& fileName);
    bool InitializeFromMemory(const char* data, size_t size);

    // From the file's header; zeros when there is none. Valid also after a failed Initialize.
    Version GetFileVersion() const;
    bool IsFbx() const;
    int GetTakeCount() const;
    std::string GetCurrentTakeName() const;
    TakeInfo GetTakeInfo(int index) const;

    // Import options by the SDK's option paths ("Import|AdvOptGrp|FileFormat|Fbx|Material", ...),
    // all on at first. Material and Link (skin weights) switch what Import delivers, also when
    // set after Initialize; the others change nothing in this reader.
    void SetOption(const std::string& path, bool value);

    // Fills scene (cleared first) from the file read by Initialize.
    bool Import(Scene* scene);

    const std::string& GetLastErrorString() const;
    int GetLastErrorCode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fbxio
