#include "writer/AtmoContent.h"

#include <cmath>
#include <utility>

namespace contentwriter {

namespace {

const Properties kNoPhysics = {{"nophysics", "1"}};
const float kSkyRadius = 100;

// Turns a shape inside out: each triangle's winding reversed and its normals flipped, so its inner
// side is the front that back-face culling keeps.
void turnInside(std::vector<Vertex>& v, std::vector<uint16_t>& i) {
    for (size_t k = 0; k + 2 < i.size(); k += 3)
        std::swap(i[k + 1], i[k + 2]);
    for (size_t k = 0; k < v.size(); ++k)
        v[k].normal = Vec3(-v[k].normal.x, -v[k].normal.y, -v[k].normal.z);
}

// One cloud: a flat blot facing down, `length` along the direction `angle` (radians about Z) and
// `width` across, its texture once over the whole.
void appendCloud(std::vector<Vertex>& v, std::vector<uint16_t>& i, const Vec3& c, float angle, float length,
                 float width) {
    const uint16_t base = (uint16_t)v.size();
    const Vec3 along(std::cos(angle) * 0.5f, std::sin(angle) * 0.5f, 0), across(-along.y, along.x, 0);
    const float su[4] = {-1, 1, 1, -1};
    const float sv[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        Vertex vx;
        vx.position = Vec3(c.x + (along.x * su[k] * length) + (across.x * sv[k] * width),
                           c.y + (along.y * su[k] * length) + (across.y * sv[k] * width), c.z);
        vx.u = su[k] * 0.5f + 0.5f;
        vx.v = sv[k] * 0.5f + 0.5f;
        vx.normal = Vec3(0, 0, -1);
        v.push_back(vx);
    }
    // Counter-clockwise seen from below.
    for (uint16_t k : {0, 2, 1, 0, 3, 2})
        i.push_back((uint16_t)(base + k));
}

// A node owning the shape that `shape` appends to the shared mesh.
template <class Shape>
ObjectNodeDesc shapeNode(std::vector<Vertex>& v, std::vector<uint16_t>& i, const std::string& name,
                         const std::string& material, const Vec3& position, const Properties& properties,
                         Shape&& shape) {
    const uint32_t firstVertex = (uint32_t)v.size();
    const uint16_t firstIndex = (uint16_t)i.size();
    shape();
    ObjectNodeDesc node;
    node.name = name;
    node.position = position;
    MaterialRangeDesc range;
    range.material = material;
    range.firstFloat = firstVertex * 11;
    range.floatCount = ((uint32_t)v.size() - firstVertex) * 11;
    range.firstIndex = firstIndex;
    range.indexCount = (uint16_t)(i.size() - firstIndex);
    node.ranges.push_back(range);
    node.properties = properties;
    return node;
}

// One shape as the whole object: top node named after the file.
ContentFile single(const std::string& path, const std::string& name, const std::string& material,
                   const Properties& properties, void (*shape)(std::vector<Vertex>&, std::vector<uint16_t>&)) {
    std::vector<Vertex> v;
    std::vector<uint16_t> i;
    shape(v, i);
    ObjectFileDesc f;
    f.version = 3;
    f.top.name = name;
    f.top.ranges.push_back(wholeRange(material, (uint32_t)v.size(), (uint32_t)i.size()));
    f.top.properties = properties;
    f.mesh = makeModelMesh(v, i);
    return {path, writeObjectFile(f)};
}

}  // namespace

std::vector<ContentFile> atmoContent() {
    std::vector<ContentFile> files;

    // Sky: a dome kept at the camera, and a ring of clouds that turns about Z. Both are seen from
    // inside, so they face inwards, and both stay inside the nearest far plane of the cameras that
    // film them (the mission maps' 150, the run's 200): anything farther is clipped whole.
    files.push_back(single("objects/atmo/sky_dome.object", "sky_dome", "sky", kNoPhysics,
                           [](std::vector<Vertex>& v, std::vector<uint16_t>& i) {
                               appendSphere(v, i, Vec3(0, 0, 0), kSkyRadius, 16, 8);
                               turnInside(v, i);
                           }));
    files.push_back(single("objects/atmo/sky_clouds.object", "sky_clouds", "cloud", kNoPhysics,
                           [](std::vector<Vertex>& v, std::vector<uint16_t>& i) {
                               // Around the whole ring, so some are in view whichever way the road
                               // turns; some 15 to 20 degrees up, where the run's picture shows sky
                               // below the HUD.
                               struct Cloud {
                                   float angle, distance, height, length, width;
                               };
                               const Cloud clouds[] = {
                                   {10, 80, 25, 46, 22},  {55, 76, 20, 30, 16},  {100, 82, 27, 52, 26},
                                   {150, 78, 21, 36, 18}, {195, 80, 26, 44, 20}, {240, 74, 19, 28, 16},
                                   {285, 82, 28, 50, 24}, {330, 78, 22, 34, 18},
                               };
                               for (const Cloud& c : clouds) {
                                   const float a = c.angle * 0.017453292f;
                                   appendCloud(v, i, Vec3(std::cos(a) * c.distance, std::sin(a) * c.distance, c.height),
                                               a, c.length, c.width);
                               }
                           }));

    // Decorations. The tree's crown is a child the object file places; the trunk holds the body.
    {
        std::vector<Vertex> v;
        std::vector<uint16_t> i;
        appendBox(v, i, Vec3(0, 0, 1), Vec3(0.4f, 0.4f, 2));
        const uint32_t trunkVertices = (uint32_t)v.size();
        const uint16_t trunkIndices = (uint16_t)i.size();
        ObjectFileDesc f;
        f.version = 3;
        f.top.name = "tree";
        f.top.ranges.push_back(wholeRange("model", trunkVertices, trunkIndices));
        f.top.properties = {{"coll", "box"}};
        f.top.children.push_back(shapeNode(v, i, "crown", "model", Vec3(0, 0, 2.5f), kNoPhysics,
                                           [&]() { appendSphere(v, i, Vec3(0, 0, 0), 1.2f, 10, 6); }));
        f.mesh = makeModelMesh(v, i);
        files.push_back({"objects/deco/tree.object", writeObjectFile(f)});
    }
    files.push_back(single("objects/deco/bush.object", "bush", "model", kNoPhysics,
                           [](std::vector<Vertex>& v, std::vector<uint16_t>& i) {
                               appendSphere(v, i, Vec3(0, 0, 0.5f), 0.7f, 8, 4);
                           }));
    files.push_back(single("objects/deco/house.object", "house", "model", {{"coll", "box"}},
                           [](std::vector<Vertex>& v, std::vector<uint16_t>& i) {
                               appendBox(v, i, Vec3(0, 0, 1.5f), Vec3(4, 3, 3));
                           }));
    {
        std::vector<Vertex> v;
        std::vector<uint16_t> i;
        appendBox(v, i, Vec3(0, 0, 1), Vec3(0.15f, 0.15f, 2));
        const uint32_t postVertices = (uint32_t)v.size();
        const uint16_t postIndices = (uint16_t)i.size();
        ObjectFileDesc f;
        f.version = 3;
        f.top.name = "sign";
        f.top.ranges.push_back(wholeRange("model", postVertices, postIndices));
        f.top.properties = kNoPhysics;
        f.top.children.push_back(shapeNode(v, i, "board", "glass", Vec3(0, 0, 2.2f), kNoPhysics,
                                           [&]() { appendBox(v, i, Vec3(0, 0, 0), Vec3(1.2f, 0.1f, 0.6f)); }));
        f.mesh = makeModelMesh(v, i);
        files.push_back({"objects/deco/sign.object", writeObjectFile(f)});
    }
    return files;
}

}  // namespace contentwriter
