// A TCP forwarder on 127.0.0.1 that holds every byte for a fixed delay in each direction, so a
// benchmark on one machine sees the round trips of a distant server.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvo::bench {

class DelayProxy {
  public:
    // Listens on an ephemeral port of 127.0.0.1 and forwards each connection to
    // 127.0.0.1:`targetPort`, delaying data by `delay` each way.
    DelayProxy(int targetPort, std::chrono::microseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return port_; }
    // Round trips so far over all connections: each time a client sends after the server last
    // spoke (or first), one more.
    long roundTrips() const { return roundTrips_.load(); }

  private:
    void acceptLoop();

    int targetPort_;
    std::chrono::microseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long> roundTrips_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> pipes_;
    std::vector<int> sockets_;
};

}  // namespace zelvo::bench
