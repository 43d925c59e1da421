// The questions sehost asks of the operating system's console.
#ifndef SE_HOST_SEHOST_TERMINAL_H
#define SE_HOST_SEHOST_TERMINAL_H

namespace sehost {

bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace sehost

#endif  // SE_HOST_SEHOST_TERMINAL_H
