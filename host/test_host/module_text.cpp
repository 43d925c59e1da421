#include "module_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace se_host {

TextRead ReadModuleText(const char* address, std::string* text, std::size_t limit) {
  text->clear();
  if (!address) return TextRead::kNull;
#ifdef __linux__
  // The kernel copies from our own address space and answers EFAULT where a page is not
  // readable, instead of the SIGSEGV a plain read would raise. Chunks end at page boundaries
  // so that a text ending just before an unmapped page is still read whole.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char chunk[4096];
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  while (text->size() < limit) {
    std::size_t length = page - at % page;
    if (length > sizeof chunk) length = sizeof chunk;
    iovec local{chunk, length};
    iovec remote{reinterpret_cast<void*>(at), length};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) return TextRead::kUnreadable;
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    if (end) {
      text->append(chunk, static_cast<const char*>(end) - chunk);
      return TextRead::kRead;
    }
    text->append(chunk, static_cast<std::size_t>(got));
    at += static_cast<uintptr_t>(got);
  }
  return TextRead::kUnterminated;
#else
  const std::size_t length = strnlen(address, limit);
  text->assign(address, length);
  return length == limit ? TextRead::kUnterminated : TextRead::kRead;
#endif
}

std::string TextReadFault(const std::string& what, const char* address, TextRead read) {
  char where[32];
  std::snprintf(where, sizeof where, "%p", static_cast<const void*>(address));
  return what + " text is at " + where +
         (read == TextRead::kUnterminated
              ? ", and no terminating zero follows within 16 MiB"
              : ", which is not readable memory: point it at a zero-terminated static text");
}

}  // namespace se_host
