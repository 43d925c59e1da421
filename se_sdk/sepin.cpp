#include "sepin.h"

#include <cstring>

#include "se_check.h"
#include "semodule_base.h"

void SEPin::Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable) {
  m_module = module;
  m_pin_id = index;
  m_datatype = datatype;
  m_variable = variable;
  m_status = PS_STATIC;
  m_value = 0;
  if (variable) return;

  switch (datatype) {
    case DT_INT16:
    case DT_BOOL:
    case DT_WORD32:
      m_variable = &m_value;
      break;
    case DT_AUDIO:
      m_value = CallHost(HC_GET_PIN_BUFFER);
      m_variable = &m_value;
      break;
    default:
      break;
  }
}

intptr_t SEPin::CallHost(int32_t opcode, int32_t value, intptr_t ptr) {
  if (!m_module) return 0;
  return m_module->CallHost(opcode, m_pin_id, value, ptr, 0.0f);
}

void SEPin::ApplyChange(int32_t status, int32_t value) {
  m_status = status;
  // Written byte-exact at the datatype's width: a module variable may be exactly that wide.
  switch (m_datatype) {
    case DT_INT16: {
      const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
      if (m_variable) std::memcpy(m_variable, &v, sizeof v);
      break;
    }
    case DT_HOST_KEPT:
      CallHost(HC_PIN_VALUE, value);
      break;
    case DT_BOOL: {
      const uint8_t v = value != 0 ? 1 : 0;
      if (m_variable) std::memcpy(m_variable, &v, sizeof v);
      break;
    }
    case DT_WORD32:
      if (m_variable) std::memcpy(m_variable, &value, sizeof value);
      break;
    default:
      break;
  }
  if (m_module) m_module->OnPinStatusChange(this);
  if (status == PS_CHANGED_ONCE) m_status = PS_STATIC;
}

void SEPin::TransmitStatus(uint32_t sampleclock, int32_t status) {
  CallHost(HC_PIN_STATUS, status, static_cast<intptr_t>(sampleclock));
}

void SEPin::TransmitValue(uint32_t sampleclock, int32_t value) {
  SE_CHECK_EXPLAINED(
      !m_module || static_cast<int32_t>(sampleclock - m_module->SampleClock()) >= 0,
      "sampleclock >= m_module->SampleClock()",
      "TransmitValue(%u, %d) on pin %d while SampleClock() is %u: a value is sent at the clock "
      "or later",
      static_cast<unsigned>(sampleclock), static_cast<int>(value), static_cast<int>(Index()),
      m_module ? static_cast<unsigned>(m_module->SampleClock()) : 0u);
  CallHost(HC_PIN_TRANSMIT, value, static_cast<intptr_t>(sampleclock));
}

namespace {

// Copies exactly sizeof(T) bytes from the value address of a pin of datatype `wanted`.
template <class T>
T ReadAtWidth(int32_t datatype, int32_t wanted, const void* variable) {
  T value{};
  if (datatype == wanted && variable) std::memcpy(&value, variable, sizeof value);
  return value;
}

}  // namespace

int16_t SEPin::ShortValue() const { return ReadAtWidth<int16_t>(m_datatype, DT_INT16, m_variable); }
bool SEPin::BoolValue() const { return ReadAtWidth<uint8_t>(m_datatype, DT_BOOL, m_variable) != 0; }
int32_t SEPin::WordValue() const { return ReadAtWidth<int32_t>(m_datatype, DT_WORD32, m_variable); }
float SEPin::FloatValue() const { return ReadAtWidth<float>(m_datatype, DT_WORD32, m_variable); }

bool SEPin::HostQuery() { return CallHost(HC_PIN_QUERY) != 0; }

float* SEPin::AudioBuffer() const {
  if (!m_module || m_datatype != DT_AUDIO || !m_variable) return nullptr;
  float* buffer = nullptr;
  std::memcpy(&buffer, m_variable, sizeof buffer);
  return buffer;
}

float SEPin::ValueAtClock() {
  if (!m_module || m_datatype != DT_AUDIO || !m_variable) return 0.0f;
  const uint32_t start = static_cast<uint32_t>(CallHost(HC_GET_BLOCK_START));
  const uint32_t clock = m_module->SampleClock();
  // Read anew on every call: the host may have written another buffer address since.
  const float* buffer = nullptr;
  std::memcpy(&buffer, m_variable, sizeof buffer);
  if (!buffer) return 0.0f;
  // The distance is signed: a block at a negative buffer_offset has its start clock after the
  // clock of its first sample. On 32-bit addresses the unsigned distance wraps to the same
  // sample; on wider ones only the signed one does.
  return buffer[static_cast<int32_t>(clock - start)];
}
