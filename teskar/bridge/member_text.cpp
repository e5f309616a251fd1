#include "teskar/bridge/member_text.hpp"

#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

bool isStringValue(std::string_view raw) { return raw.size() >= 2 && raw.front() == '"' && raw.back() == '"'; }

}  // namespace

Result<std::optional<std::string_view>> MemberTextReader::read(std::string_view key, MemberTextErrors errors) {
  const auto raw = fieldValue(payload, key);
  if (!raw || !isStringValue(*raw)) return std::optional<std::string_view>{};
  if (auto text = jsonStringField(payload, key, buffer)) return text;
  // Decode once more where there is room: success there means the text was
  // only too long for this command.
  DecodeBuffer probe(spare);
  if (jsonStringField(payload, key, probe)) return fail(errors.too_large);
  return fail(errors.invalid);
}

Result<std::optional<std::string_view>> MemberTextReader::readEither(std::string_view key,
                                                                     std::string_view alternate,
                                                                     MemberTextErrors errors) {
  auto first = TRY(read(key, errors));
  if (first) return first;
  return read(alternate, errors);
}

}  // namespace teskar
