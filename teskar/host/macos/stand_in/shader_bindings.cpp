#include "teskar/host/macos/stand_in/shader_bindings.hpp"

#include <string>

namespace teskar::stand_in {
namespace {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The source without comments, every run of white space one space, and no
// space next to a byte that is not part of a name: "a [[ b ( 0 ) ]]"
// reads "a[[b(0)]]", whatever the layout.
std::string normalised(std::string_view source) {
  std::string out;
  bool space = false;
  for (std::size_t at = 0; at < source.size(); ++at) {
    const char c = source[at];
    if (source.substr(at, 2) == "//") {
      const std::size_t end = source.find('\n', at);
      at = end == std::string_view::npos ? source.size() : end - 1;
      space = true;
      continue;
    }
    if (source.substr(at, 2) == "/*") {
      const std::size_t end = source.find("*/", at + 2);
      at = end == std::string_view::npos ? source.size() : end + 1;
      space = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty() && isNameByte(out.back()) && isNameByte(c)) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// The position of `name` standing as a whole name in `text` from `from` on.
std::size_t findName(std::string_view text, std::string_view name, std::size_t from = 0) {
  for (std::size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !isNameByte(text[at - 1]);
    const bool ends = at + name.size() == text.size() || !isNameByte(text[at + name.size()]);
    if (starts && ends) return at;
  }
  return std::string_view::npos;
}

// The first name of `text` (its leading name bytes).
std::string_view firstName(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isNameByte(text[end])) ++end;
  return text.substr(0, end);
}

// The name that ends just before `end` in `text`.
std::string_view nameBefore(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && isNameByte(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// A declaration split into its text before the attribute and the
// attribute's content: "uint vid[[vertex_id]]" gives "uint vid" and
// "vertex_id"; without an attribute the content is empty.
struct Declaration {
  std::string_view body;
  std::string_view attribute;
};

Declaration declaration(std::string_view text) {
  const std::size_t open = text.find("[[");
  const std::size_t close = text.rfind("]]");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {text, {}};
  return {text.substr(0, open), text.substr(open + 2, close - open - 2)};
}

// The members of `struct <name>{...};` hold `float4 position[[position]]`.
bool recordHasPosition(std::string_view text, std::string_view name) {
  for (std::size_t at = findName(text, name); at != std::string_view::npos; at = findName(text, name, at + 1)) {
    if (nameBefore(text, at > 0 ? at - 1 : 0) != "struct" || text.substr(at + name.size(), 1) != "{") continue;
    const std::size_t open = at + name.size() + 1;
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) return false;
    std::string_view members = text.substr(open, close - open);
    while (!members.empty()) {
      const std::size_t end = members.find(';');
      const Declaration member = declaration(members.substr(0, end));
      if (member.body == "float4 position") return member.attribute == "position";
      if (end == std::string_view::npos) break;
      members.remove_prefix(end + 1);
    }
    return false;
  }
  return false;
}

// Splits a parameter list at the commas outside <>, () and [[ ]].
template <class Visit>
bool forEachParameter(std::string_view list, Visit&& visit) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= list.size(); ++at) {
    const char c = at < list.size() ? list[at] : ',';
    if (c == '<' || c == '(' || c == '[') ++depth;
    if (c == '>' || c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      if (!visit(list.substr(start, at - start))) return false;
      start = at + 1;
    }
  }
  return depth == 0;
}

// The attribute a parameter of this form must carry, and for a stage-in
// record its type name.
std::string_view requiredAttribute(std::string_view body, bool vertex) {
  const std::string_view type = firstName(body);
  if (type == "constant") return "buffer(0)";
  if (vertex) return type == "uint" ? "vertex_id" : "";
  if (type == "texture2d") return "texture(0)";
  if (type == "sampler") return "sampler(0)";
  return "stage_in";
}

bool functionMatches(std::string_view text, const ShaderFunction& function) {
  const bool vertex = function.vertex != nullptr;
  const std::string_view qualifier = vertex ? "vertex" : "fragment";
  for (std::size_t at = findName(text, function.name); at != std::string_view::npos;
       at = findName(text, function.name, at + 1)) {
    // "<qualifier> <return type> <name>(" declares the function.
    if (text.substr(at + function.name.size(), 1) != "(" || at < 2) continue;
    const std::string_view returned = nameBefore(text, at - 1);
    const std::size_t returned_at = at - 1 - returned.size();
    if (returned.empty() || returned_at < 1 || nameBefore(text, returned_at - 1) != qualifier) continue;
    const std::size_t open = at + function.name.size() + 1;
    int depth = 1;
    std::size_t close = open;
    for (; close < text.size() && depth > 0; ++close) depth += text[close] == '(' ? 1 : text[close] == ')' ? -1 : 0;
    if (depth != 0) return false;
    bool positioned = !vertex || recordHasPosition(text, returned);
    const bool bound = forEachParameter(text.substr(open, close - 1 - open), [&](std::string_view parameter) {
      const Declaration d = declaration(parameter);
      const std::string_view required = requiredAttribute(d.body, vertex);
      if (required.empty() || d.attribute != required) return false;
      if (required == "stage_in") positioned = positioned && recordHasPosition(text, firstName(d.body));
      return true;
    });
    return bound && positioned;
  }
  return false;
}

}  // namespace

bool shaderBindingsMatch(std::string_view source, std::span<const ShaderFunction> functions) {
  const std::string text = normalised(source);
  for (const ShaderFunction& function : functions) {
    if (!functionMatches(text, function)) return false;
  }
  return true;
}

}  // namespace teskar::stand_in
