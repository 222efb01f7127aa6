/*
 * Hands each session to a parked thread or starts a detached one, which runs it and then parks for
 * the next. Both sides meet in the shared state, whose mutex guards the parked count and the
 * waiting list.
 */
#include "common/net/session_threads.h"

#include <openssl/err.h>

#include <system_error>
#include <thread>

#include "common/net/session_listener.h"
#include "common/service/service_state.h"

namespace orvel::common {

int SessionThreads::Start(std::unique_ptr<SessionConnection> session) {
  {
    std::unique_lock<std::mutex> hold(state_->mu);
    // Queued sessions have already claimed a parked thread each: with 3 parked and 2 waiting one
    // is still free, with 3 and 3 a new thread is needed.
    if (state_->parked > state_->waiting.size()) {
      state_->waiting.push_back(std::move(session));
      // The parked thread is woken once the lock is free for it to take.
      hold.unlock();
      state_->handed.notify_one();
      return 0;
    }
  }
  try {
    std::thread(&SessionThreads::Loop, state_, std::move(session)).detach();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

std::size_t SessionThreads::parked() {
  std::lock_guard<std::mutex> hold(state_->mu);
  return state_->parked - state_->waiting.size();
}

void SessionThreads::Loop(std::shared_ptr<State> state, std::unique_ptr<SessionConnection> first) {
  std::unique_ptr<SessionConnection> session = std::move(first);
  for (;;) {
    state->run(std::move(session));
    std::unique_lock<std::mutex> hold(state->mu);
    if (state->parked >= kMaxParked) return;
    ++state->parked;
    // The result is the condition's last value, so a thread whose time runs out just as a session
    // is queued still takes it.
    const bool handed = state->handed.wait_for(hold, kParkTime, [&] { return !state->waiting.empty(); });
    --state->parked;
    if (!handed) return;
    session = std::move(state->waiting.front());
    state->waiting.pop_front();
    hold.unlock();
    // What the thread's last session left: nothing of it reaches the next.
    ERR_clear_error();
    SetLastErrorCode(0);
  }
}

}  // namespace orvel::common
