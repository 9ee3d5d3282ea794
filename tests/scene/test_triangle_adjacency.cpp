// Triangle adjacency tables against a plain pairwise reference (every triangle compared with every
// later one), on the sample content's models, on many small meshes full of coincidences and on
// meshes made to defeat the search (far-off positions, copies of a triangle over copies facing the
// other way, positions that are not finite, degenerate triangles), each in few search steps; an
// edge shared by too many triangles; and a mesh whose mirror search would not end in few steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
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
    // Two triangles are neighbours when they share an edge (two distinct vertices), unless every
    // edge they share is shared by more than 16 triangles.
    auto edges = [](const uint16_t* a) {
        std::vector<std::pair<uint16_t, uint16_t>> e;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (a[i] != a[j]) {
                    const std::pair<uint16_t, uint16_t> edge(std::min(a[i], a[j]), std::max(a[i], a[j]));
                    if (std::find(e.begin(), e.end(), edge) == e.end())
                        e.push_back(edge);
                }
        return e;
    };
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> edgesOf(count);
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> onEdge;
    for (uint32_t t = 0; t < count; ++t) {
        edgesOf[t] = edges(adjacency + t * 3);
        for (const auto& edge : edgesOf[t])
            ++onEdge[edge];
    }
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t u = t + 1; u < count; ++u) {
            const auto& its = edgesOf[u];
            bool linked = false;
            for (const auto& edge : edgesOf[t])
                linked = linked || (std::find(its.begin(), its.end(), edge) != its.end() && onEdge[edge] <= 16);
            if (linked) {
                r.neighbours[t].push_back(u);
                r.neighbours[u].push_back(t);
            }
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
        if (triangles.size() > 16)
            triangles.resize(16);  // small meshes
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

// A mesh made in code: triangles with vertices of their own or shared ones.
struct MeshMaker {
    std::vector<Vector3> p;
    std::vector<uint16_t> indices;
    uint16_t vertex(const Vector3& v) {
        p.push_back(v);
        return (uint16_t)(p.size() - 1);
    }
    void triangle(uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); }
    void triangle(const Vector3& a, const Vector3& b, const Vector3& c) { triangle(vertex(a), vertex(b), vertex(c)); }
    // A triangle facing up and its back 0.02 above facing down.
    void pair(float x, float z, float sizeX, float sizeZ) {
        triangle(Vector3(x, 0, z), Vector3(x, 0, z + sizeZ), Vector3(x + sizeX, 0, z));
        triangle(Vector3(x, 0.02f, z), Vector3(x + sizeX, 0.02f, z), Vector3(x, 0.02f, z + sizeZ));
    }
    std::unique_ptr<Geometry> geometry() const { return positions(p, indices, indices); }
};

const Vector3 kFront[3] = {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)};
const Vector3 kBack[3] = {Vector3(0, 0.02f, 0), Vector3(1, 0.02f, 0), Vector3(0, 0.02f, 1)};

Vector3 raised(const Vector3& v, float dy) { return Vector3(v.x, v.y + dy, v.z); }

// Meshes made to defeat the mirror search, at sizes the pairwise reference can afford: each gets
// the reference's tables in a few search steps a triangle, as it does at the full 21,845 triangles
// (bench_render_adjacency), where comparing every pair took seconds.
TEST(TriangleAdjacencyTables, HostileMeshesGetTheReferenceTablesInFewSteps) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t n = 1200;
    struct Case {
        const char* name;
        std::function<void(MeshMaker&)> make;
    };
    const Case cases[] = {
        {"far off, where floats are whole numbers",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.pair(2e7f + 8.0f * (float)(i % 30), -3e7f - 8.0f * (float)(i / 30), 4.0f, 4.0f);
         }},
        {"around 2^24, where floats become two apart",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.pair(16777216.0f + 2.0f * (float)(i % 20) - 20.0f, 16777216.0f - 4.0f * (float)(i / 20), 2.0f, 2.0f);
         }},
        {"farther off, on both sides of zero",
         [&](MeshMaker& m) {
             // Narrow in z: the normal of a triangle wide in both would not fit a float.
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.pair((i % 2 ? 1e18f : -1e18f) + 1e12f * (float)(i % 40), 3.0f * (float)(i / 40), 1e12f, 1.0f);
         }},
        {"copies over copies",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kFront[0], kFront[1], kFront[2]);
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kBack[0], kBack[1], kBack[2]);
         }},
        {"copies over copies, the backs first",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kBack[0], kBack[1], kBack[2]);
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kFront[0], kFront[1], kFront[2]);
         }},
        {"copies over copies, taking turns",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n; ++i)
                 m.triangle(i % 2 ? kBack[0] : kFront[0], i % 2 ? kBack[1] : kFront[1], i % 2 ? kBack[2] : kFront[2]);
         }},
        {"copies sharing their vertices",
         [&](MeshMaker& m) {
             const uint16_t f[3] = {m.vertex(kFront[0]), m.vertex(kFront[1]), m.vertex(kFront[2])};
             const uint16_t b[3] = {m.vertex(kBack[0]), m.vertex(kBack[1]), m.vertex(kBack[2])};
             for (uint32_t i = 0; i < n; ++i)
                 i % 3 ? m.triangle(f[0], f[1], f[2]) : m.triangle(b[0], b[1], b[2]);
         }},
        {"each back copy at a height of its own, the first ones too low",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kFront[0], kFront[1], kFront[2]);
             for (uint32_t i = 0; i < n / 2; ++i) {
                 const float dy = 1e-5f * (float)i - 0.011f;
                 m.triangle(raised(kBack[0], dy), raised(kBack[1], dy), raised(kBack[2], dy));
             }
         }},
        {"each front copy at a height of its own",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i) {
                 const float dy = -1e-6f * (float)i;
                 m.triangle(raised(kFront[0], dy), raised(kFront[1], dy), raised(kFront[2], dy));
             }
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kBack[0], kBack[1], kBack[2]);
         }},
        {"each front copy at a height of its own, two kinds of back copies taking turns",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i) {
                 const float dy = -1e-6f * (float)i;
                 m.triangle(raised(kFront[0], dy), raised(kFront[1], dy), raised(kFront[2], dy));
             }
             for (uint32_t i = 0; i < n / 2; ++i)
                 i % 2 ? m.triangle(kBack[1], kBack[2], kBack[0]) : m.triangle(kBack[0], kBack[1], kBack[2]);
         }},
        {"back copies nudged, the first ones just past the slack",
         [&](MeshMaker& m) {
             for (uint32_t i = 0; i < n / 2; ++i)
                 m.triangle(kFront[0], kFront[1], kFront[2]);
             for (uint32_t i = 0; i < n / 2; ++i) {
                 const Vector3 d(0.0011f * (float)(n / 2 - 1 - i) / (float)(n / 2), 0, 0);
                 m.triangle(kBack[0] + d, kBack[1] + d, kBack[2] + d);
             }
         }},
        {"positions that are not finite",
         [&](MeshMaker& m) {
             const float odd[] = {inf, -inf, nan};
             for (uint32_t i = 0; i < n / 2; ++i) {
                 m.pair((float)(i % 20), (float)(i / 20), 0.5f, 0.5f);
                 if (i % 3 == 0)
                     m.p[m.p.size() - 1 - i % 6][(int)(i % 9 % 3)] = odd[i % 4 % 3];
             }
         }},
        {"degenerate triangles among copies",
         [&](MeshMaker& m) {
             const uint16_t f[3] = {m.vertex(kFront[0]), m.vertex(kFront[1]), m.vertex(kFront[2])};
             for (uint32_t i = 0; i < n; ++i)
                 switch (i % 4) {
                 case 0: m.triangle(f[0], f[1], f[2]); break;
                 case 1: m.triangle(f[0], f[0], f[1]); break;  // a repeated vertex
                 case 2: m.triangle(kBack[0], kBack[0] + Vector3(0, 0, 0.5f), kBack[2]); break;  // in a line
                 default: m.triangle(kBack[0], kBack[1], kBack[2]); break;
                 }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshMaker m;
        c.make(m);
        auto g = m.geometry();
        const uint32_t count = (uint32_t)m.indices.size() / 3;
        testsupport::LogCapture log;
        TriangleAdjacency built;
        built.build(*g, 0, (int32_t)count);
        const Tables want = reference(*g, 0, count);
        expectSame(want, built);
        EXPECT_LE(built._searchSteps, 16u * count);
        for (const std::string& e : log.errors())
            EXPECT_EQ(e.find("mirror"), std::string::npos) << e;
        size_t mirrors = 0;
        for (const TriangleAdjacency::Mirror& mirror : want.mirrors)
            mirrors += mirror.mirror >= 0;
        EXPECT_GT(mirrors, 0u);
    }
}

// Slightly different copies, each at a height of its own, facing up and then down: every front
// has every back over it and no two are alike, so each is a search over all the others. The
// search stops at its limit of steps, logged; what it answered is the reference's, and the
// triangles it did not come to have no mirror.
TEST(TriangleAdjacencyTables, AMeshOverTheStepLimitIsLoggedAndKeepsWhatItFound) {
    const uint32_t half = 1500;
    MeshMaker m;
    for (uint32_t i = 0; i < half; ++i) {
        const float dy = -1e-6f * (float)i;
        m.triangle(raised(kFront[0], dy), raised(kFront[1], dy), raised(kFront[2], dy));
    }
    for (uint32_t i = 0; i < half; ++i) {
        const float dy = 1e-6f * (float)i;
        m.triangle(raised(kBack[0], dy), raised(kBack[1], dy), raised(kBack[2], dy));
    }
    auto g = m.geometry();
    testsupport::LogCapture log;
    TriangleAdjacency built;
    built.build(*g, 0, (int32_t)(2 * half));
    const Tables want = reference(*g, 0, 2 * half);

    ASSERT_EQ(log.errors().size(), 1u);
    unsigned long long steps = 0;
    unsigned unsearched = 0, total = 0;
    ASSERT_EQ(std::sscanf(log.errors()[0].c_str(),
                          "[TriangleAdjacency::build] the mirror search gave up after %llu steps: %u of %u "
                          "triangles were not searched and have no mirror",
                          &steps, &unsearched, &total),
              3)
        << log.errors()[0];
    EXPECT_EQ(total, 2 * half);
    EXPECT_EQ(steps, built._searchSteps);
    EXPECT_LE(built._searchSteps, 2048u * 2 * half);
    // Each triangle is a search of its own, taken in order: the first ones were answered.
    ASSERT_GT(unsearched, 0u);
    ASSERT_LT(unsearched, 2 * half);
    const uint32_t answered = 2 * half - unsearched;
    ASSERT_EQ(built._mirrors.size(), 2 * half);
    for (uint32_t t = 0; t < 2 * half; ++t) {
        SCOPED_TRACE(testing::Message() << "triangle " << t);
        const TriangleAdjacency::Mirror& got = built._mirrors[t];
        const TriangleAdjacency::Mirror expected = t < answered ? want.mirrors[t] : TriangleAdjacency::Mirror{-1, 0, 0, 0};
        EXPECT_EQ(expected.mirror, got.mirror);
        EXPECT_EQ(expected.vertex0, got.vertex0);
        EXPECT_EQ(expected.vertex1, got.vertex1);
        EXPECT_EQ(expected.vertex2, got.vertex2);
        if (HasFailure())
            return;
    }
    EXPECT_EQ(want.mirrors[0].mirror, (int32_t)half);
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
