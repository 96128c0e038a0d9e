#pragma once
// The movie file: one binary serialization stream whose root is a BodyAndImageMovieData,
// laid out record for record as the standard runtime formatter lays out the same objects.
#include "app/movies/format/MovieData.h"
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

// Reading keeps the reader's records and the decoded frames together within this many bytes
// plus the stream's size, on top of the stream itself (the payload a stream holds is counted
// once, however many frames name it); a stream that needs more is refused.
inline constexpr nrbf::Limits kReadLimits{.memoryAllowance = uint64_t{64} << 20, .memoryPerByte = 1};

// The movie held by a decoded stream; null when the root object is of another class. Malformed
// content raises nrbf::FormatError. Strings and the byte arrays a stream read owns are moved
// out of the graph; byte arrays that view memory become views kept alive by `owner`, or copies
// made once when there is none. Frames that name the same array share it.
std::unique_ptr<BodyAndImageMovieData> MovieDataFromGraph(nrbf::Graph&& graph, std::shared_ptr<const void> owner = {});
std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::istream& in);
// Frames get copies of their JPEGs.
std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::span<const uint8_t> bytes);
// Frames view their JPEGs in `bytes`, which `owner` keeps alive.
std::unique_ptr<BodyAndImageMovieData> ReadMovieData(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner);

}  // namespace orvane::movies
