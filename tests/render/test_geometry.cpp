// Mesh data reading (both layouts, damaged data), bounds over index ranges, releasing memory.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/Geometry.h"
#include "support_RenderFixtures.h"

using namespace renderfixtures;

namespace {

// Six floats written as the mesh bounds: the first three come back as _boundsMin (-1, -2, -3) and
// the last three as _boundsMax (4, 5, 6).
const float kBounds[6] = {-1, -2, -3, 4, 5, 6};

// Three-float positions of a few vertices, the rest of a vertex zero-filled to the stride.
std::vector<uint8_t> vertices(const std::vector<Vector3>& positions, uint32_t stride) {
    // One stride of zeros per vertex; each position's three floats (12 bytes) are copied to the
    // start of its vertex, so the stride must be at least 12. With stride 24, vertex 2 starts at
    // byte 48.
    std::vector<uint8_t> out(positions.size() * stride, 0);
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&out[i * stride], &positions[i], 12);
    return out;
}

// A three-vertex triangle in the current layout. Its attributes give the stride 24 that its vertex
// bytes are written with. The adjacency list is the index list reversed, so reading one list in
// place of the other would show up.
MeshSpec triangleSpec() {
    MeshSpec s;
    s.attributes = {{"vertPos", 3, 0}, {"texCoords0", 2, 0}, {"vertColor", 4, 1}};
    s.vertexCount = 3;
    s.indexCount = 3;
    s.vertexBytes = vertices({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}, 24);
    s.indices = {0, 1, 2};
    s.adjacency = {2, 1, 0};
    std::memcpy(s.bounds, kBounds, sizeof(kBounds));
    return s;
}

// The state every failed load must leave behind: no counts, no attribute descriptions and no
// buffers.
void expectEmpty(const Geometry& g) {
    EXPECT_EQ(0u, g._vertexCount);
    EXPECT_EQ(0u, g._indexCount);
    EXPECT_TRUE(g._attributes.empty());
    EXPECT_EQ(nullptr, g._vertices);
    EXPECT_EQ(nullptr, g._indices);
    EXPECT_EQ(nullptr, g._adjacencyIndices);
}

}  // namespace

// Besides the values, the file must be at its end afterwards, so the loader consumes exactly the
// bytes the mesh data takes and no more.
TEST(GeometryLoad, CurrentLayoutReadsAttributesDataAndBounds) {
    FixtureFile f(meshV1(triangleSpec()));
    Geometry g;
    ASSERT_TRUE(g.load(f.file()));
    ASSERT_EQ(3u, g._attributes.size());
    EXPECT_EQ("vertPos", g._attributes[0].name);
    EXPECT_EQ(3, g._attributes[0].components);
    EXPECT_EQ(GeometryAttribute::TypeUnsignedByte, g._attributes[2].type);
    EXPECT_EQ(24u, g._stride);  // 3*4 + 2*4 + 4*1
    EXPECT_EQ(3u, g._vertexCount);
    EXPECT_EQ(3u, g._indexCount);
    EXPECT_EQ(Vector3(1, 0, 0), g.position(1));
    EXPECT_EQ(Vector3(0, 2, 0), g.position(2));
    EXPECT_EQ(1, g._indices[1]);
    // Adjacency entry 0 is 2 where index entry 0 is 0, so this tells the two lists apart.
    EXPECT_EQ(2, g._adjacencyIndices[0]);
    EXPECT_EQ(Vector3(-1, -2, -3), g._boundsMin);
    EXPECT_EQ(Vector3(4, 5, 6), g._boundsMax);
    EXPECT_TRUE(f.file().eof());
}

// Types 2 and 7 are not recognised, so only vertPos is kept and the stride is 12. Vertex 1 then
// starts at byte 12 and reads back (4, 5, 6).
TEST(GeometryLoad, UnknownAttributeTypeIsDroppedFromLayoutAndStride) {
    MeshSpec s;
    // Dropped descriptions are not judged by their component counts either.
    s.attributes = {{"vertPos", 3, 0}, {"weights", 2, 2}, {"unused", 0, 7}};
    s.vertexCount = 2;
    s.indexCount = 2;
    s.vertexBytes = vertices({{1, 2, 3}, {4, 5, 6}}, 12);  // written with the smaller stride
    s.indices = {0, 1};
    FixtureFile f(meshV1(s));
    Geometry g;
    ASSERT_TRUE(g.load(f.file()));
    ASSERT_EQ(1u, g._attributes.size());
    EXPECT_EQ(12u, g._stride);
    EXPECT_EQ(Vector3(4, 5, 6), g.position(1));
}

// Legacy data is a float count followed by the floats. 33 floats at eleven per vertex give three
// vertices and a stride of 11 * 4 = 44. The four fixed float attributes have 3 + 2 + 3 + 3 = 11
// components.
TEST(GeometryLoad, LegacyLayoutHasElevenFloatVertices) {
    std::vector<float> floats(33, 0.0f);
    floats[11] = 7;  // x of vertex 1
    floats[22 + 2] = 9;  // z of vertex 2
    FixtureFile f(meshLegacy(33, floats, {0, 1, 2}, kBounds));
    Geometry g;
    ASSERT_TRUE(g.load(f.file()));
    EXPECT_EQ(3u, g._vertexCount);
    EXPECT_EQ(44u, g._stride);
    ASSERT_EQ(4u, g._attributes.size());
    const char* names[] = {"vertPos", "texCoords0", "vertNormal", "vertColor"};
    const int components[] = {3, 2, 3, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names[i], g._attributes[i].name);
        EXPECT_EQ(components[i], g._attributes[i].components);
        EXPECT_EQ(GeometryAttribute::TypeFloat, g._attributes[i].type);
    }
    EXPECT_EQ(Vector3(7, 0, 0), g.position(1));
    EXPECT_EQ(Vector3(0, 0, 9), g.position(2));
    EXPECT_EQ(Vector3(4, 5, 6), g._boundsMax);
}

// Seeking past a 7-byte prefix before each load checks that neither layout rewinds the file. The
// legacy body holds eleven floats, which is one vertex, so a vertex count above zero shows it was
// read.
TEST(GeometryLoad, ReadsFromTheCurrentPositionOfTheFile) {
    // Mesh data ends an object file: both layouts start where the reader stands.
    std::vector<uint8_t> prefix = {'o', 'b', 'j', 0, 0, 0, 0};
    std::vector<uint8_t> legacy = meshLegacy(11, std::vector<float>(11, 1.0f), {0, 0, 0}, kBounds);
    std::vector<uint8_t> v1 = meshV1(triangleSpec());
    for (const std::vector<uint8_t>* body : {&legacy, &v1}) {
        testsupport::ByteWriter w;
        w.raw(prefix.data(), prefix.size());
        w.raw(body->data(), body->size());
        const std::vector<uint8_t>& bytes = w.bytes;
        FixtureFile f(bytes);
        f.file().seek((long)prefix.size());
        Geometry g;
        EXPECT_TRUE(g.load(f.file()));
        EXPECT_GT(g._vertexCount, 0u);
        EXPECT_EQ(Vector3(4, 5, 6), g._boundsMax);
    }
}

// A geometry that already holds data reads only the next 4-byte magic and then refuses. It keeps
// the first load's counts and bounds, and the file position shows how far it read.
TEST(GeometryLoad, SecondLoadReadsOnlyTheMagicAndKeepsEverything) {
    std::vector<uint8_t> bytes = meshV1(triangleSpec());
    std::vector<uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    FixtureFile f(twice);
    Geometry g;
    ASSERT_TRUE(g.load(f.file()));
    long after = f.file().tell();
    EXPECT_FALSE(g.load(f.file()));
    EXPECT_EQ(after + 4, f.file().tell());
    EXPECT_EQ(3u, g._vertexCount);
    EXPECT_EQ(Vector3(-1, -2, -3), g._boundsMin);
    EXPECT_EQ(Vector3(4, 5, 6), g._boundsMax);
}

// Each case must fail, leave the geometry as expectEmpty describes, and log exactly one error
// whose text holds the loader's prefix and the case's message.
TEST(GeometryLoad, DamagedDataIsLoggedAndLeavesTheGeometryEmpty) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    {
        // 100 floats leave 100 % 11 = 1 float over, so the data is not a whole number of
        // eleven-float vertices.
        std::vector<float> floats(100, 0.0f);
        cases.push_back({"legacy float count not divisible by eleven", meshLegacy(100, floats, {0}, kBounds),
                         "legacy vertex data of 100 floats is not a whole number of vertices"});
    }
    {
        std::vector<uint8_t> b = meshV1(triangleSpec());
        b.resize(b.size() - 30);  // cut inside the index lists
        cases.push_back({"truncated vertex and index data", b, "mesh data truncated: "});
    }
    {
        std::vector<uint8_t> b = meshV1(triangleSpec());
        b.resize(b.size() - 4);  // the last bound float is missing
        cases.push_back({"missing bounds", b, "mesh data truncated: "});
    }
    {
        MeshSpec s = triangleSpec();
        s.vertexCount = 0xFFFFFFFFu;  // stride x count far beyond the file, no allocation made
        cases.push_back({"vertex count beyond the file", meshV1(s), "mesh data truncated: "});
    }
    {
        MeshSpec s;
        s.attributes.assign(128, {"wide", 4, 0});
        s.vertexCount = 0x80000000u;  // 2048-byte stride: the product is 2^42, 0 in 32 bits
        // The expected figure is 2^42 = 4398046511104 plus 24 more bytes, so the size needed is
        // counted and reported without wrapping to 32 bits.
        cases.push_back({"size product beyond 32 bits", meshV1(s), "mesh data truncated: 4398046511128 bytes needed"});
    }
    struct Components {
        const char* name;
        uint16_t components;
        uint16_t type;
        const char* message;
    };
    // Attribute 1 is rewritten with each count and type (type 0 float and type 1 unsigned byte, as
    // in triangleSpec). Counts of 0, 5, 255 and 300 are refused for either type, and the message
    // names texCoords0.
    const Components components[] = {
        {"more components than a byte holds", 300, 0, "attribute texCoords0 has 300 components"},
        {"no components", 0, 0, "attribute texCoords0 has 0 components"},
        {"five float components", 5, 0, "attribute texCoords0 has 5 components"},
        {"five byte components", 5, 1, "attribute texCoords0 has 5 components"},
        {"255 byte components", 255, 1, "attribute texCoords0 has 255 components"},
    };
    for (const Components& c : components) {
        MeshSpec s = triangleSpec();
        s.attributes[1].components = c.components;
        s.attributes[1].type = c.type;
        cases.push_back({c.name, meshV1(s), c.message});
    }
    {
        MeshSpec s = triangleSpec();
        // Index 3 equals the vertex count 3. The message gives the value, then its position 2 in
        // the list.
        s.indices = {0, 1, 3};
        cases.push_back({"index past the vertices", meshV1(s), "index 3 at 2 is not below the vertex count 3"});
    }
    {
        MeshSpec s = triangleSpec();
        // Adjacency entries are held to the same bound; here it is 7 at position 1.
        s.adjacency = {0, 7, 1};
        cases.push_back({"adjacency index past the vertices", meshV1(s),
                         "index 7 at 1 is not below the vertex count 3"});
    }
    // Four magic bytes plus one more, and no bytes at all, both end inside the header.
    cases.push_back({"header cut after the magic", {'v', '1', '.', '0', 1}, "mesh data truncated in its header"});
    cases.push_back({"empty data", {}, "mesh data truncated in its header"});

    // A fresh LogCapture per case counts only that case's errors.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FixtureFile f(c.bytes);
        Geometry g;
        EXPECT_FALSE(g.load(f.file()));
        expectEmpty(g);
        ASSERT_EQ(1u, log.errors().size());
        EXPECT_NE(std::string::npos, log.errors()[0].find(std::string("[Geometry::load] ") + c.message))
            << log.errors()[0];
    }
}

// Zero vertices and zero indices load as an empty shape without an error, unlike the damaged
// cases.
TEST(GeometryLoad, NoIndicesAndNoVerticesIsAValidEmptyShape) {
    MeshSpec s;
    s.attributes = {{"vertPos", 3, 0}};
    FixtureFile f(meshV1(s));
    LogCapture log;
    Geometry g;
    EXPECT_TRUE(g.load(f.file()));
    EXPECT_EQ(0u, g._vertexCount);
    EXPECT_TRUE(log.errors().empty());
}

// computeBounds(first, count) spans the vertices named by indices[first] through indices[first +
// count - 1].
TEST(GeometryBounds, ComputeBoundsOverIndexRanges) {
    MeshSpec s;
    s.attributes = {{"vertPos", 3, 0}};
    s.vertexCount = 4;
    s.indexCount = 6;
    s.vertexBytes = vertices({{0, 0, 0}, {2, -1, 5}, {-3, 4, 1}, {10, 10, 10}}, 12);
    s.indices = {0, 1, 2, 2, 1, 3};
    FixtureFile f(meshV1(s));
    Geometry g;
    ASSERT_TRUE(g.load(f.file()));

    // Worked example: {3, 3} takes indices 2, 1, 3, which are vertices (-3, 4, 1), (2, -1, 5) and
    // (10, 10, 10), giving min (-3, -1, 1) and max (10, 10, 10). {4, 10} is cut to indices 1 and 3
    // and logged. {6, 1} starts past the end, gives zeros and is logged.
    struct Case {
        int32_t first, count;
        Vector3 min, max;
        bool logged;
    } cases[] = {
        {0, 0, {0, 0, 0}, {0, 0, 0}, false},  // no indices: zeros, not the sentinels
        {0, 3, {-3, -1, 0}, {2, 4, 5}, false},
        {3, 3, {-3, -1, 1}, {10, 10, 10}, false},
        {5, 1, {10, 10, 10}, {10, 10, 10}, false},
        {4, 10, {2, -1, 5}, {10, 10, 10}, true},  // clamped to the index list
        {6, 1, {0, 0, 0}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        LogCapture log;
        // Both start at 9, so a component left unwritten would show.
        Vector3 lo(9, 9, 9), hi(9, 9, 9);
        g.computeBounds(c.first, c.count, lo, hi);
        EXPECT_EQ(c.min, lo);
        EXPECT_EQ(c.max, hi);
        EXPECT_EQ(c.logged, log.contains("[Geometry::computeBounds]"));
    }
}

// Only with _releaseData set does freeData drop the three buffers. Counts, stride and attributes
// stay either way.
TEST(GeometryMemory, FreeDataFollowsTheReleaseFlag) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release);
        FixtureFile f(meshV1(triangleSpec()));
        Geometry g;
        ASSERT_TRUE(g.load(f.file()));
        g._releaseData = release ? 1 : 0;
        g.freeData();
        EXPECT_EQ(release, g._vertices == nullptr);
        EXPECT_EQ(release, g._indices == nullptr);
        EXPECT_EQ(release, g._adjacencyIndices == nullptr);
        EXPECT_EQ(3u, g._vertexCount);
        EXPECT_EQ(3u, g._indexCount);
        EXPECT_EQ(24u, g._stride);
        EXPECT_EQ(3u, g._attributes.size());
        Vector3 lo, hi;
        g.computeBounds(0, 3, lo, hi);  // never reads released memory
        // When released, the bounds come back equal to a default Vector3. When kept, the max over
        // (0,0,0), (1,0,0) and (0,2,0) is (1, 2, 0).
        EXPECT_EQ(release ? Vector3() : Vector3(1, 2, 0), hi);
    }
}
