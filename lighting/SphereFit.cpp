/*
 * Fits a set of spheres to a mesh by clustering points that lie inside it. BuildNodes lays a grid
 * over the bounding box, keeps the points inside, links each to its six axis neighbours and adds
 * one node per triangle centroid that tests inside. Seed starts each cluster of set 0 at one node.
 * Optimize then alternates Grow, which hands nodes to the cluster whose sphere gains the least
 * outside volume, and Refine, which moves each centre to lower that volume. Teleport restarts two
 * clusters in a copy held in the other set, and the lower-error set becomes current.
 */
#include "lighting/SphereFit.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/math/CoreMath.h"
#include "lighting/Minimiser.h"
#include "lighting/OutsideVolume.h"
#include "lighting/WorkerPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Returned for refused centres, so the minimiser moves away from them.
constexpr double OutsidePenalty = 99999999999.0;

float DistanceSq(const Vec3& a, const Vec3& b)
{
    const Vec3 d = a - b;
    return Vec3LengthSq(&d);
}

float Distance(const Vec3& a, const Vec3& b)
{
    const Vec3 d = a - b;
    return Vec3Length(&d);
}
} // namespace

// Callers pass count so that only the grid nodes are searched while surface nodes are still being
// appended after them.
int FindNearestNode(const std::vector<GridNode>& nodes, size_t count, const Vec3& point)
{
    int nearest = -1;
    float best = 1e8f;
    for (size_t n = 0; n < count; ++n)
    {
        const float d2 = DistanceSq(nodes[n].position, point);
        if (d2 < best)
        {
            best = d2;
            nearest = static_cast<int>(n);
        }
    }
    return nearest;
}

// Flagging a neighbour as it is pushed keeps it from being pushed twice when several popped nodes
// share it.
bool PushUnvisitedNeighbors(std::vector<int>& frontier, const std::vector<int>& neighbors, std::vector<GridNode>& nodes,
                            int set)
{
    bool pushed = false;
    for (int neighbor : neighbors)
    {
        if (nodes[neighbor].visited[set])
            continue;
        nodes[neighbor].visited[set] = 1;
        frontier.push_back(neighbor);
        pushed = true;
    }
    return pushed;
}

// Compares squared distances and takes one square root at the end.
float MaxMemberDistance(const std::vector<int>& members, const std::vector<GridNode>& nodes, const Vec3& point)
{
    float largest = 0.0f;
    for (int member : members)
        largest = std::max(largest, DistanceSq(nodes[member].position, point));
    return std::sqrt(largest);
}

double SphereObjective(const SphereFitContext& context, const std::vector<GridNode>& nodes, const double* point)
{
    // The minimiser works in doubles, while the mesh tests take floats.
    const Vec3 p(static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]));
    // A centre on the surface is refused like one outside: the outside volume there leaves out
    // the half of the sphere beyond the surface, which would pull every sphere onto the mesh.
    if (ClassifyPoint(context.frames, context.indexCount / 3, p, context.indices, context.positions) !=
        MeshSide::Inside)
        return OutsidePenalty;
    // The radius is always the smallest that reaches every member from p, so the objective depends
    // only on the centre.
    const float r = MaxMemberDistance(context.cluster->members, nodes, p);
    return OutsideVolume(p, r, context.indices, context.indexCount, context.positions, context.frames);
}

bool FindFarthestPair(const std::vector<int>& members, const std::vector<GridNode>& nodes, WorkerPool& pool, int* a,
                      int* b)
{
    // Each row i keeps its first farthest partner after i; the rows are then combined in order
    // with the same strictly-larger rule, which picks the same pair as one double loop.
    const size_t count = members.size();
    std::vector<float> rowBest(count, 0.0f);
    std::vector<int> rowPartner(count, -1);
    // Each task writes only its own row's entries, so the rows need no locking.
    pool.ParallelFor(count, [&](size_t i) {
        const Vec3& pi = nodes[members[i]].position;
        for (size_t j = i + 1; j < count; ++j)
        {
            const float d2 = DistanceSq(pi, nodes[members[j]].position);
            // rowBest starts at 0 and the test is strict, so a pair at distance zero is never
            // taken; a row whose later members all coincide with member i keeps partner −1.
            if (d2 > rowBest[i])
            {
                rowBest[i] = d2;
                rowPartner[i] = static_cast<int>(j);
            }
        }
    });
    float best = 0.0f;
    bool found = false;
    for (size_t i = 0; i < count; ++i)
    {
        if (rowPartner[i] >= 0 && rowBest[i] > best)
        {
            best = rowBest[i];
            *a = members[i];
            *b = members[rowPartner[i]];
            found = true;
        }
    }
    return found;
}

void CopyClusterSet(ClusterSet sets[2], int from, int to, std::vector<GridNode>& nodes)
{
    // Copying the cluster vector copies every member list, so the two sets can diverge afterwards.
    sets[to] = sets[from];
    for (GridNode& node : nodes)
        node.visited[to] = node.visited[from];
}

int FindMostOverlappedCluster(const std::vector<Cluster>& clusters, int excluded)
{
    const int count = static_cast<int>(clusters.size());
    int most = -1;
    float mostOverlap = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        if (i == excluded)
            continue;
        const Cluster& ci = clusters[i];
        // A radius-0 sphere is returned at once, before its zero volume would be divided by below.
        if (ci.radius == 0.0f)
            return i;
        float overlap = 0.0f;
        for (int j = 0; j < count; ++j)
            if (j != i)
                overlap += SphereLensVolume(ci.centre, ci.radius, clusters[j].centre, clusters[j].radius);
        // The lens volumes against every other sphere are summed and divided by this sphere's own
        // volume, so overlap is a share of the sphere rather than an absolute volume, and large
        // and small spheres compare on the same scale.
        overlap /= 4.1887903f * ci.radius * ci.radius * ci.radius;
        // The comparison is strict and starts from 0, so when nothing overlaps at all, most stays
        // −1.
        if (overlap > mostOverlap)
        {
            mostOverlap = overlap;
            most = i;
        }
    }
    return most;
}

SphereFit::SphereFit(const uint32_t* indices, int indexCount, const Vec3* positions, int vertexCount, WorkerPool& pool)
    : m_pool(pool)
{
    m_context.indices = indices;
    m_context.indexCount = indexCount;
    m_context.positions = positions;
    m_context.vertexCount = vertexCount;
    const int triangleCount = indexCount / 3;
    BuildTriangleFrames(indices, indexCount, positions, &m_frames);
    // The centroids are the mean of each triangle's three corners; BuildNodes turns those that
    // test inside into surface nodes.
    m_centroids.resize(triangleCount);
    for (int t = 0; t < triangleCount; ++t)
    {
        const Vec3& p0 = positions[indices[3 * t]];
        const Vec3& p1 = positions[indices[3 * t + 1]];
        const Vec3& p2 = positions[indices[3 * t + 2]];
        const Vec3 sum = p0 + p1 + p2;
        m_centroids[t] = Vec3(sum.x / 3.0f, sum.y / 3.0f, sum.z / 3.0f);
    }
    // The pointer is taken only after m_frames is filled, and nothing here resizes m_frames later,
    // so m_context.frames stays valid.
    m_context.frames = m_frames.data();
}

void SphereFit::BuildNodes(const float box[6], int maxSubdivs)
{
    float extent[3];
    for (int axis = 0; axis < 3; ++axis)
        extent[axis] = std::max(box[axis + 3] - box[axis], 0.0f);
    const float cell = std::max({extent[0], extent[1], extent[2]}) / static_cast<float>(maxSubdivs);
    // An empty, flat-to-a-point or non-finite box has no grid to look inside.
    if (!(cell > 0.0f) || !std::isfinite(cell))
        throw CoreExc("No gridpoint inside the model?!");
    // Along each axis as many points as whole cells fit in the box (at least one), centred in
    // it: the outermost lie a quarter to three quarters of a cell inside the box (half a cell
    // along its longest side), never on its faces. The box is the mesh's own bounding box, so a
    // point on one of its faces would often lie on the mesh's surface.
    int size[3];
    std::vector<float> coordinate[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        // Example: extents 10, 4 and 2 with maxSubdivs 5 give cell 2, sizes 5, 2 and 1 and margins
        // 1, 1 and 1, so x runs from box[0] + 1 to box[0] + 9 in steps of 2.
        size[axis] = std::max(1, static_cast<int>(std::lround(extent[axis] / cell)));
        const float margin = 0.5f * (extent[axis] - static_cast<float>(size[axis] - 1) * cell);
        for (int step = 0; step < size[axis]; ++step)
            coordinate[axis].push_back(box[axis] + margin + static_cast<float>(step) * cell);
    }
    const int nx = size[0], ny = size[1], nz = size[2];
    const int triangleCount = m_context.indexCount / 3;
    const size_t pointCount = static_cast<size_t>(nx) * ny * nz;

    std::vector<uint8_t> inside(pointCount, 0);
    // There is one task per (i, j) column of points, and point (i, j, k) sits at row·nz + k, the
    // same index the node loop below uses.
    m_pool.ParallelFor(static_cast<size_t>(nx) * ny, [&](size_t row) {
        const size_t i = row / ny, j = row % ny;
        for (int k = 0; k < nz; ++k)
        {
            const Vec3 p(coordinate[0][i], coordinate[1][j], coordinate[2][k]);
            inside[row * nz + k] =
                PointInMesh(m_context.frames, triangleCount, p, m_context.indices, m_context.positions);
        }
    });

    // nodeAt maps a grid point to its node index, with −1 for points outside the mesh, so
    // neighbour lookups skip them.
    std::vector<int> nodeAt(pointCount, -1);
    m_nodes.clear();
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k)
            {
                const size_t point = (static_cast<size_t>(i) * ny + j) * nz + k;
                if (!inside[point])
                    continue;
                GridNode node;
                node.position = Vec3(coordinate[0][i], coordinate[1][j], coordinate[2][k]);
                node.i = i;
                node.j = j;
                node.k = k;
                nodeAt[point] = static_cast<int>(m_nodes.size());
                m_nodes.push_back(std::move(node));
            }

    // Coordinates outside the grid also give −1, so nodes on the grid's edge simply get fewer
    // neighbours.
    auto at = [&](int i, int j, int k) {
        if (i < 0 || j < 0 || k < 0 || i >= nx || j >= ny || k >= nz)
            return -1;
        return nodeAt[(static_cast<size_t>(i) * ny + j) * nz + k];
    };
    for (GridNode& node : m_nodes)
    {
        // The grid is six-connected: only nodes one step along a single axis are linked, and
        // diagonals are not.
        const int candidates[6] = {at(node.i - 1, node.j, node.k), at(node.i + 1, node.j, node.k),
                                   at(node.i, node.j + 1, node.k), at(node.i, node.j - 1, node.k),
                                   at(node.i, node.j, node.k + 1), at(node.i, node.j, node.k - 1)};
        for (int candidate : candidates)
            if (candidate >= 0)
                node.neighbors.push_back(candidate);
    }

    if (m_nodes.empty())
        throw CoreExc("No gridpoint inside the model?!");

    // Surface nodes: the inside tests and the nearest grid node of each centroid are
    // independent; the link to surface nodes made earlier is found in triangle order.
    const size_t gridCount = m_nodes.size();
    std::vector<uint8_t> centroidInside(triangleCount, 0);
    std::vector<int> nearestGrid(triangleCount, -1);
    m_pool.ParallelFor(triangleCount, [&](size_t t) {
        centroidInside[t] =
            PointInMesh(m_context.frames, triangleCount, m_centroids[t], m_context.indices, m_context.positions);
        if (centroidInside[t])
            nearestGrid[t] = FindNearestNode(m_nodes, gridCount, m_centroids[t]);
    });
    for (int t = 0; t < triangleCount; ++t)
    {
        if (!centroidInside[t])
            continue;
        int nearest = nearestGrid[t];
        // Starting from the grid winner and comparing strictly, an earlier surface node replaces
        // it only when strictly nearer; with no grid winner, best starts at 1e8 as in
        // FindNearestNode.
        float best = nearest >= 0 ? DistanceSq(m_nodes[nearest].position, m_centroids[t]) : 1e8f;
        for (size_t n = gridCount; n < m_nodes.size(); ++n)
        {
            const float d2 = DistanceSq(m_nodes[n].position, m_centroids[t]);
            if (d2 < best)
            {
                best = d2;
                nearest = static_cast<int>(n);
            }
        }
        GridNode surface;
        surface.position = m_centroids[t];
        const int index = static_cast<int>(m_nodes.size());
        // A surface node with no candidate under that threshold stays unlinked; Grow still reaches
        // it through its scan for unvisited nodes.
        if (nearest >= 0)
        {
            surface.neighbors.push_back(nearest);
            // The link goes both ways, so growth can step from the grid onto the surface node.
            m_nodes[nearest].neighbors.push_back(index);
        }
        m_nodes.push_back(std::move(surface));
    }
    CoreLog::Info("Grid computation finished.");
}

void SphereFit::Seed(int numSpheres)
{
    const uint64_t nodeCount = m_nodes.size();
    ClusterSet& first = m_sets[0];
    first.clusters.assign(numSpheres, Cluster());
    first.frontier.clear();
    for (int s = 0; s < numSpheres; ++s)
    {
        // Seeds are spread evenly through node order, and the product is taken in 64 bits so
        // s·nodeCount cannot overflow. Example: 10 nodes and 3 spheres give seeds 0, 3 and 6.
        const int seed = static_cast<int>(static_cast<uint64_t>(s) * nodeCount / static_cast<uint64_t>(numSpheres));
        Cluster& cluster = first.clusters[s];
        cluster.centre = m_nodes[seed].position;
        cluster.radius = 0.0f;
        cluster.error = 0.0f;
        cluster.members.assign(1, seed);
        // Only set 0 is seeded here; set 1 receives its clusters from CopyClusterSet when Teleport
        // runs.
        m_nodes[seed].visited[0] = 1;
        PushUnvisitedNeighbors(first.frontier, m_nodes[seed].neighbors, m_nodes, 0);
    }
    first.totalError = 0.0f;
    m_sets[1].clusters.assign(numSpheres, Cluster());
    m_sets[1].frontier.clear();
    m_sets[1].totalError = 0.0f;
    m_current = 0;
}

void SphereFit::Grow(int c)
{
    ClusterSet& set = m_sets[c];
    const size_t nodeCount = m_nodes.size();
    size_t memberTotal = 0;
    for (const Cluster& cluster : set.clusters)
        memberTotal += cluster.members.size();
    size_t cursor = 0; // visited flags only get set while growing, so the first unvisited node only moves on
    // Restarts growth at the lowest-index unvisited node, for nodes no frontier reaches, such as
    // an unlinked surface node or a separate part of the grid.
    auto pushFirstUnvisited = [&]() {
        while (cursor < nodeCount && m_nodes[cursor].visited[c])
            ++cursor;
        if (cursor == nodeCount)
            return;
        m_nodes[cursor].visited[c] = 1;
        set.frontier.push_back(static_cast<int>(cursor));
    };
    // When the frontier is empty and every node is already visited, nothing gets pushed and growth
    // ends before any cost table is built.
    if (set.frontier.empty() && memberTotal != nodeCount)
        pushFirstUnvisited();
    if (set.frontier.empty())
        return;

    // Every node this growth will assign is on the frontier or not yet visited. The cluster
    // centres stay put while growing, so each node's outside volume against every cluster can
    // be computed up front, in parallel; the assignment then reads them in cluster order.
    const size_t clusterCount = set.clusters.size();
    // slot gives each pending node its row in the cost table, and stays −1 for nodes this growth
    // will not assign.
    std::vector<int> slot(nodeCount, -1);
    std::vector<int> pending;
    for (int node : set.frontier)
        if (slot[node] < 0)
        {
            slot[node] = static_cast<int>(pending.size());
            pending.push_back(node);
        }
    for (size_t node = 0; node < nodeCount; ++node)
        if (!m_nodes[node].visited[c] && slot[node] < 0)
        {
            slot[node] = static_cast<int>(pending.size());
            pending.push_back(static_cast<int>(node));
        }
    std::vector<float> outside(pending.size() * clusterCount);
    // Entry r·clusterCount + k holds the outside volume of cluster k's sphere stretched to reach
    // pending node r; each task writes one entry.
    m_pool.ParallelFor(outside.size(), [&](size_t item) {
        const Vec3& position = m_nodes[pending[item / clusterCount]].position;
        const Cluster& cluster = set.clusters[item % clusterCount];
        outside[item] = OutsideVolume(cluster.centre, Distance(position, cluster.centre), m_context.indices,
                                      m_context.indexCount, m_context.positions, m_context.frames);
    });

    // Popping from the back makes growth depth-first, with the newest neighbours assigned first.
    while (!set.frontier.empty())
    {
        const int node = set.frontier.back();
        set.frontier.pop_back();
        // Neighbours are pushed before the node is assigned, and the restart runs only once the
        // frontier has run dry.
        PushUnvisitedNeighbors(set.frontier, m_nodes[node].neighbors, m_nodes, c);
        if (set.frontier.empty() && memberTotal != nodeCount)
            pushFirstUnvisited();
        // The precomputed row stays valid because Assign changes radii, errors and members but
        // never centres.
        Assign(c, node, &outside[static_cast<size_t>(slot[node]) * clusterCount]);
        ++memberTotal;
    }
}

void SphereFit::Assign(int c, int node, const float* outsideVolumes)
{
    std::vector<Cluster>& clusters = m_sets[c].clusters;
    const Vec3& position = m_nodes[node].position;
    float bestCost = FLT_MAX;
    int best = -1;
    float bestRadius = 0.0f;
    int nearestContaining = -1;
    float nearestDistanceSq = 0.0f;
    // Each cluster either already contains the node or would have to grow to reach it; the
    // cheapest growth wins, and ties go to the earlier cluster.
    for (size_t k = 0; k < clusters.size(); ++k)
    {
        const Cluster& cluster = clusters[k];
        const float d2 = DistanceSq(position, cluster.centre);
        if (d2 <= cluster.radius * cluster.radius)
        {
            // A containing sphere adds no outside volume. It drops any earlier pick costing more
            // than 1e-5 and caps the cost with which a growing cluster may still win at 0.001.
            if (bestCost > 1e-5f)
            {
                best = -1;
                bestCost = 0.001f;
            }
            // Among the containing clusters, the one with the nearest centre is kept, the later
            // one on a tie.
            if (nearestContaining < 0 || d2 <= nearestDistanceSq)
            {
                nearestContaining = static_cast<int>(k);
                nearestDistanceSq = d2;
            }
            continue;
        }
        // The cost is the increase in the cluster's outside volume; for example, a precomputed
        // volume of 5 against a current error of 3 costs 2.
        const float cost = outsideVolumes[k] - cluster.error;
        if (cost < bestCost)
        {
            best = static_cast<int>(k);
            bestCost = cost;
            bestRadius = Distance(position, cluster.centre);
        }
    }
    if (best >= 0)
    {
        Cluster& cluster = clusters[best];
        cluster.members.push_back(node);
        // The winner's radius becomes the node's distance, and its error grows to the new outside
        // volume.
        cluster.radius = bestRadius;
        cluster.error += bestCost;
        return;
    }
    // Only a non-finite cost for every cluster that does not contain the node gets here
    // without a containing cluster; the fit cannot go on from there.
    if (nearestContaining < 0)
        throw CoreExc("No sphere of the set can take a grid point of the model.");
    // Joining a sphere that already contains the node leaves its radius and error unchanged.
    clusters[nearestContaining].members.push_back(node);
}

void SphereFit::Refine(int c, float* total, int* maxErrorCluster)
{
    std::vector<Cluster>& clusters = m_sets[c].clusters;
    // Each cluster is minimised on its own task with its own copy of the context, and each task
    // writes only its own cluster.
    m_pool.ParallelFor(clusters.size(), [&](size_t k) {
        Cluster& cluster = clusters[k];
        SphereFitContext context = m_context;
        context.cluster = &cluster;
        context.currentSet = m_current;
        const MinimiserObjective objective = [&](const double* p) {
            return SphereObjective(context, m_nodes, p);
        };
        // The minimiser starts from the current centre with the three axes as directions; its
        // final point becomes the centre and its minimum the error.
        double point[3] = {cluster.centre.x, cluster.centre.y, cluster.centre.z};
        double directions[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        int iterations = 0;
        double minimum = 0.0;
        powell(objective, point, directions, 3, 1e-8, &iterations, &minimum);
        cluster.centre = Vec3(static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]));
        // The radius is recomputed from the new centre so the sphere still reaches every member.
        cluster.radius = MaxMemberDistance(cluster.members, m_nodes, cluster.centre);
        cluster.error = static_cast<float>(minimum);
    });
    // The sum is taken serially in cluster order, so the total does not depend on the thread
    // count; worst keeps the first of equal largest errors.
    float sum = 0.0f;
    int worst = 0;
    for (size_t k = 0; k < clusters.size(); ++k)
    {
        sum += clusters[k].error;
        if (clusters[k].error > clusters[worst].error)
            worst = static_cast<int>(k);
    }
    *total = sum;
    *maxErrorCluster = worst;
}

bool SphereFit::Teleport(int c, int maxError, float* result)
{
    const int other = 1 - c;
    std::vector<Cluster>& clusters = m_sets[c].clusters;
    // A cluster whose members all sit at one point has no farthest pair to split it along.
    int a = -1, b = -1;
    if (!FindFarthestPair(clusters[maxError].members, m_nodes, m_pool, &a, &b))
        return false;

    CoreLog::Info("Teleporting.");
    // The copy is taken before any change, so set c stays intact and Optimize can keep it if the
    // teleported set turns out worse.
    CopyClusterSet(m_sets, c, other, m_nodes);
    CoreLog::Info("Max error cluster radius is %f.", clusters[maxError].radius);
    int moved = FindMostOverlappedCluster(clusters, maxError);
    if (moved < 0)
    {
        CoreLog::Info("No overlapping cluster found, using the smallest one.");
        // Falls back to the smallest radius among the other clusters, the first one on a tie.
        for (int k = 0; k < static_cast<int>(clusters.size()); ++k)
            if (k != maxError && (moved < 0 || clusters[k].radius < clusters[moved].radius))
                moved = k;
        CoreLog::Info("Min radius is %f.", clusters[moved].radius);
    }
    else
    {
        CoreLog::Info("Max overlapping cluster radius is %f.", clusters[moved].radius);
    }

    ClusterSet& target = m_sets[other];
    // Clearing the visited flags of both clusters' members in the copy lets Grow hand those nodes
    // out again, while every other cluster keeps its members.
    for (int index : {maxError, moved})
    {
        for (int member : target.clusters[index].members)
            m_nodes[member].visited[other] = 0;
        target.clusters[index].members.clear();
    }
    const Vec3& pa = m_nodes[a].position;
    const Vec3& pb = m_nodes[b].position;
    CoreLog::Info("Farthest Points: (%f, %f, %f) (%f, %f, %f)", pa.x, pa.y, pa.z, pb.x, pb.y, pb.z);
    // The two farthest members become the new seeds: they are flagged as visited so they are never
    // pushed, and their neighbours go onto the frontier.
    m_nodes[a].visited[other] = 1;
    m_nodes[b].visited[other] = 1;
    PushUnvisitedNeighbors(target.frontier, m_nodes[a].neighbors, m_nodes, other);
    PushUnvisitedNeighbors(target.frontier, m_nodes[b].neighbors, m_nodes, other);
    // Cluster maxError restarts at a and the moved cluster at b, both as zero-radius spheres.
    for (auto [index, node] : {std::pair<int, int>(maxError, a), std::pair<int, int>(moved, b)})
    {
        Cluster& cluster = target.clusters[index];
        cluster.centre = m_nodes[node].position;
        cluster.radius = 0.0f;
        cluster.error = 0.0f;
    }
    *result = Optimize(other);
    return true;
}

float SphereFit::Optimize(int c)
{
    // previous starts at the set's stored total, which is 0 after Seed, so the loop runs until a
    // total comes within 0.1 of the one before it.
    float previous = m_sets[c].totalError;
    for (;;)
    {
        Grow(c);
        // before is only logged; it is the error after growth, before the centres move.
        float before = 0.0f;
        for (const Cluster& cluster : m_sets[c].clusters)
            before += cluster.error;
        CoreLog::Info("Before error = %f", before);

        float total = 0.0f;
        int maxError = 0;
        Refine(c, &total, &maxError);
        CoreLog::Info("Found possible solution, error = %f", total);

        float teleported = 0.0f;
        // Teleporting happens only from the current set and only with at least two clusters; the
        // teleported set replaces it only when its total is lower, and the loop then continues on
        // that set.
        if (c == m_current && m_sets[c].clusters.size() >= 2 && Teleport(c, maxError, &teleported) &&
            teleported < total)
        {
            m_current = 1 - c;
            c = m_current;
            total = teleported;
        }
        // Convergence example: totals of 12.0 and then 11.95 differ by 0.05, so the loop ends and
        // stores 11.95 in the set.
        if (std::fabs(total - previous) <= 0.1f)
        {
            m_sets[c].totalError = total;
            return total;
        }
        previous = total;
    }
}
