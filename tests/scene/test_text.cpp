// Text nodes: strings laid out with a bitmap font into the node's mesh, alignment, missing
// fonts, and the sample font of the content folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "engine/bounds.h"
#include "engine/font/CTexFont.h"
#include "engine/font/TextFont.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/ResourceManager.h"
#include "engine_game/Camera.h"
#include "engine_game/Text.h"
#include "engine_game/Transform.h"
#include "../font/font_fixture.h"
#include "support_scene.h"

using scenetest::expectVec;

namespace {

// Each test gets its own bundle and documents folders, with a bitmap font written into the
// bundle's data folder and loaded by the relative path "fonts/fixture.fnt".
class TextTest : public ::testing::Test {
protected:
    TextTest() : stores(bundle.path(), documents.path()) {
        testsupport::writeFile(bundle.path() + "/data/fonts/fixture.fnt", fontfixture::fntText());
        CTexFont* bitmap = new CTexFont();
        // A return value of 1 means the loader read the fixture file.
        EXPECT_EQ(bitmap->Load("fonts/fixture.fnt"), 1);
        font.reset(new TextFont(bitmap, &material));
    }

    // The declaration order matters: both folders are built before the stores that take their
    // paths, and `font` is destroyed before `material`, which its TextFont points to.
    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores;
    Material material;
    std::unique_ptr<TextFont> font;
};

// A node with no parent already owns its single mesh, which draws the node's own geometry, and an
// empty bounds object; only `setFont` hands the font's material to that mesh.
TEST_F(TextTest, ANewTextNodeDrawsItsGeometryThroughOneMesh) {
    Text text(nullptr);
    ASSERT_EQ(text._meshes.size(), 1u);
    EXPECT_EQ(text._meshes[0], text._mesh);
    EXPECT_EQ(text._mesh->_geometry, (Geometry*)text._geometry);
    EXPECT_EQ(text._alignH, 0);
    EXPECT_EQ(text._alignV, 0);
    EXPECT_TRUE(text._text.empty());
    ASSERT_NE(text._bounds, nullptr);

    text.setFont(font.get());
    EXPECT_EQ(text._mesh->_material, &material);
}

// Each glyph is one quad of 4 vertices and 6 indices, so "42" gives 8 vertices and 12 indices.
// Each font pixel becomes 0.015 units.
TEST_F(TextTest, SetTextFormatsAndLaysOut) {
    Text text(nullptr);
    text.setFont(font.get());
    text.setText("%d", 42);
    EXPECT_EQ(text._text, "42");
    EXPECT_EQ(text._geometry->_vertexCount, 8u);
    EXPECT_EQ(text._mesh->getIndexCount(), 12) << "the mesh draws the whole index range";
    // "42" spans 14 pixels wide and 8 tall (above the base line: positive z).
    const Bounds* b = text._mesh->_bounds;
    expectVec(b->_localMin, Vector3(0, 0, 0));
    expectVec(b->_localMax, Vector3(13 * 0.015f, 0, 8 * 0.015f));

    // An empty string leaves no vertices, and the mesh's box collapses onto the local origin.
    text.setString("");
    EXPECT_EQ(text._geometry->_vertexCount, 0u);
    expectVec(text._mesh->_bounds->_localMin, Vector3());
    expectVec(text._mesh->_bounds->_localMax, Vector3());
}

TEST_F(TextTest, AlignmentGivesTheLayoutFlags) {
    struct Case {
        int h, v, flags;
    };
    // The expected flags sum one value for each axis. Horizontal alignment 0, 1 and 2 give 8, 16
    // and 32, and vertical alignment 0, 1 and 2 give 1, 2 and 4. Any other value adds nothing, so
    // (2,1) gives 32+2=34 and (-1,7) gives 0.
    const Case cases[] = {{0, 0, 9}, {1, 2, 20}, {2, 1, 34}, {1, 0, 17}, {3, 2, 4}, {-1, 7, 0}};
    Text text(nullptr);
    for (const Case& c : cases) {
        text._alignH = c.h;
        text._alignV = c.v;
        EXPECT_EQ(text.layoutFlags(), c.flags) << c.h << "," << c.v;
    }

    // Centred text straddles the node's origin.
    text.setFont(font.get());
    text._alignH = 1;
    text._alignV = 0;
    // "AB" is 13 pixels wide, so with centred alignment it spans -6.5 to +6.5 pixels about the
    // origin.
    text.setString("AB");
    const Bounds* b = text._mesh->_bounds;
    EXPECT_FLOAT_EQ(b->_localMin.x, -6.5f * 0.015f);
    EXPECT_FLOAT_EQ(b->_localMax.x, 6.5f * 0.015f);
}

TEST_F(TextTest, AMissingFontLogsAndShowsNothing) {
    scenetest::LogCapture log;
    Text text(nullptr);
    text._name = "score";
    text.setFont(font.get());
    text.setString("AB");
    ASSERT_EQ(text._geometry->_vertexCount, 8u);

    // Clearing the font logs under the "[Text::setFont]" tag and empties the geometry at once.
    text.setFont(nullptr);
    EXPECT_TRUE(log.contains("[Text::setFont]"));
    EXPECT_EQ(text._font, nullptr);
    EXPECT_EQ(text._geometry->_vertexCount, 0u);
    // The string is still stored, but without a font nothing is laid out.
    text.setText("%s", "still nothing");
    EXPECT_EQ(text._text, "still nothing");
    EXPECT_EQ(text._geometry->_vertexCount, 0u);
    EXPECT_EQ(text._geometry->_indexCount, 0u);
}

TEST_F(TextTest, LongFormattedTextsAreCut) {
    Text text(nullptr);
    text.setFont(font.get());
    // The formatted result is cut to the buffer less one byte. Each kept 'A' still becomes a quad
    // of 4 vertices.
    std::string huge(Text::FormatBufferSize * 2, 'A');
    text.setText("%s", huge.c_str());
    EXPECT_EQ(text._text.size(), (size_t)Text::FormatBufferSize - 1);
    EXPECT_EQ(text._geometry->_vertexCount, 4u * (Text::FormatBufferSize - 1));
}

TEST_F(TextTest, TextFollowsItsParent) {
    Object parent(nullptr);
    Text* text = new Text(&parent);
    text->setFont(font.get());
    // "A" starts at local x 0, so the node's world box begins at the parent's translation once the
    // parent moves.
    text->setString("A");
    parent.setPosition(Vector3(0, 5, 0));
    expectVec(text->_mesh->_worldMatrix.getTranslation(), Vector3(0, 5, 0));
    // The text node's bounds follow its mesh's world box.
    expectVec(text->_bounds->_worldMin, Vector3(0, 5, 0), 1e-5f);
}

// The HUD changes its strings every frame without moving them: a placed text must stay drawn,
// its bounds where the text is, not at the origin. Both ways of culling (box and sphere).
TEST_F(TextTest, APlacedTextChangingItsStringStaysDrawn) {
    // `boundsMode` is a global that chooses between box and sphere culling. It is restored after
    // the loop so that later tests see their usual mode.
    const int savedMode = boundsMode;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "box culling" : "sphere culling");
        boundsMode = mode;
        Object parent(nullptr);
        parent.setPosition(Vector3(90, 0, 0));
        Text* text = new Text(&parent);
        text->setFont(font.get());
        text->setString("0");
        // The text sits at world x 100: 90 from the parent plus 10 of its own.
        text->setPosition(Vector3(10, 0, 0));

        // Looking down on the text from 10 above; the origin is far outside the view.
        Camera camera(nullptr);
        camera.setPerspective(60, 1, 1, 100);
        camera.setPosition(Vector3(100, 0, 10));
        RenderTarget target;
        target._camera = &camera;
        target.addObject(&parent);
        auto cullBothWays = [&] {
            target.cull();
            target.cull();
        };
        cullBothWays();
        ASSERT_EQ(target.linkedMeshCount(), 1u);

        text->setText("%d", 4242);
        cullBothWays();
        EXPECT_EQ(target.linkedMeshCount(), 1u);
        EXPECT_EQ(target.culledMeshCount(), 0u);
        const Bounds* mesh = text->_mesh->_bounds;
        // "4242" must be wider than four glyphs of 3 pixels each.
        EXPECT_GT(mesh->_localMax.x, 3 * 0.015f * 4) << "four glyphs along x";
        for (const Bounds* b : {mesh, (const Bounds*)text->_bounds}) {
            // Both boxes must start at the placed x of 100 and reach across the new string's
            // width. The checks run on both the mesh's box and the node's box.
            EXPECT_GE(b->_worldMax.x, 100 + mesh->_localMax.x - 1e-4f);
            EXPECT_LE(b->_worldMin.x, 100.0f + 1e-4f);
            EXPECT_GT(b->_worldMin.x, 99.0f);
        }
        EXPECT_EQ(text->_bounds->_localMax.x, mesh->_localMax.x) << "the node's own box holds the new string";

        // Nothing shown: the box shrinks onto the node, still where it is placed.
        text->setFont(nullptr);
        // With no font the node's box shrinks onto its placed position at x 100.
        EXPECT_NEAR(text->_bounds->_worldMin.x, 100, 1e-4f);
        EXPECT_NEAR(text->_bounds->_worldMax.x, 100, 1e-4f);
        target.removeObject(&parent);
    }
    boundsMode = savedMode;
}

TEST(SampleFontTest, TextLaysOutWithTheSampleFont) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    ResourceManager& rm = ResourceManager::instance();
    {
        TextFont* font = rm.getFont("fonts/dejavu_sans");
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->_font, nullptr);
        ASSERT_NE(font->_material, nullptr);
        ASSERT_EQ(font->_material->_textures.size(), 1u);
        EXPECT_GT(font->_font->_lineHeight, 0);

        Text text(nullptr);
        text.setFont(font);
        text._alignH = 1;
        text._alignV = 1;
        // The string gives 21 quads: 6 for "Zelvan", 7 for "Express", 6 for "Score:" and 2 for
        // "42". The spaces, the "^1" and "^-" codes and the line break add none.
        text.setString("Zelvan ^1Express^-\nScore: 42");
        EXPECT_EQ(text._geometry->_vertexCount, 4u * 21);
        const Bounds* b = text._mesh->_bounds;
        EXPECT_NEAR(b->_localMin.x, -b->_localMax.x, 0.2f) << "centred about the origin";
        EXPECT_GT(b->_localMax.z - b->_localMin.z, font->_font->_lineHeight * 0.015f) << "two lines tall";
        EXPECT_GT(b->_localMax.x - b->_localMin.x, 1.0f);
        const CTexFont& bitmap = *font->_font;
        // The sample font must be proportional, with "W" measuring wider than "i".
        EXPECT_GT(bitmap.measureText("W", -1, 1), bitmap.measureText("i", -1, 1));
    }
    // The fonts are deleted after the block has destroyed `text`. The manager's map is then
    // emptied and reset, so the singleton keeps nothing from this content folder.
    for (auto& entry : rm._fonts)
        delete entry.second;
    rm._fonts.clear();
    rm.resetForTests();
}

}  // namespace
