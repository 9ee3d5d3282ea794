#include "engine/render/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "engine/bounds.h"
#include "engine/render/Geometry.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Shader.h"
#include "engine/utils.h"

int boundsMode = 0;

Mesh::Mesh() {}

Mesh::~Mesh() {
    _hidden = 1;
    _uniformOverrides.clear();
    _drawRanges.clear();
    delete _bounds;
    _bounds = nullptr;
    delete _renderLink;
    _renderLink = nullptr;
}

void Mesh::setGeometry(Geometry* geometry, int32_t firstIndex, int32_t indexCount) {
    _lastDrawn = 0;
    _geometry = geometry;
    _firstIndex = firstIndex;
    _indexCount = indexCount;
    if (!_bounds && geometry && firstIndex != -1 && indexCount != -1) {
        Vector3 lo, hi;
        geometry->computeBounds(firstIndex, indexCount, lo, hi);
        _bounds = new Bounds(lo, hi);
    }
}

int32_t Mesh::getFirstIndex() const { return _firstIndex == -1 ? 0 : _firstIndex; }

int32_t Mesh::getIndexCount() const {
    if (_indexCount != -1)
        return _indexCount;
    return _geometry ? (int32_t)_geometry->_indexCount : 0;
}

void Mesh::updateBounds() {
    if (!_bounds)
        return;
    if (boundsMode == 1) {
        _bounds->transform(_worldMatrix);
        return;
    }
    const Vector3& a = _bounds->_localMin;
    const Vector3& b = _bounds->_localMax;
    Vector3 lo(10000000.0f, 10000000.0f, 10000000.0f);
    Vector3 hi(-10000000.0f, -10000000.0f, -10000000.0f);
    for (int corner = 0; corner < 8; ++corner) {
        Vector4 p((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y, (corner & 4) ? b.z : a.z, 1.0f);
        Vector4 q = _worldMatrix.transform(p);
        Vector3 w = q.xyz();
        if (q.w != 0.0f)
            w = w / q.w;
        for (int k = 0; k < 3; ++k) {
            if (w[k] < lo[k]) lo[k] = w[k];
            if (w[k] > hi[k]) hi[k] = w[k];
        }
    }
    _bounds->_worldMin = lo;
    _bounds->_worldMax = hi;
}

void Mesh::setOverride(const char* name, int type, const float* value, int count) {
    if (!_material || !_material->_shader)
        return;
    ShaderUniform* uniform = _material->_shader->getUniform(name);
    if (!uniform)
        return;
    if (uniform->getType() != type) {
        static const char* const kTypeNames[] = {"float", "Vector3", "Vector4"};
        Logger::error("Shader uniform <%s> type is not %s", name, kTypeNames[type]);
        return;
    }
    UniformOverride* target = nullptr;
    for (UniformOverride& o : _uniformOverrides) {
        if (o.uniform == uniform) {
            target = &o;
            break;
        }
    }
    if (!target) {
        _uniformOverrides.emplace_back();
        target = &_uniformOverrides.back();
        target->uniform = uniform;
    }
    std::memset(target->value, 0, sizeof(target->value));
    std::memcpy(target->value, value, sizeof(float) * count);
}

void Mesh::setUniformFloat(const char* name, float value) { setOverride(name, UniformFloat, &value, 1); }

void Mesh::setUniformVector3(const char* name, float x, float y, float z) {
    const float v[3] = {x, y, z};
    setOverride(name, UniformVector3, v, 3);
}

void Mesh::setUniformVector4(const char* name, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    setOverride(name, UniformVector4, v, 4);
}

void Mesh::updateShaderUniforms() {
    for (UniformOverride& o : _uniformOverrides) {
        switch (o.uniform->getType()) {
        case UniformFloat:
            writeUniformFloat(o.uniform, o.value[0]);
            break;
        case UniformVector3:
            writeUniformVector3(o.uniform, o.value);
            break;
        case UniformVector4:
            writeUniformVector4(o.uniform, o.value);
            break;
        default:
            break;
        }
    }
}

// ---- TriangleAdjacency ----

namespace {

// An edge shared by more triangles than this links none of them. A closed surface shares an edge
// between two triangles, seams and fins between a few more; but every triangle on an edge lists
// every other, so a range of 21,845 triangles on one edge would make some 477 million entries.
const uint32_t kMaxTrianglesOnAnEdge = 16;

// A mirror vertex lies over a vertex when x and z agree within this and y differs by at least
// kMirrorHeight.
const float kMirrorSlack = 0.001f;
const float kMirrorHeight = 0.01f;

// The mirror search may take this many steps (positions and candidate shapes looked at) for every
// triangle, and this many more. Meshes of any likeness stay far below: copies and far-off
// positions cost a few steps a triangle. Only a mesh whose triangles are nearly all distinct and
// yet lie over nearly all the others (a stack of slightly different copies facing each way) runs
// out; it is logged and its remaining triangles get no mirror, rather than every triangle being
// compared with every other.
const uint64_t kSearchStepsPerTriangle = 1024;
const uint64_t kSearchStepsFloor = uint64_t(1) << 20;

bool liesOver(const Vector3& q, const Vector3& p) {
    return std::fabs(q.x - p.x) <= kMirrorSlack && std::fabs(q.z - p.z) <= kMirrorSlack &&
           std::fabs(q.y - p.y) >= kMirrorHeight;
}

// Whether a position can lie over another or have one lie over it at all: x and z must be finite
// (their differences are compared with the slack), y may be infinite (an infinite height lies
// over any finite one) but not NaN.
bool canLieOver(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.z) && !std::isnan(p.y); }

void buildNeighbours(const uint16_t* adjacency, uint32_t count, std::vector<std::vector<uint32_t>>& neighbours) {
    // Every edge of every triangle (the pairs of its distinct vertices), grouped by edge.
    struct EdgeUse {
        uint32_t edge;  // lower vertex << 16 | higher vertex
        uint32_t triangle;
        bool operator<(const EdgeUse& o) const { return edge != o.edge ? edge < o.edge : triangle < o.triangle; }
    };
    std::vector<EdgeUse> uses;
    uses.reserve((size_t)count * 3);
    for (uint32_t t = 0; t < count; ++t) {
        // The pairs of the triangle's distinct vertices: a repeated vertex makes no edge with
        // itself, and a pair met twice counts once.
        const uint16_t* v = adjacency + t * 3;
        uint16_t distinct[3];
        int n = 0;
        for (int a = 0; a < 3; ++a)
            if (std::find(distinct, distinct + n, v[a]) == distinct + n)
                distinct[n++] = v[a];
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                const uint32_t lo = std::min(distinct[a], distinct[b]), hi = std::max(distinct[a], distinct[b]);
                uses.push_back({lo << 16 | hi, t});
            }
    }
    std::sort(uses.begin(), uses.end());

    uint32_t refused = 0, firstRefused = 0, firstRefusedCount = 0;
    for (size_t begin = 0; begin < uses.size();) {
        size_t end = begin + 1;
        while (end < uses.size() && uses[end].edge == uses[begin].edge)
            ++end;
        const uint32_t n = (uint32_t)(end - begin);
        if (n > kMaxTrianglesOnAnEdge) {
            if (refused++ == 0) {
                firstRefused = uses[begin].edge;
                firstRefusedCount = n;
            }
        } else {
            for (size_t i = begin; i < end; ++i)
                for (size_t j = begin; j < end; ++j)
                    if (i != j)
                        neighbours[uses[i].triangle].push_back(uses[j].triangle);
        }
        begin = end;
    }
    // Triangles sharing all three vertices met on three edges: listed once, in ascending order.
    for (std::vector<uint32_t>& list : neighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    if (refused)
        Logger::error("[TriangleAdjacency::build] %u edge(s) shared by more than %u triangles link no "
                      "neighbours (the first, vertices %u-%u, by %u)",
                      refused, kMaxTrianglesOnAnEdge, firstRefused >> 16, firstRefused & 0xFFFF,
                      firstRefusedCount);
}

// Cells of the grid over x and z that finds the positions lying over one another, ten times the
// slack wide. A cell index never saturates (far-off positions sharing one cell would make every
// search look at them all): from 2^24 on, floats are whole numbers at least two apart and lie
// within the slack only when equal, so there a position's cell is its own bit pattern, beyond
// every nearer cell. Cells grow with the position, so those of the positions within the slack of
// p lie between the cells of p less and p plus a little more than the slack.
int64_t cellOf(double v) {
    if (std::fabs(v) < 16777216.0)
        return (int64_t)std::floor(v / (10.0 * (double)kMirrorSlack));
    const float f = (float)v;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const int64_t magnitude = (int64_t)(bits & 0x7FFFFFFFu);
    return f > 0 ? (int64_t(1) << 40) + magnitude : -(int64_t(1) << 40) - magnitude;
}
const double kCellReach = 1.5 * (double)kMirrorSlack;

typedef std::array<uint32_t, 3> PositionBits;

// Geometry::position, inline: the search reads positions in its innermost loops.
inline Vector3 positionOf(const Geometry& geometry, uint32_t v) {
    float p[3];
    std::memcpy(p, geometry._vertices + (size_t)v * geometry._stride, sizeof p);
    return Vector3(p[0], p[1], p[2]);
}

PositionBits bitsOf(const Vector3& p) {
    PositionBits b;
    std::memcpy(&b[0], &p.x, 4);
    std::memcpy(&b[1], &p.y, 4);
    std::memcpy(&b[2], &p.z, 4);
    return b;
}

// The triangles facing one way (up or down in y) as the mirror search sees them. Triangles with
// the same three positions (bit for bit, in the same order) are one shape: they lie over the same
// vertices, so copies of a triangle are looked at once, not one by one. Every distinct position
// that can lie over another is a spot listing the shapes with a vertex there; the spots are
// sorted by grid cell.
class FacingSide {
public:
    struct Shape {
        uint32_t begin = 0, end = 0;  // its triangles in triangles, ascending
    };
    struct Spot {
        Vector3 p;
        uint32_t begin = 0, end = 0;  // its shapes in spotShapes, ascending
        uint32_t last = 0;  // the highest triangle of those shapes
    };

    FacingSide(const Geometry& geometry, const uint16_t* indices, const std::vector<int8_t>& facing, int8_t side)
        : _geometry(geometry), _indices(indices) {
        // The triangles ordered so that alike ones come together (by a hash of their positions'
        // bits, then the bits), each run in ascending order.
        auto compare = [&](uint32_t a, uint32_t b) {
            for (int j = 0; j < 3; ++j) {
                const PositionBits pa = bitsOf(positionOf(geometry, indices[a * 3 + j]));
                const PositionBits pb = bitsOf(positionOf(geometry, indices[b * 3 + j]));
                for (int k = 0; k < 3; ++k)
                    if (pa[k] != pb[k])
                        return pa[k] < pb[k] ? -1 : 1;
            }
            return 0;
        };
        std::vector<std::pair<uint64_t, uint32_t>> order;  // hash, triangle
        order.reserve((size_t)std::count(facing.begin(), facing.end(), side));
        for (uint32_t t = 0; t < (uint32_t)facing.size(); ++t) {
            if (facing[t] != side)
                continue;
            uint64_t hash = 14695981039346656037ull;
            for (int j = 0; j < 3; ++j)
                for (uint32_t word : bitsOf(positionOf(geometry, indices[t * 3 + j])))
                    hash = (hash ^ word) * 1099511628211ull;
            order.push_back({hash, t});
        }
        std::sort(order.begin(), order.end(), [&](const std::pair<uint64_t, uint32_t>& a,
                                                  const std::pair<uint64_t, uint32_t>& b) {
            if (a.first != b.first)
                return a.first < b.first;
            const int c = compare(a.second, b.second);
            return c != 0 ? c < 0 : a.second < b.second;
        });
        triangles.reserve(order.size());
        for (const auto& o : order)
            triangles.push_back(o.second);
        std::vector<std::pair<uint64_t, uint32_t>>().swap(order);
        for (size_t begin = 0; begin < triangles.size();) {
            size_t end = begin + 1;
            while (end < triangles.size() && compare(triangles[end], triangles[begin]) == 0)
                ++end;
            Shape shape;
            shape.begin = (uint32_t)begin;
            shape.end = (uint32_t)end;
            shapes.push_back(shape);
            begin = end;
        }

        struct SpotEntry {
            PositionBits key;
            uint32_t shape;
            bool operator<(const SpotEntry& o) const {
                return std::tie(key[0], key[1], key[2], shape) < std::tie(o.key[0], o.key[1], o.key[2], o.shape);
            }
        };
        std::vector<SpotEntry> bySpot;
        bySpot.reserve(shapes.size() * 3);
        for (uint32_t s = 0; s < (uint32_t)shapes.size(); ++s)
            for (int j = 0; j < 3; ++j) {
                const Vector3 q = corner(s, j);
                if (canLieOver(q))
                    bySpot.push_back({bitsOf(q), s});
            }
        std::sort(bySpot.begin(), bySpot.end());
        size_t distinct = 0;
        for (size_t i = 0; i < bySpot.size(); ++i)
            distinct += i == 0 || bySpot[i].key != bySpot[i - 1].key;
        spots.reserve(distinct);
        _cells.reserve(distinct);
        spotShapes.reserve(bySpot.size());
        for (size_t begin = 0; begin < bySpot.size();) {
            size_t end = begin + 1;
            while (end < bySpot.size() && bySpot[end].key == bySpot[begin].key)
                ++end;
            Spot spot;
            std::memcpy(&spot.p.x, &bySpot[begin].key[0], 4);
            std::memcpy(&spot.p.y, &bySpot[begin].key[1], 4);
            std::memcpy(&spot.p.z, &bySpot[begin].key[2], 4);
            spot.begin = (uint32_t)spotShapes.size();
            for (size_t i = begin; i < end; ++i) {
                const uint32_t s = bySpot[i].shape;
                if (spotShapes.size() > spot.begin && spotShapes.back() == s)
                    continue;  // a shape with two vertices at the spot
                spotShapes.push_back(s);
                spot.last = std::max(spot.last, triangles[shapes[s].end - 1]);
            }
            spot.end = (uint32_t)spotShapes.size();
            _cells.push_back({{cellOf(spot.p.x), cellOf(spot.p.z)}, (uint32_t)spots.size()});
            spots.push_back(spot);
            begin = end;
        }
        std::sort(_cells.begin(), _cells.end());
    }

    // Vertex j of the shape's triangles.
    Vector3 corner(uint32_t shape, int j) const {
        return positionOf(_geometry, _indices[triangles[shapes[shape].begin] * 3 + j]);
    }

    // Appends the spots lying over p; returns how many spots it looked at.
    uint64_t spotsOver(const Vector3& p, std::vector<uint32_t>& out) const {
        if (!canLieOver(p))
            return 0;
        uint64_t looked = 0;
        const int64_t x0 = cellOf((double)p.x - kCellReach), x1 = cellOf((double)p.x + kCellReach);
        const int64_t z0 = cellOf((double)p.z - kCellReach), z1 = cellOf((double)p.z + kCellReach);
        // The occupied cells from (x0, z0) to (x1, z1), passing over those of each column outside
        // z0 .. z1 (x0 and x1 may lie far apart in index with no cell between).
        typedef std::pair<std::pair<int64_t, int64_t>, uint32_t> Cell;
        auto it = std::lower_bound(_cells.begin(), _cells.end(), Cell({x0, z0}, 0));
        while (it != _cells.end() && it->first.first <= x1) {
            const int64_t x = it->first.first;
            if (it->first.second < z0) {
                it = std::lower_bound(it, _cells.end(), Cell({x, z0}, 0));
            } else if (it->first.second > z1) {
                it = std::upper_bound(it, _cells.end(), Cell({x, INT64_MAX}, UINT32_MAX));
            } else {
                ++looked;
                if (liesOver(spots[it->second].p, p))
                    out.push_back(it->second);
                ++it;
            }
        }
        return looked;
    }

    // Whether a vertex of the shape lies over p.
    bool covers(uint32_t shape, const Vector3& p) const {
        return liesOver(corner(shape, 0), p) || liesOver(corner(shape, 1), p) || liesOver(corner(shape, 2), p);
    }

    std::vector<Shape> shapes;
    std::vector<uint32_t> triangles;  // shape by shape
    std::vector<Spot> spots;
    std::vector<uint32_t> spotShapes;

private:
    const Geometry& _geometry;
    const uint16_t* _indices;
    std::vector<std::pair<std::pair<int64_t, int64_t>, uint32_t>> _cells;  // (cell x, cell z), spot
};

}  // namespace

void TriangleAdjacency::build(const Geometry& geometry, int32_t first, int32_t triangleCount) {
    _neighbours.clear();
    _faces.clear();
    _mirrors.clear();
    _searchSteps = 0;
    if (triangleCount <= 0)
        return;
    uint64_t end = (uint64_t)(first < 0 ? 0 : first) + (uint64_t)triangleCount * 3;
    if (first < 0 || end > geometry._indexCount || !geometry._indices || !geometry._adjacencyIndices ||
        !geometry._vertices || !geometry.hasPositions()) {
        Logger::error("[TriangleAdjacency::build] triangles %d+%d do not fit the geometry's %u indices", first,
                      triangleCount, geometry._indexCount);
        return;
    }
    const uint16_t* indices = geometry._indices + first;
    const uint16_t* adjacency = geometry._adjacencyIndices + first;
    for (uint64_t i = 0; i < (uint64_t)triangleCount * 3; ++i) {
        if (indices[i] >= geometry._vertexCount || adjacency[i] >= geometry._vertexCount) {
            Logger::error("[TriangleAdjacency::build] index %u is not below the vertex count %u",
                          (unsigned)(indices[i] >= geometry._vertexCount ? indices[i] : adjacency[i]),
                          geometry._vertexCount);
            return;
        }
    }

    const uint32_t count = (uint32_t)triangleCount;
    _neighbours.resize(count);
    _faces.resize(count);
    _mirrors.resize(count);

    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t* tri = adjacency + t * 3;
        Vector3 p0 = geometry.position(tri[0]);
        Vector3 p1 = geometry.position(tri[1]);
        Vector3 p2 = geometry.position(tri[2]);
        _faces[t].normal = (p1 - p0).cross(p2 - p0).normalized();
    }

    buildNeighbours(adjacency, count, _neighbours);

    // Mirrors. The mirror of t is the first later triangle facing the other way in y whose three
    // vertices lie over t's three. A candidate that fails part way has still recorded the vertices
    // it matched before failing, and those entries stay: with no mirror, vertex0 is what the last
    // candidate over t's first vertex recorded, vertex1 what the last one over its first two did.
    // Triangles of one shape have the same candidates, so each shape is searched once for all of
    // its triangles: the candidate shapes over its vertex with fewest, each once.
    enum : int8_t { FacingNeither = 0, FacingUp = 1, FacingDown = 2 };
    std::vector<int8_t> facing(count);
    for (uint32_t t = 0; t < count; ++t) {
        const float ny = _faces[t].normal.y;
        facing[t] = ny > 0.5f ? FacingUp : ny < -0.5f ? FacingDown : FacingNeither;
        _mirrors[t].mirror = -1;
    }
    const FacingSide up(geometry, indices, facing, FacingUp);
    const FacingSide down(geometry, indices, facing, FacingDown);

    // The shapes in the order of their first triangles: a search that runs out of steps has
    // answered the earlier triangles.
    struct Job {
        uint32_t first;
        int8_t side;
        uint32_t shape;
        bool operator<(const Job& o) const { return first < o.first; }
    };
    std::vector<Job> jobs;
    jobs.reserve(up.shapes.size() + down.shapes.size());
    for (int8_t side : {FacingUp, FacingDown}) {
        const FacingSide& mine = side == FacingUp ? up : down;
        for (uint32_t s = 0; s < (uint32_t)mine.shapes.size(); ++s)
            jobs.push_back({mine.triangles[mine.shapes[s].begin], side, s});
    }
    std::sort(jobs.begin(), jobs.end());

    // A shape seen in one gathering carries its number, so each is looked at once.
    std::vector<uint32_t> seenUp(up.shapes.size(), 0), seenDown(down.shapes.size(), 0);
    uint32_t gathering = 0;
    const uint64_t allowed = kSearchStepsFloor + kSearchStepsPerTriangle * (uint64_t)count;
    std::vector<uint32_t> over[3], full, merged;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const Job& job = jobs[j];
        if (_searchSteps > allowed) {
            uint32_t unsearched = 0;
            for (size_t rest = j; rest < jobs.size(); ++rest) {
                const FacingSide& mine = jobs[rest].side == FacingUp ? up : down;
                unsearched += mine.shapes[jobs[rest].shape].end - mine.shapes[jobs[rest].shape].begin;
            }
            Logger::error("[TriangleAdjacency::build] the mirror search gave up after %llu steps: %u of %u "
                          "triangles were not searched and have no mirror",
                          (unsigned long long)_searchSteps, unsearched, count);
            break;
        }
        const FacingSide& mine = job.side == FacingUp ? up : down;
        const FacingSide& other = job.side == FacingUp ? down : up;
        std::vector<uint32_t>& seen = job.side == FacingUp ? seenDown : seenUp;
        const FacingSide::Shape& shape = mine.shapes[job.shape];
        const Vector3 p[3] = {mine.corner(job.shape, 0), mine.corner(job.shape, 1), mine.corner(job.shape, 2)};

        for (int k = 0; k < 3; ++k) {
            over[k].clear();
            _searchSteps += other.spotsOver(p[k], over[k]);
        }
        uint32_t last0 = 0;
        for (uint32_t s : over[0])
            last0 = std::max(last0, other.spots[s].last);
        if (over[0].empty() || last0 <= job.first)
            continue;  // no later candidate lies over the first vertex
        uint64_t shapesOver[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (uint32_t s : over[k])
                shapesOver[k] += other.spots[s].end - other.spots[s].begin;

        // Calls back each candidate shape over vertex k once.
        auto gather = [&](int k, auto&& take) {
            ++gathering;
            for (uint32_t s : over[k])
                for (uint32_t i = other.spots[s].begin; i < other.spots[s].end; ++i) {
                    const uint32_t candidate = other.spotShapes[i];
                    ++_searchSteps;
                    if (seen[candidate] == gathering)
                        continue;
                    seen[candidate] = gathering;
                    take(candidate);
                }
        };

        // The triangles lying over all three vertices, in ascending order.
        const int fewest = shapesOver[1] < shapesOver[0] ? (shapesOver[2] < shapesOver[1] ? 2 : 1)
                                                         : (shapesOver[2] < shapesOver[0] ? 2 : 0);
        full.clear();
        gather(fewest, [&](uint32_t candidate) {
            if (other.covers(candidate, p[0]) && other.covers(candidate, p[1]) && other.covers(candidate, p[2]))
                full.push_back(candidate);
        });
        // The first of them after t: looked up in each shape's own ascending list when the shape
        // searched has fewer triangles than they, otherwise in one list of them all.
        size_t fullTriangles = 0;
        for (uint32_t candidate : full)
            fullTriangles += other.shapes[candidate].end - other.shapes[candidate].begin;
        const bool eachShape = full.size() <= 1 || full.size() * (shape.end - shape.begin) < fullTriangles;
        if (!eachShape) {
            merged.clear();
            for (uint32_t candidate : full)
                merged.insert(merged.end(), other.triangles.begin() + other.shapes[candidate].begin,
                              other.triangles.begin() + other.shapes[candidate].end);
            std::sort(merged.begin(), merged.end());
            _searchSteps += merged.size();
        }
        auto firstAfter = [&](uint32_t t) {
            uint32_t u = UINT32_MAX;
            if (!eachShape) {
                auto it = std::upper_bound(merged.begin(), merged.end(), t);
                return it != merged.end() ? *it : u;
            }
            _searchSteps += full.size();
            for (uint32_t candidate : full) {
                const uint32_t* end = other.triangles.data() + other.shapes[candidate].end;
                const uint32_t* it = std::upper_bound(other.triangles.data() + other.shapes[candidate].begin, end, t);
                if (it != end)
                    u = std::min(u, *it);
            }
            return u;
        };

        // The vertex of u lying over vertex k, first in u's order.
        auto record = [&](uint32_t u, int k, uint16_t& slot) {
            for (int v = 0; v < 3; ++v)
                if (liesOver(positionOf(geometry, indices[u * 3 + v]), p[k])) {
                    slot = indices[u * 3 + v];
                    return;
                }
        };
        bool knowLast01 = false;
        uint32_t last01 = 0;
        for (uint32_t i = shape.begin; i < shape.end; ++i) {
            const uint32_t t = mine.triangles[i];
            Mirror& m = _mirrors[t];
            const uint32_t mirror = firstAfter(t);
            if (mirror != UINT32_MAX) {
                m.mirror = (int32_t)mirror;
                record(mirror, 0, m.vertex0);
                record(mirror, 1, m.vertex1);
                record(mirror, 2, m.vertex2);
                continue;
            }
            if (last0 <= t)
                break;  // nor for the later triangles of the shape
            record(last0, 0, m.vertex0);
            if (!knowLast01) {
                knowLast01 = true;
                gather(shapesOver[1] < shapesOver[0] ? 1 : 0, [&](uint32_t candidate) {
                    if (other.covers(candidate, p[0]) && other.covers(candidate, p[1]))
                        last01 = std::max(last01, other.triangles[other.shapes[candidate].end - 1]);
                });
            }
            if (last01 > t)
                record(last01, 1, m.vertex1);
        }
    }
}
