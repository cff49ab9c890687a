// The batch bookkeeping. No shape or text is drawn into a batch, so no atlas
// is ever built.
#include "hud/vg.h"

#include <cstdlib>

void vg_begin(VgBatch* b, float scale) {
    if (!b) return;
    b->vertex_count = 0;
    b->index_count = 0;
    b->unit = 0.25f;
    b->opacity = 1.0f;
    b->scale = scale > 0.01f ? scale : 1.0f;
    b->pixel = 1.0f / b->scale;
}

void vg_free(VgBatch* b) {
    if (!b) return;
    std::free(b->vertices);
    std::free(b->indices);
    *b = VgBatch{};
}

const uint8_t* vg_atlas(int* gen) {
    if (gen) *gen = 0;
    return nullptr;
}
