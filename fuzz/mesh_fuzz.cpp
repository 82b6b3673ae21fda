// Mesh blobs: the loader either refuses with a "host_mesh: " message or
// yields a mesh whose limb order puts every parent before its children and
// whose records stay inside their tables; a loaded mesh is drawn with and
// without its first pose into a small image, and the draw writes no more
// pixels than the image has.
#include <cmath>
#include <cstring>
#include <vector>

#include "enhance/host_mesh.h"
#include "fuzz/fuzz_support.h"

namespace {

void project(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 32 + 40 * x / z;
  *sy = 24 - 40 * y / z;
}

void check_mesh(const HostMesh *m) {
  std::vector<uint8_t> seen(m->limb_count, 0);
  for (uint32_t k = 0; k < m->limb_count; k++) {
    uint32_t i = m->limb_order[k];
    if (i >= m->limb_count || seen[i]) fuzz::fail("the limb order is not a permutation");
    int32_t p = m->limbs[i].parent;
    if (p >= 0 && !seen[p]) fuzz::fail("a child comes before its parent");
    seen[i] = 1;
  }
  for (uint32_t i = 0; i < m->display_list_count; i++)
    if ((uint64_t)m->display_lists[i].first_triangle + m->display_lists[i].triangle_count > m->triangle_count)
      fuzz::fail("a display list leaves the triangles");
  for (uint32_t i = 0; i < m->triangle_count; i++)
    if (m->triangles[i].material >= m->material_count) fuzz::fail("a triangle's material is out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *err = "unset";
  HostMesh *m = host_mesh_load(data, size, &err);
  if (!m) {
    if (!err || strncmp(err, "host_mesh: ", 11) != 0) fuzz::fail("a refused blob without a message");
    return 0;
  }
  if (err) fuzz::fail("a loaded blob left an error");
  check_mesh(m);
  static uint32_t px[64 * 48];
  for (int pose : {-1, 0}) {
    memset(px, 0, sizeof px);
    HostMeshDrawParams p;
    HostMeshDrawStats st;
    host_mesh_draw_params_init(&p);
    p.mesh = m, p.pose = pose, p.project = project, p.pixels = px, p.stride = 64 * 4, p.width = 64, p.height = 48;
    p.model_view[11] = 4;
    p.supersample = 2;
    p.diffuse = 0.5f;
    p.stats = &st;
    int n = host_mesh_draw(&p);
    if (n < 0 || n > 64 * 48 || (uint32_t)n != st.pixels_written) fuzz::fail("the draw counted pixels it cannot have");
    float o[3];
    if (host_mesh_limb_origin(&p, 0, o) != 1) fuzz::fail("limb 0 has no origin");
  }
  float lo[3], hi[3];
  for (uint32_t i = 0; i < m->display_list_count && i < 4; i++) host_mesh_display_list_bounds(m, (int)i, lo, hi);
  host_mesh_free(m);
  return 0;
}
