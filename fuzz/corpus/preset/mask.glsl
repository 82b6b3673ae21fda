// Scales the scanlined picture to the viewport and multiplies a repeating
// 4x4 stripe mask read from MaskTex.
#pragma parameter ZV_MASK "Mask strength" 0.5 0.0 1.0 0.05
#include "common_vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D MaskTex;
#ifdef PARAMETER_UNIFORM
uniform float ZV_MASK;
#else
#define ZV_MASK 0.5
#endif
void main() {
  vec3 c = texture(Texture, vTex).rgb;
  ivec2 msize = textureSize(MaskTex, 0);
  vec3 m = texelFetch(MaskTex, ivec2(gl_FragCoord.xy) % msize, 0).rgb;
  FragColor = vec4(c * mix(vec3(1.0), m, ZV_MASK), 1.0);
}
#endif
