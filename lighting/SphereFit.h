// The sphere-set fit behind SphereRepresentation::Create: a grid of points inside the mesh,
// clusters grown over it from evenly spread seeds, each cluster's sphere placed where it
// sticks out of the mesh least, and the worst sphere moved elsewhere while that helps.
// The independent pieces (grid inside-tests, candidate costs, minimiser runs) run on a
// WorkerPool and are combined in a fixed order, so the result is the same for any thread count.
#pragma once

#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "lighting/OutsideVolume.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class WorkerPool;

// A point of the grid inside the mesh, or a surface node at a triangle centre (indices −1).
struct GridNode
{
    Vec3 position;
    int32_t i = -1, j = -1, k = -1;
    std::vector<int> neighbors;  // node indices
    uint8_t visited[2] = {0, 0}; // one flag per cluster set
};

struct Cluster
{
    Vec3 centre;
    float radius = 0.0f;
    std::vector<int> members; // node indices
    float error = 0.0f;       // volume of the cluster's sphere outside the mesh
};

struct ClusterSet
{
    std::vector<int> frontier; // nodes waiting to be assigned, used as a stack
    std::vector<Cluster> clusters;
    float totalError = 0.0f;
};

// The mesh the objective measures against and the cluster whose sphere is being placed.
struct SphereFitContext
{
    const uint32_t* indices = nullptr;
    int indexCount = 0;
    const Vec3* positions = nullptr;
    int vertexCount = 0;
    const TriangleFrame* frames = nullptr; // each triangle's plane and edge planes
    const Cluster* cluster = nullptr;
    int currentSet = 0;
};

// Index of the node nearest to point among the first count nodes (squared distance below 1e8,
// the first of equals), or −1.
int FindNearestNode(const std::vector<GridNode>& nodes, size_t count, const Vec3& point);
// Pushes every neighbour not yet visited in set onto the frontier and flags it; returns
// whether any was pushed.
bool PushUnvisitedNeighbors(std::vector<int>& frontier, const std::vector<int>& neighbors, std::vector<GridNode>& nodes,
                            int set);
// The largest distance from point to a member (0 without members).
float MaxMemberDistance(const std::vector<int>& members, const std::vector<GridNode>& nodes, const Vec3& point);
// 99999999999.0 outside the mesh or on its surface, else the outside volume of the sphere
// around point that reaches every member of the context's cluster.
double SphereObjective(const SphereFitContext& context, const std::vector<GridNode>& nodes, const double* point);
// The first pair (a before b) of members at the largest distance; false when no two members
// lie apart.
bool FindFarthestPair(const std::vector<int>& members, const std::vector<GridNode>& nodes, WorkerPool& pool, int* a,
                      int* b);
// Copies set from into set to: clusters, frontier, total error and every node's visited flag.
void CopyClusterSet(ClusterSet sets[2], int from, int to, std::vector<GridNode>& nodes);
// The cluster other than excluded whose sphere is most covered by the others (a cluster of
// radius 0 at once), or −1 when none overlaps at all.
int FindMostOverlappedCluster(const std::vector<Cluster>& clusters, int excluded);

class SphereFit
{
public:
    SphereFit(const uint32_t* indices, int indexCount, const Vec3* positions, int vertexCount, WorkerPool& pool);

    // Grid nodes with their neighbours (a grid of cells of the box's longest side / maxSubdivs,
    // centred in the box), then the surface nodes. Throws CoreExc
    // "No gridpoint inside the model?!" when no grid point lies inside (or the box is empty).
    void BuildNodes(const float box[6], int maxSubdivs);
    // Seeds numSpheres clusters of set 0 and prepares set 1.
    void Seed(int numSpheres);
    // Grows, refines and teleports until the total error settles; returns the final total.
    float Optimize(int set);

    const std::vector<GridNode>& Nodes() const { return m_nodes; }
    const ClusterSet& Set(int index) const { return m_sets[index]; }
    int CurrentSet() const { return m_current; }

private:
    void Grow(int set);
    void Assign(int set, int node, const float* outsideVolumes);
    void Refine(int set, float* total, int* maxErrorCluster);
    bool Teleport(int set, int maxErrorCluster, float* result);

    SphereFitContext m_context;
    std::vector<TriangleFrame> m_frames;
    std::vector<Vec3> m_centroids;
    std::vector<GridNode> m_nodes;
    ClusterSet m_sets[2];
    int m_current = 0;
    WorkerPool& m_pool;
};
