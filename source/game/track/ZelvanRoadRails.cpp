// The road's rail questions: which rail continues the one under a traveller, where it is after a
// distance, whether something lies on the way, and where a sideways jump lands. The searches move
// the rails' shared current positions and allocate nothing.

#include <algorithm>
#include <cmath>

#include "engine/utils.h"
#include "engine_game/DebugDraw.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActor.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanRoad.h"

namespace Zelvan {

namespace {

const float kPiRails = 3.14159265f;
const float kHalfPiRails = 1.5707964f;

// The point where travel on the rail leaves it, and the travel direction there.
void travelEnd(const Rail* rail, bool forward, Vector3& point, Vector3& direction) {
    // The rail's points are read in its owner's space and moved to world space when an owner
    // exists; callers make sure there are at least two points.
    const std::vector<RailPoint>& points = rail->getPoints();
    const RailPoint& p = forward ? points.back() : points.front();
    const Transform* owner = rail->getOwner();
    point = owner ? owner->_world.transformPoint(p.position) : p.position;
    direction = owner ? owner->_world.transformVector(p.direction) : p.direction;
    // For backward travel the point direction is reversed, so direction always points the way the
    // traveller is moving.
    if (!forward)
        direction = -direction;
}

bool setHasRail(const RailSet* set, const Rail* rail) {
    const std::vector<Rail*>& rails = set->getRails();
    return std::find(rails.begin(), rails.end(), rail) != rails.end();
}

// A smashed obstacle keeps its range until the level lets it go, but as debris (a plain item) it
// stands in nobody's way: counted, it would block the lane ahead of the train it flies before.
bool rangeCounts(const Level::OccupiedRange& range, const Rail* rail, int32_t kinds, int32_t modes) {
    // A range counts only when it shares a bit with both the kind and the mode masks and lies on
    // this rail; a range without an actor counts, while hidden actors and debris do not.
    return (range.kind & kinds) != 0 && (range.mode & modes) != 0 && range.rail == rail &&
           (!range.actor || (!range.actor->_hidden && range.actor->_typeId != TypeActorItem));
}

bool blocksRange(const Level* level, const Rail* rail, float lo, float hi, int32_t kinds, int32_t modes) {
    for (const Level::OccupiedRange& range : level->occupiedRanges) {
        if (!rangeCounts(range, rail, kinds, modes))
            continue;
        // This is an open overlap test: lo 5 and hi 10 against a range from 10 to 12 gives 10 >
        // 10, which is false, so ranges that only touch do not block.
        if (lo < range.railDistance + range.length && hi > range.railDistance)
            return true;
    }
    return false;
}

}  // namespace

void Road::findNearRail(NearRail* nearRail, Level* level) {
    XAssert((nearRail && level) ? 1 : 0, "nearRail && level", __FILE__, __LINE__);
    // Nothing is done once a next rail is set, so across calls the first level that yields one
    // wins.
    if (!nearRail || !level || !nearRail->current.rail || nearRail->next.rail)
        return;
    Rail* currentRail = nearRail->current.rail;
    if (currentRail->getPoints().size() < 2)
        return;
    Vector3 e, t;
    travelEnd(currentRail, nearRail->current.forward, e, t);
    // On entry next.distance holds the search radius; it is read once here, so the gaps stored for
    // later candidates do not narrow this search.
    const float radius = nearRail->next.distance;
    float best = 0;
    for (const RailSet* set : level->railSets) {
        // Rails of the set that holds the current rail are skipped, so the continuation always
        // comes from another set.
        if (setHasRail(set, currentRail))
            continue;
        for (Rail* rail : set->getRails()) {
            if (rail->getPoints().size() < 2)
                continue;
            // The projection's own answer is not used: a lane that begins exactly where this one
            // ends projects onto its first point, which the projection counts as "before".
            rail->projectPoint(e);
            // projectPoint moves the rail's shared current position, which getPosition and
            // getDistance then read.
            const Vector3 q = rail->getPosition();
            const float d = (q - e).length();
            if (!(d < radius))
                continue;
            const float dot = rail->getDirection().dot(t);
            // The candidate with the most length left in the direction of travel wins, e.g. 30
            // over 12; because best starts at 0, a rail with nothing left is never chosen.
            const float remaining = dot > 0 ? rail->getLength() - rail->getDistance() : rail->getDistance();
            if (remaining > best) {
                best = remaining;
                nearRail->next.rail = rail;
                nearRail->next.railPos = rail->getRailPos();
                nearRail->next.forward = dot > 0;
                nearRail->next.level = level;
                nearRail->next.distance = d;
            }
        }
    }
}

void Road::initNearRail(NearRail* nearRail, ActorPlayer* actor) {
    XAssert((nearRail && actor) ? 1 : 0, "nearRail && actor", __FILE__, __LINE__);
    if (!nearRail || !actor)
        return;
    const RoadSlot& slot = actor->getRoad(0);
    nearRail->current.rail = slot.rail;
    nearRail->current.railPos = actor->_railPos;
    nearRail->current.forward = slot.forward != 0;
    nearRail->current.level = slot.level;
    nearRail->current.distance = 0;
    nearRail->next.clear();
    // The next half's distance starts as the search radius that findNearRail reads.
    nearRail->next.distance = autoDistance;
    // Only the first two ahead levels are searched, and the search stops as soon as a continuation
    // is found.
    for (size_t i = 0; i < aheadLevels.size() && i < 2 && !nearRail->next.rail; ++i)
        findNearRail(nearRail, aheadLevels[i]);
}

int Road::advanceNearRail(NearRail* nearRail, float* moved, float distance, bool commit) {
    if (moved)
        *moved = 0;
    if (!nearRail || !nearRail->current.rail)
        return 0;
    NearRail::Half& cur = nearRail->current;
    // The rail's position is restored first because rails share one current position that other
    // searches move.
    cur.rail->setPosition(cur.railPos);
    float m1 = 0;
    // move reports whether the whole distance fit and how far it went; the sign is flipped for
    // backward travel so m1 counts along the direction of travel.
    const bool fitted = cur.rail->move(cur.forward ? distance : -distance, &m1);
    if (!cur.forward)
        m1 = -m1;
    if (fitted) {
        if (commit)
            cur.railPos = cur.rail->getRailPos();
        if (moved)
            *moved = m1;
        return 1;
    }
    NearRail::Half& nxt = nearRail->next;
    // Without a next rail the call reports failure but still returns the partial movement.
    if (!nxt.rail) {
        if (moved)
            *moved = m1;
        return 0;
    }
    nxt.rail->setPosition(nxt.railPos);
    // The leftover distance carries onto the next rail, e.g. 10 requested with 4 moved leaves 6.
    const float rest = distance - m1;
    float m2 = 0;
    const bool fittedNext = nxt.rail->move(nxt.forward ? rest : -rest, &m2);
    if (!nxt.forward)
        m2 = -m2;
    // On commit the next half becomes current when the leftover fits; otherwise both halves are
    // cleared, so the traveller has no rail left.
    if (commit) {
        if (fittedNext) {
            cur = nxt;
            cur.railPos = nxt.rail->getRailPos();
        } else {
            cur.clear();
        }
        nxt.clear();
    }
    if (moved)
        *moved = m1 + m2;
    return fittedNext ? 1 : 0;
}

bool Road::isNearRailBlocked(NearRail* nearRail, float from, float to, int32_t kinds, int32_t modes) {
    if (!nearRail || !nearRail->current.rail)
        return false;
    NearRail::Half& cur = nearRail->current;
    cur.rail->setPosition(cur.railPos);
    const float p = cur.rail->getDistance();
    // The window from..to ahead of the traveller becomes rail distances: going backward at p 20
    // with from 0 and to 5 gives 15..20.
    float lo = cur.forward ? p + from : p - to;
    float hi = cur.forward ? p + to : p - from;
    bool blocked = cur.level && blocksRange(cur.level, cur.rail, lo, hi, kinds, modes);
    if (!blocked && nearRail->next.rail) {
        const NearRail::Half& nxt = nearRail->next;
        const float length = cur.rail->getLength();
        // The part past the rail's end is moved into the next rail's frame, e.g. length 30 with lo
        // 28 and hi 35 becomes -2..5 from the joint; for backward travel the window is mirrored
        // past the start.
        bool overflow = true;
        if (cur.forward) {
            if (hi <= length)
                overflow = false;
            lo -= length;
            hi -= length;
        } else {
            if (lo >= 0)
                overflow = false;
            const float l = lo;
            lo = -hi;
            hi = -l;
        }
        if (overflow && nxt.level) {
            nxt.rail->setPosition(nxt.railPos);
            const float q = nxt.rail->getDistance();
            const float a = nxt.forward ? q + lo : q - hi;
            const float b = nxt.forward ? q + hi : q - lo;
            blocked = blocksRange(nxt.level, nxt.rail, a, b, kinds, modes);
        }
    }
    // A blocked path clears the whole record, so callers lose both halves.
    if (blocked)
        nearRail->clear();
    return blocked;
}

bool Road::hasRailItem(Rail* rail, Level* level, int32_t kinds, int32_t modes, const Vector2& range) {
    if (!rail || !level)
        return false;
    for (const Level::OccupiedRange& r : level->occupiedRanges) {
        if (!rangeCounts(r, rail, kinds, modes))
            continue;
        // The test is open at the range's start: a query ending exactly where the range begins
        // does not hit it.
        if (range.x < r.railDistance + r.length && range.y >= r.railDistance && range.y != r.railDistance)
            return true;
    }
    return false;
}

void Road::findRailInDirection(NearRail* left, NearRail* right, Level* level, const Matrix4& pose, Rail* excluded) {
    XAssert(level ? 1 : 0, "level", __FILE__, __LINE__);
    if (!level)
        return;
    // The pose rows are read as side, forward, up and origin, the same layout findSwitchRails
    // builds.
    const Vector3 side = pose.row3(0), forward = pose.row3(1), up = pose.row3(2), origin = pose.row3(3);
    for (const RailSet* set : level->railSets) {
        for (Rail* rail : set->getRails()) {
            if (rail == excluded || rail->getPoints().size() < 2 || !rail->projectPoint(origin))
                continue;
            const Vector3 v = rail->getPosition() - origin;
            const float h = v.dot(up);
            if (!(-heightDownDistance < h && h < heightUpDistance))
                continue;
            const float d = v.length();
            if (!(d > jumpMinDistance))
                continue;
            const Vector3 direction = rail->getDirection();
            const float cosine = std::min(1.0f, std::max(-1.0f, direction.dot(forward)));
            // The angle is folded into 0 to 90 degrees, so a rail running against the pose counts
            // the same as one running with it.
            float a = std::acos(cosine);
            if (a > kHalfPiRails)
                a = kPiRails - a;
            if (!(a < jumpMaxAngle))
                continue;
            // The side is chosen by the sign of the offset along the side axis.
            NearRail* record = v.dot(side) < 0 ? left : right;
            // Rails without the SegmentNoFly bit are skipped, and a rail is kept only when it is
            // closer than the record's current distance, which ends as the nearest within the
            // preset bound.
            if (!record || !(rail->getFlags() & SegmentNoFly) || !(d < record->current.distance))
                continue;
            record->current.rail = rail;
            record->current.railPos = rail->getRailPos();
            record->current.forward = direction.dot(forward) > 0;
            record->current.level = level;
            record->current.distance = d;
        }
    }
}

void Road::findSwitchRails(NearRail* left, NearRail* right, ActorPlayer* actor, const Vector2& range, int32_t kinds,
                           int32_t modes) {
    XAssert(actor ? 1 : 0, "actor", __FILE__, __LINE__);
    if (!actor)
        return;
    // Only the first two ahead levels take part, matching initNearRail.
    const size_t n = std::min<size_t>(aheadLevels.size(), 2);
    if (n == 0)
        return;
    const RoadSlot& slot = actor->getRoad(0);

    NearRail probe;
    probe.current.rail = slot.rail;
    probe.current.railPos = actor->_railPos;
    probe.current.forward = slot.forward != 0;
    probe.current.level = slot.level;
    probe.current.distance = 0;
    probe.next.distance = autoDistance;
    for (size_t i = 0; i < n; ++i)
        findNearRail(&probe, aheadLevels[i]);

    // The jump point lies range.x beyond the slot's distance, clamped at 0.
    const float d = std::max(0.0f, slot.distance + range.x);
    NearRail copy = probe;
    float moved = 0;
    Rail* rail = nullptr;
    // A copy moves to the jump point so the probe stays intact; when it cannot get there, the
    // probe's next rail or its current rail is used where the searches left its position.
    if (advanceNearRail(&copy, &moved, d, true) && copy.current.rail)
        rail = copy.current.rail;
    else if (probe.next.rail)
        rail = probe.next.rail;
    else
        rail = probe.current.rail;
    if (!rail || rail->getPoints().size() < 2)
        return;

    // The pose is rebuilt from the rail: forward along it, side as forward crossed with the rail's
    // up, and up recomputed so the three axes are at right angles.
    const Vector3 D = rail->getDirection();
    const Vector3 S = D.cross(rail->getUp()).normalized();
    const Vector3 U = S.cross(D);
    const Vector3 P = rail->getPosition();
    Matrix4 pose;
    const Vector3 rows[4] = {S, D, U, P};
    for (int r = 0; r < 4; ++r) {
        pose.m[r * 4 + 0] = rows[r].x;
        pose.m[r * 4 + 1] = rows[r].y;
        pose.m[r * 4 + 2] = rows[r].z;
        pose.m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }

    const uint32_t flags = rail->getFlags();
    // A side is searched only when the rail's flags allow a jump toward it.
    NearRail* l = (left && (flags & SegmentJumpLeft)) ? left : nullptr;
    NearRail* r = (right && (flags & SegmentJumpRight)) ? right : nullptr;
    // jumpMaxDistance is preset as the bound that findRailInDirection must beat.
    if (l)
        l->current.distance = jumpMaxDistance;
    if (r)
        r->current.distance = jumpMaxDistance;
    if (!l && !r)
        return;
    for (size_t i = 0; i < n; ++i)
        findRailInDirection(l, r, aheadLevels[i], pose, slot.rail);

    NearRail* records[2] = {l, r};
    for (NearRail* record : records) {
        if (!record || !record->current.rail)
            continue;
        record->next.clear();
        record->next.distance = autoDistance;
        for (size_t i = 0; i < n; ++i)
            findNearRail(record, aheadLevels[i]);
        // The landing advances by whatever distance the copy could not cover, so it catches up to
        // the jump point; a second continuation search then starts from the new spot.
        advanceNearRail(record, nullptr, d - moved, true);
        record->next.clear();
        record->next.distance = autoDistance;
        if (record->current.rail)
            for (size_t i = 0; i < n; ++i)
                findNearRail(record, aheadLevels[i]);
        // The landing must hold the whole jump window without committing, or the side is dropped.
        if (!advanceNearRail(record, nullptr, range.y - range.x, false)) {
            record->clear();
            continue;
        }
        if (kinds != 0)
            isNearRailBlocked(record, 0, range.y - range.x, kinds, modes);
    }
}

void Road::debugDrawJumpLinks(DebugDraw* drawer, Level* level) {
    if (!drawer || !level)
        return;
    const Vector3 red(255, 0, 0), green(0, 255, 0);
    const size_t sets = level->railSets.size();
    for (size_t a = 0; a < sets; ++a) {
        for (size_t b = 0; b < sets; ++b) {
            if (a == b)
                continue;
            for (Rail* first : level->railSets[a]->getRails()) {
                // Saved positions are restored after sampling, because seekDistance and
                // projectPoint move each rail's shared current position.
                const RailPos firstSaved = first->getRailPos();
                for (Rail* second : level->railSets[b]->getRails()) {
                    const RailPos secondSaved = second->getRailPos();
                    const float length = first->getLength();
                    // Every pair of different sets is sampled each 0.4 units along the first rail,
                    // and a line is drawn to the projection on the second.
                    for (float s = 0; s <= length; s += 0.4f) {
                        first->seekDistance(s);
                        const Vector3 p = first->getPosition();
                        if (!second->projectPoint(p))
                            continue;
                        const Vector3 q = second->getPosition();
                        const Vector3 v = q - p;
                        const float d = v.length();
                        if (!(d > jumpMinDistance && d < jumpMaxDistance))
                            continue;
                        const float h = v.dot(first->getUp().normalized());
                        bool refused = !(-heightDownDistance < h && h < heightUpDistance);
                        float angle = std::acos(std::min(
                            1.0f, std::max(-1.0f, second->getDirection().normalized().dot(first->getDirection().normalized()))));
                        if (angle > kHalfPiRails)
                            angle = kPiRails - angle;
                        refused = refused || !(angle < jumpMaxAngle);
                        const int32_t kinds = Level::RangeDeathly | Level::RangeShield | Level::RangeEnemy;
                        const int32_t modes = Level::RangeFixed | Level::RangeMoving;
                        const float ds = second->getDistance();
                        refused = refused || hasRailItem(first, level, kinds, modes, Vector2(s, s + 0.4f)) ||
                                  hasRailItem(second, level, kinds, modes, Vector2(ds, ds + 0.4f));
                        // Red marks a link refused by height, angle or a blocking item on either
                        // end; green marks one a jump could use.
                        drawer->drawLine(p, q, refused ? red : green);
                    }
                    second->setPosition(secondSaved);
                }
                first->setPosition(firstSaved);
            }
        }
    }
}

}  // namespace Zelvan
