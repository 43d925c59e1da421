// The Turtle of a module's LV2 bundle, made from the module's own description: manifest.ttl
// (the plug-in's URI, binary and description file) and the plug-in's file (name, about text and
// one port per carried pin, in the order the bridge library connects them).
#ifndef SE_HOST_LV2_TURTLE_H
#define SE_HOST_LV2_TURTLE_H

#include <string>

#include "module_description.h"

namespace se_host {

// The plug-in URI a module gets unless its build names another: "urn:se-module:" followed by
// the module's id, each byte but letters, digits and "-._~" written as %XX.
std::string DefaultLv2Uri(const std::string& module_id);

struct Lv2TurtleRequest {
  std::string uri;          // empty: DefaultLv2Uri of the module's id
  std::string binary;       // the bridge library's file name inside the bundle
  std::string plugin_file;  // the plug-in's Turtle file name inside the bundle, "<Name>.ttl"
  std::string source;       // the plug-in file it was made from, for the header comment
};

struct Lv2Turtle {
  std::string uri;
  std::string manifest;
  std::string plugin;
};

// False, with the reason in `error`, when the module gives no id to make a URI of (and none is
// requested) or the requested URI is not one.
bool MakeLv2Turtle(const ModuleDescription& module, const Lv2TurtleRequest& request,
                   Lv2Turtle* turtle, std::string* error);

// Whether `uri` is a URI Turtle can hold: a scheme, a colon and the rest, without spaces, quotes
// or bytes outside ASCII. False with the reason in `error`.
bool IsUri(const std::string& uri, std::string* error);

// Writes `text` to `path` through a temporary file in the same folder, renamed on success.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);

}  // namespace se_host

#endif  // SE_HOST_LV2_TURTLE_H
