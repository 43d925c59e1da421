#include "module_output.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define SE_DUP _dup
#define SE_DUP2 _dup2
#define SE_CLOSE _close
#define SE_READ _read
#define SE_WRITE _write
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#define SE_DUP dup
#define SE_DUP2 dup2
#define SE_CLOSE close
#define SE_READ read
#define SE_WRITE write
#endif

namespace sehost {

namespace {

// Writes to a file descriptor without buffering beyond its own.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : m_fd(fd) { setp(m_buffer, m_buffer + sizeof m_buffer); }
  ~DescriptorBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    for (char* at = pbase(); at < pptr();) {
      const auto written = SE_WRITE(m_fd, at, static_cast<unsigned>(pptr() - at));
      if (written <= 0) return -1;  // the stream's failbit tells the command
      at += written;
    }
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return 0;
  }

 private:
  int m_fd;
  char m_buffer[65536];
};

// Straight to the descriptor, not through std::cerr: std::cerr is tied to std::cout, so each
// line would flush std::cout from this thread while the command writes to it from its own.
void WriteAll(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto written = SE_WRITE(fd, text.data() + at, static_cast<unsigned>(text.size() - at));
    if (written <= 0) return;
    at += static_cast<std::size_t>(written);
  }
}

}  // namespace

ModuleOutputToStderr::ModuleOutputToStderr(std::string prefix) {
  int ends[2];
#ifdef _WIN32
  if (_pipe(ends, 65536, _O_BINARY) != 0) return;
#else
  if (pipe(ends) != 0) return;
#endif
  std::cout.flush();
  std::fflush(stdout);
  m_real_stdout = SE_DUP(1);
  if (m_real_stdout < 0 || SE_DUP2(ends[1], 1) < 0) {
    SE_CLOSE(ends[0]);
    SE_CLOSE(ends[1]);
    return;
  }
  SE_CLOSE(ends[1]);
  m_pipe_read = ends[0];
  m_stdout_buffer = std::make_unique<DescriptorBuffer>(m_real_stdout);
  m_previous = std::cout.rdbuf(m_stdout_buffer.get());
  m_forwarder = std::thread([fd = m_pipe_read, prefix = std::move(prefix), this] {
    std::string line;
    char chunk[4096];
    for (;;) {
#ifndef _WIN32
      // A process the module started may hold the pipe open past the command's end: once
      // standard output is back, what is there is forwarded and the rest not waited for.
      pollfd ready{fd, POLLIN, 0};
      const int polled = poll(&ready, 1, 50);
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0 && !m_closing) continue;
      if (polled <= 0) break;
#endif
      const auto got = SE_READ(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      for (long i = 0; i < static_cast<long>(got); ++i) {
        line += chunk[i];
        if (chunk[i] != '\n') continue;
        WriteAll(2, prefix + line);
        line.clear();
      }
    }
    if (!line.empty()) WriteAll(2, prefix + line + "\n");
  });
}

ModuleOutputToStderr::~ModuleOutputToStderr() {
  if (m_pipe_read < 0) return;
  std::fflush(stdout);
  std::cout.flush();
  if (m_stdout_buffer->pubsync() != 0) std::cout.setstate(std::ios::badbit);
  // rdbuf() clears the state: a failed write must still reach the command's exit status.
  const std::ios::iostate state = std::cout.rdstate();
  std::cout.rdbuf(m_previous);
  std::cout.setstate(state);
  // Descriptor 1 back to the real standard output closes the pipe's last writing end.
  SE_DUP2(m_real_stdout, 1);
  SE_CLOSE(m_real_stdout);
  m_closing = true;
  m_forwarder.join();
  SE_CLOSE(m_pipe_read);
}

}  // namespace sehost
