/*
 * Sets up the actor tests. The fixture constructor builds scoped stores over a temporary folder,
 * installs an 800×600 screen as the game instance and fixes the frame time at 1/60 s. It also
 * empties the configuration store and writes a material without a shader. The destructor undoes
 * this in reverse: it deletes the world before the fonts are freed, empties the configuration
 * again and puts the previous game instance back. The world is made lazily on first use, and every
 * data file goes below the temporary folder's "data/".
 */
#include "support_actors.h"

#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/clock.h"
#include "engine/font/TextFont.h"
#include "engine/render/ResourceManager.h"
#include "engine_game/World.h"

namespace actortest {

const Vector3 kIdentityRows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};

// Deletes each cached font before clearing the map, so the map never holds freed pointers, then
// resets the rest of the manager.
void releaseResources() {
    ResourceManager& rm = ResourceManager::instance();
    for (auto& entry : rm._fonts)
        delete entry.second;
    rm._fonts.clear();
    rm.resetForTests();
}

ActorWorldTest::ActorWorldTest() {
    _stores.reset(new testsupport::ScopedStores(_dir.path(), _dir.file("documents")));
    // Kept so the destructor can restore whatever game instance was current before the test.
    _oldGame = IGame::instance();
    IGame::setInstance(&_screen);
    // A fixed step makes per-frame tests exact, e.g. 45 updates advance 45/60 = 0.75 s.
    frameTime().dt = 1.0f / 60.0f;
    ConfigStore::instance().resetForTests();
    // A material without a shader: enough for meshes to join render lists.
    writeData("materials/plain.txt", std::string("emit = 0.5\n"));
}

ActorWorldTest::~ActorWorldTest() {
    // The world goes first because releaseResources frees fonts that a live world may still use.
    resetWorld();
    releaseResources();
    ConfigStore::instance().resetForTests();
    IGame::setInstance(_oldGame);
}

// The physics argument matters only on the first call; later calls return the existing world
// whatever they pass.
World* ActorWorldTest::world(int physics) {
    if (!_world)
        _world = new World(physics);
    return _world;
}

void ActorWorldTest::resetWorld() {
    delete _world;
    _world = nullptr;
}

void ActorWorldTest::writeData(const std::string& path, const std::vector<uint8_t>& bytes) {
    testsupport::writeFile(_dir.path() + "/data/" + path, bytes);
}

void ActorWorldTest::writeData(const std::string& path, const std::string& text) {
    testsupport::writeFile(_dir.path() + "/data/" + path, text);
}

void ActorWorldTest::writeObject(const std::string& path, const cw::ObjectFileDesc& file) {
    writeData(path, cw::writeObjectFile(file));
}

void ActorWorldTest::loadConfig(const std::string& text) {
    // The counter gives each call its own file (test0.txt, test1.txt, …), so text loaded earlier
    // in a test is not overwritten on disk.
    const std::string name = "configs/test" + std::to_string(_configCount++) + ".txt";
    writeData(name, text);
    ConfigStore::instance().loadFile(name.c_str(), "");
}

Object* ActorWorldTest::place(Scene* scene, const std::string& path, const std::string& name,
                              const Vector3& position, int physics) {
    return world()->createObject(scene, path, name, PropertyList(), physics, kIdentityRows, position,
                                 Vector3(1, 1, 1), nullptr);
}

cw::ObjectFileDesc boxObject(const std::string& name, const cw::Vec3& size, const cw::Properties& properties) {
    std::vector<cw::Vertex> v;
    std::vector<uint16_t> i;
    cw::appendBox(v, i, cw::Vec3(0, 0, 0), size);
    cw::ObjectFileDesc f;
    f.version = 3;
    f.top.name = name;
    // One range covers every vertex and index and names "plain", the material the fixture
    // constructor writes.
    f.top.ranges.push_back(cw::wholeRange("plain", (uint32_t)v.size(), (uint32_t)i.size()));
    f.top.properties = properties;
    f.mesh = cw::makeMesh(v, i);
    return f;
}

}  // namespace actortest
