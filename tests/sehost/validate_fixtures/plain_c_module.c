/* A module in plain C against the boundary header alone, for faults that the framework
 * prevents. One audio pin, an output it fills with zeros. Each fixture built from it defines
 * one fault:
 *   FAULT_NULL_CALLBACK  calls the host callback without looking whether it is null, so that
 *                        opening with a null callback crashes;
 *   FAULT_CLOSE_ANSWER   answers OP_CLOSE with 0. */
#include <stdlib.h>
#include <string.h>

#include "plain_c_main.h"

typedef struct Module {
  ModuleDescriptor descriptor; /* first, so that the descriptor's address is the module's */
  HostCallback host;
  float* output;
  uint32_t clock;
} Module;

static intptr_t Dispatch(ModuleDescriptor* descriptor, int32_t opcode, int32_t index, int32_t value,
                         intptr_t ptr, float opt) {
  Module* module = (Module*)descriptor;
  (void)value;
  (void)opt;
  switch (opcode) {
    case OP_OPEN:
#ifndef FAULT_NULL_CALLBACK
      if (!module->host) return 0;
#endif
      module->clock = (uint32_t)module->host(descriptor, HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0.0f);
      return 0;
    case OP_CLOSE:
      free(module);
#ifdef FAULT_CLOSE_ANSWER
      return 0;
#else
      return 1;
#endif
    case OP_GET_PIN_PROPERTIES: {
      PinProperties* pin = (PinProperties*)ptr;
      if (index != 0) return 0;
      pin->variable = &module->output;
      pin->direction = DIR_OUT;
      pin->datatype = DT_AUDIO;
      pin->name = "Output";
      return 1;
    }
    case OP_GET_MODULE_PROPERTIES: {
      ModuleProperties* properties = (ModuleProperties*)ptr;
      properties->name = "Validate fixture";
      properties->id = "Validate fixture";
      properties->about = "Validate fixture\nA module in plain C with one fault";
      return 1;
    }
    case OP_QUEUE_EMPTY:
      return 1;
    case OP_VERSION:
      return SE_MODULE_VERSION;
    default:
      return 0;
  }
}

static void ProcessBlock(ModuleDescriptor* descriptor, int32_t buffer_offset,
                         int32_t sampleFrames) {
  Module* module = (Module*)descriptor;
  for (int32_t i = 0; i < sampleFrames; ++i) module->output[buffer_offset + i] = 0.0f;
  module->clock += (uint32_t)(sampleFrames > 0 ? sampleFrames : 0);
}

ModuleDescriptor* se_module_main(HostCallback host) {
  Module* module = (Module*)calloc(1, sizeof(Module));
  if (!module) return NULL;
  InitDescriptor(&module->descriptor, Dispatch, ProcessBlock);
  module->host = host;
  return &module->descriptor;
}
