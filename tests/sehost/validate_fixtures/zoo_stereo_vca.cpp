// A stereo VCA, as an author might write one: two audio inputs scaled by a Gain value pin (a
// float's 32-bit pattern) unless Mute is on, each output's status its input's.
//   KEEPS_FIRST_BUFFERS  takes the buffer addresses of its first block for good, instead of
//                        reading its pins' variables in every block
//   STATIC_SCRATCH       works in scratch memory one static array holds for every module
//   MMX_WITHOUT_EMMS     touches an MMX register and returns without EMMS
//   AVX_WITHOUT_VZEROUPPER  sets a 256-bit register to ones and returns without VZEROUPPER
//   READS_BEFORE_BLOCK   smooths In L with the sample before, taken from the buffer even at
//                        the block's first sample
//   READS_PAST_BLOCK     looks one sample ahead in In R, past the block's last sample
#include <cstring>

#include "semodule_base.h"

class StereoVcaModule : public SEModule_base {
 public:
  explicit StereoVcaModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&StereoVcaModule::ProcessBlock);
  }

  bool GetModuleProperties(ModuleProperties* props) override {
    props->name = "Zoo stereo VCA";
    props->id = "Zoo stereo VCA";
    props->about = "Zoo stereo VCA\nTwo inputs times a gain";
    return true;
  }

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    static const char* const kNames[] = {"In L", "In R", "Gain", "Mute", "Out L", "Out R"};
    void* const kVariables[] = {&m_in_l, &m_in_r, &m_gain, &m_mute, &m_out_l, &m_out_r};
    if (index < 0 || index > 5) return false;
    props->variable = kVariables[index];
    props->direction = index < 4 ? DIR_IN : DIR_OUT;
    props->datatype = index == 2 ? DT_WORD32 : index == 3 ? DT_BOOL : DT_AUDIO;
    props->name = kNames[index];
    if (index == 2) props->default_value = "1";
    return true;
  }

  // A new Gain or Mute changes an output whose input holds still, so each change reports
  // both outputs: from here each holds or streams as its input does.
  void OnPinStatusChange(SEPin*) override {
    GetPin(4)->TransmitStatus(SampleClock(), GetPin(0)->Status());
    GetPin(5)->TransmitStatus(SampleClock(), GetPin(1)->Status());
  }

  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    float gain;
    std::memcpy(&gain, &m_gain, sizeof gain);
    if (m_mute || !(gain == gain)) gain = 0.0f;
#if defined(MMX_WITHOUT_EMMS)
    __asm__ volatile("pxor %%mm0, %%mm0" ::: "mm0");
#elif defined(AVX_WITHOUT_VZEROUPPER)
    __asm__ volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
#endif
#if defined(KEEPS_FIRST_BUFFERS)
    if (!m_kept[0]) {
      m_kept[0] = m_in_l;
      m_kept[1] = m_in_r;
      m_kept[2] = m_out_l;
      m_kept[3] = m_out_r;
    }
    float *in_l = m_kept[0], *in_r = m_kept[1], *out_l = m_kept[2], *out_r = m_kept[3];
#else
    float *in_l = m_in_l, *in_r = m_in_r, *out_l = m_out_l, *out_r = m_out_r;
#endif
#if defined(STATIC_SCRATCH)
    static float scratch[2][4096];
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      scratch[0][i % 4096] = in_l[i];
      scratch[1][i % 4096] = in_r[i];
    }
    __asm__ volatile("" ::: "memory");  // as a longer computation between would
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      out_l[i] = scratch[0][i % 4096] * gain;
      out_r[i] = scratch[1][i % 4096] * gain;
    }
#else
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
#if defined(READS_BEFORE_BLOCK)
      const float left = 0.5f * (in_l[i] + in_l[i - 1]), right = in_r[i];
#elif defined(READS_PAST_BLOCK)
      const float left = in_l[i], right = 0.5f * (in_r[i] + in_r[i + 1]);
#else
      const float left = in_l[i], right = in_r[i];
#endif
      out_l[i] = left * gain;
      out_r[i] = right * gain;
    }
#endif
  }

 private:
  float* m_in_l = nullptr;
  float* m_in_r = nullptr;
  int32_t m_gain = 0x3f800000;  // 1.0f
  bool m_mute = false;
  float* m_out_l = nullptr;
  float* m_out_r = nullptr;
#if defined(KEEPS_FIRST_BUFFERS)
  float* m_kept[4] = {};
#endif
};

SE_DEFINE_MODULE_MAIN(StereoVcaModule)
