// Meshes end to end: blobs from the builder, loaded and drawn (golden
// pictures of a lit, textured two-limb cube model in a pose at supersample
// 1 and 4), the minimal blob, near-plane clipping, texture addressing,
// every loader message from one valid blob mutated field by field, hostile
// counts, offsets and hierarchies, and the builder's merge and refusal
// rules. ZORVANE_UPDATE_GOLDEN=1 rewrites the pictures in tests/enhance/golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "enhance/host_mesh.h"
#include "enhance/mesh_alloc.h"
#include "tests/enhance/mesh_fixture.h"
#include "tests/ppu/ppu_scene.h"

namespace {

using Blob = std::vector<uint8_t>;
using mesh_test::Pinhole;

// Reads little-endian. The top byte is widened before the shift because shifting it as an int
// could reach the sign bit. There is no bounds check: o + 3 must lie inside the blob.
uint32_t rd32(const Blob &b, size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24; }
void wr32(Blob &b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; i++) b[o + i] = (uint8_t)(v >> (8 * i));
}
// Copies the bit pattern, so NaN and infinity reach the blob unchanged.
void wrf(Blob &b, size_t o, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  wr32(b, o, u);
}

// Turns a load into one comparable string: "loaded", or the loader's message. A refusal that
// leaves the pointer alone shows as "unset", and one that sets it to null as "null". The mesh is
// freed at once; after that only whether the pointer was null is used.
std::string load_error(const Blob &b) {
  const char *err = "unset";
  HostMesh *m = host_mesh_load(b.data(), b.size(), &err);
  host_mesh_free(m);
  return m ? std::string("loaded") : std::string(err ? err : "null");
}

// Header field offsets.
enum {
  // Byte offsets of 32-bit fields, after the 8-byte magic and the version at offset 8. The last
  // one ends at byte 84, which is the size of the header and the offset of the first record.
  kTexCount = 12, kMatCount = 16, kTriCount = 20, kListCount = 24, kLimbCount = 28, kPoseCount = 32, kScale = 36,
  kTexOff = 40, kMatOff = 44, kTriOff = 48, kListOff = 52, kLimbOff = 56, kPoseOff = 60, kTexelOff = 64,
  kTexelSize = 68, kPoseDataOff = 72, kPoseDataSize = 76, kTotal = 80,
};

// Compares a picture with its stored PNG, or rewrites the PNG when the environment variable is
// set, in which case nothing is compared. The ASSERTs return from this helper only, so the calling
// test goes on after a failure.
void expect_golden(const std::vector<uint32_t> &px, int w, int h, const std::string &name) {
  std::string golden = std::string(ZORVANE_SOURCE_DIR) + "/tests/enhance/golden/" + name + ".png";
  if (getenv("ZORVANE_UPDATE_GOLDEN")) {
    ASSERT_TRUE(ppu_test::WritePng(golden, px.data(), w, h, w));
    return;
  }
  std::vector<uint32_t> ref;
  int gw = 0, gh = 0;
  ASSERT_TRUE(ppu_test::ReadPng(golden, &ref, &gw, &gh)) << "missing " << golden;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  size_t diff = 0;
  // The mask drops the top byte, so only red, green and blue are compared, and exactly.
  for (size_t i = 0; i < px.size(); i++) diff += (px[i] & 0xFFFFFF) != (ref[i] & 0xFFFFFF);
  // On a mismatch the drawn picture is kept in the build folder under another name, so the golden
  // file stays untouched and the two can be compared.
  if (diff) ppu_test::WritePng(std::string(ZORVANE_BINARY_DIR) + "/" + name + "_actual.png", px.data(), w, h, w);
  EXPECT_EQ(diff, 0u) << name;
}

// Bundles the camera, the picture and the stats with draw parameters that point at them. Those
// pointers lead into the object itself, so a copied scene would still draw into the original:
// build each scene in place.
struct CubeScene {
  Pinhole cam{230.0f, 128.0f, 112.0f};
  HostMeshDrawParams p;
  HostMeshDrawStats st;
  std::vector<uint32_t> px = std::vector<uint32_t>(256 * 224, 0xFF202830u);
  CubeScene(const HostMesh *mesh, int ss) {
    // Fills in the defaults first; the assignments after it replace only what the scene needs, so
    // it has to stay at the top.
    host_mesh_draw_params_init(&p);
    p.mesh = mesh;
    p.pose = host_mesh_find_pose(mesh, "wave");
    // Elements 3, 7 and 11 are the translation column of a 3 x 4 matrix stored by rows. The model
    // moves 0.6 to the left and 6 away from the camera, in front of it.
    p.model_view[3] = -0.6f, p.model_view[7] = 0.0f, p.model_view[11] = 6.0f;
    p.project = mesh_test::pinhole;
    p.project_user = &cam;
    p.pixels = px.data();
    // The stride is in bytes: 256 pixels of 4 bytes make 1024. A smaller one, such as the 1020 in
    // DrawRefusalsAndInstances, is refused.
    p.stride = 256 * 4;
    p.width = 256, p.height = 224;
    p.supersample = ss;
    p.light_dir[0] = -0.5f, p.light_dir[1] = 0.6f, p.light_dir[2] = -1.0f;
    p.ambient = 0.35f;
    p.diffuse = 0.75f;
    p.stats = &st;
  }
};

TEST(Mesh, LitTexturedCubeInAPose) {
  Blob blob = mesh_test::cube_model_blob();
  ASSERT_FALSE(blob.empty());
  const char *err = "unset";
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &err);
  ASSERT_NE(mesh, nullptr) << err;
  // Success sets the error pointer to null rather than leaving it alone, so "unset" must be gone.
  EXPECT_EQ(err, nullptr);
  // Bounds with the limbs' own rotations: the body spans -1..1, the arm
  // 1.4..2.2 in x and 0.2..1.0 in y.
  const float lo[3] = {-1, -1, -1}, hi[3] = {2.2f, 1, 1};
  // The upper x bound is the arm's offset plus its half-size, 1.8 + 0.4 = 2.2. The pose "wave" has
  // no part in these bounds.
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(mesh->bounds_min[k], lo[k]) << k;
    EXPECT_FLOAT_EQ(mesh->bounds_max[k], hi[k]) << k;
  }
  EXPECT_EQ(host_mesh_find_display_list(mesh, "arm"), 1);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "leg"), -1);
  EXPECT_EQ(host_mesh_find_pose(mesh, "wave"), 0);
  float dmin[3], dmax[3];
  // A display list's bounds are in its own space: the arm reaches from -0.4 to 0.4 although its
  // limb sits at x = 1.8. Index 2 is one past the last list and returns 0.
  ASSERT_EQ(host_mesh_display_list_bounds(mesh, 1, dmin, dmax), 1);
  EXPECT_FLOAT_EQ(dmin[0], -0.4f);
  EXPECT_FLOAT_EQ(dmax[2], 0.4f);
  EXPECT_EQ(host_mesh_display_list_bounds(mesh, 2, dmin, dmax), 0);

  for (int ss : {1, 4}) {
    CubeScene sc(mesh, ss);
    int n = host_mesh_draw(&sc.p);
    // The return value counts pixels of the picture, not samples, so one lower limit serves both
    // supersample settings and the number equals the stats field.
    EXPECT_GT(n, 4000) << ss;
    EXPECT_EQ((uint32_t)n, sc.st.pixels_written);
    EXPECT_EQ(sc.st.limbs_drawn, 2u);
    // Two cubes of 12 triangles each. How many of them are rasterised may vary, so the next check
    // asks only for a lower bound.
    EXPECT_EQ(sc.st.triangles_submitted, 24u);
    EXPECT_GE(sc.st.triangles_rasterised, 12u);
    EXPECT_LT(sc.st.min_x, sc.st.max_x);
    expect_golden(sc.px, 256, 224, "mesh_cube_ss" + std::to_string(ss));
  }
  // The arm's origin in the pose: the body turned by Rz(0) Ry(35) Rx(25)
  // carries the arm's offset (1.8, 0.6, 0).
  CubeScene sc(mesh, 1);
  float o[3];
  // The origin is computed from the parameters alone; this scene is never drawn.
  ASSERT_EQ(host_mesh_limb_origin(&sc.p, 1, o), 1);
  // The factor is pi / 180. The body's angles in the pose are 25 degrees about x and 35 about y.
  const float a = 25 * 0.017453292f, b = 35 * 0.017453292f;
  // Rx then Ry applied to (1.8, 0.6, 0).
  float y1 = 0.6f * cosf(a), z1 = 0.6f * sinf(a);
  // In numbers, y1 is about 0.544 and z1 about 0.254, which puts the origin near (1.020, 0.544,
  // 5.175) after the model-view shift of -0.6 and 6. The pose's own three values (1, 2, 3) don't
  // enter this result.
  EXPECT_NEAR(o[0], 1.8f * cosf(b) + z1 * sinf(b) - 0.6f, 1e-5);
  EXPECT_NEAR(o[1], y1, 1e-5);
  EXPECT_NEAR(o[2], -1.8f * sinf(b) + z1 * cosf(b) + 6.0f, 1e-5);
  EXPECT_EQ(host_mesh_limb_origin(&sc.p, 2, o), 0);
  // Pose -1 and a pose past the last one both draw the limbs' own rotations.
  std::vector<uint32_t> ref;
  // The model has one pose, so 1 is the first index past the end. The first round stores the
  // reference picture and the later ones must equal it.
  for (int pose : {-1, 1, 99}) {
    CubeScene s2(mesh, 1);
    s2.p.pose = pose;
    host_mesh_draw(&s2.p);
    if (ref.empty()) ref = s2.px;
    else EXPECT_EQ(s2.px, ref) << pose;
  }
  // sc still holds its plain background, so this shows that the three equal pictures aren't simply
  // empty.
  EXPECT_NE(ref, sc.px);
  host_mesh_free(mesh);
}

TEST(Mesh, MinimalBlobIs260Bytes) {
  HostMeshBuilder *b = host_mesh_builder_create();
  ASSERT_NE(b, nullptr);
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  // Returns the new list's index; triangles added from here on belong to it. A triangle added
  // before any list is refused, as MergesAndRefusals checks.
  ASSERT_EQ(host_mesh_builder_begin_display_list(b, "tri"), 0u);
  HostMeshVertex v[3] = {mesh_test::vtx(0, 0, 5, 0, 0, 0, 0, -127), mesh_test::vtx(1, 0, 5, 0, 0, 0, 0, -127),
                         mesh_test::vtx(0, 1, 5, 0, 0, 0, 0, -127)};
  ASSERT_EQ(host_mesh_builder_add_triangle(b, m, v), 1);
  ASSERT_EQ(host_mesh_builder_add_limb(b, -1, 0, {0, 0, 0}, {0, 0, 0}), 0u);
  uint8_t *data = nullptr;
  size_t size = 0;
  const char *err = "unset";
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 1);
  EXPECT_EQ(err, nullptr);
  // The sum is 84 for the header, 16 for the material, 88 for the triangle, 40 for the display
  // list and 32 for the limb. Any change to a record's size shows up here.
  EXPECT_EQ(size, 260u);
  Blob blob(data, data + size);
  // The buffer belongs to the caller and is released with free, not by the builder. The copy in
  // blob is what the rest of the test edits.
  free(data);
  host_mesh_builder_destroy(b);
  EXPECT_EQ(memcmp(blob.data(), "N64MESHB", 8), 0);
  EXPECT_EQ(rd32(blob, kTotal), 260u);
  // With no textures their section is empty, so it starts at the same offset as the materials.
  // Each later offset is the previous one plus the size of the records between them.
  EXPECT_EQ(rd32(blob, kTexOff), 84u);
  EXPECT_EQ(rd32(blob, kMatOff), 84u);
  EXPECT_EQ(rd32(blob, kTriOff), 100u);
  EXPECT_EQ(rd32(blob, kListOff), 188u);
  EXPECT_EQ(rd32(blob, kLimbOff), 228u);
  EXPECT_EQ(rd32(blob, kTexelOff), 260u);
  // The vertex pad byte is ignored whatever it holds; the colour is read
  // from bytes 24-27.
  blob[100 + 4 + 23] = 0x5A;
  // The triangle starts at 100 with a 4-byte material index, followed by vertices of 28 bytes.
  // Within a vertex, five floats take bytes 0-19 and the normal 20-22, byte 23 is padding, and red
  // is byte 24. Green at byte 25 keeps its 255.
  blob[100 + 4 + 24] = 17;
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &err);
  ASSERT_NE(mesh, nullptr) << err;
  EXPECT_EQ(mesh->triangles[0].v[0].r, 17);
  EXPECT_EQ(mesh->triangles[0].v[0].g, 255);
  EXPECT_FLOAT_EQ(mesh->model_scale, 1.0f);
  host_mesh_free(mesh);
  // 84 bytes can never be a valid mesh.
  Blob header(blob.begin(), blob.begin() + 84);
  wr32(header, kTotal, 84);
  // Total size, offsets and counts are all made consistent with a bare header, so the earlier
  // checks pass and the refusal comes from the mesh being empty.
  for (int off : {kTexOff, kMatOff, kTriOff, kListOff, kLimbOff, kPoseOff, kTexelOff, kPoseDataOff}) wr32(header, off, 84);
  for (int off : {kTexCount, kMatCount, kTriCount, kListCount, kLimbCount, kPoseCount, kTexelSize, kPoseDataSize})
    wr32(header, off, 0);
  EXPECT_EQ(load_error(header), "host_mesh: empty mesh");
}

// A triangle with one vertex behind the near plane is clipped into a quad,
// drawn as two triangles.
TEST(Mesh, NearPlaneCrossingDrawsTwoTriangles) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshVertexColour, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "cross");
  // Two vertices lie at z = 4 and one at 0.25. The default near plane falls between those depths,
  // which is what makes the triangle cross it.
  HostMeshVertex v[3] = {mesh_test::vtx(-1, -1, 4, 0, 0, 0, 0, 0), mesh_test::vtx(1, -1, 4, 0, 0, 0, 0, 0),
                         mesh_test::vtx(0, 1, 0.25f, 0, 0, 0, 0, 0)};
  host_mesh_builder_add_triangle(b, m, v);
  host_mesh_builder_add_limb(b, -1, 0, {0, 0, 0}, {0, 0, 0});
  HostMesh *mesh = mesh_test::finish_mesh(b);
  ASSERT_NE(mesh, nullptr);
  Pinhole cam{40, 64, 64};
  std::vector<uint32_t> px(128 * 128, 0xFF000000u);
  HostMeshDrawParams p;
  HostMeshDrawStats st;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh, p.project = mesh_test::pinhole, p.project_user = &cam;
  p.pixels = px.data(), p.stride = 128 * 4, p.width = 128, p.height = 128, p.stats = &st;
  EXPECT_GT(host_mesh_draw(&p), 0);
  EXPECT_EQ(st.triangles_submitted, 1u);
  // Submitted counts the model's triangle once, while rasterised counts the pieces left after
  // clipping: cutting off one corner leaves four corners, which is two triangles.
  EXPECT_EQ(st.triangles_rasterised, 2u);
  // Moving the near plane behind every vertex draws one triangle.
  p.near_z = 0.1f;
  host_mesh_draw(&p);
  // The value is 1 and not 3, because each draw starts the stats afresh even when the same struct
  // is passed again.
  EXPECT_EQ(st.triangles_rasterised, 1u);
  // In front of every vertex: nothing is left.
  p.near_z = 5.0f;
  EXPECT_EQ(host_mesh_draw(&p), 0);
  EXPECT_EQ(st.triangles_rasterised, 0u);
  host_mesh_free(mesh);
}

// A 4 x 1 texture drawn over pixels whose centres sit at s = x - 4 + 0.5
// (an orthographic projection), read back texel by texel.
void ortho(void *, float x, float y, float, float *sx, float *sy) { *sx = x, *sy = y; }

TEST(Mesh, TextureAddressing) {
  // A mask of n sets the repeat period to 2^n texels, and positions beyond the texture's edge take
  // its last texel. With mask 3 the period is 8: s = -4 becomes 4, which is past the 4-texel width
  // and gives texel 3, while s = 8 becomes 0. Mask 1 with mirroring has period 2 and gives 0, 1,
  // 1, 0. With mask 0 the period is the width itself.
  struct Case {
    const char *name;
    uint8_t wrap, mask;
    int want[16];  // texels for s = -4..11
  } cases[] = {
      {"repeat", 0, 0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
      {"repeat mask 3", 0, 3, {3, 3, 3, 3, 0, 1, 2, 3, 3, 3, 3, 3, 0, 1, 2, 3}},
      {"mirror", 1, 0, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3}},
      {"mirror mask 1", 1, 1, {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}},
      {"clamp", 2, 0, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"clamp ignores the mask", 2, 3, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
  };
  // Each texel has a colour of its own, so a pixel shows directly which one was fetched.
  const uint32_t texels[4] = {0xFF100000u, 0xFF200000u, 0xFF300000u, 0xFF400000u};
  for (const Case &c : cases) {
    HostMeshBuilder *b = host_mesh_builder_create();
    uint32_t t = host_mesh_builder_add_texture(b, 4, 1, c.wrap, 0, c.mask, 0, texels);
    uint32_t m = host_mesh_builder_add_material(b, kHostMeshTextured, (int32_t)t, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "strip");
    // The quad is 16 pixels wide and spans s = -4 to 12, so each pixel advances by exactly one
    // texel, and its centre falls in the middle of one, away from rounding limits. All corners
    // share one depth, which keeps the texture steps even.
    HostMeshVertex q[4] = {mesh_test::vtx(0, 0, 2, -4, 0.5f, 0, 0, 0), mesh_test::vtx(16, 0, 2, 12, 0.5f, 0, 0, 0),
                           mesh_test::vtx(16, 4, 2, 12, 0.5f, 0, 0, 0), mesh_test::vtx(0, 4, 2, -4, 0.5f, 0, 0, 0)};
    mesh_test::add_quad(b, m, q);
    host_mesh_builder_add_limb(b, -1, 0, {0, 0, 0}, {0, 0, 0});
    HostMesh *mesh = mesh_test::finish_mesh(b);
    ASSERT_NE(mesh, nullptr) << c.name;
    std::vector<uint32_t> px(16 * 4, 0);
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh, p.project = ortho, p.pixels = px.data(), p.stride = 16 * 4, p.width = 16, p.height = 4;
    // 16 x 4 pixels, each counted once although the quad's two triangles share a diagonal.
    EXPECT_EQ(host_mesh_draw(&p), 64) << c.name;
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(px[16 + x], texels[c.want[x]]) << c.name << " s = " << x - 4;
    host_mesh_free(mesh);
  }
}

// Half coverage at supersample 2 over an opaque black destination gives
// half the colour; a pixel of 0 with the cut-out rule needs half coverage.
TEST(Mesh, SupersampleCoverage) {
  HostMeshBuilder *b = host_mesh_builder_create();
  // The name aside, the colour is 200, 100, 50: three different values, so a swap of channels
  // would show in the result.
  uint8_t white[4] = {200, 100, 50, 255};
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshColourA, -1, white, nullptr);
  host_mesh_builder_begin_display_list(b, "half");
  // A rectangle over x 0..2.5, y 0..4: pixel 2 is half covered.
  HostMeshVertex q[4] = {mesh_test::vtx(0, 0, 2, 0, 0, 0, 0, 0), mesh_test::vtx(2.5f, 0, 2, 0, 0, 0, 0, 0),
                         mesh_test::vtx(2.5f, 4, 2, 0, 0, 0, 0, 0), mesh_test::vtx(0, 4, 2, 0, 0, 0, 0, 0)};
  mesh_test::add_quad(b, m, q);
  host_mesh_builder_add_limb(b, -1, 0, {0, 0, 0}, {0, 0, 0});
  HostMesh *mesh = mesh_test::finish_mesh(b);
  ASSERT_NE(mesh, nullptr);
  struct Case {
    // Both settings start from a picture filled with dst. Pixel 1 is fully covered and pixel 2
    // half covered. The cut-out rule looks at the destination: it acts only where the pixel is 0,
    // and otherwise the colour is blended, so 200, 100, 50 over black becomes 100, 50, 25.
    uint32_t dst;
    int cutout;
    uint32_t want_px1, want_px2;
  } cases[] = {
      {0xFF000000u, 0, 0xFFC86432u, 0xFF643219u},  // half of 200, 100, 50 (rounded)
      {0x00000000u, 1, 0xFFC86432u, 0xFFC86432u},  // cut-out: half coverage draws the colour
      {0xFF000000u, 1, 0xFFC86432u, 0xFF643219u},  // a non-zero pixel blends
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> px(8 * 4, c.dst);
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh, p.project = ortho, p.pixels = px.data(), p.stride = 8 * 4, p.width = 8, p.height = 4;
    p.supersample = 2;
    p.cutout_on_clear = c.cutout;
    host_mesh_draw(&p);
    // The index 8 + n picks pixel n of row 1, which is inside the rectangle's height.
    EXPECT_EQ(px[8 + 1], c.want_px1);
    EXPECT_EQ(px[8 + 2], c.want_px2);
    EXPECT_EQ(px[8 + 3], c.dst) << "uncovered";
  }
  host_mesh_free(mesh);
}

// Every loader message, from the cube model's blob with one field changed.
TEST(Mesh, LoaderMessagesFieldByField) {
  const Blob good = mesh_test::cube_model_blob();
  // The unchanged blob must load, or a message below could come from something other than the
  // changed field.
  ASSERT_EQ(load_error(good), "loaded");
  // The offsets are taken from the good blob once, because some mutations overwrite the very
  // header fields that hold them.
  const size_t tex = rd32(good, kTexOff), mat = rd32(good, kMatOff), tri = rd32(good, kTriOff);
  const size_t list = rd32(good, kListOff), limb = rd32(good, kLimbOff), pose = rd32(good, kPoseOff);
  const size_t pdata = rd32(good, kPoseDataOff);
  struct Off {
    size_t tex, mat, tri, list, limb, pose, pdata;
  } const off{tex, mat, tri, list, limb, pose, pdata};
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas can't capture anything; the section offsets are
    // passed in instead.
    void (*mutate)(Blob &, const Off &);
    const char *message;
  };
  // Each change passes the earlier checks and trips the one named. A count of 0x100000 is still
  // allowed, so it fails only as a section that runs past the end. The arm's list holds 12 of 24
  // triangles, so starting it at 20 would end at 32. The pose needs 6 of the pool's 6 values, so
  // starting at 3 would end at 9. Values near 2^32 would look small if the sums were made in 32
  // bits.
  const Case cases[] = {
      {"magic", [](Blob &b, const Off &o) { (void)o; b[3] = 'X'; }, "host_mesh: bad magic"},
      {"version", [](Blob &b, const Off &o) { (void)o; wr32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"texture count", [](Blob &b, const Off &o) { (void)o; wr32(b, kTexCount, 0x100001); }, "host_mesh: count out of range"},
      {"texture count at the limit", [](Blob &b, const Off &o) { (void)o; wr32(b, kTexCount, 0x100000); }, "host_mesh: section out of bounds"},
      {"triangle count at the limit", [](Blob &b, const Off &o) { (void)o; wr32(b, kTriCount, 0x100000); }, "host_mesh: section out of bounds"},
      {"pose count", [](Blob &b, const Off &o) { (void)o; wr32(b, kPoseCount, 0xFFFFFFFF); }, "host_mesh: count out of range"},
      {"total size", [](Blob &b, const Off &o) { (void)o; wr32(b, kTotal, rd32(b, kTotal) - 4); }, "host_mesh: total_size mismatch"},
      {"scale 0", [](Blob &b, const Off &o) { (void)o; wrf(b, kScale, 0); }, "host_mesh: bad model_scale"},
      {"scale negative", [](Blob &b, const Off &o) { (void)o; wrf(b, kScale, -1); }, "host_mesh: bad model_scale"},
      {"scale NaN", [](Blob &b, const Off &o) { (void)o; wrf(b, kScale, std::nanf("")); }, "host_mesh: bad model_scale"},
      {"scale infinite", [](Blob &b, const Off &o) { (void)o; wrf(b, kScale, INFINITY); }, "host_mesh: bad model_scale"},
      {"offset not a multiple of 4", [](Blob &b, const Off &o) { (void)o; wr32(b, kMatOff, rd32(b, kMatOff) + 2); }, "host_mesh: section out of bounds"},
      {"pool size not a multiple of 4", [](Blob &b, const Off &o) { (void)o; wr32(b, kTexelSize, 6); }, "host_mesh: section out of bounds"},
      {"offset near 2^32", [](Blob &b, const Off &o) { (void)o; wr32(b, kTriOff, 0xFFFFFFF0u); }, "host_mesh: section out of bounds"},
      {"records past the end", [](Blob &b, const Off &o) { (void)o; wr32(b, kLimbOff, rd32(b, kTotal) - 32); }, "host_mesh: section out of bounds"},
      {"pool offset near 2^32", [](Blob &b, const Off &o) { (void)o; wr32(b, kPoseDataOff, 0xFFFFFFFCu); }, "host_mesh: section out of bounds"},
      {"pool size near 2^32", [](Blob &b, const Off &o) { (void)o; wr32(b, kTexelSize, 0xFFFFFFFCu); }, "host_mesh: section out of bounds"},
      {"no materials", [](Blob &b, const Off &o) { (void)o; wr32(b, kMatCount, 0); }, "host_mesh: empty mesh"},
      {"no limbs", [](Blob &b, const Off &o) { (void)o; wr32(b, kLimbCount, 0); }, "host_mesh: empty mesh"},
      {"texture width 0", [](Blob &b, const Off &o) { b[o.tex] = 0, b[o.tex + 1] = 0; }, "host_mesh: invalid texture record"},
      {"texture height 1025", [](Blob &b, const Off &o) { b[o.tex + 2] = 0x01, b[o.tex + 3] = 0x04; }, "host_mesh: invalid texture record"},
      {"wrap 3", [](Blob &b, const Off &o) { b[o.tex + 4] = 3; }, "host_mesh: invalid texture record"},
      {"mask 11", [](Blob &b, const Off &o) { b[o.tex + 7] = 11; }, "host_mesh: invalid texture record"},
      {"texels past the pool", [](Blob &b, const Off &o) { wr32(b, o.tex + 8, 1); }, "host_mesh: invalid texture record"},
      {"texel index near 2^32", [](Blob &b, const Off &o) { wr32(b, o.tex + 8, 0xFFFFFFC0u); }, "host_mesh: invalid texture record"},
      {"material texture -2", [](Blob &b, const Off &o) { wr32(b, o.mat + 4, 0xFFFFFFFEu); }, "host_mesh: invalid material texture"},
      {"material texture past the count", [](Blob &b, const Off &o) { wr32(b, o.mat + 4, 1); }, "host_mesh: invalid material texture"},
      {"textured without texture", [](Blob &b, const Off &o) { wr32(b, o.mat + 4, 0xFFFFFFFFu); }, "host_mesh: invalid material texture"},
      {"triangle material", [](Blob &b, const Off &o) { wr32(b, o.tri + 88, 1); }, "host_mesh: triangle material out of range"},
      {"vertex NaN", [](Blob &b, const Off &o) { wrf(b, o.tri + 4 + 28 + 4, std::nanf("")); }, "host_mesh: non-finite vertex"},
      {"vertex too far", [](Blob &b, const Off &o) { wrf(b, o.tri + 4 + 8, 1000001.0f); }, "host_mesh: non-finite vertex"},
      {"texture coordinate infinite", [](Blob &b, const Off &o) { wrf(b, o.tri + 4 + 56 + 16, -INFINITY); }, "host_mesh: non-finite vertex"},
      {"display list past the triangles", [](Blob &b, const Off &o) { wr32(b, o.list + 40 + 32, 20); }, "host_mesh: display list range out of bounds"},
      {"display list range wraps", [](Blob &b, const Off &o) { wr32(b, o.list + 32, 0xFFFFFFFFu); wr32(b, o.list + 36, 2); },
       "host_mesh: display list range out of bounds"},
      {"limb its own parent", [](Blob &b, const Off &o) { wr32(b, o.limb + 32, 1); }, "host_mesh: invalid limb record"},
      {"limb parent past the count", [](Blob &b, const Off &o) { wr32(b, o.limb + 32, 2); }, "host_mesh: invalid limb record"},
      {"limb parent -2", [](Blob &b, const Off &o) { wr32(b, o.limb + 32, 0xFFFFFFFEu); }, "host_mesh: invalid limb record"},
      {"limb display list past the count", [](Blob &b, const Off &o) { wr32(b, o.limb + 4, 2); }, "host_mesh: invalid limb record"},
      {"limb translation NaN", [](Blob &b, const Off &o) { wrf(b, o.limb + 8, std::nanf("")); }, "host_mesh: invalid limb record"},
      {"limb rotation infinite", [](Blob &b, const Off &o) { wrf(b, o.limb + 32 + 28, INFINITY); }, "host_mesh: invalid limb record"},
      // Limb 0 under limb 1 leaves no root: neither limb can be placed.
      {"no root", [](Blob &b, const Off &o) { wr32(b, o.limb, 1); }, "host_mesh: limb parent cycle"},
      {"pose index not a multiple of 3", [](Blob &b, const Off &o) { wr32(b, o.pose + 44, 1); }, "host_mesh: invalid pose record"},
      {"pose past the pool", [](Blob &b, const Off &o) { wr32(b, o.pose + 44, 3); }, "host_mesh: invalid pose record"},
      {"pose index near 2^32", [](Blob &b, const Off &o) { wr32(b, o.pose + 44, 0xFFFFFFFCu); }, "host_mesh: invalid pose record"},
      {"pose value NaN", [](Blob &b, const Off &o) { wrf(b, o.pose + 36, std::nanf("")); }, "host_mesh: invalid pose record"},
      {"pose rotation NaN", [](Blob &b, const Off &o) { wrf(b, o.pdata + 20, std::nanf("")); }, "host_mesh: non-finite pose rotation"},
  };
  for (const Case &c : cases) {
    // Every case starts from a fresh copy, so the changes don't add up.
    Blob b = good;
    c.mutate(b, off);
    EXPECT_EQ(load_error(b), c.message) << c.name;
  }
  const char *err = "unset";
  EXPECT_EQ(host_mesh_load(nullptr, 260, &err), nullptr);
  EXPECT_STREQ(err, "host_mesh: blob missing or implausible size");
  // 83 bytes is one less than the header.
  EXPECT_EQ(host_mesh_load(good.data(), 83, &err), nullptr);
  EXPECT_STREQ(err, "host_mesh: blob missing or implausible size");
  // The size is refused before any byte is read.
  EXPECT_EQ(host_mesh_load(good.data(), 67108865, &err), nullptr);
  EXPECT_STREQ(err, "host_mesh: blob missing or implausible size");
  // The error pointer may be null; the refusal must still work without it.
  EXPECT_EQ(host_mesh_load(good.data(), 82, nullptr), nullptr);
}

// Three limbs with parents 1, 2, 0 after a root: a cycle among them.
TEST(Mesh, LimbCyclesAndChains) {
  // Builds a blob of n limbs in which only the last one draws. The builder doesn't look for
  // cycles, so a ring comes through to the loader.
  auto chain = [](uint32_t n, bool cycle) {
    HostMeshBuilder *b = host_mesh_builder_create();
    uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "t");
    HostMeshVertex v[3] = {mesh_test::vtx(0, 0, 1, 0, 0, 0, 0, 0), mesh_test::vtx(1, 0, 1, 0, 0, 0, 0, 0),
                           mesh_test::vtx(0, 1, 1, 0, 0, 0, 0, 0)};
    host_mesh_builder_add_triangle(b, m, v);
    // Limb i's parent is i - 1 (the chain); with `cycle`, limbs 1..3 point
    // around in a ring instead, beside the root.
    for (uint32_t i = 0; i < n; i++) {
      int32_t parent = (int32_t)i - 1;
      // Limb 1 gets parent 3, limb 2 gets 1 and limb 3 gets 2. Limb 0 remains a proper root, so
      // the loader can't settle for finding one. With n = 5, limb 4 hangs from the ring and can't
      // be placed either.
      if (cycle && i >= 1 && i <= 3) parent = i == 1 ? 3 : (int32_t)i - 1;
      host_mesh_builder_add_limb(b, parent, i == n - 1 ? 0 : -1, {0.001f, 0, 0}, {0, 0, 0});
    }
    return mesh_test::finish_blob(b);
  };
  EXPECT_EQ(load_error(chain(5, true)), "host_mesh: limb parent cycle");
  // A million-limb chain loads (in linear time); its one drawn limb sits at
  // the end of the chain.
  Blob big = chain(1000000, false);
  // The header, one material, one triangle and one list, followed by 32 bytes per limb: 32,000,228
  // bytes in all.
  ASSERT_EQ(big.size(), 84u + 16 + 88 + 40 + 32u * 1000000);
  const char *err = "unset";
  HostMesh *m = host_mesh_load(big.data(), big.size(), &err);
  ASSERT_NE(m, nullptr) << err;
  // limb_order names each parent before its children. In this chain, that is the order of the
  // indices.
  EXPECT_EQ(m->limb_order[0], 0u);
  EXPECT_EQ(m->limb_order[999999], 999999u);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  float o[3];
  ASSERT_EQ(host_mesh_limb_origin(&p, 999999, o), 1);
  // The wide tolerance allows for float rounding, which adds up over a million additions of 0.001.
  EXPECT_NEAR(o[0], 1000.0f, 50.0f) << "a million steps of 0.001";
  // The bounds must agree with the origin itself, rounding included, so they are compared with
  // o[0] and not with 1000. The triangle reaches from 0 to 1 in x.
  EXPECT_NEAR(m->bounds_min[0], o[0], 1e-3) << "the bounds hold the last limb's triangle";
  EXPECT_NEAR(m->bounds_max[0], o[0] + 1, 1e-3);
  host_mesh_free(m);
}

// Many poses may share one rotation pool; each pose's range is checked
// for non-finite values, and values outside every range do not matter.
TEST(Mesh, PosesSharingOnePool) {
  // The pool holds 3 x limbs values that every pose uses, then `extra` ones that none uses. With
  // 50 limbs the shared range is 0 to 149, so a NaN at 150 is harmless. In the case with 2000
  // limbs and 2000 poses, going through the range for each pose would mean 12 million reads of the
  // same 6000 values.
  struct Case {
    const char *name;
    uint32_t limbs, poses, extra;
    int64_t bad_at;  // index into the pool, or -1
    float bad;
    const char *message;
  };
  const Case cases[] = {
      {"2000 poses x 2000 limbs", 2000, 2000, 0, -1, 0, "loaded"},
      {"NaN in the last value of the shared range", 2000, 2000, 0, 3 * 2000 - 1, std::nanf(""),
       "host_mesh: non-finite pose rotation"},
      {"NaN in the first value", 50, 3, 0, 0, std::nanf(""), "host_mesh: non-finite pose rotation"},
      {"NaN just past every pose's range", 50, 3, 3, 150, std::nanf(""), "loaded"},
      {"infinity in the middle", 50, 7, 3, 77, -INFINITY, "host_mesh: non-finite pose rotation"},
  };
  for (const Case &c : cases) {
    Blob b = mesh_test::shared_pose_blob(c.limbs, c.poses, c.extra);
    // bad_at counts floats, so it is multiplied by 4 to get bytes from the start of the pool.
    if (c.bad_at >= 0) wrf(b, rd32(b, kPoseDataOff) + 4 * (size_t)c.bad_at, c.bad);
    EXPECT_EQ(load_error(b), c.message) << c.name;
  }
  Blob b = mesh_test::shared_pose_blob(300, 400);
  HostMesh *m = host_mesh_load(b.data(), b.size(), nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->pose_count, 400u);
  EXPECT_EQ(m->limb_count, 300u);
  EXPECT_EQ(m->poses[399].first_rotation, 0u);
  // The rotation count is in triples, one per limb: 300 here, not 900.
  EXPECT_EQ(m->poses[399].rotation_count, 300u);
  EXPECT_EQ(host_mesh_find_pose(m, "p399"), 399);
  host_mesh_free(m);
}

// Every allocation of a load, failed one at a time, gives the loader's
// message and no mesh; the builder reports a failed addition at finish and
// a failed write there, and stays usable after either.
TEST(Mesh, OutOfMemoryMessages) {
  namespace ma = Zorvane::mesh_alloc;
  const Blob good = mesh_test::cube_model_blob();
  int failures = 0;
  // n is the number of the allocation that fails, counted from 0. Each round gets one allocation
  // further, until a load needs no more than n of them and succeeds. The limit of 1000 ends the
  // loop if that never happens.
  for (int n = 0; n < 1000; n++) {
    ma::fail_allocation_for_test(n);
    const char *err = "unset";
    HostMesh *m = host_mesh_load(good.data(), good.size(), &err);
    // Disarmed straight after the load: in the round that succeeds, the failure is never reached
    // and would otherwise hit a later allocation.
    ma::fail_allocation_for_test(-1);
    if (m) {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(m->triangle_count, 24u);
      host_mesh_free(m);
      break;
    }
    failures++;
    EXPECT_STREQ(err, "host_mesh: out of memory") << "allocation " << n;
  }
  // A lower bound rather than an exact number, so the loader may change how many arrays it uses.
  // Too few failures would mean that some allocations bypass the hook.
  EXPECT_GT(failures, 10) << "every array of the loader reaches the message";
  EXPECT_LT(failures, 1000) << "the load succeeds once no allocation fails";

  ma::fail_allocation_for_test(0);
  EXPECT_EQ(host_mesh_builder_create(), nullptr);
  ma::fail_allocation_for_test(-1);

  HostMeshVertex v[3] = {mesh_test::vtx(0, 0, 1, 0, 0, 0, 0, 0), mesh_test::vtx(1, 0, 1, 0, 0, 0, 0, 0),
                         mesh_test::vtx(0, 1, 1, 0, 0, 0, 0, 0)};
  // Runs the whole set of additions even if the material fails, and then passes index 0 on. It
  // returns the material's index so that the caller can see whether that addition worked.
  auto build = [&](HostMeshBuilder *b) {
    uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "t");
    host_mesh_builder_add_triangle(b, m == 0xFFFFFFFFu ? 0 : m, v);
    host_mesh_builder_add_limb(b, -1, 0, {0, 0, 0}, {0, 0, 0});
    return m;
  };
  uint8_t *data = nullptr;
  size_t size = 0;
  const char *err = "unset";
  // A failed addition: the later ones succeed, finish still refuses.
  HostMeshBuilder *b = host_mesh_builder_create();
  ASSERT_NE(b, nullptr);
  ma::fail_allocation_for_test(0);
  EXPECT_EQ(build(b), 0xFFFFFFFFu);
  ma::fail_allocation_for_test(-1);
  // The failed material left nothing behind, since the repeated one gets index 0. Finish refuses
  // all the same: the builder remembers that an addition was lost, and a later success doesn't
  // clear it.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr), 0u);
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 0);
  EXPECT_STREQ(err, "builder: out of memory during construction");
  host_mesh_builder_destroy(b);
  // A failed write at finish: refused, then the same builder finishes.
  b = host_mesh_builder_create();
  ASSERT_EQ(build(b), 0u);
  // Armed only after the additions, so that the failure falls into finish. It has a message of its
  // own and, unlike a failed addition, doesn't stick: the same builder succeeds on the next call.
  ma::fail_allocation_for_test(0);
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 0);
  ma::fail_allocation_for_test(-1);
  EXPECT_STREQ(err, "builder: out of memory");
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 1) << err;
  Blob blob(data, data + size);
  free(data);
  EXPECT_EQ(load_error(blob), "loaded");
  host_mesh_builder_destroy(b);
}

// Bounds work beyond the cap is refused with a message; within it the
// bounds stay exact.
TEST(Mesh, TooComplexForBounds) {
  // One display list is drawn by every limb, so the bounds have to place triangles x 3 x limbs
  // vertices. The model stays small in memory while that product grows.
  auto model = [](uint32_t triangles, uint32_t limbs) {
    HostMeshBuilder *b = host_mesh_builder_create();
    uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "many");
    for (uint32_t i = 0; i < triangles; i++) {
      // The first vertex moves out along x with i, and limb i is shifted by i along y, so the
      // exact bounds follow from the two counts.
      HostMeshVertex v[3] = {mesh_test::vtx((float)i, 0, 1, 0, 0, 0, 0, 0), mesh_test::vtx(1, 0, 1, 0, 0, 0, 0, 0),
                             mesh_test::vtx(0, 1, 1, 0, 0, 0, 0, 0)};
      host_mesh_builder_add_triangle(b, m, v);
    }
    for (uint32_t i = 0; i < limbs; i++) host_mesh_builder_add_limb(b, -1, 0, {0, (float)i, 0}, {0, 0, 0});
    return mesh_test::finish_blob(b);
  };
  // 200000 triangles drawn by 60 limbs: 36 million vertices to place.
  EXPECT_EQ(load_error(model(200000, 60)), "host_mesh: mesh too complex");
  Blob ok = model(20000, 20);
  HostMesh *m = host_mesh_load(ok.data(), ok.size(), nullptr);
  ASSERT_NE(m, nullptr);
  // 20000 triangles end at x = 19999. The last of the 20 limbs is shifted by 19 and its triangle
  // is 1 high, which gives 20 in y. The work is 20000 x 3 x 20 = 1.2 million vertices, within the
  // cap.
  EXPECT_FLOAT_EQ(m->bounds_max[0], 19999.0f);
  EXPECT_FLOAT_EQ(m->bounds_max[1], 20.0f);
  EXPECT_FLOAT_EQ(m->bounds_min[1], 0.0f);
  host_mesh_free(m);
}

TEST(MeshBuilder, MergesAndRefusals) {
  HostMeshBuilder *b = host_mesh_builder_create();
  std::vector<uint32_t> tex = mesh_test::checker_texels();
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 1, 2, 3, tex.data()), 0u);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 1, 2, 3, tex.data()), 0u) << "merged";
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 1, 2, 4, tex.data()), 1u) << "other addressing";
  // Flips one bit of one texel, which is enough to keep the texture from being merged.
  tex[5] ^= 1;
  EXPECT_EQ(host_mesh_builder_add_texture(b, 8, 8, 0, 1, 2, 3, tex.data()), 2u) << "other texels";
  // 0x10008 keeps only its low 16 bits, 8, so this is the same texture as the one before and gets
  // its index. In the loop below, 0x10000 turns into 0 in the same way and is refused as an empty
  // width.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0x10008, 8, 0, 1, 2, 3, tex.data()), 2u) << "width taken as 16 bits";
  for (uint32_t w : {0u, 1025u, 0x10000u})
    EXPECT_EQ(host_mesh_builder_add_texture(b, w, 1, 0, 0, 0, 0, tex.data()), 0xFFFFFFFFu) << w;
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, nullptr), 0xFFFFFFFFu);
  // The merged and the refused additions left no trace in the count.
  EXPECT_EQ(host_mesh_builder_texture_count(b), 3u);

  const uint8_t red[4] = {255, 0, 0, 255};
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x20, 2, nullptr, nullptr), 0u);
  // Flags 0x20 don't ask for a texture, so the index is dropped before comparing and both calls
  // give one material. That is also why 77 passes on the next line; there the second colour makes
  // the material new.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x20, -1, nullptr, nullptr), 0u) << "untextured: the index is -1";
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x20, 77, nullptr, red), 1u);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x21, 1, nullptr, nullptr), 2u);
  // Flags 0x21 do ask for a texture, so the index must name one of the three that exist, 0 to 2.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x21, 3, nullptr, nullptr), 0xFFFFFFFFu) << "no texture 3";
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x21, -1, nullptr, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_material_count(b), 3u);

  HostMeshVertex v[3] = {mesh_test::vtx(0, 0, 1, 0, 0, 0, 0, 0), mesh_test::vtx(1, 0, 1, 0, 0, 0, 0, 0),
                         mesh_test::vtx(0, 1, 1, 0, 0, 0, 0, 0)};
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 0) << "no display list begun";
  const std::string long_name(40, 'n');
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, long_name.c_str()), 0u);
  // Names are cut to 31 characters and compared after the cut. The 40-character name and this one
  // both end up as 31 times "n".
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, (long_name.substr(0, 31) + "x").c_str()), 0xFFFFFFFFu)
      << "the same first 31 characters";
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 3, v), 0) << "material 3 does not exist";
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0xFFFFFFFFu, v), 0);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "second"), 1u);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, v), 1);
  // Only the three accepted triangles count: one in the first list and two in the second.
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 3u);
  EXPECT_EQ(host_mesh_builder_display_list_count(b), 2u);

  // -1 means that the limb draws nothing, so -2 is the first invalid value below. Above, 2 is the
  // first, since two lists exist.
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, -2, {}, {}), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 2, {}, {}), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, {}, {}), 0u);
  // A parent may be added after its child, so it can't be judged when the limb is added. Finish
  // does that, once all limbs are known.
  EXPECT_EQ(host_mesh_builder_add_limb(b, 1, 1, {}, {}), 1u) << "its own parent passes here";
  uint8_t *data = nullptr;
  size_t size = 0;
  const char *err = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 0);
  EXPECT_STREQ(err, "builder: limb parent out of range");
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, nullptr), 0) << "fails silently without an error pointer";
  host_mesh_builder_destroy(b);

  b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  // A material alone isn't enough. The builder survives the refusal, and the same one is filled up
  // below.
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 0);
  EXPECT_STREQ(err, "builder: empty mesh");
  host_mesh_builder_begin_display_list(b, "a");
  host_mesh_builder_add_triangle(b, m, v);
  // Limb 0 names limb 1 as its parent before that limb exists, and limb 1 then names limb 0.
  host_mesh_builder_add_limb(b, 1, 0, {}, {});
  host_mesh_builder_add_limb(b, 0, -1, {}, {});
  HostMeshVec3 rot[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", rot, 0, {}), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", nullptr, 2, {}), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_pose(b, nullptr, rot, 2, {}), 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_builder_add_pose(b, long_name.c_str(), rot, 2, {}), 0u);
  // Pose names follow the same rule as list names: they are cut to 31 characters and then have to
  // be unique.
  EXPECT_EQ(host_mesh_builder_add_pose(b, long_name.c_str(), rot, 2, {}), 0xFFFFFFFFu) << "same name";
  host_mesh_builder_set_model_scale(b, -2);
  host_mesh_builder_set_model_scale(b, 0);
  host_mesh_builder_set_model_scale(b, 2.5f);
  // Two limbs that are each other's parent pass the builder, not the loader.
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 1);
  Blob cyc(data, data + size);
  free(data);
  EXPECT_EQ(load_error(cyc), "host_mesh: limb parent cycle");
  // A pose of three triples for two limbs.
  EXPECT_EQ(host_mesh_builder_add_pose(b, "three", rot, 3, {}), 1u);
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 0);
  EXPECT_STREQ(err, "builder: pose limb count mismatch");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &data, &size, &err), 0);
  EXPECT_STREQ(err, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(b, nullptr, &size, &err), 0);
  EXPECT_STREQ(err, "builder: bad arguments");
  host_mesh_builder_destroy(b);
  // Destroying null is allowed and does nothing, as with free.
  host_mesh_builder_destroy(nullptr);

  // Names, scale and the merged pool as the loader reads them back.
  b = host_mesh_builder_create();
  // Restores the texels, since one of them was changed above.
  tex = mesh_test::checker_texels();
  host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, tex.data());
  host_mesh_builder_add_texture(b, 8, 8, 0, 0, 0, 0, tex.data());
  m = host_mesh_builder_add_material(b, 1, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, long_name.c_str());
  host_mesh_builder_add_triangle(b, m, v);
  host_mesh_builder_add_limb(b, -1, 0, {}, {});
  host_mesh_builder_add_pose(b, long_name.c_str(), rot, 1, {7, 8, 9});
  host_mesh_builder_set_model_scale(b, 2.5f);
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, &err), 1);
  host_mesh_builder_destroy(b);
  HostMesh *mesh = host_mesh_load(data, size, &err);
  // The blob and the builder are both gone before the mesh is looked at, so the mesh must hold its
  // own copies of everything checked below.
  free(data);
  ASSERT_NE(mesh, nullptr) << err;
  // Two additions of the same 8 x 8 texture leave 64 texels, not 128.
  EXPECT_EQ(mesh->texel_count, 64u) << "the texel pool grew once";
  EXPECT_EQ(std::string(mesh->display_lists[0].name), long_name.substr(0, 31));
  EXPECT_EQ(std::string(mesh->poses[0].name), long_name.substr(0, 31));
  EXPECT_FLOAT_EQ(mesh->poses[0].values[2], 9.0f);
  EXPECT_FLOAT_EQ(mesh->model_scale, 2.5f);
  EXPECT_EQ(host_mesh_find_display_list(mesh, (long_name.substr(0, 31)).c_str()), 0);
  EXPECT_EQ(host_mesh_find_pose(mesh, nullptr), -1);
  host_mesh_free(mesh);
}

TEST(Mesh, DrawRefusalsAndInstances) {
  Blob blob = mesh_test::cube_model_blob();
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  CubeScene sc(mesh, 1);
  const std::vector<uint32_t> clean = sc.px;
  // Each case spoils one field of a scene that would otherwise draw. The draw must then return 0
  // and leave the picture untouched.
  struct Case {
    const char *name;
    void (*spoil)(HostMeshDrawParams &);
  } cases[] = {
      {"no mesh", [](HostMeshDrawParams &p) { p.mesh = nullptr; }},
      {"no pixels", [](HostMeshDrawParams &p) { p.pixels = nullptr; }},
      {"no projection", [](HostMeshDrawParams &p) { p.project = nullptr; }},
      {"width 0", [](HostMeshDrawParams &p) { p.width = 0; }},
      {"short stride", [](HostMeshDrawParams &p) { p.stride = 1020; }},
      {"scissor off to the side", [](HostMeshDrawParams &p) { p.scissor_x = 300, p.scissor_w = 10, p.scissor_h = 10; }},
      {"all limbs hidden", [](HostMeshDrawParams &p) {
         // An override that returns 0 hides its limb, here every limb.
         p.limb_override = [](void *, int, int *, float *, float *) { return 0; };
       }},
  };
  for (const Case &c : cases) {
    // A new scene for each case, because a spoiled field would otherwise carry over to the next.
    CubeScene s(mesh, 1);
    c.spoil(s.p);
    EXPECT_EQ(host_mesh_draw(&s.p), 0) << c.name;
    EXPECT_EQ(s.px, clean) << c.name;
  }
  EXPECT_EQ(host_mesh_draw(nullptr), 0);
  // Instances: an invalid list is skipped, a ninth is ignored.
  CubeScene s(mesh, 1);
  // Hides the model's own limbs, so that the pixels and triangles counted below come from the
  // instances alone.
  s.p.limb_override = [](void *, int, int *, float *, float *) { return 0; };
  HostMeshInstance in[9];
  for (int i = 0; i < 9; i++) {
    // The first instance has no valid list, and the others draw list 1, the arm's cube.
    in[i].display_list = i == 0 ? -1 : 1;
    // Passing null to the initialiser is accepted and changes nothing here.
    host_mesh_draw_params_init(nullptr);
    // A 3 x 4 matrix by rows without rotation: the cubes stand side by side at x = i - 4 and 8
    // away.
    float id[12] = {1, 0, 0, (float)(i - 4), 0, 1, 0, 0, 0, 0, 1, 8};
    memcpy(in[i].matrix, id, sizeof id);
    in[i].alpha = 1;
  }
  s.p.instances = in;
  s.p.instance_count = 9;
  EXPECT_GT(host_mesh_draw(&s.p), 0);
  EXPECT_EQ(s.st.limbs_drawn, 0u);
  // Of the nine, instance 0 is skipped and instance 8 is ignored, which leaves 7 cubes of 12
  // triangles, 84 in all. Instances don't count as limbs.
  EXPECT_EQ(s.st.triangles_submitted, 7u * 12);
  // A scissor keeps the writes inside it.
  CubeScene cut(mesh, 2);
  // The limits in the stats are inclusive: x from 100 to 100 + 30 - 1 = 129, and y from 90 to 109.
  cut.p.scissor_x = 100, cut.p.scissor_y = 90, cut.p.scissor_w = 30, cut.p.scissor_h = 20;
  EXPECT_GT(host_mesh_draw(&cut.p), 0);
  EXPECT_GE(cut.st.min_x, 100);
  EXPECT_LE(cut.st.max_x, 129);
  EXPECT_GE(cut.st.min_y, 90);
  EXPECT_LE(cut.st.max_y, 109);
  host_mesh_free(mesh);
}

// A bounded run of mutated blobs: 1 to 8 random bytes of the cube model's
// blob changed at a time (header fields more often). Every load either
// refuses with a message or yields a mesh that draws within the image.
TEST(Mesh, MutatedBlobsLoadOrRefuse) {
  const Blob good = mesh_test::cube_model_blob();
  // A fixed seed gives the same blobs on every run, so a failing round number can be repeated. The
  // xorshift steps in `next` need a seed other than 0, as 0 would stay 0.
  uint32_t seed = 2463534242u;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  int loaded = 0, refused = 0;
  std::vector<uint32_t> px(64 * 48);
  Pinhole cam{40, 32, 24};
  for (int round = 0; round < 3000; round++) {
    Blob b = good;
    int n = 1 + (int)(next() % 8);
    for (int k = 0; k < n; k++) {
      // About half of the changes go to the 84 header bytes, which are a small part of the blob
      // and would seldom be hit otherwise.
      size_t at = (next() & 1) ? next() % 84 : next() % b.size();
      // Three times in four the byte gets a random value. Otherwise one bit is flipped, which
      // gives values close to valid ones.
      b[at] = (next() & 3) ? (uint8_t)next() : (uint8_t)(b[at] ^ (1u << (next() % 8)));
    }
    const char *err = "unset";
    HostMesh *m = host_mesh_load(b.data(), b.size(), &err);
    if (!m) {
      ASSERT_NE(err, nullptr) << round;
      // rfind with position 0 tests whether the text starts with the prefix. Together with the
      // null check, this holds every refusal to one of the loader's own messages.
      ASSERT_EQ(std::string(err).rfind("host_mesh: ", 0), 0u) << round << ": " << err;
      refused++;
      continue;
    }
    ASSERT_EQ(err, nullptr);
    loaded++;
    HostMeshDrawParams p;
    HostMeshDrawStats st;
    host_mesh_draw_params_init(&p);
    // Pose 0 is asked for even if a mutation changed the pose count; an index without a pose draws
    // the limbs' own rotations.
    p.mesh = m, p.pose = 0, p.project = mesh_test::pinhole, p.project_user = &cam;
    p.model_view[11] = 6;
    p.pixels = px.data(), p.stride = 64 * 4, p.width = 64, p.height = 48, p.supersample = 2, p.stats = &st;
    int w = host_mesh_draw(&p);
    ASSERT_GE(w, 0);
    // No more pixels than the image has, even at supersample 2, since the count is of pixels and
    // not samples.
    ASSERT_LE(w, 64 * 48);
    host_mesh_free(m);
  }
  // Both lower limits guard the test itself: if nearly all blobs were refused, or nearly all
  // loaded, one of the two paths would hardly be tried.
  EXPECT_GT(loaded, 100) << "mutations of vertex and texel bytes keep most blobs valid";
  EXPECT_GT(refused, 500);
}

TEST(Mesh, MatrixCompose) {
  const float r[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, t[3] = {10, 11, 12};
  float out[12];
  host_mesh_matrix_compose(out, r, t, 2);
  // The scale applies to the nine rotation values but not to the translation, which goes unscaled
  // into elements 3, 7 and 11: the first row is 1, 2, 3 doubled and then 10.
  const float want[12] = {2, 4, 6, 10, 8, 10, 12, 11, 14, 16, 18, 12};
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  // A null translation counts as zero.
  host_mesh_matrix_compose(out, r, nullptr, 1);
  EXPECT_FLOAT_EQ(out[3], 0);
  EXPECT_FLOAT_EQ(out[11], 0);
}

}  // namespace
