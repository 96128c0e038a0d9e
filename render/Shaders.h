#pragma once
// GLSL 3.30 sources of the renderer's programs.
namespace orvane::render::shaders {

extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kScreenQuadVertex;
extern const char* const kScreenQuadFragment;

}  // namespace orvane::render::shaders
