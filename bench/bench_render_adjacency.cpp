// Triangle adjacency tables of the largest range the mesh data allows (21,845 triangles): the
// worst case, where every triangle shares one edge, separate triangles, and a two-sided sheet
// whose every triangle has a mirror. Each reports the peak heap bytes of one build ("peak_MB").

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "engine/render/Geometry.h"
#include "engine/render/Mesh.h"

namespace {

const uint32_t kTriangles = 21845;  // 65,535 indices: all a range's 16-bit count holds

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
// up and half down: each is a mirror candidate of every other.
std::unique_ptr<Geometry> oneSharedEdge() {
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
    return positionGeometry(p, idx);
}

// Triangles with vertices of their own, side by side in one plane, wound alternately.
std::unique_ptr<Geometry> separateTriangles() {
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
    return positionGeometry(p, idx);
}

// A grid of squares facing up and its back 0.02 above facing down: 21,608 triangles, each front
// triangle finding its mirror.
std::unique_ptr<Geometry> twoSidedSheet() {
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
    return positionGeometry(p, idx);
}

void build(benchmark::State& state, const Geometry& g) {
    const int32_t triangles = (int32_t)(g._indexCount / 3);
    uint64_t peak = 0;
    for (auto _ : state) {
        benchalloc::resetPeak();
        const uint64_t before = benchalloc::liveBytes();
        {
            TriangleAdjacency adjacency;
            adjacency.build(g, 0, triangles);
            benchmark::DoNotOptimize(adjacency._mirrors.data());
        }
        peak = std::max<uint64_t>(peak, benchalloc::peakBytes() - before);
    }
    state.counters["peak_MB"] = (double)peak / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * triangles);
}

void BM_AdjacencyOneSharedEdge(benchmark::State& state) {
    static std::unique_ptr<Geometry> g = oneSharedEdge();
    build(state, *g);
}

void BM_AdjacencySeparateTriangles(benchmark::State& state) {
    static std::unique_ptr<Geometry> g = separateTriangles();
    build(state, *g);
}

void BM_AdjacencyTwoSidedSheet(benchmark::State& state) {
    static std::unique_ptr<Geometry> g = twoSidedSheet();
    build(state, *g);
}

}  // namespace

BENCHMARK(BM_AdjacencyOneSharedEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencySeparateTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjacencyTwoSidedSheet)->Unit(benchmark::kMillisecond);
