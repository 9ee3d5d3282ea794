#include "engine/render/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The vertex positions of the triangles facing one way (up or down in y), each distinct position
// once with the triangles that have a vertex there, found through a grid over x and z.
class FacingPositions {
public:
    FacingPositions(const Geometry& geometry, const uint16_t* indices, const std::vector<int8_t>& facing,
                    int8_t side) {
        struct Entry {
            Vector3 p;
            uint32_t triangle;
            bool operator<(const Entry& o) const {
                if (p.x != o.p.x) return p.x < o.p.x;
                if (p.y != o.p.y) return p.y < o.p.y;
                if (p.z != o.p.z) return p.z < o.p.z;
                return triangle < o.triangle;
            }
        };
        std::vector<Entry> entries;
        for (uint32_t u = 0; u < (uint32_t)facing.size(); ++u) {
            if (facing[u] != side)
                continue;
            for (int j = 0; j < 3; ++j) {
                const Vector3 p = geometry.position(indices[u * 3 + j]);
                if (canLieOver(p))
                    entries.push_back({p, u});
            }
        }
        std::sort(entries.begin(), entries.end());
        for (size_t begin = 0; begin < entries.size();) {
            size_t end = begin + 1;
            while (end < entries.size() && entries[end].p == entries[begin].p)
                ++end;
            Spot spot;
            spot.p = entries[begin].p;
            spot.begin = (uint32_t)_triangles.size();
            for (size_t i = begin; i < end; ++i)
                if (_triangles.size() == spot.begin || _triangles.back() != entries[i].triangle)
                    _triangles.push_back(entries[i].triangle);
            spot.end = (uint32_t)_triangles.size();
            _cells.push_back({cellKey(cell(spot.p.x), cell(spot.p.z)), (uint32_t)_spots.size()});
            _spots.push_back(spot);
            begin = end;
        }
        std::sort(_cells.begin(), _cells.end());
    }

    // The positions lying over p, each with its triangles in ascending order.
    struct Spot {
        Vector3 p;
        uint32_t begin = 0, end = 0;  // in _triangles
    };
    void over(const Vector3& p, std::vector<const Spot*>& out) const {
        out.clear();
        if (!canLieOver(p))
            return;
        const int64_t cx = cell(p.x), cz = cell(p.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dz = -1; dz <= 1; ++dz) {
                const std::pair<uint64_t, uint32_t> from(cellKey(cx + dx, cz + dz), 0);
                for (auto it = std::lower_bound(_cells.begin(), _cells.end(), from);
                     it != _cells.end() && it->first == from.first; ++it)
                    if (liesOver(_spots[it->second].p, p))
                        out.push_back(&_spots[it->second]);
            }
    }
    const uint32_t* begin(const Spot* s) const { return _triangles.data() + s->begin; }
    const uint32_t* end(const Spot* s) const { return _triangles.data() + s->end; }

private:
    // Cells ten times the slack wide: positions within the slack are in the same or a neighbouring
    // cell. Far-off positions share the outermost cells, which only costs exact tests.
    static int64_t cell(float v) {
        const double c = std::floor((double)v / (10.0 * kMirrorSlack));
        const double limit = (double)(1 << 30);
        return (int64_t)(c < -limit ? -limit : c > limit ? limit : c);
    }
    static uint64_t cellKey(int64_t x, int64_t z) {
        return (uint64_t)(x + (1 << 30) + 1) << 32 | (uint64_t)(z + (1 << 30) + 1);
    }

    std::vector<Spot> _spots;
    std::vector<uint32_t> _triangles;
    std::vector<std::pair<uint64_t, uint32_t>> _cells;  // cell key, spot
};

}  // namespace

void TriangleAdjacency::build(const Geometry& geometry, int32_t first, int32_t triangleCount) {
    _neighbours.clear();
    _faces.clear();
    _mirrors.clear();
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
    enum : int8_t { FacingNeither = 0, FacingUp = 1, FacingDown = 2 };
    std::vector<int8_t> facing(count);
    for (uint32_t t = 0; t < count; ++t) {
        const float ny = _faces[t].normal.y;
        facing[t] = ny > 0.5f ? FacingUp : ny < -0.5f ? FacingDown : FacingNeither;
    }
    const FacingPositions up(geometry, indices, facing, FacingUp);
    const FacingPositions down(geometry, indices, facing, FacingDown);

    std::vector<const FacingPositions::Spot*> over[3];
    for (uint32_t t = 0; t < count; ++t) {
        Mirror& m = _mirrors[t];
        m.mirror = -1;
        if (facing[t] == FacingNeither)
            continue;
        const FacingPositions& other = facing[t] == FacingUp ? down : up;
        Vector3 p[3];
        size_t candidates[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = geometry.position(indices[t * 3 + k]);
            other.over(p[k], over[k]);
            candidates[k] = 0;
            for (const FacingPositions::Spot* s : over[k])
                candidates[k] += s->end - s->begin;
        }
        if (candidates[0] == 0)
            continue;
        // The vertex of u lying over t's vertex k, first in u's order; -1 when none does.
        auto match = [&](uint32_t u, int k) {
            for (int j = 0; j < 3; ++j)
                if (liesOver(geometry.position(indices[u * 3 + j]), p[k]))
                    return j;
            return -1;
        };
        auto record = [&](uint32_t u, int k, uint16_t& slot) { slot = indices[u * 3 + match(u, k)]; };

        // The first full match, searched among the candidates of the vertex that has fewest.
        const int fewest = candidates[1] < candidates[0] ? (candidates[2] < candidates[1] ? 2 : 1)
                                                         : (candidates[2] < candidates[0] ? 2 : 0);
        uint32_t mirror = UINT32_MAX;
        for (const FacingPositions::Spot* s : over[fewest]) {
            for (const uint32_t* it = std::upper_bound(other.begin(s), other.end(s), t);
                 it != other.end(s) && *it < mirror; ++it)
                if (match(*it, 0) >= 0 && match(*it, 1) >= 0 && match(*it, 2) >= 0) {
                    mirror = *it;
                    break;
                }
        }
        if (mirror != UINT32_MAX) {
            m.mirror = (int32_t)mirror;
            record(mirror, 0, m.vertex0);
            record(mirror, 1, m.vertex1);
            record(mirror, 2, m.vertex2);
            continue;
        }

        uint32_t last = 0;
        bool any = false;
        for (const FacingPositions::Spot* s : over[0]) {
            const uint32_t u = *(other.end(s) - 1);
            if (u > t && (!any || u > last)) {
                last = u;
                any = true;
            }
        }
        if (!any)
            continue;
        record(last, 0, m.vertex0);

        if (candidates[1] == 0)
            continue;
        const int fewer = candidates[1] < candidates[0] ? 1 : 0;
        any = false;
        for (const FacingPositions::Spot* s : over[fewer]) {
            for (const uint32_t* it = other.end(s); it != other.begin(s);) {
                const uint32_t u = *--it;
                if (u <= t || (any && u <= last))
                    break;
                if (match(u, 0) >= 0 && match(u, 1) >= 0) {
                    last = u;
                    any = true;
                    break;
                }
            }
        }
        if (any)
            record(last, 1, m.vertex1);
    }
}
