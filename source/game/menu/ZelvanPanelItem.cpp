/*
 * Drives one item of a menu panel: a node of the page with its own animator, effects, sounds and
 * the conductors that start them by name ("in", "idle", "out", "click"). create builds the four
 * components, which read the object file's settings and then the item key's; load then picks the
 * texts, the named nodes and the size node below the item's node. show and hide only set the wish
 * (_wanted); update runs updateState, which walks hidden, entering, shown and leaving as each
 * animation ends, then advances the components. Panel calls show, hide, update, click and reset,
 * and reads state to decide when its page may hide.
 */
#include "game/menu/ZelvanPanelItem.h"

#include <cstring>

#include "engine/ConfigStore.h"
#include "engine/bounds.h"
#include "engine_game/KeyFramePlayer.h"
#include "engine_game/Object.h"
#include "engine_game/Text.h"
#include "engine_game/Transform.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UiText.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/menu/ZelvanPanel.h"

namespace {

// Depth first, each node before its children.
template <class Visit>
void visitTree(Object* node, Visit&& visit) {
    visit(node);
    for (size_t i = 0; i < node->_children.size(); ++i)
        visitTree(node->_children[i], visit);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

PanelItem* PanelItem::createFromConfig(UIObject* world, Panel* panel, const std::string& key) {
    // The node is looked up through the panel, so it may be a node of the page or an empty of the
    // world (Panel::findNode).
    if (!world || !panel)
        return nullptr;
    const std::string objectName = ConfigStore::instance().getString(key + ".object", "");
    if (objectName.empty())
        return nullptr;
    Object* node = panel->findNode(objectName);
    if (!node)
        return nullptr;
    return create(world, node, key);
}

PanelItem* PanelItem::create(UIObject* world, Object* node, const std::string& key) {
    if (!world || !node)
        return nullptr;
    PanelItem* item = new PanelItem();
    item->_key = key;
    item->_name = key;
    item->_node = node;
    // The components read the object file's settings first, then the item's own.
    const std::string source = node->getSourceName();

    item->_animator = new ActorAnimator();
    item->_animator->setActor(node);
    item->_animator->load(source);
    item->_animator->load(key);
    // Nothing plays after loading, so the first isPlaying check in updateState sees an idle item.
    item->_animator->stop();

    item->_effects = Zelvan::EffectContainer::create();
    item->_effects->scanObject(node, world);
    // Unlike the animator, sounds and conductors, the effects read no settings under the item's
    // own key.
    item->_effects->load(source, node);

    item->_sounds = new ActorSoundList();
    item->_sounds->bind(node, world);
    item->_sounds->load(source, node);
    item->_sounds->load(key, node);

    item->_conductors = new ConductorContainer(nullptr, item->_animator, item->_effects, item->_sounds);
    item->_conductors->load(source);
    item->_conductors->load(key);

    item->load(key);
    // A new item is hidden and unwanted until show.
    item->_wanted = false;
    item->_state = StateHidden;
    return item;
}

PanelItem::~PanelItem() {
    // The conductors, built over the three other components, are deleted before them.
    delete _conductors;
    delete _effects;
    delete _animator;
    delete _sounds;
}

void PanelItem::load(const std::string& key) {
    const ConfigStore& config = ConfigStore::instance();
    _name = config.getString(key + ".name", key.c_str());
    // ".auto" defaults to true: an automatic item follows its panel's show and hide (Panel::show,
    // Panel::hide).
    _automatic = config.getBool(key + ".auto", true);

    const std::string sizeName = config.getString(key + ".nodeSize", "");
    // When found, the size node gives getExtent its box instead of the whole tree.
    _sizeNode = sizeName.empty() ? nullptr : findObjectByName(_node, sizeName);

    _texts.clear();
    for (const std::string& name : config.getList(key + ".texts")) {
        // A name that is no text keeps its line, so the other lines keep their numbers.
        Text* text = dynamic_cast<Text*>(findObjectByName(_node, name));
        _texts.push_back(text);
    }

    _namedNodes.clear();
    // Entries whose node is unnamed or missing are skipped, so the indexes taken by setNodeVisible
    // and setNodeColor count only the nodes found.
    for (const std::string& word : config.getList(key + ".nodes")) {
        const std::string nodeName = config.getString(word + ".node", "");
        Object* node = nodeName.empty() ? nullptr : findObjectByName(_node, nodeName);
        if (!node)
            continue;
        // A named node starts hidden unless its ".visible" says otherwise.
        setObjectActive(node, config.getBool(word + ".visible", false));
        const std::string targetName = config.getString(word + ".nodeTarget", "");
        Object* target = targetName.empty() ? nullptr : findObjectByName(_node, targetName);
        if (target) {
            // A target lends its local matrix once, at load: the named node takes the target's
            // place.
            node->setMatrix(target->_transform->_local);
            node->updateTransform();
        }
        NamedNode entry;
        entry.name = config.getString(word + ".name", word.c_str());
        entry.node = node;
        entry.target = target;
        _namedNodes.push_back(entry);
    }
    // A non-automatic item's node stays inactive until updateState brings it in.
    setObjectActive(_node, _automatic);
}

// ---------------------------------------------------------------------------------------------
// Looks and texts

void PanelItem::setVisible(bool automatic) {
    if (automatic == _automatic)
        return;
    _automatic = automatic;
    // Changing the flag switches the node on or off at once, whatever the item's state.
    setObjectActive(_node, automatic);
    // An item taken out while its panel shows would stay wanted: the panel's hide asks only
    // the automatic items to go, so it would stand for ever and greet the next show already in.
    if (!automatic)
        hide();
}

void PanelItem::setColor(const Vector4& colour) { setObjectColor(_node, colour); }

std::string PanelItem::formatText(const char* text) { return formatWithoutArguments(text); }

// Doubles each '%' so that a text passed through setText, whose formatting turns "%%" into "%",
// comes out as given: "50%" becomes "50%%" and shows as "50%".
std::string PanelItem::literalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    return out;
}

void PanelItem::setText(int32_t line, const std::string& text) { setText(line, text.c_str()); }

void PanelItem::setText(int32_t line, const char* text) {
    if (!text)
        text = "";
    // Only "%%" changes in formatting: a text without '%' is shown as it is, without a copy, so
    // texts written every frame (the HUD's) cost no allocation.
    std::string formatted;
    if (std::strchr(text, '%')) {
        formatted = formatText(text);
        text = formatted.c_str();
    }
    // A negative line writes every text; a line past the list, or one whose name was no text, is
    // ignored.
    if (line < 0) {
        for (Text* t : _texts)
            if (t)
                t->setString(text);
        return;
    }
    if ((size_t)line < _texts.size() && _texts[line])
        _texts[line]->setString(text);
}

void PanelItem::setTextColor(int32_t line, const Vector4& colour) {
    if (line < 0) {
        for (Text* t : _texts)
            if (t)
                setObjectColor(t, colour);
        return;
    }
    if ((size_t)line < _texts.size() && _texts[line])
        setObjectColor(_texts[line], colour);
}

Object* PanelItem::findNode(const std::string& name) const {
    if (name.empty())
        return nullptr;
    for (const NamedNode& n : _namedNodes)
        if (n.name == name)
            return n.node;
    return nullptr;
}

bool PanelItem::setNodeVisible(int32_t index, bool visible) {
    if (index < 0 || (size_t)index >= _namedNodes.size())
        return false;
    Object* node = _namedNodes[index].node;
    // The node's activity is changed only when it differs from the wish.
    if ((node->_active != 0) != visible)
        setObjectActive(node, visible);
    return true;
}

bool PanelItem::setNodeVisible(const std::string& name, bool visible) {
    if (name.empty())
        return false;
    // The first entry with that name is taken.
    for (size_t i = 0; i < _namedNodes.size(); ++i)
        if (_namedNodes[i].name == name)
            return setNodeVisible((int32_t)i, visible);
    return false;
}

bool PanelItem::setNodeColor(int32_t index, const Vector4& colour) {
    if (index < 0 || (size_t)index >= _namedNodes.size())
        return false;
    setObjectColor(_namedNodes[index].node, colour);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Playing

bool PanelItem::playAnimation(const std::string& conductor) { return _conductors->start(conductor, 0, -1.0f); }

// The result of starting "click" is not passed on.
void PanelItem::click() { _conductors->start("click", 0, -1.0f); }

void PanelItem::show() {
    _wanted = true;
    // The effects' playAuto runs at once; the "in" conductor waits for the next updateState.
    _effects->playAuto();
}

void PanelItem::hide() {
    // Loops are ended only for an item that was wanted, so a second hide adds nothing.
    if (_wanted)
        endLoops();
    _wanted = false;
}

void PanelItem::endLoops() {
    // A looping animation (an "idle", or the object file's own keys) would keep the item in
    // state 1 for ever: let the current cycle end, and start no further group entry.
    _animator->_current = nullptr;
    visitTree(_node, [](Object* n) {
        if (n->_animation)
            n->_animation->_loop = 0;
    });
}

int32_t PanelItem::state() const {
    // Between show and the next update the item is still hidden; reporting it as entering lets
    // Panel::isActive and isVisible count it at once.
    if (_state == StateHidden && _wanted)
        return StateEntering;
    return _state;
}

bool PanelItem::isPlaying() const { return _animator->isPlaying(); }

void PanelItem::getExtent(Vector3& low, Vector3& high) const {
    if (_sizeNode && _sizeNode->_bounds) {
        low = _sizeNode->_bounds->_worldMin;
        high = _sizeNode->_bounds->_worldMax;
    } else {
        getObjectBounds(_node, false, low, high);
    }
    const Vector3 origin = _node->getWorldPosition();
    // The box is relative to the item node's world position: a world box from 10 to 14 on x with
    // the node at 12 gives -2 to 2.
    low = low - origin;
    high = high - origin;
}

void PanelItem::setParticleSystem(PSParticleSystem* system) { _effects->setParticleSystem(system); }

bool PanelItem::onEmitterReleased(PSEmitter* emitter, PSParticleSystem* system) {
    return _effects->forgetParticleInstance(emitter, system);
}

void PanelItem::reset() {
    // Panel::update calls this once its automatic items are hidden; a non-automatic item that is
    // no longer wanted but still shown or leaving is cut short here: node off, animation and
    // effects stopped. The conductors are reset for every item.
    if (!_automatic && !_wanted && _state != StateHidden) {
        _state = StateHidden;
        setObjectActive(_node, false);
        _animator->stop();
        _effects->stopAll();
    }
    _conductors->reset();
}

void PanelItem::update(float dt) {
    // The state step runs first, so a conductor it starts is advanced in the same frame.
    updateState();
    _conductors->update(dt);
    _animator->update();
    _effects->update(dt);
    _sounds->update();
}

void PanelItem::updateState() {
    // One call moves through every state that is finished: if "in" does not start and nothing
    // plays, a wanted item goes from hidden through entering to shown in a single call.
    if (_state == StateHidden) {
        if (!_wanted)
            return;
        _state = StateEntering;
        if (!_automatic)
            setObjectActive(_node, true);
        // A started "in" is waited for at the next call.
        if (_conductors->start("in", 0, -1.0f))
            return;
    }
    if (_state == StateEntering) {
        if (isPlaying())
            return;
        _state = StateShown;
    }
    if (_state == StateShown) {
        if (isPlaying())
            return;
        // While wanted, every finished animation in the shown state starts "idle" again, so the
        // item stays shown.
        if (_wanted) {
            _conductors->start("idle", 0, -1.0f);
            return;
        }
        _state = StateLeaving;
        // Without an "out" conductor the item falls through to leaving and, if nothing plays, to
        // hidden in the same call.
        if (_conductors->start("out", 0, -1.0f))
            return;
    }
    if (_state == StateLeaving) {
        if (isPlaying())
            return;
        _state = StateHidden;
        // Only non-automatic nodes go off here; an automatic item's node stays as load or
        // setVisible left it.
        if (!_automatic)
            setObjectActive(_node, false);
        _effects->stopAll();
    }
}
