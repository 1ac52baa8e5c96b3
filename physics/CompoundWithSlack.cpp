// A compound (a shape with an offset, a body's shape moved to its centre of mass, a scaled body)
// against any shape: Bullet's compound algorithm with one change (CompoundWithSlack; registered in
// SolidsOnMeshes.cpp). A part whose box lies within 1 mm of the other's (Slack) keeps its
// algorithm and its contacts, which Bullet would drop the first step the two boxes are a rounding
// step apart: a body lying still on a box would lose its floor for a step each second, fall and
// wake. For a compound without a tree of its parts' boxes (an offset's, a centre of mass's) it
// runs Bullet's steps in its own loop, each part's box and the other's taken once and each
// manifold refreshed once, a compound part's by its own algorithm; for one with a tree, or a
// closest-points query, Bullet's own with the parts within Slack kept out of its reach for the
// step (AroundBullets).
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <new>
#include <vector>

#include "physics/SolidsShared.h"

namespace Corvantis::Solids {

namespace {

// A compound (a shape with an offset, a body's shape moved to its centre of mass) against
// another shape. Bullet's algorithm drops a part's contacts in the first step the part's box
// and the other's are apart, however little: a body lying still on a static box is held at a
// distance of 0, creeps up by a rounding step or two, and when its box comes a nanometre off
// the floor's it loses its contacts for a step, falls freely through that step (a third of a
// metre a second under a gravity of 20) and is pushed back out over the next ten, awake again.
// A part whose box lies within Slack of the other's keeps its algorithm and its contacts,
// which are refreshed as Bullet's own are and kept while they are within the breaking distance.
class CompoundWithSlack : public btCompoundCollisionAlgorithm {
public:
    CompoundWithSlack(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                      const btCollisionObjectWrapper* b, bool swapped)
        : btCompoundCollisionAlgorithm(ci, a, b, swapped) {}

    // Bullet's steps for a compound without a tree of its parts' boxes (each with an offset or a
    // centre of mass has one part), each part's box and the other's taken once: the parts'
    // manifolds refreshed, the parts whose boxes meet the other's met, the algorithms of the
    // parts apart by more than Slack dropped. A part's algorithm that is itself a compound's
    // (a part that is a compound, or the other body's) refreshes its own manifolds when met.
    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        const btCollisionObjectWrapper* self = m_isSwapped ? b : a;
        const btCollisionObjectWrapper* other = m_isSwapped ? a : b;
        const auto* compound = static_cast<const btCompoundShape*>(self->getCollisionShape());
        if (compound->getDynamicAabbTree() || out->m_closestPointDistanceThreshold > 0) {
            AroundBullets(self, other, compound, a, b, info, out);
            return;
        }
        if (compound->getUpdateRevision() != m_compoundShapeRevision) {
            removeChildAlgorithms();
            preallocateChildAlgorithms(a, b);
            m_compoundShapeRevision = compound->getUpdateRevision();
        }
        const int count = m_childCollisionAlgorithms.size();
        if (!count) return;
        btVector3 otherlow, otherhigh;
        other->getCollisionShape()->getAabb(other->getWorldTransform(), otherlow, otherhigh);
        const btVector3 slack(Slack, Slack, Slack);
        parts.resize(count);
        for (int i = 0; i < count; ++i) {
            Part& part = parts[i];
            part.transform = self->getWorldTransform() * compound->getChildTransform(i);
            btVector3 low, high;
            compound->getChildShape(i)->getAabb(part.transform, low, high);
            part.meets = TestAabbAgainstAabb2(low, high, otherlow, otherhigh);
            part.near = part.meets || TestAabbAgainstAabb2(low - slack, high + slack, otherlow, otherhigh);
        }
        const bool othercompound = other->getCollisionShape()->isCompound();
        for (int i = 0; i < count; ++i) {
            btCollisionAlgorithm* algorithm = m_childCollisionAlgorithms[i];
            if (!algorithm || !parts[i].near) continue;
            if (parts[i].meets && (othercompound || compound->getChildShape(i)->isCompound())) continue;
            Refresh(algorithm, out);
        }
        for (int i = 0; i < count; ++i)
            if (parts[i].meets) Meet(self, other, compound, i, info, out);
        for (int i = 0; i < count; ++i) {
            if (!m_childCollisionAlgorithms[i] || parts[i].near) continue;
            m_childCollisionAlgorithms[i]->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(m_childCollisionAlgorithms[i]);
            m_childCollisionAlgorithms[i] = nullptr;
        }
    }

private:
    static constexpr btScalar Slack = 0.001f;
    struct Part {
        btTransform transform;
        bool meets, near;
    };
    struct Kept {
        int index;
        btCollisionAlgorithm* algorithm;
    };

    void Refresh(btCollisionAlgorithm* algorithm, btManifoldResult* out) {
        manifolds.resize(0);
        algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m) {
            if (!manifolds[m]->getNumContacts()) continue;
            out->setPersistentManifold(manifolds[m]);
            out->refreshContactPoints();
            out->setPersistentManifold(nullptr);
        }
    }

    // The part i against the other body, as Bullet meets it: its algorithm made when it has
    // none, and the result told which part of the compound the contacts are on.
    void Meet(const btCollisionObjectWrapper* self, const btCollisionObjectWrapper* other,
              const btCompoundShape* compound, int i, const btDispatcherInfo& info, btManifoldResult* out) {
        btTransform pre = compound->getChildTransform(i);
        if (self->m_preTransform) pre = pre * *self->m_preTransform;
        btCollisionObjectWrapper wrap(self, compound->getChildShape(i), self->getCollisionObject(), parts[i].transform,
                                      pre, -1, i);
        if (!m_childCollisionAlgorithms[i])
            m_childCollisionAlgorithms[i] =
                m_dispatcher->findAlgorithm(&wrap, other, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
        const bool first = out->getBody0Internal() == self->getCollisionObject();
        const btCollisionObjectWrapper* was = first ? out->getBody0Wrap() : out->getBody1Wrap();
        if (first) {
            out->setBody0Wrap(&wrap);
            out->setShapeIdentifiersA(-1, i);
        } else {
            out->setBody1Wrap(&wrap);
            out->setShapeIdentifiersB(-1, i);
        }
        m_childCollisionAlgorithms[i]->processCollision(&wrap, other, info, out);
        if (first)
            out->setBody0Wrap(was);
        else
            out->setBody1Wrap(was);
    }

    // A compound with a tree of its parts' boxes, or a closest-points query: Bullet's own
    // algorithm, with the parts within Slack taken out of its reach for the step and refreshed.
    void AroundBullets(const btCollisionObjectWrapper* self, const btCollisionObjectWrapper* other,
                       const btCompoundShape* compound, const btCollisionObjectWrapper* a,
                       const btCollisionObjectWrapper* b, const btDispatcherInfo& info, btManifoldResult* out) {
        kept.clear();
        if (compound->getUpdateRevision() == m_compoundShapeRevision) {
            btVector3 otherlow, otherhigh;
            bool otherbox = false;
            for (int i = 0; i < m_childCollisionAlgorithms.size(); ++i) {
                if (!m_childCollisionAlgorithms[i]) continue;
                if (!otherbox) other->getCollisionShape()->getAabb(other->getWorldTransform(), otherlow, otherhigh);
                otherbox = true;
                btVector3 low, high;
                compound->getChildShape(i)->getAabb(self->getWorldTransform() * compound->getChildTransform(i), low,
                                                    high);
                if (TestAabbAgainstAabb2(low, high, otherlow, otherhigh)) continue;
                const btVector3 slack(Slack, Slack, Slack);
                if (!TestAabbAgainstAabb2(low - slack, high + slack, otherlow, otherhigh)) continue;
                // Apart by less than Slack: out of Bullet's reach for this step.
                kept.push_back({i, m_childCollisionAlgorithms[i]});
                m_childCollisionAlgorithms[i] = nullptr;
            }
        }
        btCompoundCollisionAlgorithm::processCollision(a, b, info, out);
        for (const Kept& k : kept) {
            if (m_childCollisionAlgorithms[k.index]) {
                // Bullet made the part anew (it cannot while their boxes are apart).
                k.algorithm->~btCollisionAlgorithm();
                m_dispatcher->freeCollisionAlgorithm(k.algorithm);
                continue;
            }
            m_childCollisionAlgorithms[k.index] = k.algorithm;
            Refresh(k.algorithm, out);
        }
    }

    std::vector<Part> parts;
    std::vector<Kept> kept;
    btManifoldArray manifolds;
};

}  // namespace

btCollisionAlgorithm* NewCompoundWithSlack(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                                           const btCollisionObjectWrapper* b, bool swapped) {
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundWithSlack));
    return new (memory) CompoundWithSlack(ci, a, b, swapped);
}

const size_t CompoundWithSlackSize = sizeof(CompoundWithSlack);

}  // namespace Corvantis::Solids
