// Triangle adjacency tables of the largest range the mesh data allows (21,845 triangles): the
// worst case, where every triangle shares one edge, separate triangles, a two-sided sheet whose
// every triangle has a mirror, and meshes made to defeat the mirror search: far-off positions,
// copies of one triangle over copies facing the other way, and the same with every back copy at
// a height of its own; and the worst a mesh can do, copies slightly different on both sides,
// where the search stops at its limit of steps. Each reports the peak heap bytes of one build ("peak_MB") and the search
// steps a triangle ("steps"), and checks every build's tables against what the shape must give:
// a wrong or incomplete table skips the row with an error instead of printing a figure.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/render/Geometry.h"
#include "engine/render/Mesh.h"

namespace {

const uint32_t kTriangles = 21845;  // 65,535 indices: all a range's 16-bit count holds

// What a shape's tables must hold: each triangle's mirror (-1 for none) and the number of
// entries of all neighbour lists together.
struct Expected {
    std::vector<int32_t> mirrors;
    size_t neighbourEntries = 0;
    // The search runs out of steps: from some triangle on, the triangles have no mirror.
    bool givesUp = false;
};

struct Shape {
    std::unique_ptr<Geometry> geometry;
    Expected expected;
};

std::unique_ptr<Geometry> positionGeometry(const std::vector<Vector3>& positions,
                                           const std::vector<uint16_t>& indices) {
    auto g = std::make_unique<Geometry>();
    addFloatAttribute(g->_attributes, "vertPos", 3);
    g->updateStride();
    g->_vertexCount = (uint32_t)positions.size();
    g->_indexCount = (uint32_t)indices.size();
    g->_vertices = static_cast<uint8_t*>(std::malloc(positions.size() * 12));
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(g->_vertices + i * 12, &positions[i], 12);
    g->_indices = static_cast<uint16_t*>(std::malloc(indices.size() * 2));
    g->_adjacencyIndices = static_cast<uint16_t*>(std::malloc(indices.size() * 2));
    std::memcpy(g->_indices, indices.data(), indices.size() * 2);
    std::memcpy(g->_adjacencyIndices, indices.data(), indices.size() * 2);
    return g;
}

// Every triangle is (0, 1, its own third vertex), all in one plane, wound alternately so half face
// up and half down: each is a mirror candidate of every other, and none lies over another. The
// edge 0-1 is shared by too many triangles to link them.
Shape oneSharedEdge() {
    std::vector<Vector3> p = {Vector3(0, 0, 0), Vector3(1, 0, 0)};
    std::vector<uint16_t> idx;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        p.push_back(Vector3(0.5f, 0, 1.0f + 0.001f * (float)t));
        const uint16_t w = (uint16_t)(t + 2);
        if (t % 2)
            idx.insert(idx.end(), {0, 1, w});
        else
            idx.insert(idx.end(), {1, 0, w});
    }
    return {positionGeometry(p, idx), {std::vector<int32_t>(kTriangles, -1), 0}};
}

// Triangles with vertices of their own, side by side in one plane, wound alternately.
Shape separateTriangles() {
    std::vector<Vector3> p;
    std::vector<uint16_t> idx;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const float x = (float)(t % 148), z = (float)(t / 148);
        const uint16_t v = (uint16_t)p.size();
        p.push_back(Vector3(x, 0, z));
        p.push_back(Vector3(x + 0.5f, 0, z));
        p.push_back(Vector3(x, 0, z + 0.5f));
        if (t % 2)
            idx.insert(idx.end(), {v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
        else
            idx.insert(idx.end(), {v, (uint16_t)(v + 2), (uint16_t)(v + 1)});
    }
    return {positionGeometry(p, idx), {std::vector<int32_t>(kTriangles, -1), 0}};
}

// A grid of squares facing up and its back 0.02 above facing down: 21,608 triangles, each front
// triangle finding its mirror, the back triangle of the same half square.
Shape twoSidedSheet() {
    const uint16_t cols = 74, rows = 73;  // squares
    std::vector<Vector3> p;
    for (int side = 0; side < 2; ++side)
        for (uint16_t r = 0; r <= rows; ++r)
            for (uint16_t c = 0; c <= cols; ++c)
                p.push_back(Vector3((float)c * 0.1f, side ? 0.02f : 0.0f, (float)r * 0.1f));
    const uint16_t back = (uint16_t)((rows + 1) * (cols + 1));
    std::vector<uint16_t> idx;
    for (int side = 0; side < 2; ++side)
        for (uint16_t r = 0; r < rows; ++r)
            for (uint16_t c = 0; c < cols; ++c) {
                const uint16_t base = (uint16_t)(side * back);
                const uint16_t a = (uint16_t)(base + r * (cols + 1) + c), b = (uint16_t)(a + 1);
                const uint16_t d = (uint16_t)(a + cols + 1), e = (uint16_t)(d + 1);
                if (side == 0)
                    idx.insert(idx.end(), {a, d, b, b, d, e});
                else
                    idx.insert(idx.end(), {a, b, d, b, e, d});
            }
    const int32_t half = rows * cols * 2;
    Expected want;
    want.mirrors.assign(2 * half, -1);
    for (int32_t t = 0; t < half; ++t)
        want.mirrors[t] = t + half;
    // Each side's inner edges: a diagonal in every square, and the edges between squares.
    want.neighbourEntries = 2 * 2 * (size_t)(rows * cols + cols * (rows - 1) + rows * (cols - 1));
    return {positionGeometry(p, idx), want};
}

// Pairs of a triangle facing up and its back 0.02 above, side by side where floats are whole
// numbers (x and z past 2e7), and one upright triangle more: 21,845 triangles, each front finding
// its back.
Shape farAway() {
    std::vector<Vector3> p;
    std::vector<uint16_t> idx;
    const uint32_t pairs = (kTriangles - 1) / 2;
    Expected want;
    for (uint32_t i = 0; i < pairs; ++i) {
        const float x = 2e7f + 8.0f * (float)(i % 105), z = 2e7f + 8.0f * (float)(i / 105);
        const uint16_t v = (uint16_t)p.size();
        p.insert(p.end(), {Vector3(x, 0, z), Vector3(x, 0, z + 4), Vector3(x + 4, 0, z)});
        p.insert(p.end(), {Vector3(x, 0.02f, z), Vector3(x, 0.02f, z + 4), Vector3(x + 4, 0.02f, z)});
        idx.insert(idx.end(), {v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
        idx.insert(idx.end(), {(uint16_t)(v + 3), (uint16_t)(v + 5), (uint16_t)(v + 4)});
        want.mirrors.insert(want.mirrors.end(), {(int32_t)(2 * i + 1), -1});
    }
    idx.insert(idx.end(), {0, 3, 1});
    want.mirrors.push_back(-1);
    // The upright triangle shares the edge 0-1 with the first front.
    want.neighbourEntries = 2;
    return {positionGeometry(p, idx), want};
}

// 10,922 copies of one triangle facing up, then 10,923 copies facing down over it, each copy with
// vertices of its own: every front copy has every back copy over it and takes the first. With
// heightOwn, each back copy is a little higher than the one before (a millionth apart), so that no
// two back positions are the same.
Shape copiesOverCopies(bool heightOwn) {
    const uint32_t fronts = kTriangles / 2;
    std::vector<Vector3> p;
    std::vector<uint16_t> idx;
    Expected want;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const uint16_t v = (uint16_t)p.size();
        if (t < fronts) {
            p.insert(p.end(), {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)});
            want.mirrors.push_back((int32_t)fronts);
        } else {
            const float y = 0.02f + (heightOwn ? 1e-6f * (float)(t - fronts) : 0.0f);
            p.insert(p.end(), {Vector3(0, y, 0), Vector3(1, y, 0), Vector3(0, y, 1)});
            want.mirrors.push_back(-1);
        }
        idx.insert(idx.end(), {v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
    }
    return {positionGeometry(p, idx), want};
}

// 10,922 copies of one triangle facing up, each a millionth lower than the one before, then
// 10,923 copies facing down over them, each a millionth higher: every front has every back over
// it and no two triangles are alike. The fronts answered before the search gives up take the
// first back.
Shape copiesEachAtItsHeightOnBothSides() {
    const uint32_t fronts = kTriangles / 2;
    std::vector<Vector3> p;
    std::vector<uint16_t> idx;
    Expected want;
    want.givesUp = true;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const uint16_t v = (uint16_t)p.size();
        if (t < fronts) {
            const float y = -1e-6f * (float)t;
            p.insert(p.end(), {Vector3(0, y, 0), Vector3(0, y, 1), Vector3(1, y, 0)});
            want.mirrors.push_back((int32_t)fronts);
        } else {
            const float y = 0.02f + 1e-6f * (float)(t - fronts);
            p.insert(p.end(), {Vector3(0, y, 0), Vector3(1, y, 0), Vector3(0, y, 1)});
            want.mirrors.push_back(-1);
        }
        idx.insert(idx.end(), {v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
    }
    return {positionGeometry(p, idx), want};
}

// What is wrong with the tables, or nothing: each table complete, the mirrors as expected, each
// mirror vertex one of the mirror's lying over its triangle's vertex, the neighbour lists of the
// expected size and each neighbour sharing two vertices with its triangle.
std::string fault(const Geometry& g, const TriangleAdjacency& a, const Expected& want) {
    const size_t count = want.mirrors.size();
    if (a._neighbours.size() != count || a._faces.size() != count || a._mirrors.size() != count)
        return "tables of the wrong size";
    // Where a search that gives up stopped: the first triangle left without its mirror.
    size_t cut = count;
    if (want.givesUp) {
        for (size_t t = 0; t < count && cut == count; ++t)
            if (want.mirrors[t] >= 0 && a._mirrors[t].mirror == -1)
                cut = t;
        if (cut == 0 || cut == count)
            return cut ? "the search did not give up" : "the search answered nothing";
    }
    size_t entries = 0;
    for (size_t t = 0; t < count; ++t) {
        const TriangleAdjacency::Mirror& m = a._mirrors[t];
        const int32_t expected = t < cut ? want.mirrors[t] : -1;
        if (m.mirror != expected)
            return "triangle " + std::to_string(t) + " has mirror " + std::to_string(m.mirror) + ", not " +
                   std::to_string(expected);
        if (m.mirror >= 0) {
            const uint16_t* mine = g._indices + 3 * t;
            const uint16_t* its = g._indices + 3 * m.mirror;
            const uint16_t found[3] = {m.vertex0, m.vertex1, m.vertex2};
            for (int k = 0; k < 3; ++k) {
                const Vector3 p = g.position(mine[k]), q = g.position(found[k]);
                const bool ofMirror = found[k] == its[0] || found[k] == its[1] || found[k] == its[2];
                if (!ofMirror || std::fabs(q.x - p.x) > 0.001f || std::fabs(q.z - p.z) > 0.001f ||
                    std::fabs(q.y - p.y) < 0.01f)
                    return "triangle " + std::to_string(t) + ": mirror vertex " + std::to_string(k) +
                           " does not lie over it";
            }
        }
        entries += a._neighbours[t].size();
        for (uint32_t u : a._neighbours[t]) {
            int shared = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    shared += g._adjacencyIndices[3 * t + i] == g._adjacencyIndices[3 * u + j];
            if (u >= count || shared < 2)
                return "triangle " + std::to_string(t) + " lists " + std::to_string(u) + " as a neighbour";
        }
    }
    if (entries != want.neighbourEntries)
        return std::to_string(entries) + " neighbour entries, not " + std::to_string(want.neighbourEntries);
    return "";
}

void build(benchmark::State& state, const Shape& shape) {
    const Geometry& g = *shape.geometry;
    const int32_t triangles = (int32_t)(g._indexCount / 3);
    if ((size_t)triangles != shape.expected.mirrors.size()) {
        state.SkipWithError("the shape was not made");
        return;
    }
    uint64_t peak = 0, steps = 0;
    for (auto _ : state) {
        benchalloc::resetPeak();
        const uint64_t before = benchalloc::liveBytes();
        {
            TriangleAdjacency adjacency;
            adjacency.build(g, 0, triangles);
            state.PauseTiming();
            const std::string wrong = fault(g, adjacency, shape.expected);
            steps = adjacency._searchSteps;
            state.ResumeTiming();
            if (!wrong.empty()) {
                state.SkipWithError(wrong.c_str());
                break;
            }
        }
        peak = std::max<uint64_t>(peak, benchalloc::peakBytes() - before);
    }
    state.counters["peak_MB"] = (double)peak / (1024.0 * 1024.0);
    state.counters["steps"] = (double)steps / (double)triangles;
    state.SetItemsProcessed(state.iterations() * triangles);
}

void BM_AdjacencyOneSharedEdge(benchmark::State& state) {
    static const Shape shape = oneSharedEdge();
    build(state, shape);
}

void BM_AdjacencySeparateTriangles(benchmark::State& state) {
    static const Shape shape = separateTriangles();
    build(state, shape);
}

void BM_AdjacencyTwoSidedSheet(benchmark::State& state) {
    static const Shape shape = twoSidedSheet();
    build(state, shape);
}

void BM_AdjacencyFarAway(benchmark::State& state) {
    static const Shape shape = farAway();
    build(state, shape);
}

void BM_AdjacencyCopiesOverCopies(benchmark::State& state) {
    static const Shape shape = copiesOverCopies(false);
    build(state, shape);
}

void BM_AdjacencyCopiesOverCopiesEachAtItsHeight(benchmark::State& state) {
    static const Shape shape = copiesOverCopies(true);
    build(state, shape);
}

void BM_AdjacencyCopiesEachAtItsHeightOnBothSides(benchmark::State& state) {
    static const Shape shape = copiesEachAtItsHeightOnBothSides();
    build(state, shape);
}

}  // namespace

BENCHMARK(BM_AdjacencyOneSharedEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencySeparateTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyTwoSidedSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyFarAway)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyCopiesOverCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyCopiesOverCopiesEachAtItsHeight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyCopiesEachAtItsHeightOnBothSides)->Unit(benchmark::kMillisecond);
