// Triangle adjacency tables against a plain pairwise reference (every triangle compared with every
// later one), on the sample content's models and on many small meshes full of coincidences; and
// an edge shared by too many triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/render/Geometry.h"
#include "engine/render/Mesh.h"
#include "engine/render/ResourceManager.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/World.h"
#include "support_world.h"

namespace {

struct Tables {
    std::vector<std::vector<uint32_t>> neighbours;
    std::vector<TriangleAdjacency::Face> faces;
    std::vector<TriangleAdjacency::Mirror> mirrors;
};

// The tables by their definition, one pair of triangles at a time.
Tables reference(const Geometry& g, int32_t first, uint32_t count) {
    Tables r;
    r.neighbours.resize(count);
    r.faces.resize(count);
    r.mirrors.resize(count);
    const uint16_t* indices = g._indices + first;
    const uint16_t* adjacency = g._adjacencyIndices + first;
    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t* tri = adjacency + t * 3;
        Vector3 p0 = g.position(tri[0]), p1 = g.position(tri[1]), p2 = g.position(tri[2]);
        r.faces[t].normal = (p1 - p0).cross(p2 - p0).normalized();
    }
    auto shared = [](const uint16_t* a, const uint16_t* b) {
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            bool repeated = false;
            for (int j = 0; j < i; ++j)
                repeated = repeated || a[j] == a[i];
            if (!repeated && (a[i] == b[0] || a[i] == b[1] || a[i] == b[2]))
                ++n;
        }
        return n;
    };
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t u = t + 1; u < count; ++u)
            if (shared(adjacency + t * 3, adjacency + u * 3) >= 2) {
                r.neighbours[t].push_back(u);
                r.neighbours[u].push_back(t);
            }
    for (uint32_t t = 0; t < count; ++t) {
        TriangleAdjacency::Mirror& m = r.mirrors[t];
        m.mirror = -1;
        const float ny = r.faces[t].normal.y;
        for (uint32_t u = t + 1; u < count; ++u) {
            const float uy = r.faces[u].normal.y;
            if (!((ny > 0.5f && uy < -0.5f) || (ny < -0.5f && uy > 0.5f)))
                continue;
            bool all = true;
            for (int k = 0; k < 3 && all; ++k) {
                const Vector3 p = g.position(indices[t * 3 + k]);
                bool found = false;
                for (int j = 0; j < 3 && !found; ++j) {
                    const uint16_t v = indices[u * 3 + j];
                    const Vector3 q = g.position(v);
                    if (std::fabs(q.x - p.x) <= 0.001f && std::fabs(q.z - p.z) <= 0.001f &&
                        std::fabs(q.y - p.y) >= 0.01f) {
                        (k == 0 ? m.vertex0 : k == 1 ? m.vertex1 : m.vertex2) = v;
                        found = true;
                    }
                }
                all = found;
            }
            if (all) {
                m.mirror = (int32_t)u;
                break;
            }
        }
    }
    return r;
}

// Compares the built tables with the reference; the faces bit for bit (a degenerate triangle's
// normal is whatever normalising gives, the same both ways).
void expectSame(const Tables& want, const TriangleAdjacency& got) {
    ASSERT_EQ(want.neighbours.size(), got._neighbours.size());
    ASSERT_EQ(want.mirrors.size(), got._mirrors.size());
    ASSERT_EQ(want.faces.size(), got._faces.size());
    for (size_t t = 0; t < want.neighbours.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "triangle " << t);
        EXPECT_EQ(want.neighbours[t], got._neighbours[t]);
        EXPECT_EQ(std::memcmp(&want.faces[t].normal, &got._faces[t].normal, sizeof(Vector3)), 0);
        EXPECT_EQ(want.mirrors[t].mirror, got._mirrors[t].mirror);
        EXPECT_EQ(want.mirrors[t].vertex0, got._mirrors[t].vertex0);
        EXPECT_EQ(want.mirrors[t].vertex1, got._mirrors[t].vertex1);
        EXPECT_EQ(want.mirrors[t].vertex2, got._mirrors[t].vertex2);
    }
}

std::unique_ptr<Geometry> positions(const std::vector<Vector3>& p, const std::vector<uint16_t>& indices,
                                    const std::vector<uint16_t>& adjacency) {
    auto g = std::make_unique<Geometry>();
    addFloatAttribute(g->_attributes, "vertPos", 3);
    g->updateStride();
    g->_vertexCount = (uint32_t)p.size();
    g->_indexCount = (uint32_t)indices.size();
    g->_vertices = static_cast<uint8_t*>(std::malloc(p.size() * 12 + 1));
    for (size_t i = 0; i < p.size(); ++i)
        std::memcpy(g->_vertices + i * 12, &p[i], 12);
    g->_indices = static_cast<uint16_t*>(std::malloc(indices.size() * 2 + 2));
    g->_adjacencyIndices = static_cast<uint16_t*>(std::malloc(adjacency.size() * 2 + 2));
    std::memcpy(g->_indices, indices.data(), indices.size() * 2);
    std::memcpy(g->_adjacencyIndices, adjacency.data(), adjacency.size() * 2);
    return g;
}

void collectRanges(const ObjectNode* node, std::vector<std::pair<const Geometry*, MaterialRange>>& out) {
    if (node->_geometry)
        for (const MaterialRange& r : node->_ranges)
            out.push_back({node->_geometry, r});
    for (const ObjectNode* child : node->_children)
        collectRanges(child, out);
}

TEST(TriangleAdjacencyTables, TheSampleModelsGetTheReferenceTables) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    testsupport::FixedSizeGame screen(540, 960);
    IGame* oldGame = IGame::instance();
    IGame::setInstance(&screen);
    {
        World world(0);
        const std::filesystem::path data = std::filesystem::path(testsupport::contentDir()) / "data";
        size_t ranges = 0, mirrored = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "objects")) {
            if (entry.path().extension() != ".object")
                continue;
            const std::string name = std::filesystem::relative(entry.path(), data).string();
            SCOPED_TRACE(name);
            const ObjectNode* top = world.loadObjectFile(name);
            ASSERT_NE(top, nullptr);
            std::vector<std::pair<const Geometry*, MaterialRange>> found;
            collectRanges(top, found);
            for (const auto& f : found) {
                const uint32_t count = f.second.indexCount / 3;
                if (count == 0)
                    continue;
                SCOPED_TRACE(testing::Message() << "range at " << f.second.firstIndex);
                TriangleAdjacency built;
                built.build(*f.first, f.second.firstIndex, (int32_t)count);
                const Tables want = reference(*f.first, f.second.firstIndex, count);
                expectSame(want, built);
                ++ranges;
                for (const TriangleAdjacency::Mirror& m : want.mirrors)
                    mirrored += m.mirror >= 0;
            }
        }
        // The comparison saw the models, and mirrors among them.
        EXPECT_GT(ranges, 0u);
        EXPECT_GT(mirrored, 0u);
    }
    IGame::setInstance(oldGame);
    worldtest::releaseResources();
}

// Small meshes full of coincidences: flat triangles on a few coordinates and their backs, whose
// vertices lie over the front's or just miss (within the x/z slack or just outside it, across the
// hash's cell borders, at heights just below and above the mirror height), a back with only some
// vertices over its front, triangles sharing edges in every way (repeated vertices, the same three
// vertices, an edge of several), positions that are not finite, all in a shuffled order.
TEST(TriangleAdjacencyTables, SmallMeshesFullOfCoincidencesGetTheReferenceTables) {
    const float xz[] = {0.0f, 1.0f, 0.0101f, -1.0f, 0.0099f, 2.0f, -0.0095f, 0.5f};
    const float ys[] = {0.0f, 1.0f, -0.5f};
    const float shifts[] = {0.0f, 0.0005f, -0.0009f, 0.001f, 0.0015f, -0.002f};
    const float rises[] = {0.02f, -0.02f, 0.01f, 0.0099f, 0.005f, 1.0f};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(7);
    auto pick = [&](uint32_t n) { return (uint32_t)(random() % n); };
    size_t mirrors = 0, partial = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<Vector3> p;
        std::vector<std::array<uint16_t, 3>> triangles;
        auto vertex = [&](const Vector3& v) {
            // Sometimes an existing vertex at the same place, so that triangles share it.
            for (size_t i = 0; i < p.size(); ++i)
                if (std::memcmp(&p[i], &v, sizeof v) == 0 && pick(2))
                    return (uint16_t)i;
            p.push_back(v);
            return (uint16_t)(p.size() - 1);
        };
        const uint32_t xzCount = 3 + pick(6);
        const uint32_t fronts = 1 + pick(5);
        for (uint32_t f = 0; f < fronts; ++f) {
            const float y = ys[pick(3)];
            Vector3 v[3];
            for (Vector3& c : v)
                c = Vector3(xz[pick(xzCount)], y, xz[pick(xzCount)]);
            const std::array<uint16_t, 3> front = {vertex(v[0]), vertex(v[1]), vertex(v[2])};
            triangles.push_back(front);
            for (uint32_t backs = pick(3); backs > 0; --backs) {
                const float rise = rises[pick(6)];
                Vector3 w[3];
                for (int k = 0; k < 3; ++k) {
                    w[k] = Vector3(v[k].x + shifts[pick(6)] * (float)(pick(3) == 0), v[k].y + rise,
                                   v[k].z + shifts[pick(6)] * (float)(pick(3) == 0));
                    if (pick(8) == 0)
                        w[k].x += 0.5f;  // this vertex misses
                }
                // The back wound the other way, its corners in any order.
                std::array<uint16_t, 3> back = {vertex(w[0]), vertex(w[2]), vertex(w[1])};
                std::rotate(back.begin(), back.begin() + pick(3), back.end());
                triangles.push_back(back);
            }
        }
        for (uint32_t extra = pick(5); extra > 0 && !p.empty(); --extra)
            triangles.push_back({(uint16_t)pick((uint32_t)p.size()), (uint16_t)pick((uint32_t)p.size()),
                                 (uint16_t)pick((uint32_t)p.size())});
        for (Vector3& v : p)
            if (pick(80) == 0)
                (pick(2) ? v.x : v.y) = pick(2) ? inf : nan;
        std::shuffle(triangles.begin(), triangles.end(), random);
        // At most 16 triangles: no edge has more, which the reference would link regardless.
        if (triangles.size() > 16)
            triangles.resize(16);
        const uint32_t first = pick(2) * 3;  // sometimes a range after a leading triangle
        std::vector<uint16_t> indices(first, 0), adjacency(first, 0);
        for (const auto& t : triangles)
            for (uint16_t v : t) {
                indices.push_back(v);
                adjacency.push_back(pick(6) ? v : (uint16_t)pick((uint32_t)p.size()));
            }
        auto g = positions(p, indices, adjacency);
        SCOPED_TRACE(testing::Message() << "round " << round);
        const uint32_t triangleCount = (uint32_t)triangles.size();
        TriangleAdjacency built;
        built.build(*g, (int32_t)first, (int32_t)triangleCount);
        const Tables want = reference(*g, (int32_t)first, triangleCount);
        expectSame(want, built);
        if (HasFailure())
            return;
        for (const TriangleAdjacency::Mirror& m : want.mirrors) {
            mirrors += m.mirror >= 0;
            partial += m.mirror < 0 && (m.vertex0 || m.vertex1);
        }
    }
    // The meshes had mirrors, and failed candidates that left vertices behind.
    EXPECT_GT(mirrors, 300u);
    EXPECT_GT(partial, 300u);
}

TEST(TriangleAdjacencyTables, AnEdgeOfTooManyTrianglesLinksNoneOfThem) {
    // Triangles (0, 1, k) on the edge 0-1; the first also shares the edge 1-2 with one more.
    struct Case {
        uint32_t onTheEdge;
        bool linked;
    } cases[] = {{16, true}, {17, false}, {21845, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onTheEdge);
        std::vector<Vector3> p;
        std::vector<uint16_t> indices;
        for (uint32_t i = 0; i < c.onTheEdge + 3; ++i)
            p.push_back(Vector3((float)(i % 7), (float)(i / 7), (float)(i % 3)));
        for (uint32_t t = 0; t < c.onTheEdge; ++t)
            indices.insert(indices.end(), {0, 1, (uint16_t)(t + 2)});
        indices.insert(indices.end(), {2, 1, (uint16_t)(c.onTheEdge + 2)});
        auto g = positions(p, indices, indices);
        testsupport::LogCapture log;
        TriangleAdjacency built;
        built.build(*g, 0, (int32_t)c.onTheEdge + 1);
        ASSERT_EQ(built._neighbours.size(), c.onTheEdge + 1);
        // The last triangle and the first share 1-2, whatever the other edge does.
        EXPECT_EQ(built._neighbours[c.onTheEdge], std::vector<uint32_t>{0});
        if (c.linked) {
            EXPECT_TRUE(log.errors().empty());
            EXPECT_EQ(built._neighbours[1].size(), c.onTheEdge - 1);
            EXPECT_EQ(built._neighbours[0].size(), c.onTheEdge);
        } else {
            ASSERT_EQ(log.errors().size(), 1u);
            EXPECT_EQ(log.errors()[0],
                      "[TriangleAdjacency::build] 1 edge(s) shared by more than 16 triangles link no "
                      "neighbours (the first, vertices 0-1, by " +
                          std::to_string(c.onTheEdge) + ")");
            EXPECT_TRUE(built._neighbours[1].empty());
            EXPECT_EQ(built._neighbours[0], std::vector<uint32_t>{c.onTheEdge});
        }
        // The faces and mirrors are built all the same.
        EXPECT_EQ(built._faces.size(), c.onTheEdge + 1);
        EXPECT_EQ(built._mirrors.size(), c.onTheEdge + 1);
    }
}

}  // namespace
