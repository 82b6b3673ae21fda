// Models for the mesh tests and benchmarks, made with the builder: a
// textured, lit cube on a two-limb hierarchy with a pose, and a pinhole
// camera.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "enhance/host_mesh.h"

namespace mesh_test {

struct Pinhole {
  float focal, cx, cy;
};

inline void pinhole(void *user, float x, float y, float z, float *sx, float *sy) {
  const Pinhole *p = static_cast<const Pinhole *>(user);
  *sx = p->cx + p->focal * x / z;
  *sy = p->cy - p->focal * y / z;
}

// An 8x8 two-colour checker with a red marker texel at (0, 0).
inline std::vector<uint32_t> checker_texels() {
  std::vector<uint32_t> t(64);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) t[y * 8 + x] = ((x / 2 + y / 2) & 1) ? 0xFFE0C040u : 0xFF3060C0u;
  t[0] = 0xFFFF0000u;
  return t;
}

inline HostMeshVertex vtx(float x, float y, float z, float s, float t, int nx, int ny, int nz) {
  HostMeshVertex v{};
  v.x = x, v.y = y, v.z = z, v.s = s, v.t = t;
  v.nx = (int8_t)nx, v.ny = (int8_t)ny, v.nz = (int8_t)nz;
  v.r = v.g = v.b = v.a = 255;
  return v;
}

// Writes the builder's blob and destroys the builder; empty when the
// builder refused.
inline std::vector<uint8_t> finish_blob(HostMeshBuilder *b) {
  uint8_t *data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> out;
  if (host_mesh_builder_finish(b, &data, &size, nullptr)) out.assign(data, data + size);
  free(data);
  host_mesh_builder_destroy(b);
  return out;
}

// The builder's blob loaded; null when either step refused.
inline HostMesh *finish_mesh(HostMeshBuilder *b) {
  std::vector<uint8_t> blob = finish_blob(b);
  return blob.empty() ? nullptr : host_mesh_load(blob.data(), blob.size(), nullptr);
}

// Two triangles 0-1-2 and 0-2-3.
inline void add_quad(HostMeshBuilder *b, uint32_t material, const HostMeshVertex q[4]) {
  HostMeshVertex t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[0], q[2], q[3]};
  host_mesh_builder_add_triangle(b, material, t1);
  host_mesh_builder_add_triangle(b, material, t2);
}

// The 12 triangles of a cube of half-size h, each face textured over 8 x 8
// texels. Nothing culls faces here; the depth test hides the far ones.
inline void add_cube(HostMeshBuilder *b, uint32_t material, float h) {
  struct Face {
    int n[3];
    float o[3], u[3], v[3];
  } faces[6] = {
      {{0, 0, -127}, {-h, -h, -h}, {2 * h, 0, 0}, {0, 2 * h, 0}},
      {{0, 0, 127}, {h, -h, h}, {-2 * h, 0, 0}, {0, 2 * h, 0}},
      {{-127, 0, 0}, {-h, -h, h}, {0, 0, -2 * h}, {0, 2 * h, 0}},
      {{127, 0, 0}, {h, -h, -h}, {0, 0, 2 * h}, {0, 2 * h, 0}},
      {{0, 127, 0}, {-h, h, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}},
      {{0, -127, 0}, {-h, -h, h}, {2 * h, 0, 0}, {0, 0, -2 * h}},
  };
  for (const Face &f : faces) {
    HostMeshVertex c[4];
    const float st[4][2] = {{0, 8}, {8, 8}, {8, 0}, {0, 0}};
    for (int k = 0; k < 4; k++) {
      float a = (k == 1 || k == 2) ? 1.0f : 0.0f, bb = (k >= 2) ? 1.0f : 0.0f;
      c[k] = vtx(f.o[0] + a * f.u[0] + bb * f.v[0], f.o[1] + a * f.u[1] + bb * f.v[1], f.o[2] + a * f.u[2] + bb * f.v[2],
                 st[k][0], st[k][1], f.n[0], f.n[1], f.n[2]);
    }
    const HostMeshVertex q[4] = {c[0], c[3], c[2], c[1]};
    add_quad(b, material, q);
  }
}

// Body cube (limb 0) with an arm cube (limb 1) beside it, and the pose
// "wave" that turns both.
inline std::vector<uint8_t> cube_model_blob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  std::vector<uint32_t> tex = checker_texels();
  uint32_t t = host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, tex.data());
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshTextured | kHostMeshVertexColour | kHostMeshLit, (int32_t)t,
                                              nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  add_cube(b, m, 1.0f);
  host_mesh_builder_begin_display_list(b, "arm");
  add_cube(b, m, 0.4f);
  host_mesh_builder_add_limb(b, -1, 0, HostMeshVec3{0, 0, 0}, HostMeshVec3{0, 0, 0});
  host_mesh_builder_add_limb(b, 0, 1, HostMeshVec3{1.8f, 0.6f, 0}, HostMeshVec3{0, 0, 0});
  HostMeshVec3 wave[2] = {{25, 35, 0}, {0, 0, 40}};
  host_mesh_builder_add_pose(b, "wave", wave, 2, HostMeshVec3{1, 2, 3});
  return finish_blob(b);
}

// A blob written field by field: one material, one triangle and one list,
// `limbs` root limbs and `poses` poses that all start at rotation 0 of one
// pool of 3 x limbs zero rotations (the builder gives every pose its own
// rotations, so it cannot make this shape). `extra` zero values follow the
// pool and belong to no pose.
inline std::vector<uint8_t> shared_pose_blob(uint32_t limbs, uint32_t poses, uint32_t extra = 0) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back((uint8_t)(v >> (8 * k)));
  };
  auto f32 = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  };
  auto name = [&](const char *n) {
    size_t len = std::strlen(n);
    for (size_t k = 0; k < 32; k++) b.push_back(k < len ? (uint8_t)n[k] : 0);
  };
  const uint64_t mat = 84, tri = mat + 16, list = tri + 88, limb = list + 40, pose = limb + 32ull * limbs;
  const uint64_t pool = pose + 48ull * poses, pool_size = 4ull * (3ull * limbs + extra), total = pool + pool_size;
  b.reserve((size_t)total);
  for (char c : std::string_view("N64MESHB")) b.push_back((uint8_t)c);
  for (uint32_t v : {1u, 0u, 1u, 1u, 1u, limbs, poses}) u32(v);
  f32(1.0f);
  for (uint64_t v : {mat, mat, tri, list, limb, pose, pool, uint64_t{0}, pool, pool_size, total}) u32((uint32_t)v);
  u32(0), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu), u32(0xFFFFFFFFu);
  u32(0);
  const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (const auto &c : corners) {
    for (float f : {c[0], c[1], 5.0f, 0.0f, 0.0f}) f32(f);
    for (uint8_t x : {0, 0, 127, 0, 255, 255, 255, 255}) b.push_back(x);
  }
  name("body");
  u32(0), u32(1);
  for (uint32_t i = 0; i < limbs; i++) {
    u32(0xFFFFFFFFu), u32(i == 0 ? 0 : 0xFFFFFFFFu);
    for (int k = 0; k < 6; k++) f32(0);
  }
  for (uint32_t i = 0; i < poses; i++) {
    name(("p" + std::to_string(i)).c_str());
    f32(0), f32(0), f32(0), u32(0);
  }
  b.resize((size_t)total, 0);
  return b;
}

}  // namespace mesh_test
