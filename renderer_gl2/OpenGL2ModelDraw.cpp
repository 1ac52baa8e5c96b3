/*
 * Sends a model's surfaces to their batches. In the visible pass, opaque surfaces are added as
 * instances and a model with sorting materials is queued on the camera; the sorted pass draws just
 * those remaining surfaces.
 */
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "renderer_gl2/OpenGL2Model.h"
#include "scene/Camera.h"

namespace Corvantis {

void OpenGL2Model::Draw(Camera* camera, bool recursive, bool sortedpass) {
    // A model with a shadowowner is skipped when that owner is hidden or the camera's
    // modeldrawmode is not 1.
    if (shadowowner && (shadowowner->Hidden() || camera->modeldrawmode != 1)) return;
    const int c = camera->scenedrawmode == 2 ? 2 : 0;
    Vec4 colour = color[c];
    colour.x *= intensity[c];
    colour.y *= intensity[c];
    colour.z *= intensity[c];
    cameradrawframe = camera->framecounter;
    bool queued = false;
    for (Surface* s : surfaces) {
        Material* m = s->material;
        if (m && m->blendmode == 5) continue;
        const bool sorts = m && m->GetSortMode();
        if (!sortedpass && sorts) {
            // Queued once however many surfaces sort, since the sorted pass walks them all again;
            // twice would draw them double.
            if (!queued) {
                const Vec3 eye = camera->GetPosition(true);
                const Vec3 centre = aabb.center;
                camera->queuedentities.push_back({this, s, eye.DistanceToPoint(centre)});
                queued = true;
            }
            continue;
        }
        if (drawflag) colour.w -= 10;
        if (!s->batch) continue;
        if (sortedpass) {
            // Drawn at once, because collecting instances would lose the back-to-front order.
            if (sorts) s->batch->DrawInstance(camera, mat, colour, this);
        } else {
            s->batch->AddInstance(camera, mat, colour, this);
        }
    }
    if (sortedpass) {
        if (recursive) DrawVisibleChildren(camera, true);
    } else {
        Entity::Draw(camera, recursive, false);
    }
}

}  // namespace Corvantis
