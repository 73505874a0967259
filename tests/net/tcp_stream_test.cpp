#include "platform/tcp_stream.h"

#include "loopback_peer.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace duel {
namespace {

using test::LoopbackListener;
using test::PeerConnection;
using test::RefusingPort;
using test::wait_until;
using Status = TcpStream::Status;

bool wait_status(TcpStream& s, Status want) {
    return wait_until([&] { return s.status() == want; }, test::kEventWaitMs, s.fd());
}

// Connects a stream to the listener and returns the accepted peer side.
std::unique_ptr<PeerConnection> connect_pair(TcpStream& s, LoopbackListener& l,
                                             const std::string& host = "127.0.0.1") {
    EXPECT_TRUE(s.connect_to_host(host, l.port()));
    // A name is looked up while the stream is stepped; only then does the connect start.
    std::unique_ptr<PeerConnection> peer;
    EXPECT_TRUE(wait_until([&] {
        s.status();
        peer = l.accept(1);
        return peer != nullptr;
    }));
    EXPECT_TRUE(wait_status(s, Status::CONNECTED));
    return peer;
}

TEST(TcpStream, ConnectsByNameOrNumberAndExchangesBytes) {
    // "localhost" may resolve to ::1 first, which nobody listens on: the next address is tried.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        LoopbackListener listener;
        TcpStream s;
        s.set_no_delay(true);
        auto peer = connect_pair(s, listener, host);
        ASSERT_TRUE(peer);
        EXPECT_TRUE(s.no_delay_active());

        ASSERT_TRUE(s.write("hello\n"));
        EXPECT_EQ(peer->receive_exactly(6), "hello\n");

        ASSERT_TRUE(peer->send_all("abc"));
        ASSERT_TRUE(wait_until([&] { return s.available_bytes() == 3; }));
        EXPECT_EQ(s.read_available(), "abc");
        EXPECT_EQ(s.available_bytes(), 0u);
        EXPECT_EQ(s.read_available(), "");
        EXPECT_EQ(s.status(), Status::CONNECTED);
    }
}

TEST(TcpStream, RefusedOrImpossibleTargetsAreNotConnected) {
    RefusingPort refusing;
    TcpStream s;
    // A refused connect may still be under way right after the call; it then fails.
    s.connect_to_host("127.0.0.1", refusing.port());
    EXPECT_TRUE(wait_status(s, Status::NOT_CONNECTED));
    EXPECT_FALSE(s.write("lost"));
    EXPECT_EQ(s.read_available(), "");

    struct Case {
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"", 16969}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", 70000}}) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        LogCapture log;
        EXPECT_FALSE(s.connect_to_host(c.host, c.port));
        EXPECT_EQ(s.status(), Status::NOT_CONNECTED);
        EXPECT_EQ(log.count("TCP: cannot"), 1u);
    }

    // A name is looked up without blocking the caller: the failure shows in a later step.
    LogCapture log;
    s.connect_to_host("not a host name", 16969);
    EXPECT_TRUE(wait_status(s, Status::NOT_CONNECTED));
    EXPECT_EQ(log.count("TCP: cannot resolve not a host name:16969"), 1u);
    EXPECT_FALSE(s.write("lost"));
}

TEST(TcpStream, PeerClosingShowsAsNotConnectedAfterItsLastBytes) {
    LoopbackListener listener;
    TcpStream s;
    auto peer = connect_pair(s, listener);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->send_all("last words"));
    peer->close();

    // The bytes sent before the close are still there to read.
    ASSERT_TRUE(wait_until([&] { return s.available_bytes() == 10; }));
    EXPECT_EQ(s.status(), Status::CONNECTED);
    EXPECT_EQ(s.read_available(), "last words");
    EXPECT_TRUE(wait_status(s, Status::NOT_CONNECTED));
    EXPECT_FALSE(s.write("too late"));
}

TEST(TcpStream, ReadsPiecesAsTheyArrive) {
    LoopbackListener listener;
    TcpStream s;
    auto peer = connect_pair(s, listener);
    ASSERT_TRUE(peer);

    const std::string pieces[] = {"{\"api_han", "dler_name\":", "\"x\"}\n{\"y\""};
    std::string all;
    for (const auto& piece : pieces) {
        ASSERT_TRUE(peer->send_all(piece));
        std::string got;
        ASSERT_TRUE(wait_until([&] {
            got += s.read_available();
            return got.size() >= piece.size();
        }));
        EXPECT_EQ(got, piece);
        all += got;
    }
    EXPECT_EQ(all, pieces[0] + pieces[1] + pieces[2]);
}

TEST(TcpStream, ReadsAreBoundedAndTheRestWaits) {
    LoopbackListener listener;
    TcpStream s;
    auto peer = connect_pair(s, listener);
    ASSERT_TRUE(peer);
    int room = 1 << 20;  // so the whole batch waits in the socket
    ASSERT_EQ(::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
    // More than one internal chunk, so the bound applies across chunks too.
    std::string bytes(200000, 'a');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    ASSERT_TRUE(peer->send_all(bytes));
    ASSERT_TRUE(wait_until([&] { return s.available_bytes() == bytes.size(); }));
    EXPECT_EQ(s.read_available(5), bytes.substr(0, 5));
    EXPECT_EQ(s.read_available(70000), bytes.substr(5, 70000));
    EXPECT_EQ(s.available_bytes(), bytes.size() - 70005);
    EXPECT_EQ(s.read_available(0), "");
    EXPECT_EQ(s.read_available(), bytes.substr(70005));
}

TEST(TcpStream, WritesThatDoNotFitAreBufferedAndSentInOrder) {
    LoopbackListener listener;
    TcpStream s;
    auto peer = connect_pair(s, listener);
    ASSERT_TRUE(peer);
    peer->set_receive_buffer(65536);

    // Far more than the socket buffers hold while the peer reads nothing.
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    ASSERT_TRUE(s.write(big));
    EXPECT_GT(s.pending_output(), 0u);
    ASSERT_TRUE(s.write("tail\n"));  // queued behind the backlog, not ahead of it

    std::string expected = big + "tail\n";
    ASSERT_TRUE(wait_until([&] {
        s.status();  // flushes the backlog
        peer->pump();
        return peer->received().size() >= expected.size();
    }));
    EXPECT_EQ(s.pending_output(), 0u);
    EXPECT_TRUE(peer->received() == expected);
}

TEST(TcpStream, BytesWrittenRightAfterConnectArrive) {
    LoopbackListener listener;
    TcpStream s;
    ASSERT_TRUE(s.connect_to_host("127.0.0.1", listener.port()));
    ASSERT_TRUE(s.write("early\n"));  // possibly still connecting: queued until connected
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(wait_status(s, Status::CONNECTED));
    EXPECT_EQ(peer->receive_exactly(6), "early\n");
}

TEST(TcpStream, CloseEndsTheConnectionAndTheStreamCanConnectAgain) {
    LoopbackListener listener;
    TcpStream s;
    auto first = connect_pair(s, listener);
    ASSERT_TRUE(first);
    s.close();
    EXPECT_EQ(s.status(), Status::NOT_CONNECTED);
    EXPECT_EQ(s.fd(), -1);
    EXPECT_TRUE(first->wait_closed());

    auto second = connect_pair(s, listener);
    ASSERT_TRUE(second);
    ASSERT_TRUE(s.write("again"));
    EXPECT_EQ(second->receive_exactly(5), "again");
}

}  // namespace
}  // namespace duel
