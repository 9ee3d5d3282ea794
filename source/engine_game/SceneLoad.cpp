// Making scenes, picking the scene-file reader, and the text scene format.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/IGame.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/Light.h"
#include "engine_game/Scene.h"
#include "engine_game/SceneFormat.h"
#include "engine_game/World.h"

// ---------------------------------------------------------------------------------------------
// Shared by both readers

namespace sceneformat {

// Returns host width over height. Written as !(w > 0) so that a NaN size also fails, since any
// comparison with NaN is false. On a zero, negative or NaN size, or a non-finite ratio, the error
// is logged and 1 is returned. For example, 1280x720 gives 1.777.
float screenAspect(const char* where) {
    const float w = IGame::hostWidth();
    const float h = IGame::hostHeight();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w / h)) {
        Logger::error("[%s] screen size %gx%g has no aspect; using 1", where, (double)w, (double)h);
        return 1.0f;
    }
    return w / h;
}

// lens is a field of view for perspective and a view size for ortho. A non-positive or non-finite
// lens falls back to the matching default, and a perspective view of 180 or more falls back to the
// default field of view. For ortho, orthoLensIsHeight says which axis lens sizes, and the aspect
// gives the other. With lens 10 and aspect 2, height mode gives a 20x10 view and width mode gives
// a 10x5 view. The text reader always passes false.
void setCameraProjection(Camera* camera, bool perspective, float lens, bool orthoLensIsHeight, const char* where) {
    if (!(lens > 0) || !std::isfinite(lens)) {
        const float fallback = perspective ? kDefaultFieldOfView : kDefaultOrthoSize;
        Logger::error("[%s] camera '%s' has no usable lens (%g); using %g", where, camera->_name.c_str(),
                      (double)lens, (double)fallback);
        lens = fallback;
    }
    if (perspective) {
        if (lens >= 180.0f) {
            Logger::error("[%s] camera '%s' field of view %g is not below 180; using %g", where,
                          camera->_name.c_str(), (double)lens, (double)kDefaultFieldOfView);
            lens = kDefaultFieldOfView;
        }
        // Near and far planes are fixed at 0.1 and 150 for every perspective camera made here.
        camera->setPerspective(lens, screenAspect(where), 0.1f, 150.0f);
        return;
    }
    const float aspect = screenAspect(where);
    if (orthoLensIsHeight)
        camera->setOrtho(lens * aspect, lens);
    else
        camera->setOrtho(lens, lens / aspect);
}

// Joins folder and object name with '/', adds ".object" and turns every backslash into a slash.
// For example, "models\car" and "wheel" give "models/car/wheel.object".
std::string objectPath(const std::string& folder, const std::string& object) {
    std::string path = folder + "/" + object + ".object";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace sceneformat

// ---------------------------------------------------------------------------------------------

void World::placeCamera(Scene* scene, Camera* camera) {
    // The first camera placed while the world has none becomes the world's camera, and through
    // setCamera the render target's camera too.
    if (!_camera)
        setCamera(camera);
    scene->_cameras.push_back(camera);
    // The listing lets a released camera be erased from this scene's camera list.
    noteListed(camera, ListedCameras, scene);
}

// The scene gets a placeholder root named "Unknown". Only renderList == 1 gives it a render list,
// and that list draws into the world's own render target.
Scene* World::createScene(const std::string& name, int physics, int renderList) {
    Scene* scene = new Scene(this, name, physics);
    if (renderList == 1) {
        scene->_renderList = new SceneRenderList();
        scene->_renderList->renderTarget = _renderTarget;
    }
    Object* root = new Object(nullptr);
    root->_name = "Unknown";
    scene->setRoot(root);
    _scenes.push_back(scene);
    return scene;
}

// chooseSceneFile runs before the scene is made, so any copy it sets aside is dealt with before
// loadLevel opens the path. Unlike createScene, listing in _scenes is left to loadLevel.
Scene* World::loadScene(const std::string& path, int physics, int renderList, const SceneNeeds& needs) {
    chooseSceneFile(path, needs);
    Scene* scene = new Scene(this, path, physics);
    if (renderList == 1) {
        scene->_renderList = new SceneRenderList();
        scene->_renderList->renderTarget = _renderTarget;
    }
    loadLevel(scene, path);
    return scene;
}

namespace {

// Each of `lacks` that `bundled` does not hold too, for a log line.
std::string lackedAlone(const std::vector<std::string>& lacks, const std::vector<std::string>& bundled) {
    // Joins with ", " every lack absent from bundled. For example, lacks {"A","B"} with bundled
    // {"B"} give "A", and an empty result means the bundle lacks all of them too.
    std::string text;
    for (const std::string& lack : lacks)
        if (std::find(bundled.begin(), bundled.end(), lack) == bundled.end())
            text += (text.empty() ? "" : ", ") + lack;
    return text;
}

}  // namespace

// Reads the first six bytes and picks a reader. "BINARY", "BIN1.0" and "BIN1.1" go to loadBinary,
// with the format flags taken from bytes 3 and 5: "BINARY" gives 0 and 0, "BIN1.0" gives 1 and 0,
// "BIN1.1" gives 1 and 1. Any other start, including a file under six bytes, is reopened in text
// mode for loadText. scene is null when called from surveyScene.
World::SceneRead World::readSceneFile(Scene* scene, const std::string& path, int store, int logFailure,
                                      std::vector<Object*>& loaded, SceneSurvey* survey) {
    File file;
    if (!file.open(path.c_str(), "rb", store, logFailure, kMaxSceneFileBytes))
        return SceneRead::Unopened;
    char header[6] = {0, 0, 0, 0, 0, 0};
    const bool haveHeader = file.size() >= 6 && file.read(header, 6);
    if (haveHeader && (std::memcmp(header, "BINARY", 6) == 0 || std::memcmp(header, "BIN1.0", 6) == 0 ||
                       std::memcmp(header, "BIN1.1", 6) == 0)) {
        _objectsHaveProperties = header[3] == '1' ? 1 : 0;
        _emptiesHaveAnimation = header[5] == '1' ? 1 : 0;
        loadBinary(scene, file, loaded, path, survey);
        return SceneRead::Binary;
    }
    // Reopening in "rt" starts the text reader at the first byte, with the header bytes unread.
    file.close();
    if (file.open(path.c_str(), "rt", store, logFailure, kMaxSceneFileBytes))
        loadText(scene, file, loaded, survey);
    return SceneRead::Text;
}

// A survey runs the same readers with a null scene and a survey to fill in. It uses StoreRaw and
// no failure logging. opened only says whether the file could be opened at all.
SceneSurvey World::surveyScene(const std::string& fullPath) {
    SceneSurvey survey;
    // The format flags are the next reading's own; a survey leaves them as they were.
    const uint8_t properties = _objectsHaveProperties, animation = _emptiesHaveAnimation;
    std::vector<Object*> none;
    survey.opened = readSceneFile(nullptr, fullPath, StoreRaw, 0, none, &survey) != SceneRead::Unopened;
    _objectsHaveProperties = properties;
    _emptiesHaveAnimation = animation;
    return survey;
}

// Does nothing when the stored copy's path is the bundle's own path. Otherwise it surveys the copy
// and sets it aside if no record was recognised in it. With a needs callback, the copy is also set
// aside when it lacks something that the bundled file does not lack as well.
void World::chooseSceneFile(const std::string& path, const SceneNeeds& needs) {
    std::string copy, bundled;
    File::readStorePath(copy, path.c_str());
    getBundleDataPath(bundled, path.c_str());
    if (copy == bundled)
        return;
    static const char* const kWhere = "World::loadScene";
    const SceneSurvey read = surveyScene(copy);
    // The reason falls in one of three cases: the file could not be opened, it opened with no
    // fault reported but no record in it, or it had a fault.
    if (!read.whole) {
        File::setAsideDataCopy(path.c_str(), kWhere,
                               !read.opened        ? std::string("cannot be read")
                               : read.fault.empty() ? std::string("holds no scene")
                                                    : "is damaged (" + read.fault + ")");
        return;
    }
    if (!needs)
        return;
    const std::vector<std::string> lacks = needs(read);
    if (lacks.empty())
        return;
    // What the bundle's own file lacks as well is no fault of the copy's.
    const std::string alone = lackedAlone(lacks, needs(surveyScene(bundled)));
    if (!alone.empty())
        File::setAsideDataCopy(path.c_str(), kWhere, "lacks what the game needs: " + alone);
}

void World::loadLevel(Scene* scene, const std::string& path) {
    if (!scene)
        return;
    // Each load replaces the root with a fresh "Level" root. The format flags are reset so that a
    // text file reads with both off, while a binary header sets them again.
    Object* root = new Object(nullptr);
    root->_name = "Level";
    scene->setRoot(root);
    _objectsHaveProperties = 0;
    _emptiesHaveAnimation = 0;
    // A scene listed twice would be updated twice a frame.
    if (std::find(_scenes.begin(), _scenes.end(), scene) == _scenes.end())
        _scenes.push_back(scene);

    // What the scene held before, so that a file adding nothing at all can be told apart from
    // one holding only cameras, lights or EMPTY entries.
    const size_t before = scene->_cameras.size() + scene->_lights.size() + scene->_empties.size() + scene->_nodes.size();
    std::vector<Object*> loaded;
    // StoreAuto and logging are on here, unlike a survey's read.
    const SceneRead read = readSceneFile(scene, path, StoreAuto, 1, loaded, nullptr);
    if (read == SceneRead::Unopened)
        return;
    // An empty file or one of no known kind reads as nothing at all: said, so a missing screen
    // can be traced to its file.
    const size_t after = scene->_cameras.size() + scene->_lights.size() + scene->_empties.size() + scene->_nodes.size();
    // Only text reads are reported, since an unknown kind of file ends up in the text reader. A
    // text file whose lines all fail to parse adds nothing and is logged.
    if (read == SceneRead::Text && loaded.empty() && after == before)
        Logger::error("[World::loadLevel] '%s' was rejected: empty or not a scene file; nothing loaded", path.c_str());

    // Only nodes from object lines are lit, each with exactly four lights: the scene's first four,
    // padded with _defaultLight. A scene with one light gives each node that light plus three
    // defaults.
    for (Object* node : loaded) {
        for (size_t i = 0; i < 4; ++i)
            node->addLight(i < scene->_lights.size() ? scene->_lights[i] : _defaultLight);
    }
}

// ---------------------------------------------------------------------------------------------
// Text scenes

namespace {

using sceneformat::kLayerCount;

// Reads the fields of one line the way a scanf format would, but into strings of any length:
// a word is a run of non-blank characters; a number is what strtof reads (non-finite values
// do not count). The line is NUL-terminated, so strtof stops at its end.
class LineScanner {
public:
    // The scanner points into line, which must outlive it.
    explicit LineScanner(const std::string& line, size_t from = 0)
        : _p(line.c_str() + std::min(from, line.size())), _end(line.c_str() + line.size()) {}

    // Matches text at the current position without skipping blanks, and leaves the position as it
    // was on a miss.
    bool literal(const char* text) {
        size_t n = std::strlen(text);
        if ((size_t)(_end - _p) < n || std::memcmp(_p, text, n) != 0)
            return false;
        _p += n;
        return true;
    }
    bool word(std::string& out) {
        skipBlanks();
        if (_p >= _end)
            return false;
        const char* start = _p;
        while (_p < _end && !std::isspace((unsigned char)*_p))
            ++_p;
        out.assign(start, _p);
        return true;
    }
    // strtof would skip blanks anyway; skipBlanks lets an empty rest fail early. "inf" and "nan"
    // parse but are refused, and the position stays where it was.
    bool number(float& out) {
        skipBlanks();
        if (_p >= _end)
            return false;
        char* stop = nullptr;
        float v = std::strtof(_p, &stop);
        if (stop == _p || !std::isfinite(v))
            return false;
        _p = stop;
        out = v;
        return true;
    }
    bool integer(int& out) {
        skipBlanks();
        if (_p >= _end)
            return false;
        char* stop = nullptr;
        long v = std::strtol(_p, &stop, 10);
        if (stop == _p)
            return false;
        _p = stop;
        // Clamps to plus or minus 0x7FFFFFFF before narrowing, so "99999999999" gives 2147483647
        // instead of a wrapped value.
        out = (int)std::max<long>(std::min<long>(v, 0x7FFFFFFF), -0x7FFFFFFF);
        return true;
    }
    // Counts how many of n numbers were read (stops at the first miss).
    int numbers(float* out, int n) {
        int got = 0;
        while (got < n && number(out[got]))
            ++got;
        return got;
    }

private:
    void skipBlanks() {
        while (_p < _end && std::isspace((unsigned char)*_p))
            ++_p;
    }
    const char* _p;
    const char* _end;
};

// The 19 words after "layers=[ " on this line; word i "True" sets bit i.
uint32_t layerMaskOf(const std::string& line) {
    // Scanning starts nine characters on, just past the marker itself. Each "True" or "True]" sets
    // its bit, and a word starting with ']' ends the list. For example, "layers=[ False True
    // True]" gives bits 1 and 2, so the mask is 6. Words past kLayerCount are not read.
    size_t at = line.find("layers=[ ");
    if (at == std::string::npos)
        return 0;
    LineScanner s(line, at + 9);
    uint32_t mask = 0;
    std::string word;
    for (int i = 0; i < kLayerCount && s.word(word); ++i) {
        // word() never succeeds with an empty string, so word[0] exists.
        if (word[0] == ']')
            break;
        if (word == "True" || word == "True]")
            mask |= 1u << i;
    }
    return mask;
}

// The blank-separated names between "groups = [" and the next ']' of this line.
std::vector<std::string> groupsOf(const std::string& line) {
    std::vector<std::string> groups;
    size_t at = line.find("groups = [");
    if (at == std::string::npos)
        return groups;
    // Ten is the marker's length. Without a closing ']', the rest of the line is taken, so "groups
    // = [a b]" gives {"a","b"}.
    size_t start = at + 10;
    size_t close = line.find(']', start);
    std::string inside = line.substr(start, close == std::string::npos ? std::string::npos : close - start);
    LineScanner s(inside);
    std::string word;
    while (s.word(word))
        groups.push_back(word);
    return groups;
}

// "( key = value )" pairs after "properties = [" on this line; the first pair that does not
// give two words ends the list.
void propertiesOf(const std::string& line, PropertyMap& out) {
    size_t at = line.find("properties = [");
    if (at == std::string::npos)
        return;
    // Fourteen is the marker's length. Each pair is the text between the next '(' and the ')'
    // after it. For example, "( speed = 3 )" gives key "speed" and value "3", and a missing '='
    // ends the list.
    size_t pos = at + 14;
    while (true) {
        size_t open = line.find('(', pos);
        if (open == std::string::npos)
            return;
        size_t close = line.find(')', open + 1);
        if (close == std::string::npos)
            return;
        const std::string inside = line.substr(open + 1, close - open - 1);
        LineScanner s(inside);
        std::string key, eq, value;
        if (!s.word(key) || !s.word(eq) || eq != "=" || !s.word(value))
            return;
        out.insert(std::make_pair(key, value));
        pos = close + 1;
    }
}

}  // namespace

// Splits the whole file into lines, then reads each line by its start: CAMERA, EMPTY, LIGHT, or
// otherwise an object line with a name, object, folder and nine numbers. With a survey, names and
// groups are only counted into it, nothing is built, and scene may be null.
void World::loadText(Scene* scene, File& file, std::vector<Object*>& loaded, SceneSurvey* survey) {
    static const char* const kWhere = "World::loadText";
    Buffer buffer;
    if (!file.readAll(buffer, 0)) {
        Logger::error("[%s] scene file could not be read", kWhere);
        return;
    }
    std::vector<std::string> lines;
    {
        const char* p = (const char*)buffer.data;
        const char* end = p + buffer.size;
        // A last line without '\n' is still kept, and a final '\n' adds no empty line. "\r" before
        // each newline is dropped, so "a\r\nb" gives "a" and "b".
        while (p < end) {
            const char* nl = (const char*)std::memchr(p, '\n', (size_t)(end - p));
            const char* stop = nl ? nl : end;
            const char* trim = stop;
            if (trim > p && trim[-1] == '\r')
                --trim;
            lines.emplace_back(p, trim);
            p = nl ? nl + 1 : end;
        }
    }

    // The animation block after line i: "animation n" and n key lines. Returns the index of
    // the first line after it; keys get the key frames (null when there are none).
    auto readAnimation = [&](size_t i, bool camera, KeyFrameList*& keys) -> size_t {
        keys = nullptr;
        if (i >= lines.size() || lines[i].compare(0, 9, "animation") != 0)
            return i;
        LineScanner head(lines[i], 9);
        int n = 0;
        head.integer(n);
        ++i;
        if (n <= 0)
            return i;
        const size_t available = lines.size() - i;
        const size_t count = std::min((size_t)n, available);
        keys = new KeyFrameList();
        keys->reserve(count);
        for (size_t k = 0; k < count; ++k, ++i) {
            LineScanner s(lines[i]);
            int frame = 0;
            float v[7] = {0, 0, 0, 0, 0, 0, 0};
            s.integer(frame);
            KeyFrame key;
            if (camera) {
                s.numbers(v, 7);
                key.value = v[0];
                key.position = Vector3(v[1], v[2], v[3]);
                key.angles = Vector3(v[4], v[5], v[6]);
            } else {
                s.numbers(v, 6);
                key.position = Vector3(v[0], v[1], v[2]);
                key.angles = Vector3(v[3], v[4], v[5]);
            }
            keys->push_back(key);
        }
        return i;
    };

    size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        // next defaults to the following line. readAnimation moves it past a key block so that key
        // lines are not read as records.
        size_t next = i + 1;

        // The fields after CAMERA are the name, the projection, then position (0-2), angles (3-5)
        // and lens (6). Numbers not given stay 0, so a missing lens takes the default through
        // setCameraProjection. A projection other than PERSP or ORTHO leaves the camera's
        // projection as constructed.
        if (line.compare(0, 6, "CAMERA") == 0) {
            LineScanner s(line, 6);
            std::string name, projection;
            float v[7] = {0, 0, 0, 0, 0, 0, 0};
            s.word(name);
            s.word(projection);
            s.numbers(v, 7);
            if (survey) {
                // A survey counts any CAMERA line as a record, even one whose fields did not
                // parse.
                survey->whole = true;
                survey->cameras.insert(name);
                KeyFrameList* keys;
                next = readAnimation(next, true, keys);
                // Survey keys are not kept, and deleting a null list does nothing.
                delete keys;
                i = next;
                continue;
            }
            Camera* camera = new Camera(scene->_root);
            camera->_name = name;
            if (projection == "PERSP")
                sceneformat::setCameraProjection(camera, true, v[6], false, kWhere);
            else if (projection == "ORTHO")
                sceneformat::setCameraProjection(camera, false, v[6], false, kWhere);
            Vector3 rows[3];
            eulerToRows(Vector3(v[3], v[4], v[5]), rows);
            camera->setTransform(rows, Vector3(v[0], v[1], v[2]), Vector3(1, 1, 1));
            placeCamera(scene, camera);
            KeyFrameList* keys;
            next = readAnimation(next, true, keys);
            if (keys)
                createAnimation(scene, camera, scene->keepKeys(keys));
        } else if (line.compare(0, 5, "EMPTY") == 0) {
            // An EMPTY line needs a name and nine numbers: position, angles and scale. Otherwise
            // the line is skipped entirely.
            LineScanner s(line, 5);
            std::string name;
            float v[9];
            const bool read = s.word(name) && s.numbers(v, 9) == 9;
            if (read && survey) {
                survey->whole = true;
                survey->empties.insert(name);
                for (const std::string& g : groupsOf(line))
                    ++survey->groups[g];
            } else if (read) {
                EmptyEntry* entry = new EmptyEntry();
                entry->node = new Object(nullptr);
                entry->node->_name = name;
                Vector3 rows[3];
                eulerToRows(Vector3(v[3], v[4], v[5]), rows);
                entry->node->setTransform(rows, Vector3(v[0], v[1], v[2]), Vector3(v[6], v[7], v[8]));
                propertiesOf(line, entry->properties);
                Object* node = entry->node;
                // A later EMPTY reusing a name already in the scene is dropped, so the first entry
                // of a name stays, with its groups.
                if (!scene->_empties.insert(std::make_pair(name, entry)).second) {
                    delete entry;
                } else {
                    noteListed(node, ListedEmpty, scene);
                    for (const std::string& g : groupsOf(line))
                        scene->addToGroup(g, node);
                }
            }
        } else if (line.compare(0, 5, "LIGHT") == 0) {
            // A LIGHT line needs a name and eight numbers: position, colour, energy and second
            // factor. The energy is scaled, so 2.8 gives about 2.0. A survey records no light
            // names.
            LineScanner s(line, 5);
            std::string name;
            float v[8];
            const bool read = s.word(name) && s.numbers(v, 8) == 8;
            if (read && survey) {
                survey->whole = true;
            } else if (read) {
                Light* light = new Light(scene->_root);
                light->_name = name;
                light->_lightColor = Vector3(v[3], v[4], v[5]);
                light->_energy = v[6] * 0.71428573f;
                light->_secondFactor = v[7];
                light->setPosition(Vector3(v[0], v[1], v[2]));
                light->_layerMask = layerMaskOf(line);
                scene->_lights.push_back(light);
                noteListed(light, ListedLights, scene);
            }
        } else {
            // Every other line, blank ones included, is tried as an object line and skipped when
            // its fields do not parse.
            LineScanner s(line);
            std::string name, object, folder;
            float v[9];
            const bool read = s.word(name) && s.word(object) && s.word(folder) && s.numbers(v, 9) == 9;
            if (read && survey) {
                // The object file is its own file, judged when it is read.
                survey->whole = true;
                survey->nodes.insert(name);
                for (const std::string& g : groupsOf(line))
                    ++survey->groups[g];
                KeyFrameList* keys;
                next = readAnimation(next, false, keys);
                delete keys;
            } else if (read) {
                const std::string path = sceneformat::objectPath(folder, object);
                ObjectNode* file = loadObjectFile(path);
                KeyFrameList* keys;
                // The animation block is consumed even when the object file fails, so its key
                // lines are not read as records.
                next = readAnimation(next, false, keys);
                if (!file) {
                    Logger::message("Failed to load object: %s", path.c_str());
                    delete keys;
                } else {
                    Vector3 rows[3];
                    eulerToRows(Vector3(v[3], v[4], v[5]), rows);
                    Object* node = createObject(scene, path, name, PropertyList(), 1, rows, Vector3(v[0], v[1], v[2]),
                                                Vector3(v[6], v[7], v[8]), scene->keepKeys(keys));
                    if (node) {
                        loaded.push_back(node);
                        // Layers and groups go only to nodes createObject did make. A null node
                        // leaves the line with no effect on the scene.
                        node->_layerMask = layerMaskOf(line);
                        for (const std::string& g : groupsOf(line))
                            scene->addToGroup(g, node);
                    }
                }
            }
        }
        i = next;
    }
}
