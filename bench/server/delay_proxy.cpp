/*
 * Each accepted client gets its own connection to the target and two pipe threads, one per
 * direction, which share a last-speaker marker for counting round trips. Within a pipe, the
 * calling thread receives and timestamps chunks while an inner writer thread sends them when due,
 * so waiting never holds up reading. The accept loop adds sockets and threads to lists that only
 * the destructor empties, after it has stopped the loop.
 */
#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

namespace zelvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// One direction of a connection: a reader that stamps each chunk with the time it may leave,
// and a writer that sends it then. Chunks keep their order; throughput is not limited.
// `turn` is the connection's last speaker (0 nobody, 1 client, 2 server); `speaker` is this
// direction's; a client speaking after anyone else counts a round trip in `trips`.
void pipe(int from, int to, std::chrono::microseconds delay, std::atomic<int>& turn, int speaker,
          std::atomic<long>& trips) {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Chunk> queue;
    bool ended = false;

    std::thread writer([&] {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                // The wait also ends when input has ended, but the writer leaves only once the
                // queue is empty, so chunks still waiting out their delay are delivered first.
                ready.wait(lock, [&] { return ended || !queue.empty(); });
                if (queue.empty()) break;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            // Sleeping happens outside the lock and until an absolute time, so delays overlap:
            // with 5 ms, chunks received at 0 and 1 ms leave at 5 and 6 ms, not 5 and 10.
            std::this_thread::sleep_until(chunk.due);
            std::size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                ssize_t n =
                    ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    });

    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // Client, client, server, client gives two trips: the first chunk changes 0 to 1, the
        // second changes nothing, the server's sets 2 uncounted, and the last changes 2 to 1.
        if (turn.exchange(speaker) != speaker && speaker == 1) ++trips;
        std::lock_guard lock(mutex);
        queue.push_back({Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(n))});
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
        ready.notify_one();
    }
    // The writer uses this function's locals by reference, so it must finish before they go away.
    writer.join();
}

// Without this, Nagle's algorithm could hold back small segments and add waiting beyond the
// configured delay.
void noDelay(int socket) {
    int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

DelayProxy::DelayProxy(int targetPort, std::chrono::microseconds delay)
    : targetPort_(targetPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error(std::string("delay proxy: cannot listen: ") +
                                 std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, no new pipes or sockets can appear. Shutting the sockets down
    // then wakes threads blocked in recv, and descriptors are closed only after those threads are
    // joined, so no thread uses a reused number.
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
    }
    for (auto& t : pipes_) t.join();
    for (int s : sockets_) ::close(s);
}

void DelayProxy::acceptLoop() {
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        // The timeout makes the loop look at stopping_ at least about every 100 ms while no client
        // arrives.
        if (::poll(&wait, 1, 100) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        // Shared ownership keeps the marker alive for both threads after this iteration ends.
        auto turn = std::make_shared<std::atomic<int>>(0);
        pipes_.emplace_back([this, client, server, turn, d = delay_] {
            pipe(client, server, d, *turn, 1, roundTrips_);
        });
        pipes_.emplace_back([this, client, server, turn, d = delay_] {
            pipe(server, client, d, *turn, 2, roundTrips_);
        });
    }
}

}  // namespace zelvo::bench
