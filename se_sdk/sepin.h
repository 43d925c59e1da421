// One pin of a module: the module's end of one of the host's pins.
#ifndef SE_SDK_SEPIN_H
#define SE_SDK_SEPIN_H

#include <cstdint>

#include "se_module_abi.h"

class SEModule_base;

class SEPin {
 public:
  // An unbound pin: no module, no value address, PS_STATIC. Every operation on it is safe and
  // does nothing (ValueAtClock answers 0.0), so a pin the module did not describe can still be
  // the target of a host's event.
  SEPin() = default;
  SEPin(const SEPin&) = delete;
  SEPin& operator=(const SEPin&) = delete;
  virtual ~SEPin() = default;

  // Binds the pin. With a module variable the pin uses it whatever the datatype and calls no
  // host; without one, 16-bit, 8-bit and 32-bit types use the pin's own storage, and an audio
  // pin asks the host once for its buffer address.
  void Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);

  // Stores the delivered status, writes `value` by datatype, then calls the module's
  // OnPinStatusChange. A delivered PS_CHANGED_ONCE lasts only for that call.
  void ApplyChange(int32_t status, int32_t value);

  // Reports the pin's status to the host, to apply at `sampleclock`; the pin's own Status()
  // stays as it is. PS_STATIC: one value from then on; PS_CHANGED_ONCE: one step there, then
  // one value; PS_STREAMING: may change at any sample (se_sdk/README.md, Output statuses).
  void TransmitStatus(uint32_t sampleclock, int32_t status);
  // `sampleclock` must not lie before the module's SampleClock().
  void TransmitValue(uint32_t sampleclock, int32_t value);
  bool HostQuery();

  // The audio sample of the pin's current buffer at the module's current sample clock. The
  // host must hold that sample in the buffer; a pin that is not audio or has no buffer reads 0.0.
  float ValueAtClock();
  // An audio pin's current buffer, as the host last wrote its address: the module variable's, or,
  // for a pin without one (a repeated pin), the address the pin keeps. A block routine indexes
  // it from buffer_offset. Null for a pin that is not audio or has no buffer.
  float* AudioBuffer() const;

  // The pin's value at exactly its datatype's width, read through its value address (the
  // module's variable, or the pin's own storage when the module gave none): 2 bytes of a
  // DT_INT16 pin (a number or an enumeration's index), 1 byte of a DT_BOOL pin (non-zero is
  // true), 4 bytes of a DT_WORD32 pin, the same 4 bytes as an IEEE float (a float travels as
  // its bit pattern). A pin of another datatype or without a value address reads 0.
  int16_t ShortValue() const;
  bool BoolValue() const;
  int32_t WordValue() const;
  float FloatValue() const;

  // The last status delivered; PS_STATIC right after binding.
  int32_t Status() const { return m_status; }
  int32_t Datatype() const { return m_datatype; }
  SEModule_base* Module() const { return m_module; }
  // The pin's index among its module's pins, as GetPin takes it; -1 for an unbound pin.
  int32_t Index() const { return m_pin_id; }
  bool IsBound() const { return m_module != nullptr; }
  // The value address: the module's variable, the pin's own storage, or null.
  void* Variable() const { return m_variable; }

 private:
  intptr_t CallHost(int32_t opcode, int32_t value = 0, intptr_t ptr = 0);

  void* m_variable = nullptr;
  SEModule_base* m_module = nullptr;
  int32_t m_pin_id = -1;
  int32_t m_status = PS_STATIC;
  int32_t m_datatype = -1;
  // Pointer-sized so that an audio pin without a module variable can keep its buffer address.
  intptr_t m_value = 0;
};

#endif  // SE_SDK_SEPIN_H
