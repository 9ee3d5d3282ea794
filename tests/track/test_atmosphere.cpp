// Atmospheres: configuration clamps, texture swaps put back slot by slot, HDR values sent on
// activation, sky objects following a camera, light entries colouring scene lights, and the
// sample content's two atmospheres.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/ConfigStore.h"
#include "engine/render/Material.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Texture.h"
#include "engine_game/Camera.h"
#include "engine_game/Light.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/track/ZelvanAtmosphere.h"
#include "support_atmo.h"
#include "writer/PngWriter.h"

namespace {

using atmotest::TrackWorldTest;
using Zelvan::Atmosphere;

// Rotation speeds are configured in degrees per second and checked here in radians: 90 becomes kPi
// / 2.
const float kPi = 3.14159265f;

// Stands in for the stage in front of the post chain: records every value it is sent.
struct PostChainValues : Zelvan::HdrSettings {
    void setHdrExposure(float v, bool persist) override { record("hdrExposure", v, persist); }
    void setHdrEnableTonemap(float v, bool persist) override { record("hdrEnableTonemap", v, persist); }
    void setHdrBrightThreshold(float v, bool persist) override { record("hdrBrightThres", v, persist); }
    void setHdrBrightOffset(float v, bool persist) override { record("hdrBrightOffset", v, persist); }
    // Only the last value per name is kept, but every call is counted and any call that asks to
    // persist marks the whole recorder, so a repeated send shows in calls and a single persisting
    // send shows in persisted.
    void record(const std::string& name, float v, bool persist) {
        uniforms[name] = v;
        ++calls;
        persisted = persisted || persist;
    }
    std::map<std::string, float> uniforms;
    int calls = 0;
    bool persisted = false;
};

// Adds content helpers on top of the track world fixture; the data folder, writeData, loadConfig
// and world come from that base.
class AtmosphereTest : public TrackWorldTest {
protected:
    // A 4 x 4 RGB image of one grey level: 4 * 4 * 3 bytes. The folder is made first so the PNG
    // has somewhere to go.
    void writeTexture(const std::string& name, uint8_t grey) {
        std::vector<uint8_t> pixels(4 * 4 * 3, grey);
        std::filesystem::create_directories(_dir.path() + "/data/textures");
        contentwriter::writePng(_dir.path() + "/data/textures/" + name, 4, 4, false, pixels);
    }
    // Tests compare this pointer with material slots, so they rely on one texture per name coming
    // back on every lookup.
    Texture* texture(const std::string& name) { return ResourceManager::instance().getTexture("textures/" + name); }
    // The file is written before the lookup, so the material is loaded from this text.
    Material* material(const std::string& name, const std::string& text) {
        writeData("materials/" + name + ".txt", text);
        return ResourceManager::instance().getMaterial("materials/" + name + ".txt");
    }
    // Owns the result so the atmosphere is destroyed at scope end; create gives nullptr for a null
    // world.
    std::unique_ptr<Atmosphere> make(const std::string& name) {
        return std::unique_ptr<Atmosphere>(Atmosphere::create(world(), name));
    }
};

// Out-of-range values are pulled to their limits (chance and offset to 0, the bright threshold to
// 0..1), while a chance above 1 is kept as it is.
TEST_F(AtmosphereTest, KeysAreClampedAndConverted) {
    loadConfig(
        "[clamped]\nchance = -1\nhdrExposure = -2\nhdrEnableTonemap = true\nhdrBrightThres = 1.7\n"
        "hdrBrightOffset = -0.5\nskybox2RotationSpeed = 90\nlights = { clampedSun clampedNoName clampedFill }\n"
        "[clampedSun]\nlightName = Sun\ncolor = 1,0.5,0.25\nenergy = 1.4\n"
        "[clampedNoName]\ncolor = 0,1,0\nenergy = 3\n"
        "[clampedFill]\nlightName = Fill\n"
        "[low]\nhdrBrightThres = -0.3\nchance = 3\n");
    std::unique_ptr<Atmosphere> a = make("clamped");
    EXPECT_EQ(a->_chance, 0.0f);
    EXPECT_EQ(a->_hdrExposure, 0.0f);
    EXPECT_TRUE(a->_hdrEnableTonemap);
    EXPECT_EQ(a->_hdrBrightThres, 1.0f);
    EXPECT_EQ(a->_hdrBrightOffset, 0.0f);
    // 90 degrees per second gives a quarter turn, kPi / 2 radians, per second.
    EXPECT_NEAR(a->_skybox2RotationSpeed, kPi / 2, 1e-6);
    EXPECT_FALSE(a->_active);
    // The entry without a light name is left out even though it has a colour.
    ASSERT_EQ(a->_lights.size(), 2u);
    EXPECT_EQ(a->_lights[0].name, "Sun");
    EXPECT_EQ(a->_lights[0].color, Vector3(1, 0.5f, 0.25f));
    // Light energies come out as the configured value divided by 1.4: 1.4 gives 1 here, and 2.8
    // and 0.7 give 2 and 0.5 in the lights test.
    EXPECT_NEAR(a->_lights[0].energy, 1.0f, 1e-6);
    // The Fill entry names a light but gives no colour or energy: white at energy 0.
    EXPECT_EQ(a->_lights[1].color, Vector3(1, 1, 1));
    EXPECT_EQ(a->_lights[1].energy, 0.0f);

    std::unique_ptr<Atmosphere> low = make("low");
    EXPECT_EQ(low->_hdrBrightThres, 0.0f);
    EXPECT_EQ(low->_chance, 3.0f);
    // An unknown section gives the post chain's own start values.
    std::unique_ptr<Atmosphere> none = make("unknown");
    EXPECT_FLOAT_EQ(none->_hdrExposure, 6.193871f);
    EXPECT_FLOAT_EQ(none->_hdrBrightThres, 0.88914216f);
    EXPECT_FLOAT_EQ(none->_hdrBrightOffset, 0.671223f);
    // With no section the chance is 1, unlike the clamped 0 above.
    EXPECT_EQ(none->_chance, 1.0f);
    EXPECT_EQ(Atmosphere::create(nullptr, "clamped"), nullptr);
}

// Activation pushes the four HDR values through the settings interface without asking to persist
// them.
TEST_F(AtmosphereTest, ActivationSendsHdrValuesOnceWithoutPersisting) {
    loadConfig("[dusk]\nhdrExposure = 4.5\nhdrEnableTonemap = true\nhdrBrightThres = 0.75\nhdrBrightOffset = 0.5\n");
    std::unique_ptr<Atmosphere> a = make("dusk");
    PostChainValues post;
    a->activate(&post);
    a->activate(&post);
    // One call per setter; the second activate while already active sends nothing, otherwise calls
    // would be 8.
    EXPECT_EQ(post.calls, 4);
    EXPECT_FALSE(post.persisted);
    EXPECT_EQ(post.uniforms["hdrExposure"], 4.5f);
    // The boolean tonemap switch is sent as 1.0f.
    EXPECT_EQ(post.uniforms["hdrEnableTonemap"], 1.0f);
    EXPECT_EQ(post.uniforms["hdrBrightThres"], 0.75f);
    EXPECT_EQ(post.uniforms["hdrBrightOffset"], 0.5f);
    // Deactivating leaves the values where they are.
    a->deactivate();
    EXPECT_EQ(post.calls, 4);
}

// Only slots that held the target are swapped, and deactivation restores exactly those slots,
// across two full on/off rounds.
TEST_F(AtmosphereTest, SwapsAndRestoresExactlyTheSlotsItChanged) {
    writeTexture("day.png", 200);
    writeTexture("night.png", 40);
    writeTexture("other.png", 120);
    writeTexture("stone.png", 90);
    writeTexture("stone_night.png", 30);
    // Twice the target; once the target among others; never the target; the replacement on its own.
    Material* twice = material("twice", "texture0 = textures/day.png\ntexture1 = textures/day.png\n");
    Material* mixed = material("mixed", "texture0 = textures/other.png\ntexture1 = textures/day.png\n"
                                        "texture2 = textures/stone.png\n");
    Material* without = material("without", "texture0 = textures/other.png\n");
    Material* own = material("own", "texture0 = textures/night.png\n");
    ASSERT_TRUE(twice && mixed && without && own);
    // Sampling is set on the target before the atmosphere is made, because the replacement copies
    // it at creation.
    texture("day.png")->_filter = FilterNearest;
    texture("day.png")->_addressMode = AddressClamp;
    texture("day.png")->_maxAniso = 4;

    loadConfig("[night]\ntextures = { nightDay nightStone nightMissing nightEmpty }\n"
               "[nightDay]\ntextureTarget = textures/day.png\ntextureNew = textures/night.png\n"
               "[nightStone]\ntextureTarget = textures/stone.png\ntextureNew = textures/stone_night.png\n"
               "[nightMissing]\ntextureTarget = textures/nothing.png\ntextureNew = textures/night.png\n"
               "[nightEmpty]\ntextureTarget = textures/day.png\n");
    std::unique_ptr<Atmosphere> a = make("night");
    // Of four entries two remain: the one whose target does not exist and the one without
    // textureNew are dropped.
    ASSERT_EQ(a->_textures.size(), 2u);
    Texture* day = texture("day.png");
    Texture* night = texture("night.png");
    Texture* other = texture("other.png");
    // The replacement already carries the target's filter, address mode and anisotropy before any
    // activation.
    EXPECT_EQ(night->_filter, FilterNearest);
    EXPECT_EQ(night->_addressMode, AddressClamp);
    EXPECT_EQ(night->_maxAniso, 4.0f);

    // Copies of the slot vectors, to compare against once the atmosphere is off.
    const std::vector<Texture*> twiceBefore = twice->_textures, mixedBefore = mixed->_textures;
    for (int round = 0; round < 2; ++round) {
        a->activate(nullptr);
        a->activate(nullptr);  // applied once
        EXPECT_EQ(twice->_textures, std::vector<Texture*>({night, night}));
        // Slot 0 keeps its unrelated texture while slots 1 and 2 each get their own entry's
        // replacement.
        EXPECT_EQ(mixed->_textures, std::vector<Texture*>({other, night, texture("stone_night.png")}));
        EXPECT_EQ(without->_textures, std::vector<Texture*>({other}));
        EXPECT_EQ(own->_textures, std::vector<Texture*>({night}));

        // A material loaded while the atmosphere is on keeps what it loaded, also afterwards.
        Material* late = material("late" + std::to_string(round), "texture0 = textures/day.png\n");
        a->deactivate();
        // A second deactivate must not restore again or disturb the slots.
        a->deactivate();
        EXPECT_EQ(twice->_textures, twiceBefore);
        EXPECT_EQ(mixed->_textures, mixedBefore);
        EXPECT_EQ(without->_textures, std::vector<Texture*>({other}));
        // The material that used the replacement by itself keeps it.
        EXPECT_EQ(own->_textures, std::vector<Texture*>({night}));
        EXPECT_EQ(late->_textures, std::vector<Texture*>({day}));
    }
}

// A material with per-slot sampling holds a texture object of its own; its replacement is built
// with the same sampling and mip maps, and restoring gives back that very object.
TEST_F(AtmosphereTest, AMaterialWithSettingsOfItsOwnGetsTheReplacementMadeTheSameWay) {
    writeTexture("day.png", 200);
    writeTexture("night.png", 40);
    Material* plain = material("plain", "texture0 = textures/day.png\n");
    Material* clamped = material("clamped", "texture0 = textures/day.png\ntexture0_addressMode = clamp\n"
                                            "texture0_generateMipMap = true\ntexture0_maxAniso = 2\n");
    ASSERT_TRUE(plain && clamped);
    Texture* ownDay = clamped->_textures[0];
    // Its own sampling makes the clamped material's day texture a different object from the plain
    // one's.
    ASSERT_NE(ownDay, plain->_textures[0]);
    loadConfig("[night]\ntextures = { nightDay }\n"
               "[nightDay]\ntextureTarget = textures/day.png\ntextureNew = textures/night.png\n");
    std::unique_ptr<Atmosphere> a = make("night");
    for (int round = 0; round < 2; ++round) {
        a->activate(nullptr);
        EXPECT_EQ(plain->_textures[0], texture("night.png"));
        // The replacement for the clamped material is a separate object, so it is checked by its
        // fields rather than by pointer.
        Texture* ownNight = clamped->_textures[0];
        EXPECT_EQ(ownNight->_file, "textures/night.png");
        EXPECT_EQ(ownNight->_addressMode, AddressClamp);
        EXPECT_EQ(ownNight->_maxAniso, 2.0f);
        EXPECT_EQ(ownNight->_levelsLoaded, 3);  // 4 x 4, 2 x 2, 1 x 1
        a->deactivate();
        // Restored by pointer to the object it held before, not reloaded.
        EXPECT_EQ(clamped->_textures[0], ownDay);
        EXPECT_EQ(plain->_textures[0], texture("day.png"));
    }
}

// A replacement that already has device data when the atmosphere is made ends the process with a
// message naming the file.
TEST_F(AtmosphereTest, UploadedReplacementIsAFatalContentError) {
    writeTexture("day.png", 200);
    writeTexture("night.png", 40);
    loadConfig("[night]\ntextures = { nightDay }\n"
               "[nightDay]\ntextureTarget = textures/day.png\ntextureNew = textures/night.png\n");
    EXPECT_DEATH(
        {
            testsupport::logToStderr();
            texture("night.png")->_deviceTexture = new BackEndData();
            make("night");
        },
        "texture2->getRenderData\\(\\) == nullptr \\(textures/night.png\\)");
}

// A later stage in the same process finds the replacement its first stage's atmosphere uploaded:
// loading again is fine while the device copy has the sampling the atmosphere would give it, and
// still fatal once another target asks for different sampling.
TEST_F(AtmosphereTest, ReplacementUploadedByAnEarlierAtmosphereLoadsAgain) {
    writeTexture("day.png", 200);
    writeTexture("gate.png", 90);
    writeTexture("night.png", 40);
    loadConfig("[night]\ntextures = { nightDay }\n"
               "[nightDay]\ntextureTarget = textures/day.png\ntextureNew = textures/night.png\n"
               "[gloom]\ntextures = { gloomGate }\n"
               "[gloomGate]\ntextureTarget = textures/gate.png\ntextureNew = textures/night.png\n");
    // The two targets ask for different sampling of one shared replacement: day clamps, gate
    // filters nearest.
    texture("day.png")->_addressMode = AddressClamp;
    texture("gate.png")->_filter = FilterNearest;
    // The returned atmosphere is dropped at the end of this statement, but night keeps the clamp
    // sampling it was given.
    make("night");
    Texture* night = texture("night.png");
    // Only now is the replacement marked uploaded, as if the first stage had drawn with it.
    night->_deviceTexture = new BackEndData();
    {
        // Same atmosphere, same sampling: creation succeeds and the sampling is unchanged.
        auto again = make("night");
        EXPECT_EQ(night->_addressMode, AddressClamp);
    }
    EXPECT_DEATH(
        {
            testsupport::logToStderr();
            make("gloom");
        },
        "texture2->getRenderData\\(\\) == nullptr \\(textures/night.png\\)");
}

class SkyTest : public AtmosphereTest {
protected:
    // Writes two box objects for the sky files and puts a camera off the origin so following is
    // visible.
    void SetUp() override {
        writeData("objects/sky.object", contentwriter::writeObjectFile(atmotest::boxObject("sky")));
        writeData("objects/clouds.object", contentwriter::writeObjectFile(atmotest::boxObject("clouds")));
        _camera = new Camera(nullptr);
        _camera->setPosition(Vector3(3, -4, 5));
        // The transform is refreshed after each camera move so the camera's world position is
        // current when the sky reads it.
        _camera->updateTransform();
    }
    void TearDown() override { delete _camera; }

    // The heading of skybox 2's X axis about Z.
    static float heading(Object* sky) {
        const Vector3 x = sky->_transform->_world.row3(0);
        return std::atan2(x.y, x.x);
    }
    Camera* _camera = nullptr;
};

TEST_F(SkyTest, SkyFollowsTheCameraAndTheSecondObjectTurns) {
    loadConfig("[turning]\nskybox1 = objects/sky.object\nskybox2 = objects/clouds.object\nskybox2RotationSpeed = 90\n"
               "[back]\nskybox1 = objects/sky.object\nskybox2 = objects/clouds.object\nskybox2RotationSpeed = -90\n");
    std::unique_ptr<Atmosphere> a = make("turning");
    ASSERT_TRUE(a->_skybox1 && a->_skybox2);
    // The first sky object is named Skybox whatever file it came from.
    EXPECT_EQ(a->_skybox1->_name, "Skybox");
    // Inactive at first: hidden.
    EXPECT_TRUE(a->_skybox1->_hidden && a->_skybox2->_hidden);
    a->activate(nullptr);
    EXPECT_FALSE(a->_skybox1->_hidden || a->_skybox2->_hidden);

    a->update(_camera, 1.0f);
    EXPECT_EQ(a->_skybox1->getWorldPosition(), Vector3(3, -4, 5));
    EXPECT_EQ(a->_skybox2->getWorldPosition(), Vector3(3, -4, 5));
    // One second at 90 degrees per second: a quarter turn.
    EXPECT_NEAR(heading(a->_skybox2), kPi / 2, 1e-5);
    // Delta 0 only places the sky.
    _camera->setPosition(Vector3(10, 0, 0));
    _camera->updateTransform();
    a->update(_camera, 0.0f);
    EXPECT_EQ(a->_skybox1->getWorldPosition(), Vector3(10, 0, 0));
    EXPECT_NEAR(a->_skybox2Angle, kPi / 2, 1e-5);
    // Six more quarter turns: the angle wraps below a full turn.
    for (int i = 0; i < 6; ++i)
        a->update(_camera, 1.0f);
    // Seven quarter turns make 7 * kPi / 2; less one full turn leaves 3 * kPi / 2.
    EXPECT_NEAR(a->_skybox2Angle, 3 * kPi / 2, 1e-4);
    EXPECT_LT(a->_skybox2Angle, 2 * kPi);
    a->deactivate();
    EXPECT_TRUE(a->_skybox1->_hidden && a->_skybox2->_hidden);

    std::unique_ptr<Atmosphere> back = make("back");
    for (int i = 0; i < 5; ++i)
        back->update(_camera, 1.0f);
    // Five quarter turns backwards make -5 * kPi / 2; one full turn added leaves -kPi / 2, so
    // wrapping keeps the sign.
    EXPECT_NEAR(back->_skybox2Angle, -kPi / 2, 1e-4);
    EXPECT_GT(back->_skybox2Angle, -2 * kPi);
    EXPECT_NEAR(heading(back->_skybox2), -kPi / 2, 1e-4);
}

// Update moves nothing without the first sky object: the second stays at the origin, unturned.
TEST_F(SkyTest, WithoutTheFirstSkyObjectNothingMoves) {
    loadConfig("[half]\nskybox2 = objects/clouds.object\nskybox2RotationSpeed = 90\n"
               "[broken]\nskybox1 = objects/missing.object\nskybox2 = objects/clouds.object\n");
    std::unique_ptr<Atmosphere> a = make("half");
    ASSERT_EQ(a->_skybox1, nullptr);
    ASSERT_NE(a->_skybox2, nullptr);
    a->activate(nullptr);
    a->update(_camera, 1.0f);
    // Still at the origin although the camera sits at (3, -4, 5).
    EXPECT_EQ(a->_skybox2->getWorldPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(a->_skybox2Angle, 0.0f);
    // A sky file that cannot be made is skipped.
    std::unique_ptr<Atmosphere> broken = make("broken");
    EXPECT_EQ(broken->_skybox1, nullptr);
    EXPECT_NE(broken->_skybox2, nullptr);

    // Destroying takes the sky objects out of the world.
    Object* sky = a->_skybox2;
    // Before destroy the sky object is in the world's object list.
    ASSERT_NE(std::find(world()->_objects.begin(), world()->_objects.end(), sky), world()->_objects.end());
    a->destroy();
    EXPECT_EQ(a->_skybox2, nullptr);
    EXPECT_EQ(std::find(world()->_objects.begin(), world()->_objects.end(), sky), world()->_objects.end());
}

// Each entry colours only the first scene light of its name; entries with no matching light, and
// lights with no entry, change nothing.
TEST_F(AtmosphereTest, LightEntriesColourTheFirstSceneLightOfTheirName) {
    loadConfig("[evening]\nlights = { eveningSunA eveningFill eveningSunB eveningMoon }\n"
               "[eveningSunA]\nlightName = Sun\ncolor = 1,0,0\nenergy = 1.4\n"
               "[eveningFill]\nlightName = Fill\ncolor = 0,0,1\nenergy = 0.7\n"
               "[eveningSunB]\nlightName = Sun\ncolor = 0,1,0\nenergy = 2.8\n"
               "[eveningMoon]\nlightName = Moon\ncolor = 1,1,1\nenergy = 1\n");
    std::unique_ptr<Atmosphere> a = make("evening");
    Scene* scene = world()->createScene("lit", 0, 0);
    auto addLight = [&](const std::string& name) {
        // Lights are parented to the scene root and put on the scene's light list by hand, which
        // is the list applyLights reads.
        Light* light = new Light(scene->_root);
        light->_name = name;
        light->_lightColor = Vector3(0.5f, 0.5f, 0.5f);
        light->_energy = 9;
        scene->_lights.push_back(light);
        return light;
    };
    Light* sun = addLight("Sun");
    Light* secondSun = addLight("Sun");
    Light* fill = addLight("Fill");
    Light* lamp = addLight("Lamp");
    // The two Sun entries are applied in order, so the later green one with energy 2.8 wins on the
    // first Sun.
    a->applyLights(scene);
    // Two entries of one name: the first scene light of that name ends with the second entry.
    EXPECT_EQ(sun->_lightColor, Vector3(0, 1, 0));
    EXPECT_NEAR(sun->_energy, 2.0f, 1e-6);
    EXPECT_EQ(secondSun->_lightColor, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(fill->_lightColor, Vector3(0, 0, 1));
    EXPECT_NEAR(fill->_energy, 0.5f, 1e-6);
    EXPECT_EQ(lamp->_energy, 9.0f);
    // The call with no scene checks only that it returns.
    a->applyLights(nullptr);
}

class SampleAtmospheres : public TrackWorldTest {
protected:
    // Unlike AtmosphereTest this fixture passes true to the base; the test below reads the sample
    // content's materials, atmospheres and scene.
    SampleAtmospheres() : TrackWorldTest(true) {}
};

TEST_F(SampleAtmospheres, DuskRepaintsTheCheckerAndTheSkyAndLightsTheDemoScene) {
    ResourceManager& resources = ResourceManager::instance();
    Material* model = resources.getMaterial("materials/model.txt");
    Material* glass = resources.getMaterial("materials/glass.txt");
    Material* sky = resources.getMaterial("materials/sky.txt");
    Material* cloud = resources.getMaterial("materials/cloud.txt");
    ASSERT_TRUE(model && glass && sky && cloud);
    // Both ask for the checker with mip maps: one texture.
    Texture* checker = model->_textures[0];
    // Model and glass ask for the checker the same way and share one texture object with five mip
    // levels.
    EXPECT_EQ(checker, glass->_textures[0]);
    EXPECT_EQ(checker->_file, "textures/checker.png");
    EXPECT_EQ(checker->_levelsLoaded, 5);
    ASSERT_FALSE(sky->_textures.empty());
    ASSERT_FALSE(cloud->_textures.empty());
    Texture* daySky = sky->_textures[0];
    Texture* dayCloud = cloud->_textures[0];
    ASSERT_TRUE(daySky && dayCloud);

    std::vector<std::unique_ptr<Atmosphere>> atmospheres;
    // Atmospheres are made in the order of the configured list: index 0 is day, index 1 is dusk.
    for (const std::string& name : ConfigStore::instance().getList("atmosphere.atmospheres"))
        atmospheres.emplace_back(Atmosphere::create(world(), name));
    ASSERT_EQ(atmospheres.size(), 2u);
    Atmosphere& day = *atmospheres[0];
    Atmosphere& dusk = *atmospheres[1];
    EXPECT_EQ(day._chance, 2.0f);
    // The checker, the sky and its clouds in evening colours.
    ASSERT_EQ(dusk._textures.size(), 3u);
    const char* const swaps[][2] = {{"textures/checker.png", "textures/checker_dusk.png"},
                                    {"textures/sky.png", "textures/sky_dusk.png"},
                                    {"textures/cloud.png", "textures/cloud_dusk.png"}};
    for (size_t i = 0; i < 3; ++i) {
        // The index is printed with any failure to tell the entries apart.
        ASSERT_TRUE(dusk._textures[i].target && dusk._textures[i].replacement) << i;
        EXPECT_EQ(dusk._textures[i].target->_file, swaps[i][0]);
        EXPECT_EQ(dusk._textures[i].replacement->_file, swaps[i][1]);
    }
    EXPECT_TRUE(day._skybox1 && day._skybox2 && dusk._skybox1 && dusk._skybox2);

    // One recorder serves both atmospheres; its map ends with dusk's values, the last ones sent.
    PostChainValues post;
    day.activate(&post);
    // Day leaves the checker in place.
    EXPECT_EQ(model->_textures[0], checker);
    day.deactivate();
    dusk.activate(&post);
    EXPECT_EQ(post.uniforms["hdrEnableTonemap"], 1.0f);
    EXPECT_EQ(post.uniforms["hdrExposure"], 4.5f);
    // The materials get the dusk textures made as they asked for the day's (the checker with mip
    // maps).
    Texture* duskMipMapped = model->_textures[0];
    EXPECT_EQ(duskMipMapped->_file, "textures/checker_dusk.png");
    EXPECT_EQ(duskMipMapped->_levelsLoaded, 5);
    EXPECT_EQ(glass->_textures[0], duskMipMapped);
    EXPECT_EQ(sky->_textures[0]->_file, "textures/sky_dusk.png");
    EXPECT_EQ(cloud->_textures[0]->_file, "textures/cloud_dusk.png");
    dusk.deactivate();
    // After deactivation every material is back on the exact objects it held before.
    EXPECT_EQ(model->_textures[0], checker);
    EXPECT_EQ(glass->_textures[0], checker);
    EXPECT_EQ(sky->_textures[0], daySky);
    EXPECT_EQ(cloud->_textures[0], dayCloud);

    Scene* demo = world()->loadScene("scenes/demo.bin", 0, 0);
    ASSERT_NE(demo, nullptr);
    // The demo scene is loaded after the texture checks; only its lights are coloured here.
    dusk.applyLights(demo);
    int suns = 0;
    for (Light* light : demo->_lights) {
        if (light->_name == "Sun") {
            EXPECT_EQ(light->_lightColor, Vector3(1, 0.6f, 0.4f));
            ++suns;
        }
    }
    // The demo scene holds exactly one light named Sun, and it took dusk's colour.
    EXPECT_EQ(suns, 1);
}

}  // namespace
