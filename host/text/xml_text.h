// Text a module hands out, made safe to place in an XML document (an SVG picture, a JUnit
// report): markup characters escaped, bytes that are not UTF-8 and control characters XML 1.0
// forbids replaced, so that a module's odd name never makes the whole file unreadable.
#ifndef SE_HOST_XML_TEXT_H
#define SE_HOST_XML_TEXT_H

#include <string>

namespace se_host {

// `text` escaped for XML character data and attribute values. Every byte that does not start
// a well-formed UTF-8 sequence becomes U+FFFD; so does every control character but tab, line
// feed and carriage return.
std::string XmlText(const std::string& text);

}  // namespace se_host

#endif  // SE_HOST_XML_TEXT_H
