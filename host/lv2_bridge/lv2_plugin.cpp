// The bundle's LV2 plug-in: one module, hosted by BridgedModule, behind LV2's descriptor.
//
// Each bundle builds this file with its plug-in's URI (se_lv2_plugin_uri, generated from the
// module beside the Turtle) and the module's file name (SE_LV2_MODULE_FILE), which it loads
// from the bundle's folder.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridged_module.h"
#include "pin_change_form.h"

#ifndef SE_LV2_MODULE_FILE
#error "SE_LV2_MODULE_FILE names the module's plug-in file inside the bundle"
#endif

// A const at namespace scope has internal linkage in C++, so this declaration says extern, and the
// generated definition needs external linkage too or the bridge does not link.
extern const char se_lv2_plugin_uri[];

namespace se_lv2 {
namespace {

// The host's numbers for the URIs that atoms are compared with. They stay 0, a number no mapped
// URI has, until Instantiate fills them.
struct Urids {
  LV2_URID atom_object = 0;
  LV2_URID atom_int = 0;
  LV2_URID atom_float = 0;
  LV2_URID atom_bool = 0;
  LV2_URID pin_change = 0;
  LV2_URID pin = 0;
  LV2_URID status = 0;
  LV2_URID value = 0;
};

struct Instance {
  std::unique_ptr<BridgedModule> module;
  // Indexed like Layout().ports and null until the host connects the port, so Run tests an entry
  // before it reads or writes through it.
  std::vector<void*> ports;
  double sample_rate = 44100.0;
  int32_t largest_block = kDefaultLargestBlock;
  bool mapped = false;  // the host maps URIs: pin changes can be read
  Urids urids;
};

// The bundle may be null: Activate has no path at hand, and "?" is printed in its place.
void Say(const char* bundle, const std::string& what) {
  std::fprintf(stderr, "%s (%s): %s\n", se_lv2_plugin_uri, bundle ? bundle : "?", what.c_str());
}

// The largest block from the host's options, when it names one.
int32_t LargestBlock(const LV2_Options_Option* options, LV2_URID_Map* map) {
  if (!options || !map) return kDefaultLargestBlock;
  const LV2_URID largest = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID atom_int = map->map(map->handle, LV2_ATOM__Int);
  int32_t found = 0;
  // The list ends at the option whose key is 0. An option of another type or size is passed over
  // before its value is copied.
  for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
    if (option->type != atom_int || option->size != sizeof(int32_t) || !option->value) continue;
    int32_t value;
    std::memcpy(&value, option->value, sizeof value);
    if (option->key == largest && value > 0) found = value;
    // A maximum beats a nominal length in either order: nominal 256 and then maximum 1024 takes
    // found from 256 to 1024, while after a maximum found is no longer 0 and the nominal is
    // skipped.
    if (option->key == nominal && value > 0 && found == 0) found = value;
  }
  // Larger blocks are run in parts of this size, so its buffers stay small.
  constexpr int32_t kLargest = 1 << 16;
  // With no usable option this gives 4096; an option of 512 stays 512 and one of 100000 becomes
  // 65536.
  return found == 0 ? kDefaultLargestBlock : (found < kLargest ? found : kLargest);
}

// Loads the module and learns its ports, but leaves opening it to Activate, which uses the rate
// and block size stored here. Null tells the host that instantiation failed; the unique_ptr has
// then freed the Instance.
LV2_Handle Instantiate(const LV2_Descriptor*, double sample_rate, const char* bundle_path,
                       const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  // Features come in any order, so both pointers are collected first: the options cannot be
  // understood without the map.
  for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
    if (std::strcmp((*feature)->URI, LV2_URID__map) == 0) {
      map = static_cast<LV2_URID_Map*>((*feature)->data);
    } else if (std::strcmp((*feature)->URI, LV2_OPTIONS__options) == 0) {
      options = static_cast<const LV2_Options_Option*>((*feature)->data);
    }
  }
  std::string folder = bundle_path ? bundle_path : ".";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string error;
  auto instance = std::make_unique<Instance>();
  instance->module = BridgedModule::Load(folder + SE_LV2_MODULE_FILE, &error);
  if (!instance->module) {
    Say(bundle_path, error);
    return nullptr;
  }
  instance->ports.assign(instance->module->Layout().ports.size(), nullptr);
  instance->sample_rate = sample_rate;
  instance->largest_block = LargestBlock(options, map);
  // URIs are mapped here so that Run only compares numbers. Without a map the plug-in still loads,
  // and its pin changes port is ignored.
  if (map) {
    Urids& urids = instance->urids;
    urids.atom_object = map->map(map->handle, LV2_ATOM__Object);
    urids.atom_int = map->map(map->handle, LV2_ATOM__Int);
    urids.atom_float = map->map(map->handle, LV2_ATOM__Float);
    urids.atom_bool = map->map(map->handle, LV2_ATOM__Bool);
    urids.pin_change = map->map(map->handle, SE_LV2_PIN_CHANGE);
    urids.pin = map->map(map->handle, SE_LV2_PIN);
    urids.status = map->map(map->handle, SE_LV2_STATUS);
    urids.value = map->map(map->handle, SE_LV2_VALUE);
    instance->mapped = true;
  }
  // The host owns the Instance from here on, until Cleanup deletes it.
  return instance.release();
}

// An audio buffer is passed on to the module at once. Control and atom pointers are only kept, and
// Run reads or writes through them in each block.
void ConnectPort(LV2_Handle handle, uint32_t index, void* data) {
  Instance* instance = static_cast<Instance*>(handle);
  if (index >= instance->ports.size()) return;
  instance->ports[index] = data;
  const Port& port = instance->module->Layout().ports[index];
  if (port.kind == PortKind::kAudio)
    instance->module->ConnectAudio(port.pin, static_cast<float*>(data));
}

void Activate(LV2_Handle handle) {
  Instance* instance = static_cast<Instance*>(handle);
  std::string error;
  // LV2's activate returns nothing, so a failure can only be printed, and Run may still be called
  // afterwards.
  if (!instance->module->Activate(instance->sample_rate, instance->largest_block, &error)) {
    Say(nullptr, error + "; the plug-in writes silence");
  }
}

// An atom's 32-bit number, read by its type.
bool Number(const Urids& urids, const LV2_Atom* atom, int32_t datatype, int32_t* value) {
  // On false `*value` is untouched, which lets callers preset a default. An Int or Bool body is
  // taken as it is; a Float is converted for the datatype, so 0.5 becomes 1 for a bool pin.
  if (!atom || atom->size < sizeof(int32_t)) return false;
  if (atom->type == urids.atom_int || atom->type == urids.atom_bool) {
    *value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    return true;
  }
  if (atom->type == urids.atom_float) {
    *value = ControlToPinValue(datatype, reinterpret_cast<const LV2_Atom_Float*>(atom)->body);
    return true;
  }
  return false;
}

// Turns the atom events of one block into pin changes. `frames` must not be 0, as the clamp below
// uses frames - 1; Run sees to that.
void SendPinChanges(Instance* instance, const LV2_Atom_Sequence* sequence, uint32_t frames) {
  const Urids& urids = instance->urids;
  const std::vector<PinSketch>& pins = instance->module->Pins();
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (event->body.type != urids.atom_object) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype != urids.pin_change) continue;
    const LV2_Atom* pin_atom = nullptr;
    const LV2_Atom* status_atom = nullptr;
    const LV2_Atom* value_atom = nullptr;
    // Properties may come in any order, and unknown keys are ignored. When a key is repeated, the
    // last one counts.
    LV2_ATOM_OBJECT_FOREACH(object, property) {
      if (property->key == urids.pin) pin_atom = &property->value;
      if (property->key == urids.status) status_atom = &property->value;
      if (property->key == urids.value) value_atom = &property->value;
    }
    int32_t pin = -1;
    if (!Number(urids, pin_atom, DT_INT16, &pin) || pin < 0 ||
        pin >= instance->module->Layout().host_pins) {
      continue;
    }
    // Copies of a repeating last pin have no description of their own and use the last one: with 3
    // pins described, host pin 5 reads pins[2].
    const int32_t datatype =
        pins[static_cast<std::size_t>(pin) < pins.size() ? pin : pins.size() - 1].datatype;
    int32_t status = PS_STATIC;
    int32_t value = 0;
    Number(urids, status_atom, DT_INT16, &status);
    Number(urids, value_atom, datatype, &value);
    // Stamps outside the block fall on its nearest sample.
    const int64_t at = event->time.frames < 0 ? 0 : event->time.frames;
    // In a block of 64 frames, a stamp of 100 lands on frame 63 and one of -5 on frame 0.
    const uint32_t frame = at >= frames ? frames - 1 : static_cast<uint32_t>(at);
    instance->module->AddPinChange(frame, pin, status, value);
  }
}

void Run(LV2_Handle handle, uint32_t frames) {
  Instance* instance = static_cast<Instance*>(handle);
  BridgedModule& module = *instance->module;
  const std::vector<Port>& ports = module.Layout().ports;
  // The order matters: BeginBlock starts the block, control values become changes at frame 0, then
  // the atom events follow, and ProcessBlock comes after them all. With 0 frames there is no
  // sample to put a change on, so all but ProcessBlock is skipped.
  if (frames > 0) {
    module.BeginBlock(frames);
    for (std::size_t index = 0; index < ports.size(); ++index) {
      const Port& port = ports[index];
      if (port.kind == PortKind::kControl && port.input && instance->ports[index]) {
        module.SetControl(port.pin, *static_cast<const float*>(instance->ports[index]));
      }
    }
    const int32_t events = module.Layout().pin_changes_port;
    if (events >= 0 && instance->mapped && instance->ports[static_cast<std::size_t>(events)]) {
      SendPinChanges(
          instance,
          static_cast<const LV2_Atom_Sequence*>(instance->ports[static_cast<std::size_t>(events)]),
          frames);
    }
  }
  module.ProcessBlock(frames);
  // Read after ProcessBlock, so the host gets the values the module sent during this block.
  for (std::size_t index = 0; index < ports.size(); ++index) {
    const Port& port = ports[index];
    if (port.kind == PortKind::kControl && !port.input && instance->ports[index]) {
      *static_cast<float*>(instance->ports[index]) = module.OutputControl(port.pin);
    }
  }
}

void Deactivate(LV2_Handle handle) { static_cast<Instance*>(handle)->module->Deactivate(); }

void Cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* ExtensionData(const char*) { return nullptr; }

}  // namespace
}  // namespace se_lv2

// A host asks for index 0, 1 and so on until it gets null, so this library offers one plug-in. The
// descriptor is static because the host keeps the pointer after the call.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  static const LV2_Descriptor descriptor = {
      se_lv2_plugin_uri, se_lv2::Instantiate, se_lv2::ConnectPort, se_lv2::Activate,
      se_lv2::Run,       se_lv2::Deactivate,  se_lv2::Cleanup,     se_lv2::ExtensionData};
  return index == 0 ? &descriptor : nullptr;
}
