// The sample shaders that place vertices by the three matrices, far from the world's origin,
// where a run spends most of its time (the world is moved back only every couple of kilometres):
// a rail a tenth of a metre above the track bed must stay in front of it in the depth test, seen
// from a camera as high and as steep as the fly camera's, frame after frame as the camera moves
// on. Their vertex stages work at full precision; at mediump (16 bits on Mesa) vertices 500 m out
// move by up to half a metre, and the bed drawn first hides the rail in some frames. Two beds in
// one plane, where one overlaps the other, keep their order in the depth test out there as near
// the origin. And two beds that meet edge to edge at whole metres, as the road lays its levels'
// beds, meet without a gap seen from anywhere.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/render/Texture.h"
#include "engine_game/Camera.h"
#include "support_gles.h"

namespace glestest {
namespace {

// A flat quad from (x0, y0) to (x1, y1) at height 0 in the four attributes the sample shaders
// read, its vertex colour given as bytes (0..255) with an opaque alpha.
Geometry* colouredQuad(float x0, float y0, float x1, float y1, const Vector3& colour) {
    Geometry* g = new Geometry();
    static const char* const kNames[4] = {"vertPos", "texCoords0", "vertNormal", "vertColor"};
    static const uint8_t kComponents[4] = {3, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        GeometryAttribute a;
        a.components = kComponents[i];
        a.name = kNames[i];
        g->_attributes.push_back(a);
    }
    g->updateStride();
    g->_vertexCount = 4;
    g->_indexCount = 6;
    const float r = colour.x * 255, gr = colour.y * 255, b = colour.z * 255;
    const float v[4][12] = {{x0, y0, 0, 0, 0, 0, 0, 1, r, gr, b, 255},
                            {x1, y0, 0, 1, 0, 0, 0, 1, r, gr, b, 255},
                            {x0, y1, 0, 0, 1, 0, 0, 1, r, gr, b, 255},
                            {x1, y1, 0, 1, 1, 0, 0, 1, r, gr, b, 255}};
    g->_vertices = static_cast<uint8_t*>(std::malloc(sizeof(v)));
    std::memcpy(g->_vertices, v, sizeof(v));
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    g->_indices = static_cast<uint16_t*>(std::malloc(sizeof(indices)));
    std::memcpy(g->_indices, indices, sizeof(indices));
    g->_adjacencyIndices = static_cast<uint16_t*>(std::malloc(sizeof(indices)));
    std::memcpy(g->_adjacencyIndices, indices, sizeof(indices));
    g->_boundsMin = Vector3(x0, y0, 0);
    g->_boundsMax = Vector3(x1, y1, 0);
    return g;
}

class FarFromOrigin : public GlesTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        GlesTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string text = testsupport::readFile(testsupport::contentDir() + "/data/" + GetParam());
        ASSERT_FALSE(text.empty()) << GetParam();
        sample = shader(GetParam(), text.c_str());
        ASSERT_NE(sample->_program, nullptr);
        camera.reset(new Camera(nullptr));
    }
    void TearDown() override {
        if (render)
            for (RenderTarget* t : render->targets)
                if (t->_camera == camera.get()) t->_camera = nullptr;
        camera.reset();
        for (std::unique_ptr<Texture>& t : textures)
            if (render) render->deleteTexture(t.get());
        textures.clear();
        GlesTest::TearDown();
    }

    // A flat piece from (x0, y0) to (x1, y1) at height z, placed by its matrix as a level's nodes
    // are, in one colour whatever the shader takes it from: texture, vertex or mesh colour.
    Mesh* piece(float x0, float y0, float x1, float y1, float z, const Vector3& colour, int orderID) {
        textures.emplace_back(new Texture());
        Texture* t = textures.back().get();
        t->_format = TextureRGBA;
        t->_width = t->_height = 1;
        t->_levelCount = t->_levelsLoaded = 1;
        uint8_t* level = static_cast<uint8_t*>(std::malloc(4));
        const uint8_t rgba[4] = {(uint8_t)(colour.x * 255), (uint8_t)(colour.y * 255), (uint8_t)(colour.z * 255), 255};
        std::memcpy(level, rgba, 4);
        t->_levels.push_back(level);
        render->uploadTexture(t);

        Material* m = material(sample, Vector4(1, 1, 1, 1), BlendNone, orderID);
        m->_textures.push_back(t);
        m->_cullMode = CullNone;
        // Local coordinates around the piece's middle, the placement in the matrix.
        const float hx = (x1 - x0) * 0.5f, hy = (y1 - y0) * 0.5f;
        Mesh* mesh = GlesTest::mesh(geometry(colouredQuad(-hx, -hy, hx, hy, colour)), m);
        mesh->_worldMatrix.setIdentity();
        mesh->_worldMatrix.setTranslation(Vector3(x0 + hx, y0 + hy, z));
        mesh->updateBounds();
        mesh->_colour = Vector4(colour.x, colour.y, colour.z, 1);
        return mesh;
    }

    Shader* sample = nullptr;
    std::vector<std::unique_ptr<Texture>> textures;
    std::unique_ptr<Camera> camera;
};

TEST_P(FarFromOrigin, ARailATenthAboveTheBedStaysInFrontInEveryFrame) {
    RenderTarget* t = screen();
    t->_camera = camera.get();
    // Two green beds overlapping where one ends and the other begins, and the red rail of the
    // right lane over both.
    t->addMesh(piece(-15, 472.5f, 15, 517.5f, 0, Vector3(0, 1, 0), 0));
    t->addMesh(piece(-15, 512.5f, 15, 557.5f, 0, Vector3(0, 1, 0), 0));
    t->addMesh(piece(1.85f, 500, 2.15f, 540, 0.1f, Vector3(1, 0, 0), 1));

    camera->setPerspective(90, 1, 0.5f, 200);
    const Vector3 rows[3] = {Vector3(1, 0, 0), Vector3(0, 0.495f, 0.869f), Vector3(0, -0.869f, 0.495f)};
    camera->setRotation(rows);

    int looked = 0, hidden = 0;
    std::string where;
    for (int step = 0; step < 200; ++step) {
        const float y = 505 + 0.1f * (float)step;
        camera->setPosition(Vector3(2, y, 4.3f));
        frame();
        // The rail's middle from 2 to 12 m ahead of the camera, on the screen.
        for (float ahead = 2; ahead <= 12; ahead += 0.5f) {
            Vector3 p(2, y + ahead, 0.1f);
            camera->project(p);
            const int px = (int)((p.x * 0.5f + 0.5f) * kWidth), py = (int)((p.y * 0.5f + 0.5f) * kHeight);
            ASSERT_TRUE(px > 0 && px < kWidth && py > 0 && py < kHeight) << "camera at " << y << ", " << ahead;
            const Rgba c = screenPixel(px, py);
            ++looked;
            if (c.r > 20 && c.g < c.r / 2)
                continue;
            ++hidden;
            if (where.size() < 400)
                where += " camera " + std::to_string(y) + " m, " + std::to_string(ahead) + " m ahead: (" +
                         std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ");";
        }
    }
    EXPECT_EQ(hidden, 0) << "the bed hid the rail at " << hidden << " of " << looked << " points:" << where;
}

// Two beds in one plane, overlapping where one ends and the other begins (as the beds of two
// levels did when a bed was longer than its level); the later of the two, drawn after the other
// with the depth test passing equal depths, should cover the overlap. Seen from the run camera
// (as it followed the train at 1,955 m) in a target with the game's buffers (16-bit depth), at
// 270 x 480, as the camera comes up to the overlap frame by frame. Where it fails, a row of the
// earlier bed shows through the later one: a thin line across the ground. Rounding in the depths
// of two different triangles lets that happen now and then anywhere (near the origin in some 15
// rows of the 116 frames); with each vertex rounded on its own by the world and the view matrix
// in turn, it happened out there in one row or more of every frame for stretches of metres (136
// to 227 rows at these places).
TEST_P(FarFromOrigin, TheLaterOfTwoBedsInOnePlaneCoversTheirOverlap) {
    const int width = 270, height = 480;
    RenderTarget* t = offscreen("game", width, height, RenderTarget::FlagColourBuffer | RenderTarget::FlagDepthBuffer);
    t->_camera = camera.get();
    t->_clearOnBegin = 1;
    t->_clearMask = RenderTarget::ClearColour | RenderTarget::ClearDepth;
    camera->setPerspective(60, (float)width / (float)height, 0.5f, 200);
    // The run camera's axes: a little yaw and roll, looking some 30 degrees down.
    const Vector3 axes[3] = {Vector3(0.999994636f, 0.00326468144f, 0.0f), Vector3(-0.0016581252f, 0.507881463f, 0.861425281f),
                             Vector3(0.00281225285f, -0.861420691f, 0.507884204f)};
    camera->setRotation(axes);

    // A bed's middle lies 15 m into its level, and levels are 40 m long: near the origin, then
    // at three places out to 2 km.
    struct Place {
        float bed;
        int frames, lost;
        std::string where;
    } places[4] = {{15, 0, 0, {}}, {695, 0, 0, {}}, {1055, 0, 0, {}}, {2055, 0, 0, {}}};
    Mesh* beds[2] = {nullptr, nullptr};
    for (Place& place : places) {
        for (Mesh*& bed : beds)
            if (bed) t->removeMesh(bed);
        // Green the earlier, blue the later.
        beds[0] = piece(-15, place.bed - 22.5f, 15, place.bed + 22.5f, 0, Vector3(0, 1, 0), 0);
        beds[1] = piece(-15, place.bed + 17.5f, 15, place.bed + 62.5f, 0, Vector3(0, 0, 1), 1);
        for (Mesh* bed : beds) t->addMesh(bed);
        // The overlap from some 25 m ahead of the camera to the bottom of the picture.
        for (float y = place.bed - 5; y <= place.bed + 15; y += 0.173f) {
            camera->setPosition(Vector3(2.02f, y, 3.63f));
            frame();
            const std::vector<uint8_t> px = targetPixels(t, width, height);
            ++place.frames;
            // 0 nothing, 1 the earlier bed, 2 the later one.
            auto bed = [&](int x, int row) {
                const uint8_t* p = &px[((size_t)row * width + x) * 4];
                return p[2] > p[1] + 10 ? 2 : p[1] > p[2] + 10 ? 1 : 0;
            };
            int seen = 0;
            for (int row = 1; row + 1 < height; ++row) {
                int odd = 0;
                for (int x = 0; x < width; ++x) {
                    const int here = bed(x, row);
                    seen |= 1 << here;
                    odd += here != bed(x, row - 1) && here != bed(x, row + 1);
                }
                if (odd * 100 > width * 15) {
                    ++place.lost;
                    if (place.where.size() < 300)
                        place.where += " camera at " + std::to_string(y) + " m, row " + std::to_string(row) + ";";
                }
            }
            ASSERT_EQ(seen & 6, 6) << "both beds in view, camera at " << y << " m";
        }
    }
    // At most a row in one frame of four.
    for (const Place& place : places) {
        EXPECT_LE(place.lost * 4, place.frames)
            << "beds at " << place.bed << " m: the earlier bed showed through in " << place.lost << " rows of "
            << place.frames << " frames:" << place.where;
    }
}

// Two beds of 40 m laid end to start as the road lays its levels' beds, each placed by its middle
// at whole metres, meet at one edge 5 m ahead of a camera as high as the run camera's, near the
// origin (where a run starts and where the world is moved back to: there the camera's place has
// bits down to a micrometre and finer). Seen through a lens that magnifies the picture some
// hundred thousand times up and down across the joint, so that where the two beds put the joint
// a micrometre apart, pixels of the background show between them. With the camera's place used
// as it came, each bed rounded the joint on its own, in a fifth of these pictures (seen as the
// run camera sees them, a pixel between two beds in some 2,000 pictures near the origin).
TEST_P(FarFromOrigin, TwoBedsThatMeetEdgeToEdgeLeaveNoGapBetweenThem) {
    const int width = 270, height = 480;
    RenderTarget* t = offscreen("game", width, height, RenderTarget::FlagColourBuffer | RenderTarget::FlagDepthBuffer);
    t->_camera = camera.get();
    t->_clearOnBegin = 1;
    t->_clearMask = RenderTarget::ClearColour | RenderTarget::ClearDepth;
    // 120 degrees across, where the beds' 30 m fill the picture, and magnified up and down.
    camera->setPerspective(120, 185000, 0.5f, 200);
    // Green the earlier bed, blue the later.
    const float joint = 5;
    t->addMesh(piece(-15, joint - 40, 15, joint, 0, Vector3(0, 1, 0), 0));
    t->addMesh(piece(-15, joint, 15, joint + 40, 0, Vector3(0, 0, 1), 1));

    int frames = 0, gaps = 0;
    std::string where;
    // The camera along the metre around the origin, looking at the joint.
    for (int step = 0; step <= 100; ++step) {
        const float y = -0.5f + 0.0099f * (float)step, z = 3.63f;
        Vector3 ahead(0, joint - y, -z);
        ahead = ahead * (1.0f / ahead.length());
        const Vector3 axes[3] = {Vector3(1, 0, 0), Vector3(0, -ahead.z, ahead.y), Vector3(0, -ahead.y, -ahead.z)};
        camera->setRotation(axes);
        camera->setPosition(Vector3(0, y, z));
        frame();
        const std::vector<uint8_t> px = targetPixels(t, width, height);
        ++frames;
        // 0 nothing, 1 the earlier bed, 2 the later one.
        auto bed = [&](int x, int row) {
            const uint8_t* p = &px[((size_t)row * width + x) * 4];
            return p[2] > p[1] + 10 ? 2 : p[1] > p[2] + 10 ? 1 : 0;
        };
        int seen = 0, gap = 0;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                const int here = bed(x, row);
                seen |= 1 << here;
                gap += here == 0;
            }
        ASSERT_EQ(seen & 6, 6) << "both beds in view, camera at " << y << " m";
        if (gap == 0)
            continue;
        ++gaps;
        if (where.size() < 300)
            where += " camera at " + std::to_string(y) + " m: " + std::to_string(gap) + " pixels;";
    }
    EXPECT_EQ(gaps, 0) << "a gap between the beds in " << gaps << " of " << frames << " pictures:" << where;
}

INSTANTIATE_TEST_SUITE_P(SampleShaders, FarFromOrigin,
                         ::testing::Values("shaders/model.shader", "shaders/sky.shader", "shaders/text.shader",
                                           "shaders/debugdraw.shader", "shaders/menu.shader",
                                           "shaders/menu_progressbar.shader", "particles/particles.shader"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(name.find('/') + 1);
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace glestest
