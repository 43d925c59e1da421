/*
 * The binary boundary between a plug-in library and the host.
 *
 * Plain C, so that a host written in C (or any language with a C FFI) can include it.
 * Every record is a plain struct with natural alignment and no packing; codes travel as
 * int32_t and the enums below only name their values, so an enum's width never reaches
 * the boundary. Layouts are pinned for both word sizes by the assertions at the end.
 *
 * On a 32-bit platform every pointer and integer is one 32-bit little-endian word with no
 * gaps. Wider platforms keep the field order; pointer-sized words grow to the address
 * width, 32-bit integers stay 32 bits, and natural padding follows.
 */
#ifndef SE_MODULE_ABI_H
#define SE_MODULE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ModuleDescriptor;

/*
 * The host's callback, handed to `main`. The module passes its own descriptor first.
 * Arguments a call does not use are 0, and `opt` is always 0.0f.
 */
typedef intptr_t (*HostCallback)(struct ModuleDescriptor* module, int32_t opcode, int32_t index,
                                 int32_t value, intptr_t ptr, float opt);

/* Request entry: the host sends OP_* requests through it. Same arguments as HostCallback. */
typedef intptr_t (*DispatcherEntryFunction)(struct ModuleDescriptor* module, int32_t opcode,
                                            int32_t index, int32_t value, intptr_t ptr, float opt);

/*
 * Block entry: processes positions buffer_offset .. buffer_offset + sampleFrames - 1 of every
 * buffer. A call with sampleFrames below 1 does nothing.
 */
typedef void (*ProcessEntryFunction)(struct ModuleDescriptor* module, int32_t buffer_offset,
                                     int32_t sampleFrames);

/*
 * The library's single export, named exactly `main`. Takes the host callback (may be null:
 * every host call then answers 0) and returns a new module's descriptor, or null when the
 * module could not be created. Each call creates an independent module.
 */
typedef struct ModuleDescriptor* (*ModuleMainFunction)(HostCallback host_callback);

/* "{PES" read as a little-endian 32-bit word. */
#define SE_MODULE_MAGIC 0x5345507b
#define SE_MODULE_VERSION 1000

/*
 * 27 pointer-sized words, embedded in the module object so that it lives exactly as long as
 * the module. Valid from `main` until OP_CLOSE returns; the module never changes it. Integer
 * words hold their value in their low bytes, the rest zero.
 */
typedef struct ModuleDescriptor {
  intptr_t magic;                     /* word 0: SE_MODULE_MAGIC */
  DispatcherEntryFunction dispatcher; /* word 1 */
  intptr_t reserved_a[6];             /* words 2-7: zero */
  void* object;                       /* word 8: the module object, for the two entries */
  intptr_t reserved_b;                /* word 9: zero */
  intptr_t constant_one;              /* word 10: always 1 */
  ProcessEntryFunction process;       /* word 11 */
  intptr_t reserved_c[15];            /* words 12-26: zero */
} ModuleDescriptor;

/*
 * Filled by OP_GET_MODULE_PROPERTIES. A host may pass a longer record: the module writes
 * only these three words. The texts are static data of the library; never free them.
 */
typedef struct ModuleProperties {
  const char* name;
  const char* id;
  const char* about; /* lines separated by '\n' */
} ModuleProperties;

/* One pin's description, filled by OP_GET_PIN_PROPERTIES. */
typedef struct PinProperties {
  void* variable;            /* the module's variable for this pin (audio: buffer address) */
  int32_t direction;         /* DIR_* */
  int32_t datatype;          /* DT_* */
  const char* name;          /* zero-terminated */
  const char* default_value; /* zero-terminated text, or null */
  int32_t reserved_a;        /* never written by the module */
  int32_t flags;             /* PF_* bits */
  int32_t reserved_b;        /* never written by the module */
} PinProperties;

/*
 * The host's event record for OP_ADD_EVENT. The module copies it during the request; the
 * host keeps ownership. time_stamp must not lie before the module's current sample clock.
 */
typedef struct HostEvent {
  uint32_t time_stamp; /* sample clock at which the event takes effect */
  int32_t event_type;  /* EV_* */
  int32_t value1;      /* EV_PIN_CHANGE: new status */
  int32_t value2;      /* EV_PIN_CHANGE: new value; EV_MESSAGE: low 16 bits are passed on */
  intptr_t ptr;        /* EV_PIN_CHANGE: pin index */
} HostEvent;

/* Requests, host to module, through ModuleDescriptor.dispatcher. */
enum {
  OP_OPEN = 0,
  OP_CLOSE = 1, /* destroys the module; answers 1 */
  OP_SET_SAMPLE_RATE = 2,
  OP_SET_BLOCK_SIZE = 3,
  OP_GET_INFO_B = 4,
  OP_GET_INFO_A = 5,
  OP_GET_PIN_PROPERTIES = 6,
  OP_ADD_EVENT = 7,
  OP_RESUME = 8,
  OP_GET_MODULE_PROPERTIES = 9,
  OP_QUEUE_EMPTY = 10,
  OP_VERSION = 11 /* answers SE_MODULE_VERSION */
};

/* Host calls, module to host, through HostCallback. */
enum {
  HC_PIN_STATUS = 0,       /* index, value = status, ptr = sample clock */
  HC_PIN_QUERY = 1,        /* index; non-zero answer means yes */
  HC_PIN_VALUE = 2,        /* index, value */
  HC_GET_SAMPLE_CLOCK = 3, /* answer read as uint32_t */
  HC_PIN_TRANSMIT = 4,     /* index, value, ptr = sample clock */
  HC_GET_PIN_BUFFER = 7,   /* index; answer is a whole buffer address */
  HC_GET_BLOCK_START = 8,  /* index; answer read as uint32_t */
  HC_GET_PIN_COUNT = 14    /* answer read as int32_t */
};

/* Pin datatypes. */
enum {
  DT_INT16 = 0,
  DT_HOST_KEPT = 1,
  DT_CODE2 = 2,
  DT_CODE3 = 3,
  DT_BOOL = 4,
  DT_AUDIO = 5,
  DT_WORD32 = 6
};

/* Pin directions. */
enum { DIR_IN = 0, DIR_OUT = 1 };

/* Pin statuses. Other values pass through unchanged. */
enum { PS_STATIC = 0, PS_CHANGED_ONCE = 1, PS_STREAMING = 2 };

/* PinProperties.flags bits. */
enum {
  PF_REPEATS = 8 /* every further host pin repeats this, the last described pin */
};

/* Event types. EV_DELAYED_CALL is the module's own; one sent by the host does nothing. */
enum { EV_PIN_CHANGE = 0, EV_MESSAGE = 2, EV_DELAYED_CALL = 3 };

/* Layout table, one column per word size. */
#if defined(__cplusplus)
#define SE_ABI_ASSERT(cond, text) static_assert(cond, text)
#else
#define SE_ABI_ASSERT(cond, text) _Static_assert(cond, text)
#endif
#define SE_ABI_OFFSET(type, field) offsetof(type, field)

#if UINTPTR_MAX == 0xFFFFFFFFu
#define SE_ABI_W32(a, b) (a)
#else
#define SE_ABI_W32(a, b) (b)
#endif

SE_ABI_ASSERT(sizeof(void*) == sizeof(intptr_t), "pointer-sized words are intptr_t");
SE_ABI_ASSERT(sizeof(ModuleDescriptor) == 27 * sizeof(void*), "descriptor is 27 words");
SE_ABI_ASSERT(sizeof(ModuleDescriptor) == SE_ABI_W32(108, 216), "descriptor size");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, dispatcher) == SE_ABI_W32(4, 8), "word 1");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, reserved_a) == SE_ABI_W32(8, 16), "word 2");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, object) == SE_ABI_W32(32, 64), "word 8");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, reserved_b) == SE_ABI_W32(36, 72), "word 9");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, constant_one) == SE_ABI_W32(40, 80), "word 10");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, process) == SE_ABI_W32(44, 88), "word 11");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleDescriptor, reserved_c) == SE_ABI_W32(48, 96), "word 12");

SE_ABI_ASSERT(sizeof(ModuleProperties) == SE_ABI_W32(12, 24), "module properties size");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleProperties, id) == SE_ABI_W32(4, 8), "id");
SE_ABI_ASSERT(SE_ABI_OFFSET(ModuleProperties, about) == SE_ABI_W32(8, 16), "about");

SE_ABI_ASSERT(sizeof(PinProperties) == SE_ABI_W32(32, 48), "pin properties size");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, direction) == SE_ABI_W32(4, 8), "direction");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, datatype) == SE_ABI_W32(8, 12), "datatype");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, name) == SE_ABI_W32(12, 16), "name");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, default_value) == SE_ABI_W32(16, 24), "default");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, reserved_a) == SE_ABI_W32(20, 32), "word at 20");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, flags) == SE_ABI_W32(24, 36), "flags");
SE_ABI_ASSERT(SE_ABI_OFFSET(PinProperties, reserved_b) == SE_ABI_W32(28, 40), "word at 28");

SE_ABI_ASSERT(sizeof(HostEvent) == SE_ABI_W32(20, 24), "event record size");
SE_ABI_ASSERT(SE_ABI_OFFSET(HostEvent, event_type) == 4, "event_type");
SE_ABI_ASSERT(SE_ABI_OFFSET(HostEvent, value1) == 8, "value1");
SE_ABI_ASSERT(SE_ABI_OFFSET(HostEvent, value2) == 12, "value2");
SE_ABI_ASSERT(SE_ABI_OFFSET(HostEvent, ptr) == 16, "ptr");

#undef SE_ABI_W32
#undef SE_ABI_OFFSET
#undef SE_ABI_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* SE_MODULE_ABI_H */
