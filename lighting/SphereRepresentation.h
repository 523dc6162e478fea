// A shadow caster's approximation by a few spheres (centre and radius in the mesh's own
// coordinates, plus a debug colour each), fitted to a closed triangle mesh or read back from
// its ".sph" cache file. Also home of the process-wide wedge table the fit's geometry reads.
#pragma once

#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "lighting/SpherePlacement.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class SphereRepresentation
{
public:
    // The process-wide wedge table: WedgeTableRows rows of WedgeTableColumns floats, null when
    // not built. Built once before any scene loads and freed at shutdown.
    static float** WedgeTable;
    static void BuildWedgeTable();
    static void FreeWedgeTable();
    // One table entry (row = angle / 0.01, column = chord / 0.01).
    static float WedgeIntegral(int row, int column);

    // Fits numSpheres spheres to the closed mesh (indexCount / 3 triangles of 32-bit indices
    // into vertexCount positions) inside box (min x, y, z, max x, y, z), on a grid of
    // maxSubdivs cells along the box's longest side. threadCount 0 uses every core; the
    // result does not depend on it. Throws CoreExc when the mesh encloses no grid point, when
    // an index is out of range, or when the wedge table is missing.
    static SphereRepresentation* Create(const uint32_t* indices, int indexCount, const Vec3* positions, int vertexCount,
                                        const float box[6], int numSpheres, int maxSubdivs, unsigned threadCount = 0);

    // Reads a cache file: null when the stream is not good, when the header does not match
    // numSpheres and maxSubdivs, or when the stream does not hold exactly the promised spheres
    // with values within ±kMaxFileCoordinate (NaN is not) and radii of at least 0.
    static SphereRepresentation* ReadCache(std::istream& in, int numSpheres, int maxSubdivs);

    // The folder the show keeps its cache files in, relative to the working directory, written
    // the Windows way like every data path of the show. Its last part names the revision of the
    // fit: files made by an earlier fit hold the same header and layout but other spheres, so a
    // new revision reads and writes a new folder and leaves the old files unread.
    static const char* const CacheFolder;
    // A file name that stays inside the cache folder whatever the node name holds: letters,
    // digits, '.', '_' and '-' are kept, every other byte becomes %XX; ".sph" is appended.
    static std::string CacheFileName(const std::string& nodeName);
    // folder (either separator) joined with CacheFileName(nodeName).
    static std::string CachePath(const std::string& folder, const std::string& nodeName);

    // Writes the cache file for spheres at path: the folder is created when missing, the data
    // go to a temporary file in the same folder that is then renamed over the path. A failure
    // is reported as an information entry and returns false.
    static bool WriteCache(const std::string& path, const SphereRepresentation& spheres);
    // The bytes of the cache file: the two header fields and the spheres, little-endian.
    std::string SerializeCache() const;

    // The spheres' world centres and radii as the owner places them, sphere by sphere.
    void GetWorldSphere(const SpherePlacement& owner, int index, Vec3* centre, float* radius) const;
    // Draws every sphere where the owner places it, in its debug colour, while the debug
    // drawing is loaded.
    void DrawDebug(const SpherePlacement& owner) const;

    int GetCount() const { return m_count; }
    int GetMaxSubdivs() const { return m_maxSubdivs; }
    const Vec4* GetSpheres() const { return m_spheres.data(); }
    Vec4* GetSpheres() { return m_spheres.data(); }
    const Vec4* GetColors() const { return m_colors.data(); }

    // count spheres of zero centre and radius, each with a debug colour drawn from the
    // process-wide generator (three draws: blue, green, red).
    SphereRepresentation(int count, int maxSubdivs);

private:
    std::vector<Vec4> m_spheres;
    std::vector<Vec4> m_colors;
    int32_t m_count;
    int32_t m_maxSubdivs;
};
