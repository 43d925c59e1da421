// A small LV2 host for the bridge's tests: loads a bundle's library, maps URIs, names the
// largest block, connects every port to buffers of its own and runs blocks with pin changes
// in the bridge's atom form.
#ifndef SE_TESTS_HOST_LV2_TEST_HOST_H
#define SE_TESTS_HOST_LV2_TEST_HOST_H

#include <dlfcn.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pin_change_form.h"

namespace se_test {

// A pin change as the atom port carries it; `value_is_float` sends the value as atom:Float.
struct AtomPinChange {
  uint32_t frame = 0;  // from the start of the render
  int32_t pin = 0;
  bool has_status = true;
  int32_t status = 0;
  int32_t int_value = 0;
  bool value_is_float = false;
  float float_value = 0.0f;
};

class Lv2TestHost {
 public:
  // The bundle folder and its library's file name; `largest_block` 0 names no largest block.
  Lv2TestHost(const std::string& bundle, const std::string& library, double rate,
              int32_t largest_block)
      : m_bundle(bundle) {
    m_map.handle = this;
    m_map.map = &Lv2TestHost::Map;
    m_handle = dlopen((bundle + "/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
      m_error = dlerror();
      return;
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    void* symbol = dlsym(m_handle, "lv2_descriptor");
    DescriptorFunction entry;
    std::memcpy(&entry, &symbol, sizeof entry);
    m_descriptor = entry ? entry(0) : nullptr;
    if (!m_descriptor) {
      m_error = "no lv2_descriptor(0)";
      return;
    }
    m_largest = largest_block;
    m_options.push_back({LV2_OPTIONS_INSTANCE, 0, Map(this, LV2_BUF_SIZE__maxBlockLength),
                         sizeof(int32_t), Map(this, LV2_ATOM__Int), &m_largest});
    m_options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    m_map_feature = {LV2_URID__map, &m_map};
    m_options_feature = {LV2_OPTIONS__options, m_options.data()};
    m_features.push_back(&m_map_feature);
    if (largest_block > 0) m_features.push_back(&m_options_feature);
    m_features.push_back(nullptr);
    m_instance =
        m_descriptor->instantiate(m_descriptor, rate, (bundle + "/").c_str(), m_features.data());
    if (!m_instance) m_error = "instantiate answered null";
    lv2_atom_forge_init(&m_forge, &m_map);
  }
  ~Lv2TestHost() {
    if (m_instance) {
      if (m_active) m_descriptor->deactivate(m_instance);
      m_descriptor->cleanup(m_instance);
    }
    if (m_handle) dlclose(m_handle);
  }
  Lv2TestHost(const Lv2TestHost&) = delete;
  Lv2TestHost& operator=(const Lv2TestHost&) = delete;

  bool Ok() const { return m_instance != nullptr; }
  const std::string& Error() const { return m_error; }
  const LV2_Descriptor* Descriptor() const { return m_descriptor; }
  LV2_Handle Instance() const { return m_instance; }

  void Activate() {
    m_descriptor->activate(m_instance);
    m_active = true;
  }
  void Deactivate() {
    m_descriptor->deactivate(m_instance);
    m_active = false;
  }
  void Connect(uint32_t port, void* data) { m_descriptor->connect_port(m_instance, port, data); }

  // Writes `changes` with frames in [start, start + frames) into `sequence` (of `size` bytes),
  // stamped from the block's start.
  void Forge(std::vector<uint8_t>* sequence, const std::vector<AtomPinChange>& changes,
             uint32_t start, uint32_t frames) {
    lv2_atom_forge_set_buffer(&m_forge, sequence->data(), sequence->size());
    // The frames are members: the forge keeps their addresses until they are popped.
    lv2_atom_forge_sequence_head(&m_forge, &m_outer, 0);
    for (const AtomPinChange& change : changes) {
      if (change.frame < start || change.frame >= start + frames) continue;
      lv2_atom_forge_frame_time(&m_forge, change.frame - start);
      lv2_atom_forge_object(&m_forge, &m_object, 0, Map(this, SE_LV2_PIN_CHANGE));
      lv2_atom_forge_key(&m_forge, Map(this, SE_LV2_PIN));
      lv2_atom_forge_int(&m_forge, change.pin);
      if (change.has_status) {
        lv2_atom_forge_key(&m_forge, Map(this, SE_LV2_STATUS));
        lv2_atom_forge_int(&m_forge, change.status);
      }
      lv2_atom_forge_key(&m_forge, Map(this, SE_LV2_VALUE));
      if (change.value_is_float) {
        lv2_atom_forge_float(&m_forge, change.float_value);
      } else {
        lv2_atom_forge_int(&m_forge, change.int_value);
      }
      lv2_atom_forge_pop(&m_forge, &m_object);
    }
    lv2_atom_forge_pop(&m_forge, &m_outer);
  }

  void Run(uint32_t frames) { m_descriptor->run(m_instance, frames); }

  static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* host = static_cast<Lv2TestHost*>(handle);
    auto found = host->m_urids.find(uri);
    if (found != host->m_urids.end()) return found->second;
    const LV2_URID id = static_cast<LV2_URID>(host->m_urids.size() + 1);
    host->m_urids.emplace(uri, id);
    return id;
  }

 private:
  std::string m_bundle;
  std::string m_error;
  void* m_handle = nullptr;
  const LV2_Descriptor* m_descriptor = nullptr;
  LV2_Handle m_instance = nullptr;
  bool m_active = false;
  int32_t m_largest = 0;
  std::map<std::string, LV2_URID> m_urids;
  LV2_URID_Map m_map{};
  std::vector<LV2_Options_Option> m_options;
  LV2_Feature m_map_feature{};
  LV2_Feature m_options_feature{};
  std::vector<const LV2_Feature*> m_features;
  LV2_Atom_Forge m_forge{};
  LV2_Atom_Forge_Frame m_outer{};
  LV2_Atom_Forge_Frame m_object{};
};

}  // namespace se_test

#endif  // SE_TESTS_HOST_LV2_TEST_HOST_H
