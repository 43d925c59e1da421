// A small strict XML reader for the tests: elements, attributes, text and the five predefined
// entities. Anything malformed makes Parse answer false, so a test can tell a well-formed file.
#ifndef SE_TESTS_SEHOST_XML_READER_H
#define SE_TESTS_SEHOST_XML_READER_H

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace se_test {

// Parse builds a tree of XmlElement by recursive descent over one string. The reader's methods
// share the cursor m_at, which only moves forward. Element reads a tag, its attributes and its
// content, calling itself for each child; a null or false result travels straight up, so a failure
// at any depth discards the whole tree. Each element owns its children, so the pointers that
// Children returns last only as long as the tree.
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text;

  std::vector<const XmlElement*> Children(const std::string& of_name) const {
    std::vector<const XmlElement*> found;
    for (const auto& child : children) {
      if (child->name == of_name) found.push_back(child.get());
    }
    return found;
  }
};

class XmlReader {
 public:
  // Parses a whole document: an optional declaration, one root element, nothing after it.
  static std::unique_ptr<XmlElement> Parse(const std::string& text) {
    XmlReader reader(text);
    reader.SkipSpace();
    if (reader.Starts("<?xml")) {
      const std::size_t end = text.find("?>", reader.m_at);
      if (end == std::string::npos) return nullptr;
      reader.m_at = end + 2;
    }
    reader.SkipSpace();
    auto root = reader.Element();
    reader.SkipSpace();
    // Text left after the root, such as a second element or a comment, makes the result null.
    if (!root || reader.m_at != text.size()) return nullptr;
    return root;
  }

 private:
  explicit XmlReader(const std::string& text) : m_text(text) {}

  bool Starts(const char* prefix) const {
    // Near the end compare takes only the characters that remain, so a longer prefix is unequal.
    // It throws if m_at exceeds the size, so the cursor must never pass the end.
    return m_text.compare(m_at, std::strlen(prefix), prefix) == 0;
  }
  void SkipSpace() {
    while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
  }
  std::string Name() {
    const std::size_t start = m_at;
    while (m_at < m_text.size() &&
           (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_' ||
            m_text[m_at] == '-' || m_text[m_at] == ':' || m_text[m_at] == '.')) {
      ++m_at;
    }
    return m_text.substr(start, m_at - start);
  }
  // Character data up to `stop`, with entities replaced; false on a stray '<' or '&'.
  bool Characters(char stop, std::string* out) {
    while (m_at < m_text.size() && m_text[m_at] != stop) {
      const char c = m_text[m_at];
      if (c == '<') return false;
      if (c == '&') {
        static const std::pair<const char*, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool known = false;
        for (const auto& [entity, replacement] : kEntities) {
          if (Starts(entity)) {
            *out += replacement;
            // Skipping the whole entity means its replacement is not scanned again: "&amp;lt;"
            // gives the text "&lt;".
            m_at += std::strlen(entity);
            known = true;
            break;
          }
        }
        if (!known) return false;
        continue;
      }
      *out += c;
      ++m_at;
    }
    // False when the text ends before the stop character. On success the cursor rests on that
    // character, which the caller must consume.
    return m_at < m_text.size();
  }
  std::unique_ptr<XmlElement> Element() {
    if (!Starts("<")) return nullptr;
    ++m_at;
    auto element = std::make_unique<XmlElement>();
    element->name = Name();
    if (element->name.empty()) return nullptr;
    for (;;) {
      SkipSpace();
      if (Starts("/>")) {
        m_at += 2;
        return element;
      }
      if (Starts(">")) {
        ++m_at;
        break;
      }
      const std::string attribute = Name();
      if (attribute.empty() || !Starts("=\"")) return nullptr;
      m_at += 2;
      std::string value;
      // A repeated attribute name fails the parse instead of replacing the first value.
      if (!Characters('"', &value) || element->attributes.count(attribute)) return nullptr;
      ++m_at;
      element->attributes[attribute] = value;
    }
    for (;;) {
      // Text around children gathers in one string: <a>x<b/>y</a> gives "xy", and the children's
      // positions within it are not kept.
      if (!Characters('<', &element->text)) return nullptr;
      if (Starts("</")) {
        m_at += 2;
        if (Name() != element->name || !Starts(">")) return nullptr;
        ++m_at;
        return element;
      }
      auto child = Element();
      if (!child) return nullptr;
      element->children.push_back(std::move(child));
    }
  }

  // A reference, so the parsed string must outlive the reader, which Parse keeps local to one
  // call.
  const std::string& m_text;
  std::size_t m_at = 0;
};

}  // namespace se_test

#endif  // SE_TESTS_SEHOST_XML_READER_H
