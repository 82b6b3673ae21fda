// Doubles the picture (the preset scales this pass by 2) and darkens every
// other output line.
#pragma parameter ZV_SCANLINE "Scanline darkness" 0.35 0.0 1.0 0.05
#include "common_vertex.inc"
#if defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
#ifdef PARAMETER_UNIFORM
uniform float ZV_SCANLINE;
#else
#define ZV_SCANLINE 0.35
#endif
void main() {
  vec3 c = texture(Texture, vTex).rgb;
  float odd = mod(floor(gl_FragCoord.y), 2.0);
  FragColor = vec4(c * (1.0 - ZV_SCANLINE * odd), 1.0);
}
#endif
