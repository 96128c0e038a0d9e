// Servers and clients of the stream on loopback, with well-behaved and hostile peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "kinect/net/TcpNetClient.h"
#include "kinect/net/TcpNetServer.h"
#include "kinect/net/UdpBroadcastServer.h"
#include "net_test_util.h"
#include "platform/net/PortRun.h"
#include "platform/net/Sockets.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::WaitUntil;

TcpNetServerSettings Loopback() {
  TcpNetServerSettings s;
  s.listenAddress = "127.0.0.1";
  return s;
}

// Collects what a server or client receives.
struct Inbox {
  // Guards messages, which the handler fills from a network thread while the test polls Count.
  std::mutex lock;
  std::vector<NetMessageData> messages;
  // The handler holds a plain pointer to this Inbox, so the Inbox must stay in place as long as
  // messages can arrive.
  ReceivedMessageHandler Handler() {
    return [this](NetConnData&, ReceivedMessageEventArgs& a) {
      std::lock_guard g(lock);
      // Stores a copy, which stays valid after the callback returns.
      messages.push_back(a.message);
    };
  }
  std::size_t Count() {
    std::lock_guard g(lock);
    return messages.size();
  }
};

// A small message with text as its payload. The time serves the tests as a label to tell which
// message arrived.
std::shared_ptr<NetMessageData> BodyText(uint64_t time, std::string text) {
  auto m = std::make_shared<NetMessageData>(NetMessageType::BodyData, FrameEncodeType::K4b, 0, 0, time);
  m->SetData(Bytes(text.begin(), text.end()));
  return m;
}

// The bytes of a message as they go over the socket. value() throws if the message cannot be
// wrapped, so a test cannot go on with an empty buffer.
Bytes Wire(const NetMessageData& m) { return m.WrapMessage().value(); }

// A bare socket without the client class, so a test can send any bytes at any pace. The result is
// null when no connection is made within two seconds.
std::unique_ptr<net::TcpStream> RawPeer(int port) {
  return net::TcpStream::Connect("127.0.0.1", static_cast<uint16_t>(port), net::Millis(2000), nullptr);
}

// True when the server closes the raw peer's connection.
bool ClosedByServer(net::TcpStream& peer) {
  // Whatever arrives is read and thrown away. With 200 reads of at most 10 ms each, the helper
  // gives up after about two seconds.
  uint8_t b[64];
  for (int i = 0; i < 200; ++i) {
    std::size_t n = 0;
    const auto r = peer.Read(b, sizeof b, net::Millis(10), n, nullptr);
    // An error counts as closed too: a socket closed with unread data can reach the peer as a
    // reset instead of an orderly end.
    if (r == net::TcpStream::ReadResult::Closed || r == net::TcpStream::ReadResult::Error) return true;
  }
  return false;
}

TEST(Transport, ClientAndServerExchangeCompressedMessages) {
  auto log = std::make_shared<NetLog>();
  // Port 0 lets the system choose a free port, which Port() then reports, so parallel runs do not
  // collide.
  TcpNetServer server(0, "DepthServer", log, Loopback());
  ASSERT_TRUE(server.IsServerRunning());
  Inbox atServer, atClient;
  server.SetReceivedMessageHandler(atServer.Handler());

  TcpNetClient client(log, std::make_shared<NetDecompressor>());
  client.SetReceivedMessageHandler(atClient.Handler());
  // The last argument is sent once the connection stands; the server must get it without a further
  // send call.
  client.ConnectToServer("127.0.0.1", server.Port(), "depth", BodyText(7, "hello"));
  ASSERT_TRUE(WaitUntil([&] { return atServer.Count() == 1 && server.GetConnCount() == 1; }));
  EXPECT_EQ(atServer.messages[0].timestamp, 7u);

  // A full-size frame: 640 * 576 values of 16 bits are 737,280 bytes, well beyond what a single
  // socket read can be counted on to return.
  auto depth = std::make_shared<NetMessageData>(NetMessageType::Depth, FrameEncodeType::Raw, 640, 576, 99);
  std::vector<uint16_t> values(640 * 576, 1500);
  depth->SetData(values.data(), values.size());
  // With a compressor set, the frame travels compressed. The client's decompressor undoes this
  // before the handler runs, so the message arrives with the encoding Raw again.
  depth->SetCompressor(std::make_shared<NetCompressor>());
  server.SendMessageToAllConnections(depth);
  ASSERT_TRUE(WaitUntil([&] { return atClient.Count() == 1; }));
  const NetMessageData& got = atClient.messages[0];
  EXPECT_EQ(got.encType, FrameEncodeType::Raw);
  EXPECT_EQ(got.frameData, depth->frameData);
  EXPECT_EQ(depth->encType, FrameEncodeType::Raw);  // the shared message is not changed

  client.Close();
  EXPECT_TRUE(WaitUntil([&] { return server.GetConnCount() == 0; }));
  server.Close();
}

TEST(Transport, ServerSurvivesHostilePeers) {
  auto log = std::make_shared<NetLog>();
  TcpNetServerSettings settings = Loopback();
  // Otherwise the quitter below would push out the long-lived peer, as both come from the same
  // address.
  settings.replaceConnectionsFromSameAddress = false;
  settings.maxMessageLength = 1 << 20;
  TcpNetServer server(0, "ControlServer", log, settings);
  Inbox inbox;
  server.SetReceivedMessageHandler(inbox.Handler());

  // Lengths below 14, negative and above the cap close the connection.
  for (int32_t len : {0, 13, -5, (1 << 20) + 1, INT32_MAX}) {
    auto peer = RawPeer(server.Port());
    ASSERT_TRUE(peer);
    // The length goes out low byte first, so 13 becomes 0d 00 00 00 and -5 becomes fb ff ff ff.
    // The unsigned copy keeps the shifts free of sign extension.
    const uint32_t u = static_cast<uint32_t>(len);
    const Bytes head = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24), 1, 1};
    ASSERT_TRUE(peer->WriteAll(head.data(), head.size(), nullptr));
    EXPECT_TRUE(ClosedByServer(*peer)) << len;
  }

  // A message that breaks a rule is dropped; the connection goes on.
  auto peer = RawPeer(server.Port());
  // A raw 4 by 4 depth frame needs 4 * 4 * 2 = 32 bytes, but this one carries 5. Its length field
  // is still right, so the server can find where the next message starts.
  NetMessageData badDepth(NetMessageType::Depth, FrameEncodeType::Raw, 4, 4, 1);
  badDepth.SetData(Bytes(5));
  Bytes stream = Wire(badDepth);
  const Bytes good = Wire(*BodyText(2, "ok"));
  stream.insert(stream.end(), good.begin(), good.end());
  // A slow peer: one byte at a time.
  for (uint8_t b : stream) ASSERT_TRUE(peer->WriteAll(&b, 1, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 1; }));
  // The first stored message is the one with time 2, so the bad frame with time 1 never reached
  // the handler.
  EXPECT_EQ(inbox.messages[0].timestamp, 2u);

  // A peer that closes in the middle of a message.
  auto quitter = RawPeer(server.Port());
  // The quitter must be counted first. Otherwise the later wait for one connection could succeed
  // before the server had even accepted it.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnCount() == 2; }));
  ASSERT_TRUE(quitter->WriteAll(good.data(), good.size() / 2, nullptr));
  quitter.reset();
  EXPECT_TRUE(WaitUntil([&] { return server.GetConnCount() == 1; }));
  // The half message was not handed on.
  EXPECT_EQ(inbox.Count(), 1u);

  // Still serving.
  ASSERT_TRUE(peer->WriteAll(good.data(), good.size(), nullptr));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count() == 2; }));
  server.Close();
  // No wait here: the connections must be gone by the time Close returns.
  EXPECT_EQ(server.GetConnCount(), 0);
}

// The roles are turned round: a bare listener plays the server and writes its own bytes to a real
// client, whose message length is capped at 1 << 20.
TEST(Transport, ClientSurvivesHostileServer) {
  auto listener = net::TcpListener::Listen("127.0.0.1", 0, nullptr);
  ASSERT_TRUE(listener);
  auto log = std::make_shared<NetLog>();
  TcpNetClient client(log, std::make_shared<NetDecompressor>(), 1 << 20);
  Inbox inbox;
  client.SetReceivedMessageHandler(inbox.Handler());
  client.ConnectToServer("127.0.0.1", listener->Port(), "depth", nullptr);
  std::unique_ptr<net::TcpStream> server;
  // Accepts in steps of 10 ms until the client has connected. The assignment inside the condition
  // keeps the stream for the rest of the test.
  ASSERT_TRUE(WaitUntil([&] { return (server = listener->Accept(net::Millis(10), nullptr)) != nullptr; }));

  // A compressed depth frame whose prefix claims 64 MiB, then a good message, then a huge length.
  NetMessageData liar(NetMessageType::Depth, FrameEncodeType::Compressed, 4, 4, 1);
  // The message itself is framed correctly, and only its compressed content lies. The client can
  // therefore drop it and read on at the next message.
  liar.SetData(Bytes{1, 0, 0, 0, 4, 0x1f, 0, 1, 0, 0});
  Bytes stream = Wire(liar);
  const Bytes good = Wire(*BodyText(3, "fine"));
  stream.insert(stream.end(), good.begin(), good.end());
  // Read low byte first this is 0x7fffffff, the largest positive 32-bit length and far above the
  // client's cap.
  const Bytes huge = {0xff, 0xff, 0xff, 0x7f};
  stream.insert(stream.end(), huge.begin(), huge.end());
  ASSERT_TRUE(server->WriteAll(stream.data(), stream.size(), nullptr));
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 1; }));
  EXPECT_EQ(inbox.messages[0].timestamp, 3u);
  // After such a length the start of the next message cannot be found, so the client gives up the
  // connection.
  EXPECT_TRUE(WaitUntil([&] { return client.GetConnCount() == 0; }));
  // Despite its name the helper works for either end: here it watches the accepted stream and
  // reports that the client has closed.
  EXPECT_TRUE(ClosedByServer(*server));
  client.Close();
}

// Linux lists each thread of the process as one entry in this directory, so counting the entries
// counts the threads.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The four bytes that open a message, low byte first, with nothing after them.
Bytes LengthField(uint32_t len) {
  return {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len >> 16),
          static_cast<uint8_t>(len >> 24)};
}

// Connections are bounded per address and per server, idle ones cost no thread, and a server
// port takes nothing longer than a control message.
TEST(Transport, ServerBoundsConnectionsAndTakesOnlyControlMessages) {
  auto log = std::make_shared<NetLog>();
  TcpNetServerSettings settings = Loopback();
  settings.replaceConnectionsFromSameAddress = false;
  settings.maxConnectionsPerAddress = 3;
  TcpNetServer perAddress(0, "ControlServer", log, settings);
  // A per-address limit of 100 is out of reach here, so on the second server only the total of 4
  // can refuse a peer.
  settings.maxConnectionsPerAddress = 100;
  settings.maxConnections = 4;
  TcpNetServer perServer(0, "DepthServer", log, settings);
  // Counted once both servers run, so that their own threads belong to the baseline.
  const int threadsBefore = ThreadCount();

  for (auto* server : {&perAddress, &perServer}) {
    const int bound = server == &perAddress ? 3 : 4;
    std::vector<std::unique_ptr<net::TcpStream>> peers;
    // Two more peers than allowed: 5 for the first server, 6 for the second. Their connects still
    // succeed, because the system completes the handshake before the server decides to refuse.
    for (int i = 0; i < bound + 2; ++i) {
      peers.push_back(RawPeer(server->Port()));
      ASSERT_TRUE(peers.back());
    }
    EXPECT_TRUE(WaitUntil([&] { return server->RefusedCount() == 2; })) << server->Name();
    EXPECT_EQ(server->GetConnCount(), bound) << server->Name();
    EXPECT_TRUE(ClosedByServer(*peers.back())) << server->Name();
    EXPECT_EQ(ThreadCount(), threadsBefore) << server->Name();  // no thread per connection
    // A freed place is taken again.
    peers.front().reset();
    // The server must notice the departure before the next peer comes, or that peer would be
    // refused as one too many.
    ASSERT_TRUE(WaitUntil([&] { return server->GetConnCount() == bound - 1; }));
    peers.push_back(RawPeer(server->Port()));
    EXPECT_TRUE(WaitUntil([&] { return server->GetConnCount() == bound; })) << server->Name();
  }
  const std::string text = log->Take();
  EXPECT_NE(text.find("ControlServer refused client 127.0.0.1: too many connections from this address"),
            std::string::npos);
  EXPECT_NE(text.find("DepthServer refused client 127.0.0.1: too many connections"), std::string::npos);

  // Longer than a control message: the connection is closed before any of it is stored.
  TcpNetServer control(0, "ControlServer", log, Loopback());
  Inbox inbox;
  control.SetReceivedMessageHandler(inbox.Handler());
  auto peer = RawPeer(control.Port());
  ASSERT_TRUE(peer);
  // One above the limit, and only the length field is sent, so the server has to decide from these
  // four bytes alone.
  const Bytes big = LengthField(static_cast<uint32_t>(kMaxClientMessageLength) + 1);
  ASSERT_TRUE(peer->WriteAll(big.data(), big.size(), nullptr));
  EXPECT_TRUE(ClosedByServer(*peer));
  auto polite = RawPeer(control.Port());
  // The length counts 14 bytes besides the payload, so this request is exactly
  // kMaxClientMessageLength long: the limit itself is still accepted.
  const Bytes request = Wire(*BodyText(5, std::string(kMaxClientMessageLength - 14, 'x')));
  ASSERT_TRUE(polite->WriteAll(request.data(), request.size(), nullptr));
  EXPECT_TRUE(WaitUntil([&] { return inbox.Count() == 1; }));
}

// One message queued on several connections is wrapped and compressed once and reaches them all.
TEST(Transport, OneMessageToManyClientsIsWrappedOnce) {
  auto log = std::make_shared<NetLog>();
  TcpNetServerSettings settings = Loopback();
  // All three clients share one address and would otherwise replace each other.
  settings.replaceConnectionsFromSameAddress = false;
  TcpNetServer server(0, "DepthServer", log, settings);
  Inbox inbox;
  std::vector<std::unique_ptr<TcpNetClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TcpNetClient>(log, std::make_shared<NetDecompressor>()));
    clients.back()->SetReceivedMessageHandler(inbox.Handler());
    clients.back()->ConnectToServer("127.0.0.1", server.Port(), "depth", nullptr);
  }
  // A message goes only to connections that exist when it is sent, so all three must be in place
  // first.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnCount() == 3; }));
  auto depth = std::make_shared<NetMessageData>(NetMessageType::Depth, FrameEncodeType::Raw, 64, 48, 9);
  std::vector<uint16_t> values(64 * 48, 1200);
  depth->SetData(values.data(), values.size());
  depth->SetCompressor(std::make_shared<NetCompressor>());
  server.SendMessageToAllConnections(depth);
  // The clients share one inbox, so three messages mean one for each of them.
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 3; }));
  for (const auto& m : inbox.messages) EXPECT_EQ(m.frameData, depth->frameData);
  // The queued record wraps on first use and hands the same bytes to every later caller.
  NetOutMessage out(depth);
  // Compares the pointers, not the contents: the second call must return the very same buffer.
  EXPECT_EQ(out.Bytes().get(), out.Bytes().get());
  EXPECT_EQ(*out.Bytes(), depth->WrapMessage().value());
  // A message kept for sending again holds its wire bytes, not its payload.
  const auto kept = NetOutMessage::Wrapped(*depth);
  // The payload is gone from the kept message, while its header, including the time, stays
  // readable.
  EXPECT_FALSE(kept->message->frameData);
  EXPECT_EQ(kept->message->timestamp, 9u);
  EXPECT_EQ(*kept->Bytes(), depth->WrapMessage().value());
  for (auto& c : clients) c->Close();
  server.Close();
}

// Works on a bare NetConnData without a socket, so nothing drains the queue between the calls. The
// third message is refused and lost, not put in place of an older one. Taking out message 1 makes
// room for 4, and the order stays 1, 2, 4.
TEST(Transport, AtMostTwoMessagesWaitPerConnection) {
  NetConnData conn;
  EXPECT_TRUE(conn.Enqueue(BodyText(1, "a")));
  EXPECT_TRUE(conn.Enqueue(BodyText(2, "b")));
  EXPECT_FALSE(conn.Enqueue(BodyText(3, "c")));
  EXPECT_EQ(conn.Dequeue()->message->timestamp, 1u);
  EXPECT_TRUE(conn.Enqueue(BodyText(4, "d")));
  EXPECT_EQ(conn.Dequeue()->message->timestamp, 2u);
  EXPECT_EQ(conn.Dequeue()->message->timestamp, 4u);
}

TEST(Transport, NewConnectionFromSameAddressReplacesOld) {
  auto log = std::make_shared<NetLog>();
  TcpNetServer server(0, "ColorServer", log, Loopback());
  auto first = RawPeer(server.Port());
  // The first peer must be registered before the second connects, or it would not be certain which
  // one is the older.
  ASSERT_TRUE(WaitUntil([&] { return server.GetConnCount() == 1; }));
  auto second = RawPeer(server.Port());
  EXPECT_TRUE(ClosedByServer(*first));
  // The one connection left is the second peer's.
  EXPECT_TRUE(WaitUntil([&] { return server.GetConnCount() == 1; }));
  EXPECT_NE(log->Take().find("ColorServer closing connection to client 127.0.0.1"), std::string::npos);
  server.Close();
}

// Signals to a thread blocked in a socket wait (without SA_RESTART) do not end the wait.
TEST(Sockets, WaitsGoOnAfterASignal) {
  // Zeroed flags leave SA_RESTART out, so a signal makes a blocked system call return with EINTR
  // instead of resuming by itself.
  struct sigaction action {};
  struct sigaction old {};
  // The handler does nothing but must exist, since the default action of SIGUSR1 ends the process.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  std::string error;
  auto listener = net::TcpListener::Listen("127.0.0.1", 0, &error);
  ASSERT_TRUE(listener) << error;

  std::atomic<bool> waiting{false};
  std::unique_ptr<net::TcpStream> accepted;
  std::string acceptError;
  std::thread acceptor([&] {
    // Set just before the blocking call, so signals start only once the thread is running and
    // about to wait.
    waiting = true;
    accepted = listener->Accept(net::Millis(10000), &acceptError);
  });
  const auto interrupt = [](std::thread& t, std::atomic<bool>& flag) {
    while (!flag) std::this_thread::yield();
    // Five signals 10 ms apart take about 50 ms, a small part of the 10 seconds that the waits
    // allow.
    for (int i = 0; i < 5; ++i) {  // some land in the wait
      ::pthread_kill(t.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  interrupt(acceptor, waiting);
  // The connection is made only after the signals, so an Accept that gave up on the first of them
  // would leave accepted null.
  auto client = net::TcpStream::Connect("127.0.0.1", listener->Port(), net::Millis(5000), &error);
  ASSERT_TRUE(client) << error;
  // The join also makes it correct to read accepted and acceptError here without a lock.
  acceptor.join();
  ASSERT_TRUE(accepted) << acceptError;

  std::atomic<bool> reading{false};
  // Starts as Error, so the final check passes only if Read itself reports Data.
  net::TcpStream::ReadResult result = net::TcpStream::ReadResult::Error;
  uint8_t byte = 0;
  std::size_t got = 0;
  std::thread reader([&] {
    reading = true;
    result = accepted->Read(&byte, 1, net::Millis(10000), got, &acceptError);
  });
  interrupt(reader, reading);
  const uint8_t sent = 42;
  // As with the accept, the byte is sent after the signals, so Read has to outlast them to get it.
  ASSERT_TRUE(client->WriteAll(&sent, 1, &error)) << error;
  reader.join();
  EXPECT_EQ(result, net::TcpStream::ReadResult::Data) << acceptError;
  EXPECT_EQ(byte, 42);
  ::sigaction(SIGUSR1, &old, nullptr);
}

// Runs of ports lie outside the temporary range (which outgoing connections use) and are free.
TEST(Sockets, PortRunsLieOutsideTheTemporaryRange) {
  const auto [lo, hi] = net::EphemeralPortRange();
  ASSERT_LE(lo, hi);
  for (int i = 0; i < 5; ++i) {
    // Asks for ten ports in a row, base to base + 9; 0 would mean that no run was found.
    const int base = net::PickPortRun("127.0.0.1", 10);
    ASSERT_NE(base, 0);
    // The whole run must lie on one side of the range: its last port below lo, or its first above
    // hi.
    EXPECT_TRUE(base + 9 < lo || base > hi) << base;
    // Ports below 1024 normally need special rights to bind.
    EXPECT_GE(base, 1024);
    EXPECT_LE(base + 9, 65535);
    // Binds both ends of the run at the same time to show that they can really be listened on.
    TcpNetServer first(base, "ControlServer", std::make_shared<NetLog>(), Loopback());
    TcpNetServer last(base + 9, "TBodyIndex", std::make_shared<NetLog>(), Loopback());
    EXPECT_TRUE(first.IsServerRunning() && last.IsServerRunning()) << base;
  }
}

TEST(Discovery, AnswersTheKeyOnLoopbackOnly) {
  auto log = std::make_shared<NetLog>();
  UdpBroadcastServer discovery(0, "DiscoveryServer", "KNS", "KNS|127.0.0.1|11000|4|dev", log, "127.0.0.1");
  ASSERT_TRUE(discovery.IsServerRunning());
  EXPECT_EQ(RequestDiscovery("127.0.0.1", discovery.Port(), "KNS", 2000, nullptr), "KNS|127.0.0.1|11000|4|dev");
  // A wrong key gets no answer, so this call runs to its time-out, kept at 300 ms to hold the test
  // short. The result is then an empty string.
  EXPECT_EQ(RequestDiscovery("127.0.0.1", discovery.Port(), "HELLO\n", 300, nullptr), "");
  discovery.Close();
  const std::string text = log->Take();
  EXPECT_NE(text.find("DiscoveryServer received broadcast request from 127.0.0.1"), std::string::npos);
  // The newline of the request appears as a question mark, so a request cannot break up the lines
  // of the log.
  EXPECT_NE(text.find("DiscoveryServer received false request 'HELLO?' from 127.0.0.1:"), std::string::npos);
}

// A listener whose accept queue is full drops further handshakes: the connect gives up at its
// time-out instead of waiting out the kernel's retries.
TEST(Sockets, ConnectToAFullAcceptQueueEndsAtTheTimeOut) {
  // Plain socket calls are used because the test needs to set the backlog itself and never accept.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The port was left at 0 for bind, so the system chose one; this call writes it back into the
  // address.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
  ASSERT_EQ(::listen(fd, 0), 0);  // room for one connection, never accepted
  const uint16_t port = ntohs(a.sin_port);
  std::string error;
  std::vector<std::unique_ptr<net::TcpStream>> held;
  // The first fills the queue; one more at most may still get in on a kernel that counts otherwise.
  for (int i = 0; i < 3 && error.empty(); ++i) {
    auto s = net::TcpStream::Connect("127.0.0.1", port, net::Millis(300), &error);
    // The streams are held open so that their places in the queue stay taken.
    if (s) held.push_back(std::move(s));
  }
  ::close(fd);
  // At least one connect succeeds although nobody accepts: the system completes the handshake for
  // a connection that still fits in the queue.
  EXPECT_GE(held.size(), 1u);
  EXPECT_EQ(error, "connection timed out");
}

}  // namespace
}  // namespace orvane
