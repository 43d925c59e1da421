/* A follower in plain C, as an author writing against the boundary header alone might make one:
 * the Output is the Input, and its status follows the Input's, reported at the clock of each
 * change. It keeps the host's events in a queue of its own, in clock order, and cuts each block
 * at them.
 *   DROPS_STALE_ON_RESUME  takes OP_RESUME for a fresh start and throws away the events stamped
 *                          before the new clock, as if they had been missed while it slept */
#include <stdlib.h>
#include <string.h>

#include "plain_c_main.h"

enum { kQueueLength = 256 };

typedef struct Module {
  ModuleDescriptor descriptor; /* first, so that the descriptor's address is the module's */
  HostCallback host;
  float* input;
  float* output;
  uint32_t clock;
  HostEvent queue[kQueueLength]; /* in clock order from `clock` */
  int queued;
} Module;

/* How far `stamp` lies ahead of `clock`: the distance, so that the order holds where the
 * 32-bit clock wraps. */
static int32_t Ahead(uint32_t stamp, uint32_t clock) { return (int32_t)(stamp - clock); }

static intptr_t CallHost(Module* module, int32_t opcode, int32_t index, int32_t value,
                         intptr_t ptr) {
  return module->host ? module->host(&module->descriptor, opcode, index, value, ptr, 0.0f) : 0;
}

static void Queue(Module* module, const HostEvent* event) {
  int at = module->queued;
  if (module->queued == kQueueLength) return; /* a host sends far fewer between blocks */
  while (at > 0 && Ahead(module->queue[at - 1].time_stamp, module->clock) >
                       Ahead(event->time_stamp, module->clock)) {
    module->queue[at] = module->queue[at - 1];
    --at;
  }
  module->queue[at] = *event;
  ++module->queued;
}

/* Takes the host's clock and orders the queue from it again. A stamp the clock has passed
 * (a change that came while the module slept) is raised to it, keeping the order. */
static void TakeHostClock(Module* module, int resuming) {
  const int count = module->queued;
  int kept = 0;
  module->clock = (uint32_t)CallHost(module, HC_GET_SAMPLE_CLOCK, 0, 0, 0);
  for (int i = 0; i < count; ++i) {
    HostEvent event = module->queue[i];
#ifdef DROPS_STALE_ON_RESUME
    if (resuming && Ahead(event.time_stamp, module->clock) < 0) continue;
#else
    (void)resuming;
#endif
    if (Ahead(event.time_stamp, module->clock) < 0) event.time_stamp = module->clock;
    module->queued = kept++;
    Queue(module, &event); /* into the part already ordered, which ends before event i */
  }
  module->queued = kept;
}

static void Handle(Module* module, const HostEvent* event) {
  if (event->event_type == EV_PIN_CHANGE && event->ptr == 0) {
    CallHost(module, HC_PIN_STATUS, 1, event->value1, (intptr_t)module->clock);
  }
}

static intptr_t Dispatch(ModuleDescriptor* descriptor, int32_t opcode, int32_t index, int32_t value,
                         intptr_t ptr, float opt) {
  Module* module = (Module*)descriptor;
  (void)value;
  (void)opt;
  switch (opcode) {
    case OP_OPEN:
      TakeHostClock(module, 0);
      return 0;
    case OP_RESUME:
      TakeHostClock(module, 1);
      return 0;
    case OP_CLOSE:
      free(module);
      return 1;
    case OP_ADD_EVENT:
      if (ptr) Queue(module, (const HostEvent*)ptr);
      return 0;
    case OP_GET_PIN_PROPERTIES: {
      PinProperties* pin = (PinProperties*)ptr;
      if (index < 0 || index > 1) return 0;
      pin->variable = index == 0 ? (void*)&module->input : (void*)&module->output;
      pin->direction = index == 0 ? DIR_IN : DIR_OUT;
      pin->datatype = DT_AUDIO;
      pin->name = index == 0 ? "Input" : "Output";
      pin->default_value = NULL;
      pin->flags = 0;
      return 1;
    }
    case OP_GET_MODULE_PROPERTIES: {
      ModuleProperties* properties = (ModuleProperties*)ptr;
      properties->name = "Zoo follower";
      properties->id = "Zoo follower";
      properties->about = "Zoo follower\nThe Input, and its status, in plain C";
      return 1;
    }
    case OP_QUEUE_EMPTY:
      return module->queued == 0;
    case OP_VERSION:
      return SE_MODULE_VERSION;
    default:
      return 0;
  }
}

static void Copy(Module* module, int32_t from, int32_t frames) {
  memmove(module->output + from, module->input + from, (size_t)frames * sizeof(float));
  module->clock += (uint32_t)frames;
}

static void ProcessBlock(ModuleDescriptor* descriptor, int32_t buffer_offset,
                         int32_t sampleFrames) {
  Module* module = (Module*)descriptor;
  while (sampleFrames > 0 && module->queued > 0) {
    int32_t ahead = Ahead(module->queue[0].time_stamp, module->clock);
    if (ahead < 0) ahead = 0;
    if (ahead > 0) {
      const int32_t frames = ahead < sampleFrames ? ahead : sampleFrames;
      Copy(module, buffer_offset, frames);
      buffer_offset += frames;
      sampleFrames -= frames;
      continue;
    }
    const HostEvent due = module->queue[0];
    --module->queued;
    memmove(module->queue, module->queue + 1, (size_t)module->queued * sizeof(HostEvent));
    Handle(module, &due);
  }
  if (sampleFrames > 0) Copy(module, buffer_offset, sampleFrames);
}

ModuleDescriptor* se_module_main(HostCallback host) {
  Module* module = (Module*)calloc(1, sizeof(Module));
  if (!module) return NULL;
  InitDescriptor(&module->descriptor, Dispatch, ProcessBlock);
  module->host = host;
  return &module->descriptor;
}
