// Mesh builder: assembles a model piece by piece and writes it as one blob
// (see host_mesh.h). Identical textures and materials are merged; display
// lists are contiguous by construction. Addressing bytes, vertex values,
// limb cycles and a finite model scale are left to the loader to check.
#include <cstdlib>
#include <new>
#include <cstring>

#include "enhance/host_mesh.h"
#include "enhance/mesh_alloc.h"

namespace {

// Returned in place of an index by the add and begin functions when they refuse their input or run
// out of memory; add_triangle and finish return 0 instead.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// A growable array of plain records: an empty one takes room for 16, or
// the next power-of-two multiple of 16 that holds the request; a full one
// doubles until the request fits.
template <typename T>
struct Grow {
  T *data = nullptr;
  uint32_t size = 0, cap = 0;
  // Makes room but leaves size alone; the caller fills the new slots and then raises size. With
  // cap 16, a request for 100 goes 32, 64, 128. The limit of 0x40000000 is itself a power of two,
  // so the doubling cannot pass it and cap fits 32 bits.
  bool reserve(uint64_t want) {
    if (want <= cap) return true;
    if (want > 0x40000000u) return false;
    uint64_t c = cap ? cap : 16;
    while (c < want) c *= 2;
    T *p = static_cast<T *>(Zorvane::mesh_alloc::realloc_n(data, (size_t)c * sizeof(T)));
    // data and cap change after success only, so a failed growth leaves the old block in place for
    // destroy to free.
    if (!p) return false;
    data = p;
    cap = (uint32_t)c;
    return true;
  }
  void release() {
    std::free(data);
    data = nullptr;
    size = cap = 0;
  }
};

struct BTexture {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;
  // Position of the first texel in the shared pool, counted in texels. An index stays right when
  // the pool moves as it grows; a pointer would not.
  uint32_t texel_index;
};

struct BMaterial {
  uint32_t flags;
  int32_t texture;
  uint8_t colour_a[4], colour_b[4];
};

struct BTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};

struct BList {
  char name[32];
  uint32_t first, count;
};

struct BLimb {
  int32_t parent, display_list;
  HostMeshVec3 translation, rotation;
};

struct BPose {
  char name[32];
  HostMeshVec3 vector;
  // first_value counts floats, not triples: with 5 limbs the second pose starts at 15. count is
  // kept for the check in finish and does not go into the blob.
  uint32_t first_value, count;
};

// Keeps at most 31 characters and zeroes the rest, so the record is terminated and all 32 bytes
// written to the blob are defined. Names that agree in their first 31 characters become the same
// name.
void copy_name(char out[32], const char *name) {
  std::memset(out, 0, 32);
  std::strncpy(out, name, 31);
}

// The blob writer: a buffer of 4096 bytes that doubles whenever the next
// value would not fit.
struct Writer {
  uint8_t *buf = nullptr;
  size_t len = 0, cap = 0;
  // Once false it stays false and later writes do nothing, so finish can write the whole blob and
  // test for failure once at the end.
  bool ok = true;
  bool room(size_t n) {
    if (!ok) return false;
    if (len + n <= cap) return true;
    size_t c = cap ? cap : 4096;
    while (c < len + n) c *= 2;
    uint8_t *p = static_cast<uint8_t *>(Zorvane::mesh_alloc::realloc_n(buf, c));
    if (!p) return ok = false;
    buf = p;
    cap = c;
    return true;
  }
  void bytes(const void *p, size_t n) {
    if (room(n)) std::memcpy(buf + len, p, n), len += n;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  // Integers are split by shifts, so the blob is little-endian whatever the byte order of the
  // machine.
  void u16(uint16_t v) {
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    bytes(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    bytes(b, 4);
  }
  // Copies the bit pattern, so NaN and infinity go through unchanged for the loader to judge.
  void f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(u);
  }
};

}  // namespace

struct HostMeshBuilder {
  Grow<BTexture> textures;
  Grow<BMaterial> materials;
  Grow<BTriangle> triangles;
  Grow<BList> lists;
  Grow<BLimb> limbs;
  Grow<BPose> poses;
  Grow<uint32_t> texels;
  Grow<float> pose_values;
  // Index of the list that receives new triangles; -1 until the first list begins, and
  // add_triangle refuses until then.
  int32_t current_list = -1;
  float model_scale = 1.0f;
  // Set by a failed push_room and not cleared again: finish then refuses the model, even if the
  // caller ignored the failed add.
  bool error = false;

  template <typename T>
  bool push_room(Grow<T> &g, uint64_t extra = 1) {
    if (g.reserve((uint64_t)g.size + extra)) return true;
    error = true;
    return false;
  }
};

HostMeshBuilder *host_mesh_builder_create(void) {
  void *p = Zorvane::mesh_alloc::calloc_n(1, sizeof(HostMeshBuilder));
  // The memory comes from mesh_alloc, so the test hook covers it too; destroy has to match this
  // with an explicit destructor call and free().
  return p ? new (p) HostMeshBuilder() : nullptr;
}

void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  // Grow has no destructor, so each array must be released by hand before the builder goes.
  b->textures.release(), b->materials.release(), b->triangles.release(), b->lists.release();
  b->limbs.release(), b->poses.release(), b->texels.release(), b->pose_values.release();
  b->~HostMeshBuilder();
  std::free(b);
}

uint32_t host_mesh_builder_add_texture(HostMeshBuilder *b, uint32_t width, uint32_t height, uint8_t wrap_s,
                                       uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels) {
  if (!b || !texels) return kFail;
  const uint16_t w = (uint16_t)width, h = (uint16_t)height;
  if (w < 1 || w > 1024 || h < 1 || h > 1024) return kFail;
  const size_t n = (size_t)w * h;
  for (uint32_t i = 0; i < b->textures.size; i++) {
    const BTexture &t = b->textures.data[i];
    // The sizes are compared first: once they match, the stored texture also has n texels and
    // memcmp stays inside the pool. Equal pixels with another wrap or mask make a separate
    // texture.
    if (t.width == w && t.height == h && t.wrap_s == wrap_s && t.wrap_t == wrap_t && t.mask_s == mask_s &&
        t.mask_t == mask_t && std::memcmp(b->texels.data + t.texel_index, texels, n * 4) == 0)
      return i;
  }
  // Both arrays get their room before either is changed, so a failure leaves no texture record
  // without its texels.
  if (!b->push_room(b->textures) || !b->push_room(b->texels, n)) return kFail;
  BTexture t{w, h, wrap_s, wrap_t, mask_s, mask_t, b->texels.size};
  std::memcpy(b->texels.data + b->texels.size, texels, n * 4);
  b->texels.size += (uint32_t)n;
  b->textures.data[b->textures.size] = t;
  return b->textures.size++;
}

uint32_t host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int32_t texture,
                                        const uint8_t colour_a[4], const uint8_t colour_b[4]) {
  if (!b) return kFail;
  if (flags & kHostMeshTextured) {
    if (texture < 0 || (uint32_t)texture >= b->textures.size) return kFail;
  } else {
    // The index is dropped when the material is untextured, so two such materials that differ in
    // nothing else still merge.
    texture = -1;
  }
  // A null colour means opaque white.
  BMaterial m{flags, texture, {255, 255, 255, 255}, {255, 255, 255, 255}};
  if (colour_a) std::memcpy(m.colour_a, colour_a, 4);
  if (colour_b) std::memcpy(m.colour_b, colour_b, 4);
  for (uint32_t i = 0; i < b->materials.size; i++) {
    const BMaterial &o = b->materials.data[i];
    if (o.flags == m.flags && o.texture == m.texture && !std::memcmp(o.colour_a, m.colour_a, 4) &&
        !std::memcmp(o.colour_b, m.colour_b, 4))
      return i;
  }
  if (!b->push_room(b->materials)) return kFail;
  b->materials.data[b->materials.size] = m;
  return b->materials.size++;
}

// The name is cut before the comparison, so two long names that differ after character 31 clash. A
// refused name leaves current_list as it was, and further triangles still go to the earlier list.
uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  if (!b || !name || !*name) return kFail;
  char n[32];
  copy_name(n, name);
  for (uint32_t i = 0; i < b->lists.size; i++)
    if (std::strncmp(b->lists.data[i].name, n, 32) == 0) return kFail;
  if (!b->push_room(b->lists)) return kFail;
  BList &l = b->lists.data[b->lists.size];
  std::memcpy(l.name, n, 32);
  // Triangles go to the newest list alone, so its range starts at the present total and grows by
  // one each time: after a first list of 10, the second has first = 10.
  l.first = b->triangles.size;
  l.count = 0;
  b->current_list = (int32_t)b->lists.size;
  return b->lists.size++;
}

int host_mesh_builder_add_triangle(HostMeshBuilder *b, uint32_t material, const HostMeshVertex vertices[3]) {
  if (!b || !vertices || b->current_list < 0 || material >= b->materials.size) return 0;
  if (!b->push_room(b->triangles)) return 0;
  BTriangle &t = b->triangles.data[b->triangles.size++];
  t.material = material;
  std::memcpy(t.v, vertices, sizeof t.v);
  b->lists.data[b->current_list].count++;
  return 1;
}

// The display list must already exist, but the parent is not checked until finish, so a child may
// be added before its parent.
uint32_t host_mesh_builder_add_limb(HostMeshBuilder *b, int32_t parent, int32_t display_list,
                                    HostMeshVec3 translation, HostMeshVec3 rotation) {
  if (!b || display_list < -1 || (display_list >= 0 && (uint32_t)display_list >= b->lists.size)) return kFail;
  if (!b->push_room(b->limbs)) return kFail;
  b->limbs.data[b->limbs.size] = BLimb{parent, display_list, translation, rotation};
  return b->limbs.size++;
}

// count is compared with the number of limbs in finish, not here, so poses may be added before the
// limbs.
uint32_t host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const HostMeshVec3 *rotations,
                                    uint32_t count, HostMeshVec3 vector) {
  if (!b || !name || !rotations || !count) return kFail;
  char n[32];
  copy_name(n, name);
  for (uint32_t i = 0; i < b->poses.size; i++)
    if (std::strncmp(b->poses.data[i].name, n, 32) == 0) return kFail;
  if (!b->push_room(b->poses) || !b->push_room(b->pose_values, 3ull * count)) return kFail;
  BPose &p = b->poses.data[b->poses.size];
  std::memcpy(p.name, n, 32);
  p.vector = vector;
  p.first_value = b->pose_values.size;
  p.count = count;
  for (uint32_t i = 0; i < count; i++) {
    // size stays fixed during the loop and rises once afterwards, so triple i lands at size + 3 *
    // i.
    float *v = b->pose_values.data + b->pose_values.size + 3 * (size_t)i;
    v[0] = rotations[i].x, v[1] = rotations[i].y, v[2] = rotations[i].z;
  }
  b->pose_values.size += 3 * count;
  return b->poses.size++;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative and NaN scales fail the comparison and leave the earlier value.
  if (b && scale > 0) b->model_scale = scale;
}

uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? b->textures.size : 0; }
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? b->materials.size : 0; }
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? b->triangles.size : 0; }
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? b->lists.size : 0; }
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? b->limbs.size : 0; }

// Reads the builder without changing it, so more pieces can be added and finish called again.
// *data and *size are set on success only.
int host_mesh_builder_finish(HostMeshBuilder *b, uint8_t **data, size_t *size, const char **error) {
  auto fail = [&](const char *message) {
    if (error) *error = message;
    return 0;
  };
  if (error) *error = nullptr;
  if (!b || !data || !size) return fail("builder: bad arguments");
  if (b->error) return fail("builder: out of memory during construction");
  // Textures and poses may be missing; the other four kinds need at least one entry.
  if (!b->triangles.size || !b->lists.size || !b->limbs.size || !b->materials.size) return fail("builder: empty mesh");
  for (uint32_t i = 0; i < b->limbs.size; i++) {
    int32_t p = b->limbs.data[i].parent;
    if (p < -1 || (p >= 0 && (uint32_t)p >= b->limbs.size) || p == (int32_t)i)
      return fail("builder: limb parent out of range");
  }
  for (uint32_t i = 0; i < b->poses.size; i++)
    if (b->poses.data[i].count != b->limbs.size) return fail("builder: pose limb count mismatch");
  // Layout, in 64 bits: sections back to back from the header on.
  uint64_t off = 84;
  // The multipliers are the record sizes written below and must change with them. With 1 texture,
  // 1 material, 12 triangles, 1 list, 1 limb and no pose: 84, 96, 112, 1168, 1208, 1240, and the
  // texels also start at 1240.
  uint64_t o_tex = off, o_mat = o_tex + 12ull * b->textures.size, o_tri = o_mat + 16ull * b->materials.size;
  uint64_t o_list = o_tri + 88ull * b->triangles.size, o_limb = o_list + 40ull * b->lists.size;
  uint64_t o_pose = o_limb + 32ull * b->limbs.size, o_texel = o_pose + 48ull * b->poses.size;
  uint64_t texel_bytes = 4ull * b->texels.size, o_pdata = o_texel + texel_bytes;
  uint64_t pose_bytes = 4ull * b->pose_values.size, total = o_pdata + pose_bytes;
  // The header stores offsets and sizes in 32 bits, so a larger total could not be written without
  // being cut.
  if (total > 0xFFFFFFFFull) return fail("builder: size");
  Writer w;
  // The header fields add up to the 84 bytes at which the first section starts: 8 for the magic, 4
  // for the version, 24 for the counts, 4 for the scale and 44 for the last eleven values.
  w.bytes("N64MESHB", 8);
  w.u32(1);
  w.u32(b->textures.size), w.u32(b->materials.size), w.u32(b->triangles.size);
  w.u32(b->lists.size), w.u32(b->limbs.size), w.u32(b->poses.size);
  w.f32(b->model_scale);
  w.u32((uint32_t)o_tex), w.u32((uint32_t)o_mat), w.u32((uint32_t)o_tri), w.u32((uint32_t)o_list);
  w.u32((uint32_t)o_limb), w.u32((uint32_t)o_pose), w.u32((uint32_t)o_texel), w.u32((uint32_t)texel_bytes);
  w.u32((uint32_t)o_pdata), w.u32((uint32_t)pose_bytes), w.u32((uint32_t)total);
  for (uint32_t i = 0; i < b->textures.size; i++) {
    const BTexture &t = b->textures.data[i];
    w.u16(t.width), w.u16(t.height), w.u8(t.wrap_s), w.u8(t.wrap_t), w.u8(t.mask_s), w.u8(t.mask_t);
    w.u32(t.texel_index);
  }
  for (uint32_t i = 0; i < b->materials.size; i++) {
    const BMaterial &m = b->materials.data[i];
    // A texture of -1 is written as 0xFFFFFFFF and reads back as -1 when taken as signed.
    w.u32(m.flags), w.u32((uint32_t)m.texture), w.bytes(m.colour_a, 4), w.bytes(m.colour_b, 4);
  }
  for (uint32_t i = 0; i < b->triangles.size; i++) {
    const BTriangle &t = b->triangles.data[i];
    w.u32(t.material);
    for (const HostMeshVertex &v : t.v) {
      w.f32(v.x), w.f32(v.y), w.f32(v.z), w.f32(v.s), w.f32(v.t);
      // The zero byte pads the normal to four bytes, making a vertex 28 bytes and a triangle 4 + 3
      // * 28 = 88.
      w.u8((uint8_t)v.nx), w.u8((uint8_t)v.ny), w.u8((uint8_t)v.nz), w.u8(0);
      w.u8(v.r), w.u8(v.g), w.u8(v.b), w.u8(v.a);
    }
  }
  for (uint32_t i = 0; i < b->lists.size; i++) {
    const BList &l = b->lists.data[i];
    w.bytes(l.name, 32), w.u32(l.first), w.u32(l.count);
  }
  for (uint32_t i = 0; i < b->limbs.size; i++) {
    const BLimb &l = b->limbs.data[i];
    w.u32((uint32_t)l.parent), w.u32((uint32_t)l.display_list);
    w.f32(l.translation.x), w.f32(l.translation.y), w.f32(l.translation.z);
    w.f32(l.rotation.x), w.f32(l.rotation.y), w.f32(l.rotation.z);
  }
  for (uint32_t i = 0; i < b->poses.size; i++) {
    const BPose &p = b->poses.data[i];
    w.bytes(p.name, 32), w.f32(p.vector.x), w.f32(p.vector.y), w.f32(p.vector.z), w.u32(p.first_value);
  }
  for (uint32_t i = 0; i < b->texels.size; i++) w.u32(b->texels.data[i]);
  for (uint32_t i = 0; i < b->pose_values.size; i++) w.f32(b->pose_values.data[i]);
  if (!w.ok) {
    std::free(w.buf);
    return fail("builder: out of memory");
  }
  // Compares the bytes written with the layout computed above; a record whose fields no longer
  // match its multiplier ends here instead of giving a blob with wrong offsets.
  if (w.len != total) {
    std::free(w.buf);
    return fail("builder: size");
  }
  *data = w.buf;
  *size = w.len;
  return 1;
}
