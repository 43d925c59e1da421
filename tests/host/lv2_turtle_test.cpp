// The ports the bridge offers for a module's pins, and the Turtle that describes them.
#include "lv2_turtle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port_layout.h"
#include "se_module_abi.h"

namespace {

// Sets the four fields the layout tests vary and leaves the default fields as PinSketch
// initialises them; the ControlDefault test fills those in itself.
se_lv2::PinSketch Sketch(const char* name, int32_t direction, int32_t datatype, int32_t flags = 0) {
  se_lv2::PinSketch pin;
  pin.name = name;
  pin.direction = direction;
  pin.datatype = datatype;
  pin.flags = flags;
  return pin;
}

// A null default_value means the pin has no default at all, which has_default keeps apart from a
// default whose text is empty.
se_host::PinDescription Pin(int32_t index, const char* name, int32_t direction, int32_t datatype,
                            const char* default_value = nullptr) {
  se_host::PinDescription pin;
  pin.index = index;
  pin.name = name;
  pin.direction = direction;
  pin.datatype = datatype;
  pin.has_default = default_value != nullptr;
  pin.default_value = default_value ? default_value : "";
  return pin;
}

TEST(Lv2PortLayout, SymbolsAreCIdentifiersMadeFromTheNames) {
  // Letters become lower case, and a run of other characters becomes one underscore, dropped at
  // either end: "  Gain--Left " gives gain_left. The space and the two bytes of the non-ASCII
  // letter in "Pegel ..." form one such run. A symbol can't start with a digit, so "2nd" gets the
  // prefix pin_, and a name with nothing usable left falls back to its pin number.
  const struct {
    const char* name;
    int32_t pin;
    const char* symbol;
  } cases[] = {
      {"Input1", 0, "input1"},
      {"Period (ms)", 1, "period_ms"},
      {"  Gain--Left ", 2, "gain_left"},
      {"", 3, "pin_3"},
      {"2nd", 4, "pin_2nd"},
      {"Pegel \xc3\x84nderung", 5, "pegel_nderung"},
      {"()", 6, "pin_6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(se_lv2::SymbolFromName(c.name, c.pin), c.symbol) << '"' << c.name << '"';
  }
}

// "Gain" and "gain" both reduce to gain, so the later one takes the suffix _2. The atom port keeps
// events for itself, so a pin of that name becomes events_2 even though it comes first.
TEST(Lv2PortLayout, SymbolsAreUniqueAndPinsWithoutAPortAreLeftOut) {
  const se_lv2::PortLayout layout = se_lv2::MakePortLayout({
      Sketch("Gain", DIR_IN, DT_WORD32),
      Sketch("gain", DIR_IN, DT_INT16),
      Sketch("events", DIR_IN, DT_BOOL),
      Sketch("Kept", DIR_IN, DT_HOST_KEPT),
      Sketch("Code", DIR_IN, DT_CODE3),
      Sketch("Out", DIR_OUT, DT_AUDIO),
  });
  // Four of the six pins get ports, and the atom port is the fifth.
  ASSERT_EQ(layout.ports.size(), 5u);
  EXPECT_EQ(layout.ports[0].symbol, "gain");
  EXPECT_EQ(layout.ports[1].symbol, "gain_2");
  EXPECT_EQ(layout.ports[2].symbol, "events_2");
  EXPECT_EQ(layout.ports[3].symbol, "out");
  // Port and pin numbers part ways after a pin is left out: pin 5 sits at port 3.
  EXPECT_EQ(layout.ports[3].pin, 5);
  EXPECT_EQ(layout.ports[4].kind, se_lv2::PortKind::kPinChanges);
  EXPECT_EQ(layout.ports[4].symbol, "events");
  EXPECT_EQ(layout.pin_changes_port, 4);
  ASSERT_EQ(layout.left_out.size(), 2u);
  EXPECT_EQ(layout.left_out[0].pin, 3);
  EXPECT_EQ(layout.left_out[1].pin, 4);
  // Indexed by pin; -1 marks a pin that has no port.
  EXPECT_EQ(layout.port_of_pin, (std::vector<int32_t>{0, 1, 2, -1, -1, 3}));
}

TEST(Lv2PortLayout, ARepeatingLastPinHasAFixedNumberOfPorts) {
  const se_lv2::PortLayout layout = se_lv2::MakePortLayout(
      {Sketch("Out", DIR_OUT, DT_AUDIO), Sketch("In", DIR_IN, DT_AUDIO, PF_REPEATS)});
  // Every copy counts as a pin of its own after Out, and the atom port brings the port count to
  // one more than the pins.
  EXPECT_EQ(layout.host_pins, 1 + se_lv2::kRepeatedPinCopies);
  ASSERT_EQ(layout.ports.size(), static_cast<std::size_t>(2 + se_lv2::kRepeatedPinCopies));
  EXPECT_EQ(layout.ports[2].name, "In 2");
  EXPECT_EQ(layout.ports[2].symbol, "in_2");
  // Port 4 is the fourth copy of In, since the first copy is at port 1.
  EXPECT_EQ(layout.ports[4].pin, 4);
  EXPECT_TRUE(layout.ports[4].input);
}

// The atom port carries changes to input pins, so with none of them it is omitted and its index is
// -1.
TEST(Lv2PortLayout, AModuleWithoutInputsHasNoAtomPort) {
  const se_lv2::PortLayout layout = se_lv2::MakePortLayout({Sketch("Out", DIR_OUT, DT_AUDIO)});
  EXPECT_EQ(layout.ports.size(), 1u);
  EXPECT_EQ(layout.pin_changes_port, -1);
}

// Integers are rounded and then held to the int16 range, so 2.6 gives 3 and -40000 gives -32768;
// any non-zero bool gives 1. Text that is no number, is not finite or overflows a float gives 0
// and reports that nothing was read.
TEST(Lv2PortLayout, ControlDefaultsReadTheDefaultTextByDatatype) {
  const struct {
    int32_t datatype;
    const char* text;  // null: no default
    float value;
    bool read;
  } cases[] = {
      {DT_WORD32, "10", 10.0f, true},
      {DT_WORD32, "-0.25", -0.25f, true},
      {DT_INT16, "-40000", -32768.0f, true},
      {DT_INT16, "2.6", 3.0f, true},
      {DT_BOOL, "5", 1.0f, true},
      {DT_BOOL, "0", 0.0f, true},
      {DT_WORD32, "abc", 0.0f, false},
      {DT_WORD32, "1e99", 0.0f, false},
      {DT_WORD32, "nan", 0.0f, false},
      {DT_INT16, nullptr, 0.0f, false},
  };
  for (const auto& c : cases) {
    se_lv2::PinSketch pin = Sketch("P", DIR_IN, c.datatype);
    pin.has_default = c.text != nullptr;
    pin.default_value = c.text ? c.text : "";
    // Starts as the opposite of the expected answer, so a call that never sets it fails the check
    // below.
    bool read = !c.read;
    EXPECT_EQ(se_lv2::ControlDefault(pin, &read), c.value) << (c.text ? c.text : "(none)");
    EXPECT_EQ(read, c.read) << (c.text ? c.text : "(none)");
  }
}

// Each value exercises one rule of the Turtle writer: a name with quotes, a newline and a byte
// that is not UTF-8, an id with characters a URN must escape, a default out of range, one that is
// no number, and a pin that gets no port.
se_host::ModuleDescription Module() {
  se_host::ModuleDescription module;
  module.name = "Say \"hi\"\n\xff";
  module.id = "my/module 1";
  module.about = "Line one\nLine two";
  module.has_properties = true;
  module.pins = {Pin(0, "In", DIR_IN, DT_AUDIO, "0"),         Pin(1, "On", DIR_IN, DT_BOOL, "1"),
                 Pin(2, "Steps", DIR_IN, DT_INT16, "-40000"), Pin(3, "Kept", DIR_IN, DT_HOST_KEPT),
                 Pin(4, "Rate", DIR_IN, DT_WORD32, "abc"),    Pin(5, "Out", DIR_OUT, DT_AUDIO)};
  return module;
}

// An empty uri asks for one built from the module's id. The file names hold spaces so that their
// escaping in the manifest shows.
se_host::Lv2TurtleRequest Request(const std::string& uri = "") {
  se_host::Lv2TurtleRequest request;
  request.uri = uri;
  request.binary = "My Module_lv2.so";
  request.plugin_file = "My Module.ttl";
  return request;
}

TEST(Lv2Turtle, DescribesEveryPortWithItsDefaultRangeAndProperties) {
  se_host::Lv2Turtle turtle;
  std::string error;
  ASSERT_TRUE(se_host::MakeLv2Turtle(Module(), Request(), &turtle, &error)) << error;
  EXPECT_EQ(turtle.uri, "urn:se-module:my%2Fmodule%201");
  EXPECT_NE(turtle.manifest.find("<urn:se-module:my%2Fmodule%201>"), std::string::npos);
  EXPECT_NE(turtle.manifest.find("lv2:binary <My%20Module_lv2.so>"), std::string::npos);
  EXPECT_NE(turtle.manifest.find("rdfs:seeAlso <My%20Module.ttl>"), std::string::npos);
  const std::string& ttl = turtle.plugin;
  // Quotes and the newline are escaped, and the invalid byte 0xff becomes U+FFFD, written here as
  // its three UTF-8 bytes.
  EXPECT_NE(ttl.find("doap:name \"Say \\\"hi\\\"\\n\xEF\xBF\xBD\" ;"), std::string::npos) << ttl;
  EXPECT_NE(ttl.find("rdfs:comment \"Line one\\nLine two\""), std::string::npos);
  // The expected text spans several lines, so the order and indentation of the properties count
  // too.
  EXPECT_NE(ttl.find("lv2:symbol \"on\" ;\n        lv2:name \"On\" ;\n        lv2:default 1.0 ;\n"
                     "        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n"
                     "        lv2:portProperty lv2:toggled , lv2:integer"),
            std::string::npos)
      << ttl;
  EXPECT_NE(ttl.find("lv2:default -32768.0 ;\n        lv2:minimum -32768 ;\n"
                     "        lv2:maximum 32767 ;\n        lv2:portProperty lv2:integer"),
            std::string::npos);
  // The unreadable "abc" falls back to 0.0. The line ends without a semicolon, which shows that no
  // range or port property follows for a float pin.
  EXPECT_NE(
      ttl.find("lv2:symbol \"rate\" ;\n        lv2:name \"Rate\" ;\n        lv2:default 0.0\n"),
      std::string::npos);
  EXPECT_NE(ttl.find("# Pin 3 (\"Kept\", datatype host_kept) has no port"), std::string::npos);
  // Five pins have ports 0 to 4, so the atom port comes at 5.
  EXPECT_NE(ttl.find("lv2:index 5 ;\n        lv2:symbol \"events\""), std::string::npos);
  // Audio ports take no default.
  EXPECT_EQ(ttl.find("lv2:symbol \"in\" ;\n        lv2:name \"In\" ;\n        lv2:default"),
            std::string::npos);
}

TEST(Lv2Turtle, TheUriIsTheRequestedOneOrARefusalThatSaysWhy) {
  se_host::Lv2Turtle turtle;
  std::string error;
  ASSERT_TRUE(
      se_host::MakeLv2Turtle(Module(), Request("https://example.com/p#1"), &turtle, &error));
  EXPECT_NE(turtle.plugin.find("<https://example.com/p#1>\n    a lv2:Plugin"), std::string::npos);

  // The second case has a valid scheme and fails only on its space; the others fail on the form
  // itself: no scheme, a scheme starting with a digit, nothing after the colon.
  const struct {
    const char* uri;
    const char* said;
  } refused[] = {{"no scheme here", "not a URI"},
                 {"urn:with space", "holds a character a URI cannot"},
                 {"1urn:x", "not a URI"},
                 {"urn:", "not a URI"}};
  for (const auto& c : refused) {
    // Cleared so that a message left by the previous case can't satisfy the check.
    error.clear();
    EXPECT_FALSE(se_host::MakeLv2Turtle(Module(), Request(c.uri), &turtle, &error)) << c.uri;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }

  // The id matters only when the URI must be built from it: the same module is refused without a
  // requested URI and accepted with one.
  se_host::ModuleDescription without_id = Module();
  without_id.id.clear();
  EXPECT_FALSE(se_host::MakeLv2Turtle(without_id, Request(), &turtle, &error));
  EXPECT_NE(error.find("id is empty"), std::string::npos) << error;
  EXPECT_TRUE(se_host::MakeLv2Turtle(without_id, Request("urn:x:y"), &turtle, &error));
}

}  // namespace
