// Mesh blob loader, limb placement and the software rasteriser (see
// host_mesh.h). All arithmetic is single precision; a draw's work is
// bounded by the model's projected extent, not by the destination.
#include "enhance/host_mesh.h"
#include "enhance/mesh_alloc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Turns a binary mesh blob into a HostMesh and draws it on the CPU into 32-bit pixels. The loader
// copies the blob, checks counts, ranges and indices and orders the limbs parents first, so that
// placement and drawing can index the arrays without checking again. A draw places the limbs,
// projects the vertices to find a screen rectangle, rasterises into depth, colour and coverage
// samples for that rectangle, then averages the samples into the destination. The mesh is only
// read while drawing; the working state of one draw lives in DrawCtx and in buffers local to the
// call. Array allocations of the loader go through a process-wide hook that tests can make fail.
constexpr size_t kHeaderSize = 84;
// 64 MiB. An accepted length therefore fits the 32-bit offsets and the total size stored in the
// blob.
constexpr size_t kMaxBlob = 67108864;
// Applied to each of the six section counts before anything is multiplied or allocated; it also
// keeps limb and list indices within int.
constexpr uint32_t kMaxCount = 0x100000;
// Load-time bounds transform at most this many vertices (limbs times the
// vertices of their display lists); a normal model stays far below.
constexpr uint64_t kMaxBoundsVertices = 1ull << 25;
constexpr float kDegToRad = 0.017453292f;

// Little-endian whatever the host order, and p needs no alignment. The casts come before the
// shifts so that a high top byte does not shift into the sign bit of an int.
uint32_t rd32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
// Takes over the bit pattern unchanged, so NaN and infinity pass through; callers test the values
// they depend on.
float rdf(const uint8_t *p) {
  uint32_t u = rd32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The name field is 32 bytes, of which 31 are kept. The forced terminator keeps later string
// compares inside the array even when the blob fills the field completely.
void read_name(char out[32], const uint8_t *p) {
  std::memcpy(out, p, 31);
  out[31] = 0;
}

// ---- matrices ----
struct Mat {
  // Row-major 3x4: row i, column j is at 4 * i + j, with the translation in 3, 7 and 11. The
  // bottom row 0 0 0 1 is implied.
  float m[12];
};

Mat identity() {
  Mat r{};
  r.m[0] = r.m[5] = r.m[10] = 1;
  return r;
}

// The result applies b first, then a. Because of the implied bottom row, a's translation enters
// only in column 3.
Mat mul(const Mat &a, const Mat &b) {
  Mat r;
  for (int i = 0; i < 3; i++) {
    const float *ra = a.m + 4 * i;
    for (int j = 0; j < 4; j++) {
      float v = ra[0] * b.m[j] + ra[1] * b.m[4 + j] + ra[2] * b.m[8 + j];
      if (j == 3) v += ra[3];
      r.m[4 * i + j] = v;
    }
  }
  return r;
}

// T(t) x Rz x Ry x Rx, angles in degrees.
Mat local_matrix(const float t[3], const float rot[3]) {
  float ax = rot[0] * kDegToRad, ay = rot[1] * kDegToRad, az = rot[2] * kDegToRad;
  float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az), sz = std::sin(az);
  Mat rx{{1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0}};
  Mat ry{{cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0}};
  Mat rz{{cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0}};
  Mat r = mul(rz, mul(ry, rx));
  // The rotation product has no translation of its own, so writing column 3 directly equals
  // multiplying by T on the left.
  r.m[3] = t[0], r.m[7] = t[1], r.m[11] = t[2];
  return r;
}

void xform(const Mat &m, float x, float y, float z, float out[3]) {
  out[0] = m.m[0] * x + m.m[1] * y + m.m[2] * z + m.m[3];
  out[1] = m.m[4] * x + m.m[5] * y + m.m[6] * z + m.m[7];
  out[2] = m.m[8] * x + m.m[9] * y + m.m[10] * z + m.m[11];
}

// Placement result, stored by limb index and not by position in limb_order. When draw is true,
// display_list is a valid index into the mesh's lists.
struct Placed {
  Mat world;
  int display_list;
  bool draw;
};

// World matrices in limb order: the pose's rotations when `pose` is valid,
// else the limbs' own; the override may change the list, translation and
// rotation and decides whether the limb is drawn.
void place_limbs(const HostMesh *mesh, int pose, const float *model_view, HostMeshLimbOverrideFn override_fn,
                 void *user, Placed *out) {
  Mat mv;
  if (model_view) std::memcpy(mv.m, model_view, sizeof mv.m);
  else mv = identity();
  // Any pose outside the table, such as -1, selects the limbs' own rotations instead of failing.
  const bool use_pose = pose >= 0 && (uint32_t)pose < mesh->pose_count;
  for (uint32_t k = 0; k < mesh->limb_count; k++) {
    // limb_order puts a parent before its children, so out[l.parent] is already filled when it is
    // read below. The override callback is therefore called in this order too, not in index order.
    uint32_t i = mesh->limb_order[k];
    const HostMeshLimb &l = mesh->limbs[i];
    float t[3] = {l.translation[0], l.translation[1], l.translation[2]};
    float r[3] = {l.rotation[0], l.rotation[1], l.rotation[2]};
    if (use_pose) {
      // first_rotation counts triples, not floats: with first_rotation 10, limb 2 reads floats 36
      // to 38. The loader has checked that one triple for each limb is present.
      const float *p = mesh->pose_data + 3 * ((size_t)mesh->poses[pose].first_rotation + i);
      r[0] = p[0], r[1] = p[1], r[2] = p[2];
    }
    int dl = l.display_list;
    bool draw = true;
    if (override_fn) {
      // The callback sees the pose already applied and may edit list, translation and rotation in
      // place. Returning 0 hides this limb only; its children are still placed and decide for
      // themselves.
      draw = override_fn(user, (int)i, &dl, t, r) != 0;
      // The index may come from the callback, so anything outside the table becomes -1, meaning
      // nothing to draw.
      if (dl < -1 || dl >= (int)mesh->display_list_count) dl = -1;
    }
    out[i].display_list = dl;
    out[i].draw = dl != -1 && draw;
    Mat local = local_matrix(t, r);
    // Computed even for a limb that is not drawn, because its children and host_mesh_limb_origin
    // need the matrix. A root hangs directly on the model-view matrix.
    out[i].world = l.parent < 0 ? mul(mv, local) : mul(out[l.parent].world, local);
  }
}

// The limit on magnitude applies to texture coordinates as well as positions; exactly 1000000
// still passes. Normals and colours are bytes and need no such check.
bool finite_vertex(const HostMeshVertex &v) {
  const float f[5] = {v.x, v.y, v.z, v.s, v.t};
  for (float x : f)
    if (!std::isfinite(x) || std::fabs(x) > 1000000.0f) return false;
  return true;
}

struct Loader {
  HostMesh *mesh = nullptr;
  const char *error = nullptr;
  // Works at any stage of loading, because the mesh starts zeroed and arrays not yet allocated are
  // null. Returns null so that the caller can pass the result straight on.
  HostMesh *fail(const char *message) {
    error = message;
    host_mesh_free(mesh);
    mesh = nullptr;
    return nullptr;
  }
};

// Zeroed storage, to be released with std::free; no constructor runs. An empty array still asks
// for one element, so null means failure and never just a count of zero.
template <typename T>
T *alloc_array(size_t n) {
  return static_cast<T *>(Zorvane::mesh_alloc::calloc_n(n ? n : 1, sizeof(T)));
}

// ---- rasteriser ----
struct ClipVert {
  float p[3];  // view space
  float s, t;
  float c[4];
};

// A vertex in sample units, relative to the corner of the draw's rectangle. iz is 1 / view z, and
// the texture coordinates and colour are already multiplied by it: in that form they vary linearly
// on screen, and raster divides the factor out again.
struct GridVert {
  float x, y, iz, sz, tz, cz[4];
};

// Row-major buffers of gw * gh samples, owned by host_mesh_draw. colour holds a drawn value only
// where covered is set, so blending looks at covered before it mixes.
struct Target {
  int gw, gh;  // sample grid
  float *depth;
  uint8_t *colour;  // RGBA bytes per sample
  uint8_t *covered;
};

// State shared by the triangles of one draw. rx0 and ry0 are the destination pixel at the grid's
// corner, ss the samples along one side of a pixel, and near_z is kept at 0.001 or more so that 1
// / z stays finite.
struct DrawCtx {
  const HostMeshDrawParams *p;
  const HostMesh *mesh;
  HostMeshDrawStats *st;
  Target tg;
  int rx0, ry0, ss;
  float light[3];
  float near_z;
  float tint[4];
};

float to_unit(uint8_t b) { return b / 255.0f; }
// Rounds to nearest and clamps: 0.5 gives 128. The negated comparison also sends NaN to 0, which a
// plain x <= 0 would let through to the cast.
uint8_t to_byte(float v) {
  float x = v * 255.0f + 0.5f;
  if (!(x > 0)) return 0;
  if (x >= 255.0f) return 255;
  return (uint8_t)x;
}

// Maps any texel coordinate into 0..size-1. The period is 2^mask, or the size when mask is 0;
// clamping (wrap 2) ignores it. Mirroring with period 8 takes -1 to 0 and 9 to 6. A period larger
// than the texture repeats the last texel: size 6 with mask 3 takes 7 to 5.
int resolve_axis(int c, int size, int mask, int wrap) {
  int p = mask ? 1 << mask : size;
  if (wrap == 2) return c < 0 ? 0 : c >= size ? size - 1 : c;
  int q;
  if (wrap == 1) {
    int two = 2 * p;
    // The remainder keeps the sign of c, so negative coordinates need the period added back.
    q = c % two;
    if (q < 0) q += two;
    if (q >= p) q = two - 1 - q;
  } else {
    q = c % p;
    if (q < 0) q += p;
  }
  return q >= size ? size - 1 : q;
}

// Floors a texture coordinate into the int range the addressing works in.
int coord_floor(float v) {
  float f = std::floor(v);
  // Written as a negation so that NaN lands here too. The limits near 2^30 in both directions make
  // the cast defined and leave room for the + 1 in sample_texture.
  if (!(f > -1073741824.0f)) return -1073741824;
  if (f > 1073741823.0f) return 1073741823;
  return (int)f;
}

void texel(const HostMeshTexture &tx, int s, int t, float out[4]) {
  int x = resolve_axis(s, tx.width, tx.mask_s, tx.wrap_s);
  int y = resolve_axis(t, tx.height, tx.mask_t, tx.wrap_t);
  // Texels are 0xAARRGGBB while out is in the order R, G, B, A. The loader has checked that width
  // * height texels exist from this pointer on.
  uint32_t v = tx.texels[(size_t)y * tx.width + x];
  out[0] = to_unit((uint8_t)(v >> 16)), out[1] = to_unit((uint8_t)(v >> 8)), out[2] = to_unit((uint8_t)v);
  out[3] = to_unit((uint8_t)(v >> 24));
}

void sample_texture(const HostMeshTexture &tx, float s, float t, bool bilinear, float out[4]) {
  if (!bilinear) {
    texel(tx, coord_floor(s), coord_floor(t), out);
    return;
  }
  // Texel centres lie at half coordinates. s = 3.5 gives texel 3 alone; s = 3.75 gives three
  // quarters of texel 3 and one quarter of texel 4.
  float fs = s - 0.5f, ft = t - 0.5f;
  int s0 = coord_floor(fs), t0 = coord_floor(ft);
  float ax = fs - std::floor(fs), ay = ft - std::floor(ft);
  float a[4], b[4], c[4], d[4];
  // Each neighbour is wrapped on its own, so filtering at the border of a repeating texture takes
  // the texel from the opposite side.
  texel(tx, s0, t0, a), texel(tx, s0 + 1, t0, b), texel(tx, s0, t0 + 1, c), texel(tx, s0 + 1, t0 + 1, d);
  for (int i = 0; i < 4; i++) {
    float top = a[i] + (b[i] - a[i]) * ax, bot = c[i] + (d[i] - c[i]) * ax;
    out[i] = top + (bot - top) * ay;
  }
}

// Twice the signed area of a, b and the point. For a = (0,0), b = (4,0) and the point (1,2) it is
// 8. It is positive on the inner side of each edge once raster has made the triangle's area
// positive.
inline float edge(const GridVert &a, const GridVert &b, float px, float py) {
  return (py - a.y) * (b.x - a.x) - (b.y - a.y) * (px - a.x);
}

// Fills one triangle that is already clipped and projected. The vertices come by value because the
// winding may be swapped here.
void raster(DrawCtx &cx, const HostMeshMaterial &mat, GridVert v0, GridVert v1, GridVert v2, float alpha_factor) {
  const uint32_t fl = mat.flags;
  float area = (v2.y - v0.y) * (v1.x - v0.x) - (v1.y - v0.y) * (v2.x - v0.x);
  // Drops degenerate triangles and those with NaN or infinite projected positions; inv_area and
  // the casts below rely on this.
  if (area == 0 || !std::isfinite(area)) return;
  // Facing has to be decided before the swap below, which discards the sign of the area. An area
  // of -8 is a back face normally and a front face with flip_winding.
  bool back = cx.p->flip_winding ? area >= 0 : area < 0;
  if ((fl & kHostMeshBackOnly) && !back) return;
  if ((fl & kHostMeshFrontOnly) && back) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  float minx = std::fmin(v0.x, std::fmin(v1.x, v2.x)), maxx = std::fmax(v0.x, std::fmax(v1.x, v2.x));
  float miny = std::fmin(v0.y, std::fmin(v1.y, v2.y)), maxy = std::fmax(v0.y, std::fmax(v1.y, v2.y));
  float fx0 = std::floor(minx), fx1 = std::ceil(maxx), fy0 = std::floor(miny), fy1 = std::ceil(maxy);
  // The limits are compared as floats before the cast, since converting a float outside the int
  // range is undefined.
  int x0 = fx0 < 0 ? 0 : fx0 > cx.tg.gw ? cx.tg.gw : (int)fx0;
  int x1 = fx1 < 0 ? 0 : fx1 > cx.tg.gw ? cx.tg.gw : (int)fx1;
  int y0 = fy0 < 0 ? 0 : fy0 > cx.tg.gh ? cx.tg.gh : (int)fy0;
  int y1 = fy1 < 0 ? 0 : fy1 > cx.tg.gh ? cx.tg.gh : (int)fy1;
  if (x0 >= x1 || y0 >= y1) return;
  // Counts triangles whose bounding box meets the grid; such a triangle may still write no sample.
  cx.st->triangles_rasterised++;
  const HostMeshTexture *tex =
      (fl & kHostMeshTextured) && mat.texture >= 0 && (uint32_t)mat.texture < cx.mesh->texture_count
          ? &cx.mesh->textures[mat.texture]
          : nullptr;
  const float inv_area = 1.0f / area;
  const float tint_a = cx.tint[3] * alpha_factor;
  const bool blend_like = (fl & (kHostMeshBlend | kHostMeshAdd)) != 0;
  for (int py = y0; py < y1; py++) {
    const float cy = py + 0.5f;
    for (int px = x0; px < x1; px++) {
      const float cxp = px + 0.5f;
      float e0 = edge(v1, v2, cxp, cy), e1 = edge(v2, v0, cxp, cy), e2 = edge(v0, v1, cxp, cy);
      // A sample exactly on an edge counts as inside, for both triangles that share the edge.
      if (e0 < 0 || e1 < 0 || e2 < 0) continue;
      float w0 = e0 * inv_area, w1 = e1 * inv_area, w2 = e2 * inv_area;
      float iz = w0 * v0.iz + w1 * v1.iz + w2 * v2.iz;
      if (!(iz > 0)) continue;
      // 1 / z is what interpolates linearly on screen, so depth is recovered here for each sample
      // and reused to undo the division in the texture and colour terms.
      float z = 1.0f / iz;
      const size_t si = (size_t)py * cx.tg.gw + px;
      // Equal depth passes, so of two coplanar surfaces the later one wins. A NaN depth fails.
      if (!(fl & kHostMeshNoDepthTest) && !(z <= cx.tg.depth[si])) continue;
      float col[4] = {1, 1, 1, 1};
      if (tex) {
        float s = (w0 * v0.sz + w1 * v1.sz + w2 * v2.sz) * z;
        float t = (w0 * v0.tz + w1 * v1.tz + w2 * v2.tz) * z;
        sample_texture(*tex, s, t, (fl & kHostMeshBilinear) != 0, col);
      }
      if (fl & kHostMeshVertexColour)
        for (int i = 0; i < 4; i++) col[i] *= (w0 * v0.cz[i] + w1 * v1.cz[i] + w2 * v2.cz[i]) * z;
      // The colour so far acts as a mixing factor: 0 gives colour_b, 1 gives colour_a. The two
      // separate colour multiplications are skipped in this mode, while the alpha flags below
      // still apply.
      if (fl & kHostMeshLerpAB) {
        for (int i = 0; i < 3; i++) {
          float b = to_unit(mat.colour_b[i]);
          col[i] = b + (to_unit(mat.colour_a[i]) - b) * col[i];
        }
      } else {
        if (fl & kHostMeshColourA)
          for (int i = 0; i < 3; i++) col[i] *= to_unit(mat.colour_a[i]);
        if (fl & kHostMeshColourB)
          for (int i = 0; i < 3; i++) col[i] *= to_unit(mat.colour_b[i]);
      }
      if (fl & kHostMeshAlphaA) col[3] *= to_unit(mat.colour_a[3]);
      if (fl & kHostMeshAlphaB) col[3] *= to_unit(mat.colour_b[3]);
      for (int i = 0; i < 3; i++) {
        col[i] *= cx.tint[i];
        col[i] = col[i] < 0 ? 0 : col[i] > 1 ? 1 : col[i];
      }
      float a = col[3] * tint_a;
      bool draws;
      // Tint and instance alpha are not range-checked, so the product may leave 0..1. A negative
      // value is treated as 0 and is kept only for blended or additive materials without alpha
      // test.
      if (a < 0) {
        draws = !(fl & kHostMeshAlphaTest) && blend_like;
        a = 0;
      } else if (a > 1) {
        draws = true;
        a = 1;
      } else if (fl & kHostMeshAlphaTest) {
        // Alpha test is a hard cut at one half; samples below it leave colour and depth untouched.
        draws = a >= 0.5f;
      } else {
        // Zero alpha drops an opaque material's sample, but a blended or additive one goes on, as
        // far as the depth write at the end.
        draws = a > 0 || blend_like;
      }
      if (!draws) continue;
      uint8_t *dst = cx.tg.colour + 4 * si;
      const bool covered = cx.tg.covered[si] != 0;
      if ((fl & kHostMeshAdd) && covered) {
        // Adds the colour scaled by alpha and saturates at 1. The sample is opaque afterwards, as
        // the earlier value has been absorbed.
        for (int i = 0; i < 3; i++) dst[i] = to_byte(std::fmin(1.0f, to_unit(dst[i]) + col[i] * a));
        dst[3] = 255;
        cx.tg.covered[si] = 1;
      } else if ((fl & kHostMeshBlend) && covered) {
        for (int i = 0; i < 3; i++) {
          float d = to_unit(dst[i]);
          dst[i] = to_byte(d + (col[i] - d) * a);
        }
        dst[3] = 255;
        cx.tg.covered[si] = 1;
      } else if (blend_like) {
        // Nothing has been drawn in this sample yet, so there is no colour to mix with. The plain
        // colour is stored with its alpha, and the resolve step mixes it with the destination.
        // Alpha that rounds to 0 leaves the sample uncovered.
        uint8_t ab = to_byte(a);
        if (ab) {
          for (int i = 0; i < 3; i++) dst[i] = to_byte(col[i]);
          dst[3] = ab;
          cx.tg.covered[si] = 1;
        }
      } else {
        for (int i = 0; i < 3; i++) dst[i] = to_byte(col[i]);
        dst[3] = 255;
        cx.tg.covered[si] = 1;
      }
      // Runs also when the depth test was off; the two flags are independent.
      if (!(fl & kHostMeshNoDepthWrite)) cx.tg.depth[si] = z;
    }
  }
}

// t = 0 gives a, t = 1 gives b. Used in view space, where the attributes are linear, hence before
// they are divided by z.
ClipVert lerp(const ClipVert &a, const ClipVert &b, float t) {
  ClipVert r;
  for (int i = 0; i < 3; i++) r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
  r.s = a.s + (b.s - a.s) * t;
  r.t = a.t + (b.t - a.t) * t;
  for (int i = 0; i < 4; i++) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  return r;
}

// Takes a triangle from model space to the sample grid: transform, light, clip at the near plane,
// project, then hand one or two triangles to raster.
void draw_triangle(DrawCtx &cx, const Mat &m, const HostMeshTriangle &tri, float alpha_factor) {
  const HostMeshMaterial &mat = cx.mesh->materials[tri.material];
  ClipVert in[3];
  for (int k = 0; k < 3; k++) {
    const HostMeshVertex &v = tri.v[k];
    xform(m, v.x, v.y, v.z, in[k].p);
    in[k].s = v.s, in[k].t = v.t;
    if (mat.flags & kHostMeshLit) {
      float n[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
      float w[3];
      // Only the 3x3 part is used, as a direction is not translated. The normalisation below
      // removes any uniform scale in the matrix; a zero normal stays zero and receives ambient
      // light only.
      for (int i = 0; i < 3; i++) w[i] = m.m[4 * i] * n[0] + m.m[4 * i + 1] * n[1] + m.m[4 * i + 2] * n[2];
      float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      for (float &c : w) c = len > 0.000001f ? c / len : 0;
      float d = std::fmax(0.0f, w[0] * cx.light[0] + w[1] * cx.light[1] + w[2] * cx.light[2]);
      float shade = cx.p->ambient + cx.p->diffuse * d;
      shade = shade < 0 ? 0 : shade > 1 ? 1 : shade;
      // Shade replaces the vertex's red, green and blue, while alpha still comes from the vertex.
      // raster uses these values only when the material has kHostMeshVertexColour.
      in[k].c[0] = in[k].c[1] = in[k].c[2] = shade;
    } else {
      in[k].c[0] = to_unit(v.r), in[k].c[1] = to_unit(v.g), in[k].c[2] = to_unit(v.b);
    }
    in[k].c[3] = to_unit(v.a);
  }
  ClipVert out[4];
  int n = 0;
  // Clips against the near plane only; the sides are handled by the box in raster. One vertex too
  // near gives two kept and two crossings, so four points; two too near give three; all three give
  // none.
  for (int e = 0; e < 3; e++) {
    const ClipVert &a = in[e], &b = in[(e + 1) % 3];
    bool ain = a.p[2] >= cx.near_z, bin = b.p[2] >= cx.near_z;
    if (ain) out[n++] = a;
    // One end is inside and the other is not, so the two z values differ and the divisor is not
    // zero. With near_z 1 and z going from 3 to 0, the factor is 2/3.
    if (ain != bin && n < 4) out[n++] = lerp(a, b, (cx.near_z - a.p[2]) / (b.p[2] - a.p[2]));
  }
  if (n < 3) return;
  GridVert g[4];
  for (int k = 0; k < n; k++) {
    float sx = 0, sy = 0;
    cx.p->project(cx.p->project_user, out[k].p[0], out[k].p[1], out[k].p[2], &sx, &sy);
    float iz = 1.0f / out[k].p[2];
    // From destination pixels to samples: sx 12.5 with rx0 10 and ss 2 gives 5.
    g[k].x = (sx - cx.rx0) * cx.ss;
    g[k].y = (sy - cx.ry0) * cx.ss;
    g[k].iz = iz;
    g[k].sz = out[k].s * iz;
    g[k].tz = out[k].t * iz;
    for (int i = 0; i < 4; i++) g[k].cz[i] = out[k].c[i] * iz;
  }
  raster(cx, mat, g[0], g[1], g[2], alpha_factor);
  // The clipped quad is split as a fan from its first point; keeping the order preserves the
  // winding that the facing test depends on.
  if (n == 4) raster(cx, mat, g[0], g[2], g[3], alpha_factor);
}

bool list_usable(const HostMesh *m, int dl) {
  return dl >= 0 && (uint32_t)dl < m->display_list_count && m->display_lists[dl].triangle_count > 0;
}

}  // namespace

// Copies the data, so the caller's buffer is not needed afterwards. The returned mesh belongs to
// the caller and is released with host_mesh_free. On failure the result is null and *error, if
// asked for, holds a constant message.
HostMesh *host_mesh_load(const void *data, size_t length, const char **error) {
  Loader L;
  // Returns go through here so that *error is set on both outcomes, and is null after success.
  auto done = [&](HostMesh *m) {
    if (error) *error = m ? nullptr : L.error;
    return m;
  };
  if (!data || length < kHeaderSize || length > kMaxBlob) {
    L.error = "host_mesh: blob missing or implausible size";
    return done(nullptr);
  }
  L.mesh = static_cast<HostMesh *>(Zorvane::mesh_alloc::calloc_n(1, sizeof(HostMesh)));
  uint8_t *copy = static_cast<uint8_t *>(Zorvane::mesh_alloc::malloc_n(length));
  if (!L.mesh || !copy) {
    // The copy does not belong to the mesh yet, so fail would not release it. Once m->blob is set,
    // host_mesh_free takes care of it.
    std::free(copy);
    return done(L.fail("host_mesh: out of memory"));
  }
  std::memcpy(copy, data, length);
  HostMesh *m = L.mesh;
  m->blob = copy;
  m->blob_size = length;
  const uint8_t *b = copy;
  if (std::memcmp(b, "N64MESHB", 8) != 0) return done(L.fail("host_mesh: bad magic"));
  if (rd32(b + 8) != 1) return done(L.fail("host_mesh: unsupported version"));
  uint32_t counts[6];
  for (int i = 0; i < 6; i++) {
    // The counts, the record sizes and the section offsets share one order: textures, materials,
    // triangles, display lists, limbs, poses.
    counts[i] = rd32(b + 12 + 4 * i);
    if (counts[i] > kMaxCount) return done(L.fail("host_mesh: count out of range"));
  }
  // The stored size must match exactly, so both a truncated blob and one with trailing bytes are
  // rejected.
  if (rd32(b + 80) != length) return done(L.fail("host_mesh: total_size mismatch"));
  float scale = rdf(b + 36);
  if (!std::isfinite(scale) || !(scale > 0)) return done(L.fail("host_mesh: bad model_scale"));
  // Bytes per record in the blob, not sizeof the structs. A triangle's 88 are a 4-byte material
  // index and three vertices of 28.
  static const uint32_t kRecord[6] = {12, 16, 88, 40, 32, 48};
  uint32_t offs[6];
  for (int i = 0; i < 6; i++) {
    offs[i] = rd32(b + 40 + 4 * i);
    // In 64 bits: offset + count x record size cannot wrap.
    if (offs[i] % 4 || (uint64_t)offs[i] + (uint64_t)counts[i] * kRecord[i] > length)
      return done(L.fail("host_mesh: section out of bounds"));
  }
  const uint32_t texels_off = rd32(b + 64), texels_size = rd32(b + 68);
  const uint32_t pose_off = rd32(b + 72), pose_size = rd32(b + 76);
  if (texels_off % 4 || texels_size % 4 || pose_off % 4 || pose_size % 4 ||
      (uint64_t)texels_off + texels_size > length || (uint64_t)pose_off + pose_size > length)
    return done(L.fail("host_mesh: section out of bounds"));
  // Textures and poses may be absent; materials, triangles, display lists and limbs need at least
  // one record.
  if (!counts[1] || !counts[2] || !counts[3] || !counts[4]) return done(L.fail("host_mesh: empty mesh"));

  m->texture_count = counts[0], m->material_count = counts[1], m->triangle_count = counts[2];
  m->display_list_count = counts[3], m->limb_count = counts[4], m->pose_count = counts[5];
  // Stored for the caller; neither the bounds below nor the drawing applies it.
  m->model_scale = scale;
  m->texel_count = texels_size / 4;
  m->pose_value_count = pose_size / 4;
  m->textures = alloc_array<HostMeshTexture>(m->texture_count);
  m->materials = alloc_array<HostMeshMaterial>(m->material_count);
  m->triangles = alloc_array<HostMeshTriangle>(m->triangle_count);
  m->display_lists = alloc_array<HostMeshDisplayList>(m->display_list_count);
  m->limbs = alloc_array<HostMeshLimb>(m->limb_count);
  m->poses = alloc_array<HostMeshPose>(m->pose_count);
  m->limb_order = alloc_array<uint32_t>(m->limb_count);
  m->texels = alloc_array<uint32_t>(m->texel_count);
  m->pose_data = alloc_array<float>(m->pose_value_count);
  if (!m->textures || !m->materials || !m->triangles || !m->display_lists || !m->limbs || !m->poses ||
      !m->limb_order || !m->texels || !m->pose_data)
    return done(L.fail("host_mesh: out of memory"));
  // Decoded value by value rather than copied as a block, so that the result does not depend on
  // the host's byte order.
  for (uint32_t i = 0; i < m->texel_count; i++) m->texels[i] = rd32(b + texels_off + 4 * (size_t)i);
  for (uint32_t i = 0; i < m->pose_value_count; i++) m->pose_data[i] = rdf(b + pose_off + 4 * (size_t)i);

  for (uint32_t i = 0; i < m->texture_count; i++) {
    const uint8_t *r = b + offs[0] + 12 * (size_t)i;
    HostMeshTexture &t = m->textures[i];
    t.width = rd16(r), t.height = rd16(r + 2);
    t.wrap_s = r[4], t.wrap_t = r[5], t.mask_s = r[6], t.mask_t = r[7];
    uint32_t first = rd32(r + 8);
    // A mask up to 10 limits the wrap period to 1024. The sum is taken in 64 bits, so a large
    // first index cannot wrap past the check.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s >= 3 || t.wrap_t >= 3 ||
        t.mask_s >= 11 || t.mask_t >= 11 || (uint64_t)first + (uint64_t)t.width * t.height > m->texel_count)
      return done(L.fail("host_mesh: invalid texture record"));
    t.texels = m->texels + first;
  }
  for (uint32_t i = 0; i < m->material_count; i++) {
    const uint8_t *r = b + offs[1] + 16 * (size_t)i;
    HostMeshMaterial &mt = m->materials[i];
    mt.flags = rd32(r);
    mt.texture = (int32_t)rd32(r + 4);
    std::memcpy(mt.colour_a, r + 8, 4);
    std::memcpy(mt.colour_b, r + 12, 4);
    // -1 means no texture, which is refused together with kHostMeshTextured.
    if (mt.texture < -1 || (mt.texture >= 0 && (uint32_t)mt.texture >= m->texture_count) ||
        (mt.texture == -1 && (mt.flags & kHostMeshTextured)))
      return done(L.fail("host_mesh: invalid material texture"));
  }
  for (uint32_t i = 0; i < m->triangle_count; i++) {
    const uint8_t *r = b + offs[2] + 88 * (size_t)i;
    HostMeshTriangle &t = m->triangles[i];
    t.material = rd32(r);
    if (t.material >= m->material_count) return done(L.fail("host_mesh: triangle material out of range"));
    for (int k = 0; k < 3; k++) {
      const uint8_t *v = r + 4 + 28 * k;
      HostMeshVertex &o = t.v[k];
      o.x = rdf(v), o.y = rdf(v + 4), o.z = rdf(v + 8), o.s = rdf(v + 12), o.t = rdf(v + 16);
      o.nx = (int8_t)v[20], o.ny = (int8_t)v[21], o.nz = (int8_t)v[22];
      o.r = v[24], o.g = v[25], o.b = v[26], o.a = v[27];
      if (!finite_vertex(o)) return done(L.fail("host_mesh: non-finite vertex"));
    }
  }
  for (uint32_t i = 0; i < m->display_list_count; i++) {
    const uint8_t *r = b + offs[3] + 40 * (size_t)i;
    HostMeshDisplayList &d = m->display_lists[i];
    read_name(d.name, r);
    d.first_triangle = rd32(r + 32), d.triangle_count = rd32(r + 36);
    if ((uint64_t)d.first_triangle + d.triangle_count > m->triangle_count)
      return done(L.fail("host_mesh: display list range out of bounds"));
  }
  for (uint32_t i = 0; i < m->limb_count; i++) {
    const uint8_t *r = b + offs[4] + 32 * (size_t)i;
    HostMeshLimb &l = m->limbs[i];
    l.parent = (int32_t)rd32(r), l.display_list = (int32_t)rd32(r + 4);
    // The counts are widened to signed 64 bits so that negative indices compare as negative. Only
    // a limb naming itself is caught here; longer cycles show up when the limbs are ordered.
    bool ok = l.parent >= -1 && l.parent < (int64_t)m->limb_count && l.parent != (int32_t)i &&
              l.display_list >= -1 && l.display_list < (int64_t)m->display_list_count;
    for (int k = 0; k < 3; k++) {
      l.translation[k] = rdf(r + 8 + 4 * k);
      l.rotation[k] = rdf(r + 20 + 4 * k);
      ok = ok && std::isfinite(l.translation[k]) && std::isfinite(l.rotation[k]);
    }
    if (!ok) return done(L.fail("host_mesh: invalid limb record"));
  }
  // Limb order in linear time: the roots in index order, then breadth
  // first through the children (kept in index order). Limbs never reached
  // lie on a parent cycle; with no root at all, that is every limb.
  {
    // std::free as the deleter matches alloc_array and releases the scratch arrays on the failing
    // returns as well.
    std::unique_ptr<uint32_t[], void (*)(void *)> first_child(alloc_array<uint32_t>(m->limb_count), std::free);
    std::unique_ptr<uint32_t[], void (*)(void *)> next_sibling(alloc_array<uint32_t>(m->limb_count), std::free);
    if (!first_child || !next_sibling) return done(L.fail("host_mesh: out of memory"));
    std::fill(first_child.get(), first_child.get() + m->limb_count, UINT32_MAX);
    std::fill(next_sibling.get(), next_sibling.get() + m->limb_count, UINT32_MAX);
    uint32_t placed = 0;
    // Going down the indices while inserting at the front leaves each child list ascending:
    // children 5 and then 2 of one parent end up as 2, 5.
    for (uint32_t k = m->limb_count; k-- > 0;) {
      int32_t p = m->limbs[k].parent;
      if (p < 0) continue;
      next_sibling[k] = first_child[p];
      first_child[p] = k;
    }
    for (uint32_t i = 0; i < m->limb_count; i++)
      if (m->limbs[i].parent < 0) m->limb_order[placed++] = i;
    // limb_order is its own queue: head walks it while children are appended. A limb has one
    // parent, so it is added at most once and placed cannot pass limb_count.
    for (uint32_t head = 0; head < placed; head++)
      for (uint32_t c = first_child[m->limb_order[head]]; c != UINT32_MAX; c = next_sibling[c])
        m->limb_order[placed++] = c;
    if (placed != m->limb_count) return done(L.fail("host_mesh: limb parent cycle"));
  }
  // Non-finite rotation values counted once over the pool, so that each
  // pose's range is checked in constant time however many poses share it.
  std::unique_ptr<uint32_t[], void (*)(void *)> bad_before(nullptr, std::free);
  // A running count with one extra entry: with a single NaN at value 4, bad_before[4] is 0 and
  // bad_before[5] is 1, so a range over 3..5 shows a difference. Bad values that no pose refers to
  // do not fail the load.
  if (m->pose_count) {
    bad_before.reset(alloc_array<uint32_t>((size_t)m->pose_value_count + 1));
    if (!bad_before) return done(L.fail("host_mesh: out of memory"));
    for (uint32_t k = 0; k < m->pose_value_count; k++)
      bad_before[k + 1] = bad_before[k] + (std::isfinite(m->pose_data[k]) ? 0 : 1);
  }
  for (uint32_t i = 0; i < m->pose_count; i++) {
    const uint8_t *r = b + offs[5] + 48 * (size_t)i;
    HostMeshPose &p = m->poses[i];
    read_name(p.name, r);
    bool ok = true;
    for (int k = 0; k < 3; k++) {
      p.values[k] = rdf(r + 32 + 4 * k);
      ok = ok && std::isfinite(p.values[k]);
    }
    uint32_t index = rd32(r + 44);
    // The record's index counts floats and must start a triple. Index 30 with 4 limbs needs at
    // least 42 values in the pool and is stored as first_rotation 10.
    if (!ok || index % 3 || (uint64_t)index + 3ull * m->limb_count > m->pose_value_count)
      return done(L.fail("host_mesh: invalid pose record"));
    p.first_rotation = index / 3;
    p.rotation_count = m->limb_count;
    if (bad_before[index + 3ull * m->limb_count] != bad_before[index])
      return done(L.fail("host_mesh: non-finite pose rotation"));
  }
  // Bounds of every limb's display list placed with the limbs' own
  // rotations; the work is capped so that a hostile blob cannot ask for
  // billions of transforms.
  uint64_t work = 0;
  for (uint32_t i = 0; i < m->limb_count; i++) {
    int dl = m->limbs[i].display_list;
    // A list shared by several limbs is counted for each of them, because it is transformed once
    // per limb.
    if (dl >= 0) work += 3ull * m->display_lists[dl].triangle_count;
  }
  if (work > kMaxBoundsVertices) return done(L.fail("host_mesh: mesh too complex"));
  // Without any triangles to place, the bounds keep the zeros from the allocation.
  if (work) {
    Placed *pl = alloc_array<Placed>(m->limb_count);
    if (!pl) return done(L.fail("host_mesh: out of memory"));
    // No pose, no override and an identity model-view, so the bounds are in model space.
    place_limbs(m, -1, nullptr, nullptr, nullptr, pl);
    bool any = false;
    for (uint32_t i = 0; i < m->limb_count; i++) {
      if (!pl[i].draw) continue;
      const HostMeshDisplayList &d = m->display_lists[pl[i].display_list];
      for (uint32_t t = 0; t < d.triangle_count; t++)
        for (const HostMeshVertex &v : m->triangles[d.first_triangle + t].v) {
          float o[3];
          xform(pl[i].world, v.x, v.y, v.z, o);
          for (int k = 0; k < 3; k++) {
            if (!any || o[k] < m->bounds_min[k]) m->bounds_min[k] = o[k];
            if (!any || o[k] > m->bounds_max[k]) m->bounds_max[k] = o[k];
          }
          any = true;
        }
    }
    std::free(pl);
  }
  return done(m);
}

// Accepts null and partly loaded meshes. The textures' texel pointers point into the shared texel
// pool, so they are not freed one by one.
void host_mesh_free(HostMesh *mesh) {
  if (!mesh) return;
  std::free(mesh->textures);
  std::free(mesh->materials);
  std::free(mesh->triangles);
  std::free(mesh->display_lists);
  std::free(mesh->limbs);
  std::free(mesh->poses);
  std::free(mesh->limb_order);
  std::free(mesh->texels);
  std::free(mesh->pose_data);
  std::free(mesh->blob);
  std::free(mesh);
}

// Exact, case-sensitive match; the first of several equal names wins, and -1 means not found.
// Stored names end within 31 characters, so a longer argument never matches.
int host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (uint32_t i = 0; i < mesh->display_list_count; i++)
    if (std::strncmp(mesh->display_lists[i].name, name, 32) == 0) return (int)i;
  return -1;
}

// Same matching rules as for display lists. A result of -1 can be passed on as the pose of a draw,
// which then uses the limbs' own rotations.
int host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (uint32_t i = 0; i < mesh->pose_count; i++)
    if (std::strncmp(mesh->poses[i].name, name, 32) == 0) return (int)i;
  return -1;
}

// Bounds in the list's own coordinates, without any limb placement. Returns 0 and leaves the
// outputs alone for a bad index or an empty list; either output may be null.
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float minimum[3], float maximum[3]) {
  if (!mesh || index < 0 || (uint32_t)index >= mesh->display_list_count) return 0;
  const HostMeshDisplayList &d = mesh->display_lists[index];
  if (!d.triangle_count) return 0;
  float lo[3], hi[3];
  bool any = false;
  for (uint32_t t = 0; t < d.triangle_count; t++)
    for (const HostMeshVertex &v : mesh->triangles[d.first_triangle + t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        if (!any || p[k] < lo[k]) lo[k] = p[k];
        if (!any || p[k] > hi[k]) hi[k] = p[k];
      }
      any = true;
    }
  if (minimum) std::memcpy(minimum, lo, sizeof lo);
  if (maximum) std::memcpy(maximum, hi, sizeof hi);
  return 1;
}

// Widens a row-major 3x3 to the 3x4 layout used here, so rotation[4] lands in out[5]. The scale
// affects the rotation part only, not the translation; a null translation means zero.
void host_mesh_matrix_compose(float out[12], const float rotation[9], const float translation[3], float scale) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) out[4 * i + j] = rotation[3 * i + j] * scale;
    out[4 * i + 3] = translation ? translation[i] : 0.0f;
  }
}

void host_mesh_draw_params_init(HostMeshDrawParams *params) {
  if (!params) return;
  *params = HostMeshDrawParams{};
  // 0 would select the first pose, so the neutral value is -1.
  params->pose = -1;
  Mat id = identity();
  std::memcpy(params->model_view, id.m, sizeof id.m);
  params->near_z = 1.0f;
  params->supersample = 1;
  params->light_dir[2] = -1.0f;
  // Full ambient and no diffuse give a shade of 1, so lit materials show unshaded until the caller
  // changes these.
  params->ambient = 1.0f;
  params->diffuse = 0.0f;
  for (float &t : params->tint) t = 1.0f;
}

// Places the whole skeleton with the draw's own pose and override, so the callback runs for the
// limbs here too. Works for limbs that are not drawn; on failure it returns 0 and leaves out
// untouched.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out[3]) {
  if (!params || !params->mesh || limb < 0 || (uint32_t)limb >= params->mesh->limb_count) return 0;
  const HostMesh *m = params->mesh;
  Placed *pl = alloc_array<Placed>(m->limb_count);
  if (!pl) return 0;
  place_limbs(m, params->pose, params->model_view, params->limb_override, params->limb_user, pl);
  out[0] = pl[limb].world.m[3], out[1] = pl[limb].world.m[7], out[2] = pl[limb].world.m[11];
  std::free(pl);
  return 1;
}

// Returns the number of pixels written. 0 covers unusable parameters, a failed allocation and
// simply nothing visible. stride is in bytes and must hold a full row.
int host_mesh_draw(const HostMeshDrawParams *params) {
  if (!params || !params->mesh || !params->pixels || !params->project || params->width < 1 || params->height < 1 ||
      params->stride < 4 * (size_t)params->width)
    return 0;
  HostMeshDrawStats local_stats;
  // The totals always have somewhere to go, so later code needs no null test. The box starts
  // inverted, so the first pixel sets all four sides, and it stays inverted when nothing is
  // written.
  HostMeshDrawStats *st = params->stats ? params->stats : &local_stats;
  *st = HostMeshDrawStats{0, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, (int32_t)0x80000000, (int32_t)0x80000000};
  const HostMesh *mesh = params->mesh;
  std::vector<Placed> placed;
  try {
    placed.resize(mesh->limb_count);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  place_limbs(mesh, params->pose, params->model_view, params->limb_override, params->limb_user, placed.data());

  DrawCtx cx{};
  cx.p = params;
  cx.mesh = mesh;
  cx.st = st;
  std::memcpy(cx.light, params->light_dir, sizeof cx.light);
  float ll = std::sqrt(cx.light[0] * cx.light[0] + cx.light[1] * cx.light[1] + cx.light[2] * cx.light[2]);
  if (ll > 0.000001f)
    for (float &c : cx.light) c /= ll;
  // A positive near plane is required by the divisions by z; zero, negative and NaN settings fall
  // back to 0.001.
  cx.near_z = params->near_z > 0.001f ? params->near_z : 0.001f;
  std::memcpy(cx.tint, params->tint, sizeof cx.tint);
  // At most 4 by 4, or 16 samples for each pixel.
  cx.ss = params->supersample < 1 ? 1 : params->supersample > 4 ? 4 : params->supersample;

  int clip_x0 = 0, clip_y0 = 0, clip_x1 = params->width, clip_y1 = params->height;
  // A scissor without positive size is ignored and the whole destination is used. Its far edges
  // are summed in 64 bits to avoid overflow: x -5 with width 20 gives columns 0 to 14.
  if (params->scissor_w >= 1 && params->scissor_h >= 1) {
    int64_t sx1 = (int64_t)params->scissor_x + params->scissor_w, sy1 = (int64_t)params->scissor_y + params->scissor_h;
    clip_x0 = params->scissor_x > 0 ? params->scissor_x : 0;
    clip_y0 = params->scissor_y > 0 ? params->scissor_y : 0;
    clip_x1 = sx1 < clip_x1 ? (int)(sx1 > 0 ? sx1 : 0) : clip_x1;
    clip_y1 = sy1 < clip_y1 ? (int)(sy1 > 0 ? sy1 : 0) : clip_y1;
  }

  // Only the first 8 instances are drawn; a negative count counts as none.
  const int ninst = params->instances ? (params->instance_count < 0 ? 0 : params->instance_count > 8 ? 8 : params->instance_count) : 0;
  // Screen extent of everything that will be drawn.
  float ex0 = INFINITY, ey0 = INFINITY, ex1 = -INFINITY, ey1 = -INFINITY;
  // Dry run over a list: counts its triangles and grows the extent. project is thus called for
  // these vertices before draw_triangle calls it again.
  auto extent_of = [&](const Mat &m, int dl) {
    const HostMeshDisplayList &d = mesh->display_lists[dl];
    st->triangles_submitted += d.triangle_count;
    for (uint32_t t = 0; t < d.triangle_count; t++)
      for (const HostMeshVertex &v : mesh->triangles[d.first_triangle + t].v) {
        float o[3];
        xform(m, v.x, v.y, v.z, o);
        // A vertex nearer than the near plane is projected at near_z, so that project is not given
        // a zero or negative z.
        if (o[2] < cx.near_z) o[2] = cx.near_z;
        // Starting from NAN means that a vertex for which project writes nothing is left out of
        // the extent.
        float sx = NAN, sy = NAN;
        params->project(params->project_user, o[0], o[1], o[2], &sx, &sy);
        if (std::isfinite(sx) && std::isfinite(sy)) {
          ex0 = std::fmin(ex0, sx), ex1 = std::fmax(ex1, sx);
          ey0 = std::fmin(ey0, sy), ey1 = std::fmax(ey1, sy);
        }
      }
  };
  for (uint32_t i = 0; i < mesh->limb_count; i++)
    if (placed[i].draw && list_usable(mesh, placed[i].display_list)) extent_of(placed[i].world, placed[i].display_list);
  for (int k = 0; k < ninst; k++)
    if (list_usable(mesh, params->instances[k].display_list)) {
      Mat m;
      std::memcpy(m.m, params->instances[k].matrix, sizeof m.m);
      extent_of(m, params->instances[k].display_list);
    }
  if (!st->triangles_submitted || !std::isfinite(ex0) || !std::isfinite(ex1) || !std::isfinite(ey0) ||
      !std::isfinite(ey1))
    return 0;
  // Clamps as double before the cast, so that extents beyond the int range are handled.
  auto clampi = [](double v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; };
  // The rectangle has a margin and an exclusive end: an extent of 10.3 to 20.2 gives columns 9 up
  // to, but not including, 23. Memory and work depend on this rectangle, limited by the scissor.
  int rx0 = clampi(std::floor((double)ex0) - 1, clip_x0, clip_x1);
  int rx1 = clampi(std::ceil((double)ex1) + 2, clip_x0, clip_x1);
  int ry0 = clampi(std::floor((double)ey0) - 1, clip_y0, clip_y1);
  int ry1 = clampi(std::ceil((double)ey1) + 2, clip_y0, clip_y1);
  if (rx0 >= rx1 || ry0 >= ry1) return 0;
  cx.rx0 = rx0, cx.ry0 = ry0;
  cx.tg.gw = (rx1 - rx0) * cx.ss;
  cx.tg.gh = (ry1 - ry0) * cx.ss;
  const size_t samples = (size_t)cx.tg.gw * cx.tg.gh;
  std::vector<float> depth;
  std::vector<uint8_t> colour, covered;
  try {
    // Infinity lets the first surface in each sample pass the depth test.
    depth.assign(samples, INFINITY);
    colour.assign(samples * 4, 0);
    covered.assign(samples, 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  cx.tg.depth = depth.data(), cx.tg.colour = colour.data(), cx.tg.covered = covered.data();

  // Limbs are drawn in index order, not in limb_order, and the instances after them. The order
  // matters for blending and for surfaces at equal depth.
  for (uint32_t i = 0; i < mesh->limb_count; i++) {
    if (!placed[i].draw) continue;
    st->limbs_drawn++;
    const HostMeshDisplayList &d = mesh->display_lists[placed[i].display_list];
    for (uint32_t t = 0; t < d.triangle_count; t++) draw_triangle(cx, placed[i].world, mesh->triangles[d.first_triangle + t], 1.0f);
  }
  for (int k = 0; k < ninst; k++) {
    const HostMeshInstance &in = params->instances[k];
    if (!list_usable(mesh, in.display_list)) continue;
    Mat m;
    // An instance's matrix is used as it is, without model_view, so it must already lead to view
    // space.
    std::memcpy(m.m, in.matrix, sizeof m.m);
    const HostMeshDisplayList &d = mesh->display_lists[in.display_list];
    for (uint32_t t = 0; t < d.triangle_count; t++) draw_triangle(cx, m, mesh->triangles[d.first_triangle + t], in.alpha);
  }

  // Resolve the samples into the destination.
  const int ss = cx.ss;
  const float inv_n = 1.0f / (float)(ss * ss);
  for (int y = ry0; y < ry1; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(params->pixels) + (size_t)y * params->stride);
    for (int x = rx0; x < rx1; x++) {
      float asum = 0, rs = 0, gs = 0, bs = 0;
      bool any = false;
      for (int sy = 0; sy < ss; sy++)
        for (int sx = 0; sx < ss; sx++) {
          // With ss 2, the pixel 3 columns into the rectangle uses sample columns 6 and 7.
          size_t si = (size_t)((y - ry0) * ss + sy) * cx.tg.gw + (size_t)((x - rx0) * ss + sx);
          if (!cx.tg.covered[si]) continue;
          any = true;
          const uint8_t *c = cx.tg.colour + 4 * si;
          float a = to_unit(c[3]);
          // Colours are weighted by alpha, so a faint sample contributes little to the average.
          asum += a, rs += a * to_unit(c[0]), gs += a * to_unit(c[1]), bs += a * to_unit(c[2]);
        }
      if (!any || !(asum > 0)) continue;
      // Uncovered samples count as zero: with ss 2 and two opaque samples, coverage is 0.5.
      float cov = asum * inv_n;
      float avg[3] = {rs / asum, gs / asum, bs / asum};
      uint32_t d = row[x];
      uint8_t out[3];
      // A pixel of value 0 counts as clear. It is either left alone or takes the full colour, from
      // half coverage up, so edges are not mixed with the clear colour.
      if (params->cutout_on_clear && d == 0) {
        if (cov < 0.5f) continue;
        for (int i = 0; i < 3; i++) out[i] = to_byte(avg[i]);
      } else {
        const float dc[3] = {to_unit((uint8_t)(d >> 16)), to_unit((uint8_t)(d >> 8)), to_unit((uint8_t)d)};
        for (int i = 0; i < 3; i++) out[i] = to_byte(dc[i] + (avg[i] - dc[i]) * cov);
      }
      // Written pixels are always opaque, whatever alpha the destination had.
      row[x] = 0xFF000000u | (uint32_t)out[0] << 16 | (uint32_t)out[1] << 8 | out[2];
      st->pixels_written++;
      if (x < st->min_x) st->min_x = x;
      if (y < st->min_y) st->min_y = y;
      if (x > st->max_x) st->max_x = x;
      if (y > st->max_y) st->max_y = y;
    }
  }
  return (int)st->pixels_written;
}

namespace Zorvane::mesh_alloc {

namespace {
// Number of allocations that still succeed before one fails; -1 turns this off. Shared by all
// threads.
std::atomic<int> s_fail_after{-1};

// Counts down by one per call and fails once. Starting from 2, two calls succeed, the third sees 0
// and fails, and the counter then rests at -1, so later calls succeed again. The exchange loop
// gives each count to a single thread.
bool fails() {
  int n = s_fail_after.load(std::memory_order_relaxed);
  while (n >= 0 && !s_fail_after.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return n == 0;
}
}  // namespace

void *calloc_n(size_t count, size_t size) { return fails() ? nullptr : std::calloc(count, size); }
void *malloc_n(size_t size) { return fails() ? nullptr : std::malloc(size); }
// On a forced failure p is neither freed nor moved, as with a real realloc failure, so the caller
// still owns it.
void *realloc_n(void *p, size_t size) { return fails() ? nullptr : std::realloc(p, size); }
void fail_allocation_for_test(int after) { s_fail_after.store(after < 0 ? -1 : after, std::memory_order_relaxed); }

}  // namespace Zorvane::mesh_alloc
