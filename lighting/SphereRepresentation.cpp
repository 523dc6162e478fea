/*
 * Builds sphere sets for a mesh and keeps them in cache files. Create checks its input, runs the
 * fit in its required order and copies the current set's spheres. SerializeCache and ReadCache
 * share one little-endian layout: two 32-bit integers (sphere count, subdivisions), then four
 * 32-bit floats per sphere (centre, radius). WriteCache writes it through a temporary file. The
 * spheres stay in mesh coordinates, and GetWorldSphere and DrawDebug place them through a
 * SpherePlacement.
 */
#include "lighting/SphereRepresentation.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataPath.h"
#include "core/math/CoreMath.h"
#include "core/math/Random.h"
#include "lighting/DebugModels.h"
#include "lighting/SphereFit.h"
#include "lighting/WorkerPool.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <unistd.h>

const char* const SphereRepresentation::CacheFolder = "..\\spherecache\\fit2\\";

namespace
{
// The header is the count and the subdivision value, 4 bytes each; each sphere is x, y, z and
// radius, 4 bytes each.
constexpr size_t HeaderBytes = 8;
constexpr size_t SphereBytes = 16;

// Writes the least significant byte first whatever the host's byte order, and GetUint32 reads it
// back the same way.
void PutInt32(std::string& out, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Stores the float's bit pattern unchanged; GetFloat reverses this.
void PutFloat(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt32(out, static_cast<int32_t>(bits));
}

uint32_t GetUint32(const unsigned char* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

float GetFloat(const unsigned char* in)
{
    const uint32_t bits = GetUint32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace

SphereRepresentation::SphereRepresentation(int count, int maxSubdivs)
    : m_spheres(count, Vec4(0, 0, 0, 0)), m_colors(count), m_count(count), m_maxSubdivs(maxSubdivs)
{
    // Each sphere gets a random debug colour; the channels are drawn in the order blue, green,
    // red, so the same random sequence gives the same colours.
    for (Vec4& color : m_colors)
    {
        const int blue = Random::Next();
        const int green = Random::Next();
        const int red = Random::Next();
        color = Vec4(red / float(Random::Max), green / float(Random::Max), blue / float(Random::Max), 1.0f);
    }
}

SphereRepresentation* SphereRepresentation::Create(const uint32_t* indices, int indexCount, const Vec3* positions,
                                                   int vertexCount, const float box[6], int numSpheres, int maxSubdivs,
                                                   unsigned threadCount)
{
    CoreLog::Info("Creating SphereRepresentation for model....");
    if (!WedgeTable)
        throw CoreExc("Not initialized!");
    if (numSpheres < 1 || maxSubdivs < 1 || indexCount < 0)
        throw CoreExc("Sphere set parameters out of range.");
    // Only whole triangles are checked; with indexCount 7, for example, the first 6 indices,
    // matching the indexCount / 3 triangles the fit reads.
    for (int i = 0; i < indexCount - indexCount % 3; ++i)
        if (indices[i] >= static_cast<uint32_t>(vertexCount))
            throw CoreExc("Sphere set mesh has a vertex index out of range.");

    // The pool and the fit live only for this call, and the fit needs BuildNodes, Seed and
    // Optimize in exactly this order.
    WorkerPool pool(threadCount);
    SphereFit fit(indices, indexCount, positions, vertexCount, pool);
    fit.BuildNodes(box, maxSubdivs);
    fit.Seed(numSpheres);
    fit.Optimize(0);

    // The caller owns the returned object.
    SphereRepresentation* result = new SphereRepresentation(numSpheres, maxSubdivs);
    // Optimize may have switched to set 1 after a teleport, so the spheres come from whichever set
    // is current.
    const ClusterSet& set = fit.Set(fit.CurrentSet());
    for (int s = 0; s < numSpheres; ++s)
    {
        const Cluster& cluster = set.clusters[s];
        result->m_spheres[s] = Vec4(cluster.centre.x, cluster.centre.y, cluster.centre.z, cluster.radius);
    }
    return result;
}

SphereRepresentation* SphereRepresentation::ReadCache(std::istream& in, int numSpheres, int maxSubdivs)
{
    if (!in.good())
        return nullptr;
    unsigned char header[HeaderBytes];
    if (!in.read(reinterpret_cast<char*>(header), HeaderBytes))
        return nullptr;
    const int32_t count = static_cast<int32_t>(GetUint32(header));
    const int32_t subdivs = static_cast<int32_t>(GetUint32(header + 4));
    // A file made for another sphere count or grid resolution is not used.
    if (count != numSpheres || subdivs != maxSubdivs || count < 0)
        return nullptr;

    // The rest of the stream must be exactly the promised spheres: a file cut short (or grown)
    // is computed anew rather than read with missing spheres.
    const std::streampos start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    // Example: a count of 3 needs exactly 48 bytes after the header.
    if (start < 0 || end < 0 || static_cast<uint64_t>(end - start) != static_cast<uint64_t>(count) * SphereBytes)
    {
        CoreLog::Info("Sphere cache file does not hold %d spheres, computing them anew.", count);
        return nullptr;
    }
    in.seekg(start);
    std::string data(static_cast<size_t>(count) * SphereBytes, '\0');
    if (count > 0 && !in.read(&data[0], static_cast<std::streamsize>(data.size())))
        return nullptr;

    std::vector<Vec4> spheres(count);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (int s = 0; s < count; ++s)
    {
        const unsigned char* p = bytes + s * SphereBytes;
        spheres[s] = Vec4(GetFloat(p), GetFloat(p + 4), GetFloat(p + 8), GetFloat(p + 12));
        const Vec4& v = spheres[s];
        // A fit's spheres lie about its mesh: values far beyond any scene (or not numbers) come
        // from a damaged file, and would overflow the shadow's sums of squares.
        const auto usable = [](float value) {
            return std::fabs(value) <= kMaxFileCoordinate;
        };
        // A NaN fails the fabs comparison and is refused as well, as is a negative radius.
        if (!usable(v.x) || !usable(v.y) || !usable(v.z) || !usable(v.w) || v.w < 0.0f)
        {
            CoreLog::Info(
                "Sphere cache file holds an invalid sphere (sphere %d: centre %g %g %g, radius %g), computing "
                "them anew.",
                s, double(v.x), double(v.y), double(v.z), double(v.w));
            return nullptr;
        }
    }
    // The colours are drawn anew, since the file holds none.
    SphereRepresentation* result = new SphereRepresentation(count, subdivs);
    result->m_spheres = std::move(spheres);
    return result;
}

std::string SphereRepresentation::CacheFileName(const std::string& nodeName)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char ch : nodeName)
    {
        // Every byte outside letters, digits, '.', '_' and '-' becomes % followed by two uppercase
        // hex digits, so "a b/c" becomes "a%20b%2Fc.sph" and distinct node names give distinct
        // files.
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
            ch == '_' || ch == '-')
        {
            name.push_back(static_cast<char>(ch));
        }
        else
        {
            name.push_back('%');
            name.push_back(hex[ch >> 4]);
            name.push_back(hex[ch & 15]);
        }
    }
    // With the extension appended the name is never "." or "..", and it holds no separator.
    return name + ".sph";
}

std::string SphereRepresentation::CachePath(const std::string& folder, const std::string& nodeName)
{
    return (std::filesystem::path(DataPath::Native(folder)) / CacheFileName(nodeName)).string();
}

std::string SphereRepresentation::SerializeCache() const
{
    std::string out;
    out.reserve(HeaderBytes + SphereBytes * m_spheres.size());
    // The count comes from m_count, and ReadCache accepts the file only if exactly that many
    // spheres follow the header.
    PutInt32(out, m_count);
    PutInt32(out, m_maxSubdivs);
    for (const Vec4& sphere : m_spheres)
    {
        PutFloat(out, sphere.x);
        PutFloat(out, sphere.y);
        PutFloat(out, sphere.z);
        PutFloat(out, sphere.w);
    }
    return out;
}

bool SphereRepresentation::WriteCache(const std::string& path, const SphereRepresentation& spheres)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    // The temporary name carries the process id, so processes writing the same cache never share
    // one temporary file.
    const fs::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
    std::error_code error;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    bool written = false;
    // A failed directory creation skips the writing, and the temporary is still removed below.
    if (!error)
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const std::string bytes = spheres.SerializeCache();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checking good() after close covers failures in opening, writing and flushing.
        written = out.good();
    }
    if (written)
    {
        // Only a completely written temporary is renamed onto the target.
        fs::rename(temporary, target, error);
        written = !error;
    }
    if (!written)
    {
        // The error code is passed only so that a failed removal does not throw; its result is not
        // read.
        fs::remove(temporary, error);
        CoreLog::Info("Could not write the sphere cache file %s.", path.c_str());
    }
    return written;
}

void SphereRepresentation::GetWorldSphere(const SpherePlacement& owner, int index, Vec3* centre, float* radius) const
{
    Matrix transform;
    owner.GetSphereTransform(&transform, index);
    const Vec4& sphere = m_spheres[index];
    const Vec3 local(sphere.x, sphere.y, sphere.z);
    // The radius is measured by transforming the point one radius along local x; a transform that
    // scales x by 2 turns radius 1 into 2, whatever it does to y and z.
    const Vec3 edge(sphere.x + sphere.w, sphere.y, sphere.z);
    Vec3 worldEdge;
    Vec3TransformCoord(centre, &local, &transform);
    Vec3TransformCoord(&worldEdge, &edge, &transform);
    const Vec3 d = worldEdge - *centre;
    *radius = Vec3Length(&d);
}

void SphereRepresentation::DrawDebug(const SpherePlacement& owner) const
{
    for (int i = 0; i < m_count; ++i)
    {
        Vec3 centre;
        float radius = 0.0f;
        GetWorldSphere(owner, i, &centre, &radius);
        // The world sphere is computed for every index, but drawn only when GetEffect returns an
        // effect.
        if (DebugModels::GetEffect())
            DebugModels::DrawSphere(centre, radius, m_colors[i]);
    }
}
