/*
 * Two GLSL programs as string constants: one places meshes, optionally skinned, in the world and
 * lights them, the other draws quads given in screen pixels. Each vertex source passes its outputs
 * to its fragment source by name, so both must change together. Attribute locations and uniform
 * names must match what the drawing code binds and sets.
 */
#include "render/Shaders.h"

namespace orvane::render::shaders {

// Bone matrices replace uModel rather than multiply it, so they must lead straight to world space.
// Weights are used as given and should add up to 1. A zero first weight selects uModel whatever
// the others are, so influences fill the slots from x on. Bone 3 reads texels 12 to 15.
const char* const kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in uvec4 aBones;
layout(location = 4) in vec4 aWeights;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform bool uSkinned;
uniform samplerBuffer uSkin;  // four columns per matrix
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;

mat4 Skin(uint bone) {
  int c = int(bone) * 4;
  return mat4(texelFetch(uSkin, c), texelFetch(uSkin, c + 1), texelFetch(uSkin, c + 2), texelFetch(uSkin, c + 3));
}

void main() {
  mat4 m = uModel;
  if (uSkinned && aWeights.x != 0.0) {
    m = Skin(aBones.x) * aWeights.x;
    if (aWeights.y != 0.0) m += Skin(aBones.y) * aWeights.y;
    if (aWeights.z != 0.0) m += Skin(aBones.z) * aWeights.z;
    if (aWeights.w != 0.0) m += Skin(aBones.w) * aWeights.w;
  }
  vec4 world = m * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(m) * aNormal;
  vUv = aUv;
  gl_Position = uViewProjection * world;
}
)";

// Two-sided, softened (half-Lambert) diffuse light: folds and the inside of a garment stay
// readable, as cloth does under booth lighting.
const char* const kMeshFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uMainTex;
uniform float uCutoff;  // below 0: no alpha test
uniform bool uLit;
uniform vec3 uTowardLight;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCameraPosition;
out vec4 fragColor;

void main() {
  vec4 c = uColor * texture(uMainTex, vUv);
  if (c.a < uCutoff) discard;
  if (uLit) {
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0);
    if (dot(n, uCameraPosition - vWorld) < 0.0) n = -n;
    float d = dot(n, uTowardLight) * 0.5 + 0.5;
    c.rgb *= uAmbient + uLightColor * (d * d);
  }
  fragColor = vec4(c.rgb, 1.0);
}
)";

// Maps pixels to clip space without a flip, so y goes up: x = 480 on a 1920 wide screen gives 480
// / 1920 * 2 - 1 = -0.5.
const char* const kScreenQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// A mode other than 0 or 1 takes the coverage branch. Coverage scales alpha alone, so blending
// must expect colour that is not premultiplied.
const char* const kScreenQuadFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform int uMode;  // 0 colour, 1 texture x colour, 2 red channel as coverage
out vec4 fragColor;
void main() {
  if (uMode == 0) fragColor = vColor;
  else if (uMode == 1) fragColor = texture(uTexture, vUv) * vColor;
  else fragColor = vec4(vColor.rgb, vColor.a * texture(uTexture, vUv).r);
}
)";

}  // namespace orvane::render::shaders
