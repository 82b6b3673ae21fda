// Software meshes: the "N64MESHB" blob (a self-contained skinned, textured
// model: textures, materials, triangles in named display lists, a limb
// hierarchy and named poses), its loader and checker, a small perspective-
// correct rasteriser with depth, supersampling and blending over a caller's
// ARGB image, and a builder that writes blobs.
//
// Blob layout (little-endian): an 84-byte header (magic, version 1, the six
// counts, model_scale, the eight section offsets with the two pool sizes,
// total_size), then records of 12 (texture), 16 (material), 88 (triangle),
// 40 (display list), 32 (limb) and 48 (pose) bytes, the texel pool
// ($AARRGGBB) and the pose rotation pool (f32 degrees).
//
// Matrices are 3 x 4, row-major and affine (element 3 of each row is the
// translation); A x B applies B first. Nothing here keeps static state.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostMeshVertex {
  float x, y, z, s, t;
  int8_t nx, ny, nz;  // normal scaled by 127
  uint8_t r, g, b, a;
};

struct HostMeshVec3 {
  float x, y, z;
};

struct HostMeshTexture {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;  // wrap: 0 repeat, 1 mirror, 2 clamp
  const uint32_t *texels;                  // width x height, row by row, in the mesh's texel copy
};

struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;  // -1 for none
  uint8_t colour_a[4], colour_b[4];
};

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[32];  // always NUL-terminated
  uint32_t first_triangle, triangle_count;
};

struct HostMeshLimb {
  int32_t parent;        // -1 for a root
  int32_t display_list;  // -1 for none
  float translation[3];
  float rotation[3];  // degrees, used when no pose is selected
};

struct HostMeshPose {
  char name[32];
  float values[3];  // carried with the pose; the renderer does not read them
  uint32_t first_rotation;  // index of its first rotation triple in the pool
  uint32_t rotation_count;  // triples, one per limb
};

// Material flags.
enum : uint32_t {
  kHostMeshTextured = 0x0001,
  kHostMeshVertexColour = 0x0002,
  kHostMeshLit = 0x0004,
  kHostMeshColourA = 0x0008,
  kHostMeshAlphaA = 0x0010,
  kHostMeshColourB = 0x0020,
  kHostMeshAlphaB = 0x0040,
  kHostMeshBlend = 0x0080,
  kHostMeshAlphaTest = 0x0100,
  kHostMeshBackOnly = 0x0200,
  kHostMeshFrontOnly = 0x0400,
  kHostMeshBilinear = 0x0800,
  kHostMeshNoDepthWrite = 0x1000,
  kHostMeshNoDepthTest = 0x2000,
  kHostMeshAdd = 0x4000,
  kHostMeshLerpAB = 0x8000,
};

struct HostMesh {
  uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  HostMeshTexture *textures;
  HostMeshMaterial *materials;
  HostMeshTriangle *triangles;
  HostMeshDisplayList *display_lists;
  HostMeshLimb *limbs;
  HostMeshPose *poses;
  uint32_t *limb_order;  // every limb once, parents before children
  uint32_t *texels;
  uint32_t texel_count;
  float *pose_data;
  uint32_t pose_value_count;
  float model_scale;  // kept for the caller
  float bounds_min[3], bounds_max[3];
  uint8_t *blob;
  size_t blob_size;
};

struct HostMeshInstance {
  int32_t display_list;
  float matrix[12];  // model space straight to view space
  float alpha;       // multiplies the tint's alpha
};

struct HostMeshDrawStats {
  uint32_t limbs_drawn, triangles_submitted, triangles_rasterised, pixels_written;
  int32_t min_x, min_y, max_x, max_y;
};

typedef void (*HostMeshProjectFn)(void *user, float x, float y, float z, float *screen_x, float *screen_y);
// Per limb: may change the display list, translation and rotation
// (degrees); nonzero draws the limb.
typedef int (*HostMeshLimbOverrideFn)(void *user, int limb, int *display_list, float translation[3],
                                      float rotation[3]);

struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose;
  float model_view[12];
  HostMeshProjectFn project;
  void *project_user;
  float near_z;
  HostMeshLimbOverrideFn limb_override;
  void *limb_user;
  uint32_t *pixels;
  size_t stride;
  int32_t width, height;
  int32_t scissor_x, scissor_y, scissor_w, scissor_h;
  int32_t supersample;
  int32_t flip_winding;
  float light_dir[3];
  float ambient, diffuse;
  float tint[4];
  int32_t cutout_on_clear;
  const HostMeshInstance *instances;
  int32_t instance_count;
  HostMeshDrawStats *stats;
};

// Checks and copies a blob; null with the reason in *error (when given).
HostMesh *host_mesh_load(const void *data, size_t length, const char **error);
void host_mesh_free(HostMesh *mesh);
int host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int host_mesh_find_pose(const HostMesh *mesh, const char *name);
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float minimum[3], float maximum[3]);
void host_mesh_matrix_compose(float out[12], const float rotation[9], const float translation[3], float scale);
void host_mesh_draw_params_init(HostMeshDrawParams *params);
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out[3]);
// Draws and returns the number of destination pixels written.
int host_mesh_draw(const HostMeshDrawParams *params);

// ---- builder ----
struct HostMeshBuilder;

HostMeshBuilder *host_mesh_builder_create(void);
void host_mesh_builder_destroy(HostMeshBuilder *builder);
uint32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, uint32_t width, uint32_t height, uint8_t wrap_s,
                                       uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels);
uint32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                        const uint8_t colour_a[4], const uint8_t colour_b[4]);
uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex vertices[3]);
uint32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                    HostMeshVec3 translation, HostMeshVec3 rotation);
uint32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const HostMeshVec3 *rotations,
                                    uint32_t count, HostMeshVec3 vector);
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
// 1 with a new blob (free it with free()) and its size; 0 with *error set
// (when given) to the reason.
int host_mesh_builder_finish(HostMeshBuilder *builder, uint8_t **data, size_t *size, const char **error);
