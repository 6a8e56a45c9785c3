/*
 * Turns reals and generic JSON values into text for the templates in render.h. renderValue hands
 * the alternative a value holds back to render, so nested values are rendered by recursion.
 */
#include "output/render.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora::output {

std::string formatReal(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The exponent comes from the shortest digits: 999999.5 is 9.999995e+05 and stays plain, while
  // 1000000 has exponent 6 and becomes 1e+06.
  if (d == 0 || (exponent >= -4 && exponent < 6)) {
    auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
  }
  // to_chars writes at least two exponent digits with a sign, as wanted.
  return std::string(sci);
}

void renderValue(std::string& out, const json::Value& v) {
  std::visit(
      [&out](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) {
          out += "<nil>";
        } else {
          render(out, x);
        }
      },
      v.storage());
}

}  // namespace velmora::output
