/*
 * Turns a module's description into the two Turtle texts of an LV2 bundle: a manifest that names
 * the binary, and a plug-in file that lists the ports. MakeLv2Turtle settles and checks the URI
 * first, then copies the pins into the form the shared port rule takes, and writes each port in
 * the order that rule gives, so the indexes agree with the bridge's. The helpers above it make
 * text fit for its place: percent-encoding for URIs, escapes for string literals, plain decimals
 * for defaults. Nothing is written to disk on that path; WriteFileAtomically is a separate step
 * for the caller. Failures return false with a message in `error`, which must not be null.
 */
#include "lv2_turtle.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "pin_change_form.h"
#include "port_layout.h"

namespace se_host {
namespace {

// The characters a URI may hold unescaped wherever they stand. Explicit ranges keep the answer
// independent of the locale.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 letter becomes several escapes. "My Mod/1" gives "My%20Mod%2F1",
// or "My%20Mod/1" with keep_slash, which file paths need to stay paths.
std::string PercentEncoded(const std::string& text, bool keep_slash) {
  std::string encoded;
  for (const char ch : text) {
    // Without the cast, a byte above 0x7F could be negative where char is signed, and would print
    // as more than two hex digits.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || (keep_slash && c == '/')) {
      encoded += ch;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

// A Turtle string literal of any bytes: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // The lead byte's top bits tell the length of the sequence; 0 marks a byte that cannot start
    // one, such as a stray continuation byte.
    std::size_t length = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xe  ? 3
                         : (c >> 3) == 0x1e ? 4
                                            : 0;
    // The length is tested against the end of the text first, so the loop below never reads past a
    // sequence that is cut off.
    bool valid = length > 0 && at + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[at + k]) & 0xc0) == 0x80;
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so reading resumes at the next possible start: E2 82 41 gives
      // two replacement characters and then "A".
      ++at;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
          } else {
            out += static_cast<char>(c);
          }
      }
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

// A number as Turtle reads a decimal: always with a point, never in exponent form for the
// values ports take.
std::string Decimal(float value) {
  char text[64];
  // Nine significant digits are enough to tell any two floats apart. 1 prints as "1" and gets
  // ".0"; 0.5 is left alone.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  std::string out = text;
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  if (out.find_first_of("eE") != std::string::npos) {
    // Very small or large values come out of %.9g with an exponent and are printed again in fixed
    // form: 0.00001 ends as "0.000010000". The largest float takes 39 digits before the point,
    // which still fits in `text`.
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(value));
    out = text;
  }
  return out;
}

// Null for a code not listed here, so the caller has to bring its own fallback.
const char* Datatype(int32_t datatype) {
  switch (datatype) {
    case DT_INT16:
      return "int16";
    case DT_BOOL:
      return "bool";
    case DT_WORD32:
      return "word32";
    case DT_AUDIO:
      return "audio";
    default:
      return nullptr;
  }
}

// Writes one blank node of the lv2:port list, without the separator after it, which the caller
// adds. `pin` is null for the pin changes port, which stands for no single pin.
void WritePort(std::ostream& out, const se_lv2::Port& port, std::size_t index,
               const se_lv2::PinSketch* pin) {
  out << "    [\n";
  switch (port.kind) {
    case se_lv2::PortKind::kAudio:
      out << "        a lv2:AudioPort , " << (port.input ? "lv2:InputPort" : "lv2:OutputPort")
          << " ;\n";
      break;
    case se_lv2::PortKind::kControl:
      out << "        a lv2:ControlPort , " << (port.input ? "lv2:InputPort" : "lv2:OutputPort")
          << " ;\n";
      break;
    case se_lv2::PortKind::kPinChanges:
      out << "        a lv2:InputPort , atom:AtomPort ;\n"
          << "        atom:bufferType atom:Sequence ;\n"
          << "        atom:supports <" SE_LV2_PIN_CHANGE "> ;\n"
          << "        lv2:portProperty lv2:connectionOptional ;\n"
          << "        rdfs:comment \"Pin changes at exact frames: objects of type "
             "<" SE_LV2_PIN_CHANGE "> with the pin's index, its status and its value.\" ;\n";
      break;
  }
  out << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol " << Literal(port.symbol) << " ;\n"
      << "        lv2:name " << Literal(port.name);
  // The name above ends without a semicolon because it may be the last property; each addition
  // here therefore starts with one.
  if (port.kind == se_lv2::PortKind::kControl && pin) {
    const float value = se_lv2::ControlDefault(*pin);
    out << " ;\n        lv2:default " << Decimal(value);
    // Only bool and int16 get a range. A word32 control carries the bits of a float, so no minimum
    // or maximum is stated for it.
    if (port.datatype == DT_BOOL) {
      out << " ;\n        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n"
          << "        lv2:portProperty lv2:toggled , lv2:integer";
    } else if (port.datatype == DT_INT16) {
      out << " ;\n        lv2:minimum -32768 ;\n        lv2:maximum 32767 ;\n"
          << "        lv2:portProperty lv2:integer";
    }
  }
  out << "\n    ]";
}

}  // namespace

bool IsUri(const std::string& uri, std::string* error) {
  const std::size_t colon = uri.find(':');
  // The scheme must start with a letter: ":x" fails because colon is 0, and "1a:b" because of the
  // digit. The colon tests come first, so uri[0] is not read from an empty string.
  bool scheme = colon != std::string::npos && colon > 0 &&
                ((uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z'));
  for (std::size_t at = 0; scheme && at < colon; ++at) {
    const char c = uri[at];
    scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '+' || c == '-' || c == '.';
  }
  if (!scheme || colon + 1 == uri.size()) {
    *error = "'" + uri + "' is not a URI: it needs a scheme and a colon before the rest, " +
             "such as urn:my-company:my-module or https://example.com/plugins/my-module";
    return false;
  }
  // MakeLv2Turtle writes the URI unescaped between angle brackets, where a ">" or a space would
  // break the Turtle.
  for (const char ch : uri) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
        c == '\\' || c == '^' || c == '`' || c >= 0x7f) {
      *error = "the URI '" + uri +
               "' holds a character a URI cannot (a space, a quote, <>{}|\\^` "
               "or a byte outside ASCII); write it as %XX";
      return false;
    }
  }
  return true;
}

// A slash in the id is encoded too, so the result passes IsUri whatever bytes the id holds.
std::string DefaultLv2Uri(const std::string& module_id) {
  return "urn:se-module:" + PercentEncoded(module_id, false);
}

bool MakeLv2Turtle(const ModuleDescription& module, const Lv2TurtleRequest& request,
                   Lv2Turtle* turtle, std::string* error) {
  // This has to be caught here: an empty id would yield just the "urn:se-module:" prefix, which
  // IsUri accepts, and all such modules would share it.
  if (request.uri.empty() && module.id.empty()) {
    *error =
        "the module's id is empty, so no plug-in URI can be made of it. Give the module an "
        "id in GetModuleProperties, or name a URI (--uri, or URI in se_add_lv2_bundle).";
    return false;
  }
  turtle->uri = request.uri.empty() ? DefaultLv2Uri(module.id) : request.uri;
  if (!IsUri(turtle->uri, error)) return false;

  // The port rule is shared with the bridge and knows only PinSketch, so the fields it needs are
  // copied over in pin order.
  std::vector<se_lv2::PinSketch> pins;
  for (const PinDescription& pin : module.pins) {
    se_lv2::PinSketch sketch;
    sketch.name = pin.name;
    sketch.direction = pin.direction;
    sketch.datatype = pin.datatype;
    sketch.flags = pin.flags;
    sketch.has_default = pin.has_default;
    sketch.default_value = pin.default_value;
    pins.push_back(sketch);
  }
  const se_lv2::PortLayout layout = se_lv2::MakePortLayout(pins);

  const std::string header = "# Made by `sehost lv2-ttl` from the module's own description" +
                             (request.source.empty() ? std::string() : " in " + request.source) +
                             ".\n# Built again with the bundle; edits here are lost.\n";
  std::ostringstream manifest;
  // The small file a host reads to discover the plug-in. The slashes in both file names are kept,
  // so they resolve as paths relative to the bundle.
  manifest << header << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
           << "<" << turtle->uri << ">\n    a lv2:Plugin ;\n"
           << "    lv2:binary <" << PercentEncoded(request.binary, true) << "> ;\n"
           << "    rdfs:seeAlso <" << PercentEncoded(request.plugin_file, true) << "> .\n";
  turtle->manifest = manifest.str();

  std::ostringstream plugin;
  plugin << header << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
         << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
         << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
  for (const se_lv2::LeftOutPin& pin : layout.left_out) {
    const char* name = Datatype(pin.datatype);
    // Literal escapes line breaks in the pin's name, which keeps this Turtle comment on one line.
    // A string made by DatatypeName lives until the statement ends, so its c_str() is still valid
    // when printed.
    plugin << "# Pin " << pin.pin << " (" << Literal(pin.name) << ", datatype "
           << (name ? name : DatatypeName(pin.datatype).c_str())
           << ") has no port: the bridge carries audio, int16, bool and word32 pins only.\n";
  }
  if (!module.pins.empty() && module.pins.back().repeats()) {
    plugin << "# Pin " << module.pins.back().index << " repeats: it has "
           << se_lv2::kRepeatedPinCopies << " ports, itself and " << se_lv2::kRepeatedPinCopies - 1
           << " copies.\n";
  }
  if (!layout.left_out.empty() || (!module.pins.empty() && module.pins.back().repeats())) {
    plugin << "\n";
  }
  // The class is described only when a port refers to it, that is, when some input pin has a port.
  if (layout.pin_changes_port >= 0) {
    plugin << "<" SE_LV2_PIN_CHANGE ">\n"
           << "    a rdfs:Class ;\n"
           << "    rdfs:subClassOf atom:Object ;\n"
           << "    rdfs:comment \"A pin change: the pin's index (atom:Int), its status (atom:Int, "
              "static when left out) and its value (atom:Int, the pin's 32-bit value, or "
              "atom:Float, a control port's value).\" .\n\n";
  }
  plugin << "<" << turtle->uri << ">\n"
         << "    a lv2:Plugin ;\n"
         << "    doap:name " << Literal(module.name.empty() ? module.id : module.name) << " ;\n";
  if (!module.about.empty()) plugin << "    rdfs:comment " << Literal(module.about) << " ;\n";
  // Both features are optional because the bridge runs without them, with its default block size.
  // The statement is left open here: a port list or the final period closes it.
  plugin << "    lv2:optionalFeature urid:map , opts:options ;\n"
         << "    opts:supportedOption <http://lv2plug.in/ns/ext/buf-size#maxBlockLength> ,\n"
         << "        <http://lv2plug.in/ns/ext/buf-size#nominalBlockLength>";
  for (std::size_t index = 0; index < layout.ports.size(); ++index) {
    const se_lv2::Port& port = layout.ports[index];
    // Copies of a repeating last pin lie past the end of `pins` and share its last entry: with 3
    // pins described, host pins 3 to 5 use pins[2].
    const se_lv2::PinSketch* pin =
        port.pin >= 0 ? &pins[std::min(static_cast<std::size_t>(port.pin), pins.size() - 1)]
                      : nullptr;
    plugin << (index == 0 ? " ;\n    lv2:port\n" : " ,\n");
    WritePort(plugin, port, index, pin);
  }
  plugin << " .\n";
  turtle->plugin = plugin.str();
  return true;
}

// Writes beside the target and then renames over it, so a reader finds the old text or the whole
// new one, not a half-written file.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test matters: buffered text may reach the disk only now, and a failure
    // such as a full disk shows in the stream's state afterwards.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      *error = path + ": cannot be written. Check that its folder exists and is writable.";
      return false;
    }
  }
  std::error_code code;
  // The error_code form reports a failure without throwing, so the temporary file can be removed
  // and the reason passed on.
  std::filesystem::rename(temporary, path, code);
  if (code) {
    std::remove(temporary.c_str());
    *error = path + ": cannot be written: " + code.message() + ".";
    return false;
  }
  return true;
}

}  // namespace se_host
