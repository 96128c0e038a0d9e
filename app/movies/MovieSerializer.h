#pragma once
// The movie file: one binary serialization stream whose root is a BodyAndImageMovieData,
// laid out record for record as the standard runtime formatter lays out the same objects.
#include "app/movies/MovieData.h"
#include "platform/nrbf/NrbfReader.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace orvane::movies {

inline constexpr const char* kLibraryName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
inline constexpr const char* kDataClass = "BodyAndImageMovieData";
inline constexpr const char* kFrameClass = "BodyAndImageFrame";
inline constexpr const char* kFrameArrayClass = "BodyAndImageFrame[]";
inline constexpr const char* kPositionClass = "float3";
inline constexpr const char* kCameraModeClass = "com.zandrel.kinect.Kinect4AzureInterface+ColorCameraMode";
inline constexpr const char* kFrameListClass =
    "System.Collections.Generic.List`1[[BodyAndImageFrame, Assembly-CSharp, Version=0.0.0.0, Culture=neutral, "
    "PublicKeyToken=null]]";

// Backing-array length of a list that grew to `count` by appending one at a time.
int32_t ListCapacity(size_t count);

void WriteMovieData(const BodyAndImageMovieData& data, std::ostream& out);
std::vector<uint8_t> SerializeMovieData(const BodyAndImageMovieData& data);

// The movie held by a decoded stream; null when the root object is of another class. Malformed
// content raises nrbf::FormatError. Byte arrays and strings are moved out of the graph.
std::unique_ptr<BodyAndImageMovieData> MovieDataFromGraph(nrbf::Graph&& graph);
std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::istream& in);
std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::span<const uint8_t> bytes);

}  // namespace orvane::movies
