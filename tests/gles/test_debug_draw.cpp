// Debug drawing: the line buffer, its overflow, and lines drawn from memory with the sample
// content's "materials/debugdraw.txt".

#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/Material.h"
#include "engine_game/DebugDraw.h"
#include "support_gles.h"

namespace glestest {
namespace {

class DebugLines : public GlesTest {
protected:
    // documents is declared before stores, so the temporary folder exists when the stores are
    // opened on it together with the sample content.
    DebugLines() : stores(testsupport::contentDir(), documents.path()) {}
    testsupport::TempDir documents;
    testsupport::ScopedStores stores;
};

// Vertex v starts v × _stride bytes into the buffer: 44 bytes, or eleven floats, each.
const float* vertex(const DebugDrawGeometryResource* g, uint32_t v) {
    return reinterpret_cast<const float*>(g->_vertices + (size_t)v * g->_stride);
}

TEST_F(DebugLines, ALineWritesTwoVerticesWithItsColour) {
    DebugDraw draw;
    ASSERT_NE(draw._mesh, nullptr);
    ASSERT_NE(draw._mesh->_material, nullptr);
    EXPECT_NE(draw._mesh->_material->_shader, nullptr);
    EXPECT_EQ(draw._meshes, std::vector<Mesh*>{draw._mesh});
    EXPECT_EQ(draw._mesh->_bounds, nullptr);
    EXPECT_TRUE(draw._geometry->isDynamic());
    EXPECT_EQ(draw._geometry->getPrimitiveType(), PrimitiveLines);
    // 44 bytes is eleven 4-byte floats per vertex.
    EXPECT_EQ(draw._geometry->_stride, 44u);

    const float from[3] = {1, 2, 3}, to[3] = {4, 5, 6}, colour[3] = {0.5f, 0.25f, 1};
    draw.drawLine(from, to, colour);
    ASSERT_EQ(draw._geometry->_vertexCount, 2u);
    ASSERT_EQ(draw._geometry->_indexCount, 2u);
    EXPECT_EQ(draw._geometry->_indices[0], 0);
    EXPECT_EQ(draw._geometry->_indices[1], 1);
    // Each end holds its position, five fields of 1, then the line's colour, so both ends carry
    // the same colour.
    const float expectFrom[11] = {1, 2, 3, 1, 1, 1, 1, 1, 0.5f, 0.25f, 1};
    const float expectTo[11] = {4, 5, 6, 1, 1, 1, 1, 1, 0.5f, 0.25f, 1};
    EXPECT_EQ(std::memcmp(vertex(draw._geometry, 0), expectFrom, sizeof(expectFrom)), 0);
    EXPECT_EQ(std::memcmp(vertex(draw._geometry, 1), expectTo, sizeof(expectTo)), 0);

    // reset empties the buffer so the same DebugDraw can be reused.
    draw.reset();
    EXPECT_EQ(draw._geometry->_vertexCount, 0u);
    EXPECT_EQ(draw._geometry->_indexCount, 0u);
}

TEST_F(DebugLines, AFullBufferKeepsItsLinesAndDropsOnlyThoseThatDoNotFit) {
    DebugDraw draw;
    RenderTarget* s = screen();
    s->addObject(&draw);
    // The first line crosses pixel row 128; the rest of the buffer is filled with lines outside the
    // picture; the lines beyond it would cross row 140.
    const float y = 0.5f / 128, late = 12.5f / 128;
    // In device coordinates 0.5/128 maps to window row (1 + 0.5/128) × 128 = 128.5, the middle of
    // row 128; 12.5/128 maps to 140.5.
    const float from[3] = {-1, y, 0}, to[3] = {1, y, 0}, red[3] = {1, 0, 0};
    // (5, 5) to (6, 6) lies outside the -1..1 square, so the filler lines draw nothing in the
    // picture.
    const float outA[3] = {5, 5, 0}, outB[3] = {6, 6, 0}, grey[3] = {0.5f, 0.5f, 0.5f};
    const float lateFrom[3] = {-1, late, 0}, lateTo[3] = {1, late, 0}, green[3] = {0, 1, 0};
    draw.drawLine(from, to, red);
    // With the red line this makes 32,760 lines, which is 65,520 vertices and indices; the last
    // index, 65,519, still fits in 16 bits.
    for (int i = 1; i < 32760; ++i) draw.drawLine(outA, outB, grey);
    EXPECT_EQ(draw._geometry->_indexCount, 65520u);
    EXPECT_EQ(draw._geometry->_indices[65519], 65519);
    for (int i = 0; i < 3; ++i) draw.drawLine(lateFrom, lateTo, green);  // the 32761st and on
    // The three green lines are dropped whole: both counts stay at 65,520 and row 140 stays clear.
    EXPECT_EQ(draw._geometry->_indexCount, 65520u);
    EXPECT_EQ(draw._geometry->_vertexCount, 65520u);
    // The earlier lines are untouched, so the first vertex is still the red line's start.
    const float expectFirst[11] = {-1, y, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(vertex(draw._geometry, 0), expectFirst, sizeof(expectFirst)), 0);
    frame();
    EXPECT_TRUE(near(screenPixel(100, 128), Rgba{255, 0, 0, 255}));
    // Row 140 stays (0, 0, 0, 0), like the rest of the undrawn screen.
    EXPECT_TRUE(near(screenPixel(100, 140), Rgba{0, 0, 0, 0}));

    draw.reset();
    draw.drawLine(lateFrom, lateTo, green);  // the next frame has room again
    EXPECT_EQ(draw._geometry->_indexCount, 2u);
    frame();
    EXPECT_TRUE(near(screenPixel(100, 140), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near(screenPixel(100, 128), Rgba{0, 0, 0, 0}));
    // The screen target keeps a pointer to draw, which lives on the stack, so it is removed before
    // the test ends.
    s->removeObject(&draw);
}

TEST_F(DebugLines, LinesAreDrawnInWorldCoordinatesUntilReset) {
    DebugDraw draw;
    RenderTarget* s = screen();
    s->addObject(&draw);
    const float y = 0.5f / 128;  // the centre of pixel row 128
    const float from[3] = {-1, y, 0}, to[3] = {1, y, 0}, red[3] = {1, 0, 0};
    draw.drawLine(from, to, red);
    frame();
    EXPECT_TRUE(near(screenPixel(100, 128), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(near(screenPixel(100, 140), Rgba{0, 0, 0, 0}));
    // One line is a single draw call and counts no triangles.
    EXPECT_EQ(render->drawCalls, 1u);
    EXPECT_EQ(render->triangles, 0u);

    draw.reset();
    frame();
    EXPECT_TRUE(near(screenPixel(100, 128), Rgba{0, 0, 0, 0}));
    // An empty buffer makes no draw call at all.
    EXPECT_EQ(render->drawCalls, 0u);
    s->removeObject(&draw);
}

}  // namespace
}  // namespace glestest
