// Makes a table when opened and never frees it.
#include "pass_through_module.h"

class LeaksOnOpenModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void Open() override {
    PassThroughModule::Open();
    m_table = new float[64]();
  }

 private:
  float* m_table = nullptr;
};

SE_DEFINE_MODULE_MAIN(LeaksOnOpenModule)
