#pragma once
// GLSL 3.30 sources of the renderer's programs.
namespace orvane::render::shaders {

extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kCanvasVertex;
extern const char* const kCanvasFragment;

}  // namespace orvane::render::shaders
