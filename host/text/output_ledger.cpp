/*
 * Carries a child's list of outputs and its final status to the parent through a file of NUL-ended
 * words. In the child, KeepOutputsInLedger sets the path, and each Record function then hands a
 * tag and its values to Append; before that they do nothing. In the parent, ReadOutputLedger
 * splits the file into words and replays the records in order.
 */
#include "output_ledger.h"

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#define SE_OPEN _open
#define SE_WRITE _write
#define SE_CLOSE _close
#define SE_APPEND_FLAGS (_O_WRONLY | _O_APPEND | _O_BINARY)
#else
#include <unistd.h>
#define SE_OPEN open
#define SE_WRITE write
#define SE_CLOSE close
#define SE_APPEND_FLAGS (O_WRONLY | O_APPEND | O_CLOEXEC)
#endif

namespace se_host {

namespace {

// A fixed C string, so that a signal handler can use it. Records are words ended by NUL: a
// path can hold any other byte.
char* g_ledger = nullptr;

// One record, in one write, so that a record is in the file whole or not at all.
void Append(const char* const* words, int count) noexcept {
  if (!g_ledger) return;
  // On the stack, since a signal handler cannot allocate. A record that would not fit is dropped
  // whole, never cut.
  char record[3 * 4096 + 64];
  std::size_t used = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t length = std::strlen(words[i]);
    if (used + length + 1 > sizeof record) return;
    std::memcpy(record + used, words[i], length + 1);
    used += length + 1;
  }
  // The flags do not create the file, so it must exist already; otherwise the record is silently
  // dropped.
  const int fd = SE_OPEN(g_ledger, SE_APPEND_FLAGS);
  if (fd < 0) return;
  const auto written = SE_WRITE(fd, record, static_cast<unsigned>(used));
  (void)written;  // the parent treats a missing record as a failure
  SE_CLOSE(fd);
}

}  // namespace

void KeepOutputsInLedger(const std::string& path) {
  char* kept = new char[path.size() + 1];
  std::memcpy(kept, path.c_str(), path.size() + 1);
  // Set only once the copy is complete, and not freed, because a handler may read it at any
  // moment.
  g_ledger = kept;
}

bool KeepingOutputsInLedger() { return g_ledger != nullptr; }

void RecordCommandEnd(int status) noexcept {
  // One digit needs no formatting call: 3 is written as "3", while 134 or -1 becomes "9".
  const char digit[2] = {static_cast<char>('0' + (status >= 0 && status <= 9 ? status : 9)), 0};
  const char* words[] = {"end", digit};
  Append(words, 2);
}

void RecordProcessStarted(const char* call) noexcept {
  const char* words[] = {"start", call ? call : ""};
  Append(words, 2);
}

void RecordTemporaryMade(const std::string& temporary, const std::string& target) {
  const char* words[] = {"made", temporary.c_str(), target.c_str()};
  Append(words, 3);
}

void RecordTemporaryFinished(const std::string& temporary) {
  const char* words[] = {"finished", temporary.c_str()};
  Append(words, 2);
}

OutputLedger ReadOutputLedger(const std::string& path) {
  // A file that cannot be opened gives no words, hence a ledger with `ended` false and status -1.
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> words;
  for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
  OutputLedger ledger;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& kind = words[at];
    // Words after the tag. A tag with too few of them matches no branch, so a record cut off at
    // the end of the file is not taken for a full one.
    const std::size_t left = words.size() - at - 1;
    if (kind == "made" && left >= 2) {
      ledger.outputs.push_back({words[at + 1], words[at + 2], false});
      at += 2;
    } else if (kind == "finished" && left >= 1) {
      for (OutputLedger::Output& output : ledger.outputs) {
        if (output.temporary == words[at + 1]) output.finished = true;
      }
      at += 1;
    } else if (kind == "end" && left >= 1) {
      ledger.ended = true;
      ledger.status = words[at + 1].empty() ? -1 : words[at + 1][0] - '0';
      at += 1;
    } else if (kind == "start" && left >= 1) {
      ledger.starts.push_back(words[at + 1]);
      at += 1;
    }
  }
  return ledger;
}

}  // namespace se_host
