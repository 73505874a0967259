#include "rules/bounded_json.h"

#include <nlohmann/json.hpp>

namespace duel {
namespace {

using Json = nlohmann::ordered_json;

// The library's own tree builder, stopped (by returning false) at the first container that
// would nest deeper than the bound.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& out, int max_depth) : dom_(out, /*allow_exceptions=*/false), max_(max_depth) {}
  bool too_deep() const { return too_deep_; }

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(at, token, e);
  }

 private:
  bool enter() {
    if (++depth_ <= max_) return true;
    too_deep_ = true;
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int max_;
  int depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

JsonRead read_bounded_json(std::string_view text, Json& out, int max_depth) {
  out = Json();
  BoundedBuilder builder(out, max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                  /*strict=*/true);
  if (ok) return JsonRead::ok;
  if (builder.too_deep()) return JsonRead::too_deep;
  out = Json(Json::value_t::discarded);
  return JsonRead::malformed;
}

}  // namespace duel
