/* A plain C module that hands the host what a careless plug-in written by others might: one
 * fault per build, chosen with a definition. The host must answer each with a message, never a
 * crash. */
#include <stdio.h>
#include <stdlib.h>

#include "se_module_abi.h"

#if (defined(HOSTILE_HANG_WITH_CHILD) || defined(HOSTILE_FORK_IN_PROPERTIES)) && !defined(_WIN32)
#include <unistd.h>
#endif
#if defined(HOSTILE_STOPS_ITSELF) && !defined(_WIN32)
#include <signal.h>
#endif
#if defined(HOSTILE_THREAD_LEFT_RUNNING)
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif
#endif

typedef struct {
  ModuleDescriptor descriptor;
  HostCallback host;
  float* buffers[2];
} HostileModule;

#if defined(HOSTILE_ODD_TEXTS)
/* Markup, a tab and a line feed, bytes that are no UTF-8, and a name far too long to show. */
static char long_name[5000];
#define PIN0_NAME "in <&\"'>\t\xff\xfe\nsecond line"
#define PIN1_NAME long_name
#define UNKNOWN_DIRECTION 0
#elif defined(HOSTILE_GARBAGE_TEXTS)
#define PIN0_NAME ((const char*)(intptr_t)0x10)
#define PIN1_NAME "Output"
#define UNKNOWN_DIRECTION 0
#elif defined(HOSTILE_SHARED_NAMES)
#define PIN0_NAME "Signal"
#define PIN1_NAME "Signal"
#define UNKNOWN_DIRECTION 0
#else
#define PIN0_NAME "Input"
#define PIN1_NAME "Output"
#if defined(HOSTILE_UNKNOWN_DIRECTION)
#define UNKNOWN_DIRECTION 1 /* a third audio pin, of direction 7 */
#else
#define UNKNOWN_DIRECTION 0
#endif
#endif

#if defined(HOSTILE_CRASH_IN_LOAD)
/* Runs as the library loads, before the host has called anything. The pointer is read back,
 * since a compiler drops a constructor whose whole body is a plain store through null. */
__attribute__((constructor)) static void CrashWhileLoading(void) {
  volatile int* volatile nowhere = NULL;
  *nowhere = 1;
}
#endif

#if defined(HOSTILE_THREAD_LEFT_RUNNING)
/* Started in `main` and never told to end, so it runs on after OP_CLOSE. */
#if defined(_WIN32)
static DWORD WINAPI RunForEver(LPVOID unused) {
  (void)unused;
  for (;;) Sleep(1000);
  return 0;
}
#else
static void* RunForEver(void* unused) {
  (void)unused;
  for (;;) sleep(1);
  return NULL;
}
#endif
#endif

#if defined(HOSTILE_HANG_IN_UNLOAD)
/* Runs as the library is unloaded, after the host is done with every module. */
__attribute__((destructor)) static void HangWhileUnloading(void) {
  for (;;) {
  }
}
#endif

static intptr_t Dispatch(ModuleDescriptor* descriptor, int32_t opcode, int32_t index, int32_t value,
                         intptr_t ptr, float opt) {
  HostileModule* module = (HostileModule*)descriptor->object;
  (void)value;
  (void)opt;
  switch (opcode) {
    case OP_CLOSE:
      free(module);
      return 1;
    case OP_VERSION:
      return SE_MODULE_VERSION;
#if defined(HOSTILE_EXIT_IN_OPEN)
    case OP_OPEN:
      exit(0); /* ends the host's process, with a status that says all went well */
#endif
#if defined(HOSTILE_RAW_EXIT_IN_OPEN)
    case OP_OPEN:
      _Exit(3); /* past every exit handler, with a status of its own */
#endif
#if defined(HOSTILE_STOPS_ITSELF) && !defined(_WIN32)
    case OP_OPEN:
      raise(SIGSTOP); /* the whole process, watchdog and all, waits for a SIGCONT */
      return 0;
#endif
#if !defined(HOSTILE_QUIET_QUEUE)
    case OP_QUEUE_EMPTY:
      return 1;
#endif
    case OP_GET_MODULE_PROPERTIES: {
      ModuleProperties* properties = (ModuleProperties*)ptr;
#if defined(HOSTILE_FORK_IN_PROPERTIES) && !defined(_WIN32)
      /* A process of its own that outlives the module, as a careless helper launch does. */
      if (fork() == 0) {
        sleep(20);
        _exit(0);
      }
#endif
#if defined(HOSTILE_PRINTS)
      printf("hello from the module\n"); /* into the host's standard output */
      fflush(stdout);
#endif
      properties->name = "Hostile";
      properties->id = "Hostile";
      properties->about = "A module that tests the host";
#if defined(HOSTILE_ODD_TEXTS)
      properties->about = "bad \xc3 byte";
#endif
      return 1;
    }
    case OP_GET_PIN_PROPERTIES: {
      PinProperties* pin = (PinProperties*)ptr;
#if defined(HOSTILE_ENDLESS_PINS)
      if (index < 0) return 0;
#elif defined(HOSTILE_THOUSAND_PINS)
      if (index < 0 || index >= 1000) return 0;
#elif defined(HOSTILE_FIVE_THOUSAND_PINS)
      if (index < 0 || index >= 5000) return 0;
#else
      if (index < 0 || index > 1 + UNKNOWN_DIRECTION) return 0;
#endif
      pin->variable = index < 2 ? (void*)&module->buffers[index] : NULL;
      pin->direction = UNKNOWN_DIRECTION && index == 2 ? 7 : index % 2 == 0 ? DIR_IN : DIR_OUT;
      pin->datatype = DT_AUDIO;
      pin->name = index == 0 ? PIN0_NAME : index == 1 ? PIN1_NAME : "Further";
      pin->flags = 0;
      return 1;
    }
    default:
      return 0;
  }
}

static void Process(ModuleDescriptor* descriptor, int32_t buffer_offset, int32_t frames) {
  HostileModule* module = (HostileModule*)descriptor->object;
  int32_t i;
#if defined(HOSTILE_CRASH_IN_BLOCK)
  *(volatile float*)NULL = 1.0f;
#endif
  if (!module->buffers[0] || !module->buffers[1]) return;
#if defined(HOSTILE_QUIET_QUEUE)
  /* Leaves OP_QUEUE_EMPTY unanswered, and does in every block what a block must not do. */
  {
    void* volatile scratch = malloc(16); /* volatile: kept though unused */
    free(scratch);
  }
  if (module->host) module->host(descriptor, HC_PIN_STATUS, 1, PS_STREAMING, 0, 0.0f);
#endif
  for (i = buffer_offset; i < buffer_offset + frames; ++i) {
    module->buffers[1][i] = module->buffers[0][i];
  }
}

#if defined(_WIN32)
/* As the SDK's SE_DECLARE_MODULE_MAIN exports it: a linker directive in the object. */
__attribute__((section(".drectve"), used)) static const char se_export_main[] =
    " -export:main=se_module_main ";
ModuleDescriptor* se_module_main(HostCallback host_callback);
#else
__attribute__((visibility("default"))) ModuleDescriptor* se_module_main(
    HostCallback host_callback) __asm__("main");
#endif
ModuleDescriptor* se_module_main(HostCallback host_callback) {
  HostileModule* module;
#if defined(HOSTILE_CRASH_IN_MAIN)
  *(volatile int*)NULL = 1;
#endif
#if defined(HOSTILE_HANG_WITH_CHILD) && !defined(_WIN32)
  fork(); /* a process of its own that the host never heard of, hanging as well */
#endif
#if defined(HOSTILE_HANG_IN_MAIN) || defined(HOSTILE_HANG_WITH_CHILD)
  for (;;) {
  }
#endif
  module = (HostileModule*)calloc(1, sizeof *module);
  if (!module) return NULL;
#if defined(HOSTILE_THREAD_LEFT_RUNNING)
  {
#if defined(_WIN32)
    HANDLE thread = CreateThread(NULL, 0, RunForEver, NULL, 0, NULL);
    if (thread) CloseHandle(thread);
#else
    pthread_t thread;
    if (pthread_create(&thread, NULL, RunForEver, NULL) == 0) pthread_detach(thread);
#endif
  }
#endif
  module->host = host_callback;
#if defined(HOSTILE_ODD_TEXTS)
  {
    size_t i;
    for (i = 0; i + 1 < sizeof long_name; ++i) long_name[i] = 'L';
  }
#endif
  module->descriptor.magic = SE_MODULE_MAGIC;
  module->descriptor.dispatcher = Dispatch;
  module->descriptor.object = module;
  module->descriptor.constant_one = 1;
  module->descriptor.process = Process;
#if defined(HOSTILE_NULL_DISPATCHER)
  module->descriptor.dispatcher = NULL;
#endif
#if defined(HOSTILE_NULL_PROCESS)
  module->descriptor.process = NULL;
#endif
  return &module->descriptor;
}
