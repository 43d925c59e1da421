// A DLL of the build's own that the leaky plug-in imports.
extern "C" __declspec(dllexport) int leaky_helper_value() { return 7; }
