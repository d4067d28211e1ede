/*
 * Captures output with a reader thread that drains the read end of a pipe or a pseudo-terminal
 * master into a string, while tests write through a shared OutputStream on the other end. The
 * reader, the text and the end flag share one State guarded by its mutex, and arrived is notified
 * on each chunk and at the end. The end comes only once every copy of the writing stream is
 * released, which finish() and the State destructor both rely on.
 */
#include "platform/testing/captured_output.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/os_error.h"
#include "platform/posix/fd_output_stream.h"

namespace twinsift::platform::testing {

// Lives on the heap behind a unique_ptr, so moving a CapturedOutput leaves its address, which the
// reader thread holds, unchanged.
struct CapturedOutput::State {
  int read_fd = -1;
  std::shared_ptr<OutputStream> writer;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::string captured;
  bool ended = false;
  std::thread reader;

  void read_until_end() {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(read_fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex);
      // 0: every pipe writer closed; EIO: the terminal's last slave descriptor closed.
      if (count <= 0) {
        ended = true;
        arrived.notify_all();
        return;
      }
      captured.append(buffer, static_cast<size_t>(count));
      arrived.notify_all();
    }
  }

  // The writer is dropped first so the reader can see the end, and the join must come before the
  // descriptor it reads is closed.
  ~State() {
    writer.reset();
    if (reader.joinable()) reader.join();
    if (read_fd >= 0) close(read_fd);
  }
};

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + last_os_error().message);
}

}  // namespace

CapturedOutput::CapturedOutput(std::unique_ptr<State> state) : state_(std::move(state)) {
  State* raw = state_.get();
  // The thread starts only after read_fd and writer are set, which both factories do before
  // calling this constructor.
  state_->reader = std::thread([raw] { raw->read_until_end(); });
}

CapturedOutput::CapturedOutput(CapturedOutput&&) noexcept = default;
CapturedOutput& CapturedOutput::operator=(CapturedOutput&&) noexcept = default;
CapturedOutput::~CapturedOutput() = default;

CapturedOutput CapturedOutput::create_pseudo_terminal(unsigned columns, unsigned rows,
                                                      bool colour) {
  int master = -1;
  int slave = -1;
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  struct termios mode {};
  if (tcgetattr(slave, &mode) != 0) fail("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(slave, TCSANOW, &mode) != 0) fail("tcsetattr");
  // Close-on-exec keeps child processes from inheriting either end, which would keep the terminal
  // open after the stream is released.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);

  auto state = std::make_unique<State>();
  state->read_fd = master;
  state->writer = std::make_shared<posix::FdOutputStream>(slave, true, colour);
  return CapturedOutput(std::move(state));
}

CapturedOutput CapturedOutput::create_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  auto state = std::make_unique<State>();
  state->read_fd = ends[0];
  state->writer = std::make_shared<posix::FdOutputStream>(ends[1], true);
  return CapturedOutput(std::move(state));
}

std::shared_ptr<OutputStream> CapturedOutput::stream() const { return state_->writer; }

std::string CapturedOutput::text() const {
  std::lock_guard lock(state_->mutex);
  return state_->captured;
}

bool CapturedOutput::wait_for(const std::function<bool(const std::string&)>& done,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Waiting also stops at the end, so a closed stream answers at once; the final done() check then
  // tells whether it actually held.
  return state_->arrived.wait_for(lock, timeout, [&] {
    return done(state_->captured) || state_->ended;
  }) && done(state_->captured);
}

std::string CapturedOutput::finish() {
  state_->writer.reset();
  if (state_->reader.joinable()) state_->reader.join();
  std::lock_guard lock(state_->mutex);
  return state_->captured;
}

}  // namespace twinsift::platform::testing
