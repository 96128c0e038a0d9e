// orvane stream: a server over a scripted or dummy sensor, watched and asked on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "BodyLines.h"
#include "cli_run.h"
#include "kinect/BodyData.h"
#include "kinect/KinectInterop.h"
#include "kinect/net/TcpNetClient.h"
#include "platform/net/PortRun.h"
#include "platform/net/Sockets.h"

namespace orvane {
namespace {

using namespace KinectInterop;
using clitest::Line;
using clitest::RunCli;


// "added ID slot S" / "removed ID slot S" of the printed events, without their times.
std::vector<std::string> Events(const std::string& out) {
  // The lists this returns are compared between two runs, so the leading time is read and dropped.
  std::vector<std::string> events;
  std::istringstream in(out);
  std::string time, what, rest;
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    if (l >> time >> what && (what == "added" || what == "removed")) {
      // The rest of the line keeps its leading space, so "added" joined with " 1 slot 0" gives
      // "added 1 slot 0".
      std::getline(l, rest);
      events.push_back(what + rest);
    }
  }
  return events;
}

// The future comes from std::async, so its destructor waits for the run to end. A test that stops
// early at an ASSERT therefore still waits until the server's --seconds have passed.
struct Served {
  std::future<clitest::CliResult> result;
  int port = 0;  // 0 when the server did not come up
  std::string Port() const { return std::to_string(port); }
};

class StreamCliTest : public clitest::DataDirTest {
 protected:
  StreamCliTest() : DataDirTest("stream") {}
  // Runs `orvane stream serve ARGS` in the background on a free range of loopback ports and
  // waits until it listens.
  Served Serve(const std::string& args) {
    // A counter in the name gives each server of a test its own file, so a second Serve cannot
    // read the port of the first.
    const auto portFile = dir / ("port-" + std::to_string(++servers));
    Served s;
    // The async policy starts the command at once on its own thread; a deferred one would not run
    // before get(). The lambda copies args and portFile because it outlives this call.
    s.result = std::async(std::launch::async, [args, portFile] {
      return RunCli("stream serve " + args + " --listen 127.0.0.1 --port 0 --port-file '" + portFile.string() + "'");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait on the future is both the 10 ms pause between looks at the file and the way out
    // when the server exits early. Without it a refused start would cost the full 30 s.
    while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < deadline &&
           s.result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    if (std::filesystem::exists(portFile)) s.port = std::stoi(clitest::ReadWholeFile(portFile));
    return s;
  }
  int servers = 0;
};

TEST_F(StreamCliTest, ScriptedBodiesArriveAsTheSameUsers) {
  const auto path = dir / "lines.txt";
  {
    // The inner block closes the file, so all lines are on disk before the replay reads them.
    std::ofstream out(path);
    // A long first part: the watcher may connect up to 3 s late and still see the file's events.
    for (int k = 0; k < 60; ++k) out << Line({1}, 1000 + k) << "\n";
    // At 20 lines a second the parts last 3 s, 1 s and 1 s. The sets go from {1} to {1, 2} to {2},
    // which makes the three changes asked for below.
    for (int k = 0; k < 20; ++k) out << Line({1, 2}, 2000 + k) << "\n";
    for (int k = 0; k < 20; ++k) out << Line({2}, 3000 + k) << "\n";
  }
  const auto replay = RunCli("replay " + path.string() + " --fps 20");
  ASSERT_EQ(replay.exitCode, 0) << replay;
  const auto expected = Events(replay.out);
  ASSERT_GE(expected.size(), 3u) << replay;

  // The server's 9 s must outlast the 6 s watch, and the watch must outlast one 5 s pass of the
  // file.
  auto server = Serve("--device scripted:" + path.string() + " --fps 20 --seconds 9");
  // The message after << is evaluated only when the check fails. That matters because get() may be
  // called once, and the call below needs it.
  ASSERT_NE(server.port, 0) << server.result.get();
  const auto watch = RunCli("stream watch 127.0.0.1 --port " + server.Port() + " --seconds 6");
  const auto served = server.result.get();
  ASSERT_EQ(watch.exitCode, 0) << watch;
  ASSERT_EQ(served.exitCode, 0) << served;
  const auto got = Events(watch.out);
  // This has to be an ASSERT: the ranges below take begin() + 3, which needs three elements.
  ASSERT_GE(got.size(), 3u) << watch;
  // The file loops on the server: the first pass gives the replay's events.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            std::vector<std::string>(expected.begin(), expected.begin() + 3))
      << watch;
  EXPECT_NE(watch.out.find("received depth 0 color 0 body "), std::string::npos) << watch;
  // The server takes six ports in a row from the one in the port file; for 40000 the line reads
  // 40000-40005.
  EXPECT_NE(served.out.find("NetServer listens on 127.0.0.1:" + server.Port() + "-" + std::to_string(server.port + 5)),
            std::string::npos)
      << served;
  // The counters are progress: on stderr, stdout holds the listening line only.
  EXPECT_NE(served.err.find("BodyDataServer clients 1"), std::string::npos) << served;
  EXPECT_EQ(served.out.find("clients"), std::string::npos) << served;
}

TEST_F(StreamCliTest, SimulatedVisitorArrivesThroughTheStream) {
  auto server = Serve("--device simulated --seconds 9");
  ASSERT_NE(server.port, 0) << server.result.get();
  const auto watch = RunCli("stream watch 127.0.0.1 --port " + server.Port() + " --seconds 6");
  const auto served = server.result.get();
  ASSERT_EQ(watch.exitCode, 0) << watch;
  ASSERT_EQ(served.exitCode, 0) << served;
  const auto got = Events(watch.out);
  ASSERT_FALSE(got.empty()) << watch;
  EXPECT_EQ(got[0], "added 1 slot 0") << watch;
  // The text holds the count 0 and the space after it, so not finding it means that a count other
  // than 0 was printed.
  EXPECT_EQ(watch.out.find("received depth 0 "), std::string::npos) << watch;  // depth frames came too
  EXPECT_EQ(watch.out.find(" color 0 "), std::string::npos) << watch;  // and the simulated colour camera's

  const auto bad = RunCli("stream serve --device nosuch --port 0 --listen 127.0.0.1 --seconds 1");
  EXPECT_EQ(bad.exitCode, 2) << bad;
}

TEST_F(StreamCliTest, ServerAnswersControlRequestsToEveryClient) {
  auto server = Serve("--device dummy --discovery --seconds 6");
  ASSERT_NE(server.port, 0) << server.result.get();
  struct Got {
    std::mutex lock;
    std::vector<NetMessageData> messages;
  };
  // The handlers keep plain pointers to these two, so they are declared before the clients and are
  // destroyed after them.
  Got first, second;
  auto log = std::make_shared<NetLog>();
  TcpNetClient a(log, std::make_shared<NetDecompressor>()), b(log, std::make_shared<NetDecompressor>());
  for (auto [client, got] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    // The handler is set before the connection is made, so no early message is lost. Leaving out
    // Raw messages makes the size of the list equal to the number of replies.
    client->SetReceivedMessageHandler([got](NetConnData&, ReceivedMessageEventArgs& args) {
      if (args.message.encType == FrameEncodeType::Raw) return;  // keep-alives
      std::lock_guard g(got->lock);
      got->messages.push_back(args.message);
    });
    client->ConnectToServer("127.0.0.1", server.port, "control", nullptr);
  }
  // Polls up to 500 times with 10 ms pauses, about 5 s, until at least n replies are there. The
  // lock is released before each pause so that the handler can append meanwhile.
  const auto waitFor = [](Got& g, std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard l(g.lock);
        if (g.messages.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(waitFor(first, 0));
  // Requests go out over connections that exist, and b gets only the replies sent while it is
  // connected, so up to 2 s are given for both to become active.
  for (int i = 0; i < 200 && !(a.IsActive() && b.IsActive()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A request is a message whose body is one byte, the request number. Only client a sends, so
  // whatever b collects was caused by a.
  const auto request = [&](uint8_t type) {
    auto m = std::make_shared<NetMessageData>(NetMessageType::Control, FrameEncodeType::Raw, 0, 0, 1);
    m->SetData(std::vector<uint8_t>{type});
    a.SendMessageToAllConnections(m);
  };
  request(9);  // invalid: logged, no answer
  request(0);
  // Each reply is awaited before the next request, which fixes the order: m[0] answers request 0,
  // m[1] request 3 and m[2] request 4. An answer to the invalid 9 would shift them all.
  ASSERT_TRUE(waitFor(first, 1));
  request(3);
  ASSERT_TRUE(waitFor(first, 2));
  request(4);
  ASSERT_TRUE(waitFor(first, 3));
  ASSERT_TRUE(waitFor(second, 3));  // the other client gets the replies too
  {
    std::lock_guard l(first.lock);
    const auto& m = first.messages;
    EXPECT_EQ(m[0].encType, FrameEncodeType::SensorDataJson);
    const auto json = nlohmann::json::parse(m[0].frameData->begin(), m[0].frameData->end());
    EXPECT_EQ(json.at("depthImageWidth"), 640);
    EXPECT_EQ(json.at("sensorId"), "DummyK4A");
    EXPECT_EQ(json.at("sensorPosition").at("x"), 0.0);
    EXPECT_EQ(m[1].encType, FrameEncodeType::DSTraw);
    // Twelve bytes for each pixel: 640 x 576 x 12 = 4423680 here, and 1920 x 1080 x 12 = 24883200
    // for the colour table below.
    EXPECT_EQ(m[1].frameData->size(), 640u * 576u * 12u);
    EXPECT_EQ(m[2].encType, FrameEncodeType::CSTraw);
    EXPECT_EQ(m[2].frameWidth, 1920);
    EXPECT_EQ(m[2].frameData->size(), 1920u * 1080u * 12u);
  }
  // This must run within the server's 6 s, so it comes before the wait for its result. The whole
  // output is compared, so a second answer line would fail the test.
  const auto discover = RunCli("stream discover --target 127.0.0.1 --port " + server.Port());
  EXPECT_EQ(discover.exitCode, 0) << discover;
  EXPECT_EQ(discover.out, "KNS|127.0.0.1|" + server.Port() + "|104|DummyK4A\n") << discover;
  a.Close();
  b.Close();
  const auto served = server.result.get();
  EXPECT_EQ(served.exitCode, 0) << served;
  EXPECT_NE(served.err.find("Invalid control message: 9"), std::string::npos) << served;
}

TEST_F(StreamCliTest, DiscoverWithoutServerFailsAndUnknownDeviceIsAUsageError) {
  std::string error;
  // The socket stays bound until the end of the test, so no other program can take the port and
  // answer on it.
  const auto silent = net::UdpSocket::Bind("127.0.0.1", 0, false, &error);  // a port that never answers
  ASSERT_TRUE(silent) << error;
  const auto discover = RunCli("stream discover --target 127.0.0.1 --port " + std::to_string(silent->Port()));
  EXPECT_EQ(discover.exitCode, 1) << discover;
  const auto bad = RunCli("stream serve --device camera --seconds 1");
  EXPECT_EQ(bad.exitCode, 2) << bad;
}

// Failures that used to exit 0: a watcher without a server, and a server one of whose ports is
// taken; each says what is wrong.
TEST_F(StreamCliTest, NoServerOrATakenPortFails) {
  // The watcher is tried first, while nothing listens on these ports; the listener further down
  // then takes one of them.
  const int run = net::PickPortRun("127.0.0.1", 10);
  ASSERT_NE(run, 0);
  const auto watch = RunCli("stream watch 127.0.0.1 --port " + std::to_string(run) + " --seconds 1");
  EXPECT_EQ(watch.exitCode, 1) << watch;
  EXPECT_NE(watch.err.find("error: no stream server answered at 127.0.0.1:" + std::to_string(run)), std::string::npos)
      << watch;

  // Takes the third port of the run, so with 40000 the server finds 40002 in use. The listener has
  // to stay alive while the command runs.
  const auto taken = net::TcpListener::Listen("127.0.0.1", static_cast<uint16_t>(run + 2), nullptr);
  ASSERT_TRUE(taken);
  const auto serve = RunCli("stream serve --device dummy --listen 127.0.0.1 --port " + std::to_string(run) +
                            " --seconds 1");
  EXPECT_EQ(serve.exitCode, 1) << serve;
  EXPECT_NE(serve.err.find("cannot listen (DepthServer)"), std::string::npos) << serve;
  // One taken port is enough to keep the listening line from being printed at all.
  EXPECT_EQ(serve.out.find("NetServer listens on"), std::string::npos) << serve;
}

}  // namespace
}  // namespace orvane
