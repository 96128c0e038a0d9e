// Coordinate mapping of the dummy sensor (the Azure Kinect camera model on its fixed
// calibration), the color-to-depth search and the space tables with their cache files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "kinect/KinectInterop.h"
#include "kinect/sensors/k4a/DummyK4AInterface.h"
#include "kinect/sensors/k4a/K4ACameraModel.h"
#include "kinect/sensors/ScriptedBodyInterface.h"
#include "kinect/sensors/SensorPipeline.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using KinectInterop::FrameSource;
using KinectInterop::SensorData;

// Expected values come from calib, converted from the intrinsics and extrinsics of the opened
// record. Actual values come from the KinectInterop functions, which are given that record and
// reach the sensor through it.
class DummyMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's cache files.
    // Tests within one process share the name, so TearDown has to empty it between them.
    dataDir = fs::temp_directory_path() / ("orvane-mapping-" + std::to_string(::getpid()));
    fs::create_directories(dataDir);
    KinectInterop::persistentDataPath = dataDir.string();
    sensor = engine.CreateObject("Sensor")->AddComponent<DummyK4AInterface>();
    data = sensor->OpenSensor(nullptr, FrameSource::TypeAll, false, false);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use data without
    // checking it. TearDown still runs.
    ASSERT_NE(data, nullptr);
    data->sensorInterface = sensor;
    ASSERT_TRUE(K4ACameraModel::ToK4ACalibration(data->depthCamIntr.get(), data->colorCamIntr.get(),
                                                 data->depth2ColorExtr.get(), calib));
  }
  void TearDown() override {
    // The path is global state. Left set, it would point later tests at a deleted folder.
    KinectInterop::persistentDataPath.clear();
    // The error_code overload reports a failed removal here instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }

  // Declared first, so it is destroyed last: data goes before the engine through which the sensor
  // component was created.
  Engine engine;
  fs::path dataDir;
  DummyK4AInterface* sensor = nullptr;
  std::unique_ptr<SensorData> data;
  k4a::Calibration calib;
};

TEST_F(DummyMappingTest, DepthToColorMatchesTheCameraModelInMillimetres) {
  // Pixels near the middle and towards the edges of the 640 x 576 depth image, at depths from 0.8
  // m to 5 m, so that lens distortion and parallax both vary between the cases.
  const struct {
    float u, v;
    uint16_t mm;
  } cases[] = {{320, 339, 2000}, {10, 10, 800}, {630, 570, 3500}, {100, 450, 1200}, {500, 60, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.u) + "," + std::to_string(c.v));
    k4a::Float2 expected;
    // The conversion has to be Valid before expected is compared, otherwise the check below would
    // use a meaningless pixel.
    ASSERT_EQ(calib.Convert2DTo2D({c.u, c.v}, c.mm, k4a::CalibrationType::Depth, k4a::CalibrationType::Color, expected),
              k4a::ConversionResult::Valid);
    const Vector2 got = KinectInterop::MapDepthPointToColorCoords(data.get(), {c.u, c.v}, c.mm);
    EXPECT_NEAR(got.x, expected.x, 1e-3);
    EXPECT_NEAR(got.y, expected.y, 1e-3);
  }
  // The centre of the depth image at 2 m lies below the color centre: the color camera is
  // 32 mm to the side and tilted by about 4.6 degrees (pixel worked out separately from the
  // lens model in double precision).
  const Vector2 centre = KinectInterop::MapDepthPointToColorCoords(data.get(), {319.39f, 339.01f}, 2000);
  // The loop compares two routes that rest on the same camera model, so an error common to both
  // would pass there. These fixed numbers do not depend on that code.
  EXPECT_NEAR(centre.x, 939.0859f, 0.01f);
  EXPECT_NEAR(centre.y, 625.1518f, 0.01f);
}

TEST_F(DummyMappingTest, SpaceMappingRoundTripsAndKeepsMetres) {
  // Depth goes in as millimetres and the point comes out in metres: 1500 becomes z = 1.5. The way
  // back needs no depth argument because the point carries it.
  const Vector3 p = KinectInterop::MapDepthPointToSpaceCoords(data.get(), {200.0f, 400.0f}, 1500);
  EXPECT_FLOAT_EQ(p.z, 1.5f);
  const Vector2 back = KinectInterop::MapSpacePointToDepthCoords(data.get(), p);
  EXPECT_NEAR(back.x, 200.0f, 0.01f);
  EXPECT_NEAR(back.y, 400.0f, 0.01f);
  // The same round trip for the color camera, which has its own intrinsics, at a pixel well off
  // the centre.
  const Vector3 c = KinectInterop::MapColorPointToSpaceCoords(data.get(), {1700.0f, 100.0f}, 2500);
  EXPECT_FLOAT_EQ(c.z, 2.5f);
  const Vector2 cb = KinectInterop::MapSpacePointToColorCoords(data.get(), c);
  EXPECT_NEAR(cb.x, 1700.0f, 0.01f);
  EXPECT_NEAR(cb.y, 100.0f, 0.01f);
}

TEST_F(DummyMappingTest, MissingInputsGiveZero) {
  // No reading: zero, not the projection of the extrinsic translation alone.
  EXPECT_EQ(KinectInterop::MapDepthPointToColorCoords(data.get(), {320, 300}, 0), Vector2::zero);
  EXPECT_EQ(KinectInterop::MapDepthPointToSpaceCoords(data.get(), {320, 300}, 0), Vector3::zero);
  // A point at the origin has no direction to project, so it counts as missing input.
  EXPECT_EQ(KinectInterop::MapSpacePointToColorCoords(data.get(), Vector3::zero), Vector2::zero);
  // Behind the camera.
  EXPECT_EQ(KinectInterop::MapSpacePointToDepthCoords(data.get(), {0.1f, 0.1f, -1.0f}), Vector2::zero);
  // This record never went through OpenSensor, so it has a sensor but no camera intrinsics. The
  // mapping must answer zero rather than use them.
  SensorData bare;
  bare.sensorInterface = sensor;
  EXPECT_EQ(KinectInterop::MapDepthPointToColorCoords(&bare, {320, 300}, 1000), Vector2::zero);
  EXPECT_EQ(KinectInterop::MapColorPointToDepthCoords(&bare, {960, 540}, 500, 4000), Vector2::zero);
  EXPECT_EQ(sensor->GetDepthCameraSpaceTable(nullptr), nullptr);
}

TEST_F(DummyMappingTest, ColorToDepthFindsTheDepthPixelThatMapsThere) {
  data->depthImage.assign(static_cast<size_t>(640) * 576, 1500);  // a wall at 1.5 m
  // Each point is mapped forward to a color pixel, and the search then has to lead back to it. The
  // limits of 1000 to 2000 mm enclose the wall at 1500.
  for (const Vector2 d : {Vector2(320, 300), Vector2(80, 90), Vector2(560, 500)}) {
    SCOPED_TRACE(d.ToString());
    const Vector2 c = KinectInterop::MapDepthPointToColorCoords(data.get(), d, 1500);
    // Zero is the failure value of the forward mapping. Searching from it would test nothing.
    ASSERT_NE(c, Vector2::zero);
    const Vector2 found = KinectInterop::MapColorPointToDepthCoords(data.get(), c, 1000, 2000);
    // The search works on depth pixels while c is fractional, so a result up to one pixel away is
    // accepted.
    EXPECT_NEAR(found.x, d.x, 1.0f);
    EXPECT_NEAR(found.y, d.y, 1.0f);
  }
  // Equal limits: nothing is searched, although every depth pixel would be a hit.
  EXPECT_EQ(KinectInterop::MapColorPointToDepthCoords(data.get(), {960, 540}, 1600, 1600), Vector2::zero);
  // A wall beyond the searched range is not found; non-positive limits take the sensor's range.
  EXPECT_EQ(KinectInterop::MapColorPointToDepthCoords(data.get(), {960, 540}, 500, 1400), Vector2::zero);
  // The sensor's range is in metres, unlike the millimetre limits of the call. With 0, 0 a maximum
  // of 1.4 m leaves the 1.5 m wall out, and 3.0 m takes it in again.
  sensor->maxDistance = 1.4f;
  EXPECT_EQ(KinectInterop::MapColorPointToDepthCoords(data.get(), {960, 540}, 0, 0), Vector2::zero);
  sensor->maxDistance = 3.0f;
  EXPECT_NE(KinectInterop::MapColorPointToDepthCoords(data.get(), {960, 540}, 0, 0), Vector2::zero);
}

TEST_F(DummyMappingTest, BaseCameraModelMapsNothing) {
  auto* scripted = engine.CreateObject("Scripted")->AddComponent<ScriptedBodyInterface>();
  // The record keeps the dummy's valid intrinsics, so the zeros below come from the sensor
  // interface and not from missing input.
  data->sensorInterface = scripted;
  EXPECT_EQ(KinectInterop::MapDepthPointToColorCoords(data.get(), {320, 300}, 1500), Vector2::zero);
  EXPECT_EQ(KinectInterop::MapDepthPointToSpaceCoords(data.get(), {320, 300}, 1500), Vector3::zero);
}

TEST_F(DummyMappingTest, DepthSpaceTableIsComputedSavedAndLoaded) {
  const std::string path = KinectInterop::GetSpaceTablePath(KinectInterop::DepthSensorPlatform::DummyK4A, "DummyK4A",
                                                           false, 640, 576);
  EXPECT_EQ(path, (dataDir / "ST-DummyK4A-DummyK4A-depth-640-576.bin").string());
  auto table = sensor->GetDepthCameraSpaceTable(data.get());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->size(), 640u * 576u);
  // First, last and an inner pixel. The table is row by row: (639, 575) is element 575 * 640 + 639
  // = 368639, the last of 368640.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 575}, std::pair{320, 200}}) {
    // An entry is the space point at 1000 mm, so its z is 1 and multiplying it by a depth in
    // metres gives the point at that depth.
    const Vector3 expected = sensor->MapDepthPointToSpaceCoords(data.get(), Vector2(x, y), 1000);
    EXPECT_EQ((*table)[static_cast<size_t>(y) * 640 + x], expected);
    EXPECT_FLOAT_EQ(expected.z, 1.0f);
  }
  ASSERT_TRUE(fs::exists(path));
  // The file is bare records of three 4-byte floats without a header, 4423680 bytes here.
  EXPECT_EQ(fs::file_size(path), 640u * 576u * 12u);
  EXPECT_EQ(sensor->GetDepthCameraSpaceTable(data.get()), table);  // cached

  // A fresh sensor reads the file rather than computing: mark one record in it.
  {
    // Opening with in and out keeps the existing contents, where out alone would truncate the
    // file. The write at offset 0 replaces just the first record.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const float marker[3] = {7.0f, 8.0f, 9.0f};
    f.write(reinterpret_cast<const char*>(marker), sizeof marker);
  }
  auto* other = engine.CreateObject("Other")->AddComponent<DummyK4AInterface>();
  auto otherData = other->OpenSensor(nullptr, FrameSource::TypeAll, false, false);
  auto loaded = other->GetDepthCameraSpaceTable(otherData.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ((*loaded)[0], Vector3(7.0f, 8.0f, 9.0f));
  // The second record is untouched, so the rest of the file is read at the right offsets too.
  EXPECT_EQ((*loaded)[1], (*table)[1]);
}

TEST_F(DummyMappingTest, SpaceTableCacheOfTheWrongSizeIsRecomputed) {
  const std::string path = KinectInterop::GetSpaceTablePath(KinectInterop::DepthSensorPlatform::DummyK4A, "DummyK4A",
                                                           false, 640, 576);
  {
    std::ofstream f(path, std::ios::binary);
    // 300 floats make 1200 bytes, far from the 4423680 a table of this size takes.
    const std::vector<float> junk(3 * 100, 5.0f);
    f.write(reinterpret_cast<const char*>(junk.data()), static_cast<std::streamsize>(junk.size() * 4));
  }
  auto table = sensor->GetDepthCameraSpaceTable(data.get());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->size(), 640u * 576u);
  EXPECT_EQ((*table)[0], sensor->MapDepthPointToSpaceCoords(data.get(), Vector2(0, 0), 1000));
  // The recomputed table also replaces the bad file, so the next load finds a full one.
  EXPECT_EQ(fs::file_size(path), 640u * 576u * 12u);
  // The cache follows the image size: another depth size gives another table and file.
  data->depthImageWidth = 320;
  data->depthImageHeight = 288;
  auto smaller = sensor->GetDepthCameraSpaceTable(data.get());
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->size(), 320u * 288u);
  EXPECT_TRUE(fs::exists(dataDir / "ST-DummyK4A-DummyK4A-depth-320-288.bin"));
}

TEST_F(DummyMappingTest, NoSpaceTableWithoutPlatformOrId) {
  // The record passed in is valid, so the null result comes from the sensor that was never opened.
  auto* closed = engine.CreateObject("Closed")->AddComponent<DummyK4AInterface>();
  EXPECT_EQ(closed->GetColorCameraSpaceTable(data.get()), nullptr);  // never opened
  // 1 << 20 is 1048576 columns. With 1080 rows the table would need about 13.6 GB.
  data->colorImageWidth = 1 << 20;  // a size no camera has (e.g. from a peer)
  EXPECT_EQ(sensor->GetColorCameraSpaceTable(data.get()), nullptr);
  // Neither refused request may leave a file behind.
  EXPECT_TRUE(fs::is_empty(dataDir));
}

TEST(SpaceTableFiles, SensorIdsFromPeersStayInsideTheDataFolder) {
  KinectInterop::persistentDataPath = "/data/app";
  // Slashes, backslashes and colons become underscores. The dots stay, but without a separator
  // they are just part of one file name.
  EXPECT_EQ(KinectInterop::GetSpaceTablePath(KinectInterop::DepthSensorPlatform::NetSensor, "../../etc/x\\y:z", true,
                                             4, 2),
            "/data/app/ST-NetSensor-.._.._etc_x_y_z-color-4-2.bin");
  KinectInterop::persistentDataPath.clear();
  // A folder that does not exist makes saving return false instead of throwing.
  EXPECT_FALSE(KinectInterop::SaveSpaceTable("/nonexistent-folder/x.bin", {}));
}

TEST(K4ACameraModel, IntrinsicsRecordFromTheCalibration) {
  k4a::CameraCalibration cam;
  cam.resolutionWidth = 640;
  cam.resolutionHeight = 576;
  cam.intrinsics.model = k4a::LensModel::BrownConrady;
  cam.intrinsics.parameterCount = 15;
  // Each parameter holds its index plus one, so an expected value below tells its slot: codx = 11
  // comes from parameters[10].
  for (int i = 0; i < 15; ++i) cam.intrinsics.parameters[i] = static_cast<float>(i + 1);
  // The focal lengths replace the 3 and 4 of the sequence, since the field of view is worked out
  // from them.
  cam.intrinsics[k4a::kFx] = 505.0f;
  cam.intrinsics[k4a::kFy] = 505.0f;
  auto intr = K4ACameraModel::GetCameraIntrinsics(0, cam);
  EXPECT_EQ(intr->distType, KinectInterop::DistortionType::BrownConrady);
  EXPECT_EQ(intr->ppx, 1.0f);
  EXPECT_EQ(intr->ppy, 2.0f);
  EXPECT_EQ(intr->distCoeffs, (std::vector<float>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(intr->codx, 11.0f);
  EXPECT_EQ(intr->cody, 12.0f);
  // The tangential pair is stored with p2 before p1, which is easy to swap.
  EXPECT_EQ(intr->p2, 13.0f);
  EXPECT_EQ(intr->p1, 14.0f);
  EXPECT_EQ(intr->maxRadius, 15.0f);
  // Twice the angle of half the image size over the focal length: 320 / 505 gives about 64.7
  // degrees across, and 288 / 505 about 59.4 down.
  EXPECT_NEAR(intr->hFOV, 2.0 * std::atan2(320.0, 505.0) * 180.0 / M_PI, 1e-3);
  EXPECT_NEAR(intr->vFOV, 2.0 * std::atan2(288.0, 505.0) * 180.0 / M_PI, 1e-3);
  cam.intrinsics.model = k4a::LensModel::Rational6KT;
  EXPECT_EQ(K4ACameraModel::GetCameraIntrinsics(1, cam)->distType, KinectInterop::DistortionType::Rational6KT);
  cam.intrinsics.parameterCount = 14;
  // Caught by hand because the message is checked as well as the type.
  try {
    K4ACameraModel::GetCameraIntrinsics(0, cam);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Intrinsics length is less than expected: 14");
  }
}

TEST(K4ACameraModel, DummyFieldOfViewMatchesItsCalibration) {
  // The dummy's stored hFOV/vFOV are what the estimate gives for its sizes and focal lengths.
  Engine engine;
  auto* sensor = engine.CreateObject("S")->AddComponent<DummyK4AInterface>();
  auto data = sensor->OpenSensor(nullptr, FrameSource::TypeAll, false, false);
  // The list holds copies, so EstimateFOV overwrites those and not the sensor's record.
  for (auto intr : {*data->depthCamIntr, *data->colorCamIntr}) {
    const float h = intr.hFOV, v = intr.vFOV;
    DepthSensorBase::EstimateFOV(intr);
    EXPECT_NEAR(intr.hFOV, h, 0.01f);
    EXPECT_NEAR(intr.vFOV, v, 0.01f);
  }
}

}  // namespace
}  // namespace orvane
