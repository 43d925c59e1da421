// A panner, as an author might write one: one Input to a Left and a Right output at fixed
// levels, each output's status the Input's.
//   LOOP_PER_OUTPUT  writes all of Left, then reads the Input again for Right: with Left on the
//                    Input's buffer, Right is made from Left's samples
//   RIGHT_UNWRITTEN  never writes Right, nor reports it: it holds what the host's buffer held
#include "semodule_base.h"

class PannerModule : public SEModule_base {
 public:
  explicit PannerModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&PannerModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo panner";
    props->id = "Zoo panner";
    props->about = "Zoo panner\nOne input to two outputs";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    static const char* const kNames[] = {"Input", "Left", "Right"};
    if (index < 0 || index > 2) return false;
    props->variable = index == 0 ? &m_input : index == 1 ? &m_left : &m_right;
    props->direction = index == 0 ? DIR_IN : DIR_OUT;
    props->datatype = DT_AUDIO;
    props->name = kNames[index];
    return true;
  }

  void OnPinStatusChange(SEPin* pin) override {
    GetPin(1)->TransmitStatus(SampleClock(), pin->Status());
#if !defined(RIGHT_UNWRITTEN)
    GetPin(2)->TransmitStatus(SampleClock(), pin->Status());
#endif
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    const int32_t end = buffer_offset + sampleFrames;
#if defined(RIGHT_UNWRITTEN)
    for (int32_t i = buffer_offset; i < end; ++i) m_left[i] = m_input[i] * 0.75f;
#elif defined(LOOP_PER_OUTPUT)
    for (int32_t i = buffer_offset; i < end; ++i) m_left[i] = m_input[i] * 0.75f;
    for (int32_t i = buffer_offset; i < end; ++i) m_right[i] = m_input[i] * 0.25f;
#else
    for (int32_t i = buffer_offset; i < end; ++i) {
      const float in = m_input[i];
      m_left[i] = in * 0.75f;
      m_right[i] = in * 0.25f;
    }
#endif
  }

 private:
  float* m_input = nullptr;
  float* m_left = nullptr;
  float* m_right = nullptr;
};

SE_DEFINE_MODULE_MAIN(PannerModule)
