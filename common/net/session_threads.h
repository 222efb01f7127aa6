// The threads that run the sessions of a listener: a thread whose session
// has ended waits a while (parked) for the next connection instead of
// ending, so a connection is handed to a waiting thread when one is there
// and only otherwise to a new one. A thread made for each connection costs
// its creation, and the pages of its stack given back at its end and taken
// again by the next one; a stream of short sessions (one message each)
// paid that for every message.
//
// Each session still has its thread to itself from its accept to its
// close; a parked thread holds no session and no socket. At most
// kMaxParked threads wait at a time, each for at most kParkTime. The
// parked threads share the waiting list with the object, so one that
// outlives it (a listener torn down in a test) waits out its time on
// state that is still there, and ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvel::common {

struct SessionConnection;

class SessionThreads {
 public:
  using Run = std::function<void(std::unique_ptr<SessionConnection>)>;
  static constexpr std::size_t kMaxParked = 256;
  static constexpr std::chrono::seconds kParkTime{30};

  explicit SessionThreads(Run run) : state_(std::make_shared<State>(std::move(run))) {}
  SessionThreads(const SessionThreads&) = delete;
  SessionThreads& operator=(const SessionThreads&) = delete;

  // Runs the session on a parked thread, or on a new one. 0 when it runs;
  // otherwise the error number of the failed thread start (the session is
  // then dropped, and its connection closed with it).
  int Start(std::unique_ptr<SessionConnection> session);

  // Threads waiting for a session now (for tests).
  [[nodiscard]] std::size_t parked();

 private:
  struct State {
    explicit State(Run r) : run(std::move(r)) {}
    Run run;
    std::mutex mu;
    std::condition_variable handed;
    std::deque<std::unique_ptr<SessionConnection>> waiting;  // handed to a parked thread, not yet taken
    std::size_t parked = 0;
  };
  static void Loop(std::shared_ptr<State> state, std::unique_ptr<SessionConnection> first);

  std::shared_ptr<State> state_;
};

}  // namespace orvel::common
